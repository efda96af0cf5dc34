#include "tools/demo-site/archive_bytes.h"

#include <algorithm>
#include <vector>

#include "core/gbk.h"
#include "tools/demo-site/chinese_text.h"
#include "tools/demo-site/seeded_random.h"

namespace lumora::demo {

namespace {

constexpr int kBytesPerChapter = 6000;
constexpr int kMostChapters = 150;
constexpr int kParagraphPool = 64;

ByteData g(std::string_view utf8) {
    return gbk(utf8).str();
}

// Paragraphs made once and drawn from for every text, so that a large archive costs little more
// than copying.
const std::vector<ByteData>& paragraphs() {
    static const std::vector<ByteData> pool = [] {
        std::vector<ByteData> made;
        SeededRandom random(0x70617261);
        for (int i = 0; i < kParagraphPool; ++i)
            made.push_back(g("　　" + composeSynopsis(random) + "\r\n"));
        return made;
    }();
    return pool;
}

ByteData secondFile(const NovelEntry& novel) {
    return g("本书由演示站整理，仅供测试。\r\n书名：") + novel.title.str() + "\r\n";
}

std::string secondFileName(RarVersion version) {
    return version == RarVersion::rar4 ? g("下载说明.txt") : std::string("下载说明.txt");
}

// Fills `size` bytes with whole GBK characters and ends with a line break where there is room.
void fill(ByteData& out, size_t size, SeededRandom& random) {
    const size_t end = out.size() + size;
    while (out.size() < end) {
        const ByteData& paragraph = paragraphs()[static_cast<size_t>(random.below(kParagraphPool))];
        const size_t room = end - out.size();
        if (paragraph.size() <= room) {
            out += paragraph;
            continue;
        }
        if (room == 1 && out.ends_with("\r\n")) {
            // No room for a line of its own: the line before grows by a space.
            out.insert(out.size() - 2, " ");
            break;
        }
        // The paragraph's opening up to an even byte count (its characters are all double-byte),
        // then spaces and a line break.
        const size_t lineBreak = room >= 2 ? 2 : 0;
        const size_t characters = (room - lineBreak) / 2 * 2;
        out.append(paragraph, 0, characters);
        out.append(room - lineBreak - characters, ' ');
        out.append(lineBreak == 2 ? "\r\n" : "");
    }
}

// The novel's text in exactly `size` bytes: the headings get an equal share each, their
// paragraphs fill it. A share too small for a heading gets it anyway; the text is then longer.
ByteData novelText(const NovelEntry& novel, std::uint64_t seed, size_t size, int chapters) {
    SeededRandom random(seed * 0x100000001B3ull + static_cast<std::uint64_t>(novel.ordinal));
    ByteData text;
    text.reserve(size);
    for (int chapter = 1; chapter <= chapters; ++chapter) {
        const size_t chapterEnd =
            size * static_cast<size_t>(chapter) / static_cast<size_t>(chapters);
        text += g(composeChapterName(random, chapter)) + "\r\n";
        if (text.size() < chapterEnd)
            fill(text, chapterEnd - text.size(), random);
    }
    return text;
}

std::vector<RarMember> members(const NovelEntry& novel, std::uint64_t seed, int archiveSize) {
    const RarVersion version = archiveVersion(novel);
    std::vector<RarMember> result{{textFileName(novel), ByteData()}};
    std::vector<size_t> nameLengths{result[0].name.size()};
    if (hasSecondFile(novel)) {
        result.push_back({secondFileName(version), secondFile(novel)});
        nameLengths.push_back(result[1].name.size());
    }
    size_t fixed = storedRarOverhead(version, nameLengths);
    if (result.size() > 1)
        fixed += result[1].data.size();
    const size_t target = static_cast<size_t>(std::max(archiveSize, 0));
    result[0].data =
        novelText(novel, seed, target > fixed ? target - fixed : 0, chapterCount(novel));
    return result;
}

}  // namespace

RarVersion archiveVersion(const NovelEntry& novel) {
    return novel.ordinal % 2 == 0 ? RarVersion::rar4 : RarVersion::rar5;
}

int chapterCount(const NovelEntry& novel) {
    return std::clamp(novel.archiveSize / kBytesPerChapter, 1, kMostChapters);
}

std::string textFileName(const NovelEntry& novel) {
    const std::string gbkName = novel.title.str() + ".txt";
    return archiveVersion(novel) == RarVersion::rar4 ? gbkName : gbkToUtf8Lenient(gbkName);
}

bool hasSecondFile(const NovelEntry& novel) {
    return novel.ordinal % 3 == 0;
}

ByteData archiveBytes(const NovelEntry& novel, std::uint64_t seed) {
    return writeStoredRar(archiveVersion(novel), members(novel, seed, novel.archiveSize));
}

ByteData cutArchiveBytes(const NovelEntry& novel, std::uint64_t seed) {
    ByteData longer =
        writeStoredRar(archiveVersion(novel), members(novel, seed, novel.archiveSize / 2 * 3));
    longer.resize(std::min(longer.size(), static_cast<size_t>(std::max(novel.archiveSize, 0))));
    return longer;
}

ByteData htmlInPlaceOfArchive(const NovelEntry& novel) {
    ByteData page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>" + g("下载繁忙") +
                    "</title></head>\r\n<body><p>" + g("服务器繁忙，请稍后再试。") + "</p>\r\n";
    const ByteData tail = "</body></html>\r\n";
    const size_t size = static_cast<size_t>(std::max(novel.archiveSize, 0));
    if (page.size() + tail.size() < size)
        page.append(size - page.size() - tail.size(), ' ');
    return (page + tail).substr(0, std::max(size, page.size() + tail.size()));
}

}  // namespace lumora::demo
