/*
 * Exports one novel from the library as an EPUB file. The archive's text is read and checked
 * first; refusalFor turns any state but ready into a refusal message, and epubExportRefusal shares
 * it so a window can warn before asking for a path. On success the library records supply author,
 * synopsis and cover, makeEpub builds the book and writeFile stores it; every outcome carries a
 * UTF-8 message for the user.
 */
#include "library/epub_export.h"

#include "core/gbk.h"
#include "library/epub_book.h"
#include "library/novel_text.h"
#include "library/picture_check.h"
#include "platform/files.h"

namespace lumora {

namespace {

// Library strings are GBK bytes; the lenient conversion is used for every title, record and path
// shown.
std::string utf8(const ByteText& text) {
    return gbkToUtf8Lenient(text.bytes());
}

std::string bookTitle(const NovelPlace& novel) {
    return "《" + utf8(novel.title) + "》";
}

std::optional<EpubExport> refusalFor(const NovelPlace& novel, const NovelText& text) {
    if (text.state == NovelTextState::ready)
        return std::nullopt;
    EpubExport result;
    // Any non-ready state other than archiveNotWhole is reported as noText.
    result.state = text.state == NovelTextState::archiveNotWhole ? EpubExportState::archiveNotWhole
                                                                 : EpubExportState::noText;
    result.message =
        "没有导出" + bookTitle(novel) + "：" + novelTextNote(text) + "没有写入任何文件。";
    return result;
}

}  // namespace

std::optional<EpubExport> epubExportRefusal(const NovelPlace& novel) {
    return refusalFor(novel, readNovelText(novel.archive));
}

EpubExport exportNovelEpub(const LibraryLayout& layout, const NovelPlace& novel,
                           const ByteText& outputPath, std::time_t now) {
    const NovelText text = readNovelText(novel.archive);
    if (auto refusal = refusalFor(novel, text))
        return *refusal;
    EpubExport result;
    const std::string title = bookTitle(novel);
    const NovelRecords records = readNovelRecords(layout, novel);
    const BookDescription description{utf8(novel.title), utf8(records.author),
                                      utf8(records.synopsis), records.cover};
    const auto book = makeEpub(description, text.text.utf8, text.chapters, now);
    // A failure to build the book and a failure to write the file give the same message, and state
    // stays notWritten.
    if (!book || !writeFile(outputPath, *book)) {
        result.message = "没有导出" + title + "：无法写入 " + utf8(outputPath) + "。";
        return result;
    }
    result.state = EpubExportState::written;
    result.chapters = static_cast<int>(text.chapters.size());
    result.message =
        "已导出" + title + "（" + std::to_string(result.chapters) + " 章）：" + utf8(outputPath);
    // The same check makeEpub applies, so the message says when a stored cover was left out of the
    // book.
    if (!records.cover.empty() && wholePictureType(records.cover).empty())
        result.message += "。封面不是完整的图片，书中没有封面";
    return result;
}

}  // namespace lumora
