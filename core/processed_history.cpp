#include "processed_history.h"

#include <algorithm>

namespace vx::core {

void ProcessedHistory::keep_rows(const std::vector<std::size_t>& rows, std::size_t samples) {
    for (CarriedColumn& column : columns) {
        if (column.values.size() != samples) continue;
        std::vector<double> kept;
        kept.reserve(rows.size());
        for (std::size_t r : rows) kept.push_back(column.values[r]);
        column.values = std::move(kept);
    }
}

namespace {

// One step of the record after another: "Temperature correction applied; then Temperature
// correction applied." says the correction was made twice, as it was.
std::string then(std::string_view earlier, std::string_view later) {
    if (earlier.empty()) return std::string(later);
    if (later.empty()) return std::string(earlier);
    std::string out(earlier);
    if (out.back() == '.') out.pop_back();
    out += "; then ";
    out += later;
    return out;
}

std::vector<std::string> items(std::string_view line) {
    std::vector<std::string> out;
    while (!line.empty()) {
        const std::size_t at = line.find("; ");
        out.emplace_back(line.substr(0, at));
        if (at == std::string_view::npos) break;
        line.remove_prefix(at + 2);
    }
    return out;
}

// A file named on a line after its label, as "CTD file: cast.ctd"; another one this save used
// follows it.
std::string file_line(std::string_view was, const std::string& now, std::string_view label) {
    if (!was.starts_with(label)) return now;
    if (!std::string_view(now).starts_with(label)) return std::string(was);
    return std::string(was) + "; then " + now.substr(label.size());
}

}  // namespace

std::vector<std::string> merged_header(const ProcessedHistory& h, const std::vector<std::string>& now,
                                       const SaveDid& did, std::string_view data_name, bool chl_carried) {
    std::vector<std::string> out = now;
    auto was = [&](std::size_t n) { return h.line(n); };
    auto set = [&](std::size_t n, std::string text) { out[n - 1] = std::move(text); };
    auto is = [&](std::size_t n) -> const std::string& { return now[n - 1]; };

    set(4, std::string(was(4)) + "; saved again from " + std::string(data_name));
    set(5, did.ctd ? file_line(was(5), is(5), "CTD file: ") : std::string(was(5)));
    set(6, did.water ? file_line(was(6), is(6), "Water file: ") : std::string(was(6)));
    // The lag, the merge and the simulated mark: each once.
    std::vector<std::string> line7 = items(was(7));
    const std::size_t recorded = line7.size();
    for (std::string& item : items(is(7)))
        if (std::find(line7.begin(), line7.end(), item) == line7.end())
            line7.push_back(recorded ? "then " + item : std::move(item));
    std::string seven;
    for (const std::string& item : line7) seven += (seven.empty() ? "" : "; ") + item;
    set(7, seven);
    set(8, then(was(8), is(8)));
    set(10, did.water_applied ? then(was(10), is(10)) : std::string(was(10)));
    // A source line says what the correction on the line two below used.
    set(11, !did.temp ? std::string(was(11)) : was(13).empty() ? is(11) : then(was(11), is(11)));
    set(12, !did.saln ? std::string(was(12)) : was(14).empty() ? is(12) : then(was(12), is(12)));
    set(13, did.temp ? then(was(13), is(13)) : std::string(was(13)));
    set(14, did.saln ? then(was(14), is(14)) : std::string(was(14)));
    set(15, did.water_applied ? then(was(15), is(15)) : std::string(was(15)));
    set(16, did.scat ? then(was(16), is(16)) : std::string(was(16)));
    set(17, did.scat ? then(was(17), is(17)) : std::string(was(17)));
    if (!did.chl && chl_carried) set(19, std::string(was(19)));
    return out;
}

}  // namespace vx::core
