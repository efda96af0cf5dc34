#include "core/byte_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>

namespace lumora {

namespace {

// How far apart two numbers may be and still compare equal, when a double takes part.
constexpr double kNumberTolerance = 1e-7;

}  // namespace

ByteText::ByteText(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\0'))) {}

ByteText operator+(const ByteText& a, const ByteText& b) {
    ByteText joined = a;
    joined += b;
    return joined;
}

ByteText& ByteText::operator+=(const ByteText& other) {
    bytes_ += other.bytes_;
    return *this;
}

std::ostream& operator<<(std::ostream& out, const ByteText& t) {
    return out << t.str();
}

int textLength(const ByteText& t) {
    return static_cast<int>(t.bytes().size());
}

ByteText textLeft(const ByteText& t, int n) {
    if (n <= 0)
        return {};
    return ByteText(t.bytes().substr(0, static_cast<size_t>(n)));
}

ByteText textRight(const ByteText& t, int n) {
    if (n <= 0)
        return {};
    const std::string_view b = t.bytes();
    if (static_cast<size_t>(n) >= b.size())
        return t;
    return ByteText(b.substr(b.size() - static_cast<size_t>(n)));
}

namespace {

bool isLeadByte(unsigned char c) {
    return c >= 0x80;
}

unsigned char foldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool matchesAt(std::string_view t, size_t k, std::string_view p, bool ignoreCase) {
    if (!ignoreCase)
        return t.compare(k, p.size(), p) == 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (foldAscii(static_cast<unsigned char>(t[k + i])) !=
            foldAscii(static_cast<unsigned char>(p[i])))
            return false;
    }
    return true;
}

// Walks the candidates of a search from offset `from` (a boundary by definition), stepping over
// double-byte characters, and calls onMatch for each match; stops when onMatch returns true.
template <typename OnMatch>
void scanCandidates(std::string_view t, size_t from, std::string_view p, bool ignoreCase,
                    OnMatch onMatch) {
    size_t k = from;
    while (t.size() - k >= p.size()) {
        if (matchesAt(t, k, p, ignoreCase) && onMatch(k))
            return;
        if (isLeadByte(static_cast<unsigned char>(t[k]))) {
            if (k + 1 >= t.size())
                return;  // a lead byte at the very end ends the scan
            k += 2;
        } else {
            k += 1;
        }
    }
}

}  // namespace

int textFind(const ByteText& text, const ByteText& pattern, int start, bool ignoreCase) {
    const std::string_view t = text.bytes();
    const std::string_view p = pattern.bytes();
    const size_t skip = start > 1 ? static_cast<size_t>(start - 1) : 0;
    const bool regionEmpty = skip >= t.size();
    if (p.empty())
        return regionEmpty ? -1 : 1;
    if (regionEmpty)
        return -1;
    int found = -1;
    scanCandidates(t, skip, p, ignoreCase, [&](size_t k) {
        found = static_cast<int>(k) + 1;
        return true;
    });
    return found;
}

int textFindLast(const ByteText& text, const ByteText& pattern, bool ignoreCase) {
    const std::string_view t = text.bytes();
    const std::string_view p = pattern.bytes();
    if (p.empty())
        return t.empty() ? -1 : 1;
    int found = -1;
    scanCandidates(t, 0, p, ignoreCase, [&](size_t k) {
        found = static_cast<int>(k) + 1;
        return false;
    });
    return found;
}

namespace {

// Decimal exponents beyond this are far out of a double's range either way; stopping there keeps
// the arithmetic below from overflowing however many digits a text holds.
constexpr long long kFarExponent = 1'000'000'000'000'000;

// The power of ten of the first non-zero digit of whole.fraction e(-)exponent; only its sign is
// used, so it saturates at kFarExponent. An all-zero number counts as below 1.
long long powerOfFirstDigit(std::string_view whole, std::string_view fraction,
                            std::string_view exponent, bool exponentNegative) {
    long long power;
    const size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos) {
        power = static_cast<long long>(whole.size() - firstWhole) - 1;
    } else {
        const size_t firstFraction = fraction.find_first_not_of('0');
        if (firstFraction == std::string_view::npos)
            return -1;
        power = -static_cast<long long>(firstFraction) - 1;
    }
    long long shift = 0;
    for (const char digit : exponent) {
        shift = std::min(shift * 10 + (digit - '0'), kFarExponent);
    }
    power = std::clamp(power, -kFarExponent, kFarExponent);
    return exponentNegative ? power - shift : power + shift;
}

}  // namespace

