#include "ctd_lag.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "error.h"
#include "numfmt.h"
#include "vxh_data.h"

namespace vx::core {

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
// Pairs compared on the coarse grid at most: keeps the search well under a second however
// long or finely sampled the record is, by coarsening the grid.
constexpr double coarse_budget = 1.5e8;
// A meter pressure with less spread than this (dbar) is a sensor that is absent or at rest.
constexpr double still_pressure_sd = 0.2;

// The usable part of a series: finite values at strictly increasing times, centred on their
// mean so that sums of products keep their precision and a constant series has no variance.
struct Series {
    std::vector<double> t, v;
};

// Of repeated or backward times the first is kept: 0, 10, 10, 5, 20 leaves 0, 10, 20. The
// interpolation and the binary searches further down rely on this order.
Series usable(const std::vector<double>& t, const std::vector<double>& v) {
    Series s;
    const std::size_t n = std::min(t.size(), v.size());
    s.t.reserve(n);
    s.v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(t[i]) || !std::isfinite(v[i])) continue;
        if (!s.t.empty() && !(t[i] > s.t.back())) continue;
        s.t.push_back(t[i]);
        s.v.push_back(v[i]);
    }
    double mean = 0.0;
    for (double x : s.v) mean += x;
    if (!s.v.empty()) mean /= static_cast<double>(s.v.size());
    for (double& x : s.v) x -= mean;
    return s;
}

// Needs at least two times, which the minimum of eight samples in best_lag ensures. The median
// keeps a few long gaps from stretching the grid: intervals of 10, 10, 10 and 5000 give 10.
double median_interval(const std::vector<double>& t) {
    std::vector<double> d;
    d.reserve(t.size());
    for (std::size_t i = 1; i < t.size(); ++i) d.push_back(t[i] - t[i - 1]);
    auto mid = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    return *mid;
}

// Running sums of the pairs x and y, enough to get Pearson's r without a second pass over the
// data.
struct Sums {
    double n = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
    double r() const {
        double vx = xx - x * x / n, vy = yy - y * y / n;
        // Written as a negation so that NaN is caught too: with no pairs, 0/0 makes both variances
        // NaN. A constant series, or a variance rounded to just below zero, also ends here.
        if (!(vx > 0.0 && vy > 0.0)) return nan_v;
        return (xy - x * y / n) / std::sqrt(vx * vy);
    }
};

// Cell means of a series on a grid of the given step whose cell 0 is centred on origin; empty
// cells are filled in linearly from their neighbours.
struct Grid {
    // Grid index of v[0], counted from the shared origin; negative when the series begins before
    // it.
    long first = 0;
    std::vector<double> v;
};

// Both series must be put on the same origin and step, or their cell numbers do not match. With
// origin 0 and step 10, values 2, 4, 9 at times 0, 4, 31 land in cells 0, 0, 3: cell 0 gets the
// mean 3, cell 3 gets 9, and the empty cells 1 and 2 become 5 and 7. The series must not be empty.
Grid grid_of(const Series& s, double origin, double step) {
    Grid g;
    g.first = std::lround((s.t.front() - origin) / step);
    long last = std::lround((s.t.back() - origin) / step);
    std::vector<double> sum(static_cast<std::size_t>(last - g.first + 1), 0.0), count(sum.size(), 0.0);
    for (std::size_t i = 0; i < s.t.size(); ++i) {
        auto k = static_cast<std::size_t>(std::lround((s.t[i] - origin) / step) - g.first);
        sum[k] += s.v[i];
        count[k] += 1.0;
    }
    g.v.resize(sum.size());
    std::size_t prev = 0;  // the first and the last cells always hold a sample
    for (std::size_t k = 0; k < sum.size(); ++k) {
        if (count[k] == 0.0) continue;
        g.v[k] = sum[k] / count[k];
        for (std::size_t j = prev + 1; j < k; ++j)
            g.v[j] = g.v[prev] + (g.v[k] - g.v[prev]) * static_cast<double>(j - prev) / static_cast<double>(k - prev);
        prev = k;
    }
    return g;
}

// p[i] is the sum of the first i values, so n cells from a add up to p[a + n] - p[a] without a
// loop: 1, 2, 3 gives 0, 1, 3, 6.
std::vector<double> prefix(const std::vector<double>& v, bool squares) {
    std::vector<double> p(v.size() + 1, 0.0);
    for (std::size_t i = 0; i < v.size(); ++i) p[i + 1] = p[i] + (squares ? v[i] * v[i] : v[i]);
    return p;
}

