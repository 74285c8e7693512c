/*
 * Flags each sample of a record with a set of quality tests and reduces the flags to aggregates,
 * counts and bin verdicts. run_qc first boils every spectrum down to a few numbers, then judges
 * samples singly, and last runs the tests that look at neighbours. The spike test must come before
 * the rate of change, which reads its flags, and the recount must follow them all. Settings come
 * from key = value text, and worse() is the one ordering of flags used wherever several are
 * combined.
 */
#include "qc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "error.h"
#include "products.h"

namespace vx::core {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The ranking behind worse(). not_evaluated sits below pass, so a test that ran outweighs one that
// did not, and missing outranks fail.
int severity(QcFlag f) {
    switch (f) {
        case QcFlag::not_evaluated: return 0;
        case QcFlag::pass: return 1;
        case QcFlag::suspect: return 2;
        case QcFlag::fail: return 3;
        case QcFlag::missing: return 4;
    }
    return 0;
}

// Reorders the caller's vector. Values must be free of NaN, which would break the ordering. For an
// even count the upper middle comes from nth_element and the lower is the largest value before it:
// {4, 1, 3, 2} gives 3 and 2, so 2.5. An empty vector gives NaN.
double median_of(std::vector<double>& v) {
    if (v.empty()) return nan;
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    double m = *mid;
    if (v.size() % 2 == 0) m = 0.5 * (m + *std::max_element(v.begin(), mid));
    return m;
}

// What the tests read of one sample.
struct Reduced {
    // Counts of what the meter sent, not of the corrected spectra; the missing test rests on them.
    std::size_t values_a = 0, values_c = 0, not_numbers = 0;
    double min_a = nan, max_a = nan, min_c = nan, max_c = nan;          // as measured
    double cmin_a = nan, cmax_a = nan, cmin_c = nan, cmax_c = nan;      // as corrected
    // Medians of the corrected a and c spectra, the single numbers that the spike and rate tests
    // follow through time.
    double level_a = nan, level_c = nan;
    SpectralReading spectral;
    double time_ms = nan;
    bool same_as_previous = false;
};

// Distance of each value from the median of its window (centred, shortened at the ends; values
// that are not numbers left out).
std::vector<double> from_running_median(const std::vector<double>& level, std::size_t window) {
    // A window of 5 gives half = 2, so a sample is compared with two neighbours on each side and
    // itself; the first sample has only itself and the two after it.
    const std::size_t n = level.size(), half = window / 2;
    std::vector<double> d(n, nan), w;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(level[i])) continue;
        w.clear();
        // The test on i comes before the subtraction because the indexes are unsigned and would
        // wrap below zero.
        for (std::size_t j = i >= half ? i - half : 0; j <= std::min(n - 1, i + half); ++j)
            if (std::isfinite(level[j])) w.push_back(level[j]);
        d[i] = level[i] - median_of(w);
    }
    return d;
}

// The median absolute distance, scaled by 1.4826 to match a standard deviation for normally
// distributed noise. A few large spikes hardly move it, so they do not raise their own threshold
// much. NaN when no distance is finite.
double robust_spread(const std::vector<double>& d) {
    std::vector<double> a;
    a.reserve(d.size());
    for (double x : d)
        if (std::isfinite(x)) a.push_back(std::fabs(x));
    return 1.4826 * median_of(a);
}

// A setting's name and the member it writes. Each row fills one of the two pointers and leaves the
// other null; parse tests real to tell which kind it has.
struct Key {
    const char* name;
    double QcConfig::*real;
    std::size_t QcConfig::*count;
};

