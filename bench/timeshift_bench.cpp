// The CTD time lag window over a long cast: one step of the lag scroll bar (the CTD curve moved
// and the plot drawn) and one step of the first set's wavelength, on the offscreen platform.
//
// Target: a scroll step under 50 ms.
//
// The cast: 200,000 meter samples of 86 wavelengths at 4 Hz and 200,000 CTD records on the same
// clock, made once in memory.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "panel_widgets.h"
#include "plot.h"
#include "timeshift_window.h"
#include "vxh_data.h"

namespace {

constexpr std::size_t kSamples = 200000;
constexpr std::size_t kWavelengths = 86;
constexpr double kIntervalMs = 250.0;

std::unique_ptr<VXH_Data> make_cast() {
    auto d = std::make_unique<VXH_Data>();
    for (std::size_t w = 0; w < kWavelengths; ++w) {
        d->a_wavelengths.push_back(400.0 + 4.0 * double(w));
        d->c_wavelengths.push_back(401.0 + 4.0 * double(w));
    }
    d->samples.set_width(kWavelengths, kWavelengths);
    d->samples.reserve(kSamples);
    d->ctd_raw.records.resize(kSamples);
    for (std::size_t n = 0; n < kSamples; ++n) {
        const double t = double(n) * kIntervalMs;
        // Repeated casts to 200 dbar, the water warmer near the surface.
        const double phase = std::fmod(t / 600000.0, 2.0);
        const double pressure = 200.0 * (phase < 1.0 ? phase : 2.0 - phase);
        const double temperature = 4.0 + 14.0 * std::exp(-pressure / 60.0);
        auto s = d->samples.append(kWavelengths, kWavelengths);
        s.time_ms = t;
        for (std::size_t w = 0; w < kWavelengths; ++w) {
            s.a[w] = 0.2 + 0.001 * double(w) + 0.002 * temperature + 1e-4 * std::sin(double(n + w));
            s.c[w] = 0.5 + 0.001 * double(w) + 0.003 * temperature + 1e-4 * std::cos(double(n + w));
        }
        auto& r = d->ctd_raw.records[n];
        r.time = t - 3500.0;
        r.pressure = pressure;
        r.temperature = temperature;
        r.salinity = 34.0 + pressure / 400.0;
    }
    return d;
}

VXH_Data& cast() {
    static std::unique_ptr<VXH_Data> d = make_cast();
    return *d;
}

std::unique_ptr<TF_TimeShift> shown_window() {
    auto w = std::make_unique<TF_TimeShift>();
    w->resize(1121, 751);
    w->show();
    QApplication::processEvents();
    w->AttachData(&cast());
    w->iPlot1->replot();
    return w;
}

// One step of the lag scroll bar, back and forth: the CTD curve moves and the plot is drawn.
void BM_TimeShift_ScrollStep(benchmark::State& state) {
    auto w = shown_window();
    w->CheckBox1->setChecked(state.range(0) != 0);
    int step = 10;
    for (auto _ : state) {
        w->ScrollBar1->setValue(w->ScrollBar1->value() + step);
        step = -step;
        w->iPlot1->replot();
    }
    state.counters["samples"] = double(cast().samples.size());
    state.counters["ctd_records"] = double(cast().ctd_raw.records.size());
}
BENCHMARK(BM_TimeShift_ScrollStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One step of the first set's wavelength: the meter's series read again and drawn.
void BM_TimeShift_WavelengthStep(benchmark::State& state) {
    auto w = shown_window();
    int n = 0;
    for (auto _ : state) {
        w->UpDown1->click(++n % 2 ? UpDown::Button::up : UpDown::Button::down);
        w->iPlot1->replot();
    }
}
BENCHMARK(BM_TimeShift_WavelengthStep)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
