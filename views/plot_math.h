#pragma once
// Axis arithmetic of the plot, free of any widget so that it is tested without a display.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plotmath {

struct AxisRange {
    double min = 0.0;
    double span = 1.0;
    double max() const { return min + span; }
    bool operator==(const AxisRange&) const = default;
};

// How an axis follows the data while the plot tracks (until the user pans or zooms, and again
// after "resume"): scale to the data's extent, or keep the span and scroll so the largest
// value stays in view.
enum class Tracking { scale_min_max, scroll_smooth };

struct TrackingSettings {
    double margin_low = 0.05;   // fraction of the data's extent added below it
    double margin_high = 0.05;  // and above it
    double min_span = 0.0;      // a fitted span is never narrower than this
};

// The range that shows data from lo to hi: the extent widened by the margins, not narrower than
// min_span (kept centred). A single value, with no minimum span, gets a span of 1 or 10% of its
// size, whichever is larger, so that the axis never collapses.
AxisRange fit_range(double lo, double hi, const TrackingSettings& t);

// The range an axis shows at the next redraw while tracking data that runs from lo to hi.
AxisRange track(Tracking style, AxisRange current, double lo, double hi, const TrackingSettings& t);

// Index of the key nearest x in ascending keys (the first of equally near ones); nullopt when
// there are none.
template <class KeyAt>
std::optional<std::size_t> nearest_sorted(std::size_t n, KeyAt key_at, double x) {
    if (n == 0) return std::nullopt;
    std::size_t lo = 0, hi = n;  // first index whose key is not less than x
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (key_at(mid) < x) lo = mid + 1; else hi = mid;
    }
    if (lo == 0) return 0;
    if (lo == n || x - key_at(lo - 1) <= key_at(lo) - x) {
        // The lower neighbour wins ties; step back to the first of its equal keys.
        std::size_t i = lo - 1;
        while (i > 0 && !(key_at(i - 1) < key_at(i))) --i;
        return i;
    }
    return lo;
}

// Points of one channel as drawn: sorted by key, each remembering the order in which it was
// added (its sample index). Keys that are not numbers are dropped: they cannot be placed.
struct KeyedPoint {
    double key;
    double value;
    std::int32_t sample;
};
// Stable: points with equal keys stay in the order they were added.
void sort_by_key(std::vector<KeyedPoint>& points);

}  // namespace plotmath
