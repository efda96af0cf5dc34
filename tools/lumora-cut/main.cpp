// lumora-cut: cuts a saved listing page into its novel records, one per line, so that a
// maintainer can check the marker texts against a changed site.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/site_profile.h"
#include "harvest/listing_parser.h"

namespace {

int usage() {
    std::cerr << "usage: lumora-cut PAGE_FILE --kind finished|ongoing [--hosts HOST[:PORT]]\n"
                 "  --hosts: the site's hosts when they are not the ones this build was made for\n"
                 "Prints one line per novel: stem, title, author, synopsis, cover, text page and\n"
                 "archive URLs, separated by tabs, as the page's GBK bytes. In a field, tab, CR,\n"
                 "LF and backslash are written \\t, \\r, \\n and \\\\, and every byte that is not\n"
                 "part of a character (a lead byte without its trail byte, or FF) as \\xNN (two\n"
                 "hex digits), so that every lead byte in the output starts a whole character.\n";
    return 2;
}

// Whether two bytes form one double-byte character: a lead byte 81..FE and a trail byte 40..7E or
// 80..FE, as the codec reads them (80, the euro sign, and FF are single bytes). Any other byte
// after a lead byte is a character of its own, so a tab, CR or LF there is still escaped and a
// record stays on one line.
bool isDoubleByte(unsigned char lead, unsigned char trail) {
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail != 0x7F && trail != 0xFF;
}

// A field's GBK bytes as they are, with tab, CR, LF and backslash escaped. Double-byte characters
// pass whole: their trail byte may be 0x5C (乗 is 81 5C) without being a backslash. A byte that
// is no character (a lead byte without a trail byte, FF) is written as \xNN: left as it is, a
// lone lead byte before an escape ("\t") would read as a character 81 5C followed by "t".
std::string escaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (i + 1 < field.size() &&
            isDoubleByte(static_cast<unsigned char>(c), static_cast<unsigned char>(field[i + 1]))) {
            out += c;
            out += field[++i];
            continue;
        }
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\\':
                out += "\\\\";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 0x81) {  // 81..FE here have no trail byte; FF is never a character
                    static constexpr char kHex[] = "0123456789ABCDEF";
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc != 4 && argc != 6) || std::string_view(argv[2]) != "--kind")
        return usage();
    if (argc == 6 && std::string_view(argv[4]) != "--hosts")
        return usage();
    const std::string_view kindName = argv[3];
    if (kindName != "finished" && kindName != "ongoing")
        return usage();
    const auto kind =
        kindName == "finished" ? lumora::CategoryKind::finished : lumora::CategoryKind::ongoing;

    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "lumora-cut: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const lumora::SiteProfile profile(argc == 6 ? lumora::siteHostsAt(argv[5])
                                                : lumora::defaultSiteHosts());
    lumora::ListingParser parser(profile);
    lumora::walkPage(
        parser, lumora::textOf(page), kind, lumora::kBatchBlockLimit,
        [](const lumora::NovelRecord& r) {
            std::cout << escaped(r.stem.bytes());
            for (const auto* field :
                 {&r.title, &r.author, &r.synopsis, &r.coverUrl, &r.textPageUrl, &r.archiveUrl}) {
                std::cout << '\t' << escaped(field->bytes());
            }
            std::cout << '\n';
        },
        [] {});
    return std::cout.good() ? 0 : 1;
}
