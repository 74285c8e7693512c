// Writing a processed cast of 200,000 samples x 86 wavelengths: the text file beside NetCDF
// (target: NetCDF no slower than the text).
//
//     netcdf_bench INSTRUMENT_FILE CTD_FILE OUT_FOLDER [benchmark flags]
//
// The cast is loaded, its CTD merged and corrected for temperature and salinity from the CTD and
// for scattering by baseline subtraction, as `veltrax-cli process` would; each iteration writes
// the whole file into OUT_FOLDER (on the disk a user would write to, not in memory). The bytes
// written are reported per file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "nc_writer.h"
#include "vxh_data.h"

namespace fs = std::filesystem;

namespace {

std::string g_data, g_ctd, g_out;

VXH_Data& cast() {
    static std::unique_ptr<VXH_Data> d = [] {
        auto made = std::make_unique<VXH_Data>();
        made->load(g_data, false);
        made->ctd_raw.load_ctd(g_ctd, 1, 3, 5, 2);
        made->merge_ctd();
        made->corrections.apply_temp = made->corrections.apply_saln = made->corrections.apply_scat = true;
        made->corrections.temp_source = made->corrections.saln_source = vx::core::EnvSource::ctd;
        made->corrections.scat_method = vx::core::ScatMethod::baseline;
        made->set_scat_ref(715);
        return made;
    }();
    return *d;
}

void report(benchmark::State& state, const std::string& path) {
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["samples"] = static_cast<double>(cast().samples.size());
    fs::remove(path);
}

void BM_WriteText(benchmark::State& state) {
    VXH_Data& d = cast();
    const std::string path = g_out + "/bench_text.dat";
    for (auto _ : state) d.write_processed(path, true, false);
    report(state, path);
}

void BM_WriteNetcdf(benchmark::State& state) {
    VXH_Data& d = cast();
    const std::string path = g_out + "/bench_netcdf.nc";
    for (auto _ : state) vx::netcdf::write_processed(d, path);
    report(state, path);
}

// Interleaved, so a busy spell of a shared machine falls on both alike.
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(2);
BENCHMARK(BM_WriteNetcdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: netcdf_bench INSTRUMENT_FILE CTD_FILE OUT_FOLDER [benchmark flags]\n");
        return 2;
    }
    g_data = argv[1];
    g_ctd = argv[2];
    g_out = argv[3];
    fs::create_directories(g_out);
    cast();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
