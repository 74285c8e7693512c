#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "plot.h"
#include "time_view.h"
#include "view_test_support.h"
#include "vxh_data.h"

namespace {

using Axis = Plot::Axis;
using Points = vxtest::Points;

class TimeView : public vxtest::ViewTest<TFr_Time> {
protected:

    // The points the view should show: the corrected series against time.
    static Points expected(const VXH_Data& d, VXH_Data::Channel channel, int k) {
        const std::vector<double> v = d.corrected_series(channel, std::size_t(k));
        Points out;
        for (std::size_t i = 0; i < v.size(); ++i) out.emplace_back(d.samples[i].time_ms, v[i]);
        return out;
    }
    void expect_channels_at(const VXH_Data& d, int ia, int ic) {
        EXPECT_EQ(vxtest::points(*view.iXYPlot1, 0), expected(d, VXH_Data::channel_a, ia)) << "a at " << ia;
        EXPECT_EQ(vxtest::points(*view.iXYPlot1, 1), expected(d, VXH_Data::channel_c, ic)) << "c at " << ic;
    }

    // A correction that changes every value of the three-wavelength sets: a water blank of 0.05.
    static void subtract_blank(VXH_Data& d) {
        d.water_mean.a = {0.05, 0.05, 0.05};
        d.water_mean.c = {0.05, 0.05, 0.05};
        d.water_cal_temp = d.factory_cal_temp;
        d.water_loaded = d.corrections.apply_water = true;
    }
};

TEST_F(TimeView, StartsWithItsControlsAsDesigned) {
    EXPECT_EQ(view.iXYPlot1->title(), "Time Plot");
    EXPECT_EQ(view.iXYPlot1->channel_title(0), "Absorption");
    EXPECT_EQ(view.iXYPlot1->channel_title(1), "Attenuation");
    EXPECT_EQ(view.iXYPlot1->channel_colour(1), QColor(Qt::blue));
    EXPECT_EQ(view.L_awl->text(), " ");
    EXPECT_EQ(view.L_cwl->text(), " ");
    EXPECT_EQ(view.CB_Sync->text(), "Synchronize Wavelengths");
    EXPECT_TRUE(view.CB_Sync->isChecked());
    EXPECT_EQ(view.B_Grab->text(), "Grab");
    EXPECT_FALSE(view.B_Grab->isHidden());
    EXPECT_EQ(view.CB_StupidCheckBox->text(), "Scroll Data");
    EXPECT_TRUE(view.CB_StupidCheckBox->isChecked());
    EXPECT_TRUE(view.CB_StupidCheckBox->isHidden());
    EXPECT_EQ(view.CB_Orientation->text(), "Switch Axes");
    EXPECT_FALSE(view.CB_Orientation->isChecked());
    EXPECT_TRUE(view.CB_Orientation->isHidden());
    for (QScrollBar* bar : {view.SB_awl, view.SB_cwl}) {
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->pageStep(), 0);
    }
    EXPECT_EQ(view.data, nullptr);
}

// Time in seconds from the first sample on the axis and in the cursors' readout; values in 1/m.
TEST_F(TimeView, AxesNameWhatTheyShowWithTheirUnits) {
    VXH_Data d;
    d.load(vxtest::kCast, false);
    view.AttachData(&d);
    Plot& plot = *view.iXYPlot1;
    EXPECT_EQ(plot.axis_label(Plot::Axis::x), "Time (s from the first sample)");
    EXPECT_EQ(plot.axis_label(Plot::Axis::y), "a, c (1/m)");
    const double t0 = d.samples.front().time_ms;
    ASSERT_GT(t0, 0.0);
    for (std::size_t k : {std::size_t{0}, std::size_t{41}, d.samples.size() - 1})
        EXPECT_EQ(plot.axis_text(Plot::Axis::x, d.samples[k].time_ms),
                  QString::asprintf("%.1f", (d.samples[k].time_ms - t0) / 1000.0));
    plot.set_cursor_pressed(true);
    plot.set_cursor_x(0, d.samples[10].time_ms);
    plot.set_cursor_x(1, d.samples[20].time_ms);
    EXPECT_EQ(plot.cursor_readout(), QString::asprintf("Cursor 1: %.1f s   Cursor 2: %.1f s",
                                                       (d.samples[10].time_ms - t0) / 1000.0,
                                                       (d.samples[20].time_ms - t0) / 1000.0));
    // Switched axes take their titles with them.
    view.CB_Orientation->click();
    EXPECT_EQ(plot.axis_label(Plot::Axis::y), "Time (s from the first sample)");
    EXPECT_EQ(plot.axis_label(Plot::Axis::x), "a, c (1/m)");
}

