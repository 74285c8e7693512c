/*
 * Checks the plotting code in two layers: first the range, search and sort arithmetic on plain
 * numbers, then the Plot widget with its inner QCustomPlot, which needs a running QApplication.
 * Widget tests share a fixture that gives each test a freshly shown plot and can turn a sample
 * into the pixel where it is drawn. Because pixels depend on the current axis ranges, tests add
 * points, fit the axes and replot before they send mouse events. Results come back through
 * getters, signals, the inner widget's axes and the files written, while scripted dialogs stand in
 * for the user's answers to file and message boxes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "scripted_dialogs.h"
#include "plot.h"
#include "plot_math.h"
#include "test_support.h"

namespace {

using Axis = Plot::Axis;
using plotmath::AxisRange;
using plotmath::TrackingSettings;

// Compares unequal even to itself, so a check that expects it has to ask isnan.
const double kNaNValue = std::numeric_limits<double>::quiet_NaN();

// ---- the arithmetic, without a display

TEST(PlotMath, FitRangeWidensByMarginsAndMinimumSpan) {
    // The expected range is a minimum and a span, not two ends. The settings are the lower margin,
    // the upper margin and the minimum span, the margins being fractions of the extent.
    struct Case {
        double lo, hi;
        TrackingSettings t;
        AxisRange expected;
    };
    // For -1..3 the extent is 4 and each margin 0.2, which gives -1.2 and a span of 4.4. A lone 50
    // gets a span of 5 around it; a lone 0 has no size to take 10% of, so it gets a span of 1.
    const Case cases[] = {
        {0, 100, {0.05, 0.05, 0}, {-5, 110}},
        {-1, 3, {0.05, 0.05, 0}, {-1.2, 4.4}},
        {3, -1, {0, 0, 0}, {-1, 4}},       // ends in either order
        {10, 10, {0.05, 0.05, 2}, {9, 2}},  // minimum span, centred
        {50, 50, {0.05, 0.05, 0}, {47.5, 5}},  // one value and no minimum: 10% of it
        {0, 0, {0, 0, 0}, {-0.5, 1}},
    };
    for (const Case& c : cases) {
        const AxisRange r = plotmath::fit_range(c.lo, c.hi, c.t);
        // A margin such as 0.05 has no exact binary form, so the ends are compared with a small
        // tolerance.
        EXPECT_NEAR(r.min, c.expected.min, 1e-12) << c.lo << ".." << c.hi;
        EXPECT_NEAR(r.span, c.expected.span, 1e-12) << c.lo << ".." << c.hi;
    }
}

TEST(PlotMath, ScrollSmoothKeepsSpanAndFollowsNewestValue) {
    // Room is kept at the upper end alone: a tenth of the span beyond the newest value.
    const TrackingSettings t{0.0, 0.1, 0.0};
    struct Case {
        AxisRange current;
        double hi;
        AxisRange expected;
    };
    // In the second case the margin is 0.1 * 20000 = 2000, so the upper edge goes to 27000 and the
    // minimum to 27000 - 20000 = 7000. In the third the axis covers 100..110 and stays there,
    // although the newest value is 50.
    const Case cases[] = {
        {{0, 20000}, 5000, {0, 20000}},        // inside: unchanged
        {{0, 20000}, 25000, {7000, 20000}},    // beyond: scrolls, newest 10% below the edge
        {{100, 10}, 50, {100, 10}},            // older data never scrolls back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plotmath::track(plotmath::Tracking::scroll_smooth, c.current, 0, c.hi, t), c.expected);
    }
    // This style takes its range from the data, 2..4, and drops the current one.
    EXPECT_EQ(plotmath::track(plotmath::Tracking::scale_min_max, {0, 1}, 2, 4, TrackingSettings{0, 0, 0}),
              (AxisRange{2, 2}));
}

TEST(PlotMath, NearestSortedAndStableSortByKey) {
    const std::vector<double> keys{1, 2, 2, 4, 8};
    const auto at = [&](std::size_t i) { return keys[i]; };
    // A tie goes to the lower key: 1.5 lies midway between 1 and 2 and gives index 0. Among equal
    // keys the first is named, so 2 and 3 both give index 1, not 2. Positions outside the keys
    // give the nearest end.
    const std::pair<double, std::size_t> cases[] = {{-5, 0}, {1.4, 0}, {1.5, 0}, {2, 1}, {3, 1}, {3.1, 3}, {100, 4}};
    for (const auto& [x, index] : cases) EXPECT_EQ(plotmath::nearest_sorted(keys.size(), at, x), index) << x;
    // With no keys there is no index to give, and 0 would be mistaken for one.
    EXPECT_EQ(plotmath::nearest_sorted(0, at, 1.0), std::nullopt);

    // The last number of a point is its sample, the order in which it was added. Sorting must
    // carry it along, since it is the only way back from a sorted place to the added one.
    std::vector<plotmath::KeyedPoint> points{
        {3, 0, 0}, {1, 0, 1}, {std::nan(""), 0, 2}, {3, 0, 3}, {1, 0, 4}, {0, 0, 5}};
    plotmath::sort_by_key(points);
    std::vector<std::int32_t> order;
    for (const auto& p : points) order.push_back(p.sample);
    // Equal keys keep their order of arrival, 1 before 4 and 0 before 3. Sample 2, whose key is
    // not a number, is dropped, as it has no place in a sorted list.
    EXPECT_EQ(order, (std::vector<std::int32_t>{5, 1, 4, 0, 3}));
}

// ---- the widget, offscreen

class PlotWidget : public ::testing::Test {
protected:
    // The size is fixed and the pending events are handled here, so that the inner widget is laid
    // out before a test asks where something is drawn.
    void SetUp() override {
        plot.resize(800, 600);
        plot.show();
        QApplication::processEvents();
    }
    // Found by type among the widget's children, which lets the tests look at axes and graphs that
    // Plot itself does not hand out.
    QCustomPlot* inner() { return plot.findChild<QCustomPlot*>(); }
    // Where a sample's point is drawn, in the inner widget's pixels.
    QPoint pixel(int ch, int sample) {
        // The sample must have a point: the check below records a failure but does not end the
        // call. The pixel holds for the present axis ranges only, so take it after the last fit
        // and replot.
        const auto p = plot.sample_point(ch, sample);
        EXPECT_TRUE(p.has_value());
        return QPoint(int(std::lround(inner()->xAxis->coordToPixel(p->first))),
                      int(std::lround(inner()->yAxis->coordToPixel(p->second))));
    }
    Plot plot;
};

TEST_F(PlotWidget, ChannelsByIndex) {
    EXPECT_EQ(plot.add_channel("Absorption"), 0);
    EXPECT_EQ(plot.add_channel("Attenuation"), 1);
    EXPECT_EQ(plot.add_channel("Extra", Qt::darkGreen), 2);
    // Channels added without a colour take theirs by position, red and then blue; a colour given
    // to add_channel or set later wins.
    EXPECT_EQ(plot.channel_colour(0), QColor(Qt::red));
    EXPECT_EQ(plot.channel_colour(1), QColor(Qt::blue));
    EXPECT_EQ(plot.channel_colour(2), QColor(Qt::darkGreen));
    plot.set_channel_colour(0, Qt::black);
    EXPECT_EQ(plot.channel_colour(0), QColor(Qt::black));
    EXPECT_TRUE(plot.in_legend(1));
    plot.set_in_legend(1, false);
    EXPECT_FALSE(plot.in_legend(1));
    plot.set_legend_visible(false);
    EXPECT_FALSE(plot.legend_visible());
    plot.set_title("Time Plot");
    EXPECT_EQ(plot.title(), QStringLiteral("Time Plot"));

    // Removing a channel moves the later ones down: "Extra" goes from index 2 to 1, so an index
    // kept from before a removal may name another channel.
    plot.remove_channel(1);
    ASSERT_EQ(plot.channel_count(), 2);
    EXPECT_EQ(plot.channel_title(1), QStringLiteral("Extra"));
    plot.add_point(5, 1, 1);  // no such channel: ignored
    plot.remove_all_channels();
    EXPECT_EQ(plot.channel_count(), 0);
    // Numbering starts again from 0 once the plot is empty, and the title may be left out.
    EXPECT_EQ(plot.add_channel(), 0);
}

TEST_F(PlotWidget, PointsAreAddedClearedAndReplaced) {
    const int ch = plot.add_channel("c");
    plot.add_point(ch, 0, 1);
    const std::vector<double> x{1, 2, 3}, y{10, 20, 30};
    plot.add_points(ch, x, y);
    EXPECT_EQ(plot.point_count(ch), 4);
    // Single and bulk additions share one count of samples: the lone point is sample 0, so sample
    // 2 is the second of the three added together.
    EXPECT_EQ(plot.sample_point(ch, 2), std::make_pair(2.0, 20.0));
    plot.clear(ch);
    EXPECT_EQ(plot.point_count(ch), 0);
    EXPECT_EQ(plot.sample_point(ch, 0), std::nullopt);
    // The two lists change places here, so points left over from before the clear could not pass
    // for the new ones.
    plot.set_points(ch, y, x);
    EXPECT_EQ(plot.point_count(ch), 3);
    EXPECT_EQ(plot.sample_point(ch, 0), std::make_pair(10.0, 1.0));
}

TEST_F(PlotWidget, MinSpanAndZoomToFitOverAllChannels) {
    // A scrolling style and a span set by hand are in force first; zoom_to_fit has to replace that
    // range with one that fits the data.
    plot.set_tracking_style(Axis::x, Plot::Tracking::scroll_smooth);
    plot.set_axis_min(Axis::x, 0);
    plot.set_axis_span(Axis::x, 20000);
    EXPECT_DOUBLE_EQ(plot.axis_min(Axis::x), 0);
    EXPECT_DOUBLE_EQ(plot.axis_span(Axis::x), 20000);

    const int a = plot.add_channel("a"), c = plot.add_channel("c");
    plot.add_point(a, 0, -1);
    plot.add_point(a, 50, 2);
    plot.add_point(c, 100, 3);
    plot.zoom_to_fit(Axis::x);
    plot.zoom_to_fit(Axis::y);
    // The extent spans both channels: x runs 0..100 and y runs -1..3, where 100 and 3 come from
    // the second channel. With the default margins of 5% that makes -5 with span 110, and -1.2
    // with span 4.4.
    EXPECT_NEAR(plot.axis_min(Axis::x), -5, 1e-9);
    EXPECT_NEAR(plot.axis_span(Axis::x), 110, 1e-9);
    EXPECT_NEAR(plot.axis_min(Axis::y), -1.2, 1e-9);
    EXPECT_NEAR(plot.axis_span(Axis::y), 4.4, 1e-9);
}

// The value extent is kept as points come rather than scanned at every draw: it must still
// forget what a clear removed, leave NaN values out and take points that arrive out of order.
TEST_F(PlotWidget, ZoomToFitFollowsTheValuesThePointsHoldNow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int ch = plot.add_channel("a");
    // Fits the y axis and takes the margins off again, so the checks can speak of the bare extent.
    // For 100..300 the axis is 90 with span 220; 220 / 1.1 = 200, and the ends come back as 90 +
    // 10 and 90 + 210.
    const auto fitted_y = [&] {
        plot.zoom_to_fit(Axis::y);
        // Widened by 5 % of the extent on each side.
        const double span = plot.axis_span(Axis::y) / 1.1;
        return std::make_pair(plot.axis_min(Axis::y) + 0.05 * span, plot.axis_min(Axis::y) + 1.05 * span);
    };
    const auto near = [](std::pair<double, double> got, double lo, double hi) {
        return std::abs(got.first - lo) < 1e-9 && std::abs(got.second - hi) < 1e-9;
    };
    plot.set_points(ch, std::vector<double>{0, 1, 2}, std::vector<double>{100, nan, 300});
    EXPECT_PRED3(near, fitted_y(), 100, 300);
    // The new values lie wholly outside the old extent, so an extent that was merged and not
    // replaced would still reach to 300.
    plot.set_points(ch, std::vector<double>{0, 1}, std::vector<double>{1, 2});
    EXPECT_PRED3(near, fitted_y(), 1, 2);
    // Appended values widen what is there: -4 lowers the minimum, while 1.5 falls inside 1..2 and
    // changes nothing.
    plot.add_points(ch, std::vector<double>{2, 3}, std::vector<double>{-4, 1.5});
    EXPECT_PRED3(near, fitted_y(), -4, 2);
    // x falls: the channel is sorted again, its values kept.
    plot.add_points(ch, std::vector<double>{0.5}, std::vector<double>{7});
    EXPECT_PRED3(near, fitted_y(), -4, 7);
    plot.clear(ch);
    // After the clear the channel holds one point but no value, which is not the same as an empty
    // channel.
    plot.add_point(ch, 0, nan);
    const double min_before = plot.axis_min(Axis::y), span_before = plot.axis_span(Axis::y);
    plot.zoom_to_fit(Axis::y);  // no value to fit: the axis stays
    EXPECT_EQ(plot.axis_min(Axis::y), min_before);
    EXPECT_EQ(plot.axis_span(Axis::y), span_before);
}

TEST_F(PlotWidget, ChannelsOnTheSecondAxisAreFittedThereAlone) {
    const int left = plot.add_channel("temperature"), right = plot.add_channel("pressure");
    plot.set_on_second_axis(right, true);
    EXPECT_TRUE(plot.on_second_axis(right));
    EXPECT_FALSE(plot.on_second_axis(left));
    EXPECT_TRUE(inner()->yAxis2->visible());
    // The two channels have very different extents, so an axis that also took in the other
    // channel's values would miss the numbers below.
    plot.set_points(left, std::vector<double>{0, 10}, std::vector<double>{4, 18});
    plot.set_points(right, std::vector<double>{0, 10}, std::vector<double>{0, 200});
    plot.fit_all();
    // Each axis holds its own channels, widened by the margins (5 % of the extent).
    EXPECT_NEAR(plot.axis_min(Axis::y), 3.3, 1e-9);
    // 4..18 is an extent of 14 with margins of 0.7, hence 3.3 and a span of 15.4.
    EXPECT_NEAR(plot.axis_span(Axis::y), 15.4, 1e-9);
    // This range is given as its two ends, not as minimum and span: 0..200 widened by 10 on each
    // side.
    EXPECT_NEAR(plot.second_axis_range().first, -10, 1e-9);
    EXPECT_NEAR(plot.second_axis_range().second, 210, 1e-9);
    plot.set_second_axis_reversed(true);
    EXPECT_TRUE(inner()->yAxis2->rangeReversed());
    EXPECT_FALSE(inner()->yAxis->rangeReversed());
    plot.set_on_second_axis(right, false);
    // The second axis is shown only while a channel stands on it; its last one has just left.
    EXPECT_FALSE(inner()->yAxis2->visible());
}

TEST_F(PlotWidget, ShiftMovesEveryPointAlongXAndKeepsItsSample) {
    const int ch = plot.add_channel("ctd");
    // The x values do not rise, so the points are kept in another order than they were added, and
    // the shift must still leave each sample number with its own point.
    const std::vector<double> x{3, 1, 2}, y{30, 10, 20};
    plot.set_points(ch, x, y);
    plot.shift_x(ch, -3500);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(plot.sample_point(ch, k), std::make_pair(x[std::size_t(k)] - 3500, y[std::size_t(k)])) << k;
    // Whole numbers of this size are exact in a double, so shifting back restores the very same
    // value.
    plot.shift_x(ch, 3500);
    EXPECT_EQ(plot.sample_point(ch, 0), std::make_pair(3.0, 30.0));
}

// Points set again where the channel's points stand only get new values; whatever the channel
// held before, it ends as a fresh plot given the same points does: the same point for every
// sample, the same extents.
TEST_F(PlotWidget, PointsSetAgainEqualAFreshPlotOfThem) {
    const double nan = kNaNValue;
    struct Case {
        const char* name;
        std::vector<double> keys_before, keys_after;
        bool pending = false;  // the first points are not drawn yet
    };
    // Key 1 stands at samples 1 and 3, so the order among equal keys is tested as well.
    const std::vector<double> rising{0, 1, 2, 3, 4, 5}, unsorted{4, 1, 5, 1, 0, 2};
    // The first three cases give the same keys again, where new values are enough. In the next
    // three the keys differ: sample 4 goes from 0 to 3, a missing key becomes a number, or the
    // last point is gone, so the old sorted order no longer fits.
    const Case cases[] = {
        {"rising", rising, rising},
        {"unsorted", unsorted, unsorted},
        {"a key not a number", {4, nan, 5, 1, 0, 2}, {4, nan, 5, 1, 0, 2}},
        {"one key moved", unsorted, {4, 1, 5, 1, 3, 2}},
        {"a key becomes a number", {4, nan, 5, 1, 0, 2}, unsorted},
        {"fewer points", unsorted, {4, 1, 5, 1, 0}},
        {"still pending", unsorted, unsorted, true},
    };
    // The new values reach from -1 to 7 against 0.1 to 0.6 before, so an extent left from the
    // first set would show. The value that is not a number must end as a gap, not as an extent.
    const std::vector<double> before{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, after{-1, 7, nan, 2, 3.5, -0.25};
    for (const Axis key : {Axis::x, Axis::y})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (key == Axis::x ? ", keyed on x" : ", keyed on y"));
            // x and y of each point, the keys along the key axis.
            const auto set = [key](Plot& p, int ch, const std::vector<double>& keys, const std::vector<double>& values) {
                // One case has five keys for six values; the list is cut so that x and y have the
                // same length.
                const std::span<const double> v = std::span(values).first(keys.size());
                if (key == Axis::x) p.set_points(ch, keys, v);
                else p.set_points(ch, v, keys);
            };
            // The reference gets the final points once and nothing else, so it has no earlier
            // state that could leak into the comparison.
            Plot fresh;
            fresh.set_key_axis(key);
            const int f = fresh.add_channel("a");
            set(fresh, f, c.keys_after, after);
            // The fixture's plot serves all the rounds, so the key axis is set and the old
            // channels are removed before a new one is filled.
            plot.set_key_axis(key);
            plot.remove_all_channels();
            const int ch = plot.add_channel("a");
            set(plot, ch, c.keys_before, before);
            // Drawing takes in the points added so far. Without it the second set meets points
            // that are still waiting, which is what the pending case is for.
            if (!c.pending) plot.replot();
            set(plot, ch, c.keys_after, after);
            ASSERT_EQ(plot.point_count(ch), fresh.point_count(f));
            for (int s = 0; s < fresh.point_count(f); ++s) {
                const auto want = fresh.sample_point(f, s), got = plot.sample_point(ch, s);
                // A sample whose key is not a number has no point, and both plots must agree on
                // that before either value is read.
                ASSERT_EQ(got.has_value(), want.has_value()) << "sample " << s;
                if (!want) continue;
                // A value that is not a number: the same gap in both.
                const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
                EXPECT_PRED2(same, got->first, want->first) << "sample " << s;
                EXPECT_PRED2(same, got->second, want->second) << "sample " << s;
            }
            for (const Axis a : {Axis::x, Axis::y}) {
                fresh.zoom_to_fit(a);
                plot.zoom_to_fit(a);
                // Compared exactly: the same points have to give the same extent, and the same
                // arithmetic then gives the same range.
                EXPECT_EQ(plot.axis_min(a), fresh.axis_min(a));
                EXPECT_EQ(plot.axis_span(a), fresh.axis_span(a));
            }
        }
}

// A profile keyed on pressure is sorted and drawn along y; its points, extents, shifts and
// cursors still speak x and y.
TEST_F(PlotWidget, AProfileKeyedOnYKeepsItsPointsInXAndY) {
    const int ch = plot.add_channel("a");
    plot.add_point(ch, 1, 1);
    // The order in which points are kept depends on the key axis, so changing it empties the
    // channels; set it before adding data.
    plot.set_key_axis(Axis::y);
    EXPECT_EQ(plot.key_axis(), Axis::y);
    EXPECT_EQ(plot.point_count(ch), 0);  // emptied
    const std::vector<double> x{0.3, 0.1, 0.2, 0.5}, y{5, 1, 3, 2};
    plot.set_points(ch, x, y);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(plot.sample_point(ch, k), std::make_pair(x[std::size_t(k)], y[std::size_t(k)])) << k;
    // Taken once and used again after the key axis goes back to x below: the graph stays the same
    // object and only changes its axes.
    auto* graph = inner()->graph(ch);
    EXPECT_EQ(graph->keyAxis(), inner()->yAxis);
    EXPECT_EQ(graph->dataMainKey(0), 1.0);  // sorted by pressure
    EXPECT_EQ(graph->dataMainKey(3), 5.0);
    // Without margins the fitted axes hold the bare extents, 0.1..0.5 along x and 1..5 along y.
    plot.set_tracking_settings(Axis::x, {0, 0, 0});
    plot.set_tracking_settings(Axis::y, {0, 0, 0});
    plot.fit_all();
    EXPECT_DOUBLE_EQ(plot.axis_min(Axis::x), 0.1);
    EXPECT_DOUBLE_EQ(plot.axis_span(Axis::x), 0.4);
    EXPECT_DOUBLE_EQ(plot.axis_min(Axis::y), 1);
    EXPECT_DOUBLE_EQ(plot.axis_span(Axis::y), 4);
    // Here x is the value and not the key, so the shift must change the values and their kept
    // extent too: the smallest x becomes 0.1 + 1 = 1.1.
    plot.shift_x(ch, 1);
    EXPECT_EQ(plot.sample_point(ch, 0), std::make_pair(1.3, 5.0));
    plot.zoom_to_fit(Axis::x);
    EXPECT_DOUBLE_EQ(plot.axis_min(Axis::x), 1.1);
    // Cursors across y stand on the nearest pressure.
    plot.set_cursor_axis(Axis::y);
    plot.set_cursor_pressed(true);
    EXPECT_EQ(plot.cursor_value(0), 2.0);  // a third down 1..5 is 2.33
    EXPECT_EQ(plot.cursor_value(1), 3.0);  // two thirds, 3.67: 3 is nearer than 5
    // The second value axis belongs to channels keyed on x.
    plot.set_on_second_axis(ch, true);
    // The request is ignored for a channel keyed on y; it does not fail.
    EXPECT_FALSE(plot.on_second_axis(ch));
    plot.set_key_axis(Axis::x);
    EXPECT_EQ(graph->keyAxis(), inner()->xAxis);
    EXPECT_EQ(plot.point_count(ch), 0);
}

TEST_F(PlotWidget, TrackingFollowsDataUntilTheUserZoomsAndResumeReturnsToIt) {
    const int ch = plot.add_channel("a");
    plot.set_tracking_settings(Axis::x, {0, 0, 0});
    plot.set_axis_min(Axis::x, 0);
    plot.set_axis_span(Axis::x, 10);
    // The x values run 0..25 while the axis keeps its span of 10. With no margin the newest point
    // sits on the edge, so the minimum becomes 25 - 10 = 15 once the plot is redrawn.
    for (int i = 0; i <= 25; ++i) plot.add_point(ch, i, i % 3);
    plot.replot();
    EXPECT_DOUBLE_EQ(plot.axis_min(Axis::x), 15);  // scrolled: the newest point at the edge
    EXPECT_DOUBLE_EQ(plot.axis_span(Axis::x), 10);
    EXPECT_TRUE(plot.tracking());

    plot.set_select_pressed(true);
    const QPointF centre = inner()->axisRect()->rect().center();
    // Wheel angles count in eighths of a degree, so 120 is one ordinary notch, here turned away
    // from the user, which zooms in. The event goes straight to the inner widget, at the centre of
    // its drawing area.
    QWheelEvent wheel(centre, inner()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(inner(), &wheel);
    // A zoom by hand ends tracking, or the next point would pull the view back from where the user
    // put it.
    EXPECT_FALSE(plot.tracking());
    EXPECT_LT(plot.axis_span(Axis::x), 10);

    plot.set_cursor_pressed(true);
    // Resume returns the whole toolbar to rest: tracking is on again and neither button stays
    // pressed.
    plot.resume();
    EXPECT_TRUE(plot.tracking());
    EXPECT_FALSE(plot.select_pressed());
    EXPECT_FALSE(plot.cursor_pressed());
}

// One list of keys and the way they are added: bulk uses set_points, otherwise add_point is called
// for one point at a time.
struct ClickCase {
    const char* name;
    std::vector<double> x;
    bool bulk;
    // Keyed on y: the list is the points' y (a pressure), and x grows with the sample.
    bool on_y = false;
};

// GoogleTest finds this by the argument's type and prints the case's name in a failure, where it
// would otherwise dump the raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture's plot with a parameter, so the one test below runs once for each case listed
// after it.
class PlotClick : public PlotWidget, public ::testing::WithParamInterface<ClickCase> {};

// Each point is clicked where it is drawn; the click names the order in which it was added,
// also when x does not grow (values against pressure) and when one x is not a number.
TEST_P(PlotClick, ClickOnPointGivesItsSampleIndex) {
    std::vector<double> x = GetParam().x, y;
    // The other coordinate grows by 10 per sample, so points with the same key, such as samples 1
    // and 3 at key 1, are still drawn apart and can be clicked one by one.
    for (std::size_t i = 0; i < x.size(); ++i) y.push_back(10.0 * double(i));
    if (GetParam().on_y) {
        plot.set_key_axis(Axis::y);
        std::swap(x, y);
    }
    // Refers to the case's own list, which the swap above did not touch, so it holds the keys
    // whichever axis they lie on.
    const auto& keys = GetParam().x;
    // An empty channel ahead of the profile gives the latter index 1, so a click reported for
    // channel 0 by default would be noticed.
    plot.add_channel("other");
    const int ch = plot.add_channel("profile");
    // With lines off and markers on, a click has to meet a point and not a line between two of
    // them.
    plot.set_lines(ch, false);
    plot.set_markers(ch, true);
    if (GetParam().bulk) {
        plot.set_points(ch, x, y);
    } else {
        for (std::size_t i = 0; i < x.size(); ++i) plot.add_point(ch, x[i], y[i]);
    }
    // Fitting comes before clicking: each point must lie inside the drawing area, and pixel()
    // reads the ranges set here.
    plot.zoom_to_fit(Axis::x);
    plot.zoom_to_fit(Axis::y);
    plot.replot();

    std::vector<std::pair<int, int>> clicks;
    // The connection is direct, so the list is already filled when mouseClick returns.
    QObject::connect(&plot, &Plot::point_clicked, [&](int c, int s) { clicks.emplace_back(c, s); });
    std::vector<std::pair<int, int>> expected;
    for (int s = 0; s < int(x.size()); ++s) {
        // A point whose key is not a number is not drawn and cannot be clicked, but it still uses
        // up its number: for the keys 2, NaN, 1, 3 the clicks must name samples 0, 2 and 3.
        if (std::isnan(keys[std::size_t(s)])) {
            EXPECT_EQ(plot.sample_point(ch, s), std::nullopt);
            continue;
        }
        QTest::mouseClick(inner(), Qt::LeftButton, Qt::NoModifier, pixel(ch, s));
        expected.emplace_back(ch, s);
    }
    // The whole lists are compared, so a click that finds nothing, or that is reported twice,
    // fails as well as a wrong index.
    EXPECT_EQ(clicks, expected);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The names become part of the test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlotClick,
                         ::testing::Values(ClickCase{"x_grows", {0, 1, 2, 3, 4, 5, 6}, false},
                                           ClickCase{"x_grows_bulk", {0, 1, 2, 3, 4, 5, 6}, true},
                                           ClickCase{"x_falls_and_repeats", {5, 1, 4, 1, 3, 9, 2, 6}, false},
                                           ClickCase{"x_falls_bulk", {5, 1, 4, 1, 3, 9, 2, 6}, true},
                                           ClickCase{"x_not_a_number", {2, kNaN, 1, 3}, false},
                                           ClickCase{"keyed_on_y_falls_bulk", {5, 1, 4, 1, 3, 9, 2, 6}, true, true},
                                           ClickCase{"keyed_on_y_not_a_number", {2, kNaN, 1, 3}, false, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PlotWidget, CursorsStandOnDataAndReportTheirMoves) {
    const int ch = plot.add_channel("a");
    for (int i = 0; i <= 10; ++i) plot.add_point(ch, 100.0 * i, std::sin(i));
    plot.zoom_to_fit(Axis::x);
    plot.zoom_to_fit(Axis::y);
    plot.replot();

    std::vector<int> updates;
    QObject::connect(&plot, &Plot::cursor_update, [&](int c) { updates.push_back(c); });
    plot.set_cursor_pressed(true);
    // Pressing the button places both cursors and reports each of them once, in order.
    EXPECT_EQ(updates, (std::vector<int>{0, 1}));
    // Shown on data points a third and two thirds across.
    EXPECT_DOUBLE_EQ(plot.cursor_x(0), 300);
    EXPECT_DOUBLE_EQ(plot.cursor_x(1), 700);

    // A position set from code is taken as it is: it neither snaps to a point nor stops at the end
    // of the data, unlike a drag.
    plot.set_cursor_x(1, 1500.9);
    EXPECT_DOUBLE_EQ(plot.cursor_x(1), 1500.9);
    plot.set_cursor_x(1, 700);
    plot.replot();

    // Drag cursor 0 to just beside the point at x = 520: it snaps onto 500.
    updates.clear();
    const int y = int(inner()->axisRect()->rect().center().y());
    // The press has to land on the cursor's line, so its pixel is worked out from the value 300
    // just before.
    const QPoint from(int(std::lround(inner()->xAxis->coordToPixel(300))), y);
    const QPoint to(int(std::lround(inner()->xAxis->coordToPixel(520))), y);
    QTest::mousePress(inner(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(inner(), to);
    QTest::mouseRelease(inner(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_DOUBLE_EQ(plot.cursor_x(0), 500);
    // The other cursor must not be moved by the drag, and the last update names the one that was.
    EXPECT_DOUBLE_EQ(plot.cursor_x(1), 700);
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), 0);
}

TEST_F(PlotWidget, AScaledAxisShowsSecondsFromItsOrigin) {
    const int ch = plot.add_channel("a");
    for (int i = 0; i <= 60; ++i) plot.add_point(ch, 10250.0 + 1000.0 * i, std::sin(i));
    plot.set_axis_label(Axis::x, "Time (s from the first sample)");
    // The origin, the factor and the unit change what is shown, not the data: 24750 reads as
    // (24750 - 10250) * 0.001 = 14.5.
    plot.set_axis_scale(Axis::x, 10250.0, 1e-3, "s");
    plot.zoom_to_fit(Axis::x);
    plot.replot();
    EXPECT_EQ(plot.axis_label(Axis::x), "Time (s from the first sample)");
    EXPECT_EQ(plot.axis_text(Axis::x, 24750.0), "14.5");
    const QVector<QString> labels = inner()->xAxis->tickVectorLabels();
    ASSERT_GE(labels.size(), 3);
    // The origin 10250 is not a round number in the data's own units, so a tick labelled 0 shows
    // that ticks are placed on round values of the scaled axis.
    EXPECT_TRUE(labels.contains("0")) << labels.join(' ').toStdString();
    const QVector<double> ticks = inner()->xAxis->tickVector();
    for (int i = 0; i < labels.size(); ++i) {
        bool ok = false;
        const double shown = labels[i].toDouble(&ok);
        ASSERT_TRUE(ok) << labels[i].toStdString();
        // Each label is turned back into a number and compared with its own tick, so a label that
        // was rounded away from its position would fail.
        EXPECT_NEAR(shown, (ticks[i] - 10250.0) / 1000.0, 1e-9) << labels[i].toStdString();
    }
}

// The cursors' values stand in the toolbar row, clear of the data and of each other, with the
// axis's unit; across x, or across y for a profile.
TEST_F(PlotWidget, CursorValuesAreReadOutBesideTheToolbarNeverOverTheData) {
    const int ch = plot.add_channel("a");
    for (int i = 0; i <= 10; ++i) plot.add_point(ch, 1000.0 + 100.0 * i, 2.0 * i);
    plot.set_axis_scale(Axis::x, 1000.0, 1e-3, "s");
    plot.zoom_to_fit(Axis::x);
    plot.zoom_to_fit(Axis::y);
    plot.replot();
    QLabel* readout = plot.cursor_readout_label();
    ASSERT_NE(readout, nullptr);
    // isHidden asks about the label itself, whether or not its parent is on screen.
    EXPECT_TRUE(readout->isHidden());
    plot.set_cursor_pressed(true);
    QApplication::processEvents();
    EXPECT_FALSE(readout->isHidden());
    // The fitted axis runs from 950 to 2050, so the cursors land on the points at 1300 and 1700,
    // which are 0.3 and 0.7 s from the origin.
    EXPECT_EQ(plot.cursor_readout(), "Cursor 1: 0.3 s   Cursor 2: 0.7 s");
    // Cursors close together: still one line of text, above the plot's drawing area.
    plot.set_cursor_value(1, 1400.0);
    EXPECT_EQ(plot.cursor_readout(), "Cursor 1: 0.3 s   Cursor 2: 0.4 s");
    // The layout is brought up to date before positions are read from it.
    QApplication::processEvents();
    // The drawing area is known in the inner widget's coordinates and the label in its own; both
    // are mapped to the plot so that they can be compared.
    const QRect drawing(inner()->mapTo(&plot, inner()->axisRect()->rect().topLeft()), inner()->axisRect()->rect().size());
    const QRect text(readout->mapTo(&plot, QPoint(0, 0)), readout->size());
    EXPECT_FALSE(text.intersects(drawing));
    EXPECT_LE(text.bottom(), inner()->mapTo(&plot, QPoint(0, 0)).y());

    // Across y: horizontal lines at values of y, snapped onto the data.
    plot.set_cursor_axis(Axis::y);
    plot.set_axis_scale(Axis::y, 0, 1, "dbar");
    EXPECT_EQ(plot.cursor_axis(), Axis::y);
    const int y = int(std::lround(inner()->yAxis->coordToPixel(plot.cursor_value(0))));
    const int x = int(inner()->axisRect()->rect().center().x());
    // The points lie 2 apart in y, so 13.1 is 0.9 from 14 and 1.1 from 12, and the cursor must
    // snap to 14.
    const QPoint to(x, int(std::lround(inner()->yAxis->coordToPixel(13.1))));
    QTest::mousePress(inner(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QTest::mouseMove(inner(), to);
    QTest::mouseRelease(inner(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_DOUBLE_EQ(plot.cursor_value(0), 14.0);
    EXPECT_TRUE(plot.cursor_readout().startsWith("Cursor 1: 14 dbar")) << plot.cursor_readout().toStdString();
}

TEST_F(PlotWidget, SelectExplainsItselfAndResumeShowsAllTheDataAgain) {
    QToolButton* select = nullptr;
    QToolButton* resume = nullptr;
    // The buttons are looked up by the text a user reads, so renaming one means changing it here
    // as well.
    for (QToolButton* b : plot.findChildren<QToolButton*>()) {
        if (b->text() == "Select") select = b;
        if (b->text() == "Resume") resume = b;
    }
    ASSERT_NE(select, nullptr);
    ASSERT_NE(resume, nullptr);
    EXPECT_TRUE(select->toolTip().contains("drag")) << select->toolTip().toStdString();
    EXPECT_TRUE(select->toolTip().contains("wheel")) << select->toolTip().toStdString();
    EXPECT_FALSE(resume->toolTip().isEmpty());

    const int ch = plot.add_channel("a");
    for (int i = 0; i <= 20; ++i) plot.add_point(ch, i, i % 4);
    plot.fit_all();
    plot.replot();
    // The fitted range is the mark to come back to: no points are added after it, so Resume must
    // end on exactly these numbers.
    const double min = plot.axis_min(Axis::x), span = plot.axis_span(Axis::x);
    QSignalSpy moved(&plot, &Plot::view_moved_by_user);
    // A drag moves the view only while Select is pressed. The spy above is in place before the
    // drag, so no signal is missed.
    select->click();
    const QPoint from = inner()->axisRect()->rect().center();
    QTest::mousePress(inner(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(inner(), from + QPoint(120, 40));
    QTest::mouseRelease(inner(), Qt::LeftButton, Qt::NoModifier, from + QPoint(120, 40));
    EXPECT_GT(moved.count(), 0);
    // The pointer goes 120 pixels sideways, so the x range has to have moved, not just y.
    EXPECT_NE(plot.axis_min(Axis::x), min);
    resume->click();
    // The range is read after a redraw, which is when tracking puts the axes back on the data.
    plot.replot();
    EXPECT_FALSE(plot.select_pressed());
    EXPECT_TRUE(plot.tracking());
    EXPECT_DOUBLE_EQ(plot.axis_min(Axis::x), min);
    EXPECT_DOUBLE_EQ(plot.axis_span(Axis::x), span);
}

TEST_F(PlotWidget, ExportedPicturesCarryTheAxisTitles) {
    const int ch = plot.add_channel("a");
    for (int i = 0; i < 50; ++i) plot.add_point(ch, 400 + 5 * i, std::cos(i / 10.0));
    plot.set_axis_label(Axis::x, "Wavelength (nm)");
    plot.set_axis_label(Axis::y, "a, c (1/m)");
    plot.fit_all();
    vxtest::TempDir dir;
    const std::string svg = dir.path("p.svg");
    // SVG keeps these titles as readable text, so they can be searched for in the file. Neither
    // holds a character that XML would have to escape.
    ASSERT_NO_THROW(plot.save_image(Plot::ImageFormat::svg, QString::fromStdString(svg)));
    const std::string text = vxtest::read_file(svg);
    EXPECT_NE(text.find("Wavelength (nm)"), std::string::npos);
    EXPECT_NE(text.find("a, c (1/m)"), std::string::npos);
}

TEST_F(PlotWidget, ToolbarButtonsShowAndHide) {
    plot.set_select_button_visible(false);
    plot.set_cursor_button_visible(false);
    EXPECT_FALSE(plot.select_button_visible());
    EXPECT_FALSE(plot.cursor_button_visible());
    plot.set_cursor_button_visible(true);
    EXPECT_TRUE(plot.cursor_button_visible());
}

// A menu entry, the name given to its file dialog, and the bytes the written file must begin with.
struct ImageCase {
    const char* action;
    const char* file;
    std::string magic;
};

TEST_F(PlotWidget, SavesPngPdfAndSvgThroughTheContextMenu) {
    const int ch = plot.add_channel("a");
    for (int i = 0; i < 200; ++i) plot.add_point(ch, i, std::cos(i / 10.0));
    plot.zoom_to_fit(Axis::x);
    plot.zoom_to_fit(Axis::y);

    vxtest::TempDir dir;
    QStringList failures;
    ScriptedDialogs dialogs([&](const QString& t) { failures << t; });
    // The plot is handed a pointer, so the scripted dialogs have to outlive the menu actions
    // triggered below. Whatever departs from the script is collected in failures.
    plot.set_dialogs(&dialogs);
    const ImageCase cases[] = {
        {"Save as PNG...", "p.png", "\x89PNG"},
        {"Save as PDF...", "p.pdf", "%PDF"},
        {"Save as SVG...", "p", "<?xml"},  // the suffix is added
    };
    for (const ImageCase& c : cases) {
        QAction* action = nullptr;
        for (QAction* a : plot.context_menu()->actions())
            if (a->text() == QString::fromLatin1(c.action)) action = a;
        ASSERT_NE(action, nullptr) << c.action;
        // The answer is queued first, because triggering the action asks for the file name before
        // it returns.
        dialogs.answer_save(QString::fromStdString(dir.path(c.file)));
        action->trigger();
        const std::string path = dir.path(c.file) + (std::string(c.file) == "p" ? ".svg" : "");
        const std::string bytes = vxtest::read_file(path);
        // A file holding little more than its opening bytes would match the magic, so the size is
        // checked too.
        ASSERT_GT(bytes.size(), 100u) << path;
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic) << path;
    }
    EXPECT_NE(vxtest::read_file(dir.path("p.svg")).find("<svg"), std::string::npos);
    // One file dialog for each save, and its title is the menu entry without the dots.
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Save as PNG"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    // A cancelled dialog writes nothing; a file that cannot be written says so.
    dialogs.answer_save(std::nullopt);
    plot.context_menu()->actions()[0]->trigger();
    // The target lies below an ordinary file, which cannot act as a folder, so the write fails.
    // Both the file name and the reply to the error box are queued before the action runs.
    dialogs.answer_save(QString::fromStdString(dir.write("f", "x") + "/x.png")).answer_message(QMessageBox::Ok);
    plot.context_menu()->actions()[0]->trigger();
    // One message in all: the cancelled save must not have raised one.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].caption, QStringLiteral("Error Saving Image"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

// A picture is written as every output is: its bytes go to a new file of a name no one can
// guess beside the target, renamed over it when whole. A link planted at the name the file
// beside it would once have had, or a link left at the target that points nowhere yet, sends
// nothing anywhere else; the mode of a replaced file stays; a failure names the file and why.
TEST_F(PlotWidget, PicturesGoThroughTheOneWriterAndNoPlantedLinkIsFollowed) {
    namespace fs = std::filesystem;
    const int ch = plot.add_channel("a");
    for (int i = 0; i < 100; ++i) plot.add_point(ch, i, std::sin(i / 9.0));
    plot.fit_all();
    // Two folders, so that anything written through a link shows up outside the one the pictures
    // go to.
    vxtest::TempDir dir, elsewhere;
    const std::string victim = elsewhere.write("victim", "precious");
    struct Case {
        Plot::ImageFormat format;
        const char* name;
        std::string magic;
    };
    const Case cases[] = {{Plot::ImageFormat::png, "p.png", "\x89PNG"},
                          {Plot::ImageFormat::pdf, "p.pdf", "%PDF"},
                          {Plot::ImageFormat::svg, "p.svg", "<?xml"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.path(c.name);
        // The link stands beside the target under a fixed, foreseeable name and leads to a file
        // with known content. A writer that opened that name would overwrite the content.
        fs::create_symlink(victim, out + ".part");
        ASSERT_NO_THROW(plot.save_image(c.format, QString::fromStdString(out)));
        EXPECT_EQ(vxtest::read_file(victim), "precious");
        EXPECT_FALSE(fs::is_symlink(out));
        const std::string bytes = vxtest::read_file(out);
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
        EXPECT_TRUE(vxtest::partial_files(out).empty());
        // The link is neither followed nor removed, since it does not belong to the writer.
        EXPECT_EQ(fs::read_symlink(out + ".part"), victim);
    }
    // What is written is what was drawn.
    EXPECT_EQ(vxtest::read_file(dir.path("p.png")), plot.image_bytes(Plot::ImageFormat::png).toStdString());

    // A link at the target to a file not there yet makes no file where it points: the picture
    // takes the link's place.
    const std::string planted = dir.path("planted.png"), where = elsewhere.path("made.png");
    // Opening this path for writing would follow the link and create the file in the other folder;
    // renaming a finished file over it replaces the link itself.
    fs::create_symlink(where, planted);
    plot.save_image(Plot::ImageFormat::png, QString::fromStdString(planted));
    EXPECT_FALSE(fs::exists(where));
    EXPECT_FALSE(fs::is_symlink(planted));
    EXPECT_EQ(vxtest::read_file(planted).substr(0, 4), "\x89PNG");

    // A replaced file keeps its mode.
    const std::string own = dir.write("own.png", "old");
    // The saved picture is a new file with a mode of its own, so the old one's has to be carried
    // over. Owner-only access is a mode that a fresh file would not usually get.
    fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write);
    plot.save_image(Plot::ImageFormat::png, QString::fromStdString(own));
    // The mask leaves the plain read, write and execute bits and drops special ones such as
    // set-user-ID.
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(vxtest::read_file(own).substr(0, 4), "\x89PNG");

    // A folder that is not there: the message names the file and the system's reason, and
    // nothing is left behind.
    const std::string lost = dir.path("no such folder") + "/p.png";
    try {
        plot.save_image(Plot::ImageFormat::pdf, QString::fromStdString(lost));
        // Reached only if nothing was thrown; without it a silent success would pass the test.
        ADD_FAILURE() << "saved into a folder that is not there";
    } catch (const vx::Error& e) {
        EXPECT_NE(std::string(e.what()).find(lost + ": No such file or directory"), std::string::npos) << e.what();
    }
    QStringList failures;
    ScriptedDialogs dialogs([&](const QString& t) { failures << t; });
    plot.set_dialogs(&dialogs);
    // The same failure through the menu: there it must end as a message box with the same file
    // name and reason, not as an exception.
    dialogs.answer_save(QString::fromStdString(lost)).answer_message(QMessageBox::Ok);
    plot.context_menu()->actions()[1]->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].caption, QStringLiteral("Error Saving Image"));
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QString::fromStdString(lost + ": No such file or directory")))
        << dialogs.messages()[0].text.toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

// How fast it is, bench/views_bench measures; here, that a million points are all kept.
TEST_F(PlotWidget, LargeDataIsKeptWhole) {
    const int rising = plot.add_channel("rising"), profile = plot.add_channel("profile");
    constexpr int n = 1'000'000;
    for (int i = 0; i < n; ++i) plot.add_point(rising, i * 0.1, std::sin(i * 0.001));
    std::vector<double> x(200'000), y(200'000);
    // Here x swings back and forth while y grows, so the keys arrive unsorted, unlike those of the
    // first channel.
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = std::sin(double(i) * 0.37);
        y[i] = double(i);
    }
    plot.set_points(profile, x, y);
    plot.zoom_to_fit(Axis::x);
    plot.zoom_to_fit(Axis::y);
    plot.replot();
    // The new x values begin at 100000, just past the last one at 99999.9, so the channel stays in
    // order.
    for (int i = 0; i < 1000; ++i) plot.add_point(rising, n * 0.1 + i, 0);  // the live case: appended
    plot.replot();
    EXPECT_EQ(plot.point_count(rising), n + 1000);
    // After 200,000 points were sorted by x, a sample from the middle must still lead to the exact
    // pair it was added with.
    EXPECT_EQ(plot.sample_point(profile, 123456), std::make_pair(x[123456], 123456.0));
}

}  // namespace
