#pragma once

// A fresh directory for one test, removed with everything in it when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "core/gbk.h"

namespace lumora::fixture {

class TemporaryDirectory {
public:
    TemporaryDirectory() {
#ifdef _WIN32
        // No mkdtemp: a random name that no other directory has yet. The path is kept as UTF-8,
        // as every native path of ours is.
        std::random_device seed;
        std::error_code error;
        const auto base = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
            const auto candidate = base / ("lumora-test-" + std::to_string(seed()));
            if (std::filesystem::create_directory(candidate, error)) {
                const std::u8string text = candidate.u8string();
                path_.assign(text.begin(), text.end());
            }
        }
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
#endif
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(
                std::filesystem::path(std::u8string(path_.begin(), path_.end())), ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Empty when the directory could not be made.
    const std::string& path() const {
        return path_;
    }
    // A native (UTF-8) path inside the directory, and the same path as GBK text.
    std::string native(std::string_view relative) const {
#ifdef _WIN32
        return path_ + "\\" + std::string(relative);
#else
        return path_ + "/" + std::string(relative);
#endif
    }
    ByteText at(std::string_view utf8Relative) const {
        return gbk(native(utf8Relative));
    }
    // The same path for std::filesystem, which on Windows reads a narrow string in the ANSI code
    // page, not as UTF-8.
    std::filesystem::path file(std::string_view utf8Relative) const {
        const std::string text = native(utf8Relative);
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    }

private:
    std::string path_;
};

}  // namespace lumora::fixture
