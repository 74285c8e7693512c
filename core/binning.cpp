#include "task_pool.h"
#include "binning.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>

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

// The value of rank r among v[0..n), all finite; v is reordered so that none before it is
// greater, as by std::nth_element. A quickselect whose partitions do not branch on the values:
// among a bin's few dozen values the processor guesses many of nth_element's comparisons
// wrong, and this takes well under half its time. Values ordered to defeat the choice of pivot go to
// nth_element after a bounded number of rounds.
double select_rank(double* v, std::size_t n, std::size_t r) {
    std::size_t lo = 0, hi = n;  // v[lo..hi) holds rank r; nothing before lo is greater, nothing after less
    for (std::size_t rounds = 2 * std::bit_width(n) + 4; hi - lo > 8; --rounds) {
        if (rounds == 0) {
            std::nth_element(v + lo, v + r, v + hi);
            return v[r];
        }
        const double a = v[lo], b = v[lo + (hi - lo) / 2], c = v[hi - 1];
        const double pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        // Those below the pivot to the front: each value is swapped to the end of the front part,
        // which grows only when it was below.
        std::size_t below = lo;
        for (std::size_t i = lo; i < hi; ++i) {
            const double x = v[i];
            v[i] = v[below];
            v[below] = x;
            below += x < pivot;
        }
        if (r < below) {
            hi = below;
            continue;
        }
        if (below > lo) {
            lo = below;
            continue;
        }
        // The pivot is the least: the rest shrinks only past the values equal to it.
        std::size_t equal = below;
        for (std::size_t i = below; i < hi; ++i) {
            const double x = v[i];
            v[i] = v[equal];
            v[equal] = x;
            equal += !(pivot < x);
        }
        if (r < equal) return v[r];
        lo = equal;
    }
    for (std::size_t i = lo + 1; i < hi; ++i) {
        const double x = v[i];
        std::size_t j = i;
        for (; j > lo && x < v[j - 1]; --j) v[j] = v[j - 1];
        v[j] = x;
    }
    return v[r];
}

// The values of ranks lo and hi (lo <= hi, adjacent) among v[0..k), all finite, whose least
// and greatest are given; v is reordered. A first pass counts the values into buckets by size,
// so that only the bucket (or two) holding those ranks is put in order: far fewer hard-to-guess
// comparisons than selecting among all of them.
std::pair<double, double> select_middle(double* v, std::size_t k, std::size_t lo, std::size_t hi, double least,
                                        double greatest) {
    constexpr std::size_t buckets = 256;
    const double scale = static_cast<double>(buckets) / (greatest - least);
    // Too few values to be worth it, all equal, or a spread too wide or too narrow for a double.
    if (k < 4 * buckets || !(greatest > least) || !std::isfinite(greatest - least) || !std::isfinite(scale)) {
        double h = select_rank(v, k, hi);
        double l = lo == hi ? h : *std::max_element(v, v + hi);
        return {l, h};
    }
    // Through a signed integer, which the processor converts to in one instruction; the
    // product lies within 0 and buckets.
    auto bucket = [&](double x) {
        return static_cast<std::size_t>(std::min(static_cast<std::int32_t>((x - least) * scale), std::int32_t{buckets - 1}));
    };
    std::size_t count[buckets] = {};
    for (std::size_t i = 0; i < k; ++i) ++count[bucket(v[i])];
    std::size_t below = 0, b_lo = 0;
    while (below + count[b_lo] <= lo) below += count[b_lo++];
    std::size_t b_hi = b_lo, upto = below + count[b_lo];
    while (upto <= hi) upto += count[++b_hi];
    // The bucketing keeps the order of the values, so the ranks are found among these alone.
    // One unsigned comparison tells both sides at once: a test that is nearly always false is
    // one the processor guesses right, where "below the bucket?" would be a coin toss.
    std::size_t n = 0;
    for (std::size_t i = 0; i < k; ++i)
        if (bucket(v[i]) - b_lo <= b_hi - b_lo) std::swap(v[n++], v[i]);
    double h = select_rank(v, n, hi - below);
    double l = lo == hi ? h : *std::max_element(v, v + (hi - below));
    return {l, h};
}

