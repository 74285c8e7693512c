#include "numfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>

namespace vx {

namespace {

using detail::pow10_exact;

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

// strtod's answer for a number outside the range of double: huge or zero, by its magnitude.
double out_of_range_value(const char* b, const char* e) {
    long mag = 0;
    bool seen_digit = false, after_point = false;
    const char* p = b;
    for (; p != e && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') { after_point = true; continue; }
        if (*p != '0') seen_digit = true;
        if (!after_point && seen_digit) ++mag;
        if (after_point && !seen_digit) --mag;
    }
    long ex = 0;
    if (p != e) {
        std::string_view rest(p + 1, static_cast<std::size_t>(e - p - 1));
        long sign = 1;
        if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) { sign = rest[0] == '-' ? -1 : 1; rest.remove_prefix(1); }
        for (char ch : rest) { if (ex < 100000) ex = ex * 10 + (ch - '0'); }
        ex *= sign;
    }
    return mag + ex > 0 ? HUGE_VAL : 0.0;
}

// Eight characters, the first in the lowest byte of the word.
void store_word(char* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &word, 8);
    } else {
        for (int k = 0; k < 8; ++k) p[k] = static_cast<char>(word >> (8 * k));
    }
}

char lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

}  // namespace

char* format_g(char* out, double v, int precision) {
    auto r = std::to_chars(out, out + num_buf, v, std::chars_format::general, precision);
    return r.ptr;
}

char* format_f(char* out, double v, int decimals) {
    auto r = std::to_chars(out, out + num_buf, v, std::chars_format::fixed, decimals);
    return r.ptr;
}

// %.10g without the general-purpose machinery: scale into ten integer digits, round, and print
// in fixed notation. Anything near a rounding tie, or needing exponent notation, takes the
// exact library path, so the output is identical to printf's. Every copy is of a fixed size
// (the caller's buffer holds num_buf bytes), so none becomes a library call.
char* format_g10(char* out, double v) {
    const double av = std::fabs(v);
    // NaN and infinity fail the first test, zero the second.
    if (!(av < 1e10) || !(av >= 1e-4)) return format_g(out, v, 10);
    // floor(log10(av)) from the binary exponent (78913 / 2^18 ~ log10 2), low by at most one.
    const int e2 = static_cast<int>(std::bit_cast<std::uint64_t>(av) >> 52) - 1023;
    int e = (e2 * 78913) >> 18;
    static constexpr double p10[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2,
                                     1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9, 1e10, 1e11};
    if (av >= p10[e + 6]) ++e;
    const double x = av * pow10_exact[9 - e];  // one rounding: |error| <= 2^-20
    const auto fl = static_cast<std::int64_t>(x);
    const double frac = x - static_cast<double>(fl);
    if (fl < 1000000000 || fl >= 10000000000 || std::fabs(frac - 0.5) < 1e-5) return format_g(out, v, 10);
    auto r = static_cast<std::uint64_t>(fl) + (frac > 0.5 ? 1u : 0u);
    if (r == 10000000000ull) {
        r = 1000000000ull;
        if (++e > 9) return format_g(out, v, 10);
    }
    // Ten digits: the first two from a table, the other eight all at once, each 32-bit half and
    // then each 16-bit quarter of one word divided by 100 and by 10 (multiplications exact
    // for these ranges). The decimal zeros at the end are then the word's zero bytes at its top.
    // The text is put together in registers and stored in whole words: the caller's buffer has
    // room for them.
    const auto top = static_cast<std::uint32_t>(r / 100000000), low = static_cast<std::uint32_t>(r % 100000000);
    std::uint64_t w = (low / 10000) | (static_cast<std::uint64_t>(low % 10000) << 32);
    std::uint64_t q = ((w * 10486) >> 20) & 0x0000007F0000007Full;
    w = q | ((w - q * 100) << 16);
    q = ((w * 103) >> 10) & 0x000F000F000F000Full;
    w = q | ((w - q * 10) << 8);
    const int zeros = w ? std::countl_zero(w) / 8 : 8 + (top % 10 == 0);
    w += 0x3030303030303030ull;
    std::uint16_t pair;
    std::memcpy(&pair, digit_pairs + 2 * top, 2);
    const std::uint64_t first8 = pair | (w << 16);  // digits 1 to 8, the first in the lowest byte
    const std::uint64_t last2 = w >> 48;             // digits 9 and 10
    const int int_digits = e + 1;
    const int last = std::max(9 - zeros, int_digits - 1);  // last digit to print
    char* p = out;
    *p = '-';
    p += v < 0;
    if (int_digits <= 0) {
        // 0.000ddd: at most three zeros after the point, as e >= -4
        store_word(p, 0x3030303030302E30ull);  // "0.000000"
        p += 2 - int_digits;
        store_word(p, first8);
        store_word(p + 8, last2);
        return p + last + 1;
    }
    if (last < int_digits) {
        store_word(p, first8);
        store_word(p + 8, last2);
        return p + int_digits;
    }
    // The point goes after int_digits digits: the bytes from there on move up by one.
    const std::uint64_t point = '.';
    if (int_digits < 8) {
        const int at = 8 * int_digits;
        const std::uint64_t below = (std::uint64_t{1} << at) - 1;
        store_word(p, (first8 & below) | (point << at) | ((first8 & ~below) << 8));
        store_word(p + 8, (first8 >> 56) | (last2 << 8));
    } else {
        const int at = 8 * (int_digits - 8);
        const std::uint64_t below = (std::uint64_t{1} << at) - 1;
        store_word(p, first8);
        store_word(p + 8, (last2 & below) | (point << at) | ((last2 & ~below) << 8));
    }
    return p + last + 2;
}

