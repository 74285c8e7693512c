/*
 * Works out axis ranges from data limits and prepares points for searching. track either refits
 * the range through fit_range or shifts it upwards with its span unchanged, and neither keeps
 * state between calls.
 */
#include "plot_math.h"

#include <algorithm>
#include <cmath>

namespace plotmath {

AxisRange fit_range(double lo, double hi, const TrackingSettings& t) {
    if (hi < lo) std::swap(lo, hi);
    const double extent = hi - lo;
    double min = lo - extent * t.margin_low;
    double span = extent * (1.0 + t.margin_low + t.margin_high);
    if (span < t.min_span) {
        min -= (t.min_span - span) / 2.0;
        span = t.min_span;
    }
    // Negated so that a NaN span enters too. A single value of 50 gives span 5 and min 47.5.
    if (!(span > 0.0)) {
        span = std::max(1.0, std::abs(lo) * 0.1);
        min = lo - span / 2.0;
    }
    return {min, span};
}

AxisRange track(Tracking style, AxisRange current, double lo, double hi, const TrackingSettings& t) {
    switch (style) {
    case Tracking::scale_min_max:
        return fit_range(lo, hi, t);
    case Tracking::scroll_smooth: {
        // Only the newest (largest) value matters: it is kept just inside the upper edge.
        const double top = hi + current.span * t.margin_high;
        if (top > current.max()) current.min = top - current.span;
        return current;
    }
    }
    return current;
}

void sort_by_key(std::vector<KeyedPoint>& points) {
    // NaN would break the strict ordering that stable_sort requires, so it goes first.
    std::erase_if(points, [](const KeyedPoint& p) { return std::isnan(p.key); });
    std::stable_sort(points.begin(), points.end(),
                     [](const KeyedPoint& a, const KeyedPoint& b) { return a.key < b.key; });
}

}  // namespace plotmath
