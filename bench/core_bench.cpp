// Micro-benchmarks of what `veltrax-cli process` spends its time on: number formatting and
// parsing, loading an instrument file, correcting, and writing the processed file.
//
// The data set is generated once into a private temporary folder and removed at exit. Every
// benchmark is capped at a few hundred milliseconds so the whole run stays well under a minute.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "numfmt.h"
#include "synth.h"
#include "vxh_data.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t bench_samples = 20000;
constexpr int bench_wavelengths = 86;

// Values as a processed file holds them: corrected a and c of a few tenths with ten digits,
// small negatives near the scattering reference, times in ms, temperatures and salinities.
std::vector<double> data_line_values() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> typical(0.01, 1.2), small(-0.004, 0.004);
    std::vector<double> v;
    for (int line = 0; line < 64; ++line) {
        v.push_back(5000.0 + 250.0 * line);
        for (int i = 0; i < 2 * bench_wavelengths; ++i)
            v.push_back(i % 20 == 19 ? small(rng) : typical(rng));
        v.push_back(8.0 + 12.0 * typical(rng) / 1.2);
        v.push_back(34.2 + 0.8 * typical(rng) / 1.2);
        v.push_back(120.0 * typical(rng) / 1.2);
    }
    return v;
}

// Tokens as an instrument file holds them: six decimals, the time, temperature and pressure.
std::vector<std::string> data_line_tokens() {
    std::vector<std::string> out;
    char buf[vx::num_buf + 8];
    for (double v : data_line_values()) out.emplace_back(buf, vx::format_f(buf, v, v > 1000.0 ? 0 : 6));
    return out;
}

// The generated instrument and CTD files, made on first use.
struct DataFiles {
    fs::path dir, data, ctd, out;
    std::uintmax_t data_bytes = 0;