// The statistic and the standard deviation of the numbers among v[0..n); v is reordered.
Stats column_stats(double* v, std::size_t n, bool median) {
    // One pass gathers the numbers and their sums, taken about the first so that the squares
    // keep their precision.
    std::size_t k = 0;
    double first = 0.0, sum = 0.0, squares = 0.0;
    double least = std::numeric_limits<double>::infinity(), greatest = -least;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i];
        if (!std::isfinite(x)) continue;
        if (k == 0) first = x;
        const double d = x - first;
        sum += d;
        squares += d * d;
        least = std::min(least, x);
        greatest = std::max(greatest, x);
        v[k++] = x;
    }
    if (k == 0) return {nan_v, nan_v};
    const double count = static_cast<double>(k);
    const double sd = k > 1 ? std::sqrt(std::max(0.0, (squares - sum * sum / count) / (count - 1.0))) : nan_v;
    if (!median) return {first + sum / count, sd};
    auto [l, h] = select_middle(v, k, (k - 1) / 2, k / 2, least, greatest);
    return {k % 2 == 0 ? 0.5 * (l + h) : h, sd};
}

struct Member {
    double key;
    std::size_t row;
};

}  // namespace

namespace {

// A processed file's own columns, bin by bin (see Binned::carried).
void bin_carried(const VXH_Data& d, const std::vector<Member>& members, const std::vector<std::size_t>& starts,
                 bool median, Binned& b) {
    const auto& cols = d.history.columns;
    const std::size_t n = d.samples.size();
    // The flags go as a bin's only when the file has them all: the aggregate and every test's.
    constexpr std::size_t none = SIZE_MAX;
    std::array<std::size_t, qc_test_count> test_col;
    test_col.fill(none);
    std::size_t aggregate_col = none;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        if (cols[k].values.size() != n) continue;
        if (cols[k].label == "qc_flag") aggregate_col = k;
        for (std::size_t t = 0; t < qc_test_count; ++t)
            if (cols[k].label == std::string("qc_") + qc_test_name(static_cast<QcTest>(t))) test_col[t] = k;
    }
    const bool flags =
        aggregate_col != none && std::none_of(test_col.begin(), test_col.end(), [](std::size_t c) { return c == none; });
    for (std::size_t k = 0; k < cols.size(); ++k) {
        if (cols[k].values.size() != n) continue;
        if (cols[k].label.starts_with("qc_")) {
            if (flags) b.carried.push_back(k);
        } else {
            b.carried.push_back(k);
            b.carried_spread_columns.push_back(k);
        }
    }
    if (b.carried.empty()) return;
    auto flag_of = [](double v) {
        const int f = std::isfinite(v) ? static_cast<int>(v) : 2;
        return f == 1 || f == 3 || f == 4 || f == 9 ? static_cast<QcFlag>(f) : QcFlag::not_evaluated;
    };
    const std::size_t bins = starts.size() - 1;
    b.carried_value.assign(bins, {});
    b.carried_spread.assign(bins, {});
    std::vector<double> v;
    for (std::size_t bin = 0; bin < bins; ++bin) {
        const std::size_t first = starts[bin], m = starts[bin + 1] - first;
        QcBinFlags bin_flags;
        if (flags) {
            QcTally tally;
            for (std::size_t i = 0; i < m; ++i) {
                const std::size_t r = members[first + i].row;
                std::array<QcFlag, qc_test_count> tests{};
                for (std::size_t t = 0; t < qc_test_count; ++t) tests[t] = flag_of(cols[test_col[t]].values[r]);
                tally.add(tests, flag_of(cols[aggregate_col].values[r]));
            }
            bin_flags = tally.flags(QcConfig{}.bin_share);
        }
        for (std::size_t k : b.carried) {
            if (cols[k].label.starts_with("qc_")) {
                QcFlag f = bin_flags.aggregate;
                for (std::size_t t = 0; t < qc_test_count; ++t)
                    if (test_col[t] == k) f = bin_flags.tests[t];
                b.carried_value[bin].push_back(static_cast<double>(static_cast<int>(f)));
                continue;
            }
            v.resize(m);
            for (std::size_t i = 0; i < m; ++i) v[i] = cols[k].values[members[first + i].row];
            const Stats st = column_stats(v.data(), m, median);
            b.carried_value[bin].push_back(st.stat);
            b.carried_spread[bin].push_back(st.sd);
        }
    }
}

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
    {
        std::vector<std::size_t> binned(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) binned[i] = members[i].row;
        b.small_b = small_b_samples(d, &binned);
    }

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

    // One bin at a time: its samples corrected into a row-major table, each column's sums taken
    // on the way, a row at a time, which the processor does several columns at once. Medians
    // then take the columns a few at a time into a small column-major table that stays in cache.
    constexpr std::size_t block = 8;
    auto do_bins = [&](std::size_t from, std::size_t to) {
        std::vector<double> table, few, shift(columns), sum(columns), squares(columns), least(columns),
            greatest(columns), odd(columns);
        VXH_Data::vxh_data s;
        std::vector<Stats> st(columns);
        for (std::size_t bin = from; bin < to; ++bin) {
            const std::size_t first = starts[bin], m = starts[bin + 1] - first;
            table.resize(m * columns);
            for (std::size_t i = 0; i < m; ++i) {
                const std::size_t r = members[first + i].row;
                corr.correct(r, s);
                double* row = table.data() + i * columns;
                row[0] = s.time_ms;
                for (std::size_t k = 0; k < nc; ++k) row[1 + k] = k < s.c.size() ? s.c[k] : nan_v;
                for (std::size_t k = 0; k < na; ++k) row[1 + nc + k] = k < s.a.size() ? s.a[k] : nan_v;
                if (ne) {
                    row[1 + nc + na] = env[r].temperature;
                    row[2 + nc + na] = env[r].salinity;
                    row[3 + nc + na] = env[r].pressure;
                }
            }
            // Sums about the first row keep the squares precise. A column holding anything but
            // numbers is counted in odd and worked out on its own below.
            for (std::size_t col = 0; col < columns; ++col) {
                shift[col] = std::isfinite(table[col]) ? table[col] : 0.0;
                sum[col] = squares[col] = odd[col] = 0.0;
                least[col] = std::numeric_limits<double>::infinity();
                greatest[col] = -least[col];
            }
            for (std::size_t i = 0; i < m; ++i) {
                const double* row = table.data() + i * columns;
                for (std::size_t col = 0; col < columns; ++col) {
                    const double x = row[col], dx = x - shift[col];
                    sum[col] += dx;
                    squares[col] += dx * dx;
                    least[col] = std::min(least[col], x);
                    greatest[col] = std::max(greatest[col], x);
                    odd[col] += x - x != 0.0 ? 1.0 : 0.0;  // not a number, or infinite
                }
            }
            const double count = static_cast<double>(m);
            for (std::size_t col = 0; col < columns; ++col) {
                const double sd =
                    m > 1 ? std::sqrt(std::max(0.0, (squares[col] - sum[col] * sum[col] / count) / (count - 1.0))) : nan_v;
                st[col] = {shift[col] + sum[col] / count, sd};
            }
            for (std::size_t c0 = 0; c0 < columns; c0 += block) {
                const std::size_t width = std::min(block, columns - c0);
                bool needed = median;
                for (std::size_t j = 0; j < width; ++j) needed = needed || odd[c0 + j] > 0.0;
                if (!needed) continue;
                few.resize(width * m);
                for (std::size_t i = 0; i < m; ++i)
                    for (std::size_t j = 0; j < width; ++j) few[j * m + i] = table[i * columns + c0 + j];
                for (std::size_t j = 0; j < width; ++j) {
                    const std::size_t col = c0 + j;
                    double* v = few.data() + j * m;
                    if (odd[col] > 0.0) {
                        st[col] = column_stats(v, m, median);
                    } else if (median) {
                        auto [l, h] = select_middle(v, m, (m - 1) / 2, m / 2, least[col], greatest[col]);
                        st[col].stat = m % 2 == 0 ? 0.5 * (l + h) : h;
                    }
                }
            }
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
    const std::size_t workers = std::clamp<std::size_t>(vx::core::thread_limit(), 1, 8);
    const std::size_t round_samples = 65536;
    vx::core::TaskPool pool(workers - 1);
    for (std::size_t bin = 0; bin < bins;) {
        std::size_t end = bin + 1;
        while (end < bins && starts[end] - starts[bin] < round_samples) ++end;
        std::vector<std::size_t> cut{bin};
        const std::size_t share = (starts[end] - starts[bin]) / workers + 1;
        for (std::size_t k = bin + 1; k < end; ++k)
            if (starts[k] - starts[cut.back()] >= share) cut.push_back(k);
        cut.push_back(end);
        vx::core::run_split(pool, cut.size() - 1, [&](std::size_t w) { do_bins(cut[w], cut[w + 1]); });
        bin = end;
        if (progress && !progress(starts[bin], members.size())) throw Cancelled();
    }
    bin_carried(d, members, starts, median, b);
    if (b.has_env && !d.ctd_merged) {
        // A constant has no spread within a bin; no salinity was measured at all.
        // A processed file's samples are not corrected again, with a constant or otherwise.
        const CorrectionSettings& s = d.corrections;
        const bool temp_constant = !d.is_processed && s.apply_temp && s.temp_source == EnvSource::constant;
        const bool saln_constant = !d.is_processed && s.apply_saln && s.saln_source == EnvSource::constant;
        // A file binned before says which of its columns held a constant; its values are binned.
        const std::string& was = d.history.env_labels;
        const bool temp_was_constant = !temp_constant && was.starts_with("temp_const\t");
        const bool saln_was_constant = !saln_constant && was.find("\tsaln_const\t") != std::string::npos;
        b.temperature = temp_constant || temp_was_constant ? Binned::Env::constant : Binned::Env::internal;
        b.salinity = saln_constant || saln_was_constant ? Binned::Env::constant : Binned::Env::absent;
        for (std::size_t k = 0; k < bins; ++k) {
            if (temp_constant) b.env[k].temperature = d.corrections.const_temp;
            if (temp_constant || temp_was_constant) b.env_spread[k].temperature = nan_v;
            if (!saln_was_constant) b.env[k].salinity = saln_constant ? d.corrections.const_saln : nan_v;
            b.env_spread[k].salinity = nan_v;
        }
    }
    return b;
}

std::string env_labels(const Binned& b) {
    const char* t = b.temperature == Binned::Env::constant   ? "temp_const"
                    : b.temperature == Binned::Env::internal ? "temp_internal"
                                                             : "temp";
    const char* s = b.salinity == Binned::Env::constant ? "saln_const" : b.salinity == Binned::Env::absent ? "saln_none" : "saln";
    return std::string(t) + "\t" + s + "\tpres\t";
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
                const std::vector<CTD_Data::ctd_struct>* env, const std::vector<std::vector<double>>& carried) {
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
        if (i < carried.size())
            for (double x : carried[i]) put(buf, x);
        buf.push_back('\n');
        if (buf.size() > (1u << 20)) {
            file.stream().write(buf.data(), static_cast<std::streamsize>(buf.size()));
            buf.clear();
        }
    }
    file.stream().write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

}  // namespace

