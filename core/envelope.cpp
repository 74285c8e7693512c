/*
 * Points come in one at a time through add, which turns x into a column number by its distance
 * from the first point's x and lets take update that column's extremes. When a point falls past
 * the last allowed column, merge_pairs halves the columns and doubles the width until it fits, so
 * earlier samples are not needed again. clear keeps only the wanted number of columns.
 */
#include "envelope.h"

#include <algorithm>
#include <cmath>

namespace vx::core {

MinMaxEnvelope::MinMaxEnvelope(std::size_t columns) : columns_wanted_(std::max<std::size_t>(columns, 1)) {}

void MinMaxEnvelope::clear() {
    columns_.clear();
    origin_ = width_ = 0;
    started_ = false;
    points_ = 0;
}

namespace {

void take(MinMaxEnvelope::Column& c, std::size_t index, double x, double y) {
    if (c.count == 0) {
        c.min_x = c.max_x = x;
        c.min = c.max = y;
        c.min_index = c.max_index = c.first = index;
    } else {
        // The first of equal values stays: a flat stretch is drawn from where it begins.
        if (y < c.min) {
            c.min = y;
            c.min_x = x;
            c.min_index = index;
        }
        if (y > c.max) {
            c.max = y;
            c.max_x = x;
            c.max_index = index;
        }
        c.first = std::min(c.first, index);
    }
    ++c.count;
}

void combine(MinMaxEnvelope::Column& into, const MinMaxEnvelope::Column& other) {
    if (other.count == 0) return;
    if (into.count == 0) {
        into = other;
        return;
    }
    if (other.min < into.min) {
        into.min = other.min;
        into.min_x = other.min_x;
        into.min_index = other.min_index;
    }
    if (other.max > into.max) {
        into.max = other.max;
        into.max_x = other.max_x;
        into.max_index = other.max_index;
    }
    into.first = std::min(into.first, other.first);
    into.count += other.count;
}

}  // namespace

void MinMaxEnvelope::merge_pairs() {
    // Rounded up, so an odd last column moves over alone: 5 columns become 3.
    const std::size_t n = (columns_.size() + 1) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        Column c = columns_[2 * i];
        if (2 * i + 1 < columns_.size()) combine(c, columns_[2 * i + 1]);
        // Writing in place works because i never passes 2 * i: both columns of a pair are read
        // before their places are reused.
        columns_[i] = c;
    }
    columns_.resize(n);
    width_ *= 2;
}

void MinMaxEnvelope::add(std::size_t index, double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return;
    if (!started_) {
        origin_ = x;
        started_ = true;
    }
    // The width comes from the first point apart from the first: a column per point at first.
    if (width_ == 0 && x > origin_) width_ = x - origin_;
    std::size_t k = 0;
    if (width_ > 0 && x > origin_) {
        double at = std::floor((x - origin_) / width_);
        // With 8 columns allowed, origin 0 and width 1, x = 20 gives column 20, then 10 and 5
        // after two merges.
        while (at >= static_cast<double>(max_columns())) {
            merge_pairs();
            at = std::floor((x - origin_) / width_);
        }
        k = static_cast<std::size_t>(at);
    }
    // Columns skipped by a gap in x are created here with count 0.
    if (k >= columns_.size()) columns_.resize(k + 1);
    take(columns_[k], index, x, y);
    ++points_;
}

}  // namespace vx::core
