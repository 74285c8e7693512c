/*
 * Tells the down cast from the up cast by the direction in which smoothed pressure changes, and
 * reduces sample data to a chosen cast. Pressures are averaged over a time window, their rate of
 * change gives each sample a direction, and runs between reversals count as casts if they span
 * enough pressure. The resulting parts, one per sample, are turned into row indices by
 * cast_samples, which binning uses directly and keep_samples uses to drop the other samples.
 */
#include "casts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "error.h"
#include "vxh_data.h"

namespace vx::core {

std::vector<CastPart> split_casts(const std::vector<double>& time_ms, const std::vector<double>& pressure,
                                  const CastOptions& o) {
    const std::size_t n = std::min(time_ms.size(), pressure.size());
    std::vector<CastPart> parts(n, CastPart::neither);
    // The samples with a time and a pressure, and running sums of their pressures.
    std::vector<std::size_t> at;
    at.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(time_ms[i]) && std::isfinite(pressure[i])) at.push_back(i);
    const std::size_t m = at.size();
    // A rate of change needs two usable samples; with fewer, all stay neither.
    if (m < 2) return parts;
    std::vector<double> sum(m + 1, 0.0);
    // sum[k] totals the first k usable pressures, so a window's sum is one subtraction: pressures
    // 4, 5, 6 give 0, 4, 9, 15, and the mean of the last two is (15 - 4) / 2 = 5.5.
    for (std::size_t k = 0; k < m; ++k) sum[k + 1] = sum[k] + pressure[at[k]];
    auto t = [&](std::size_t k) { return time_ms[at[k]]; };

    // Centred moving mean over the window.
    const double half = 500.0 * o.window_s;
    std::vector<double> smooth(m);
    for (std::size_t k = 0, lo = 0, hi = 0; k < m; ++k) {
        while (lo < k && t(lo) < t(k) - half) ++lo;
        // Both ends only move forward, which relies on times in ascending order. Should a time
        // step back, this still keeps sample k inside its window, so the divisor below is at least
        // 1.
        hi = std::max(hi, k);
        while (hi + 1 < m && t(hi + 1) <= t(k) + half) ++hi;
        smooth[k] = (sum[hi + 1] - sum[lo]) / static_cast<double>(hi + 1 - lo);
    }
    // Its rate of change across the window, in dbar/s: the direction of travel.
    std::vector<int> dir(m, 0);
    for (std::size_t k = 0, lo = 0, hi = 0; k < m; ++k) {
        while (lo < k && t(lo) < t(k) - half) ++lo;
        hi = std::max(hi, k);
        while (hi + 1 < m && t(hi + 1) <= t(k) + half) ++hi;
        double span = t(hi) - t(lo);
        // Times are in ms, hence the 1000: a rise from 20 to 25 dbar over 10000 ms is 0.5 dbar/s.
        // A sample alone in its window has no span and counts as still.
        double speed = span > 0.0 ? 1000.0 * (smooth[hi] - smooth[lo]) / span : 0.0;
        dir[k] = speed > o.min_speed ? 1 : speed < -o.min_speed ? -1 : 0;
    }

    auto [lowest, deepest] = std::minmax_element(smooth.begin(), smooth.end());
    const double needed = std::max(o.min_leg_dbar, o.min_leg_fraction * (*deepest - *lowest));
    // A leg runs from one reversal of direction to the next; the still samples inside it stay
    // neither. A leg that spans too little pressure is no cast.
    auto close_leg = [&](std::size_t from, std::size_t to, int sign) {
        if (sign == 0) return;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t k = from; k < to; ++k)
            if (dir[k] == sign) {
                lo = std::min(lo, smooth[k]);
                hi = std::max(hi, smooth[k]);
            }
        // The span is measured on the smoothed pressures of the moving samples, and each leg must
        // reach it alone: two down legs parted by a reversal are not added together.
        if (hi - lo < needed) return;
        for (std::size_t k = from; k < to; ++k)
            if (dir[k] == sign) parts[at[k]] = sign > 0 ? CastPart::down : CastPart::up;
    };
    std::size_t start = 0;
    int sign = 0;
    for (std::size_t k = 0; k < m; ++k) {
        // Still samples do not end a leg. Directions 1, 1, 0, 1, -1, -1 give a down leg over
        // samples 0 to 3 and an up leg over 4 and 5, with sample 2 left neither.
        if (dir[k] == 0 || dir[k] == sign) continue;
        close_leg(start, k, sign);
        start = k;
        sign = dir[k];
    }
    // No reversal follows the last leg, so it is closed here.
    close_leg(start, m, sign);
    return parts;
}

std::vector<CastPart> split_casts(const VXH_Data& d, const CastOptions& o) {
    const auto& env = d.ctd_per_sample.records;
    if (d.samples.empty()) return {};
    if (env.size() != d.samples.size())
        throw Error("These samples have no pressures to tell the down and up casts apart; merge a CTD file first.");
    std::vector<double> t(d.samples.size()), p(d.samples.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = d.samples[i].time_ms;
        p[i] = env[i].pressure;
    }
    return split_casts(t, p, o);
}

// Only the exact names are accepted; an empty one throws, so run_profile turns it into "all"
// beforehand.
CastChoice cast_choice(std::string_view name) {
    if (name == "all") return CastChoice::all;
    if (name == "down") return CastChoice::down;
    if (name == "up") return CastChoice::up;
    throw Error("The cast is \"down\", \"up\" or \"all\", not \"" + std::string(name) + "\".");
}

std::string_view cast_name(CastChoice choice) {
    switch (choice) {
    case CastChoice::down: return "down";
    case CastChoice::up: return "up";
    default: return "all";
    }
}

// The indices come out ascending and without repeats, as keep_samples requires. "All" includes the
// samples that are neither.
std::vector<std::size_t> cast_samples(const std::vector<CastPart>& parts, CastChoice choice) {
    std::vector<std::size_t> rows;
    rows.reserve(parts.size());
    const CastPart wanted = choice == CastChoice::up ? CastPart::up : CastPart::down;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (choice == CastChoice::all || parts[i] == wanted) rows.push_back(i);
    return rows;
}

void keep_samples(VXH_Data& d, const std::vector<std::size_t>& rows) {
    const std::size_t n = d.samples.size();
    // All rows are checked before anything is moved, so a throw leaves d unchanged. Each row may
    // appear just once because the filter below moves records out of the old list.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k] >= n) throw Error("Sample " + std::to_string(rows[k]) + " does not exist.");
        if (k > 0 && rows[k] <= rows[k - 1]) throw Error("The samples to keep must be given in order, each once.");
    }
    auto filter = [&](auto& list) {
        // A list without one record per sample cannot be indexed by sample and is left as it is.
        if (list.size() != n) return;
        std::remove_reference_t<decltype(list)> kept;
        kept.reserve(rows.size());
        for (std::size_t r : rows) kept.push_back(std::move(list[r]));
        list = std::move(kept);
    };
    filter(d.ctd_per_sample.records);
    filter(d.onboard_per_sample.records);
    filter(d.fitted_per_sample.records);
    // Corrected copies are remade by whoever needs them.
    d.corrected_samples.clear();
    d.samples.keep(rows);
}

}  // namespace vx::core
