#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "envelope.h"

using vx::core::MinMaxEnvelope;

namespace {

struct Series {
    std::vector<double> x, y;
};

// A day of a meter's samples at 4 Hz, with pauses and a one-sample spike: smooth, noisy and
// uneven, as a run is.
Series generated_run(std::size_t n) {
    Series s;
    double t = 1.0e6;
    unsigned noise = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        t += (i % 5000 == 4999) ? 60000.0 : 250.0;  // a pause now and then
        noise = noise * 1103515245u + 12345u;
        double v = 0.3 + 0.1 * std::sin(static_cast<double>(i) * 1e-3) + 1e-3 * static_cast<double>(noise >> 16) / 65536.0;
        if (i == n / 3) v = 5.0;
        if (i == n / 2) v = std::numeric_limits<double>::quiet_NaN();
        s.x.push_back(t);
        s.y.push_back(v);
    }
    return s;
}

}  // namespace

// Every column holds the smallest and largest value of exactly the points in its stretch of x,
// computed here from all points; a thinned series (every k-th point) would miss the spike.
TEST(MinMaxEnvelope, ColumnsHoldTheMinAndMaxOfAllTheirPoints) {
    for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{5000}, std::size_t{345600}}) {
        const Series s = generated_run(n);
        MinMaxEnvelope env(512);
        for (std::size_t i = 0; i < n; ++i) env.add(i, s.x[i], s.y[i]);
        const auto& cols = env.columns();
        ASSERT_LE(cols.size(), env.max_columns()) << n;
        if (n >= 1024) {
            EXPECT_GE(cols.size(), 512u) << n;
        }
        std::vector<MinMaxEnvelope::Column> want(cols.size());
        std::size_t taken = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(s.y[i])) continue;
            ++taken;
            const std::size_t k = env.column_width() > 0
                                      ? static_cast<std::size_t>(std::floor((s.x[i] - env.origin()) / env.column_width()))
                                      : 0;
            ASSERT_LT(k, want.size()) << n << " point " << i;
            auto& c = want[k];
            if (c.count == 0 || s.y[i] < c.min) {
                c.min = s.y[i];
                c.min_index = i;
            }
            if (c.count == 0 || s.y[i] > c.max) {
                c.max = s.y[i];
                c.max_index = i;
            }
            if (c.count == 0) c.first = i;
            ++c.count;
        }
        EXPECT_EQ(env.points(), taken);
        for (std::size_t k = 0; k < cols.size(); ++k) {
            EXPECT_EQ(cols[k].count, want[k].count) << n << " column " << k;
            if (want[k].count == 0) continue;
            EXPECT_EQ(cols[k].min, want[k].min) << n << " column " << k;
            EXPECT_EQ(cols[k].max, want[k].max) << n << " column " << k;
            EXPECT_EQ(cols[k].min_index, want[k].min_index) << n << " column " << k;
            EXPECT_EQ(cols[k].max_index, want[k].max_index) << n << " column " << k;
            EXPECT_EQ(cols[k].first, want[k].first) << n << " column " << k;
            EXPECT_EQ(cols[k].min_x, s.x[want[k].min_index]);
            EXPECT_EQ(cols[k].max_x, s.x[want[k].max_index]);
        }
        if (n > 3) {
            const auto top = std::max_element(cols.begin(), cols.end(),
                                              [](const auto& a, const auto& b) { return a.max < b.max; });
            EXPECT_EQ(top->max, 5.0);
            EXPECT_EQ(top->max_index, n / 3);
        }
    }
}

// Drawn as a line, a column gives its two points in the order of x; a column of one point once.
TEST(MinMaxEnvelope, PointsOfAColumnComeInTheOrderOfX) {
    MinMaxEnvelope env(4);
    env.add(0, 0.0, 1.0);
    env.add(1, 1.0, 9.0);  // width 1: one column per point while they fit
    env.add(2, 2.0, -3.0);
    std::vector<std::size_t> order;
    for (const auto& c : env.columns())
        MinMaxEnvelope::for_each_point(c, [&](double, double, std::size_t i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
    for (std::size_t i = 3; i < 16; ++i) env.add(i, static_cast<double>(i), i == 9 ? -7.0 : 0.5);
    ASSERT_LE(env.columns().size(), env.max_columns());
    std::vector<double> xs;
    for (const auto& c : env.columns())
        MinMaxEnvelope::for_each_point(c, [&](double x, double, std::size_t) { xs.push_back(x); });
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_NE(std::find(xs.begin(), xs.end(), 9.0), xs.end());  // the dip is drawn
    env.clear();
    EXPECT_EQ(env.points(), 0u);
    EXPECT_TRUE(env.columns().empty());
}
