// Writes the double-byte table of code page 936 as the body of a C++ array, from the C library's
// iconv. Run by the build; the codec then needs no converter at run time.
//
// iconv's "GBK" holds every character that code page 936 shares with GBK. It has no mapping for
// the other 2149 double-byte codes, which code page 936 gives private-use characters in the order
// GB18030's two-byte table first gave them:
//   AAA1..AFFE (rows of 94)            -> U+E000..U+E233
//   F8A1..FEFE (rows of 94)            -> U+E234..U+E4C5
//   A140..A7A0 (rows of 96)            -> U+E4C6..U+E765
//   every other unmapped code in order -> U+E766..U+E864
// Later GB18030 editions moved some codes of the last group (A2E3, A6D9.., A8BC, A8BF, A989..,
// FE50..) to standard characters; code page 936 keeps the private ones. Each code that iconv's
// "GB18030" still maps into the private-use area is checked against these rules, and the build
// stops on any disagreement rather than ship a wrong table.

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kLeads = 0xFE - 0x81 + 1;
constexpr int kTrails = 190;  // 40..7E and 80..FE

unsigned char trailAt(int index) {
    return static_cast<unsigned char>(index < 0x3F ? 0x40 + index : 0x41 + index);
}

bool inPrivateUse(char32_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

class Decoder {
public:
    explicit Decoder(const char* from) : cd_(iconv_open("UTF-32LE", from)) {}
    ~Decoder() {
        if (valid())
            iconv_close(cd_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The one character that the two bytes stand for; nothing when they are not one character.
    std::optional<char32_t> decode(unsigned char lead, unsigned char trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        unsigned char out[8];
        char* src = in;
        size_t srcLeft = sizeof in;
        char* dst = reinterpret_cast<char*>(out);
        size_t dstLeft = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0 ||
            sizeof out - dstLeft != 4)
            return std::nullopt;
        return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }

private:
    iconv_t cd_;
};

int fail(const std::string& why) {
    std::fprintf(stderr, "gbk_table_generator: %s\n", why.c_str());
    return 1;
}

std::string code(int lead, int trail) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", lead, trail);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return fail("usage: gbk_table_generator OUTPUT");
    Decoder gbk("GBK");
    Decoder gb18030("GB18030");
    if (!gbk.valid() || !gb18030.valid())
        return fail("iconv has no GBK or no GB18030 converter");

    std::vector<char32_t> table(kLeads * kTrails, 0);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int t = 0; t < kTrails; ++t) {
            const auto shared = gbk.decode(static_cast<unsigned char>(lead), trailAt(t));
            if (!shared)
                continue;
            if (*shared > 0xFFFF || inPrivateUse(*shared) || *shared < 0x80)
                return fail(code(lead, trailAt(t)) + " decodes outside the expected range");
            table[(lead - 0x81) * kTrails + t] = *shared;
        }
    }

    // The three user-defined areas, then the remaining gaps in byte order.
    char32_t next = 0xE000;
    auto assign = [&](int firstLead, int lastLead, int firstTrail, int lastTrail,
                      bool userDefined) -> std::optional<std::string> {
        for (int lead = firstLead; lead <= lastLead; ++lead) {
            for (int t = 0; t < kTrails; ++t) {
                const int trail = trailAt(t);
                if (trail < firstTrail || trail > lastTrail)
                    continue;
                char32_t& slot = table[(lead - 0x81) * kTrails + t];
                if (slot == 0)
                    slot = next++;
                else if (userDefined)
                    return code(lead, trail) + " is a GBK character in a user-defined area";
            }
        }
        return std::nullopt;
    };
    std::optional<std::string> problem = assign(0xAA, 0xAF, 0xA1, 0xFE, true);
    if (!problem)
        problem = assign(0xF8, 0xFE, 0xA1, 0xFE, true);
    if (!problem && next != 0xE4C6)
        problem = "the first two user-defined areas do not end at U+E4C5";
    if (!problem)
        problem = assign(0xA1, 0xA7, 0x40, 0xA0, true);
    if (!problem && next != 0xE766)
        problem = "the third user-defined area does not end at U+E765";
    if (!problem)
        problem = assign(0x81, 0xFE, 0x40, 0xFE, false);
    if (!problem && next != 0xE865)
        problem = "the remaining gaps do not end at U+E864";
    if (problem)
        return fail(*problem);

    std::vector<bool> seen(0x10000, false);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int t = 0; t < kTrails; ++t) {
            const char32_t mine = table[(lead - 0x81) * kTrails + t];
            if (seen[mine] || mine == 0x20AC)  // U+20AC is the single byte 80
                return fail(code(lead, trailAt(t)) + " repeats a character");
            seen[mine] = true;
            const auto theirs = gb18030.decode(static_cast<unsigned char>(lead), trailAt(t));
            if (inPrivateUse(mine) && theirs && inPrivateUse(*theirs) && *theirs != mine)
                return fail(code(lead, trailAt(t)) + " disagrees with GB18030");
        }
    }

    std::string source = "// Generated by gbk_table_generator from iconv's GBK: do not edit.\n";
    for (size_t i = 0; i < table.size(); ++i) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "0x%04X,%c", static_cast<unsigned>(table[i]),
                      i % 12 == 11 ? '\n' : ' ');
        source += entry;
    }
    source += "\n";

    FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return fail(std::string("cannot write ") + argv[1]);
    const bool written = std::fwrite(source.data(), 1, source.size(), out) == source.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(argv[1]);
        return fail(std::string("cannot write ") + argv[1]);
    }
    return 0;
}
