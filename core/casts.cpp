#include "casts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "error.h"
#include "numfmt.h"
#include "vxh_data.h"

namespace vx::core {

CastSplit split_casts_explained(const std::vector<double>& time_ms, const std::vector<double>& pressure,
                                const CastOptions& o) {
    const std::size_t n = std::min(time_ms.size(), pressure.size());
    CastSplit out;
    out.options = o;
    out.parts.assign(n, CastPart::neither);
    out.why.assign(n, LeftOut::no_pressure);
    // The samples with a time and a pressure, and running sums of their pressures.
    std::vector<std::size_t> at;
    at.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(time_ms[i]) && std::isfinite(pressure[i])) at.push_back(i);
    const std::size_t m = at.size();
    for (std::size_t i : at) out.why[i] = LeftOut::slow;
    if (m < 2) return out;
    std::vector<double> sum(m + 1, 0.0);
    for (std::size_t k = 0; k < m; ++k) sum[k + 1] = sum[k] + pressure[at[k]];
    auto t = [&](std::size_t k) { return time_ms[at[k]]; };

    // Centred moving mean over the window: the swell averages out.
    const double window = 1000.0 * o.window_s, half = 0.5 * window;
    std::vector<double> smooth(m);
    for (std::size_t k = 0, lo = 0, hi = 0; k < m; ++k) {
        while (lo < k && t(lo) < t(k) - half) ++lo;
        hi = std::max(hi, k);
        while (hi + 1 < m && t(hi + 1) <= t(k) + half) ++hi;
        smooth[k] = (sum[hi + 1] - sum[lo]) / static_cast<double>(hi + 1 - lo);
    }
    // The smoothed pressure's rate of change over the window before the sample and over the
    // window after it, in dbar/s. Both must pass the minimum speed: a rate across the sample
    // alone already rises a window before the package leaves a soak, and stays up as long after
    // it stops at the bottom. Where the two pass it in opposite directions the package turned
    // without stopping, and the rate across the sample tells on which side of the turn it is.
    std::vector<int> dir(m, 0);
    auto sign_of = [&](double speed) { return speed > o.min_speed ? 1 : speed < -o.min_speed ? -1 : 0; };
    auto rate = [&](std::size_t from, std::size_t to) {
        return t(to) > t(from) ? 1000.0 * (smooth[to] - smooth[from]) / (t(to) - t(from)) : 0.0;
    };
    for (std::size_t k = 0, lo = 0, hi = 0, near_lo = 0, near_hi = 0; k < m; ++k) {
        while (lo < k && t(lo) < t(k) - window) ++lo;
        while (near_lo < k && t(near_lo) < t(k) - half) ++near_lo;
        hi = std::max(hi, k);
        near_hi = std::max(near_hi, k);
        while (hi + 1 < m && t(hi + 1) <= t(k) + window) ++hi;
        while (near_hi + 1 < m && t(near_hi + 1) <= t(k) + half) ++near_hi;
        const int before = sign_of(rate(lo, k)), after = sign_of(rate(k, hi));
        dir[k] = before == after ? before : before != 0 && after != 0 ? sign_of(rate(near_lo, near_hi)) : 0;
    }

