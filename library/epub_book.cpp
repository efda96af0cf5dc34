/*
 * Builds an EPUB file in memory from a novel's UTF-8 text, its chapter byte ranges and a
 * BookDescription. makeEpub drives everything: it settles the title, derives a stable identifier
 * and the cover's media type, then renders the package document, NCX, navigation page, stylesheet,
 * optional cover page and one XHTML page per chapter, and hands them in order to
 * packEpubContainer. Every generated document names chapter pages through chapterFile, so the
 * manifest, spine, both tables of contents and the written entries agree on the same paths. All
 * text taken from the book passes through escapeXml before it enters markup.
 */
#include "library/epub_book.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "library/epub_container.h"
#include "library/picture_check.h"

namespace lumora {

namespace {

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Chapter pages are numbered from 1 and padded to four digits so they sort in order: index 0 gives
// "text/c0001.xhtml" and index 41 gives "text/c0042.xhtml"; from index 9999 on the number simply
// grows, as in "text/c10000.xhtml".
std::string chapterFile(size_t index) {
    std::string number = std::to_string(index + 1);
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    return "text/c" + number + ".xhtml";
}

// A name-based identifier: the same title and author give the same book identity, so a reader
// replaces an older export of the novel rather than keeping two.
std::string bookIdentifier(const BookDescription& book) {
    // Each byte is xored into the state and the state is multiplied, over title and author joined
    // by a newline; running it with two seeds gives the 128 bits a UUID needs.
    auto hash = [](std::string_view text, std::uint64_t seed) {
        std::uint64_t h = seed;
        for (const char c : text) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001B3ULL;
        }
        return h;
    };
    const std::string key = book.title + '\n' + book.author;
    const std::uint64_t high = hash(key, 0xCBF29CE484222325ULL);
    const std::uint64_t low = hash(key, 0x84222325CBF29CE4ULL);
    // Big-endian layout: high fills bytes 0..7 and low fills bytes 8..15, most significant byte
    // first.
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
        bytes[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
    // Keeps the low nibble and forces 5 into the high nibble, so a byte 0xA7 becomes 0x57 and the
    // third group of the UUID starts with 5.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x50);  // version 5 form
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string id = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        id += hex;
        // Hyphens after bytes 3, 5, 7 and 9 give the 8-4-4-4-12 hex grouping, 36 characters after
        // "urn:uuid:".
        if (i == 3 || i == 5 || i == 7 || i == 9)
            id += '-';
    }
    return id;
}

// The calendar of the C++ library rather than gmtime_r, which not every C library has.
std::string utcTimestamp(std::time_t when) {
    using namespace std::chrono;
    // floor<days> rounds toward the earlier day even for times before 1970, so the remainder
    // handed to hh_mm_ss is always within one day; when = 86399 gives "1970-01-01T23:59:59Z".
    const sys_seconds moment{seconds(when)};
    const sys_days day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss time(moment - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Wraps an already built body in an XHTML shell; the title is escaped here, but stylesheet and
// body are inserted as given, so callers pass escaped markup and their own relative stylesheet
// path.
std::string xhtmlPage(std::string_view title, std::string_view stylesheet, std::string_view body,
                      bool navigation = false) {
    std::string page(kXmlDeclaration);
    page += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"";
    // The epub namespace is declared only for the navigation page, whose nav element uses
    // epub:type.
    if (navigation)
        page += " xmlns:epub=\"http://www.idpf.org/2007/ops\"";
    page += " xml:lang=\"zh\" lang=\"zh\">\n<head>\n<title>";
    page += escapeXml(title);
    page += "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"";
    page += stylesheet;
    page += "\"/>\n</head>\n<body>\n";
    page += body;
    page += "</body>\n</html>\n";
    return page;
}

// Volumes get h1 and other sections h2, so a volume heading stands above its chapters. The body
// range must lie inside text: substr throws std::out_of_range when begin is past its end.
std::string chapterPage(const Chapter& chapter, std::string_view text) {
    std::string body = chapter.kind == SectionKind::volume ? "<h1>" : "<h2>";
    body += escapeXml(chapter.title);
    body += chapter.kind == SectionKind::volume ? "</h1>\n" : "</h2>\n";
    for (const std::string_view paragraph :
         paragraphsOf(text.substr(chapter.begin, chapter.end - chapter.begin))) {
        body += "<p>";
        body += escapeXml(paragraph);
        body += "</p>\n";
    }
    // Chapter pages live in text/, one level below style.css, hence the "../" prefix.
    return xhtmlPage(chapter.title, "../style.css", body);
}

// The reading system's table of contents; its links are relative to OEBPS, where nav.xhtml sits,
// so chapterFile paths are used unchanged.
std::string navigationPage(const std::vector<Chapter>& chapters) {
    std::string body = "<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n<ol>\n";
    for (size_t i = 0; i < chapters.size(); ++i) {
        body += "<li><a href=\"" + chapterFile(i) + "\">" + escapeXml(chapters[i].title) +
                "</a></li>\n";
    }
    body += "</ol>\n</nav>\n";
    return xhtmlPage("目录", "style.css", body, true);
}

// The NCX must carry the same identifier as dc:identifier in the package document; depth is 1
// because chapters form a flat list, and playOrder counts from 1 in chapter order.
std::string ncx(const BookDescription& book, const std::string& id,
                const std::vector<Chapter>& chapters) {
    std::string doc(kXmlDeclaration);
    doc +=
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"zh\">\n"
        "<head>\n<meta name=\"dtb:uid\" content=\"" +
        id +
        "\"/>\n<meta name=\"dtb:depth\" content=\"1\"/>\n"
        "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
        "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n";
    doc += "<docTitle><text>" + escapeXml(book.title) + "</text></docTitle>\n";
    if (!book.author.empty())
        doc += "<docAuthor><text>" + escapeXml(book.author) + "</text></docAuthor>\n";
    doc += "<navMap>\n";
    for (size_t i = 0; i < chapters.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        doc += "<navPoint id=\"p" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" +
               escapeXml(chapters[i].title) + "</text></navLabel><content src=\"" + chapterFile(i) +
               "\"/></navPoint>\n";
    }
    doc += "</navMap>\n</ncx>\n";
    return doc;
}

// An empty coverType means the book has no cover: then the cover meta, the two cover manifest
// items and the cover itemref are all left out. Manifest ids c1, c2 … match the spine's idrefs,
// and the spine order is the reading order: the cover page first when there is one, then the
// chapters.
std::string packageDocument(const BookDescription& book, const std::string& id,
                            const std::vector<Chapter>& chapters, const std::string& coverType,
                            const std::string& coverFile, std::time_t modified) {
    std::string doc(kXmlDeclaration);
    doc +=
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
        "unique-identifier=\"book-id\" xml:lang=\"zh\">\n"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    doc += "<dc:identifier id=\"book-id\">" + id + "</dc:identifier>\n";
    doc += "<dc:title>" + escapeXml(book.title) + "</dc:title>\n";
    if (!book.author.empty())
        doc += "<dc:creator>" + escapeXml(book.author) + "</dc:creator>\n";
    if (!book.synopsis.empty())
        doc += "<dc:description>" + escapeXml(book.synopsis) + "</dc:description>\n";
    doc += "<dc:language>zh</dc:language>\n";
    doc += "<meta property=\"dcterms:modified\">" + utcTimestamp(modified) + "</meta>\n";
    // The name="cover" meta points older readers at the same manifest item that carries
    // properties="cover-image" for EPUB 3 readers.
    if (!coverType.empty())
        doc += "<meta name=\"cover\" content=\"cover-image\"/>\n";
    doc += "</metadata>\n<manifest>\n";
    doc +=
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"nav\"/>\n"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
        "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
    if (!coverType.empty()) {
        doc += "<item id=\"cover-image\" href=\"" + coverFile + "\" media-type=\"" + coverType +
               "\" properties=\"cover-image\"/>\n"
               "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    }
    for (size_t i = 0; i < chapters.size(); ++i) {
        doc += "<item id=\"c" + std::to_string(i + 1) + "\" href=\"" + chapterFile(i) +
               "\" media-type=\"application/xhtml+xml\"/>\n";
    }
    doc += "</manifest>\n<spine toc=\"ncx\">\n";
    if (!coverType.empty())
        doc += "<itemref idref=\"cover\"/>\n";
    for (size_t i = 0; i < chapters.size(); ++i)
        doc += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>\n";
    doc += "</spine>\n</package>\n";
    return doc;
}

// The fixed pointer a reader opens first; its full-path must match the "OEBPS/content.opf" entry
// written by makeEpub.
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n"
    "</container>\n";

constexpr std::string_view kStylesheet =
    "body { margin: 0 5%; line-height: 1.6; }\n"
    "h1, h2 { text-align: center; margin: 1em 0; }\n"
    "p { text-indent: 2em; margin: 0.3em 0; }\n"
    "div.cover { text-align: center; }\n"
    "div.cover img { max-width: 100%; max-height: 100%; }\n";

}  // namespace

// Walks the bytes once: markup characters become entities, characters XML forbids are skipped, and
// every other byte, multi-byte UTF-8 sequences included, is copied unchanged, so "a<b" becomes
// "a&lt;b". The reserve leaves an eighth of headroom for entities.
std::string escapeXml(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            default:
                break;
        }
        // CR is dropped as well; only tab and LF survive among the control characters.
        if (c < 0x20 && c != '\t' && c != '\n')
            continue;  // control characters are not XML
        // U+0080..U+009F (C2 80..C2 9F) and U+FFFE, U+FFFF (EF BF BE, EF BF BF).
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            // Skips both bytes of the two-byte sequence.
            ++i;
            continue;
        }
        if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
            static_cast<unsigned char>(utf8[i + 2]) >= 0xBE) {
            // Skips all three bytes of the sequence.
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

// Judges only by the leading signature bytes, so a picture cut short after them still gets a type
// here.
std::string pictureMediaType(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF")
        return "image/jpeg";
    if (bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return "image/png";
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")
        return "image/gif";
    return {};
}

std::optional<ByteData> makeEpub(const BookDescription& description, std::string_view text,
                                 const std::vector<Chapter>& chapters, std::time_t modified) {
    // A copy, because the title may be replaced.
    BookDescription book = description;
    // A title of nothing XML can carry (control characters only) would leave dc:title empty.
    if (escapeXml(book.title).find_first_not_of(" \t\n") == std::string::npos)
        book.title = "未命名";
    const std::string id = bookIdentifier(book);
    // A cover that does not read whole as a picture stays out: readers refuse such a book.
    const std::string coverType = wholePictureType(book.cover);
    // An empty coverType also yields "cover.jpg", but that name is then never written anywhere.
    const std::string coverFile = coverType == "image/png"   ? "cover.png"
                                  : coverType == "image/gif" ? "cover.gif"
                                                             : "cover.jpg";

    // packEpubContainer puts the mimetype entry ahead of these; the rest keep this order in the
    // file.
    std::vector<ContainerEntry> entries;
    entries.push_back({"META-INF/container.xml", std::string(kContainer)});
    entries.push_back(
        {"OEBPS/content.opf", packageDocument(book, id, chapters, coverType, coverFile, modified)});
    entries.push_back({"OEBPS/toc.ncx", ncx(book, id, chapters)});
    entries.push_back({"OEBPS/nav.xhtml", navigationPage(chapters)});
    entries.push_back({"OEBPS/style.css", std::string(kStylesheet)});
    if (!coverType.empty()) {
        entries.push_back({"OEBPS/" + coverFile, book.cover});
        entries.push_back({"OEBPS/cover.xhtml",
                           xhtmlPage(book.title, "style.css",
                                     "<div class=\"cover\"><img src=\"" + coverFile + "\" alt=\"" +
                                         escapeXml(book.title) + "\"/></div>\n")});
    }
    // Each chapter page is rendered from its byte range of text, so text must be the same string
    // the chapters were split from.
    for (size_t i = 0; i < chapters.size(); ++i)
        entries.push_back({"OEBPS/" + chapterFile(i), chapterPage(chapters[i], text)});
    // Nothing is returned when the container cannot be written.
    return packEpubContainer(entries);
}

}  // namespace lumora