// Four running sums, so that the compiler need not keep one long chain of additions.
double dot(const double* a, const double* b, std::size_t n) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// A NaN never wins and any number beats a NaN, which is how both searches start. Equal
// correlations go to the lag nearer zero. With sign_free, -0.9 beats 0.8.
bool better(double r, double lag, double best_r, double best_lag, bool sign_free) {
    if (std::isnan(r)) return false;
    double s = sign_free ? std::fabs(r) : r, b = sign_free ? std::fabs(best_r) : best_r;
    if (std::isnan(best_r) || s > b) return true;
    return s == b && std::fabs(lag) < std::fabs(best_lag);
}

// The highest other peak of the coarse scan: a local maximum outside the slopes of the best
// peak, and at least four grid steps from it, so that noise on those slopes is not taken for one.
void next_peak(const std::vector<double>& scan, long reach, double step, double best_lag, bool sign_free,
               LagFit& fit) {
    auto score = [&](long k) {
        if (k < 0 || k >= static_cast<long>(scan.size()) || std::isnan(scan[static_cast<std::size_t>(k)]))
            return -std::numeric_limits<double>::infinity();
        const double r = scan[static_cast<std::size_t>(k)];
        return sign_free ? std::fabs(r) : r;
    };
    const long n = static_cast<long>(scan.size()), b = std::lround(best_lag / step) + reach;
    long lo = b, hi = b;
    while (lo > 0 && score(lo - 1) <= score(lo) && std::isfinite(score(lo - 1))) --lo;
    while (hi + 1 < n && score(hi + 1) <= score(hi) && std::isfinite(score(hi + 1))) ++hi;
    double best_score = -std::numeric_limits<double>::infinity();
    for (long k = 0; k < n; ++k) {
        if ((k >= lo && k <= hi) || std::labs(k - b) < 4) continue;
        const double v = score(k);
        if (!std::isfinite(v) || v < score(k - 1) || v < score(k + 1) || !(v > best_score)) continue;
        best_score = v;
        fit.next_lag_ms = static_cast<double>(k - reach) * step;
        fit.next_correlation = scan[static_cast<std::size_t>(k)];
    }
}

}  // namespace

