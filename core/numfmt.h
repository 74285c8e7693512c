#pragma once
// Locale-independent number reading and writing for every file the program touches.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

namespace detail {
inline constexpr double pow10_exact[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
}

// Room for any number these functions write.
constexpr int num_buf = 40;

// Writes v as printf("%.*g", precision, v) does in the C locale; returns the end.
char* format_g(char* out, double v, int precision);
// The same with precision 10, the data-line format, on a fast path.
char* format_g10(char* out, double v);
// printf("%.*f", decimals, v) in the C locale.
char* format_f(char* out, double v, int decimals);

std::string fmt_g(double v, int precision = 6);
std::string fmt_f(double v, int decimals);

// Value of the leading number of a token, as strtod reads it; 0 when there is none.
double token_value(std::string_view token);

// The token at p (after spaces and tabs) read as token_value reads it, p moved past it; false
// when only spaces and tabs are left. Data lines are read with this, so their common form, a
// plain decimal of up to 15 digits, is read here without a second pass over the token.
inline bool next_value(const char*& p, const char* end, double& out);
double next_value_general(const char*& p, const char* end);
// Moves p past the next token; false when there is none.
inline bool skip_token(const char*& p, const char* end) {
    while (p != end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) return false;
    while (p != end && *p != ' ' && *p != '\t') ++p;
    return true;
}

// scanf-style conversions on the front of s: skip white space, convert, advance s past what
// was read. False (s unchanged) when nothing converts.
bool scan_double(std::string_view& s, double& out);
bool scan_long(std::string_view& s, long& out, int base);  // base 0: like %i
bool skip_word(std::string_view& s);                       // %*s
void skip_space(std::string_view& s);
// Matches a literal text at the front of s; a white-space character in lit matches any run of
// white space (possibly none), as in a scanf format.
bool scan_literal(std::string_view& s, std::string_view lit, bool ignore_case = false);

bool starts_with_nocase(std::string_view s, std::string_view prefix);

inline bool next_value(const char*& p, const char* end, double& out) {
    while (p != end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) return false;
    const char* q = p;
    const bool neg = *q == '-';
    q += neg;
    const char* first = q;
    std::uint64_t m = 0;
    while (q != end && static_cast<unsigned char>(*q - '0') < 10) m = m * 10 + static_cast<unsigned char>(*q++ - '0');
    std::ptrdiff_t digits = q - first;
    std::ptrdiff_t frac = 0;
    if (q != end && *q == '.') {
        const char* f = ++q;
        while (q != end && static_cast<unsigned char>(*q - '0') < 10) m = m * 10 + static_cast<unsigned char>(*q++ - '0');
        frac = q - f;
        digits += frac;
    }
    // Both the digits and the power of ten are exact, so one division rounds as strtod does.
    if (digits > 0 && digits <= 15 && (q == end || *q == ' ' || *q == '\t')) {
        const double v = static_cast<double>(m) / detail::pow10_exact[frac];
        out = neg ? -v : v;
        p = q;
        return true;
    }
    out = next_value_general(p, end);
    return true;
}

}  // namespace vx
