// The CTD time lag estimate, cast splitting and binning on a long hyperspectral cast, loaded from
// the files bench/run_profile_bench.sh generates (or any instrument file and CTD file):
//
//   profile_bench DATA.txt CTD.csv [benchmark flags]
//
// The data set is loaded once, as `veltrax-cli process` loads it, with the CTD merged at the
// estimated lag and the temperature, salinity and baseline scattering corrections on.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "binning.h"
#include "casts.h"
#include "ctd_lag.h"
#include "vxh_data.h"

namespace {

std::string data_path, ctd_path;

VXH_Data& cast() {
    static std::unique_ptr<VXH_Data> d = [] {
        auto p = std::make_unique<VXH_Data>();
        p->load(data_path, false);
        p->ctd_raw.load_ctd(ctd_path, 1, 3, 5, 2);
        p->ctd_lag_ms = vx::core::estimate_ctd_lag(*p).fit.lag_ms;
        p->merge_ctd();
        p->corrections.apply_temp = p->corrections.apply_saln = p->corrections.apply_scat = true;
        p->corrections.temp_source = p->corrections.saln_source = vx::core::EnvSource::ctd;
        p->corrections.scat_method = vx::core::ScatMethod::baseline;
        std::fprintf(stderr, "%zu samples x %zu wavelengths, CTD lag %g ms\n", p->samples.size(),
                     p->a_wavelengths.size(), *p->ctd_lag_ms);
        return p;
    }();
    return *d;
}

// The same samples whose meter pressure is missing: the estimate falls back to attenuation.
VXH_Data& cast_without_pressure() {
    static std::unique_ptr<VXH_Data> d = [] {
        auto p = std::make_unique<VXH_Data>();
        p->load(data_path, false);
        p->ctd_raw.load_ctd(ctd_path, 1, 3, 5, 2);
        for (auto& r : p->onboard_per_sample.records) r.pressure = 0.0;
        return p;
    }();
    return *d;
}

std::vector<std::size_t> all_rows(const VXH_Data& d) {
    std::vector<std::size_t> rows(d.samples.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    return rows;
}

// 0: from the meter's pressure; 1: from attenuation, the meter's pressure missing.
void BM_EstimateLag(benchmark::State& state) {
    VXH_Data& d = state.range(0) == 0 ? cast() : cast_without_pressure();
    for (auto _ : state) benchmark::DoNotOptimize(vx::core::estimate_ctd_lag(d));
}
BENCHMARK(BM_EstimateLag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SplitCasts(benchmark::State& state) {
    VXH_Data& d = cast();
    for (auto _ : state) benchmark::DoNotOptimize(vx::core::split_casts(d));
}
BENCHMARK(BM_SplitCasts)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Arguments: 0 by pressure (1 dbar), 1 by time (10 s); 0 median, 1 mean.
void BM_Bin(benchmark::State& state) {
    VXH_Data& d = cast();
    vx::core::BinOptions o;
    o.by = state.range(0) == 0 ? vx::core::BinOptions::By::pressure : vx::core::BinOptions::By::time;
    o.size = state.range(0) == 0 ? 1.0 : 10.0;
    o.stat = state.range(1) == 0 ? vx::core::BinOptions::Stat::median : vx::core::BinOptions::Stat::mean;
    const std::vector<std::size_t> rows = all_rows(d);
    std::size_t bins = 0;
    for (auto _ : state) {
        vx::core::Binned b = vx::core::bin_samples(d, rows, o);
        bins = b.value.size();
        benchmark::DoNotOptimize(b);
    }
    state.counters["bins"] = static_cast<double>(bins);
}
// Real time and the CPU time of every thread: binning runs on every core.
BENCHMARK(BM_Bin)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: profile_bench DATA.txt CTD.csv [benchmark flags]\n"
                             "(bench/run_profile_bench.sh generates them)\n");
        return 2;
    }
    data_path = argv[1];
    ctd_path = argv[2];
    cast();
    cast_without_pressure();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
