#include "numfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>

#include "platform.h"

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

namespace {

// Ten decimal digits of r (10^9 <= r < 10^10): the first eight as characters in one word, the
// first in its lowest byte, the last two in another, and how many digits at the end are zeros.
// The first two come from a table, the other eight all at once, each 32-bit half and then each
// 16-bit quarter of one word divided by 100 and by 10 (multiplications exact for these
// ranges). The decimal zeros at the end are then the word's zero bytes at its top.
struct TenDigits {
    std::uint64_t first8, last2;
    int zeros;
};

TenDigits ten_digits(std::uint64_t r) {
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
    return {pair | (w << 16), w >> 48, zeros};
}

// The ten digits at p with a point after the first `before` of them (1 to 9); the caller's
// buffer has room for sixteen bytes.
void store_with_point(char* p, const TenDigits& d, int before) {
    const std::uint64_t point = '.';
    if (before < 8) {
        const int at = 8 * before;
        const std::uint64_t below = (std::uint64_t{1} << at) - 1;
        store_word(p, (d.first8 & below) | (point << at) | ((d.first8 & ~below) << 8));
        store_word(p + 8, (d.first8 >> 56) | (d.last2 << 8));
    } else {
        const int at = 8 * (before - 8);
        const std::uint64_t below = (std::uint64_t{1} << at) - 1;
        store_word(p, d.first8);
        store_word(p + 8, (d.last2 & below) | (point << at) | ((d.last2 & ~below) << 8));
    }
}

// Powers of ten that are exact doubles.
constexpr double pow10_to_22[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t pow5[] = {1ull,
                                  5ull,
                                  25ull,
                                  125ull,
                                  625ull,
                                  3125ull,
                                  15625ull,
                                  78125ull,
                                  390625ull,
                                  1953125ull,
                                  9765625ull,
                                  48828125ull,
                                  244140625ull,
                                  1220703125ull,
                                  6103515625ull,
                                  30517578125ull,
                                  152587890625ull,
                                  762939453125ull,
                                  3814697265625ull,
                                  19073486328125ull,
                                  95367431640625ull,
                                  476837158203125ull,
                                  2384185791015625ull};

// The doubles nearest 10^-36 ... 10^11: no double lies between one and the power it stands for,
// so comparing with them decides floor(log10) exactly.
constexpr int p10_first = -36;
constexpr double p10_near[] = {1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25,
                               1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13,
                               1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,
                               1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11};

}  // namespace

// %.10g without the general-purpose machinery: scale into ten integer digits, round, and print
// in fixed or exponent notation as printf would. Anything near a rounding tie, and magnitudes
// outside 10^-35 to 10^10, take the exact library path, so the output is identical to printf's. Every copy is of a fixed size (the caller's buffer holds num_buf bytes), so none
// becomes a library call.
char* format_g10(char* out, double v) {
    const double av = std::fabs(v);
    char* p = out;
    *p = '-';
    // NaN and infinity fail both tests; zero and the smallest magnitudes the second.
    if (!(av < 1e10) || !(av >= 1e-35)) {
        if (av != 0.0) return format_g(out, v, 10);
        p += std::signbit(v);
        *p = '0';
        return p + 1;
    }
    // floor(log10(av)) from the binary exponent (78913 / 2^18 ~ log10 2): exact or low by one.
    const int e2 = static_cast<int>(std::bit_cast<std::uint64_t>(av) >> 52) - 1023;
    int e = (e2 * 78913) >> 18;
    if (av >= p10_near[e + 1 - p10_first]) ++e;
    // Scaled by exact powers of ten, with one rounding or (below 10^-13) two: |error| < 2^-18.
    const int k = 9 - e;
    const double x = k <= 22 ? av * pow10_to_22[k] : av * 1e22 * pow10_to_22[k - 22];
    const auto fl = static_cast<std::int64_t>(x);
    const double frac = x - static_cast<double>(fl);
    if (fl < 1000000000 || fl >= 10000000000) return format_g(out, v, 10);
    std::uint64_t r;
    if (std::fabs(frac - 0.5) >= 1e-5) {
        r = static_cast<std::uint64_t>(fl) + (frac > 0.5 ? 1u : 0u);
    } else {
        // Near a tie the scaled value is taken exactly: av = m 2^q, so av 10^k = m 5^k 2^(k+q),
        // an integer of at most 105 bits shifted right; an exact tie rounds to even, as printf.
        if (k > 22) return format_g(out, v, 10);
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(av);
        const vx::Wide128 n =
            vx::Wide128::product((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52), pow5[k]);
        const int shift = 1075 - static_cast<int>(bits >> 52) - k;
        if (shift <= 0 || shift >= 127) return format_g(out, v, 10);
        const vx::Wide128 whole = n >> shift, rest = n & (vx::Wide128::bit(shift) - 1), half = vx::Wide128::bit(shift - 1);
        if (whole.hi != 0 || whole.lo < 1000000000 || whole.lo >= 10000000000) return format_g(out, v, 10);
        r = whole.lo + (rest > half || (rest == half && (whole.lo & 1)) ? 1u : 0u);
    }
    if (r == 10000000000ull) {
        r = 1000000000ull;
        ++e;
    }
    // printf's choice: exponent notation below 10^-4 and from 10^10 on.
    if (e > 9) return format_g(out, v, 10);
    const TenDigits d = ten_digits(r);
    const int last = 9 - d.zeros;  // last digit to print, counting from 0
    p += v < 0;
    if (e < -4) {
        // d.ddddde-XX: the point only when a digit follows it; the exponent has two digits here.
        if (last == 0) {
            *p++ = static_cast<char>(d.first8);
        } else {
            store_with_point(p, d, 1);
            p += last + 2;
        }
        p[0] = 'e';
        p[1] = '-';
        std::memcpy(p + 2, digit_pairs + 2 * -e, 2);
        return p + 4;
    }
    const int int_digits = e + 1;
    if (int_digits <= 0) {
        // 0.000ddd: at most three zeros after the point, as e >= -4
        store_word(p, 0x3030303030302E30ull);  // "0.000000"
        p += 2 - int_digits;
        store_word(p, d.first8);
        store_word(p + 8, d.last2);
        return p + last + 1;
    }
    if (last < int_digits) {
        store_word(p, d.first8);
        store_word(p + 8, d.last2);
        return p + int_digits;
    }
    // The point goes after int_digits digits: the bytes from there on move up by one.
    store_with_point(p, d, int_digits);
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
