// The fitted temperature on a long cast: the fit of every sample on every core (target: 200,000
// samples of 86 wavelengths in under 1 s), and the check that finds nothing changed, which every
// correction setting change pays before deciding not to fit again.
//
//     fit_bench [INSTRUMENT_FILE CTD_FILE] [benchmark flags]
//
// The cast is loaded and its CTD merged: the files given (bench/run_fit_bench.sh passes the ones
// it generates), or else 200,000 samples generated for the run. Salinity comes from the CTD.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "synth.h"
#include "vxh_data.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSamples = 200000;
constexpr int kWavelengths = 86;
constexpr double kRateHz = 4.0;

std::string g_data, g_ctd;

// Without files: a cast whose tubes warm by up to 3 degrees, written as `veltrax-cli generate`
// writes it into a private temporary folder, read and removed.
void generate(const fs::path& dir) {
    vx::synth::Cast cast;
    cast.duration_s = double(kSamples) / kRateHz;
    cast.tube_warming = 3.0;
    fs::create_directories(dir);
    g_data = (dir / "cast.txt").string();
    g_ctd = (dir / "cast_ctd.csv").string();
    vx::synth::write_instrument_file(g_data, vx::synth::hyperspectral_meter(kWavelengths), cast, kSamples, kRateHz, 1);
    vx::synth::write_ctd_file(g_ctd, cast, 2.0, 2);
}

VXH_Data& cast() {
    static std::unique_ptr<VXH_Data> d = [] {
        auto made = std::make_unique<VXH_Data>();
        fs::path dir;
        if (g_data.empty()) {
            dir = fs::temp_directory_path() / ("veltrax-fit-bench-" + std::to_string(::getpid()));
            generate(dir);
        }
        made->load(g_data, false);
        made->ctd_raw.load_ctd(g_ctd, 1, 3, 5, 2);
        made->merge_ctd();
        if (!dir.empty()) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
        made->corrections.apply_temp = made->corrections.apply_saln = true;
        made->corrections.temp_source = vx::core::EnvSource::fitted;
        made->corrections.saln_source = vx::core::EnvSource::ctd;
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
