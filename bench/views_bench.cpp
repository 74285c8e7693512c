// What the user waits for in the time and depth views over a long cast: a step of a wavelength
// bar, a redraw after a correction setting changed, and an acquisition tick. Each is timed up
// to and including the plot's drawing, on the offscreen platform.
//
// Targets: a bar step of the time view under 150 ms; the redraws of all open views after a
// correction change under 500 ms together.
//
// The cast (200,000 hyperspectral samples of 86 wavelengths, with an environmental record per
// sample) is made once in memory; every benchmark corrects for temperature, salinity and
// scattering, as post processing usually does.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "depth_view.h"
#include "plot.h"
#include "synth.h"
#include "time_view.h"
#include "vxh_data.h"

namespace {

constexpr std::size_t kSamples = 200000;
constexpr int kWavelengths = 86;
constexpr double kRateHz = 4.0;

// Spectra from a few hundred distinct environments, repeated with a little noise: plausible
// values without generating every spectrum from scratch.
std::unique_ptr<VXH_Data> make_cast() {
    auto d = std::make_unique<VXH_Data>();
    const vx::synth::Meter m = vx::synth::hyperspectral_meter(kWavelengths);
    vx::synth::Cast cast;
    cast.duration_s = double(kSamples) / kRateHz;
    d->file_type = 1;
    d->a_wavelengths = m.a_wl;
    d->c_wavelengths = m.c_wl;
    d->factory_cal_temp = m.factory_cal_temp;
    d->build_ts_rows();
    d->set_scat_ref(715);

    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 0.002);
    constexpr std::size_t kDistinct = 500;
    std::vector<std::vector<double>> as(kDistinct), cs(kDistinct);
    for (std::size_t i = 0; i < kDistinct; ++i) {
        const auto env = cast.at(cast.duration_s * double(i) / kDistinct);
        vx::synth::spectra(m, env, vx::synth::chlorophyll_at(env.pressure), 0.001, rng, as[i], cs[i]);
    }
    d->samples.reserve(kSamples);
    d->ctd_per_sample.records.resize(kSamples);
    for (std::size_t n = 0; n < kSamples; ++n) {
        const double t_s = double(n) / kRateHz;
        const auto env = cast.at(t_s);
        const std::size_t which = n * kDistinct / kSamples;
        VXH_Data::vxh_data s;
        s.time_ms = env.time_ms;
        s.a = as[which];
        s.c = cs[which];
        for (double& v : s.a) v += noise(rng);
        for (double& v : s.c) v += noise(rng);
        d->samples.push_back(s);
        auto& r = d->ctd_per_sample.records[n];
        r.time = env.time_ms;
        r.pressure = env.pressure;
        r.temperature = env.temperature;
        r.salinity = env.salinity;
    }
    d->corrections.apply_temp = d->corrections.apply_saln = d->corrections.apply_scat = true;
    d->corrections.temp_source = d->corrections.saln_source = vx::core::EnvSource::ctd;
    d->ctd_merged = true;
    d->corrections.scat_method = vx::core::ScatMethod::baseline;
    return d;
}

VXH_Data& cast() {
    static std::unique_ptr<VXH_Data> d = make_cast();
    return *d;
}

template <class View>
std::unique_ptr<View> shown_view() {
    auto view = std::make_unique<View>();
    view->resize(800, 500);
    view->show();
    QApplication::processEvents();
    view->AttachData(&cast());
    view->iXYPlot1->replot();
    return view;
}

// One step of the a-wavelength bar, back and forth, and the plot drawn. With "Synchronize
// Wavelengths" (argument 1, as the view starts) the c bar follows and both channels are
// recomputed; without it only the a channel is.
void BM_TimeView_AwlStep(benchmark::State& state) {
    auto view = shown_view<TFr_Time>();
    view->CB_Sync->setChecked(state.range(0) != 0);
    view->SB_awl->setValue(40);
    int step = 1;
    for (auto _ : state) {
        view->SB_awl->setValue(view->SB_awl->value() + step);
        step = -step;
        view->iXYPlot1->replot();
    }
    state.counters["samples"] = double(cast().samples.size());
}
BENCHMARK(BM_TimeView_AwlStep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// A correction setting changed: the main window redraws every view.
template <class View>
void redraw_after_correction_change(benchmark::State& state) {
    auto view = shown_view<View>();
    for (auto _ : state) {
        cast().corrections.apply_scat = !cast().corrections.apply_scat;
        view->Redraw();
        view->iXYPlot1->replot();
    }
    cast().corrections.apply_scat = true;
}

void BM_TimeView_RedrawAfterCorrectionChange(benchmark::State& state) {
    redraw_after_correction_change<TFr_Time>(state);
}
BENCHMARK(BM_TimeView_RedrawAfterCorrectionChange)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_DepthView_RedrawAfterCorrectionChange(benchmark::State& state) {
    redraw_after_correction_change<TFr_Depth>(state);
}
BENCHMARK(BM_DepthView_RedrawAfterCorrectionChange)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// An acquisition tick that brought one sample: NewData and the plot drawn.
void BM_TimeView_NewDataTick(benchmark::State& state) {
    auto view = shown_view<TFr_Time>();
    VXH_Data& d = cast();
    const std::size_t base = d.samples.size();
    VXH_Data::vxh_data next = d.samples.back().to_sample();
    for (auto _ : state) {
        next.time_ms += 1000.0 / kRateHz;
        d.samples.push_back(next);
        d.ctd_per_sample.records.push_back(d.ctd_per_sample.records.back());
        view->NewData();
        view->iXYPlot1->replot();
    }
    d.samples.resize(base);
    d.ctd_per_sample.records.resize(base);
}
BENCHMARK(BM_TimeView_NewDataTick)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// The plot layer alone: a million points appended one at a time and a 200,000-point profile
// set at once, fitted and drawn, then the live case of appended points drawn again.
void BM_Plot_MillionPoints(benchmark::State& state) {
    std::vector<double> x(200'000), y(200'000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = std::sin(double(i) * 0.37);
        y[i] = double(i);
    }
    for (auto _ : state) {
        Plot plot;
        plot.resize(800, 500);
        const int rising = plot.add_channel("rising"), profile = plot.add_channel("profile");
        constexpr int n = 1'000'000;
        for (int i = 0; i < n; ++i) plot.add_point(rising, i * 0.1, std::sin(i * 0.001));
        plot.set_points(profile, x, y);
        plot.zoom_to_fit(Plot::Axis::x);
        plot.zoom_to_fit(Plot::Axis::y);
        plot.replot();
        for (int i = 0; i < 1000; ++i) plot.add_point(rising, n * 0.1 + i, 0);
        plot.replot();
        benchmark::DoNotOptimize(plot.point_count(rising));
    }
}
BENCHMARK(BM_Plot_MillionPoints)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
