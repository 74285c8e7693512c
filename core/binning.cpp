#include "binning.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <thread>

#include "corrector.h"
#include "numfmt.h"
#include "out_file.h"

namespace vx::core {

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
// Bin numbers beyond this are not kept exactly by a double; such keys are nonsense anyway.
constexpr double max_key = 1e15;

struct Stats {
    double stat, sd;
};

// The statistic and the standard deviation of the numbers among v[0..n); v is reordered.
Stats column_stats(double* v, std::size_t n, bool median) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(v[i])) v[k++] = v[i];
    if (k == 0) return {nan_v, nan_v};
    double sum = 0.0;
    for (std::size_t i = 0; i < k; ++i) sum += v[i];
    const double mean = sum / static_cast<double>(k);
    double sd = nan_v;
    if (k > 1) {
        double ss = 0.0;
        for (std::size_t i = 0; i < k; ++i) ss += (v[i] - mean) * (v[i] - mean);
        sd = std::sqrt(ss / static_cast<double>(k - 1));
    }
    if (!median) return {mean, sd};
    double* mid = v + k / 2;
    std::nth_element(v, mid, v + k);
    double m = *mid;
    if (k % 2 == 0) m = 0.5 * (*std::max_element(v, mid) + m);
    return {m, sd};
}

struct Member {
    double key;
    std::size_t row;
};

}  // namespace

Binned bin_samples(const VXH_Data& d, const std::vector<std::size_t>& rows, const BinOptions& o,
                   const vx::Progress& progress) {
    if (!(o.size > 0.0) || !std::isfinite(o.size)) throw Error("The bin size must be a number above zero.");
    const auto& env = d.ctd_per_sample.records;
    Binned b;
    b.has_env = !d.samples.empty() && env.size() == d.samples.size();
    const bool by_pressure = o.by == BinOptions::By::pressure;
    if (by_pressure && !b.has_env)
        throw Error("These samples have no pressures to bin by; merge a CTD file, or bin by time.");
    for (std::size_t r : rows)
        if (r >= d.samples.size()) throw Error("Sample " + std::to_string(r) + " does not exist.");

    // Bin k holds the keys from (k - 1/2) size up to (k + 1/2) size.
    const double per_bin = by_pressure ? o.size : 1000.0 * o.size;
    std::vector<Member> members;
    members.reserve(rows.size());
    for (std::size_t r : rows) {
        double x = (by_pressure ? env[r].pressure : d.samples[r].time_ms) / per_bin;
        if (!(std::fabs(x) < max_key)) continue;
        members.push_back({std::floor(x + 0.5), r});
    }
    std::stable_sort(members.begin(), members.end(), [](const Member& x, const Member& y) { return x.key < y.key; });
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (i == 0 || members[i].key != members[i - 1].key) starts.push_back(i);
    const std::size_t bins = starts.size();
    starts.push_back(members.size());
    if (bins == 0) return b;

    const std::size_t na = d.a_wavelengths.size(), nc = d.c_wavelengths.size();
    const std::size_t ne = b.has_env ? 3 : 0;
    const std::size_t columns = 1 + nc + na + ne;
    b.value.resize(bins);
    b.spread.resize(bins);
    b.count.resize(bins);
    if (b.has_env) {
        b.env.resize(bins);
        b.env_spread.resize(bins);
    }
    const bool median = o.stat == BinOptions::Stat::median;
    const Corrector corr(d, false);

    // One bin: its samples corrected into a column-major table, then each column's numbers.
    auto do_bins = [&](std::size_t from, std::size_t to) {
        std::vector<double> table;
        VXH_Data::vxh_data s;
        std::vector<Stats> st(columns);
        for (std::size_t bin = from; bin < to; ++bin) {
            const std::size_t first = starts[bin], m = starts[bin + 1] - first;
            table.assign(columns * m, nan_v);
            for (std::size_t i = 0; i < m; ++i) {
                const std::size_t r = members[first + i].row;
                corr.correct(r, s);
                table[i] = s.time_ms;
                for (std::size_t k = 0; k < nc && k < s.c.size(); ++k) table[(1 + k) * m + i] = s.c[k];
                for (std::size_t k = 0; k < na && k < s.a.size(); ++k) table[(1 + nc + k) * m + i] = s.a[k];
                if (ne) {
                    table[(1 + nc + na) * m + i] = env[r].temperature;
                    table[(2 + nc + na) * m + i] = env[r].salinity;
                    table[(3 + nc + na) * m + i] = env[r].pressure;
                }
            }
            for (std::size_t col = 0; col < columns; ++col) st[col] = column_stats(table.data() + col * m, m, median);
            VXH_Data::vxh_data& v = b.value[bin];
            VXH_Data::vxh_data& sd = b.spread[bin];
            v.time_ms = st[0].stat;
            sd.time_ms = static_cast<double>(m);
            v.c.resize(nc);
            sd.c.resize(nc);
            v.a.resize(na);
            sd.a.resize(na);
            for (std::size_t k = 0; k < nc; ++k) v.c[k] = st[1 + k].stat, sd.c[k] = st[1 + k].sd;
            for (std::size_t k = 0; k < na; ++k) v.a[k] = st[1 + nc + k].stat, sd.a[k] = st[1 + nc + k].sd;
            if (ne) {
                const std::size_t e = 1 + nc + na;
                b.env[bin] = {v.time_ms, st[e + 2].stat, st[e + 1].stat, st[e].stat, 0.0};
                b.env_spread[bin] = {sd.time_ms, st[e + 2].sd, st[e + 1].sd, st[e].sd, 0.0};
            }
            b.count[bin] = m;
        }
    };

    // Rounds of bins, each shared among the cores by their samples, with progress between them.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t round_samples = 65536;
    for (std::size_t bin = 0; bin < bins;) {
        std::size_t end = bin + 1;
        while (end < bins && starts[end] - starts[bin] < round_samples) ++end;
        std::vector<std::size_t> cut{bin};
        const std::size_t share = (starts[end] - starts[bin]) / workers + 1;
        for (std::size_t k = bin + 1; k < end; ++k)
            if (starts[k] - starts[cut.back()] >= share) cut.push_back(k);
        cut.push_back(end);
        std::vector<std::exception_ptr> errors(cut.size() - 1);
        std::vector<std::thread> pool;
        for (std::size_t w = 0; w + 1 < cut.size(); ++w) {
            auto job = [&, w] {
                try {
                    do_bins(cut[w], cut[w + 1]);
                } catch (...) {
                    errors[w] = std::current_exception();
                }
            };
            if (w + 2 == cut.size()) job();
            else pool.emplace_back(job);
        }
        for (auto& t : pool) t.join();
        for (auto& e : errors)
            if (e) std::rethrow_exception(e);
        bin = end;
        if (progress && !progress(starts[bin], members.size())) throw Cancelled();
    }
    return b;
}

