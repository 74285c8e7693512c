/*
 * Shows one sample of a data set as two curves over wavelength, absorption and attenuation, with a
 * shaded band around each when a matching file of deviations lies beside the data file. AttachData
 * takes the data set, looks for that file, and leaves the drawing to Redraw, which picks the
 * sample, corrects it and hands the points to the plot. The scroll bar holds the choice of sample,
 * counted from 1, and its range has to follow the sample count before its value is read. While the
 * view follows live data the bar is hidden and NewData leads straight to Redraw for the last
 * sample.
 */
#include "spectral_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>

#include "binning.h"
#include "command_guard.h"
#include "error.h"

#include "panel_widgets.h"
#include "plot.h"
#include "vxh_data.h"

TFr_Spectral::TFr_Spectral(QWidget* parent) : TFr_ParentFrame(parent) {
    iPlot1 = named<Plot>("iPlot1");
    iPlot1->set_title(QStringLiteral("Spectral View"));
    iPlot1->add_channel(QStringLiteral("Absorption"));
    iPlot1->add_channel(QStringLiteral("Attenuation"), Qt::blue);
    for (int ch = 0; ch < 2; ++ch) {
        iPlot1->set_lines(ch, true);
        iPlot1->set_markers(ch, true);
    }
    // The bands, drawn faintly in the colour of their spectrum.
    const QColor band_colour[2] = {QColor(255, 0, 0, 50), QColor(0, 0, 255, 50)};
    for (int k = 0; k < 2; ++k) {
        // The first pass makes channels 2 and 3, the second 4 and 5. Redraw writes the lower edge
        // to the number after the upper one, so these two calls must stay in this order, after the
        // two spectra.
        const int upper = iPlot1->add_channel(k == 0 ? QStringLiteral("a + 1 SD") : QStringLiteral("c + 1 SD"),
                                              band_colour[k]);
        const int lower = iPlot1->add_channel(k == 0 ? QStringLiteral("a - 1 SD") : QStringLiteral("c - 1 SD"),
                                              band_colour[k]);
        iPlot1->set_fill_to(upper, lower, band_colour[k]);
        iPlot1->set_in_legend(upper, false);
        iPlot1->set_in_legend(lower, false);
    }
    iPlot1->set_tracking_style(Plot::Axis::x, Plot::Tracking::scroll_smooth);
    iPlot1->set_tracking_style(Plot::Axis::y, Plot::Tracking::scale_min_max);
    iPlot1->set_cursor_button_visible(false);
    iPlot1->set_resume_button_visible(false);
    iPlot1->set_axis_label(Plot::Axis::x, QStringLiteral("Wavelength (nm)"));
    iPlot1->set_axis_label(Plot::Axis::y, QStringLiteral("a, c (1/m)"));

    SB_Number = named<QScrollBar>("SB_Number", Qt::Horizontal);
    SB_Number->setRange(1, 1);
    SB_Number->setValue(1);
    SB_Number->setSingleStep(1);
    SB_Number->setPageStep(1);  // a click beside the handle moves one sample, as the arrows do
    L_xofxxx = named<QLabel>("L_xofxxx");
    L_Temp = named<QLabel>("L_Temp");
    L_Saln = named<QLabel>("L_Saln");
    CB_Zoom = named<QCheckBox>("CB_Zoom", QStringLiteral("Zoom to fit"));
    CB_Zoom->setChecked(true);
    CB_Zoom->setToolTip(QStringLiteral("Zoom to fit: the axes show the whole spectrum of each sample."));
    CB_RealTime = named<QCheckBox>("CB_RealTime", QStringLiteral("Update automatically"));

    connect(SB_Number, &QScrollBar::valueChanged, this, vx::views::guarded(this, &TFr_Spectral::SB_NumberChange));
    // clicked comes only from the user; setChecked in code does not emit it, which is why
    // SetRealTime calls the handler itself.
    connect(CB_RealTime, &QCheckBox::clicked, this, vx::views::guarded(this, &TFr_Spectral::CB_RealTimeClick));
    // A pan or zoom by hand is no longer a fit; ticking the box again fits the data again.
    connect(iPlot1, &Plot::view_moved_by_user, CB_Zoom, [this] { CB_Zoom->setChecked(false); });
    connect(CB_Zoom, &QCheckBox::clicked, this, [this](bool on) {
        if (on) iPlot1->fit_all();
    });

    auto* labels = new QHBoxLayout;
    labels->addWidget(L_xofxxx);
    labels->addWidget(L_Temp);
    labels->addWidget(L_Saln);
    labels->addStretch(1);
    labels->addWidget(CB_Zoom);
    labels->addWidget(CB_RealTime);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(iPlot1, 1);
    layout->addWidget(SB_Number);
    layout->addLayout(labels);
}

