// Sample lists as typed on the command line, checked against a plain reading of the rules:
// comma-separated items, each a decimal number or an inclusive range of two, blanks and tabs
// around the numbers allowed, every number below the number of samples. The first two bytes
// give that number (1 to 65536), as the callers pass the size of their data set.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "fuzz_support.h"
#include "sample_list.h"

using vxfuzz::check;

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::size_t> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        std::size_t digit = static_cast<std::size_t>(ch - '0');
        if (v > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

std::optional<std::vector<std::size_t>> expected(std::string_view text, std::size_t limit) {
    std::vector<std::size_t> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = text.find(',', from);
        std::string_view item = trimmed(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        std::size_t dash = item.find('-');
        std::optional<std::size_t> first, last;
        if (dash == std::string_view::npos) {
            first = last = number(item);
        } else {
            first = number(trimmed(item.substr(0, dash)));
            last = number(trimmed(item.substr(dash + 1)));
        }
        if (!first || !last || *last < *first || *last >= limit) return std::nullopt;
        for (std::size_t i = *first; i <= *last; ++i) out.push_back(i);
        if (comma == std::string_view::npos) return out;
        from = comma + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t limit = 1 + (std::size_t{input[0]} | (std::size_t{input[1]} << 8));
    const std::string_view text(reinterpret_cast<const char*>(input + 2), size - 2);
    std::optional<std::vector<std::size_t>> got;
    std::string refusal;
    try {
        got = vx::parse_sample_list(text, limit);
    } catch (const vx::Error& e) {
        refusal = e.what();
        check(!refusal.empty(), "a refusal without a reason");
    }
    const auto want = expected(text, limit);
    if (want && !got) vxfuzz::fail("a valid sample list was refused: " + refusal);
    if (!want && got) vxfuzz::fail("an invalid sample list was accepted");
    if (got) {
        check(*got == *want, "a sample list read to other samples");
        for (std::size_t n : *got) check(n < limit, "a sample beyond the data");
    }
    return 0;
}
