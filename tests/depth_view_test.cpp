/*
 * Drives the depth view as a user would and compares what it plots with values computed straight
 * from the data set. A data set with merged CTD records goes in through AttachData, the two
 * wavelength bars choose an index into the corrected a and c series, and each sample becomes a
 * point of that value against its pressure. Graph 0 holds absorption and graph 1 attenuation.
 * Clicks on points and the Grab button end in the recording host, whose lines and ranges the tests
 * read back. Samples must be loaded and records merged before the view is attached, or there are
 * no pressures to plot.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "depth_view.h"
#include "plot.h"
#include "view_test_support.h"
#include "vxh_data.h"

namespace {

using Axis = Plot::Axis;
using Points = vxtest::Points;

// The base fixture supplies the view under test and the host that records its calls. The helpers
// here prepare data and compute expected points without asking the view, so an error in its
// drawing cannot also hide in the expectation.
class DepthView : public vxtest::ViewTest<TFr_Depth> {
protected:

    // The example cast with its CTD profile merged, as "Load CTD Data" leaves it.
    static void load_merged(VXH_Data& d) {
        d.load(vxtest::kCast, false);
        d.ctd_raw.load_ctd(vxtest::kCastCtd, 1, 3, 5, 2);
        // The merge comes last because it needs both samples and raw records; with either missing
        // it changes nothing and the flag stays false. ASSERT_TRUE requires a function that
        // returns void, hence the data set passed by reference.
        d.merge_ctd();
        ASSERT_TRUE(d.ctd_merged);
    }

    // The corrected series against the pressure of every sample that has a record.
    static Points profile(const VXH_Data& d, VXH_Data::Channel channel, int k) {
        const std::vector<double> v = d.corrected_series(channel, std::size_t(k));
        Points out;
        // Value and pressure are paired by sample index, so the shorter list sets the end: 30
        // values with 10 records give 10 points.
        for (std::size_t i = 0; i < std::min(v.size(), d.ctd_per_sample.records.size()); ++i)
            out.emplace_back(v[i], d.ctd_per_sample.records[i].pressure);
        return out;
    }

    // Reaches the QCustomPlot inside the plot widget, for pixel positions, direct axis ranges and
    // mouse events.
    QCustomPlot* inner() { return view.iXYPlot1->findChild<QCustomPlot*>(); }
};

TEST_F(DepthView, StartsWithItsControlsAsDesigned) {
    EXPECT_EQ(view.iXYPlot1->title(), "a and c against pressure");
    EXPECT_EQ(view.iXYPlot1->axis_label(Axis::x), "a, c (1/m)");
    EXPECT_EQ(view.iXYPlot1->axis_label(Axis::y), "Pressure (dbar)");
    EXPECT_EQ(view.iXYPlot1->channel_title(0), "Absorption");
    EXPECT_EQ(view.iXYPlot1->channel_title(1), "Attenuation");
    // Until data is attached the labels carry no number; afterwards they show the wavelength at
    // the bar's position.
    EXPECT_EQ(view.L_awl->text(), "a wavelength");
    EXPECT_EQ(view.L_cwl->text(), "c wavelength");
    EXPECT_EQ(view.CB_Zoom->text(), "Zoom to fit");
    EXPECT_TRUE(view.CB_Zoom->isChecked());
    EXPECT_TRUE(view.CB_Sync->isChecked());
    // The cursors and Grab of the time plot, across pressures.
    EXPECT_TRUE(view.iXYPlot1->cursor_button_visible());
    EXPECT_EQ(view.iXYPlot1->cursor_axis(), Axis::y);
    // Grab stays hidden until the cursors are switched on, as it needs two cursor positions to
    // work from.
    EXPECT_TRUE(view.B_Grab->isHidden());
    EXPECT_TRUE(view.iXYPlot1->select_button_visible());
    EXPECT_EQ(view.iXYPlot1->tracking_style(Axis::x), Plot::Tracking::scale_min_max);
    EXPECT_EQ(view.iXYPlot1->tracking_style(Axis::y), Plot::Tracking::scale_min_max);
}

// Every sample of the cast at its merged pressure, the deepest at the bottom of the plot.
TEST_F(DepthView, ProfileAgainstPressureGrowingDownwards) {
    VXH_Data d;
    load_merged(d);
    view.AttachData(&d);
    // The bars count wavelength indices from 0, so a maximum of 85 stands for 86 wavelengths.
    EXPECT_EQ(view.SB_awl->maximum(), 85);
    EXPECT_EQ(view.SB_cwl->maximum(), 85);
    // Index 0 is 400.4 for a and 400.0 for c: each channel has its own wavelength list, so one
    // label cannot be derived from the other.
    EXPECT_EQ(view.L_awl->text(), "A wavelength: 400.4");
    EXPECT_EQ(view.L_cwl->text(), "C wavelength: 400.0");
    ASSERT_EQ(view.iXYPlot1->point_count(0), int(d.samples.size()));
    EXPECT_EQ(vxtest::points(*view.iXYPlot1, 0), profile(d, VXH_Data::channel_a, 0));
    EXPECT_EQ(vxtest::points(*view.iXYPlot1, 1), profile(d, VXH_Data::channel_c, 0));

    const auto& records = d.ctd_per_sample.records;
    const auto by_pressure = [](const auto& l, const auto& r) { return l.pressure < r.pressure; };
    // Records and samples share their index, so the position found here can be passed to
    // sample_point below.
    const auto deepest = std::max_element(records.begin(), records.end(), by_pressure) - records.begin();
    const auto shallowest = std::min_element(records.begin(), records.end(), by_pressure) - records.begin();
    // Without a clear pressure difference the pixel comparison below would prove little.
    ASSERT_GT(records[std::size_t(deepest)].pressure, records[std::size_t(shallowest)].pressure + 10.0);
    // Pixel positions depend on the current layout and axis ranges, which the replot brings up to
    // date.
    view.iXYPlot1->replot();
    const auto pixel_y = [&](std::ptrdiff_t sample) {
        return inner()->yAxis->coordToPixel(view.iXYPlot1->sample_point(0, int(sample))->second);
    };
    EXPECT_GT(pixel_y(deepest), pixel_y(shallowest));  // pixels grow downwards
    // Zoomed to fit: the whole profile in view.
    EXPECT_LE(view.iXYPlot1->axis_min(Axis::y), records[std::size_t(shallowest)].pressure);
    EXPECT_GE(view.iXYPlot1->axis_min(Axis::y) + view.iXYPlot1->axis_span(Axis::y),
              records[std::size_t(deepest)].pressure);
}

TEST_F(DepthView, OnlySamplesWithARecordAreDrawn) {
    struct Case {
        const char* name;
        std::size_t records;
    };
    for (const Case c : {Case{"all", 30}, Case{"first ten", 10}, Case{"acquired, none merged", 0}}) {
        SCOPED_TRACE(c.name);
        VXH_Data d;
        vxtest::fill_small(d, {400.0, 404.0, 408.0}, {401.5, 405.5, 409.5}, 30, true);
        // Cutting the list to 10 leaves samples 0 to 9 with a record and 10 to 29 without; 0
        // leaves none to draw.
        d.ctd_per_sample.records.resize(c.records);
        view.AttachData(&d);
        EXPECT_EQ(view.iXYPlot1->point_count(0), int(c.records));
        EXPECT_EQ(view.iXYPlot1->point_count(1), int(c.records));
        // The positions stay from one data set to the next.
        EXPECT_EQ(vxtest::points(*view.iXYPlot1, 1), profile(d, VXH_Data::channel_c, view.SB_cwl->value()));
        // A Qt scroll bar emits no change signal when set to the value it already has. Moving to
        // another value first ensures a real change in each round: from 0 it goes to 2 at once,
        // from 2 it goes to 1 and back.
        view.SB_awl->setValue(view.SB_awl->value() == 2 ? 1 : 2);
        view.SB_awl->setValue(2);
        EXPECT_EQ(vxtest::points(*view.iXYPlot1, 0), profile(d, VXH_Data::channel_a, 2));
        // Only the a bar was moved; the c bar follows it because CB_Sync is ticked.
        EXPECT_EQ(vxtest::points(*view.iXYPlot1, 1), profile(d, VXH_Data::channel_c, 2));
    }
}

TEST_F(DepthView, ClickingAPointPicksItsSample) {
    VXH_Data d;
    vxtest::fill_small(d, {400.0, 404.0, 408.0}, {401.5, 405.5, 409.5}, 15, true);
    view.AttachData(&d);
    vxtest::click_sample(*view.iXYPlot1, 0, 7);
    vxtest::click_sample(*view.iXYPlot1, 1, 0);
    vxtest::click_sample(*view.iXYPlot1, 1, 14);
    // The flag is true for a click on graph 0 and false for graph 1, and the number is the sample
    // index. Samples 0 and 14 are the two ends of the 15, where an index off by one would show.
    EXPECT_EQ(host.lines, (std::vector<vxtest::RecordingHost::Line>{{true, 7}, {false, 0}, {false, 14}}));
}

// With "Zoom to fit" the axes fit each new wavelength; without it the user's zoom stays.
TEST_F(DepthView, ZoomToFitDecidesWhetherTheUsersZoomSurvivesABarMove) {
    VXH_Data d;
    load_merged(d);
    view.AttachData(&d);
    // The pair holds minimum and span, not minimum and maximum, so a range of -5 to 5 reads as
    // (-5, 10).
    const auto x_range = [&] { return std::pair(view.iXYPlot1->axis_min(Axis::x), view.iXYPlot1->axis_span(Axis::x)); };

    inner()->xAxis->setRange(-5.0, 5.0);  // as the user's wheel or drag would
    inner()->yAxis->setRange(10.0, 20.0);
    // Unticking must not fit the axes again by itself, or the range just set would be lost before
    // the bar moves.
    view.CB_Zoom->setChecked(false);
    view.SB_awl->setValue(60);
    // Lets a fit that is applied only while drawing show up before the ranges are read.
    view.iXYPlot1->replot();
    EXPECT_EQ(x_range(), std::pair(-5.0, 10.0));
    EXPECT_EQ(view.iXYPlot1->axis_min(Axis::y), 10.0);

    view.CB_Zoom->setChecked(true);
    view.SB_awl->setValue(70);
    const std::vector<double> a = d.corrected_series(VXH_Data::channel_a, std::size_t(view.SB_awl->value()));
    // The c position is read from its bar, not assumed, because it may have moved along with the a
    // bar. Both series share the x axis, so the fit has to span the lower minimum and the higher
    // maximum.
    const std::vector<double> c = d.corrected_series(VXH_Data::channel_c, std::size_t(view.SB_cwl->value()));
    double lo = *std::min_element(a.begin(), a.end()), hi = *std::max_element(a.begin(), a.end());
    lo = std::min(lo, *std::min_element(c.begin(), c.end()));
    hi = std::max(hi, *std::max_element(c.begin(), c.end()));
    EXPECT_LE(x_range().first, lo);
    EXPECT_GE(x_range().first + x_range().second, hi);
    // Containing the data is not enough, as a very wide range would do that too; the span must
    // stay below one and a half times the data's.
    EXPECT_LT(x_range().second, 1.5 * (hi - lo));
}

// The cursors stand at pressures; Grab hands on the samples nearest them and all between.
TEST_F(DepthView, GrabTakesTheSamplesBetweenTwoPressures) {
    VXH_Data d;
    load_merged(d);
    view.AttachData(&d);
    const auto& records = d.ctd_per_sample.records;
    // The strict comparison keeps the earliest sample when two are equally near, and the range
    // expected below relies on that choice.
    const auto nearest = [&](double p) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < d.samples.size(); ++i)
            if (std::abs(records[i].pressure - p) < std::abs(records[best].pressure - p)) best = i;
        return int(best);
    };
    view.iXYPlot1->set_cursor_pressed(true);
    EXPECT_FALSE(view.B_Grab->isHidden());
    EXPECT_TRUE(view.iXYPlot1->cursor_readout().contains(" dbar")) << view.iXYPlot1->cursor_readout().toStdString();
    const double deep = records[150].pressure, shallow = records[40].pressure;
    view.iXYPlot1->set_cursor_value(0, deep);
    view.iXYPlot1->set_cursor_value(1, shallow);
    QTest::mouseClick(view.B_Grab, Qt::LeftButton);
    ASSERT_EQ(host.ranges.size(), 1u);
    // The indices are searched for instead of taken as 150 and 40, since another sample may have
    // the same pressure and come earlier. Pressure order need not match sample order either, so
    // the expected range is sorted with min and max.
    const int i1 = nearest(deep), i2 = nearest(shallow);
    EXPECT_EQ(host.ranges[0], vxtest::RecordingHost::Range(true, std::min(i1, i2), std::max(i1, i2)));
    // Guards against a range of a single sample, which would not show that those in between are
    // taken.
    EXPECT_NE(i1, i2);

    // Live data: no cursors, no Grab.
    view.SetRealTime(true);
    EXPECT_FALSE(view.iXYPlot1->cursor_button_visible());
    EXPECT_TRUE(view.B_Grab->isHidden());
    view.SetRealTime(false);
    EXPECT_TRUE(view.iXYPlot1->cursor_button_visible());
}

// A pan by hand unticks "Zoom to fit"; ticking it again shows all the data again.
TEST_F(DepthView, ZoomToFitUndoesAPan) {
    VXH_Data d;
    load_merged(d);
    view.AttachData(&d);
    view.iXYPlot1->replot();
    const auto range = [&] {
        return std::tuple(view.iXYPlot1->axis_min(Axis::x), view.iXYPlot1->axis_span(Axis::x),
                          view.iXYPlot1->axis_min(Axis::y), view.iXYPlot1->axis_span(Axis::y));
    };
    const auto fitted = range();
    view.iXYPlot1->set_select_pressed(true);
    // Pressing at the centre puts the start of the drag inside the axis rectangle, where the plot
    // takes it as a pan.
    const QPoint from = inner()->axisRect()->rect().center();
    QTest::mousePress(inner(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(inner(), from + QPoint(80, 60));
    QTest::mouseRelease(inner(), Qt::LeftButton, Qt::NoModifier, from + QPoint(80, 60));
    EXPECT_NE(range(), fitted);
    EXPECT_FALSE(view.CB_Zoom->isChecked());
    // A check box reacts only to clicks on its indicator or text, and the widget may be wider than
    // both, so the click lands 4 pixels from the left edge. A mouse click also emits clicked,
    // which setChecked does not.
    QTest::mouseClick(view.CB_Zoom, Qt::LeftButton, {}, QPoint(4, view.CB_Zoom->height() / 2));
    EXPECT_TRUE(view.CB_Zoom->isChecked());
    // Exact equality is fair here, because the same data is fitted again by the same calculation.
    EXPECT_EQ(range(), fitted);
}

// No data set, or one whose load failed (no wavelengths): nothing drawn, the bars left alone,
// and the previous data set's points gone so that no click names a sample that is not there.
TEST_F(DepthView, NothingToDrawLeavesTheBarsAlone) {
    VXH_Data cast;
    load_merged(cast);
    VXH_Data failed;
    // The cast gives both list entries the same type; a bare nullptr beside &failed would leave
    // the list's element type undeducible.
    for (VXH_Data* d : {static_cast<VXH_Data*>(nullptr), &failed}) {
        // The cast is attached again in each round so that there are points to lose, which the
        // assertion below confirms.
        view.AttachData(&cast);
        view.SB_awl->setValue(5);
        ASSERT_GT(view.iXYPlot1->point_count(0), 0);
        view.AttachData(d);
        EXPECT_EQ(view.data, d);
        EXPECT_EQ(view.SB_awl->maximum(), 85);
        EXPECT_EQ(view.SB_awl->value(), 5);
        EXPECT_EQ(view.iXYPlot1->point_count(0), 0);
        EXPECT_EQ(view.iXYPlot1->point_count(1), 0);
        view.Redraw();
        // Moving a bar or redrawing with nothing to draw has to be harmless and must not bring the
        // old points back.
        view.SB_awl->setValue(6);
        EXPECT_EQ(view.iXYPlot1->point_count(0), 0);
    }
    // A shorter list lowers the positions; the profile follows.
    VXH_Data small;
    vxtest::fill_small(small, {400.0, 404.0, 408.0}, {401.5, 405.5, 409.5}, 10, true);
    view.AttachData(&small);
    // The bar stood at 6, beyond the last index of three wavelengths, so it drops to 2, and points
    // and label must use that new position.
    EXPECT_EQ(view.SB_awl->value(), 2);
    EXPECT_EQ(view.SB_cwl->value(), 2);
    EXPECT_EQ(vxtest::points(*view.iXYPlot1, 0), profile(small, VXH_Data::channel_a, 2));
    EXPECT_EQ(view.L_cwl->text(), "C wavelength: 409.5");
}

}  // namespace
