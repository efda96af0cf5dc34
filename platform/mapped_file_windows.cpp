// The memory-mapped file on Windows: a read-only view of the whole file through a file mapping,
// the path given to the wide API.

#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/windows_file.h"

namespace lumora {

MappedFile::MappedFile(const ByteText& path) {
    const std::optional<std::string> native = nativePath(path);
    if (!native)
        return;
    const windows::Handle file = windows::openFile(*native, GENERIC_READ, OPEN_EXISTING);
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    open_ = true;
    if (size == 0)
        return;
    const windows::Handle mapping(
        ::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    void* view = mapping.valid() ? ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (!view) {
        open_ = false;
        return;
    }
    data_ = static_cast<const char*>(view);
    size_ = static_cast<std::size_t>(size);
}

MappedFile::~MappedFile() {
    if (data_)
        ::UnmapViewOfFile(data_);
}

// The pages of a read-only view are the file's own: the system takes them back from the working
// set as it needs, so there is nothing to give back by hand.
void MappedFile::release(std::size_t) const {}

}  // namespace lumora
