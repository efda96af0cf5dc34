/*
 * Name rules for GBK file names: which names are refused, how a title maps to a file name and
 * back, how a name is cut to fit, and how a file box orders names. Title checks decode to UTF-8
 * first, since a GBK trail byte can equal an ASCII byte. fullWidthFileName and halfWidthTitle
 * share two parallel tables. savableFileName instead replaces refused characters with '_' and
 * trims to kMaxNameBytes less a reserve.
 */
#include "core/path.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/gbk.h"

namespace lumora {

namespace {

bool isReservedDeviceName(std::string_view name) {
    // "nul.txt" and "CON " name the device as well.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(plain.begin(), plain.end(), upper) != plain.end())
        return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// The bytes as a file box compares them.
std::string sortKey(std::string_view name) {
    std::string key(name);
    for (size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        // A byte 81..FE with a byte after it is taken as a pair, so a trail byte in 41..5A is not
        // lowercased as if it were a letter.
        if (c >= 0x81 && c <= 0xFE && i + 1 < key.size()) {
            ++i;  // a lead byte and its trail byte stay as they are
        } else if (c >= 'A' && c <= 'Z') {
            key[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

}  // namespace

bool fileBoxOrder(const ByteText& a, const ByteText& b) {
    const std::string keyA = sortKey(a.bytes());
    const std::string keyB = sortKey(b.bytes());
    // Keys compare as unsigned bytes, so "a" sorts before "B" and GBK text sorts after ASCII.
    // Names that differ only in letter case fall back to their own text.
    if (keyA != keyB)
        return std::lexicographical_compare(
            keyA.begin(), keyA.end(), keyB.begin(), keyB.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    return a.str() < b.str();
}

ByteText joinPath(const ByteText& a, const ByteText& b) {
    return a + ByteText(std::string_view(&kPathSeparator, 1)) + b;
}

bool isSafeNameComponent(std::string_view name) {
    // unsafeFileNameReason passes decoded UTF-8 here, and its bytes of 0x80 and above all pass
    // this loop.
    if (name.empty() || name == "." || name == ".." ||
        name.size() > static_cast<size_t>(kMaxNameBytes))
        return false;
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return false;
        // A backslash is refused on Linux as well, so that a title never names a different file
        // on Windows than here.
        if (std::string_view("/\\<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return !isReservedDeviceName(name);
}

namespace {

// Parallel tables: the character at index n becomes form n, with '?' and "？" both at 0, so the two
// must change together.
constexpr std::string_view kRefusedInNames = "?:\"<>|*/\\";
constexpr std::array<std::string_view, 9> kFullWidthForms = {"？", "：", "＂", "＜", "＞",
                                                             "｜", "＊", "／", "＼"};

}  // namespace

ByteText fullWidthFileName(const ByteText& title) {
    // Decoded first: 0x5C is also a GBK trail byte (乗 is 81 5C), only a decoded '\' is one.
    const auto decoded = gbkToUtf8(title.bytes());
    if (!decoded)
        return title;
    std::string name;
    for (const char c : *decoded) {
        // Every refused character is ASCII, and UTF-8 puts no ASCII byte inside another character.
        // So "何?" becomes "何？" without touching "何".
        const size_t at = kRefusedInNames.find(c);
        if (at == std::string_view::npos)
            name += c;
        else
            name += kFullWidthForms[at];
    }
    return ByteText(utf8ToGbk(name).value_or(std::string(title.bytes())));
}

ByteText halfWidthTitle(const ByteText& fileName) {
    const auto decoded = gbkToUtf8(fileName.bytes());
    if (!decoded)
        return fileName;
    std::string title;
    for (size_t i = 0; i < decoded->size();) {
        bool replaced = false;
        for (size_t form = 0; form < kFullWidthForms.size(); ++form) {
            // A title that itself held "？" comes back with '?', because the file name keeps no
            // sign of which one it was.
            if (std::string_view(*decoded).substr(i).starts_with(kFullWidthForms[form])) {
                title += kRefusedInNames[form];
                i += kFullWidthForms[form].size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            title += (*decoded)[i++];
    }
    return ByteText(utf8ToGbk(title).value_or(std::string(fileName.bytes())));
}

ByteText savableFileName(const ByteText& title, int reservedBytes) {
    // The name as whole characters, each with its GBK bytes and its native (UTF-8) form.
    struct Character {
        std::string bytes;
        std::string native;
    };
    const Character replacement{"_", "_"};
    std::vector<Character> characters;
    const std::string_view bytes = title.bytes();
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const size_t width = c >= 0x81 && c <= 0xFE && i + 1 < bytes.size() ? 2 : 1;
        const auto native = gbkToUtf8(bytes.substr(i, width));
        if (!native) {
            // A byte that begins no character (a lead byte whose next byte is no trail byte
            // included): only this byte is replaced.
            characters.push_back(replacement);
            ++i;
            continue;
        }
        // Only an ASCII character starts with a byte below 0x20 or with 0x7F, so control
        // characters and the nine refused characters become '_'. Example: "a?b" gives "a_b".
        const auto first = static_cast<unsigned char>(native->front());
        const bool refused = first < 0x20 || first == 0x7F ||
                             (native->size() == 1 &&
                              std::string_view("/\\<>:\"|?*").find(static_cast<char>(first)) !=
                                  std::string_view::npos);
        characters.push_back(refused ? replacement
                                     : Character{std::string(bytes.substr(i, width)), *native});
        i += width;
    }
    const auto trimEnd = [&characters] {
        while (!characters.empty() &&
               (characters.back().bytes == " " || characters.back().bytes == "."))
            characters.pop_back();
    };
    const auto nativeName = [&characters] {
        std::string text;
        for (const Character& c : characters)
            text += c.native;
        return text;
    };
    // Leading spaces go, then trailing spaces and dots, so "." or ".." gives the empty text.
    while (!characters.empty() && characters.front().bytes == " ")
        characters.erase(characters.begin());
    trimEnd();
    if (characters.empty())
        return {};
    // Example: "con.txt" becomes "_con.txt".
    if (isReservedDeviceName(nativeName()))
        characters.insert(characters.begin(), replacement);
    // The limit counts native UTF-8 bytes: a Chinese character is 2 GBK bytes but 3 here. A
    // reserve at or above kMaxNameBytes still leaves a limit of 1.
    const size_t limit =
        static_cast<size_t>(std::max(1, kMaxNameBytes - std::max(0, reservedBytes)));
    // Whole characters go from the end, so no GBK pair is split and no cut leaves a trailing dot
    // or space. The name may end up empty.
    while (!characters.empty() && nativeName().size() > limit) {
        characters.pop_back();
        trimEnd();
    }
    std::string name;
    for (const Character& c : characters)
        name += c.bytes;
    return ByteText(name);
}

}  // namespace lumora