TEST_F(TimeView, CastIsShownWholeWithBarsOverItsWavelengths) {
    VXH_Data d;
    d.load(vxtest::kCast, false);
    ASSERT_EQ(d.a_wavelengths.size(), 86u);
    // Positions left by a previous data set go back to the first wavelength.
    view.SB_awl->setMaximum(100);
    view.SB_awl->setValue(50);
    view.AttachData(&d);

    EXPECT_EQ(view.data, &d);
    EXPECT_EQ(view.SB_awl->maximum(), 85);
    EXPECT_EQ(view.SB_cwl->maximum(), 85);
    EXPECT_EQ(view.SB_awl->value(), 0);
    EXPECT_EQ(view.SB_cwl->value(), 0);
    EXPECT_EQ(view.L_awl->text(), QString::asprintf("A wavelength: %4.1f", d.a_wavelengths[0]));
    EXPECT_EQ(view.L_awl->text(), "A wavelength: 400.4");
    EXPECT_EQ(view.L_cwl->text(), "C wavelength: 400.0");
    expect_channels_at(d, 0, 0);

    // Zoomed to fit: every time and value in view.
    const double first = d.samples.front().time_ms, last = d.samples.back().time_ms;
    EXPECT_LE(view.iXYPlot1->axis_min(Axis::x), first);
    EXPECT_GE(view.iXYPlot1->axis_min(Axis::x) + view.iXYPlot1->axis_span(Axis::x), last);
    EXPECT_GT(view.iXYPlot1->axis_span(Axis::x), 0.9 * (last - first));
    EXPECT_EQ(view.iXYPlot1->tracking_style(Axis::x), Plot::Tracking::scroll_smooth);
    EXPECT_EQ(view.iXYPlot1->tracking_style(Axis::y), Plot::Tracking::scale_min_max);
}