Binned bin_cast(const VXH_Data& d, const BinOptions& o, CastChoice cast, const CastOptions& cast_options,
                const vx::Progress& progress) {
    std::vector<std::size_t> rows;
    if (cast == CastChoice::all) {
        rows.resize(d.samples.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    } else {
        rows = cast_samples(split_casts(d, cast_options), cast);
    }
    if (!o.leave_out.empty())
        std::erase_if(rows, [&](std::size_t n) { return n < o.leave_out.size() && o.leave_out[n]; });
    if (rows.empty())
        throw Error(cast == CastChoice::all ? std::string("There are no samples to bin.")
                                            : "No sample belongs to the " + std::string(cast_name(cast)) +
                                                  " cast; there is nothing to bin.");
    Binned b = bin_samples(d, rows, o, progress);
    if (b.value.empty()) throw Error("No sample has a pressure or time to bin by.");
    return b;
}

std::size_t write_binned(const VXH_Data& d, const std::string& path, const BinOptions& o, CastChoice cast,
                         const CastOptions& cast_options, const vx::Progress& progress) {
    const Binned b = bin_cast(d, o, cast, cast_options, progress);
    const std::string sd = sd_path(path);
    const std::string text = binning_text(o, cast, std::filesystem::path(sd).filename().string());
    OutFile main_file(path), sd_file(sd);
    const std::vector<CTD_Data::ctd_struct>* env = b.has_env ? &b.env : nullptr;
    const std::vector<CTD_Data::ctd_struct>* env_sd = b.has_env ? &b.env_spread : nullptr;
    // Line 20 gives the UTC of the first bin's time, which its reader takes for its first sample's.
    const double first_time = b.value.front().time_ms;
    // Bins are no samples: a processed file's own per-sample columns are not binned.
    auto header = [&](std::string_view first_label, const std::vector<std::size_t>& carried) {
        return d.processed_header(b.has_env, false, text, first_label, false, first_time, b.small_b, false, {},
                                  b.has_env ? env_labels(b) : std::string(), &carried);
    };
    write_rows(main_file, header("Time(ms)", b.carried), b.value, env, b.carried_value);
    write_rows(sd_file, header("Count", b.carried_spread_columns), b.spread, env_sd, b.carried_spread);
    sd_file.commit();
    main_file.commit();
    return b.value.size();
}

ColumnStats column_statistics(double* v, std::size_t n, bool median) {
    const Stats s = column_stats(v, n, median);
    return {s.stat, s.sd};
}

}  // namespace vx::core
