/*
 * Turns GBK library paths into checked native paths and routes each file operation through the
 * native layer, giving false, -1 or empty data whenever a path does not decode or holds an unsafe
 * name. listFiles filters a directory listing with a wildcard matcher that works on code points
 * and folds ASCII case. FileInProgress writes into a locked temporary beside its target and, while
 * open, records that temporary in a mutex-guarded set, so removeFilesInProgress can delete it if
 * the program stops abruptly; keep() or drop() ends each one.
 */
#include "platform/files.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "core/gbk.h"
#include "core/path.h"
#include "platform/native_file.h"

namespace lumora {

namespace {

// Set by tests only, while no write runs.
bool renameFailure = false;

// True only for "C:", "c:\" or "C:/": "C:\x" has size 4 and fails.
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
        // The lead byte picks the length: 0xC3 gives 2, 0xE4 gives 3, anything under 0x80 is
        // ASCII.
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Only the lead byte's payload bits stay: for length 3 the mask is 0x3F >> 2 = 0x0F, so E4
        // B8 AD becomes 4, then 0x138, then 0x4E2D.
        char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        // A sequence cut short by the end of the text keeps only the bytes present, and i then
        // passes the end, which ends the loop.
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

// Only A to Z are folded, so letters outside ASCII must match exactly.
char32_t foldAscii(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// * matches any run of characters, ? one character; ASCII letters match either case, as file
// names do on the system the library was designed for.
bool matchesPattern(std::u32string_view name, std::u32string_view pattern) {
    // Backtracking reaches only the last star seen: starP is its pattern position, starN the name
    // position up to which it has absorbed characters.
    size_t n = 0, p = 0;
    size_t starP = std::u32string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == U'?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            // A star first matches nothing; the characters after it are tried at once.
            starP = p++;
            starN = n;
        } else if (starP != std::u32string_view::npos) {
            // On a mismatch behind a star, the star takes one more name character and matching
            // resumes after it: "*.ini" against "a.b.ini" grows the star to "a.b" before ".ini"
            // matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" accepts "abc".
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

// Accepts the prefix, a positive decimal process id, a '-' and then anything up to the suffix:
// prefix+"123-7"+suffix passes, prefix+"0-7"+suffix fails on the id and prefix+"x-7"+suffix finds
// no digits.
bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    name.remove_prefix(kTemporaryPrefix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The end of the text is ruled out before *end is read.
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
    // Using <= lets the empty name after a trailing separator be visited; empty names, from "//"
    // or a leading separator, pass unchecked.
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
        // Every name except a leading drive must pass isSafeNameComponent; the decoded text is
        // returned whole, separators unchanged.
        if (!name.empty() && !drive && !isSafeNameComponent(name))
            return std::nullopt;
        // After the last name begin becomes size + 1, which ends the loop.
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
    // An all-space path gives npos, which min clamps to the size, leaving an empty view that is
    // refused.
    bytes.remove_prefix(std::min(bytes.find_first_not_of(' '), bytes.size()));
    // The drive test runs on the raw bytes and on every platform, so "C:\" is refused on Linux
    // too.
    if (bytes.empty() || isDriveRoot(bytes))
        return false;
    auto native = nativePath(ByteText(bytes));
    if (!native)
        return false;
    // Without trailing separators the last name is opened without following a link: "link/"
    // would otherwise lead into whatever the link points at.
    while (!native->empty() && native::isSeparator(native->back()))
        native->pop_back();
    // A path of separators only, such as "/", is empty once trimmed.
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
    // A missing, unreadable or non-regular file and an empty one all give empty data.
    return native::readRegularFile(*native).value_or(ByteData());
}

int fileSize(const ByteText& path) {
    const auto native = nativePath(path);
    if (!native)
        return -1;
    native::FileStamp stamp;
    // The stamp is filled only for a regular file; a directory or other entry that exists reports
    // size 0.
    switch (native::fileState(*native, &stamp)) {
        case native::FileState::missing:
            return -1;
        case native::FileState::other:
            return 0;
        case native::FileState::regular:
            break;
    }
    // Sizes above INT_MAX are clamped: a 3 GiB file reports 2147483647.
    return static_cast<int>(std::min<std::int64_t>(stamp.size, INT_MAX));
}

bool fileExists(const ByteText& path) {
    const auto native = nativePath(path);
    // Anything that exists counts, directories included.
    return native && native::fileState(*native) != native::FileState::missing;
}

std::vector<ByteText> listFiles(const ByteText& directory, const ByteText& pattern) {
    const auto native = nativePath(directory);
    // The pattern is decoded too, so it is compared with the same UTF-8 names the listing gives.
    const auto decodedPattern = gbkToUtf8(pattern.bytes());
    if (!native || !decodedPattern)
        return {};
    const auto entries = native::listDirectory(*native);
    if (!entries)
        return {};
    // Converted once, outside the loop; each entry name is converted per entry.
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
    // Both sides are resolved, so a link inside within that leads elsewhere is judged by where it
    // ends.
    auto directory = native::realPath(*nativeWithin);
    if (!real || !directory || native::fileState(*real) != native::FileState::regular)
        return std::nullopt;
    // A trailing separator makes the prefix test match whole names: "/lib/" keeps "/library/x"
    // out.
    if (!native::isSeparator(directory->back()))
        directory->push_back(kPathSeparator);
    if (!real->starts_with(*directory))
        return std::nullopt;
    return real;
}

namespace {

// The temporary files of downloads in progress, so that a program that ends at once removes them.
std::mutex inProgressMutex;
// Native temporary paths, added once a FileInProgress has created its temporary and erased by
// keep() or drop().
std::set<std::string> inProgress;

void noteInProgress(const std::string& name, bool open) {
    std::lock_guard lock(inProgressMutex);
    if (open)
        inProgress.insert(name);
    else
        inProgress.erase(name);
}

}  // namespace

void removeFilesInProgress() {
    std::lock_guard lock(inProgressMutex);
    // Failed removals are ignored; the set is emptied either way, and a later erase of a missing
    // name does nothing.
    for (const std::string& name : inProgress)
        (void)native::removeFile(name);
    inProgress.clear();
}

FileInProgress::FileInProgress(const ByteText& target) : target_(target) {
    const std::optional<std::string> native = nativePath(target);
    if (!native)
        return;
    nativeTarget_ = *native;
    // Scans back to the last separator; a target ending in a separator has no file name and leaves
    // the object closed.
    size_t nameStart = nativeTarget_.size();
    while (nameStart > 0 && !native::isSeparator(nativeTarget_[nameStart - 1]))
        --nameStart;
    if (nameStart == nativeTarget_.size())
        return;  // no file name
    // The temporary goes in the target's directory, so the final rename stays within one file
    // system.
    if (!native::createTemporaryBeside(nativeTarget_.substr(0, nameStart), &nativeTemporary_,
                                       &file_, &lock_))
        return;
    // The native path is the GBK one decoded, so encoding it again gives the temporary's GBK path.
    temporary_ = ByteText(utf8ToGbk(nativeTemporary_).value_or(std::string()));
    // Recorded only after the file exists.
    noteInProgress(nativeTemporary_, true);
}

FileInProgress::~FileInProgress() {
    drop();
}

bool FileInProgress::append(std::string_view data) {
    if (!isOpen() || writeFailed_)
        return false;
    // After one failed write every later append fails and size_ stops growing; keep() then removes
    // the file instead of renaming it.
    writeFailed_ = !native::appendToTemporary(file_, data);
    if (!writeFailed_)
        size_ += static_cast<std::int64_t>(data.size());
    return !writeFailed_;
}

bool FileInProgress::keep() {
    if (!isOpen())
        return false;
    // A failed write or the test hook passes false, which makes keepTemporary close and remove the
    // temporary.
    const bool ok = native::keepTemporary(file_, lock_, nativeTemporary_, nativeTarget_,
                                          !writeFailed_ && !native::renamesFail());
    // With both handles marked closed isOpen() is false, so the destructor's drop() does nothing.
    file_ = lock_ = -1;
    // The temporary stays in the set until keepTemporary has returned, so an abrupt stop during
    // the rename still finds it.
    noteInProgress(nativeTemporary_, false);
    return ok;
}

void FileInProgress::drop() {
    if (!isOpen())
        return;
    // False here makes keepTemporary remove the temporary rather than rename it.
    native::keepTemporary(file_, lock_, nativeTemporary_, nativeTarget_, false);
    file_ = lock_ = -1;
    noteInProgress(nativeTemporary_, false);
}

namespace test_hooks {
ScopedValue<bool> failRenames() {
    // Sets renameFailure, which every atomic write and keep() read through native::renamesFail().
    return {renameFailure, true};
}
}  // namespace test_hooks

}  // namespace lumora