// parse accepts only names listed here, so a new setting needs its row.
const Key keys[] = {
    {"sensor_a_min", &QcConfig::sensor_a_min, nullptr},
    {"sensor_a_max", &QcConfig::sensor_a_max, nullptr},
    {"sensor_c_min", &QcConfig::sensor_c_min, nullptr},
    {"sensor_c_max", &QcConfig::sensor_c_max, nullptr},
    {"user_a_min", &QcConfig::user_a_min, nullptr},
    {"user_a_max", &QcConfig::user_a_max, nullptr},
    {"user_c_min", &QcConfig::user_c_min, nullptr},
    {"user_c_max", &QcConfig::user_c_max, nullptr},
    {"spike_window", nullptr, &QcConfig::spike_window},
    {"spike_suspect", &QcConfig::spike_suspect, nullptr},
    {"spike_fail", &QcConfig::spike_fail, nullptr},
    {"spike_k", &QcConfig::spike_k, nullptr},
    {"flat_suspect", nullptr, &QcConfig::flat_suspect},
    {"flat_fail", nullptr, &QcConfig::flat_fail},
    {"flat_tolerance", &QcConfig::flat_tolerance, nullptr},
    {"rate_max", &QcConfig::rate_max, nullptr},
    {"nir_from", &QcConfig::nir_from, nullptr},
    {"nir_max", &QcConfig::nir_max, nullptr},
    {"line_height_noise", &QcConfig::line_height_noise, nullptr},
    {"power_law_r2", &QcConfig::power_law_r2, nullptr},
    {"bin_share", &QcConfig::bin_share, nullptr},
};

// Also drops a trailing carriage return, so text with Windows line endings reads the same.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

// On a tie the first flag is returned, which is the same flag.
QcFlag worse(QcFlag x, QcFlag y) { return severity(y) > severity(x) ? y : x; }

// Indexed by the enumerator's value, so the names must stay in the order of QcTest.
const char* qc_test_name(QcTest test) {
    static const char* const names[qc_test_count] = {"gross_range", "spike",      "flat_line",   "rate_of_change",
                                                     "missing",     "nir_offset", "line_height", "power_law"};
    return names[static_cast<std::size_t>(test)];
}

const char* const qc_flag_meanings = "pass not_evaluated suspect fail missing";

// Starts from the default settings and overwrites those named; when a key appears twice the later
// line wins. Errors carry the source and line number.
QcConfig QcConfig::parse(std::string_view text, const std::string& source) {
    QcConfig c;
    std::size_t line_no = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_no;
        // Cut before trimming, so a remark may follow a value on its line.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trimmed(line);
        if (line.empty()) continue;
        const std::string where = source + ", line " + std::to_string(line_no) + ": ";
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw vx::Error(where + "expected key = value");
        std::string_view key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        const Key* k = std::find_if(std::begin(keys), std::end(keys), [&](const Key& x) { return key == x.name; });
        if (k == std::end(keys)) throw vx::Error(where + "unknown setting '" + std::string(key) + "'");
        double v = 0;
        // The whole value must be consumed: "3 m" is refused, as are an empty value and the words
        // inf and nan. from_chars does not depend on the locale, so the decimal mark is always a
        // point.
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec != std::errc() || p != value.data() + value.size() || !std::isfinite(v))
            throw vx::Error(where + "'" + std::string(value) + "' is not a number");
        if (k->real) {
            c.*(k->real) = v;
        } else {
            if (v < 1 || v != std::floor(v)) throw vx::Error(where + std::string(key) + " takes a whole number of samples");
            c.*(k->count) = static_cast<std::size_t>(v);
        }
    }
    // These checks wait until all lines are read, since the keys may come in any order and
    // defaults fill the gaps. An odd window has as many samples before its centre as after it.
    if (c.spike_window < 3 || c.spike_window % 2 == 0)
        throw vx::Error(source + ": spike_window takes an odd number of samples, 3 or more");
    // run_qc tests the fail length first, so a smaller flat_fail would leave the suspect flag
    // unreachable.
    if (c.flat_fail < c.flat_suspect) throw vx::Error(source + ": flat_fail is smaller than flat_suspect");
    // A bin is flagged when its flagged samples exceed this share; at 1 none ever could.
    if (!(c.bin_share >= 0.0 && c.bin_share < 1.0)) throw vx::Error(source + ": bin_share takes a share from 0 to below 1");
    return c;
}

