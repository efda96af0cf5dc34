#include "platform/files.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "core/gbk.h"
#include "core/path.h"
#include "platform/native_file.h"

namespace lumora {

namespace {

// Set by tests only, while no write runs.
bool renameFailure = false;

bool isDriveRoot(std::string_view path) {
    const bool letter =
        !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!letter || path.size() < 2 || path[1] != ':')
        return false;
    return path.size() == 2 || (path.size() == 3 && (path[2] == '\\' || path[2] == '/'));
}

// Code points of UTF-8 text, for matching a pattern character by character.
std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

char32_t foldAscii(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// * matches any run of characters, ? one character; ASCII letters match either case, as file
// names do on the system the library was designed for.
bool matchesPattern(std::u32string_view name, std::u32string_view pattern) {
    size_t n = 0, p = 0;
    size_t starP = std::u32string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == U'?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u32string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

namespace native {

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == kPathSeparator;
#endif
}

bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    name.remove_prefix(kTemporaryPrefix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return error == std::errc() && end != name.data() + name.size() && *end == '-' && pid > 0;
}

bool renamesFail() {
    return renameFailure;
}

}  // namespace native

std::optional<std::string> nativePath(const ByteText& path) {
    if (path.empty())
        return std::nullopt;
    // Decoded before it is split: 0x5C is also a GBK trail byte.
    std::optional<std::string> decoded = gbkToUtf8(path.bytes());
    if (!decoded)
        return std::nullopt;
    const std::string_view whole = *decoded;
    size_t begin = 0;
    while (begin <= whole.size()) {
        size_t end = begin;
        while (end < whole.size() && !native::isSeparator(whole[end]))
            ++end;
        const std::string_view name = whole.substr(begin, end - begin);
#ifdef _WIN32
        // A drive ("C:") is the one name that holds a colon, and only as the first.
        const bool drive = begin == 0 && end < whole.size() && isDriveRoot(name);
#else
        const bool drive = false;
#endif
        if (!name.empty() && !drive && !isSafeNameComponent(name))
            return std::nullopt;
        begin = end + 1;
    }
    return decoded;
}

bool createDirectory(const ByteText& path) {
    const auto native = nativePath(path);
    return native && native::makeDirectory(*native);
}

bool deleteDirectory(const ByteText& path) {
    std::string_view bytes = path.bytes();
    bytes.remove_prefix(std::min(bytes.find_first_not_of(' '), bytes.size()));
    if (bytes.empty() || isDriveRoot(bytes))
        return false;
    auto native = nativePath(ByteText(bytes));
    if (!native)
        return false;
    // Without trailing separators the last name is opened without following a link: "link/"
    // would otherwise lead into whatever the link points at.
    while (!native->empty() && native::isSeparator(native->back()))
        native->pop_back();
    if (native->empty())
        return false;  // the root
    return native::removeDirectoryTree(*native);
}

bool writeFile(const ByteText& path, const ByteData& data) {
    const auto native = nativePath(path);
    return native && native::writeAtomically(*native, data);
}

ByteData readFile(const ByteText& path) {
    const auto native = nativePath(path);
    if (!native)
        return {};
    return native::readRegularFile(*native).value_or(ByteData());
}

int fileSize(const ByteText& path) {
    const auto native = nativePath(path);
    if (!native)
        return -1;
    native::FileStamp stamp;
    switch (native::fileState(*native, &stamp)) {
        case native::FileState::missing:
            return -1;
        case native::FileState::other:
            return 0;
        case native::FileState::regular:
            break;
    }
    return static_cast<int>(std::min<std::int64_t>(stamp.size, INT_MAX));
}

bool fileExists(const ByteText& path) {
    const auto native = nativePath(path);
    return native && native::fileState(*native) != native::FileState::missing;
}

std::vector<ByteText> listFiles(const ByteText& directory, const ByteText& pattern) {
    const auto native = nativePath(directory);
    const auto decodedPattern = gbkToUtf8(pattern.bytes());
    if (!native || !decodedPattern)
        return {};
    const auto entries = native::listDirectory(*native);
    if (!entries)
        return {};
    const std::u32string wanted = codePoints(*decodedPattern);
    std::vector<ByteText> names;
    for (const native::DirectoryEntry& entry : *entries) {
        // A temporary file is half a write, never a file of the library.
        if (!entry.regular || native::isTemporaryName(entry.name))
            continue;
        if (!matchesPattern(codePoints(entry.name), wanted))
            continue;
        if (auto gbkName = utf8ToGbk(entry.name))
            names.emplace_back(*gbkName);
    }
    return names;
}

void removeAbandonedTemporaries(const ByteText& directory) {
    const auto native = nativePath(directory);
    // The library is three levels deep: 小说/ini/<kind>/<category>.
    if (native)
        native::removeAbandonedTemporaries(*native, 3);
}

std::optional<std::string> realFileInside(const ByteText& path, const ByteText& within) {
    const auto native = nativePath(path);
    const auto nativeWithin = nativePath(within);
    if (!native || !nativeWithin)
        return std::nullopt;
    const auto real = native::realPath(*native);
    auto directory = native::realPath(*nativeWithin);
    if (!real || !directory || native::fileState(*real) != native::FileState::regular)
        return std::nullopt;
    if (!native::isSeparator(directory->back()))
        directory->push_back(kPathSeparator);
    if (!real->starts_with(*directory))
        return std::nullopt;
    return real;
}

namespace test_hooks {
ScopedValue<bool> failRenames() {
    return {renameFailure, true};
}
}  // namespace test_hooks

}  // namespace lumora
