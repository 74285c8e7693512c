/*
 * Turns times on the meter's clock into UTC, and writes and reads the text lines that pair the
 * two. parse_utc_index gives the points, the UtcIndex constructor thins them to one knot per
 * stretch, and at() interpolates the offset between knots. The knots do not change after
 * construction, so a lookup depends on nothing but its argument.
 */
#include "utc_index.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "numfmt.h"

namespace vx::core {

UtcIndex::UtcIndex(std::vector<UtcPoint> points, double stretch_ms) {
    if (points.empty()) return;
    // Written as a negated "greater than" so that a repeated time and a time that is not a number
    // also leave the index empty.
    for (std::size_t i = 1; i < points.size(); ++i)
        if (!(points[i].meter_ms > points[i - 1].meter_ms)) return;
    auto offset = [](const UtcPoint& p) { return static_cast<double>(p.utc) - p.meter_ms; };
    std::size_t from = 0;
    while (from < points.size()) {
        // A stretch is counted from its own first point, not from a fixed grid, so a gap in the
        // points makes no empty stretch; stretch_ms must be above zero.
        std::size_t to = from;
        while (to < points.size() && points[to].meter_ms - points[from].meter_ms < stretch_ms) ++to;
        const auto least = std::min_element(points.begin() + static_cast<std::ptrdiff_t>(from),
                                            points.begin() + static_cast<std::ptrdiff_t>(to),
                                            [&](const UtcPoint& a, const UtcPoint& b) { return offset(a) < offset(b); });
        const double middle = (points[from].meter_ms + points[to - 1].meter_ms) / 2;
        // Meter times 0, 1000 and 2000 with offsets 50, 10 and 30 make one knot at 1000 with UTC
        // 1010: the least offset, moved to the middle.
        knots_.push_back({middle, static_cast<UtcMs>(std::llround(middle + offset(*least)))});
        from = to;
    }
}

std::optional<UtcMs> UtcIndex::at(double meter_ms) const {
    if (knots_.empty() || !std::isfinite(meter_ms)) return std::nullopt;
    auto offset_of = [](const UtcPoint& k) { return static_cast<double>(k.utc) - k.meter_ms; };
    double offset;
    // With a single knot front and back are the same, so one of these two branches takes every
    // time and the interpolation below has two knots to work with.
    if (meter_ms <= knots_.front().meter_ms) {
        offset = offset_of(knots_.front());
    } else if (meter_ms >= knots_.back().meter_ms) {
        offset = offset_of(knots_.back());
    } else {
        const auto hi = std::upper_bound(knots_.begin(), knots_.end(), meter_ms,
                                         [](double t, const UtcPoint& k) { return t < k.meter_ms; });
        const auto lo = hi - 1;
        const double f = (meter_ms - lo->meter_ms) / (hi->meter_ms - lo->meter_ms);
        // The offset is interpolated, not the UTC: between knots at 150000 and 450000 with offsets
        // 10 and 40, the time 300000 has f = 0.5 and offset 25, giving 300025.
        offset = offset_of(*lo) + f * (offset_of(*hi) - offset_of(*lo));
    }
    return static_cast<UtcMs>(std::llround(meter_ms + offset));
}

std::vector<UtcPoint> parse_utc_index(std::string_view text) {
    std::vector<UtcPoint> points;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string_view number = line.substr(0, tab);
        double meter = 0;
        // The number must fill the whole field before the tab; the line of labels drops out here.
        if (!vx::scan_double(number, meter) || !number.empty() || !std::isfinite(meter)) continue;
        std::string_view when = line.substr(tab + 1);
        if (!when.empty() && when.back() == '\r') when.remove_suffix(1);
        if (const auto utc = parse_utc(when)) points.push_back({meter, *utc});
    }
    return points;
}

std::string utc_index_path(const std::string& data_path) {
    return std::filesystem::path(data_path).replace_extension(".utc").string();
}

}  // namespace vx::core

namespace vx::core {

std::string utc_index_header() { return "Meter time (ms)\tUTC when the packet was complete\n"; }

std::string utc_index_line(double meter_ms, UtcMs utc) { return vx::fmt_g(meter_ms, 10) + "\t" + format_utc(utc) + "\n"; }

std::string clock_drift_text(const UtcPoint& first, const UtcPoint& last) {
    // Also keeps the division for the rate below from a zero span.
    if (last.utc <= first.utc) return {};
    const double utc_s = static_cast<double>(last.utc - first.utc) / 1000.0;
    const double meter_s = (last.meter_ms - first.meter_ms) / 1000.0;
    // Positive when the meter's clock runs fast: 3600.12 s on the meter over 3600 s of UTC is
    // +0.12 s, and 1e6 * 0.12 / 3600 rounds to 33 ppm.
    const double drift = meter_s - utc_s;
    const std::string sign = drift >= 0 ? "+" : "";
    std::string text = "meter clock against UTC: " + sign + vx::fmt_f(drift, 3) + " s over " + vx::fmt_f(utc_s, 0) + " s";
    if (utc_s >= 600) text += " (" + sign + vx::fmt_f(1e6 * drift / utc_s, 0) + " ppm)";
    return text;
}

}  // namespace vx::core