    auto [lowest, deepest] = std::minmax_element(smooth.begin(), smooth.end());
    const double needed = std::max(o.min_leg_dbar, o.min_leg_fraction * (*deepest - *lowest));
    // A leg runs from one reversal of direction to the next; the still samples inside it stay
    // neither. A leg that spans too little pressure is no cast. Within a cast, a sample that the
    // heave carried back by more than the tolerance is in a loop.
    auto close_leg = [&](std::size_t from, std::size_t to, int sign) {
        if (sign == 0) return;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t k = from; k < to; ++k)
            if (dir[k] == sign) {
                lo = std::min(lo, smooth[k]);
                hi = std::max(hi, smooth[k]);
            }
        const bool is_cast = hi - lo >= needed;
        double extreme = sign > 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        for (std::size_t k = from; k < to; ++k) {
            if (dir[k] != sign) continue;
            const std::size_t i = at[k];
            if (!is_cast) {
                out.why[i] = LeftOut::short_leg;
                continue;
            }
            const double p = pressure[i];
            extreme = sign > 0 ? std::max(extreme, p) : std::min(extreme, p);
            if ((sign > 0 ? extreme - p : p - extreme) > o.loop_tolerance) {
                out.why[i] = LeftOut::loop;
                continue;
            }
            out.parts[i] = sign > 0 ? CastPart::down : CastPart::up;
            out.why[i] = LeftOut::no;
        }
    };
    std::size_t start = 0;
    int sign = 0;
    for (std::size_t k = 0; k < m; ++k) {
        if (dir[k] == 0 || dir[k] == sign) continue;
        close_leg(start, k, sign);
        start = k;
        sign = dir[k];
    }
    close_leg(start, m, sign);
    return out;
}

std::vector<CastPart> split_casts(const std::vector<double>& time_ms, const std::vector<double>& pressure,
                                  const CastOptions& o) {
    return split_casts_explained(time_ms, pressure, o).parts;
}

std::size_t CastSplit::count(CastPart part) const {
    return static_cast<std::size_t>(std::count(parts.begin(), parts.end(), part));
}

std::size_t CastSplit::count(LeftOut reason) const {
    return static_cast<std::size_t>(std::count(why.begin(), why.end(), reason));
}

std::string CastSplit::summary() const {
    std::string s = std::to_string(count(CastPart::down)) + " samples down, " + std::to_string(count(CastPart::up)) +
                    " up, " + std::to_string(count(CastPart::neither)) + " neither";
    std::vector<std::string> reasons;
    auto reason = [&](LeftOut r, const std::string& text) {
        if (std::size_t k = count(r)) reasons.push_back(std::to_string(k) + " " + text);
    };
    reason(LeftOut::slow, "slower than " + fmt_g(options.min_speed) + " dbar/s (soak, bottom, turn)");
    reason(LeftOut::loop, "in loops of more than " + fmt_g(options.loop_tolerance) + " dbar from heave");
    reason(LeftOut::short_leg, "on descents or ascents too short for a cast");
    reason(LeftOut::no_pressure, "without a time or pressure");
    for (std::size_t k = 0; k < reasons.size(); ++k) s += (k == 0 ? ": " : ", ") + reasons[k];
    return s;
}

CastSplit split_casts_explained(const VXH_Data& d, const CastOptions& o) {
    const auto& env = d.ctd_per_sample.records;
    if (d.samples.empty()) return {{}, {}, o};
    if (env.size() != d.samples.size())
        throw Error("These samples have no pressures to tell the down and up casts apart; merge a CTD file first.");
    std::vector<double> t(d.samples.size()), p(d.samples.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = d.samples[i].time_ms;
        p[i] = env[i].pressure;
    }
    return split_casts_explained(t, p, o);
}

std::vector<CastPart> split_casts(const VXH_Data& d, const CastOptions& o) { return split_casts_explained(d, o).parts; }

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
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k] >= n) throw Error("Sample " + std::to_string(rows[k]) + " does not exist.");
        if (k > 0 && rows[k] <= rows[k - 1]) throw Error("The samples to keep must be given in order, each once.");
    }
    auto filter = [&](auto& list) {
        if (list.size() != n) return;
        std::remove_reference_t<decltype(list)> kept;
        kept.reserve(rows.size());
        for (std::size_t r : rows) kept.push_back(std::move(list[r]));
        list = std::move(kept);
    };
    const bool fit_current = fit_is_current(d);
    filter(d.ctd_per_sample.records);
    filter(d.onboard_per_sample.records);
    filter(d.fitted_per_sample.records);
    // Corrected copies are remade by whoever needs them.
    d.corrected_samples.clear();
    d.history.keep_rows(rows, n);
    d.samples.keep(rows);
    keep_fit_rows(d, rows, fit_current);
}

}  // namespace vx::core