QcConfig QcConfig::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw vx::Error("Unable to open file.\n" + path + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return parse(s.str(), path);
}

// One line for each test that flagged something; the text is empty when none did. The three counts
// are suspect, fail and missing, in the order recount fills them.
std::string QcResult::summary() const {
    std::string out;
    for (std::size_t t = 0; t < qc_test_count; ++t) {
        const auto& c = counts[t];
        if (!c[0] && !c[1] && !c[2]) continue;
        out += std::string(qc_test_name(static_cast<QcTest>(t))) + ": " + std::to_string(c[0]) + " suspect, " +
               std::to_string(c[1]) + " fail, " + std::to_string(c[2]) + " missing\n";
    }
    return out;
}

// Spectra are fetched one sample at a time into reused buffers, and only their reduced readings
// are kept for the whole record.
QcResult run_qc(const QcRecord& record, const QcConfig& cfg) {
    const std::size_t n = record.samples;
    std::vector<Reduced> r(n);
    std::vector<double> a, c, ma, mc, prev_a, prev_c, work;
    const PowerLawFitter power_law(record.c_wavelengths);

    for (std::size_t s = 0; s < n; ++s) {
        Reduced& x = r[s];
        record.sample(s, x.time_ms, a, c);
        if (record.measured) record.measured(s, ma, mc);
        // Without a separate source of measured values, the one pair of spectra serves both as
        // sent and as corrected.
        const std::vector<double>& sent_a = record.measured ? ma : a;
        const std::vector<double>& sent_c = record.measured ? mc : c;
        // What the meter sent: its values, their extremes and whether they repeat the last sample's.
        x.values_a = sent_a.size();
        x.values_c = sent_c.size();
        auto extremes = [&](const std::vector<double>& v, double& lo, double& hi) {
            for (double y : v) {
                if (!std::isfinite(y)) {
                    ++x.not_numbers;
                    continue;
                }
                // The limits start as NaN, for which every comparison is false, so the negated
                // test lets the first finite value replace them.
                if (!(y >= lo)) lo = y;
                if (!(y <= hi)) hi = y;
            }
        };
        extremes(sent_a, x.min_a, x.max_a);
        extremes(sent_c, x.min_c, x.max_c);
        // extremes() adds to not_numbers each time it runs. The count is held here and put back
        // after the corrected spectra, so values lost in correction do not count as missing from
        // the meter.
        const std::size_t sent_not_numbers = x.not_numbers;
        // The first sample, an empty one, or one whose length has changed cannot be a repeat.
        // Neither can one holding a NaN, since its difference fails the tolerance test.
        if (s > 0 && sent_a.size() == prev_a.size() && sent_c.size() == prev_c.size() && !sent_a.empty()) {
            bool same = true;
            for (std::size_t i = 0; same && i < sent_a.size(); ++i)
                same = std::fabs(sent_a[i] - prev_a[i]) <= cfg.flat_tolerance;
            for (std::size_t i = 0; same && i < sent_c.size(); ++i)
                same = std::fabs(sent_c[i] - prev_c[i]) <= cfg.flat_tolerance;
            x.same_as_previous = same;
        }
        // The comparison is with the sample just before, not the start of a run, so a drift in
        // steps within the tolerance still counts as flat.
        prev_a.assign(sent_a.begin(), sent_a.end());
        prev_c.assign(sent_c.begin(), sent_c.end());
        // The corrected spectra: their extremes for the user's range, their levels and the
        // spectral tests.
        extremes(a, x.cmin_a, x.cmax_a);
        extremes(c, x.cmin_c, x.cmax_c);
        x.not_numbers = sent_not_numbers;
        auto level = [&](const std::vector<double>& v) {
            work.clear();
            for (double y : v)
                if (std::isfinite(y)) work.push_back(y);
            return median_of(work);
        };
        x.level_a = level(a);
        x.level_c = level(c);
        if (!record.spectral) continue;
        if (record.scattering_corrected) x.spectral.nir = nir_mean(record.a_wavelengths, a.data(), a.size(), cfg.nir_from);
        // The line height reads channels by index, so it is asked for only when the spectrum is
        // complete.
        if (record.line_height && a.size() == record.a_wavelengths.size()) x.spectral.line_height = record.line_height(a);
        x.spectral.r2 = power_law.fit(c.data(), c.size()).r2;
    }

    QcResult out;
    out.tests.assign(n, {});
    auto set = [&](std::size_t s, QcTest t, QcFlag f) { out.tests[s][static_cast<std::size_t>(t)] = f; };
    const std::size_t want_a = record.a_wavelengths.size(), want_c = record.c_wavelengths.size();

    std::vector<double> level_a(n), level_c(n);
    for (std::size_t s = 0; s < n; ++s) {
        const Reduced& x = r[s];
        level_a[s] = x.level_a;
        level_c[s] = x.level_c;
        // Missing or short.
        const std::size_t values = x.values_a + x.values_c;
        // The order of the cases matters: a short spectrum that also holds a NaN is a fail, not a
        // suspect, and a sample with no usable number at all is missing whatever its length.
        if (values == 0 || x.not_numbers == values)
            set(s, QcTest::missing, QcFlag::missing);
        else if (x.values_a < want_a || x.values_c < want_c)
            set(s, QcTest::missing, QcFlag::fail);
        else if (x.not_numbers)
            set(s, QcTest::missing, QcFlag::suspect);
        else
            set(s, QcTest::missing, QcFlag::pass);
        // Gross range.
        if (!std::isfinite(x.min_a) && !std::isfinite(x.min_c)) {
            set(s, QcTest::gross_range, QcFlag::not_evaluated);
        } else {
            // The limits themselves are inside the range. A NaN minimum means the channel had no
            // finite value, which is not counted as outside.
            auto outside = [](double lo, double hi, double mn, double mx) {
                return std::isfinite(lo) && (lo < mn || hi > mx);
            };
            QcFlag f = QcFlag::pass;
            // The sensor's range is checked on the values sent and gives fail; the user's range is
            // checked on the corrected values and gives suspect, only if the first check passed.
            if (outside(x.min_a, x.max_a, cfg.sensor_a_min, cfg.sensor_a_max) ||
                outside(x.min_c, x.max_c, cfg.sensor_c_min, cfg.sensor_c_max))
                f = QcFlag::fail;
            else if (outside(x.cmin_a, x.cmax_a, cfg.user_a_min, cfg.user_a_max) ||
                     outside(x.cmin_c, x.cmax_c, cfg.user_c_min, cfg.user_c_max))
                f = QcFlag::suspect;
            set(s, QcTest::gross_range, f);
        }
        judge_spectral(x.spectral, cfg, out.tests[s]);
    }

    // Spike: each channel's level against its running median.
    for (std::size_t s = 0; s < n; ++s) set(s, QcTest::spike, QcFlag::not_evaluated);
    for (const std::vector<double>* level : {&level_a, &level_c}) {
        std::vector<double> d = from_running_median(*level, cfg.spike_window);
        const double spread = robust_spread(d);
        // The larger of the fixed limit and the noise-scaled one applies, so a noisy record is not
        // flagged throughout. With a fixed limit of 0.1, spike_k 5 and a spread of 0.03, the limit
        // is 0.15.
        const double suspect = std::max(cfg.spike_suspect, std::isfinite(spread) ? cfg.spike_k * spread : 0.0);
        // Keeps the fail limit from falling below a suspect limit raised by noise.
        const double fail = std::max(cfg.spike_fail, suspect);
        for (std::size_t s = 0; s < n; ++s) {
            if (!std::isfinite(d[s])) continue;
            double m = std::fabs(d[s]);
            QcFlag f = m > fail ? QcFlag::fail : (m > suspect ? QcFlag::suspect : QcFlag::pass);
            auto& slot = out.tests[s][static_cast<std::size_t>(QcTest::spike)];
            // The worse of the two channels stands; a channel without a level leaves the other's
            // verdict alone.
            slot = slot == QcFlag::not_evaluated ? f : worse(slot, f);
        }
    }

    // Flat line: every sample after the first of a run of equal spectra long enough.
    for (std::size_t s = 0; s < n; ++s) set(s, QcTest::flat_line, r[s].values_a + r[s].values_c ? QcFlag::pass : QcFlag::not_evaluated);
    // Starts at 1 because sample 0 has nothing to repeat. Each pass handles one whole run and
    // jumps to its end.
    for (std::size_t s = 1; s < n;) {
        if (!r[s].same_as_previous) {
            ++s;
            continue;
        }
        std::size_t end = s;
        while (end < n && r[end].same_as_previous) ++end;
        // If samples 5, 6 and 7 each repeat the one before, s is 5 and end is 8, so the run is 4
        // long. Sample 4, the original, keeps its pass.
        const std::size_t run = end - s + 1;  // with the sample the run repeats
        QcFlag f = run >= cfg.flat_fail ? QcFlag::fail : (run >= cfg.flat_suspect ? QcFlag::suspect : QcFlag::pass);
        for (std::size_t k = s; k < end; ++k) set(k, QcTest::flat_line, f);
        s = end;
    }

    // Rate of change against the last sample that was no spike, so a bubble's clean neighbour
    // is not blamed for its fall.
    for (std::size_t s = 0; s < n; ++s) set(s, QcTest::rate_of_change, QcFlag::not_evaluated);
    // n stands for no reference sample yet.
    std::size_t last = n;
    for (std::size_t s = 0; s < n; ++s) {
        const bool spike = out.tests[s][static_cast<std::size_t>(QcTest::spike)] == QcFlag::suspect ||
                           out.tests[s][static_cast<std::size_t>(QcTest::spike)] == QcFlag::fail;
        if (last < n) {
            double dt = (r[s].time_ms - r[last].time_ms) / 1000.0;
            double da = std::fabs(level_a[s] - level_a[last]), dc = std::fabs(level_c[s] - level_c[last]);
            // A repeated, backward or NaN time leaves the test not evaluated and avoids dividing
            // by zero. One finite channel is enough.
            if (dt > 0 && (std::isfinite(da) || std::isfinite(dc))) {
                // The faster channel decides, per second: a level going from 0.2 to 0.5 in 250 ms
                // changes at 1.2.
                double rate = std::max(std::isfinite(da) ? da : 0.0, std::isfinite(dc) ? dc : 0.0) / dt;
                set(s, QcTest::rate_of_change, rate > cfg.rate_max ? QcFlag::suspect : QcFlag::pass);
            }
        }
        // A spike is itself judged but never becomes the reference, nor does a sample without a
        // level. For levels 0.1, 2.0 (spike) and 0.1, the third is compared with the first.
        if (!spike && (std::isfinite(level_a[s]) || std::isfinite(level_c[s]))) last = s;
    }

    recount(out);
    return out;
}

