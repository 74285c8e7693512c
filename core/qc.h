#pragma once
// Quality flags per sample, on the scale data centres use (1 pass, 2 not evaluated, 3 suspect,
// 4 fail, 9 missing), from tests of the ocean optics quality-control manual of the US coastal
// observing system (2017): gross range, spike, flat line, rate of change, missing or short
// samples, and three spectral tests. A flag never changes a value; it is written beside it.
//
// The tests read each sample once, reduce it to a few numbers (its level: the median over the
// wavelengths, which a bubble raises at every wavelength alike; its extremes; the near-infrared
// mean; the line height; the power-law fit of c) and then judge those series, so a record of
// millions of samples needs a few doubles per sample.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vx::core {

enum class QcFlag : std::uint8_t { pass = 1, not_evaluated = 2, suspect = 3, fail = 4, missing = 9 };

// The worse of two flags: missing, then fail, suspect, pass, and not evaluated last (a test that
// did not run says nothing against one that passed).
QcFlag worse(QcFlag x, QcFlag y);

enum class QcTest : std::size_t {
    gross_range,
    spike,
    flat_line,
    rate_of_change,
    missing,
    nir_offset,
    line_height,
    power_law,
};
constexpr std::size_t qc_test_count = 8;
// "gross_range", "spike", ...: the suffix of the test's own flag (`qc_<name>`).
const char* qc_test_name(QcTest test);

// Every threshold, with the defaults the README documents. Units m-1 unless said.
struct QcConfig {
    // What the meter can measure (its values as sent outside: fail), and the user's own range
    // (the corrected values outside: suspect).
    double sensor_a_min = -0.5, sensor_a_max = 10.0;
    double sensor_c_min = -0.5, sensor_c_max = 15.0;
    double user_a_min = -0.1, user_a_max = 3.0;
    double user_c_min = -0.1, user_c_max = 8.0;
    // The level's distance from its running median over spike_window samples (odd; a median of
    // 7 stays clean beside a bubble of up to 3 samples). The thresholds rise to spike_k times the
    // record's robust spread of that distance where the water is noisier.
    std::size_t spike_window = 7;
    double spike_suspect = 0.02, spike_fail = 0.2, spike_k = 6.0;
    // The same spectrum (every value within flat_tolerance) this many samples in a row.
    std::size_t flat_suspect = 3, flat_fail = 5;
    double flat_tolerance = 0.0;
    // Change of the level from one sample to the next, m-1 per second.
    double rate_max = 1.0;
    // Corrected a in the near infrared (from nir_from nm), after the scattering correction: its
    // mean further from zero than nir_max is suspect. Not evaluated without that correction.
    double nir_from = 700.0, nir_max = 0.02;
    // A line height at 676 nm below -line_height_noise is suspect.
    double line_height_noise = 0.005;
    // c against wavelength as a power law: a fit of log c on log wavelength with r2 below this.
    double power_law_r2 = 0.9;
    // A bin's test flags a bin fail when more than this share of the samples it judged there failed
    // (or were missing), suspect when more than this share were suspect or worse: a median moves
    // little while less than a quarter of its samples are off.
    double bin_share = 0.25;

    // key = value lines ('#' starts a comment); names as the members above. Unknown keys and
    // bad numbers fail naming the file and the line.
    static QcConfig parse(std::string_view text, const std::string& source);
    static QcConfig read(const std::string& path);
};

// What the tests are given of the record.
struct QcRecord {
    std::vector<double> a_wavelengths, c_wavelengths;
    std::size_t samples = 0;
    // Sample n's time (ms) and corrected spectra (a, c as many values as the sample holds).
    std::function<void(std::size_t n, double& time_ms, std::vector<double>& a, std::vector<double>& c)> sample;
    // Sample n as measured, before any correction: the flat-line, missing and gross-range tests
    // judge what the meter sent (a stuck stream stays stuck only before corrections that vary
    // from sample to sample). Without it they read the corrected spectra.
    std::function<void(std::size_t n, std::vector<double>& a, std::vector<double>& c)> measured;
    bool scattering_corrected = false;
    // Without the spectral tests (they are not evaluated): for spectra that are not yet those the
    // tests are meant for, such as an underway record before the filtered water is taken out.
    bool spectral = true;
    // The line height (m-1) of a corrected spectrum a, or none when the meter lacks its wavelengths.
    std::function<double(const std::vector<double>& a)> line_height;
};

struct QcResult {
    std::vector<std::array<QcFlag, qc_test_count>> tests;  // per sample
    std::vector<QcFlag> aggregate;                          // per sample: the worst of its tests
    // How many samples each test flagged 3, 4 and 9.
    std::array<std::array<std::size_t, 3>, qc_test_count> counts{};
    std::size_t aggregate_fail = 0, aggregate_suspect = 0, aggregate_missing = 0;
    // One line per test: "spike: 3 suspect, 1 fail".
    std::string summary() const;
};

QcResult run_qc(const QcRecord& record, const QcConfig& config = {});

// The aggregate flags and the counts again, from the tests' flags (after a test was added).
void recount(QcResult& result);

// Whether binning told to leave out flags `drop` (3 or 4) and worse leaves out a sample of this
// flag: missing samples too; drop 0 keeps all.
bool left_out(QcFlag flag, int drop);
// "4 (fail) or 9 (missing)", "3 (suspect), 4 (fail) or 9 (missing)": the flags drop leaves out.
const char* left_out_flags(int drop);

// What the spectral tests read of one corrected spectrum: the mean of a from nir_from nm (NaN
// when the scattering correction was not applied), the line height at 676 nm and the r2 of the
// power law through c; NaN: not evaluated.
struct SpectralReading {
    double nir = std::numeric_limits<double>::quiet_NaN();
    double line_height = std::numeric_limits<double>::quiet_NaN();
    double r2 = std::numeric_limits<double>::quiet_NaN();
};
// The mean of the values of a at wavelengths from from_nm on (NaN when none is a number).
double nir_mean(const std::vector<double>& a_wavelengths, const double* a, std::size_t count, double from_nm);
// The nir_offset, line_height and power_law flags of one reading, set in tests.
void judge_spectral(const SpectralReading& reading, const QcConfig& config, std::array<QcFlag, qc_test_count>& tests);

// The flags of a bin from those of the samples it holds (see QcConfig::bin_share), and how many of
// them were flagged suspect, and fail or missing.
struct QcBinFlags {
    std::array<QcFlag, qc_test_count> tests = filled(QcFlag::not_evaluated);
    QcFlag aggregate = QcFlag::not_evaluated;
    std::size_t suspect_samples = 0, fail_samples = 0;

private:
    static constexpr std::array<QcFlag, qc_test_count> filled(QcFlag f) {
        std::array<QcFlag, qc_test_count> a{};
        for (QcFlag& x : a) x = f;
        return a;
    }
};
class QcTally {
public:
    void add(const std::array<QcFlag, qc_test_count>& tests, QcFlag aggregate);
    QcBinFlags flags(double share) const;
    void clear() { *this = {}; }

private:
    // Per test: the samples it judged, those suspect or worse, those failed or missing.
    std::array<std::array<std::size_t, 3>, qc_test_count> n_{};
    std::size_t suspect_ = 0, fail_ = 0;
};

// "pass not_evaluated suspect fail missing", the values 1 2 3 4 9: for flag variables.
extern const char* const qc_flag_meanings;

}  // namespace vx::core
