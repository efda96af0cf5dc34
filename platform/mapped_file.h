#pragma once

// A file's bytes read through the memory map rather than into memory of our own, for a reader
// that goes through a large file once: what it has passed can be given back, so that reading a
// file of any size holds only a little of it at a time. Nothing here throws.

#include <cstddef>
#include <string_view>

#include "core/byte_text.h"

namespace lumora {

class MappedFile {
public:
    // Maps the regular file at path (GBK); isOpen() is false when it cannot be read.
    explicit MappedFile(const ByteText& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Whether the file could be opened; an empty file is open with empty bytes.
    bool isOpen() const { return open_; }
    std::string_view bytes() const { return {data_, size_}; }
    // Lets the system drop the pages of bytes()[0, end) from this process; they read the same
    // when touched again.
    void release(std::size_t end) const;

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool open_ = false;
};

}  // namespace lumora