// Rebuilds every aggregate and count from the tests alone, clearing the old ones first, so it can
// be run again after flags are changed.
void recount(QcResult& out) {
    const std::size_t n = out.tests.size();
    out.aggregate.assign(n, QcFlag::not_evaluated);
    out.counts = {};
    out.aggregate_fail = out.aggregate_suspect = out.aggregate_missing = 0;
    for (std::size_t s = 0; s < n; ++s) {
        QcFlag agg = QcFlag::not_evaluated;
        for (std::size_t t = 0; t < qc_test_count; ++t) {
            QcFlag f = out.tests[s][t];
            agg = worse(agg, f);
            if (f == QcFlag::suspect) ++out.counts[t][0];
            if (f == QcFlag::fail) ++out.counts[t][1];
            if (f == QcFlag::missing) ++out.counts[t][2];
        }
        out.aggregate[s] = agg;
        // Each sample adds to at most one of these totals, whereas counts can take the same sample
        // once per test.
        if (agg == QcFlag::suspect) ++out.aggregate_suspect;
        if (agg == QcFlag::fail) ++out.aggregate_fail;
        if (agg == QcFlag::missing) ++out.aggregate_missing;
    }
}

// drop is the lowest flag number to leave out, and 0 keeps everything. Missing is 9, apart from
// the scale, so it goes with any other drop: a drop of 3 removes 3, 4 and 9 and keeps 1 and 2.
bool left_out(QcFlag flag, int drop) {
    if (drop == 0) return false;
    const int f = static_cast<int>(flag);
    return f == 9 || (f >= drop && f <= 4);
}

