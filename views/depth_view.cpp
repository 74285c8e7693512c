#include "depth_view.h"

#include <QCheckBox>

#include <algorithm>
#include <vector>

#include "panel_widgets.h"
#include "plot.h"
#include "vxh_data.h"

TFr_Depth::TFr_Depth(QWidget* parent)
    : WavelengthFrame(parent, QStringLiteral("Depth vs Time"), QStringLiteral("a wavelength"),
                      QStringLiteral("c wavelength")) {
    CB_Zoom = named<QCheckBox>("CB_Zoom", QStringLiteral("Zoom to fit"));
    CB_Zoom->setChecked(true);
    add_option(CB_Zoom);

    iXYPlot1->set_reversed(Plot::Axis::y, true);
    iXYPlot1->set_tracking_style(Plot::Axis::x, Plot::Tracking::scale_min_max);
    iXYPlot1->set_tracking_style(Plot::Axis::y, Plot::Tracking::scale_min_max);
    iXYPlot1->set_cursor_button_visible(false);
    iXYPlot1->set_resume_button_visible(false);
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

void TFr_Depth::place(int channel, std::span<const double> values, std::size_t first, bool extend) {
    std::vector<double> pressure(values.size());
    for (std::size_t i = 0; i < pressure.size(); ++i) pressure[i] = data->ctd_per_sample.records[first + i].pressure;
    if (extend)
        iXYPlot1->add_points(channel, values, pressure);
    else
        iXYPlot1->set_points(channel, values, pressure);
}

void TFr_Depth::channels_updated() {
    if (!CB_Zoom->isChecked()) return;
    iXYPlot1->zoom_to_fit(Plot::Axis::y);
    iXYPlot1->zoom_to_fit(Plot::Axis::x);
}