TFr_Spectral::~TFr_Spectral() = default;

// The sd file is accepted only if the data file itself names it, so a leftover file with a fitting
// name is not taken for its deviations.
std::string TFr_Spectral::spread_file_of(const std::string& data_path) {
    namespace fs = std::filesystem;
    if (data_path.empty()) return {};
    const std::string sd = vx::core::sd_path(data_path);
    std::error_code ec;
    // With an error code, a missing or unreachable file counts as "not there" instead of throwing.
    if (sd == data_path || !fs::is_regular_file(sd, ec)) return {};
    // Line 8 of a binned file names its file of standard deviations.
    std::ifstream in(data_path, std::ios::binary);
    std::string line;
    // The empty body is meant: each pass overwrites line, so after eight reads it holds the
    // eighth.
    for (int k = 0; k < 8 && std::getline(in, line); ++k) {
    }
    const std::string name = fs::path(sd).filename().string();
    return line.rfind("Binned by ", 0) == 0 && line.find(name) != std::string::npos ? sd : std::string();
}

// The old band is dropped before anything else, so it cannot outlive its data set even when the
// new one has none. With a null data set the channels are emptied and Redraw returns at once.
void TFr_Spectral::AttachData(VXH_Data* d) {
    data = d;
    spread.reset();
    spread_path.clear();
    if (data != nullptr && data->is_processed) {
        if (std::string sd = spread_file_of(data->data_path); !sd.empty()) {
            auto loaded = std::make_unique<VXH_Data>();
            try {
                // Loaded into a local object first: if load throws or the shapes differ, spread
                // stays null and Redraw draws no band.
                loaded->load(sd, false);
                // Only a file of the same rows and wavelengths belongs to this one.
                if (loaded->samples.size() == data->samples.size() &&
                    loaded->a_wavelengths == data->a_wavelengths && loaded->c_wavelengths == data->c_wavelengths) {
                    spread = std::move(loaded);
                    spread_path = std::move(sd);
                }
            } catch (const vx::Error&) {
                // No band, then: the values themselves are shown all the same.
            }
        }
    }
    // Redraw writes the band channels only when there is a spread, so an earlier band would stay
    // on the plot without this.
    for (int ch = 2; ch < 6; ++ch) iPlot1->clear(ch);
    {
        // The explicit redraw below draws the first sample; the scroll bar's own would repeat it.
        const QSignalBlocker quiet(SB_Number);
        SB_Number->setValue(1);
    }
    iPlot1->clear(0);
    iPlot1->clear(1);
    L_Temp->clear();
    L_Saln->clear();
    Redraw();
    // The Y axis is fitted here even when "Zoom to fit" is unchecked; Redraw fits only when it is
    // checked.
    iPlot1->zoom_to_fit(Plot::Axis::y);
}

