// Stepping the spectrum view through a long hyperspectral cast: one scroll-bar step, which
// corrects one sample, hands its two spectra to the plot and draws it; and the live case, where
// a new sample arrives and the view follows it. Runs offscreen; the view is shown at a usual
// size so that the plot really paints.
//
// The data set (200,000 samples of 86 wavelengths per channel, about 300 MB) is generated once.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>

#include <cstddef>
#include <memory>
#include <random>

#include "plot.h"
#include "spectral_view.h"
#include "synth.h"
#include "vxh_data.h"

namespace {

constexpr std::size_t kSamples = 200000;
constexpr int kWavelengths = 86;
constexpr std::size_t kLiveRoom = 100000;  // appended by the live benchmark without reallocating

VXH_Data& cast() {
    static std::unique_ptr<VXH_Data> d = [] {
        auto data = std::make_unique<VXH_Data>();
        const vx::synth::Meter m = vx::synth::hyperspectral_meter(kWavelengths);
        const vx::synth::Cast profile;
        data->file_type = 1;
        data->a_wavelengths = m.a_wl;
        data->c_wavelengths = m.c_wl;
        data->factory_cal_temp = m.factory_cal_temp;
        data->build_ts_rows();
        data->set_scat_ref(715);
        data->samples.reserve(kSamples + kLiveRoom);
        std::mt19937_64 rng(11);
        VXH_Data::vxh_data s;
        for (std::size_t i = 0; i < kSamples; ++i) {
            const double t_s = profile.duration_s * static_cast<double>(i) / kSamples;
            const vx::synth::Environment env = profile.at(t_s);
            vx::synth::spectra(m, env, vx::synth::chlorophyll_at(env.pressure), 0.0015, rng, s.a, s.c);
            s.time_ms = env.time_ms;
            data->samples.push_back(s);
        }
        return data;
    }();
    return *d;
}

// Temperature, salinity and baseline scattering corrections, as a typical post-processing run.
void set_corrections(VXH_Data& d, bool on) {
    d.corrections.apply_temp = d.corrections.apply_saln = d.corrections.apply_scat = on;
    d.corrections.scat_method = vx::core::ScatMethod::baseline;
    d.corrections.const_temp = 12.5;
    d.corrections.const_saln = 34.8;
}

std::unique_ptr<TFr_Spectral> shown_view(VXH_Data& d) {
    auto v = std::make_unique<TFr_Spectral>();
    v->resize(900, 600);
    v->show();
    v->AttachData(&d);
    v->iPlot1->replot();
    QApplication::processEvents();
    return v;
}

void BM_StepScrollBar(benchmark::State& state) {
    VXH_Data& d = cast();
    d.samples.resize(kSamples);
    set_corrections(d, state.range(0) != 0);
    auto v = shown_view(d);
    int position = 1;
    for (auto _ : state) {
        position = position % static_cast<int>(kSamples) + 1;
        v->SB_Number->setValue(position);
        v->iPlot1->replot();
        QApplication::processEvents();
    }
    state.SetLabel(state.range(0) ? "temperature, salinity, scattering" : "no corrections");
}
BENCHMARK(BM_StepScrollBar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LiveNewSample(benchmark::State& state) {
    VXH_Data& d = cast();
    d.samples.resize(kSamples);
    set_corrections(d, true);
    auto v = shown_view(d);
    v->SetRealTime(true);
    std::size_t next = 0;
    for (auto _ : state) {
        if (d.samples.size() == kSamples + kLiveRoom) d.samples.resize(kSamples);
        d.samples.push_back(d.samples[next++ % kSamples]);
        v->NewData();
        v->iPlot1->replot();
        QApplication::processEvents();
    }
    d.samples.resize(kSamples);
}
BENCHMARK(BM_LiveNewSample)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