LagFit best_lag(const std::vector<double>& t_in, const std::vector<double>& x_in, const std::vector<double>& u_in,
                const std::vector<double>& y_in, double max_lag_ms, bool sign_free) {
    const Series m = usable(t_in, x_in);
    Series c = usable(u_in, y_in);
    if (m.t.size() < 8 || c.t.size() < 8)
        throw Error("Too few samples with values to estimate the CTD time lag.");
    if (!(max_lag_ms >= 0.0) || !std::isfinite(max_lag_ms)) throw Error("The lag search range is not valid.");
    const double dt = median_interval(m.t), du = median_interval(c.t);
    const double span_m = m.t.back() - m.t.front(), span_c = c.t.back() - c.t.front();
    // Shorter overlaps can line up by chance.
    const double min_overlap = 0.5 * std::min(span_m, span_c);
    double step = std::max(dt, du);
    step = std::max(step, std::sqrt(span_m * 2.0 * max_lag_ms / coarse_budget));
    // The search reaches a little past the range, so that a best lag beyond it shows as one
    // at its edge instead of being taken for the edge itself.
    const double search_ms = max_lag_ms + 2.0 * step;

    // CTD records that no lag in the range brings near a sample play no part (a CTD file may
    // hold days around a short cast).
    {
        const double from = m.t.front() - search_ms - 2.0 * step, to = m.t.back() + search_ms + 2.0 * step;
        auto lo = std::lower_bound(c.t.begin(), c.t.end(), from), hi = std::upper_bound(c.t.begin(), c.t.end(), to);
        const auto a = lo - c.t.begin(), b = hi - c.t.begin();
        if (b - a < 8) throw Error("The CTD record and the data do not overlap in time within " +
                                   fmt_g(max_lag_ms / 1000.0) + " s, so no time lag can be estimated.");
        c.t.assign(c.t.begin() + a, c.t.begin() + b);
        c.v.assign(c.v.begin() + a, c.v.begin() + b);
    }

    // Coarse search on a common grid at the data's own resolution.
    const Grid gm = grid_of(m, m.t.front(), step), gc = grid_of(c, m.t.front(), step);
    const std::vector<double> pm = prefix(gm.v, false), pm2 = prefix(gm.v, true);
    const std::vector<double> pc = prefix(gc.v, false), pc2 = prefix(gc.v, true);
    const long reach = static_cast<long>(std::floor(search_ms / step));
    const long min_cells = std::max(8L, static_cast<long>(min_overlap / step));
    const long m_first = gm.first, m_last = gm.first + static_cast<long>(gm.v.size()) - 1;
    const long c_first = gc.first, c_last = gc.first + static_cast<long>(gc.v.size()) - 1;
    double coarse_r = nan_v, coarse_lag = 0.0;
    std::vector<double> scan(static_cast<std::size_t>(2 * reach + 1), nan_v);  // r at each shift
    for (long shift = -reach; shift <= reach; ++shift) {
        // Meter cell k meets CTD cell k - shift.
        long lo = std::max(m_first, c_first + shift), hi = std::min(m_last, c_last + shift);
        if (hi - lo + 1 < min_cells) continue;
        auto a = static_cast<std::size_t>(lo - m_first), b = static_cast<std::size_t>(lo - shift - c_first);
        auto n = static_cast<std::size_t>(hi - lo + 1);
        Sums s;
        s.n = static_cast<double>(n);
        s.x = pm[a + n] - pm[a];
        s.xx = pm2[a + n] - pm2[a];
        s.y = pc[b + n] - pc[b];
        s.yy = pc2[b + n] - pc2[b];
        s.xy = dot(gm.v.data() + a, gc.v.data() + b, n);
        double lag = static_cast<double>(shift) * step;
        scan[static_cast<std::size_t>(shift + reach)] = s.r();
        if (better(s.r(), lag, coarse_r, coarse_lag, sign_free)) {
            coarse_r = s.r();
            coarse_lag = lag;
        }
    }
    if (std::isnan(coarse_r))
        throw Error("The CTD record and the data overlap too little in time, or do not vary, to estimate a time lag "
                    "within " + fmt_g(max_lag_ms / 1000.0) + " s.");

    // Refinement: every lag within two coarse steps, one meter sample interval apart, against
    // the CTD series interpolated at the meter's own times.
    auto evaluate = [&](double lag) {
        Sums s;
        double first = nan_v, last = nan_v;
        std::size_t j = 0;
        for (std::size_t i = 0; i < m.t.size(); ++i) {
            double u = m.t[i] - lag;
            if (u < c.t.front()) continue;
            if (u > c.t.back()) break;
            while (j + 2 < c.t.size() && c.t[j + 1] < u) ++j;
            double w = (u - c.t[j]) / (c.t[j + 1] - c.t[j]);
            double y = c.v[j] + (c.v[j + 1] - c.v[j]) * std::clamp(w, 0.0, 1.0);
            double x = m.v[i];
            s.n += 1;
            s.x += x;
            s.y += y;
            s.xx += x * x;
            s.yy += y * y;
            s.xy += x * y;
            if (std::isnan(first)) first = m.t[i];
            last = m.t[i];
        }
        LagFit f;
        f.lag_ms = lag;
        f.overlap = static_cast<std::size_t>(s.n);
        f.correlation = s.n >= 8 && last - first >= min_overlap ? s.r() : nan_v;
        return f;
    };
    const long q = static_cast<long>(std::ceil(2.0 * step / dt));
    LagFit best;
    best.correlation = nan_v;
    for (long k = -q; k <= q; ++k) {
        double lag = coarse_lag + static_cast<double>(k) * dt;
        if (std::fabs(lag) > search_ms + 0.5 * dt) continue;
        LagFit f = evaluate(lag);
        if (better(f.correlation, lag, best.correlation, best.lag_ms, sign_free)) best = f;
    }
    if (std::isnan(best.correlation)) {
        best = evaluate(coarse_lag);
        best.correlation = coarse_r;
    }
    // Half a sample interval past the range is the range, to the resolution of the search.
    best.at_edge = std::fabs(best.lag_ms) > max_lag_ms + 0.5 * dt;
    next_peak(scan, reach, step, coarse_lag, sign_free, best);
    return best;
}

bool LagEstimate::reliable() const {
    if (fit.at_edge) return false;
    // The two pressures rise and fall together at the right lag.
    if (signal == Signal::pressure) return fit.correlation >= min_correlation;
    return std::fabs(fit.correlation) >= min_correlation;
}

