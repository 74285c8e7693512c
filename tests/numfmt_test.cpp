/*
 * Checks number formatting, number scanning and sample-list parsing against references. Formatted
 * text is compared with snprintf and scanned values with strtod, first on hand-picked cases and
 * then on pseudo-random ones. The line reader next_value is held to token_value, which is itself
 * compared with strtod, so the two must agree on every form a token takes here. The generators
 * have fixed seeds, so a failure comes back on the next run with the same standard library.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "numfmt.h"
#include "sample_list.h"

namespace {

// The reference text. Ten significant digits need at most 17 characters, as in -1.234567891e-308,
// so 64 bytes leave ample room.
std::string printf_g10(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string fast_g10(double v) {
    char buf[vx::num_buf];
    // The extent of the text comes from the return value of format_g10, so the test does not
    // depend on a terminating zero in buf.
    return std::string(buf, vx::format_g10(buf, v));
}

TEST(NumberFormat, DataValuesMatchPrintfTenDigits) {
    // Values as the meter writes them, values from arithmetic, and the awkward cases: rounding
    // carries into a new digit, exact ties, powers of ten, the notation boundaries.
    std::vector<double> cases = {0.0, -0.0, 1.0, -1.0, 0.1, 0.2 + 0.1, 5000, 123456789.5, 1234567890.5,
                                 9999999999.5, 99999.999995, 0.00099999999995, 1e-4, 9.99999999995e-5,
                                 1e-5, 1e9, 1e10, 9999999999.4, 400.1, 715.04, 0.014000000001, -0.3597878816,
                                 std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                 // the exponent form: one digit, a rounding into the fixed form and
                                 // into a new exponent, the ends of the range done without the library
                                 -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::min(), -std::numeric_limits<double>::denorm_min(),
                                 -3.2e-5, 3e-5, 1.5e-7, 9.99999999995e-5, -9.999999999e-5, 9.9999999995e-6,
                                 9.99999999949e-6, 1.0000000005e-5, 1e-13, 9.999999999e-14, 9.99999999995e-14,
                                 1.23456789e-13, -4.33680869e-19, 1e-10, 1.000000001e-12, 12345678.9, 999999999.95,
                                 1e-35, 9.9999999995e-36, 9.99999999949e-36, 1.0000000005e-35, 3.252606517e-19,
                                 // exact ties round to even; near ties go by the exact binary value
                                 1234567891.5, 2147483646.5, -4294967295.5, 0.37299999995, 0.372999999949999,
                                 0.3729999999500001, 7.0000000005e-3,
                                 -0.00012345678905, 0.1000000000, 1e-300, -1e200};
    // Comparing text rather than values tells -0 from 0 and lets NaN be checked, which compares
    // unequal to itself. EXPECT carries on through the list, while the long loops below stop at
    // their first mismatch.
    for (double v : cases) EXPECT_EQ(fast_g10(v), printf_g10(v)) << v;

    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> ex(-40, 11);
    std::uniform_int_distribution<int> decimals(0, 12);
    for (int i = 0; i < 300000; ++i) {
        // Magnitudes reach from far below 1e-35 up to 1e12. That crosses both points where %.10g
        // changes to exponent form, below 1e-4 and from 1e10.
        double v = mant(rng) * std::pow(10.0, ex(rng));
        // Short decimals land on rounding ties far more often than random bits do.
        if (i % 3 == 0) {
            // With two decimals, 0.3456 scales to 34.56, rounds to 35 and becomes 0.35. A v too
            // small for its scale becomes a zero that keeps its sign.
            double scale = std::pow(10.0, decimals(rng));
            v = std::round(v * scale) / scale;
        }
        ASSERT_EQ(fast_g10(v), printf_g10(v)) << v;
    }
    // Any double at all, from its bits.
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 100000; ++i) {
        // Raw bit patterns also reach subnormals, infinities and NaNs with either sign. A failure
        // prints v in hexadecimal, which identifies it exactly.
        const double v = std::bit_cast<double>(bits(rng));
        ASSERT_EQ(fast_g10(v), printf_g10(v)) << std::hexfloat << v;
    }
}

// fmt_g keeps six significant digits: 1234567 has exponent 6 and so takes the exponent form, while
// exponent -4 still prints fixed. 21.25 is exact in binary, a true tie that goes to the even
// digit, 21.2. A negative value that rounds to zero keeps its sign.
TEST(NumberFormat, GeneralAndFixedFollowPrintf) {
    EXPECT_EQ(vx::fmt_g(400.1), "400.1");
    EXPECT_EQ(vx::fmt_g(412.0), "412");
    EXPECT_EQ(vx::fmt_g(0.0001234567), "0.000123457");
    EXPECT_EQ(vx::fmt_g(1234567.0), "1.23457e+06");
    EXPECT_EQ(vx::fmt_f(21.25, 1), "21.2");
    EXPECT_EQ(vx::fmt_f(-0.04, 1), "-0.0");
}

TEST(NumberScan, TokensReadAsStrtodWould) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"12.5", 12.5}, {"+3", 3}, {"-0.25", -0.25}, {"1.5e3", 1500}, {"7abc", 7},
                 {"abc", 0},     {"", 0},   {".5", 0.5},     {"-", 0},       {"1e999", HUGE_VAL},
                 {"1e-999", 0},  {"--1", 0}};
    // The longest leading part that forms a number counts, so "7abc" reads as 7, and text without
    // one reads as 0. Overflow gives infinity and underflow 0.
    for (const auto& c : cases) EXPECT_EQ(vx::token_value(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isnan(vx::token_value("nan")));
}

TEST(NumberScan, DecimalsReadBitForBitAsStrtod) {
    std::mt19937_64 rng(11);
    // A point position of -1, or one not below the digit count, leaves the point out: three digits
    // with at = 1 give "4.07", with at = 5 "407". Position 0 gives a leading point. Up to 19
    // digits exceed the 53 bits of a double, so rounding has to be right as well.
    std::uniform_int_distribution<int> ndig(1, 19), pt(-1, 19), digit(0, 9), sign(0, 2);
    for (int i = 0; i < 200000; ++i) {
        std::string t = sign(rng) == 0 ? "-" : sign(rng) == 1 ? "+" : "";
        int n = ndig(rng), at = pt(rng);
        for (int k = 0; k < n; ++k) {
            if (k == at) t += '.';
            t += static_cast<char>('0' + digit(rng));
        }
        double want = std::strtod(t.c_str(), nullptr);  // the tests run in the C locale
        double got = vx::token_value(t);
        // Comparing bytes separates -0 from 0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << t;
    }
}

// Data lines are read token by token with next_value; each token must read as token_value
// reads it on its own, whatever its form, and the separators around it are skipped.
TEST(NumberScan, LineValuesReadAsEachTokenReadsAlone) {
    // Forms that a quick path for plain decimals could get wrong: bare signs and points, a second
    // point, more digits than 64 bits hold, and a byte that is negative where char is signed.
    // "\v7" and "3\r" carry white space that is not among the gaps used below.
    const char* odd[] = {"12.5", "-0.25", "+3", "-", "+", ".", "-.5", "5.", "0", "-0", "1e3", "1.5E-2", "7abc",
                         "abc", "1.2.3", "--1", "0x1A", "nan", "inf", "-inf", "123456789012345", "1234567890123456",
                         "0.000000000000001", "99999999999999999999", "1e999", "12,5", "\v7", "3\r", "\xe9"};
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(odd) - 1);
    std::uniform_int_distribution<int> ndig(1, 18), pt(-1, 18), digit(0, 9), sep(0, 3), kind(0, 2);
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::string> tokens;
        std::string line;
        const int count = 1 + i % 9;
        for (int k = 0; k < count; ++k) {
            std::string t;
            if (kind(rng) == 0) {
                t = odd[pick(rng)];
            } else {
                if (kind(rng) == 0) t = "-";
                int n = ndig(rng), at = pt(rng);
                for (int j = 0; j < n; ++j) {
                    if (j == at) t += '.';
                    t += static_cast<char>('0' + digit(rng));
                }
            }
            tokens.push_back(t);
            const char* gaps[] = {"\t", " ", " \t ", "\t\t"};
            // The first token gets a leading space now and then. Each later one gets a gap that is
            // not empty, or two tokens would run together and the list would no longer match the
            // line.
            line += (k == 0 && sep(rng) == 0) ? std::string(" ") : std::string(k == 0 ? "" : gaps[sep(rng)]);
            line += t;
        }
        if (sep(rng) == 0) line += "\t";
        const char* p = line.data();
        const char* end = p + line.size();
        for (const std::string& t : tokens) {
            // A start value that a token is very unlikely to have, so a call that returns true
            // without storing a result shows up.
            double got = -12345.0;
            // next_value moves p past the token it read, and the next round goes on from there.
            ASSERT_TRUE(vx::next_value(p, end, got)) << line;
            const double want = vx::token_value(t);
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "token \"" << t << "\" of \"" << line << "\"";
        }
        double rest = 0;
        // With the tokens used up the call must return false and still move p over a trailing tab
        // to the end.
        EXPECT_FALSE(vx::next_value(p, end, rest)) << line;
        EXPECT_EQ(p, end);
    }
}

TEST(NumberScan, IntegersAndLiteralsAsScanfReadsThem) {
    // The scan functions take what they read off the front of s, so each call goes on where the
    // last one stopped. Base 0 lets the prefix choose the base, as %i does.
    std::string_view s = "  0x53000123 rest";
    long v = 0;
    ASSERT_TRUE(vx::scan_long(s, v, 0));
    EXPECT_EQ(v, 0x53000123L);
    EXPECT_EQ(s, " rest");
    s = "017";
    ASSERT_TRUE(vx::scan_long(s, v, 0));
    EXPECT_EQ(v, 15);  // %i reads a leading zero as octal
    s = "x12";
    EXPECT_FALSE(vx::scan_long(s, v, 10));
    // The literal ends in one space and the text has three. The two calls together must get past
    // the extra blanks.
    s = "Serial Number:   44";
    ASSERT_TRUE(vx::scan_literal(s, "Serial Number: "));
    ASSERT_TRUE(vx::scan_long(s, v, 0));
    EXPECT_EQ(v, 44);
}

TEST(SampleList, IndicesAndInclusiveRanges) {
    // The result keeps the order of the list and does not sort it: " 5 - 5 , 0" gives 5 and then
    // 0.
    EXPECT_EQ(vx::parse_sample_list("12,20-23"), (std::vector<std::size_t>{12, 20, 21, 22, 23}));
    EXPECT_EQ(vx::parse_sample_list(" 5 - 5 , 0"), (std::vector<std::size_t>{5, 0}));
    for (const char* bad : {"", "1,,2", "3-1", "a", "1-", "-2", "1.5", "99999999999999999999999"})
        EXPECT_THROW(vx::parse_sample_list(bad), vx::Error) << bad;
    // The second argument is a sample count, not the last index: with 10 samples, 0-9 is accepted
    // and 0-10 refused.
    EXPECT_THROW(vx::parse_sample_list("0-10", 10), vx::Error);
    EXPECT_NO_THROW(vx::parse_sample_list("0-9", 10));
    // The upper end is the largest 64-bit value. The size of this inclusive range, 2^64, would
    // wrap to 0 in 64 bits, so it has to be refused before any list is built.
    EXPECT_THROW(vx::parse_sample_list("0-18446744073709551615"), vx::Error);
}

}  // namespace