const char* left_out_flags(int drop) {
    return drop == 4 ? "4 (fail) or 9 (missing)" : drop == 3 ? "3 (suspect), 4 (fail) or 9 (missing)" : "none";
}

// Averages only finite values at or beyond from_nm, stopping at the shorter of the two lengths;
// NaN when there are none, which judge_spectral reads as not evaluated.
double nir_mean(const std::vector<double>& a_wavelengths, const double* a, std::size_t count, double from_nm) {
    double sum = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < a_wavelengths.size() && i < count; ++i)
        if (a_wavelengths[i] >= from_nm && std::isfinite(a[i])) sum += a[i], ++k;
    return k ? sum / static_cast<double>(k) : nan;
}

// Writes only the three spectral slots and leaves the others as they are. These tests go no
// further than suspect, and a reading that is not finite is not evaluated.
void judge_spectral(const SpectralReading& x, const QcConfig& cfg, std::array<QcFlag, qc_test_count>& tests) {
    auto judge = [](double v, bool bad) {
        return !std::isfinite(v) ? QcFlag::not_evaluated : (bad ? QcFlag::suspect : QcFlag::pass);
    };
    tests[static_cast<std::size_t>(QcTest::nir_offset)] = judge(x.nir, std::fabs(x.nir) > cfg.nir_max);
    // Small negative heights are put down to noise: with a noise of 0.005, -0.003 passes and
    // -0.008 is suspect.
    tests[static_cast<std::size_t>(QcTest::line_height)] = judge(x.line_height, x.line_height < -cfg.line_height_noise);
    tests[static_cast<std::size_t>(QcTest::power_law)] = judge(x.r2, x.r2 < cfg.power_law_r2);
}