double toNumber(const ByteText& t) {
    // Full-width forms (lead 0xA3, trail 0xA1..0xFE) become ASCII; the ideographic space a space.
    std::string s;
    const std::string_view b = t.bytes();
    s.reserve(b.size());
    for (size_t i = 0; i < b.size(); ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c >= 0x80 && i + 1 < b.size()) {
            const auto trail = static_cast<unsigned char>(b[i + 1]);
            if (c == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                s += static_cast<char>(trail - 0x80);
            } else if (c == 0xA1 && trail == 0xA1) {
                s += ' ';
            } else {
                s += b[i];
                s += b[i + 1];
            }
            ++i;
        } else {
            s += b[i];
        }
    }

    size_t i = 0;
    auto isDigit = [&](size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;

    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const size_t wholeStart = i;
    while (isDigit(i))
        ++i;
    const std::string_view whole(s.data() + wholeStart, i - wholeStart);
    std::string_view fraction;
    if (i < s.size() && s[i] == '.') {
        const size_t fractionStart = ++i;
        while (isDigit(i))
            ++i;
        fraction = std::string_view(s.data() + fractionStart, i - fractionStart);
    }
    if (whole.empty() && fraction.empty())
        return 0;
    bool exponentNegative = false;
    std::string_view exponent;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponentNegative = s[j++] == '-';
        const size_t exponentStart = j;
        while (isDigit(j))
            ++j;
        exponent = std::string_view(s.data() + exponentStart, j - exponentStart);
    }

    // from_chars is locale-independent, unlike strtod under a Qt program's locale.
    std::string number(whole);
    if (!fraction.empty())
        number.append(".").append(fraction);
    if (!exponent.empty())
        number.append(exponentNegative ? "e-" : "e").append(exponent);
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: the first significant digit's place tells an
        // underflow from an overflow.
        value = powerOfFirstDigit(whole, fraction, exponent, exponentNegative) < 0
                    ? 0.0
                    : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

ByteText toText(int x) {
    return ByteText(std::to_string(x));
}

ByteText toText(double x) {
    if (x == 0)
        return ByteText("0");
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 13);
    return ByteText(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

namespace {

// Half of the last place: 0.5 - 1e-12 rounds up as well.
double roundUnits(double a) {
    const double sum = a + 1e-12;
    const double whole = std::floor(sum);
    return (sum - whole >= 0.5) ? whole + 1 : whole;
}

}  // namespace

namespace {

// 10^n for a whole n >= 0, the double nearest to it. The C library's pow is not that on every
// platform (Windows's gives 10^308 one unit off); its decimal reader is.
double powerOfTen(double n) {
    static const std::array<double, 309> powers = [] {
        std::array<double, 309> table{};
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = std::strtod(("1e" + std::to_string(i)).c_str(), nullptr);
        return table;
    }();
    return n < static_cast<double>(powers.size()) ? powers[static_cast<size_t>(n)]
                                                  : std::numeric_limits<double>::infinity();
}

}  // namespace

double roundNumber(double x, int digits) {
    if (x == 0 || !std::isfinite(x))
        return x;
    const double a = std::fabs(x);
    double rounded;
    if (digits == 0) {
        rounded = roundUnits(a);
    } else if (digits > 0) {
        const double scale = powerOfTen(digits);
        const double scaled = a * scale;
        // A place so fine that a * 10^digits overflows lies far below a's last bit: a already
        // has no digits there.
        if (!std::isfinite(scaled))
            return x;
        rounded = roundUnits(scaled) / scale;
    } else {
        // The exponent is negated as a double: -digits overflows for the smallest int.
        const double scale = powerOfTen(-static_cast<double>(digits));
        const double units = roundUnits(a / scale);
        // An infinite scale gives 0 units; 0 * infinity would be NaN.
        rounded = units == 0 ? 0.0 : units * scale;
    }
    return std::copysign(rounded, x);
}

int toInt(double x) {
    if (!std::isfinite(x))
        return 0;
    // fmod is exact, so this is the low 32 bits of the whole truncated integer, also beyond the
    // 64-bit range, where a double's low bits are all zero.
    const double low = std::fmod(std::trunc(x), 4294967296.0);
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int64_t>(low)));
}

int toIntSaturated(double x) {
    if (std::isnan(x))
        return 0;
    if (x >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (x <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

bool numbersEqual(double a, double b) {
    return std::fabs(a - b) <= kNumberTolerance;
}
bool numberGreater(double a, double b) {
    return a - b > kNumberTolerance;
}
bool numberAtLeast(double a, double b) {
    return a - b >= -kNumberTolerance;
}

}  // namespace lumora
