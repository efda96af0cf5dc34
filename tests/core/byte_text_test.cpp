/*
 * Checks ByteText's byte-string helpers and the number handling built on them, and ends by pinning
 * the RandomNumbers sequence. textFind and textFindLast report 1-based positions, with -1 for no
 * match. They start matches only on character boundaries of the double-byte code page, so the
 * cases walk lead and trail bytes through the scan. toNumber, toText, roundNumber and the toInt
 * variants are pushed to overflow, underflow, signed zero, NaN and infinity, with signbit checked
 * wherever a zero's sign matters. Most tests are tables of cases run in a loop, and each failure
 * message names its input.
 */
#include "core/byte_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "core/gbk.h"
#include "core/random_numbers.h"

namespace lumora {
namespace {

// Short builder for the tables; a C string ends at its first zero byte, so no case built with it
// can hold one.
ByteText T(const char* s) {
    return ByteText(s);
}

TEST(ByteText, StopsAtTheFirstZeroByte) {
    // A view that carries an embedded zero still yields only the bytes before it.
    EXPECT_EQ(ByteText(std::string_view("ab\0cd", 5)).bytes(), "ab");
    EXPECT_EQ(textOf(std::string("\0xyz", 4)), ByteText());
    EXPECT_EQ(textOf(""), ByteText());
    EXPECT_EQ(toBytes(ByteText()), "");
    // Bytes above 0x7F come back unchanged through toBytes, a 0x5C trail byte included.
    EXPECT_EQ(toBytes(T("a\x81\x5C")), "a\x81\x5C");
}

TEST(ByteText, ConcatenationAndEquality) {
    EXPECT_EQ(T("ab") + ByteText() + T("c"), T("abc"));
    EXPECT_EQ(ByteText() + ByteText(), ByteText(""));
    EXPECT_NE(T("abc"), T("abd"));
}

TEST(ByteText, LeftAndRightClampTheirCounts) {
    struct Case {
        int n;
        const char* left;
        const char* right;
    };
    // A count of zero or below gives the empty text, and a count beyond the length gives the whole
    // text, so {10, "abc", "abc"} takes all three bytes from either end.
    const Case cases[] = {{0, "", ""},     {-2, "", ""},      {1, "a", "c"},
                          {2, "ab", "bc"}, {3, "abc", "abc"}, {10, "abc", "abc"}};
    for (const auto& c : cases) {
        EXPECT_EQ(textLeft(T("abc"), c.n), T(c.left)) << c.n;
        EXPECT_EQ(textRight(T("abc"), c.n), T(c.right)) << c.n;
    }
    // A double-byte character may be split.
    EXPECT_EQ(textLeft(T("\xB0\xA1"), 1).bytes(), "\xB0");
    // The empty text has length 0.
    EXPECT_EQ(textLength(ByteText()), 0);
}

TEST(ByteText, FindFollowsTheByteRules) {
    struct Case {
        const char* text;
        const char* pattern;
        int start;
        bool ignoreCase;
        int expected;
    };
    // In {"\x81\x41\x41", "A"} the byte at position 2 is the trail of 0x81, so the first match on
    // a boundary is at 3. In {"\xB0\x41x", "A", 2} the scan begins at position 2, so 0x41 counts
    // as a boundary there and matches.
    const Case cases[] = {
        {"abc", "", 3, false, 1},  // empty pattern: 1 whatever the start
        {"abc", "", 4, false, -1},
        {"", "", 1, false, -1},
        {"abc", "c", 0, false, 3},  // a start below 1 counts as 1
        {"abc", "c", -5, false, 3},
        {"abc", "a", 2, false, -1},
        {"abc", "c", 4, false, -1},
        {"abc", "bc", 2, false, 2},
        {"abc", "abcd", 1, false, -1},
        {"\x81\x41\x41", "A", 1, false, 3},  // never matches from a trail byte
        {"\x41\xB0", "A", 1, false, 1},
        {"\x41\xB0", "B", 1, false, -1},    // a lead byte at the end ends the search
        {"\x41\xB0", "\xB0", 1, false, 2},  // but is still compared before that
        {"\xB0\xA1x", "x", 2, false, -1},   // the region's first byte is a boundary, here a lead
        {"\xB0\x41x", "A", 2, false, 2},
        {"aBc</B><b>", "</b><B>", 1, true, 4},
        {"aBc</B><b>", "</b><B>", 1, false, -1},
        {"\xC1\xE2", "\xC1\xC2", 1, true, -1},  // folding touches ASCII letters only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textFind(T(c.text), T(c.pattern), c.start, c.ignoreCase), c.expected)
            << "'" << c.text << "' '" << c.pattern << "' from " << c.start;
    }
    // With only text and pattern given, "c" is found at 3, the same as with an explicit start of
    // 1.
    EXPECT_EQ(textFind(T("abc"), T("c")), 3);
}

TEST(ByteText, FindLastTakesTheLastBoundaryMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        bool ignoreCase;
        int expected;
    };
    // Matches may overlap: in {"aaa", "aa"} the last start is 2, not 1. In the folded case the
    // pattern matches at both 2 and 10, and 10 is reported.
    const Case cases[] = {
        {"a/b/c", "/", false, 4},
        {"abc", "/", false, -1},
        {"\x81\x41\x41", "A", false, 3},
        {"abc", "", false, 1},
        {"", "", false, -1},
        {"xAx\xB0", "x", false, 3},  // a trailing lead byte keeps the matches before it
        {"a</B><B>b</b><b>", "</b><b>", true, 10},
        {"aaa", "aa", false, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textFindLast(T(c.text), T(c.pattern), c.ignoreCase), c.expected)
            << "'" << c.text << "' '" << c.pattern << "'";
    }
}

TEST(ByteText, ToNumberReadsTheLeadingNumber) {
    struct Case {
        std::string text;
        double expected;
    };
    // "1.1.9" stops at the second point, giving 1.1. "1D2" takes D as an exponent letter, giving
    // 100. "1e" and "1e+" drop an exponent that has no digits and keep 1. Full-width digits, sign,
    // point and the ideographic space read like their ASCII forms, but a text that starts with
    // other characters reads as 0.
    const Case cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {" 7", 7},
        {"1.1.9", 1.1},
        {"-2.5x", -2.5},
        {"+3", 3},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1D2", 100},
        {"2E-1", 0.2},
        {"1e", 1},
        {"1e+", 1},
        {"-", 0},
        {"\t\r\n 42", 42},
        {"1190.00000005", 1190.00000005},
        {gbk("１２").str(), 12},          // full-width digits
        {gbk("　－３．５").str(), -3.5},  // ideographic space, full-width sign and point
        {gbk("默认为：25").str(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(toNumber(ByteText(c.text)), c.expected) << c.text;
    }
}

TEST(ByteText, ToNumberBeyondTheRangeOfADouble) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::string zeros(400, '0');
    struct Case {
        std::string text;
        double expected;
    };
    // Each value is judged with its exponent counted. "0." + 400 zeros + "1" is 1e-401 and gives
    // 0, while the same digits with "e401" give exactly 1. Exponents too long for any integer
    // still give infinity or 0, and a zero mantissa stays 0 whatever its exponent.
    const Case cases[] = {
        {"0." + zeros + "1", 0},  // too small without an exponent: 0, not infinity
        {"-0." + zeros + "1x", -0.0},
        {"0" + zeros + ".0" + zeros + "1", 0},
        {"0." + zeros + "1e401", 1},  // in range once the exponent is counted
        {"1" + zeros, infinity},
        {"1" + zeros + "e-400", 1},
        {"1e400", infinity},
        {"-1e400", -infinity},
        {"1e-400", 0},
        {"1e99999999999999999999999", infinity},
        {"1e-99999999999999999999999", 0},
        {"0e99999999999999999999999", 0},
        {"4.9e-324", 4.9e-324},  // the smallest subnormal still reads
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        const double value = toNumber(ByteText(c.text));
        // The substring keeps failure messages short for the inputs of 400 zeros.
        EXPECT_EQ(value, c.expected) << c.text.substr(0, 40);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so only this check tells the two zeros apart.
        EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << c.text.substr(0, 40);
    }
}

TEST(ByteText, ToTextPrintsThirteenSignificantDigits) {
    struct Case {
        double x;
        const char* expected;
    };
    // With 13 significant digits, 1/3 prints thirteen 3s and 2/3 rounds its thirteenth digit up to
    // 7. A whole number prints without a point, and negative zero prints as "0".
    const Case cases[] = {
        {12.0, "12"},
        {0.5, "0.5"},
        {1.0 / 3, "0.3333333333333"},
        {-0.0, "0"},
        {0.0, "0"},
        {-1.5, "-1.5"},
        {1234567890123.0, "1234567890123"},
        {2.0 / 3, "0.6666666666667"},
        {30.001, "30.001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toText(c.x), T(c.expected)) << c.x;
    // Integer arguments print the same way, with no point.
    EXPECT_EQ(toText(-1), T("-1"));
    EXPECT_EQ(toText(0), T("0"));
    EXPECT_EQ(toText(25), T("25"));
}

TEST(ByteText, RoundNumberRoundsHalfAwayFromZero) {
    struct Case {
        double x;
        int digits;
        double expected;
    };
    // 1.25 is exact in binary, so at one digit its half rounds away from zero to 1.3. A negative
    // digit count rounds to tens, hundreds and so on, so 1250 at -2 gives 1300. -0.3 rounds to a
    // zero that keeps its sign.
    const Case cases[] = {
        {2.5, 0, 3},    {-2.5, 0, -3},    {1234.5, 0, 1235},
        {1.499, 0, 1},  {1.5, 0, 2},      {0.4999999999999, 0, 1},  // the 1e-12 nudge
        {1.25, 1, 1.3}, {1250, -2, 1300}, {-0.3, 0, -0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(roundNumber(c.x, c.digits), c.expected) << c.x << " " << c.digits;
    }
    // A small negative value rounds to negative zero, yet toText still prints "0".
    const double negativeZero = roundNumber(-0.001);
    EXPECT_EQ(negativeZero, 0.0);
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_EQ(toText(negativeZero), T("0"));
    EXPECT_TRUE(std::signbit(roundNumber(-0.0)));
}

TEST(ByteText, RoundNumberTakesAnyDigitCount) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int digits;
        double expected;
    };
    // 4.9e-324 survives at 400 digits but rounds to 0 at 300. 7.5e307 at -308 rounds up to 1e308.
    // Infinities pass through whatever the count.
    const Case cases[] = {
        {1.25, INT_MAX, 1.25},  // finer than the double holds: unchanged
        {1.25, 400, 1.25},
        {-1.25, 309, -1.25},
        {4.9e-324, 400, 4.9e-324},
        {4.9e-324, 300, 0},
        {1.25, INT_MIN, 0},  // far above x: zero, not NaN
        {-1.25, INT_MIN, -0.0},
        {1e308, -400, 0},
        {7.5e307, -308, 1e308},
        {0.04, -1, 0},
        {infinity, 0, infinity},
        {-infinity, INT_MIN, -infinity},
        {infinity, INT_MAX, infinity},
    };
    for (const auto& c : cases) {
        const double rounded = roundNumber(c.x, c.digits);
        EXPECT_EQ(rounded, c.expected) << c.x << " " << c.digits;
        EXPECT_EQ(std::signbit(rounded), std::signbit(c.expected)) << c.x << " " << c.digits;
    }
    // NaN stays NaN even with the most negative digit count.
    EXPECT_TRUE(std::isnan(roundNumber(NAN, INT_MIN)));
}

TEST(ByteText, ComparisonsAllowTheTolerance) {
    // A difference of 5e-8 counts as equal and one of 2e-7 does not, both at 1 and at 1190.
    // numberGreater needs more than the tolerance, and numberAtLeast accepts a value short by it.
    EXPECT_TRUE(numbersEqual(1.00000005, 1));
    EXPECT_FALSE(numbersEqual(1.0000002, 1));
    EXPECT_TRUE(numberGreater(1.0000002, 1));
    EXPECT_FALSE(numberGreater(1.00000005, 1));
    EXPECT_TRUE(numberAtLeast(0.99999995, 1));
    EXPECT_FALSE(numberAtLeast(0.9999998, 1));
    EXPECT_TRUE(numberAtLeast(1190, 1190.00000005));
    EXPECT_FALSE(numberAtLeast(1190, 1191));
}

TEST(ByteText, ToIntTruncatesTowardZero) {
    struct Case {
        double x;
        int expected;
    };
    // The value is truncated, then wrapped modulo 2^32: 2147483648 is 2^31 and becomes -2^31, and
    // 4294967297 is 2^32 + 1 and becomes 1. NaN gives 0.
    const Case cases[] = {
        {2.9, 2},          {-2.9, -2}, {-0.5, 0}, {0.5, 0}, {2147483648.0, -2147483648},
        {4294967297.0, 1}, {NAN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(toInt(c.x), c.expected) << c.x;
}

TEST(ByteText, ToIntKeepsTheLowBitsBeyondEveryRange) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int expected;
    };
    // The same wrap holds for wider values: -2147483649 is -2^31 - 1 and wraps to INT_MAX, and 3 *
    // 2^32 + 7.9 leaves 7 after truncation. Both infinities, and the infinity read from "1e400",
    // give 0.
    const Case cases[] = {
        {-2147483649.0, 2147483647},
        {4294967296.0 * 3 + 7.9, 7},
        {1e19, -1981284352},  // 10^19 is 8AC7230489E80000: beyond 64 bits, low bits 89E80000
        {-1e19, 1981284352},
        {0x1p100, 0},  // every low bit of so large a double is 0
        {infinity, 0},
        {-infinity, 0},
        {toNumber(ByteText("1e400")), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toInt(c.x), c.expected) << c.x;
}

TEST(ByteText, ToIntSaturatedStopsAtTheIntegerRange) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int expected;
    };
    // Unlike toInt, out-of-range values clamp to INT_MAX or INT_MIN, while fractions still
    // truncate toward zero.
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {2147483646.9, 2147483646},
        {2147483647.0, INT_MAX},
        {2147483648.0, INT_MAX},
        {1e300, INT_MAX},
        {infinity, INT_MAX},
        {toNumber(ByteText("99999999999999999999")), INT_MAX},  // a page box full of nines
        {-2147483648.0, INT_MIN},
        {-2147483649.0, INT_MIN},
        {-infinity, INT_MIN},
        {NAN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toIntSaturated(c.x), c.expected) << c.x;
}

TEST(RandomNumbers, DrawsTheFixedSequence) {
    // state 1 -> 214013 + 2531011 = 2745024; bits 16..30 give 41.
    RandomNumbers first;
    EXPECT_EQ(first.next(), 41);
    EXPECT_EQ(first.next(), 18467);
    EXPECT_EQ(first.next(), 6334);
    RandomNumbers fresh;
    // One draw taken modulo the range size 10: 41 % 10 = 1.
    EXPECT_EQ(fresh.next(0, 9), 41 % 10);
    EXPECT_EQ(fresh.next(9, 0), 18467 % 10);  // bounds are ordered
    EXPECT_EQ(fresh.next(5, 5), 5);           // equal bounds draw nothing
    // The third draw, 6334, reaches next(0, 2), so neither the equal bounds nor the range clamped
    // to 0..0 used a draw; 6334 % 3 = 1.
    EXPECT_EQ(fresh.next(0, -1), 0);          // a negative bound counts as 0
    EXPECT_EQ(fresh.next(0, 2), 6334 % 3);
}

}  // namespace
}  // namespace lumora
