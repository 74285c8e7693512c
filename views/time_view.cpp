/*
 * Plots absorption and attenuation at the chosen wavelengths against sample time, through the
 * hooks of WavelengthFrame: sample_keys supplies the times and place receives the finished points.
 * New data and a new data set go through update_channels, a change of axes through Redraw. For
 * each of the two curves a LongSeries may take over the drawing, and show_zoomed then reads single
 * samples back for the stretch on screen. The "Switch Axes" box decides which plot axis carries
 * time, so code that touches an axis after a switch has to ask it first.
 */
#include "time_view.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "command_guard.h"
#include "corrector.h"
#include "panel_widgets.h"
#include "plot.h"
#include "view_host.h"
#include "vxh_data.h"

TFr_Time::TFr_Time(QWidget* parent)
    : WavelengthFrame(parent, QStringLiteral("Time Plot"), QStringLiteral(" "), QStringLiteral(" ")) {
    CB_StupidCheckBox = named<QCheckBox>("CB_StupidCheckBox", QStringLiteral("Scroll Data"));
    CB_StupidCheckBox->setChecked(true);
    CB_StupidCheckBox->hide();
    CB_Orientation = named<QCheckBox>("CB_Orientation", QStringLiteral("Switch Axes"));
    CB_Orientation->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{CB_StupidCheckBox, CB_Orientation}) add_option(w);
    // Before any data set, as an empty one shows.
    reset_axes();

    connect(CB_StupidCheckBox, &QCheckBox::clicked, this, vx::views::guarded(this, &TFr_Time::CB_GenericClick));
    connect(CB_Orientation, &QCheckBox::clicked, this, vx::views::guarded(this, &TFr_Time::CB_GenericClick));
    // A drag or a turn of the wheel moves the axes many times: the stretch shown is read once after.
    connect(iXYPlot1, &Plot::view_moved_by_user, this, [this] {
        // The flag stays set until show_zoomed runs, which is when control returns to the event
        // loop; ten wheel steps before that cause one reading. Without an active long series there
        // is no envelope to refine.
        if (zoom_pending_ || !(long_[0].active() || long_[1].active())) return;
        zoom_pending_ = true;
        QTimer::singleShot(0, this, vx::views::guarded(this, &TFr_Time::show_zoomed));
    });
}

