#pragma once
// What the plot views' tests share: a host that records the picks a view hands on, small data
// sets whose every point can be clicked, and a click on the point of a sample.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <qcustomplot.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "scripted_dialogs.h"
#include "plot.h"
#include "view_host.h"
#include "vxh_data.h"

namespace vxtest {

inline const std::string kCast = VELTRAX_SOURCE_DIR "/examples/cast1.txt";
inline const std::string kCastCtd = VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv";

class RecordingHost : public ViewHost {
public:
    using Line = std::tuple<bool, int>;
    using Range = std::tuple<bool, int, int>;
    std::vector<Line> lines;
    std::vector<Range> ranges;

    void ShowSelectedLine(bool flag, int index) override { lines.emplace_back(flag, index); }
    void ShowSelectedRange(bool flag, int first, int last) override { ranges.emplace_back(flag, first, last); }
    Dialogs& view_dialogs() override { return dialogs_; }
    TF_MakeWater* make_water_dialog() override { return nullptr; }
    int post_scattering_index() const override { return 1; }
    QString post_scattering_wavelength() const override { return QStringLiteral("715"); }

private:
    ScriptedDialogs dialogs_{[](const QString& text) { ADD_FAILURE() << text.toStdString(); }};
};

// A view shown at a size where every point can be clicked, handing its picks to a recorder.
template <class View>
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.host = &host;
        view.resize(800, 600);
        view.show();
        QApplication::processEvents();
    }

    RecordingHost host;
    View view;
};

// Wavelengths as given, and `samples` samples 100 ms apart whose values grow with the sample
// and the wavelength (a near 0.1, c near 0.5, so no point of one channel hides one of the
// other). With `records`, each sample gets an environmental record 2 dbar deeper than the last.
inline void fill_small(VXH_Data& d, const std::vector<double>& a_wl, const std::vector<double>& c_wl,
                       int samples, bool records) {
    d.file_type = 1;
    d.a_wavelengths.assign(a_wl.begin(), a_wl.end());
    d.c_wavelengths.assign(c_wl.begin(), c_wl.end());
    d.build_ts_rows();
    d.set_scat_ref(715);
    d.factory_cal_temp = 20.0;
    for (int n = 0; n < samples; ++n) {
        VXH_Data::vxh_data s;
        s.time_ms = 100.0 * n;
        for (std::size_t i = 0; i < a_wl.size(); ++i) {
            s.a.push_back(0.1 + 0.01 * n + 0.001 * double(i));
            s.c.push_back(0.5 + 0.02 * n + 0.001 * double(i));
        }
        d.samples.push_back(s);
        if (records) {
            CTD_Data::ctd_struct r{};
            r.time = s.time_ms;
            r.pressure = 2.0 * n;
            r.temperature = 10.0;
            r.salinity = 35.0;
            d.ctd_per_sample.records.push_back(r);
        }
    }
}

// Clicks where the plot draws the point of a sample.
inline void click_sample(Plot& plot, int channel, int sample) {
    plot.replot();
    auto* inner = plot.findChild<QCustomPlot*>();
    ASSERT_NE(inner, nullptr);
    const auto p = plot.sample_point(channel, sample);
    ASSERT_TRUE(p.has_value()) << "no point for sample " << sample;
    const QPoint pixel(int(std::lround(inner->xAxis->coordToPixel(p->first))),
                       int(std::lround(inner->yAxis->coordToPixel(p->second))));
    QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, pixel);
}

using Points = std::vector<std::pair<double, double>>;

// The plotted points of a channel, sample by sample.
inline Points points(Plot& plot, int channel) {
    Points out;
    for (int s = 0; s < plot.point_count(channel); ++s) {
        const auto p = plot.sample_point(channel, s);
        if (p) out.push_back(*p);
    }
    return out;
}

}  // namespace vxtest
