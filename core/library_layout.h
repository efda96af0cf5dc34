#pragma once

// Every directory and file the programs keep under their run directory, the order in which a
// harvest creates the tree, and the formats of the record files. Pure names: no I/O here.

#include <string_view>
#include <vector>

#include "core/byte_text.h"
#include "core/path.h"
#include "core/site_profile.h"

namespace lumora {

// A program's file name for this platform from its Windows name ("Lumora-更新.exe").
ByteText programFileName(const ByteText& windowsName);

// A title may name the novel's files only when its file name (fullWidthFileName) stays inside its
// directory (valid GBK and a safe name component) and every file named by it fits the file
// system's name limit: a title is either stored whole or not at all.
bool isSafeFileName(const ByteText& title);

// Why a title names no file (GBK), for the harvest's reasons; empty when it names one.
ByteText unsafeFileNameReason(const ByteText& title);

// A record's value as the record file keeps it: blanks (spaces, tabs) around it go, as reading
// the file back drops them; an author is recorded so.
ByteText recordValue(const ByteText& value);

// The synopsis file read back as text: up to the first zero byte or the first 0x1A byte that is
// not the trail byte of a double-byte character.
ByteText synopsisFromFile(std::string_view data);

class LibraryLayout {
public:
    explicit LibraryLayout(ByteText runDirectory) : runDirectory_(std::move(runDirectory)) {}

    const ByteText& runDirectory() const { return runDirectory_; }

    ByteText cacheDir() const;
    // The batch edition's page cache of one category.
    ByteText categoryCacheDir(const ByteText& category) const;
    // Batch edition: 缓存/<category>/<n>.html
    ByteText listingPage(const ByteText& category, int page) const;
    // Single-book edition: 缓存/<category><n>.html
    ByteText singleListingPage(const ByteText& category, int page) const;

    // "完本/<category>" or "连载中/<category>"
    static ByteText kindDir(CategoryKind kind, const ByteText& category);
    // The library: archives, covers and records, everything that persists.
    ByteText libraryDir() const;
    ByteText archiveDir(CategoryKind kind, const ByteText& category) const;
    ByteText coverDir() const;
    ByteText recordDir() const;
    ByteText recordDir(CategoryKind kind, const ByteText& category) const;
    ByteText libraryIndex() const;

    // Paths named by a title (by its fullWidthFileName); the empty path when the title cannot
    // safely name a file, so that every file operation on it fails.
    ByteText cachedTextPage(const ByteText& title) const;
    ByteText archive(CategoryKind kind, const ByteText& category, const ByteText& title) const;
    ByteText cover(const ByteText& title) const;
    ByteText synopsisFile(CategoryKind kind, const ByteText& category, const ByteText& title) const;
    ByteText novelRecord(CategoryKind kind, const ByteText& category, const ByteText& title) const;

    ByteText updaterProgram() const;
    ByteText batchProgram() const;
    // Joined with a forward slash on every platform.
    ByteText singleBookProgram() const;

    // The directories a harvest creates, in creation order.
    std::vector<ByteText> setupDirectories(const SiteProfile& profile) const;

    // Record formats: the novel record's key and the library index's one section.
    static ByteText authorKey();
    static ByteText indexSection();

private:
    ByteText under(std::string_view utf8Relative) const;
    ByteText kindRoot(CategoryKind kind) const;
    ByteText recordKindRoot(CategoryKind kind) const;
    ByteText titled(const ByteText& dir, const ByteText& title, std::string_view suffix) const;

    ByteText runDirectory_;
};

}  // namespace lumora