// A data set with nothing to draw clears the plot and leaves it waiting in a 20 s window; the
// bars stay where they were when there are no wavelengths to range over.
TEST_F(TimeView, DataSetWithNothingToDrawClearsThePlot) {
    VXH_Data cast;
    cast.load(vxtest::kCast, false);
    VXH_Data no_wavelengths;
    VXH_Data no_samples;  // acquisition just started
    no_samples.a_wavelengths = {410.0, 420.0, 430.0};
    no_samples.c_wavelengths = {411.0, 421.0, 431.0};
    struct Case {
        const char* name;
        VXH_Data* data;
        int bar_max, bar_position;
    };
    const Case cases[] = {{"null", nullptr, 85, 3}, {"no wavelengths", &no_wavelengths, 85, 3},
                          {"no samples", &no_samples, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.AttachData(&cast);
        view.SB_cwl->setValue(3);
        ASSERT_GT(view.iXYPlot1->point_count(0), 0);
        view.AttachData(c.data);
        EXPECT_EQ(view.data, c.data);
        EXPECT_EQ(view.iXYPlot1->point_count(0), 0);
        EXPECT_EQ(view.iXYPlot1->point_count(1), 0);
        EXPECT_EQ(view.SB_awl->maximum(), c.bar_max);
        EXPECT_EQ(view.SB_cwl->value(), c.bar_position);
        view.iXYPlot1->replot();
        EXPECT_EQ(view.iXYPlot1->axis_min(Axis::x), 0.0);
        EXPECT_EQ(view.iXYPlot1->axis_span(Axis::x), 20000.0);
        EXPECT_EQ(view.iXYPlot1->axis_min(Axis::y), 0.0);
        EXPECT_DOUBLE_EQ(view.iXYPlot1->axis_span(Axis::y), 0.1);
        // Nothing to draw: Redraw, NewData and the bars leave the plot empty.
        view.Redraw();
        view.NewData();
        view.SB_awl->setValue(1);
        EXPECT_EQ(view.iXYPlot1->point_count(0), 0);
    }
}

struct SyncCase {
    const char* name;
    std::vector<double> a_wl, c_wl;
    bool sync;
    bool move_a;  // which bar the user moves
    int to;
    int a, c;                   // where both bars settle
    const char* a_text, *c_text;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class TimeViewSync : public TimeView, public ::testing::WithParamInterface<SyncCase> {};

// The moved bar's wavelength takes the other bar to its nearest wavelength; the plot and the
// captions show where both settle.
TEST_P(TimeViewSync, BarsSettleOnNearestWavelengths) {
    const SyncCase& c = GetParam();
    VXH_Data d;
    vxtest::fill_small(d, c.a_wl, c.c_wl, 12, false);
    view.AttachData(&d);
    view.CB_Sync->setChecked(c.sync);
    (c.move_a ? view.SB_awl : view.SB_cwl)->setValue(c.to);
    EXPECT_EQ(view.SB_awl->value(), c.a);
    EXPECT_EQ(view.SB_cwl->value(), c.c);
    EXPECT_EQ(view.L_awl->text(), c.a_text);
    EXPECT_EQ(view.L_cwl->text(), c.c_text);
    expect_channels_at(d, c.a, c.c);
}

const std::vector<double> kA{400.0, 404.0, 408.0}, kC{401.5, 405.5, 409.5};

// An empty data set of source's meter, as acquisition starts it: samples come from source later.
void start_live_set(VXH_Data& d, const VXH_Data& source) {
    d.a_wavelengths = source.a_wavelengths;
    d.c_wavelengths = source.c_wavelengths;
    d.build_ts_rows();
    d.factory_cal_temp = source.factory_cal_temp;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeViewSync,
    ::testing::Values(
        SyncCase{"a_moves_c", kA, kC, true, true, 2, 2, 2, "A wavelength: 408.0", "C wavelength: 409.5"},
        SyncCase{"c_moves_a", kA, kC, true, false, 1, 1, 1, "A wavelength: 404.0", "C wavelength: 405.5"},
        SyncCase{"unsynced_a", kA, kC, false, true, 2, 2, 0, "A wavelength: 408.0", "C wavelength: 401.5"},
        SyncCase{"unsynced_c", kA, kC, false, false, 1, 0, 1, "A wavelength: 400.0", "C wavelength: 405.5"},
        // 404 is nearest c 401 (index 2), whose nearest a is 400: a is sent back, and c follows
        // it to 400.
        SyncCase{"exchange_settles", {400.0, 404.0, 408.0, 412.0}, {399.0, 400.0, 401.0, 413.0}, true, true, 1, 0,
                 1, "A wavelength: 400.0", "C wavelength: 400.0"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TimeView, CorrectionChangeShowsAfterRedraw) {
    VXH_Data d;
    d.load(vxtest::kCast, false);
    view.AttachData(&d);
    view.SB_awl->setValue(40);
    const int ia = view.SB_awl->value(), ic = view.SB_cwl->value();
    const Points before = vxtest::points(*view.iXYPlot1, 0);
    expect_channels_at(d, ia, ic);

    d.corrections.apply_temp = true;
    d.corrections.const_temp = d.factory_cal_temp + 8.0;
    d.corrections.apply_saln = true;
    d.corrections.const_saln = 35.0;
    EXPECT_EQ(vxtest::points(*view.iXYPlot1, 0), before);  // nothing changes on its own
    view.Redraw();
    EXPECT_NE(vxtest::points(*view.iXYPlot1, 0), before);
    expect_channels_at(d, ia, ic);
}

// A moved bar recomputes its own channel only: the other keeps the values it was drawn with
// until the next Redraw (which the main window calls after every correction change).
TEST_F(TimeView, MovingOneBarRecomputesOnlyItsChannel) {
    VXH_Data d;
    vxtest::fill_small(d, kA, kC, 8, false);
    view.AttachData(&d);
    view.CB_Sync->setChecked(false);
    const Points c_before = vxtest::points(*view.iXYPlot1, 1);
    subtract_blank(d);
    view.SB_awl->setValue(1);
    EXPECT_EQ(vxtest::points(*view.iXYPlot1, 0), expected(d, VXH_Data::channel_a, 1));
    EXPECT_EQ(vxtest::points(*view.iXYPlot1, 1), c_before);
    view.Redraw();
    expect_channels_at(d, 1, 0);
}

TEST_F(TimeView, HiddenSwitchAxesPutsTimeUpTheSide) {
    VXH_Data d;
    vxtest::fill_small(d, kA, kC, 5, false);
    view.AttachData(&d);
    view.CB_Orientation->click();
    const std::vector<double> a = d.corrected_series(VXH_Data::channel_a, 0);
    Points swapped;
    for (std::size_t i = 0; i < a.size(); ++i) swapped.emplace_back(a[i], d.samples[i].time_ms);
    EXPECT_EQ(vxtest::points(*view.iXYPlot1, 0), swapped);
    view.CB_Orientation->click();
    expect_channels_at(d, 0, 0);
}

TEST_F(TimeView, ClickingAPointPicksItsSample) {
    VXH_Data d;
    vxtest::fill_small(d, kA, kC, 20, false);
    view.AttachData(&d);
    vxtest::click_sample(*view.iXYPlot1, 1, 10);  // the 11th point of "Attenuation"
    vxtest::click_sample(*view.iXYPlot1, 0, 3);
    vxtest::click_sample(*view.iXYPlot1, 0, 19);
    EXPECT_EQ(host.lines, (std::vector<vxtest::RecordingHost::Line>{{false, 10}, {true, 3}, {true, 19}}));
    EXPECT_TRUE(host.ranges.empty());

    view.host = nullptr;  // nobody to hand it to
    vxtest::click_sample(*view.iXYPlot1, 0, 5);
    EXPECT_EQ(host.lines.size(), 3u);
}

struct GrabCase {
    double cursor1, cursor2;
    int first, last;
};

// Samples 100 ms apart: each cursor is truncated to whole milliseconds and resolved to the
// nearest sample (the first of two equally near); the range runs from the left one.
TEST_F(TimeView, GrabHandsOnTheSamplesBetweenTheCursors) {
    VXH_Data d;
    vxtest::fill_small(d, kA, kC, 20, false);
    view.AttachData(&d);
    view.iXYPlot1->set_cursor_pressed(true);
    const GrabCase cases[] = {
        {1500.9, 900.2, 9, 15},
        {900.2, 1500.9, 9, 15},
        {950.9, 1200.0, 9, 12},   // 950 is as near 900 as 1000
        {-0.9, 49.0, 0, 0},       // the first cursor on sample 0 still gives a range
        {99999.0, 149.9, 1, 19},
    };
    for (const GrabCase& c : cases) {
        view.iXYPlot1->set_cursor_x(0, c.cursor1);
        view.iXYPlot1->set_cursor_x(1, c.cursor2);
        QTest::mouseClick(view.B_Grab, Qt::LeftButton);
    }
    std::vector<vxtest::RecordingHost::Range> expected;
    for (const GrabCase& c : cases) expected.emplace_back(true, c.first, c.last);
    EXPECT_EQ(host.ranges, expected);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(TimeView, GrabWithoutSamplesOrHostDoesNothing) {
    VXH_Data empty;
    empty.a_wavelengths = kA;
    empty.c_wavelengths = kC;
    view.iXYPlot1->set_cursor_pressed(true);
    for (VXH_Data* d : {static_cast<VXH_Data*>(nullptr), &empty}) {
        view.AttachData(d);
        view.B_GrabClick();
    }
    VXH_Data d;
    vxtest::fill_small(d, kA, kC, 3, false);
    view.AttachData(&d);
    view.host = nullptr;
    view.B_GrabClick();
    EXPECT_TRUE(host.ranges.empty());
}

// "Grab" follows the cursor button; live acquisition takes the cursor and select tools away
// and the axes back to following the data.
TEST_F(TimeView, GrabFollowsTheCursorButtonAndLiveModeTakesTheToolsAway) {
    Plot& plot = *view.iXYPlot1;
    plot.set_cursor_pressed(true);
    EXPECT_FALSE(view.B_Grab->isHidden());
    plot.set_cursor_pressed(false);
    EXPECT_TRUE(view.B_Grab->isHidden());
    plot.set_cursor_pressed(true);
    plot.set_select_pressed(true);

    view.SetRealTime(true);
    EXPECT_FALSE(plot.cursor_pressed());
    EXPECT_FALSE(plot.select_pressed());
    EXPECT_FALSE(plot.cursor_button_visible());
    EXPECT_FALSE(plot.select_button_visible());
    EXPECT_TRUE(view.B_Grab->isHidden());
    EXPECT_TRUE(plot.tracking());

    view.SetRealTime(false);
    EXPECT_TRUE(plot.cursor_button_visible());
    EXPECT_TRUE(plot.select_button_visible());
    EXPECT_TRUE(view.B_Grab->isHidden());  // until the cursors are shown again
    plot.set_cursor_pressed(true);
    EXPECT_FALSE(view.B_Grab->isHidden());
}

// During acquisition the samples only grow: NewData corrects and plots just the new ones. A
// correction change between ticks shows that the earlier points were left alone; Redraw then
// recomputes them all.
TEST_F(TimeView, NewDataAddsOnlyTheNewSamples) {
    VXH_Data source;
    vxtest::fill_small(source, kA, kC, 300, false);  // 100 ms apart: 30 s in all
    VXH_Data d;
    start_live_set(d, source);
    view.AttachData(&d);
    view.SetRealTime(true);
    view.SB_awl->setValue(2);
    const auto append = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) d.samples.push_back(source.samples[d.samples.size()]);
    };

    view.NewData();  // nothing new
    EXPECT_EQ(view.iXYPlot1->point_count(0), 0);
    append(5);
    view.NewData();
    EXPECT_EQ(view.iXYPlot1->point_count(0), 5);
    EXPECT_EQ(view.iXYPlot1->point_count(1), 5);
    EXPECT_EQ(view.L_awl->text(), "A wavelength: 408.0");
    expect_channels_at(d, 2, 2);

    const Points old_a = vxtest::points(*view.iXYPlot1, 0);
    subtract_blank(d);
    append(250);
    view.NewData();
    view.NewData();  // a tick without new samples adds nothing
    ASSERT_EQ(view.iXYPlot1->point_count(0), 255);
    const Points now = vxtest::points(*view.iXYPlot1, 0);
    EXPECT_EQ(Points(now.begin(), now.begin() + 5), old_a);
    const Points fresh = expected(d, VXH_Data::channel_a, 2);
    EXPECT_EQ(Points(now.begin() + 5, now.end()), Points(fresh.begin() + 5, fresh.end()));
    EXPECT_NE(now.front(), fresh.front());

    view.Redraw();
    expect_channels_at(d, 2, 2);

    // The 20 s window scrolls along with the newest sample.
    view.iXYPlot1->replot();
    EXPECT_EQ(view.iXYPlot1->axis_span(Axis::x), 20000.0);
    EXPECT_GE(view.iXYPlot1->axis_min(Axis::x) + 20000.0, d.samples.back().time_ms);
    EXPECT_GT(view.iXYPlot1->axis_min(Axis::x), 0.0);
}

}  // namespace

namespace {

// The time view, telling which samples' times it was asked for.
class KeyRecordingTime : public TFr_Time {
public:
    mutable std::mutex mutex;
    mutable std::vector<std::pair<std::size_t, std::size_t>> asked;  // first sample, how many

protected:
    void sample_keys(std::size_t first, std::span<double> out) const override {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            asked.emplace_back(first, out.size());
        }
        TFr_Time::sample_keys(first, out);
    }
};

class TimeViewKeys : public vxtest::ViewTest<KeyRecordingTime> {};

}  // namespace

// A tick of a long run reads the times of its new samples only: the older ones may lie in the
// store's file, and reading them all at every tick would make it grow with the run.
TEST_F(TimeViewKeys, ATickReadsTheTimesOfItsNewSamplesOnly) {
    VXH_Data source;
    vxtest::fill_small(source, kA, kC, 300, false);
    VXH_Data d;
    start_live_set(d, source);
    view.AttachData(&d);
    view.SetRealTime(true);
    const auto append = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) d.samples.push_back(source.samples[d.samples.size()]);
    };
    append(200);
    view.NewData();
    view.asked.clear();
    append(3);
    view.NewData();
    ASSERT_FALSE(view.asked.empty());
    for (const auto& [first, n] : view.asked) {
        EXPECT_GE(first, 200u);
        EXPECT_LE(first + n, 203u);
    }
    EXPECT_EQ(view.iXYPlot1->point_count(0), 203);
}
