/*
 * Maps a run directory and novel titles to the GBK paths of the programs' cache, library, cover,
 * record and program files, without touching the disk. Relative pieces are UTF-8 with '/', and
 * relativePath and gbk convert them before joinPath adds them to the run directory. Each
 * title-named path goes through titled. It first asks unsafeFileNameReason, by way of
 * isSafeFileName, and then appends the title's full-width file name and a suffix of the kinds
 * listed in kTitleSuffixes.
 */
#include "core/library_layout.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/gbk.h"

namespace lumora {

namespace {

// The suffixes a title is given in the names of the novel's files.
constexpr std::array<std::string_view, 5> kTitleSuffixes = {".rar", ".jpg", "简介.ini", ".ini",
                                                            "下载页.html"};

// Counted in UTF-8 bytes, as the literals are written, so "下载页.html" takes 14. A suffix given to
// titled but missing from kTitleSuffixes would escape the length check in unsafeFileNameReason.
constexpr size_t longestTitleSuffix() {
    size_t longest = 0;
    for (const std::string_view suffix : kTitleSuffixes)
        longest = std::max(longest, suffix.size());
    return longest;
}

// Joins UTF-8 path pieces written with '/' into GBK with the platform's separator.
ByteText relativePath(std::string_view utf8) {
    // gbk gives the empty text for a piece with no GBK form, which leaves just the run directory
    // and a separator.
    std::string native(utf8);
    std::replace(native.begin(), native.end(), '/', kPathSeparator);
    return gbk(native);
}

}  // namespace

ByteText programFileName(const ByteText& windowsName) {
#ifdef _WIN32
    return windowsName;
#else
    // Off Windows only a trailing ".exe" is cut: "Lumora-更新.exe" becomes "Lumora-更新", and any
    // other name stays as it is.
    const ByteText exe(".exe");
    if (textRight(windowsName, textLength(exe)) == exe)
        return textLeft(windowsName, textLength(windowsName) - textLength(exe));
    return windowsName;
#endif
}

bool isSafeFileName(const ByteText& title) {
    return unsafeFileNameReason(title).empty();
}

ByteText unsafeFileNameReason(const ByteText& title) {
    // Decoded first: 0x5C is also a GBK trail byte (乗 is 81 5C), only a decoded '\' separates.
    const auto decoded = gbkToUtf8(fullWidthFileName(title).bytes());
    // A title that is not valid GBK comes back unchanged from fullWidthFileName and fails here.
    // This test runs first, so such a title reports no other reason.
    if (!decoded)
        return gbk("标题不是有效的 GBK 文本，无法作为文件名");
    // Every file a title names must fit, so this adds the longest suffix, 14 bytes, to the
    // full-width name's UTF-8 size. In that size a '?' counts 3 bytes as "？", and so does a GBK
    // Chinese character.
    if (decoded->size() + longestTitleSuffix() > static_cast<size_t>(kMaxNameBytes))
        return gbk("标题太长，无法作为文件名");
    if (decoded->empty())
        return gbk("标题为空，无法作为文件名");
    // Refused ASCII characters are full-width forms by now, so this catches control bytes, "." or
    // "..", and device names such as "con.txt".
    if (!isSafeNameComponent(*decoded))
        return gbk("标题含有控制字符，或是设备名、“.”或“..”，无法作为文件名");
    return {};
}

ByteText recordValue(const ByteText& value) {
    // GBK trail bytes are 0x40 and above: a space or tab byte is always a character of its own.
    const std::string_view bytes = value.bytes();
    // Example: " \t张三 \t" keeps "张三", and empty or all-blank input gives the empty text.
    const size_t first = bytes.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return ByteText(bytes.substr(first, bytes.find_last_not_of(" \t") - first + 1));
}

ByteText synopsisFromFile(std::string_view data) {
    size_t end = 0;
    // Steps over a byte of 0x80 or above together with a non-zero byte after it, so a 0x1A in that
    // second place is kept, while a zero byte still ends the text. Example: 41 1A 42 gives 41,
    // while D6 1A 42 1A gives D6 1A 42.
    while (end < data.size()) {
        const auto c = static_cast<unsigned char>(data[end]);
        if (c == 0 || c == 0x1A)
            break;
        if (c >= 0x80 && end + 1 < data.size() && data[end + 1] != '\0') {
            end += 2;
        } else {
            end += 1;
        }
    }
    return ByteText(data.substr(0, std::min(end, data.size())));
}

ByteText LibraryLayout::under(std::string_view utf8Relative) const {
    return joinPath(runDirectory_, relativePath(utf8Relative));
}

ByteText LibraryLayout::titled(const ByteText& dir, const ByteText& title,
                               std::string_view suffix) const {
    if (!isSafeFileName(title))
        return {};
    return joinPath(dir, fullWidthFileName(title) + gbk(suffix));
}

ByteText LibraryLayout::cacheDir() const {
    return under("缓存");
}

ByteText LibraryLayout::categoryCacheDir(const ByteText& category) const {
    return joinPath(cacheDir(), category);
}

ByteText LibraryLayout::listingPage(const ByteText& category, int page) const {
    return joinPath(categoryCacheDir(category), toText(page) + ByteText(".html"));
}

ByteText LibraryLayout::singleListingPage(const ByteText& category, int page) const {
    return joinPath(cacheDir(), category + toText(page) + ByteText(".html"));
}

ByteText LibraryLayout::kindDir(CategoryKind kind, const ByteText& category) {
    return joinPath(kindWord(kind), category);
}

ByteText LibraryLayout::libraryDir() const {
    return under("小说");
}

ByteText LibraryLayout::kindRoot(CategoryKind kind) const {
    return joinPath(libraryDir(), kindWord(kind));
}

ByteText LibraryLayout::archiveDir(CategoryKind kind, const ByteText& category) const {
    return joinPath(kindRoot(kind), category);
}

ByteText LibraryLayout::coverDir() const {
    return under("小说/jpg");
}

ByteText LibraryLayout::recordDir() const {
    return under("小说/ini");
}

ByteText LibraryLayout::recordKindRoot(CategoryKind kind) const {
    return joinPath(recordDir(), kindWord(kind));
}

ByteText LibraryLayout::recordDir(CategoryKind kind, const ByteText& category) const {
    return joinPath(recordKindRoot(kind), category);
}

ByteText LibraryLayout::libraryIndex() const {
    return under("小说/ini/小说.ini");
}

ByteText LibraryLayout::cachedTextPage(const ByteText& title) const {
    return titled(cacheDir(), title, "下载页.html");
}

ByteText LibraryLayout::archive(CategoryKind kind, const ByteText& category,
                                const ByteText& title) const {
    return titled(archiveDir(kind, category), title, ".rar");
}

ByteText LibraryLayout::cover(const ByteText& title) const {
    return titled(coverDir(), title, ".jpg");
}

ByteText LibraryLayout::synopsisFile(CategoryKind kind, const ByteText& category,
                                     const ByteText& title) const {
    return titled(recordDir(kind, category), title, "简介.ini");
}

ByteText LibraryLayout::novelRecord(CategoryKind kind, const ByteText& category,
                                    const ByteText& title) const {
    return titled(recordDir(kind, category), title, ".ini");
}

ByteText LibraryLayout::updaterProgram() const {
    return joinPath(runDirectory_, programFileName(gbk("Lumora-更新.exe")));
}

ByteText LibraryLayout::batchProgram() const {
    return joinPath(runDirectory_, programFileName(gbk("Lumora.exe")));
}

ByteText LibraryLayout::singleBookProgram() const {
    return joinPath(runDirectory_, programFileName(gbk("Lumora-单本版.exe")));
}

std::vector<ByteText> LibraryLayout::setupDirectories(const SiteProfile& profile) const {
    using enum CategoryKind;
    // Each directory follows its parent in the list: coverDir comes after libraryDir, and each
    // category's directories come after their kind roots or cacheDir. Creating them in order
    // therefore needs only the run directory to exist.
    std::vector<ByteText> dirs = {
        cacheDir(),
        libraryDir(),
        coverDir(),
        recordDir(),
        kindRoot(ongoing),
        kindRoot(finished),
        recordKindRoot(finished),
        recordKindRoot(ongoing),
    };
    // Indexes run from 0 up to the first finished category with an empty name. The ongoing
    // category of the same index comes along with it, and each index adds six directories.
    for (int i = 0;; ++i) {
        const ByteText finishedName = profile.category(finished, i).name;
        if (finishedName.empty())
            break;
        const ByteText ongoingName = profile.category(ongoing, i).name;
        dirs.push_back(archiveDir(ongoing, ongoingName));
        dirs.push_back(archiveDir(finished, finishedName));
        dirs.push_back(recordDir(finished, finishedName));
        dirs.push_back(recordDir(ongoing, ongoingName));
        dirs.push_back(categoryCacheDir(finishedName));
        dirs.push_back(categoryCacheDir(ongoingName));
    }
    return dirs;
}

ByteText LibraryLayout::authorKey() {
    return gbk("作者");
}
ByteText LibraryLayout::indexSection() {
    return gbk("小说");
}

}  // namespace lumora
