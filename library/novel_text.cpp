#include "library/novel_text.h"

#include <algorithm>
#include <cctype>

#include "core/gbk.h"
#include "platform/files.h"

namespace lumora {

namespace {

bool isTextEntry(const ArchiveEntry& entry) {
    const std::string& name = entry.utf8Name;
    if (!entry.isFile || name.size() < 4)
        return false;
    std::string ending = name.substr(name.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == ".txt";
}

}  // namespace

NovelText novelTextFromBytes(std::string_view textBytes) {
    NovelText novel;
    novel.text = decodeNovelText(textBytes);
    novel.chapters = splitChapters(novel.text.utf8);
    return novel;
}

namespace {

// The text kept by a reading that checked the archive whole; the archive's own bytes are no
// longer needed here.
NovelText novelTextFromReading(const ArchiveReading& reading) {
    NovelText novel;
    novel.archiveState = reading.state;
    if (!reading.whole()) {
        novel.state = NovelTextState::archiveNotWhole;
        return novel;
    }
    if (!reading.keptIndex) {
        novel.state = NovelTextState::noTextEntry;
        return novel;
    }
    novel = novelTextFromBytes(reading.kept);
    novel.archiveState = reading.state;
    novel.entryName = reading.entries[*reading.keptIndex].utf8Name;
    novel.textEntries = static_cast<int>(
        std::count_if(reading.entries.begin(), reading.entries.end(), isTextEntry));
    return novel;
}

}  // namespace

NovelText novelTextFromArchive(std::string_view archiveBytes) {
    // One pass reads the archive whole (within its bounds) and keeps the largest text entry.
    return novelTextFromReading(readArchive(archiveBytes, isTextEntry));
}

NovelText readNovelText(const ByteText& archivePath) {
    if (fileSize(archivePath) < 0) {
        NovelText novel;
        novel.state = NovelTextState::archiveNotWhole;
        novel.archiveState = ArchiveState::missing;
        return novel;
    }
    // The file's bytes go before the text is decoded: at most the kept entry and its decoded
    // form are held together.
    const ArchiveReading reading = readArchive(readFile(archivePath), isTextEntry);
    return novelTextFromReading(reading);
}

std::string novelTextNote(const NovelText& novel) {
    switch (novel.state) {
        case NovelTextState::archiveNotWhole:
            return "压缩文件不完整或已损坏（" +
                   gbkToUtf8Lenient(archiveStateText(novel.archiveState).bytes()) +
                   "），请重新采集这本小说。";
        case NovelTextState::noTextEntry:
            return "压缩文件中没有文本文件（.txt）。";
        case NovelTextState::ready:
            break;
    }
    std::string note;
    if (novel.text.replaced)
        note += "文本不是有效的 GBK、UTF-8 或 UTF-16 编码，无法识别的字节显示为 \xEF\xBF\xBD。";
    if (novel.textEntries > 1) {
        note += "压缩文件中有 " + std::to_string(novel.textEntries) + " 个文本文件，显示最大的“" +
                novel.entryName + "”。";
    }
    return note;
}

}  // namespace lumora