std::string fmt_g(double v, int precision) {
    char buf[num_buf];
    return std::string(buf, format_g(buf, v, precision));
}

std::string fmt_f(double v, int decimals) {
    char buf[num_buf + 320];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

void skip_space(std::string_view& s) {
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i])) ++i;
    s.remove_prefix(i);
}

bool scan_double(std::string_view& s, double& out) {
    std::string_view t = s;
    skip_space(t);
    bool neg = false;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (b != e && (*b == '+' || *b == '-')) {
        neg = *b == '-';
        ++b;
    }
    // from_chars refuses a sign of its own after ours
    if (b != e && (*b == '+' || *b == '-')) return false;
    // Plain decimals with up to 15 digits: the integer of the digits and a power of ten are
    // both exact, so one division rounds correctly, as strtod does.
    {
        std::uint64_t m = 0;
        int digits = 0, frac = 0;
        const char* p = b;
        while (p != e && *p >= '0' && *p <= '9' && digits < 16) m = m * 10 + static_cast<unsigned>(*p++ - '0'), ++digits;
        if (p != e && *p == '.') {
            ++p;
            while (p != e && *p >= '0' && *p <= '9' && digits < 16)
                m = m * 10 + static_cast<unsigned>(*p++ - '0'), ++digits, ++frac;
        }
        bool more = p != e && ((*p >= '0' && *p <= '9') || *p == 'e' || *p == 'E' || *p == '.');
        if (digits > 0 && digits <= 15 && !more) {
            double v = static_cast<double>(m) / pow10_exact[frac];
            out = neg ? -v : v;
            s = std::string_view(p, static_cast<std::size_t>(e - p));
            return true;
        }
    }
    double v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::invalid_argument) return false;
    if (r.ec == std::errc::result_out_of_range) v = out_of_range_value(b, r.ptr);
    out = neg ? -v : v;
    s = std::string_view(r.ptr, static_cast<std::size_t>(e - r.ptr));
    return true;
}

double next_value_general(const char*& p, const char* end) {
    const char* q = p;
    while (q != end && *q != ' ' && *q != '\t') ++q;
    double v = token_value(std::string_view(p, static_cast<std::size_t>(q - p)));
    p = q;
    return v;
}

double token_value(std::string_view token) {
    double v = 0;
    if (scan_double(token, v)) return v;
    return 0.0;
}

bool scan_long(std::string_view& s, long& out, int base) {
    std::string_view t = s;
    skip_space(t);
    bool neg = false;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        neg = t[i] == '-';
        ++i;
    }
    int b = base;
    auto hex_prefix = [&] {
        return i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X');
    };
    if (b == 0) {
        if (hex_prefix()) b = 16;
        else if (i < t.size() && t[i] == '0') b = 8;
        else b = 10;
    }
    if (b == 16 && hex_prefix()) {
        // "0x" followed by no hex digit reads as the 0 before it
        if (i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 2]))) i += 2;
    }
    unsigned long long mag = 0;
    auto r = std::from_chars(t.data() + i, t.data() + t.size(), mag, b);
    if (r.ec == std::errc::invalid_argument) return false;
    long v;
    if (r.ec == std::errc::result_out_of_range || mag > static_cast<unsigned long long>(LONG_MAX)) {
        v = neg ? LONG_MIN : LONG_MAX;
    } else {
        v = neg ? -static_cast<long>(mag) : static_cast<long>(mag);
    }
    out = v;
    s = std::string_view(r.ptr, static_cast<std::size_t>(t.data() + t.size() - r.ptr));
    return true;
}

bool skip_word(std::string_view& s) {
    std::string_view t = s;
    skip_space(t);
    if (t.empty()) return false;
    std::size_t i = 0;
    while (i < t.size() && !is_space(t[i])) ++i;
    t.remove_prefix(i);
    s = t;
    return true;
}

bool scan_literal(std::string_view& s, std::string_view lit, bool ignore_case) {
    std::string_view t = s;
    for (char ch : lit) {
        if (is_space(ch)) {
            skip_space(t);
            continue;
        }
        if (t.empty()) return false;
        if (ignore_case ? lower(t.front()) != lower(ch) : t.front() != ch) return false;
        t.remove_prefix(1);
    }
    s = t;
    return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != lower(prefix[i])) return false;
    return true;
}

}  // namespace vx