    DataFiles() {
        dir = fs::temp_directory_path() / ("veltrax-core-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        data = dir / "cast.txt";
        ctd = dir / "cast_ctd.csv";
        out = dir / "processed.txt";
        vx::synth::Cast cast;
        const double rate = 4.0;
        cast.duration_s = static_cast<double>(bench_samples) / rate;
        vx::synth::write_instrument_file(data.string(), vx::synth::hyperspectral_meter(bench_wavelengths), cast,
                                         bench_samples, rate, 1);
        vx::synth::write_ctd_file(ctd.string(), cast, 2.0, 2);
        data_bytes = fs::file_size(data);
    }
    ~DataFiles() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::unique_ptr<DataFiles> files;

DataFiles& data_files() {
    if (!files) files = std::make_unique<DataFiles>();
    return *files;
}

// Loaded, CTD merged, and set up as `process --temp ctd --saln ctd --scat baseline` sets it.
VXH_Data& prepared_data() {
    static std::unique_ptr<VXH_Data> d = [] {
        auto p = std::make_unique<VXH_Data>();
        DataFiles& f = data_files();
        p->load(f.data.string(), false);
        p->ctd_raw.load_ctd(f.ctd.string(), 1, 3, 5, 2);
        p->merge_ctd();
        p->corrections.apply_temp = true;
        p->corrections.temp_source = vx::core::EnvSource::ctd;
        p->corrections.apply_saln = true;
        p->corrections.saln_source = vx::core::EnvSource::ctd;
        p->corrections.apply_scat = true;
        p->corrections.scat_method = vx::core::ScatMethod::baseline;
        return p;
    }();
    return *d;
}

void BM_format_g10(benchmark::State& state) {
    const std::vector<double> values = data_line_values();
    char buf[vx::num_buf];
    for (auto _ : state) {
        for (double v : values) {
            char* end = vx::format_g10(buf, v);
            benchmark::DoNotOptimize(end);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_format_g10)->MinTime(0.2);

void BM_to_chars_general_10(benchmark::State& state) {
    const std::vector<double> values = data_line_values();
    char buf[vx::num_buf];
    for (auto _ : state) {
        for (double v : values) {
            auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
            benchmark::DoNotOptimize(r.ptr);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_to_chars_general_10)->MinTime(0.2);

// The printf format both of the above must match, for scale.
void BM_snprintf_g10(benchmark::State& state) {
    const std::vector<double> values = data_line_values();
    char buf[vx::num_buf];
    for (auto _ : state) {
        for (double v : values) {
            int len = std::snprintf(buf, sizeof buf, "%.10g", v);
            benchmark::DoNotOptimize(len);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_snprintf_g10)->MinTime(0.2);

void BM_token_value(benchmark::State& state) {
    const std::vector<std::string> tokens = data_line_tokens();
    std::int64_t bytes = 0;
    for (const std::string& t : tokens) bytes += static_cast<std::int64_t>(t.size());
    for (auto _ : state) {
        for (const std::string& t : tokens) benchmark::DoNotOptimize(vx::token_value(t));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens.size()));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_token_value)->MinTime(0.2);

// token_value's floor: the conversion alone, without the sign and range handling around it.
void BM_from_chars(benchmark::State& state) {
    const std::vector<std::string> tokens = data_line_tokens();
    for (auto _ : state) {
        for (const std::string& t : tokens) {
            double v = 0;
            std::from_chars(t.data(), t.data() + t.size(), v);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens.size()));
}
BENCHMARK(BM_from_chars)->MinTime(0.2);

// Data lines read token by token as the loader reads them.
void BM_next_value_line(benchmark::State& state) {
    std::string text;
    for (const std::string& t : data_line_tokens()) (text += t) += '\t';
    std::int64_t count = 0;
    for (auto _ : state) {
        const char* p = text.data();
        const char* const end = p + text.size();
        double v = 0;
        while (vx::next_value(p, end, v)) {
            benchmark::DoNotOptimize(v);
            ++count;
        }
    }
    state.SetItemsProcessed(count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_next_value_line)->MinTime(0.2);

void BM_load(benchmark::State& state) {
    DataFiles& f = data_files();
    for (auto _ : state) {
        VXH_Data d;
        d.load(f.data.string(), false);
        benchmark::DoNotOptimize(d.samples.back().time_ms);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bench_samples));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.data_bytes));
}
BENCHMARK(BM_load)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_merge_ctd(benchmark::State& state) {
    VXH_Data& d = prepared_data();
    for (auto _ : state) {
        d.merge_ctd();
        benchmark::DoNotOptimize(d.ctd_per_sample.records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.samples.size()));
}
BENCHMARK(BM_merge_ctd)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// Formatting runs on every core, so this one is timed by the clock on the wall.
void BM_write_processed(benchmark::State& state) {
    VXH_Data& d = prepared_data();
    DataFiles& f = data_files();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        d.write_processed(f.out.string(), true, false);
        state.PauseTiming();
        bytes += static_cast<std::int64_t>(fs::file_size(f.out));
        fs::remove(f.out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.samples.size()));
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_write_processed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_corrected_series(benchmark::State& state) {
    VXH_Data& d = prepared_data();
    const auto channel = state.range(0) == 0 ? VXH_Data::channel_c : VXH_Data::channel_a;
    const std::size_t k = static_cast<std::size_t>(bench_wavelengths / 2);
    state.SetLabel(channel == VXH_Data::channel_a ? "a" : "c");
    for (auto _ : state) {
        std::vector<double> series = d.corrected_series(channel, k);
        benchmark::DoNotOptimize(series.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.samples.size()));
}
BENCHMARK(BM_corrected_series)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// All corrected samples at once, as the desktop program keeps them for its plots.
void BM_fill_corrected_samples(benchmark::State& state) {
    VXH_Data& d = prepared_data();
    for (auto _ : state) {
        d.fill_corrected_samples();
        benchmark::DoNotOptimize(d.corrected_samples.data());
    }
    d.corrected_samples.clear();
    d.corrected_samples.shrink_to_fit();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.samples.size()));
}
BENCHMARK(BM_fill_corrected_samples)->Unit(benchmark::kMillisecond)->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    files.reset();
    return 0;
}
