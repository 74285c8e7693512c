#pragma once
// Locale-independent number reading and writing for every file the program touches.

#include <string>
#include <string_view>

namespace vx {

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

}  // namespace vx
