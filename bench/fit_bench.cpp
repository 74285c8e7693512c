// The fitted temperature on a long cast: the fit of every sample on every core (target: 200,000
// samples of 86 wavelengths in under 1 s), and the check that finds nothing changed, which every
// correction setting change pays before deciding not to fit again.
//
//     fit_bench [INSTRUMENT_FILE CTD_FILE] [benchmark flags]
//
// With files (bench/run_fit_bench.sh passes the ones it generates) the cast is loaded and its
// CTD merged; without, 200,000 samples are made in memory. Salinity comes from the CTD records.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "synth.h"
#include "vxh_data.h"

namespace {

constexpr std::size_t kSamples = 200000;
constexpr int kWavelengths = 86;
constexpr double kRateHz = 4.0;

std::string g_data, g_ctd;

// Spectra of a few thousand moments of a cast whose tubes warm by up to 3 degrees, each repeated
// with a little noise of its own.
std::unique_ptr<VXH_Data> make_cast() {
    auto d = std::make_unique<VXH_Data>();
    const vx::synth::Meter m = vx::synth::hyperspectral_meter(kWavelengths);
    vx::synth::Cast cast;
    cast.duration_s = double(kSamples) / kRateHz;
    cast.tube_warming = 3.0;
    d->file_type = 1;
    d->a_wavelengths = m.a_wl;
    d->c_wavelengths = m.c_wl;
    d->num_wavelengths = kWavelengths;
    d->factory_cal_temp = m.factory_cal_temp;
    d->build_ts_rows();
    d->set_scat_ref(715);

    std::mt19937_64 rng(17);
    std::normal_distribution<double> noise(0.0, 0.0005);
    constexpr std::size_t kDistinct = 4000;
    std::vector<std::vector<double>> as(kDistinct), cs(kDistinct);
    for (std::size_t i = 0; i < kDistinct; ++i) {
        const double t_s = cast.duration_s * double(i) / kDistinct;
        auto env = cast.at(t_s);
        env.temperature += cast.tube_offset(t_s);
        vx::synth::spectra(m, env, vx::synth::chlorophyll_at(env.pressure), 0.0, rng, as[i], cs[i]);
    }
    d->samples.resize(kSamples);
    d->ctd_per_sample.records.resize(kSamples);
    for (std::size_t n = 0; n < kSamples; ++n) {
        const auto env = cast.at(double(n) / kRateHz);
        const std::size_t which = n * kDistinct / kSamples;
        VXH_Data::vxh_data& s = d->samples[n];
        s.time_ms = env.time_ms;
        s.a = as[which];
        s.c = cs[which];
        for (double& v : s.a) v += noise(rng);
        for (double& v : s.c) v += noise(rng);
        auto& r = d->ctd_per_sample.records[n];
        r.time = env.time_ms;
        r.pressure = env.pressure;
        r.temperature = env.temperature;
        r.salinity = env.salinity;
    }
    d->ctd_merged = true;
    return d;
}

VXH_Data& cast() {
    static std::unique_ptr<VXH_Data> d = [] {
        std::unique_ptr<VXH_Data> made;
        if (g_data.empty()) {
            made = make_cast();
        } else {
            made = std::make_unique<VXH_Data>();
            made->load(g_data, false);
            made->ctd_raw.load_ctd(g_ctd, 1, 3, 5, 2);
            made->merge_ctd();
        }
        made->apply_temp = made->apply_saln = true;
        made->temp_source = 4;
        made->saln_source = 2;
        std::fprintf(stderr, "cast: %zu samples, %zu wavelengths per channel, %u cores\n", made->samples.size(),
                     made->a_wavelengths.size(), std::thread::hardware_concurrency());
        return made;
    }();
    return *d;
}

void BM_FitEverySample(benchmark::State& state) {
    VXH_Data& d = cast();
    vx::core::FitReport rep;
    for (auto _ : state) {
        rep = vx::core::fit_temperature(d);
        benchmark::DoNotOptimize(d.fitted_per_sample.records.data());
    }
    state.counters["samples"] = double(rep.samples);
    state.counters["kept"] = double(rep.kept());
    state.SetItemsProcessed(state.iterations() * int64_t(rep.samples));
}
BENCHMARK(BM_FitEverySample)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(2.0);

void BM_UpdateWithNothingChanged(benchmark::State& state) {
    VXH_Data& d = cast();
    vx::core::update_fitted_temperature(d);
    for (auto _ : state) {
        vx::core::FitReport rep = vx::core::update_fitted_temperature(d);
        if (rep.refitted) state.SkipWithError("fitted again with nothing changed");
    }
}
BENCHMARK(BM_UpdateWithNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// What every correction with fitted temperature checks first.
void BM_SettingsCheck(benchmark::State& state) {
    VXH_Data& d = cast();
    vx::core::update_fitted_temperature(d);
    for (auto _ : state) benchmark::DoNotOptimize(vx::core::fit_is_current(d));
}
BENCHMARK(BM_SettingsCheck)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
    // Two leading arguments that are not flags name the instrument and CTD files.
    if (argc >= 3 && argv[1][0] != '-' && argv[2][0] != '-') {
        g_data = argv[1];
        g_ctd = argv[2];
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