void TFr_Time::show_zoomed() {
    // Cleared before the early return below; otherwise one call without data would stop later
    // moves from being scheduled.
    zoom_pending_ = false;
    if (!data || data->samples.empty()) return;
    const Plot::Axis time = CB_Orientation->isChecked() ? Plot::Axis::y : Plot::Axis::x;
    const double t0 = iXYPlot1->axis_min(time), t1 = t0 + iXYPlot1->axis_span(time);
    const vx::core::SampleStore& samples = data->samples;
    // Binary search for the first sample at or after t, or the sample count if there is none; it
    // relies on times that never decrease. With times 0, 250, 500, 750 and t = 300 it returns 2.
    const auto at = [&](double t) {
        std::size_t lo = 0, hi = samples.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (samples[mid].time_ms < t) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    const std::size_t from = at(t0), to = at(t1);
    // In the order of the plot channels: 0 is a, 1 is c.
    const std::pair<VXH_Data::Channel, std::size_t> chosen[] = {{VXH_Data::channel_a, std::size_t(SB_awl->value())},
                                                                {VXH_Data::channel_c, std::size_t(SB_cwl->value())}};
    for (int ch = 0; ch < 2; ++ch) {
        vx::views::LongSeries& series = long_[std::size_t(ch)];
        if (!series.active() || iXYPlot1->point_count(ch) == 0) continue;
        // Too many to draw whole: the envelope stands for them, as for the whole run.
        const std::size_t end = std::min(to, series.tail_from());
        // From tail_from() on every point is drawn already, so the detail stops there: samples
        // 85000 to 95000 with a tail from 90000 leave 5000 to read. The first test also keeps the
        // unsigned difference from wrapping. Empty spans are passed so that no detail of an
        // earlier stretch is kept.
        if (from >= end || end - from > series.every_point_up_to) {
            series.show_detail(*iXYPlot1, ch, 0, {}, {}, CB_Orientation->isChecked());
            continue;
        }
        const Corrector corr(*data, true);
        std::vector<double> keys(end - from), values(end - from);
        for (std::size_t n = from; n < end; ++n) {
            keys[n - from] = samples[n].time_ms;
            values[n - from] = corr.value(n, chosen[ch].first, chosen[ch].second);
        }
        series.show_detail(*iXYPlot1, ch, from, keys, values, CB_Orientation->isChecked());
    }
}

// For a and c the index goes through the long series, because a point of an envelope is not
// numbered like a sample. Other channels, and a negative index, are left to the base class.
std::size_t TFr_Time::sample_of_point(int channel, int index) const {
    if (channel < 0 || channel >= 2 || index < 0) return WavelengthFrame::sample_of_point(channel, index);
    return long_[std::size_t(channel)].sample_of_point(std::size_t(index));
}

void TFr_Time::AttachData(VXH_Data* d) {
    // Set before reset_axes, which reads the first sample's time for the origin of the time axis.
    data = d;
    clear_channels();
    reset_axes();
    if (!set_bar_ranges()) return;
    SB_awl->setValue(0);
    SB_cwl->setValue(0);
    if (data->samples.empty()) return;
    // The bars' handlers may have drawn already; what they drew is current.
    update_channels(false);
    // Replaces the starting window with the extent of the loaded run. An empty data set has
    // returned above and keeps the window, ready for samples to arrive.
    iXYPlot1->zoom_to_fit(Plot::Axis::y);
    iXYPlot1->zoom_to_fit(Plot::Axis::x);
}

// Called at every acquisition tick: only the samples added since the last drawing are corrected
// and plotted.
void TFr_Time::NewData() { update_channels(false); }

// orient comes first because it may empty the channels; Redraw then fills them for the new
// orientation.
void TFr_Time::CB_GenericClick() {
    orient();
    label_axes();
    Redraw();
}

void TFr_Time::orient() {
    // The points stay sorted by time, which grows, whichever way up it is drawn.
    const Plot::Axis time = CB_Orientation->isChecked() ? Plot::Axis::y : Plot::Axis::x;
    // With the axis unchanged the points are kept. After a change they are gone, and the caller
    // has to draw again.
    if (iXYPlot1->key_axis() == time) return;
    iXYPlot1->set_key_axis(time);
    clear_channels();
}

double TFr_Time::grab_coordinate(std::size_t sample) const { return data->samples[sample].time_ms; }

double TFr_Time::cursor_position(int cursor) const { return std::trunc(WavelengthFrame::cursor_position(cursor)); }

// An empty data set (acquisition just started) scrolls through a 20 s window as samples arrive;
// a loaded file is shown whole.
void TFr_Time::reset_axes() {
    // Limits are in milliseconds, the unit of the keys, so 20000 is the 20 s window; label_axes
    // changes only how they read.
    iXYPlot1->set_axis_min(Plot::Axis::x, 0.0);
    iXYPlot1->set_axis_span(Plot::Axis::x, 20000.0);
    iXYPlot1->set_tracking_style(Plot::Axis::x, Plot::Tracking::scroll_smooth);
    iXYPlot1->set_tracking_style(Plot::Axis::y, Plot::Tracking::scale_min_max);
    iXYPlot1->set_axis_min(Plot::Axis::y, 0.0);
    iXYPlot1->set_axis_span(Plot::Axis::y, 0.1);
    orient();
    label_axes();
}

void TFr_Time::label_axes() {
    const bool swapped = CB_Orientation->isChecked();
    const Plot::Axis time = swapped ? Plot::Axis::y : Plot::Axis::x;
    const Plot::Axis values = swapped ? Plot::Axis::x : Plot::Axis::y;
    iXYPlot1->set_axis_label(time, QStringLiteral("Time (s from the first sample)"));
    iXYPlot1->set_axis_label(values, QStringLiteral("a, c (1/m)"));
    const double origin = data && !data->samples.empty() ? data->samples.front().time_ms : 0.0;
    // The axis reads (time - origin) / 1000: with a first sample at 5000 ms, a point at 12500 ms
    // reads 7.5 s. Without samples the origin is 0.
    iXYPlot1->set_axis_scale(time, origin, 1e-3, QStringLiteral("s"));
    iXYPlot1->set_axis_scale(values, 0, 1, QStringLiteral("1/m"));
    iXYPlot1->set_cursor_axis(time);
}

Plot::Axis TFr_Time::values_axis() const { return CB_Orientation->isChecked() ? Plot::Axis::x : Plot::Axis::y; }

std::size_t TFr_Time::drawn_samples() const { return data ? data->samples.size() : 0; }

// The caller must keep first + out.size() within drawn_samples(); nothing is checked here.
void TFr_Time::sample_keys(std::size_t first, std::span<double> out) const {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = data->samples[first + i].time_ms;
}

// Channels 0 and 1 are offered to their long series first; if it returns true it has drawn the
// points and nothing more is done. Otherwise, and for higher channels, the points are appended
// when extend is set and replace the old ones when not.
void TFr_Time::place(int channel, std::span<const double> keys, std::span<const double> values, std::size_t first,
                     bool extend) {
    // The first sample is known from the first points on (acquisition starts with none).
    if (first == 0) label_axes();
    if (channel < 2 && long_[std::size_t(channel)].place(*iXYPlot1, channel, keys, values, first, extend,
                                                          CB_Orientation->isChecked()))
        return;
    std::span<const double> x = keys, y = values;
    // Keys are times, so with switched axes they become the y values.
    if (CB_Orientation->isChecked()) std::swap(x, y);
    if (extend)
        iXYPlot1->add_points(channel, x, y);
    else
        iXYPlot1->set_points(channel, x, y);
}
