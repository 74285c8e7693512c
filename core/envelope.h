#pragma once
// The smallest and largest value of a series in columns of equal width along its x, kept as the
// points come: a view shows a run of millions of samples at its width from a few thousand
// numbers, without reading the samples again.
//
// x must not fall (a time; a point before the first goes to the first column). When a point lies
// past the last column, neighbouring columns are merged in pairs and the width doubles, so over
// the whole series there are never more than 2 x `columns` columns, and at least `columns` once
// the series is that long: at least one per pixel of a view no wider than `columns`.

#include <cstddef>
#include <vector>

namespace vx::core {

class MinMaxEnvelope {
public:
    struct Column {
        // Where the smallest and the largest value lie, and their points' indices (samples).
        double min_x = 0, min = 0, max_x = 0, max = 0;
        std::size_t min_index = 0, max_index = 0;
        std::size_t first = 0;  // index of the column's first point
        std::size_t count = 0;  // points with a value; 0: none
    };

    explicit MinMaxEnvelope(std::size_t columns = 4096);

    // The point of index `index` (its sample). A value or x that is not a number counts nowhere.
    void add(std::size_t index, double x, double y);
    void clear();

    // Points taken, and the columns from origin() on, each column_width() wide; a column with
    // count 0 holds no point.
    std::size_t points() const { return points_; }
    double origin() const { return origin_; }
    double column_width() const { return width_; }
    const std::vector<Column>& columns() const { return columns_; }
    std::size_t max_columns() const { return 2 * columns_wanted_; }

    // The column's points as a line through them would be drawn: the smallest and the largest in
    // the order of their x (one point when both are the same).
    template <class F>
    static void for_each_point(const Column& c, F&& f) {
        if (c.count == 0) return;
        if (c.min_index == c.max_index) {
            f(c.min_x, c.min, c.min_index);
        } else if (c.min_index < c.max_index) {
            f(c.min_x, c.min, c.min_index);
            f(c.max_x, c.max, c.max_index);
        } else {
            f(c.max_x, c.max, c.max_index);
            f(c.min_x, c.min, c.min_index);
        }
    }

private:
    void merge_pairs();

    std::size_t columns_wanted_;
    std::vector<Column> columns_;
    double origin_ = 0, width_ = 0;
    bool started_ = false;
    std::size_t points_ = 0;
};

}  // namespace vx::core