bool LagEstimate::low_confidence() const { return signal == Signal::attenuation; }

namespace {

std::string what_was_compared(const LagEstimate& e) {
    if (e.signal == LagEstimate::Signal::pressure) return "the meter's pressure with the CTD's pressure";
    return "c at " + fmt_g(e.wavelength) + " nm with the CTD temperature; the meter's pressure does not vary";
}

std::string next_peak_text(const LagFit& f) {
    if (std::isnan(f.next_lag_ms)) return "no other peak";
    return "the next best peak at " + fmt_g(f.next_lag_ms, 10) + " ms, correlation " + fmt_f(f.next_correlation, 3);
}

}  // namespace

std::string LagEstimate::describe() const {
    if (low_confidence())
        return "CTD time lag: " + fmt_g(fit.lag_ms, 10) + " ms, low confidence (correlation " +
               fmt_f(fit.correlation, 3) + " of " + what_was_compared(*this) + "; " + next_peak_text(fit) +
               "): particle layers can correlate with temperature at other lags";
    return "CTD time lag: " + fmt_g(fit.lag_ms, 10) + " ms (correlation " + fmt_f(fit.correlation, 3) + " of " +
           what_was_compared(*this) + ")";
}

std::string LagEstimate::refusal(std::string_view widen) const {
    if (fit.at_edge)
        return "The CTD time lag cannot be estimated: the best lag lies at the edge of the searched \u00b1" +
               fmt_g(max_lag_ms / 1000.0) + " s: widen " + std::string(widen) + ".";
    if (signal == Signal::pressure && fit.correlation < 0.0)
        return "The CTD time lag cannot be estimated: the meter's pressure and the CTD's correlate negatively at the "
               "best alignment (" + fmt_f(fit.correlation, 3) + " at " + fmt_g(fit.lag_ms, 10) +
               " ms), so the two records do not show the same cast.";
    return "The CTD time lag cannot be estimated with confidence: the best alignment, at " + fmt_g(fit.lag_ms, 10) +
           " ms, has a correlation of only " + fmt_f(fit.correlation, 2) + " (" + what_was_compared(*this) +
           "); at least " + fmt_g(min_correlation) + " is needed.";
}

LagEstimate estimate_ctd_lag(const VXH_Data& d, const LagOptions& o) {
    const auto& raw = d.ctd_raw.records;
    if (raw.empty()) throw Error("No CTD records are loaded to estimate a time lag against.");
    if (d.samples.empty()) throw Error("No samples are loaded to estimate a CTD time lag for.");
    std::vector<double> t(d.samples.size()), u(raw.size()), x(d.samples.size()), y(raw.size());
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = d.samples[i].time_ms;
    for (std::size_t j = 0; j < u.size(); ++j) u[j] = raw[j].time;

    LagEstimate e;
    e.min_correlation = o.min_correlation;
    e.max_lag_ms = o.max_lag_ms;
    const auto& onboard = d.onboard_per_sample.records;
    bool pressure = false;
    if (onboard.size() == d.samples.size()) {
        double n = 0, s = 0, ss = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = onboard[i].pressure;
            if (!std::isfinite(x[i])) continue;
            n += 1;
            s += x[i];
            ss += x[i] * x[i];
        }
        pressure = n > 1 && (ss - s * s / n) / (n - 1) >= still_pressure_sd * still_pressure_sd;
    }
    if (pressure) {
        for (std::size_t j = 0; j < y.size(); ++j) y[j] = raw[j].pressure;
        e.signal = LagEstimate::Signal::pressure;
        e.fit = best_lag(t, x, u, y, o.max_lag_ms, false);
        return e;
    }
    if (d.c_wavelengths.empty()) throw Error("These data have no c wavelengths to estimate a CTD time lag with.");
    const std::size_t k = nearest_index(o.lag_wavelength, d.c_wavelengths);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = k < d.samples[i].c.size() ? d.samples[i].c[k] : nan_v;
    for (std::size_t j = 0; j < y.size(); ++j) y[j] = raw[j].temperature;
    e.signal = LagEstimate::Signal::attenuation;
    e.wavelength = d.c_wavelengths[k];
    e.fit = best_lag(t, x, u, y, o.max_lag_ms, true);
    return e;
}

}  // namespace vx::core
