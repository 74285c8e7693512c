#include "long_series.h"

#include <algorithm>

#include "plot.h"

namespace vx::views {

bool LongSeries::place(Plot& plot, int ch, std::span<const double> keys, std::span<const double> values,
                       std::size_t first, bool extend, bool swapped) {
    const std::size_t n = std::min(keys.size(), values.size());
    std::size_t keep = 0;  // of these points, the tail holds those from here on
    if (!extend) {
        envelope_ = vx::core::MinMaxEnvelope(columns);
        active_ = false;
        // A whole run at once: only the newest can be drawn point by point (past every_point_up_to).
        const std::size_t room = std::max(every_point_up_to, 2 * newest);
        keep = n > room ? n - room : 0;
        tail_from_ = first + keep;
        tail_.clear();
        detail_.clear();
        samples_.clear();
    }
    for (std::size_t i = keep; i < n; ++i) tail_.emplace_back(keys[i], values[i]);
    count_ = first + n;
    if (!active_ && count_ <= every_point_up_to) return false;
    if (active_ || !extend) {
        for (std::size_t i = 0; i < n; ++i) envelope_.add(first + i, keys[i], values[i]);
    } else {
        // The envelope is made when it is first needed: until then the tail holds every point
        // since the series was last placed whole, and a redraw of a shorter series pays nothing.
        for (std::size_t i = 0; i < tail_.size(); ++i) envelope_.add(tail_from_ + i, tail_[i].first, tail_[i].second);
    }
    if (!active_ || tail_.size() >= 2 * std::max<std::size_t>(newest, 1) || !extend) {
        active_ = true;
        trim_tail();
        detail_.clear();
        draw(plot, ch, swapped);
        return true;
    }
    // The newest points after those drawn, as they come.
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = keys[i];
        y[i] = values[i];
        samples_.push_back(first + i);
    }
    if (swapped) std::swap(x, y);
    plot.add_points(ch, x, y);
    return true;
}

void LongSeries::trim_tail() {
    const std::size_t want = count_ > newest ? count_ - newest : 0;
    // The last column that begins at or before the first of the newest: the columns before it
    // hold only samples before it, so envelope and tail meet without a gap or an overlap.
    std::size_t from = tail_from_;
    for (const auto& c : envelope_.columns())
        if (c.count > 0 && c.first <= want && c.first >= tail_from_) from = c.first;
    tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(from - tail_from_));
    tail_from_ = from;
}

void LongSeries::show_detail(Plot& plot, int ch, std::size_t from, std::span<const double> keys,
                             std::span<const double> values, bool swapped) {
    if (!active_) return;
    detail_.clear();
    const std::size_t n = std::min(keys.size(), values.size());
    for (std::size_t i = 0; i < n && from + i < tail_from_; ++i) detail_.push_back({keys[i], values[i], from + i});
    draw(plot, ch, swapped);
}

void LongSeries::draw(Plot& plot, int ch, bool swapped) {
    std::vector<double> x, y;
    samples_.clear();
    const auto put = [&](double key, double value, std::size_t sample) {
        x.push_back(key);
        y.push_back(value);
        samples_.push_back(sample);
    };
    const std::size_t detail_from = detail_.empty() ? tail_from_ : detail_.front().sample;
    const std::size_t detail_to = detail_.empty() ? tail_from_ : detail_.back().sample + 1;
    bool detail_drawn = false;
    for (const auto& c : envelope_.columns()) {
        if (c.count == 0 || c.first >= tail_from_) continue;
        if (!detail_drawn && c.first >= detail_to) {
            for (const Point& p : detail_) put(p.key, p.value, p.sample);
            detail_drawn = true;
        }
        vx::core::MinMaxEnvelope::for_each_point(c, [&](double key, double value, std::size_t sample) {
            if (sample >= detail_from && sample < detail_to) return;
            if (!detail_drawn && sample >= detail_to) {
                for (const Point& p : detail_) put(p.key, p.value, p.sample);
                detail_drawn = true;
            }
            put(key, value, sample);
        });
    }
    if (!detail_drawn)
        for (const Point& p : detail_) put(p.key, p.value, p.sample);
    for (std::size_t i = 0; i < tail_.size(); ++i) put(tail_[i].first, tail_[i].second, tail_from_ + i);
    if (swapped) std::swap(x, y);
    plot.set_points(ch, x, y);
}

}  // namespace vx::views
