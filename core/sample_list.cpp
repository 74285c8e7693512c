/*
 * Turns a typed list of samples into one flat vector of indices. The text is cut at commas, and
 * each item is trimmed, read as a number or a range, checked and expanded before the next is
 * looked at. Items keep the order typed, and duplicates stay.
 */
#include "sample_list.h"

#include <charconv>
#include <string>

#include "error.h"

namespace vx {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// from_chars takes no sign or leading space and must stop exactly at the end, so "12x" and numbers
// too large for size_t are refused.
std::size_t index_of(std::string_view item, std::string_view whole) {
    std::size_t v = 0;
    auto r = std::from_chars(item.data(), item.data() + item.size(), v);
    if (item.empty() || r.ec != std::errc() || r.ptr != item.data() + item.size())
        throw Error("\"" + std::string(whole) + "\" is not a sample number or a range such as 20-29.");
    return v;
}

}  // namespace

std::vector<std::size_t> parse_sample_list(std::string_view text, std::size_t limit) {
    std::vector<std::size_t> out;
    // Ranges larger than this would only exhaust memory; no data set holds that many samples.
    constexpr std::size_t most = std::size_t{1} << 28;
    std::size_t pos = 0;
    // The test is <= so that "3," comes round once more at pos 2 and its empty last item is
    // refused; empty text fails likewise.
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view item = trim(text.substr(pos, comma - pos));
        pos = comma + 1;
        if (item.empty()) throw Error("The sample list has an empty item.");
        std::size_t dash = item.find('-');
        std::size_t first, last;
        if (dash == std::string_view::npos) {
            first = last = index_of(item, item);
        } else {
            first = index_of(trim(item.substr(0, dash)), item);
            last = index_of(trim(item.substr(dash + 1)), item);
            if (last < first)
                throw Error("The range " + std::string(item) + " runs backwards.");
        }
        if (limit != 0 && last >= limit)
            throw Error("Sample " + std::to_string(last) + " does not exist; the data hold " +
                        std::to_string(limit) + " samples (0 to " + std::to_string(limit - 1) + ").");
        // The range is tested alone first, so the sum after it cannot wrap.
        if (last - first >= most || out.size() + (last - first) >= most)
            throw Error("The sample list is too long.");
        for (std::size_t i = first; i <= last; ++i) out.push_back(i);
    }
    return out;
}

}  // namespace vx