std::string sd_path(const std::string& path) {
    std::filesystem::path p(path);
    std::string ext = p.extension().string();
    p.replace_filename(p.stem().string() + "_sd" + (ext.empty() ? std::string(".dat") : ext));
    return p.string();
}

std::string binning_text(const BinOptions& o, CastChoice cast, const std::string& sd_file) {
    const bool by_pressure = o.by == BinOptions::By::pressure;
    return std::string("Binned by ") + (by_pressure ? "pressure in " : "time in ") + fmt_g(o.size) +
           (by_pressure ? " dbar" : " s") + " bins: " + (o.stat == BinOptions::Stat::median ? "median" : "mean") +
           (cast == CastChoice::all ? std::string(" of all samples") : " of the " + std::string(cast_name(cast)) + " cast") +
           "; standard deviations and counts in " + sd_file;
}

namespace {

void put(std::string& out, double v) {
    char buf[num_buf];
    out.append(buf, format_g10(buf, v));
    out.push_back('\t');
}

void write_rows(OutFile& file, const std::string& header, const std::vector<VXH_Data::vxh_data>& rows,
                const std::vector<CTD_Data::ctd_struct>* env) {
    std::string buf = header;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const VXH_Data::vxh_data& r = rows[i];
        put(buf, r.time_ms);
        for (double v : r.c) put(buf, v);
        for (double v : r.a) put(buf, v);
        if (env) {
            put(buf, (*env)[i].temperature);
            put(buf, (*env)[i].salinity);
            put(buf, (*env)[i].pressure);
        }
        buf.push_back('\n');
        if (buf.size() > (1u << 20)) {
            file.stream().write(buf.data(), static_cast<std::streamsize>(buf.size()));
            buf.clear();
        }
    }
    file.stream().write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

}  // namespace

std::size_t write_binned(const VXH_Data& d, const std::string& path, const BinOptions& o, CastChoice cast,
                         const CastOptions& cast_options, const vx::Progress& progress) {
    std::vector<std::size_t> rows;
    if (cast == CastChoice::all) {
        rows.resize(d.samples.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    } else {
        rows = cast_samples(split_casts(d, cast_options), cast);
    }
    if (rows.empty())
        throw Error(cast == CastChoice::all ? std::string("There are no samples to bin.")
                                            : "No sample belongs to the " + std::string(cast_name(cast)) +
                                                  " cast; there is nothing to bin.");
    Binned b = bin_samples(d, rows, o, progress);
    if (b.value.empty()) throw Error("No sample has a pressure or time to bin by.");
    const std::string sd = sd_path(path);
    const std::string text = binning_text(o, cast, std::filesystem::path(sd).filename().string());
    OutFile main_file(path), sd_file(sd);
    const std::vector<CTD_Data::ctd_struct>* env = b.has_env ? &b.env : nullptr;
    const std::vector<CTD_Data::ctd_struct>* env_sd = b.has_env ? &b.env_spread : nullptr;
    write_rows(main_file, d.processed_header(b.has_env, false, text), b.value, env);
    write_rows(sd_file, d.processed_header(b.has_env, false, text, "Count"), b.spread, env_sd);
    sd_file.commit();
    main_file.commit();
    return b.value.size();
}

}  // namespace vx::core