void TFr_Spectral::Redraw() {
    if (data == nullptr || data->samples.empty()) return;
    const int count = static_cast<int>(data->samples.size());
    {
        // The range first, so that the sample chosen below is the one the caption names.
        const QSignalBlocker quiet(SB_Number);
        // Qt pulls the value down when the maximum falls below it: at 480 with 100 samples left it
        // becomes 100, and k is 99. The blocker keeps that from calling SB_NumberChange and so
        // Redraw again.
        SB_Number->setMaximum(count);
    }
    std::size_t k;
    if (CB_RealTime->isChecked()) {
        k = static_cast<std::size_t>(count - 1);
        SB_Number->hide();
    } else {
        k = static_cast<std::size_t>(SB_Number->value() - 1);
        SB_Number->show();
    }

    const VXH_Data::vxh_data s = data->correct_one_line(k);
    const std::size_t n = data->a_wavelengths.size();
    // Wavelengths and values are cut to a common length, because taking more elements from a span
    // than it has is undefined.
    const std::size_t na = std::min(n, s.a.size());
    const std::size_t nc = std::min({n, data->c_wavelengths.size(), s.c.size()});
    iPlot1->set_points(0, std::span(data->a_wavelengths).first(na), std::span(s.a).first(na));
    iPlot1->set_points(1, std::span(data->c_wavelengths).first(nc), std::span(s.c).first(nc));
    if (spread && k < spread->samples.size()) {
        const VXH_Data::vxh_data sd = spread->samples[k].to_sample();
        // Fills the channel pair upper and upper + 1 with value plus and minus deviation: 0.50
        // with 0.02 gives 0.52 and 0.48. A missing deviation counts as 0, so the band closes onto
        // the curve there.
        const auto band = [&](int upper, const std::vector<double>& wl, const std::vector<double>& v,
                              const std::vector<double>& dev, std::size_t width) {
            std::vector<double> hi(width), lo(width);
            for (std::size_t i = 0; i < width; ++i) {
                const double e = i < dev.size() ? dev[i] : 0.0;
                hi[i] = v[i] + e;
                lo[i] = v[i] - e;
            }
            iPlot1->set_points(upper, std::span(wl).first(width), hi);
            iPlot1->set_points(upper + 1, std::span(wl).first(width), lo);
        };
        band(2, data->a_wavelengths, s.a, sd.a, na);
        band(4, data->c_wavelengths, s.c, sd.c, nc);
    }
    if (CB_Zoom->isChecked()) {
        iPlot1->zoom_to_fit(Plot::Axis::y);
        iPlot1->zoom_to_fit(Plot::Axis::x);
    }

    L_xofxxx->setText(QStringLiteral("Line number %1 of %2").arg(k + 1).arg(SB_Number->maximum()) +
                      (spread ? QStringLiteral(", band +-1 SD") : QString()));
    // The temperature the sample is corrected with: the fitted one when that is chosen.
    const bool fitted =
        data->corrections.temp_source == vx::core::EnvSource::fitted && k < data->fitted_per_sample.records.size();
    if (fitted) {
        L_Temp->setText(QString::asprintf("Temp: %.1f C (fitted)", data->fitted_per_sample.records[k].temperature));
        L_Temp->show();
    }
    // The salinity comes from the merged CTD record, but a fitted temperature already shown is
    // kept, since it is the one used in the correction.
    if (data->ctd_merged && k < data->ctd_per_sample.records.size()) {
        const CTD_Data::ctd_struct& env = data->ctd_per_sample.records[k];
        if (!fitted) L_Temp->setText(QString::asprintf("Temp: %.1f C", env.temperature));
        L_Saln->setText(QString::asprintf("Saln: %.1f psu", env.salinity));
        L_Temp->show();
        L_Saln->show();
    }
}

void TFr_Spectral::SetRealTime(bool live) {
    CB_RealTime->setChecked(live);
    CB_RealTimeClick();
}

// Otherwise the sample on screen stays, and the scroll bar learns of the new samples at the next
// Redraw.
void TFr_Spectral::NewData() {
    if (CB_RealTime->isChecked()) Redraw();
}

// The test keeps a value below 1 from wrapping round to a huge unsigned number.
std::size_t TFr_Spectral::current_sample() const {
    return SB_Number->value() < 1 ? 0 : static_cast<std::size_t>(SB_Number->value() - 1);
}

// The plot is drawn before the signal goes out, so a listener finds the new sample already shown.
void TFr_Spectral::SB_NumberChange() {
    Redraw();
    Q_EMIT sampleChanged(current_sample());
}

// Only shows or hides the bar. Its value is kept, so unchecking the box returns to the earlier
// choice at the next Redraw.
void TFr_Spectral::CB_RealTimeClick() { SB_Number->setVisible(!CB_RealTime->isChecked()); }
