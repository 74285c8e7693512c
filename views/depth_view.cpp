#include "depth_view.h"

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

#include "panel_widgets.h"
#include "plot.h"
#include "vxh_data.h"

TFr_Depth::TFr_Depth(QWidget* parent)
    : WavelengthFrame(parent, QStringLiteral("a and c against pressure"), QStringLiteral("a wavelength"),
                      QStringLiteral("c wavelength")) {
    CB_Zoom = named<QCheckBox>("CB_Zoom", QStringLiteral("Zoom to fit"));
    CB_Zoom->setChecked(true);
    CB_Zoom->setToolTip(QStringLiteral("Zoom to fit: the axes show all the data, also after the wavelengths change."));
    add_option(CB_Zoom);

    // Sorted by pressure, which a correction leaves alone: a new correction only replaces values.
    iXYPlot1->set_key_axis(Plot::Axis::y);
    iXYPlot1->set_reversed(Plot::Axis::y, true);
    iXYPlot1->set_tracking_style(Plot::Axis::x, Plot::Tracking::scale_min_max);
    iXYPlot1->set_tracking_style(Plot::Axis::y, Plot::Tracking::scale_min_max);
    iXYPlot1->set_resume_button_visible(false);
    iXYPlot1->set_axis_label(Plot::Axis::x, QStringLiteral("a, c (1/m)"));
    iXYPlot1->set_axis_label(Plot::Axis::y, QStringLiteral("Pressure (dbar)"));
    iXYPlot1->set_axis_scale(Plot::Axis::y, 0, 1, QStringLiteral("dbar"));
    iXYPlot1->set_cursor_axis(Plot::Axis::y);
    B_Grab->hide();  // until the cursors are shown

    // A pan or zoom by hand is no longer a fit; ticking the box again fits the data again.
    connect(iXYPlot1, &Plot::view_moved_by_user, CB_Zoom, [this] { CB_Zoom->setChecked(false); });
    connect(CB_Zoom, &QCheckBox::clicked, this, [this](bool on) {
        if (on) iXYPlot1->fit_all();
    });
}

void TFr_Depth::AttachData(VXH_Data* d) {
    data = d;
    // Points of the previous data set would name samples of this one when clicked.
    clear_channels();
    // The positions stay where they are, lowered by the bars when a list is shorter.
    if (!set_bar_ranges()) return;
    update_channels(false);
    iXYPlot1->zoom_to_fit(Plot::Axis::y);
}

std::size_t TFr_Depth::drawn_samples() const {
    return data ? std::min(data->samples.size(), data->ctd_per_sample.records.size()) : 0;
}

void TFr_Depth::sample_keys(std::size_t first, std::span<double> out) const {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = data->ctd_per_sample.records[first + i].pressure;
}

void TFr_Depth::place(int channel, std::span<const double> keys, std::span<const double> values, std::size_t,
                      bool extend) {
    if (extend)
        iXYPlot1->add_points(channel, values, keys);
    else
        iXYPlot1->set_points(channel, values, keys);
}

double TFr_Depth::grab_coordinate(std::size_t sample) const { return data->ctd_per_sample.records[sample].pressure; }

void TFr_Depth::channels_updated() {
    if (!CB_Zoom->isChecked()) return;
    iXYPlot1->zoom_to_fit(Plot::Axis::y);
    iXYPlot1->zoom_to_fit(Plot::Axis::x);
}
