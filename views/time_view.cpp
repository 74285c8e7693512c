#include "time_view.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "panel_widgets.h"
#include "plot.h"
#include "view_host.h"
#include "vxh_data.h"

namespace {

// The sample whose time is nearest t; the first of equally near ones.
int nearest_sample(const std::vector<VXH_Data::vxh_data>& samples, double t) {
    std::size_t best = 0;
    double best_distance = std::abs(t - samples[0].time_ms);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double distance = std::abs(t - samples[i].time_ms);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return int(best);
}

}  // namespace

TFr_Time::TFr_Time(QWidget* parent)
    : WavelengthFrame(parent, QStringLiteral("Time Plot"), QStringLiteral(" "), QStringLiteral(" ")) {
    B_Grab = named<QPushButton>("B_Grab", QStringLiteral("Grab"));
    CB_StupidCheckBox = named<QCheckBox>("CB_StupidCheckBox", QStringLiteral("Scroll Data"));
    CB_StupidCheckBox->setChecked(true);
    CB_StupidCheckBox->hide();
    CB_Orientation = named<QCheckBox>("CB_Orientation", QStringLiteral("Switch Axes"));
    CB_Orientation->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{B_Grab, CB_StupidCheckBox, CB_Orientation}) add_option(w);

    connect(iXYPlot1, &Plot::cursor_update, this, &TFr_Time::iXYPlot1BeforeDataCursorUpdate);
    connect(B_Grab, &QPushButton::clicked, this, &TFr_Time::B_GrabClick);
    connect(CB_StupidCheckBox, &QCheckBox::clicked, this, &TFr_Time::CB_GenericClick);
    connect(CB_Orientation, &QCheckBox::clicked, this, &TFr_Time::CB_GenericClick);
}

void TFr_Time::AttachData(VXH_Data* d) {
    data = d;
    clear_channels();
    // An empty data set (acquisition just started) scrolls through a 20 s window as samples
    // arrive; a loaded file is shown whole.
    iXYPlot1->set_axis_min(Plot::Axis::x, 0.0);
    iXYPlot1->set_axis_span(Plot::Axis::x, 20000.0);
    iXYPlot1->set_tracking_style(Plot::Axis::x, Plot::Tracking::scroll_smooth);
    iXYPlot1->set_tracking_style(Plot::Axis::y, Plot::Tracking::scale_min_max);
    iXYPlot1->set_axis_min(Plot::Axis::y, 0.0);
    iXYPlot1->set_axis_span(Plot::Axis::y, 0.1);
    if (!set_bar_ranges()) return;
    SB_awl->setValue(0);
    SB_cwl->setValue(0);
    if (data->samples.empty()) return;
    // The bars' handlers may have drawn already; what they drew is current.
    update_channels(false);
    iXYPlot1->zoom_to_fit(Plot::Axis::y);
    iXYPlot1->zoom_to_fit(Plot::Axis::x);
}

void TFr_Time::SetRealTime(bool live) {
    if (live) {
        iXYPlot1->set_cursor_pressed(false);
        iXYPlot1->set_select_button_visible(false);
        iXYPlot1->set_cursor_button_visible(false);
        B_Grab->hide();
        iXYPlot1->resume();
    } else {
        iXYPlot1->set_cursor_button_visible(true);
        iXYPlot1->set_select_button_visible(true);
    }
}

// Called at every acquisition tick: only the samples added since the last drawing are corrected
// and plotted.
void TFr_Time::NewData() { update_channels(false); }

void TFr_Time::iXYPlot1BeforeDataCursorUpdate(int) { B_Grab->setVisible(iXYPlot1->cursor_pressed()); }

void TFr_Time::B_GrabClick() {
    if (data == nullptr || data->samples.empty() || host == nullptr) return;
    const int i1 = nearest_sample(data->samples, std::trunc(iXYPlot1->cursor_x(0)));
    const int i2 = nearest_sample(data->samples, std::trunc(iXYPlot1->cursor_x(1)));
    host->ShowSelectedRange(true, std::min(i1, i2), std::max(i1, i2));
}

void TFr_Time::CB_GenericClick() { Redraw(); }

std::size_t TFr_Time::drawn_samples() const { return data ? data->samples.size() : 0; }

void TFr_Time::place(int channel, std::span<const double> values, std::size_t first, bool extend) {
    std::vector<double> times(values.size());
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = data->samples[first + i].time_ms;
    std::span<const double> x = times, y = values;
    if (CB_Orientation->isChecked()) std::swap(x, y);
    if (extend)
        iXYPlot1->add_points(channel, x, y);
    else
        iXYPlot1->set_points(channel, x, y);
}