// For each test the three counters are nested: samples evaluated, those not passing, and those
// failing or missing. A fail therefore counts in all three, while the aggregate totals below keep
// suspect and fail apart.
void QcTally::add(const std::array<QcFlag, qc_test_count>& tests, QcFlag aggregate) {
    for (std::size_t t = 0; t < qc_test_count; ++t) {
        const QcFlag f = tests[t];
        if (f == QcFlag::not_evaluated) continue;
        ++n_[t][0];
        if (f != QcFlag::pass) ++n_[t][1];
        if (f == QcFlag::fail || f == QcFlag::missing) ++n_[t][2];
    }
    if (aggregate == QcFlag::suspect) ++suspect_;
    if (aggregate == QcFlag::fail || aggregate == QcFlag::missing) ++fail_;
}

QcBinFlags QcTally::flags(double share) const {
    QcBinFlags b;
    for (std::size_t t = 0; t < qc_test_count; ++t) {
        const auto& n = n_[t];
        if (n[0] == 0) continue;
        // The share is of the samples this test evaluated, and must be exceeded. With a share of
        // 0.2 and 10 samples the limit is 2: three flagged, one of them a fail, make the bin
        // suspect; three fails make it fail. A share of 0 lets a single sample decide.
        const double limit = share * static_cast<double>(n[0]);
        b.tests[t] = static_cast<double>(n[2]) > limit   ? QcFlag::fail
                     : static_cast<double>(n[1]) > limit ? QcFlag::suspect
                                                         : QcFlag::pass;
        // Built from the bin's own test flags, so a bin can pass while the sample totals below are
        // above zero.
        b.aggregate = worse(b.aggregate, b.tests[t]);
    }
    b.suspect_samples = suspect_;
    b.fail_samples = fail_;
    return b;
}

}  // namespace vx::core
