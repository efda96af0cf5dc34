/*
 * Maps a regular file read-only into this process with mmap, hinting sequential reading, and
 * unmaps it on destruction. release() lets the kernel drop pages already read; since the mapping
 * is private and never written, dropped pages are read again from the file when touched.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/posix_file.h"

namespace lumora {

MappedFile::MappedFile(const ByteText& path) {
    const std::optional<std::string> native = nativePath(path);
    if (!native)
        return;
    // Non-blocking so that a FIFO of that name cannot hang the reader; no effect on files.
    posix::Fd fd(::open(native->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    // Only a regular file is open; a directory, FIFO or device leaves isOpen() false.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Open is set before the size check because an empty file counts as open, and mmap of zero
    // length would fail.
    open_ = true;
    if (st.st_size == 0)
        return;
    void* mapped =
        ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED) {
        // A failed map leaves the object closed, as if the file could not be read.
        open_ = false;
        return;
    }
    ::madvise(mapped, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(mapped);
    size_ = static_cast<size_t>(st.st_size);
}

MappedFile::~MappedFile() {
    if (data_)
        ::munmap(const_cast<char*>(data_), size_);
}

void MappedFile::release(std::size_t end) const {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds down to a whole page so a page still partly ahead is kept: with 4096-byte pages, end
    // 10000 drops the first 8192 bytes.
    end = std::min(end, size_) / page * page;
    if (data_ && end > 0)
        ::madvise(const_cast<char*>(data_), end, MADV_DONTNEED);
}

}  // namespace lumora
