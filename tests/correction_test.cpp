#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "numfmt.h"
#include "series.h"
#include "task_pool.h"

#include "five_wavelengths.h"
#include "header_facts.h"
#include "vxh_data.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using vx::core::EnvSource;
using vx::core::ScatMethod;

void fill(VXH_Data& d) { vxtest::fill_five_wavelengths(d); }

// With a water blank loaded and the CTD merged, so that every switch has something to do.
void fill_with_blank(VXH_Data& d) {
    fill(d);
    d.water_mean.a = {0.01, 0.02, 0.03, 0.04, 0.05};
    d.water_mean.c = {0.02, 0.01, 0.04, 0.03, 0.06};
    d.water_loaded = true;
    d.water_cal_temp = 14.5;
    d.ctd_merged = true;
}

// The five switches from the bits of mask, and the scattering method.
void set_switches(VXH_Data& d, int mask, vx::core::ScatMethod method) {
    d.corrections.apply_temp = mask & 1;
    d.corrections.apply_saln = mask & 2;
    d.corrections.apply_water = mask & 4;
    d.corrections.apply_scat = mask & 8;
    d.corrections.scat_skip_negative = mask & 16;
    d.corrections.scat_method = method;
}

// Stricter than ==: it tells 0.0 from -0.0, and it accepts a NaN as equal to a NaN with the same
// bits.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Temperature and salinity coefficients chosen for the tests instead of the built-in table's.
void use_hand_coefficients(VXH_Data& d) {
    const double pta[] = {0.0001, 0.0002, 0.0004, 0.0020, 0.0021};
    const double ptc[] = {0.0002, 0.0003, 0.0005, 0.0022, 0.0023};
    const double psa[] = {0.00002, 0.00003, 0.00004, 0.00005, 0.00006};
    const double psc[] = {0.00001, 0.00002, 0.00003, 0.00004, 0.00005};
    for (std::size_t i = 0; i < 5; ++i) {
        d.ts_a[i].psi_t_a = pta[i];
        d.ts_a[i].psi_s_a = psa[i];
        d.ts_c[i].psi_t_c = ptc[i];
        d.ts_c[i].psi_s_c = psc[i];
    }
}

TEST(Corrections, WithEverythingOffTheSampleComesBack) {
    VXH_Data d;
    fill(d);
    d.corrections.const_temp = 5;
    d.corrections.const_saln = 30;
    auto r = d.correct_one_line(1);
    EXPECT_EQ(r.time_ms, d.samples[1].time_ms);
    EXPECT_EQ(r.a, d.samples[1].a);
    EXPECT_EQ(r.c, d.samples[1].c);
}

TEST(Corrections, TemperatureAndSalinityTermsAgainstTheFactoryCalibration) {
    VXH_Data d;
    fill(d);
    d.corrections.apply_temp = d.corrections.apply_saln = true;
    d.corrections.const_temp = d.factory_cal_temp;
    d.corrections.const_saln = 0;
    auto r = d.correct_one_line(0);
    EXPECT_EQ(r.a, d.samples[0].a);  // T = T_ref and S = 0 change nothing
    EXPECT_EQ(r.c, d.samples[0].c);

    // Coefficients of our own, so the expected values are worked out by hand:
    // a - (psi_t (T - T_ref) + psi_s S) with T - T_ref = 3 and S = 35.
    use_hand_coefficients(d);
    d.corrections.const_temp = 23.0;
    d.corrections.const_saln = 35.0;
    r = d.correct_one_line(0);
    const double want_a[] = {0.299, 0.25835, 0.2174, 0.17225, 0.1316};
    const double want_c[] = {0.89905, 0.8484, 0.79745, 0.742, 0.69135};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(r.a[i], want_a[i], 1e-12) << i;
        EXPECT_NEAR(r.c[i], want_c[i], 1e-12) << i;
    }
}

TEST(Corrections, WaterBlankIsBroughtToTheFactoryTemperatureFirst) {
    VXH_Data d;
    fill(d);
    d.water_mean.a = {0.01, 0.02, 0.03, 0.04, 0.05};
    d.water_mean.c = {0.02, 0.03, 0.04, 0.05, 0.06};
    d.water_loaded = d.corrections.apply_water = true;
    d.water_cal_temp = d.factory_cal_temp;
    auto r = d.correct_one_line(2);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.a[i], d.samples[2].a[i] - d.water_mean.a[i]);
    // Blank taken at 10 deg C, factory 20: the blank at the factory temperature is
    // w + 10 psi_t, subtracted whole (worked by hand from the hand coefficients).
    use_hand_coefficients(d);
    d.water_cal_temp = 10.0;
    r = d.correct_one_line(2);
    const double want_a[] = {0.309, 0.258, 0.206, 0.14, 0.089};
    const double want_c[] = {0.918, 0.857, 0.795, 0.718, 0.657};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(r.a[i], want_a[i], 1e-12) << i;
        EXPECT_NEAR(r.c[i], want_c[i], 1e-12) << i;
    }
    d.water_loaded = false;  // switched on but nothing loaded: no term
    EXPECT_EQ(d.correct_one_line(2).a, d.samples[2].a);
}

TEST(Corrections, ScatteringReferenceTakesTheFirstOfEquallyNearWavelengths) {
    VXH_Data d;
    fill(d);
    EXPECT_DOUBLE_EQ(d.set_scat_ref(715), 714.8);
    EXPECT_EQ(d.corrections.scat_ref_idx_a, 3);
    EXPECT_EQ(d.corrections.scat_ref_idx_c, 3);
    EXPECT_DOUBLE_EQ(d.set_scat_ref(1000), 715.2);
    EXPECT_DOUBLE_EQ(d.scat_ref_wl_c(), 715.3);
    VXH_Data empty;
    EXPECT_THAT([&] { empty.set_scat_ref(715); },
                ThrowsMessage<vx::Error>(StrEq("set_scat_ref called before wavelengths are defined.")));
}

// Settings written whole (kept from before, or from the panel) carry the reference by its indices:
// the header, the facts and the summary name the wavelength the corrections used.
TEST(Corrections, EveryRecordNamesTheReferenceTheCorrectionsUsed) {
    VXH_Data d;
    fill(d);
    vx::core::CorrectionSettings chosen = d.corrections;
    chosen.apply_scat = true;
    chosen.scat_method = vx::core::ScatMethod::baseline;
    chosen.scat_ref_idx_a = chosen.scat_ref_idx_c = 1;
    d.set_scat_ref(715);
    d.corrections = chosen;
    // Baseline subtraction leaves nothing at the reference.
    EXPECT_EQ(d.correct_one_line(0).a[1], 0.0);
    EXPECT_NE(d.correct_one_line(0).a[3], 0.0);
    EXPECT_EQ(d.scat_ref_wl_a(), 676.0);
    EXPECT_EQ(d.scat_ref_wl_c(), 676.1);
    EXPECT_EQ(vx::core::header_facts(d, false).scat_ref_wl, 676.0);
    EXPECT_EQ(corrections_summary(d), "scattering (baseline at 676.0 nm)");
    const std::string header = d.processed_header(false, false);
    EXPECT_NE(header.find("Scattering correction by baseline subtraction applied at 676.0 nm\n"), std::string::npos)
        << header;
    // An index that names no wavelength names none.
    d.corrections.scat_ref_idx_c = 999999;
    EXPECT_EQ(d.scat_ref_wl_c(), 0.0);
}

TEST(Corrections, BaselineScatteringZeroesTheReferenceUnlessSkipped) {
    VXH_Data d;
    fill(d);
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::baseline;
    for (std::size_t n = 0; n < 3; ++n) {
        auto r = d.correct_one_line(n);
        EXPECT_EQ(r.a[3], 0.0);
        EXPECT_DOUBLE_EQ(r.a[0], d.samples[n].a[0] - d.samples[n].a[3]);
        EXPECT_EQ(r.c, d.samples[n].c);  // never changes c
    }
    // A water blank larger than the signal makes the reference negative: with the skip the
    // sample keeps only its water correction.
    d.water_mean.a.assign(5, 1.0);
    d.water_mean.c.assign(5, 0.0);
    d.water_loaded = d.corrections.apply_water = true;
    d.water_cal_temp = d.factory_cal_temp;
    d.corrections.scat_skip_negative = true;
    auto r = d.correct_one_line(0);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.a[i], d.samples[0].a[i] - 1.0);
}

TEST(Corrections, ProportionalAndFixedFractionScattering) {
    VXH_Data d;
    fill(d);
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::proportional;
    const auto& s = d.samples[1];
    auto r = d.correct_one_line(1);
    // a - a(r) b / b(r), with a(r) = 0.19 and b(r) = 0.58 at the 714.8 nm reference, by hand.
    const double want_prop[] = {0.31 - 0.19 * 0.61 / 0.58, 0.27 - 0.19 * 0.60 / 0.58, 0.23 - 0.19 * 0.59 / 0.58,
                                0.0, 0.15 - 0.19 * 0.57 / 0.58};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(r.a[i], want_prop[i], 1e-12) << i;
    EXPECT_NEAR(r.a[0], 0.1101724138, 1e-10);
    EXPECT_NEAR(r.a[3], 0.0, 1e-15);

    d.corrections.scat_method = vx::core::ScatMethod::fraction;
    r = d.correct_one_line(1);
    // 14% unless chosen otherwise, to the last bit.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(same_bits(r.a[i], s.a[i] - 0.14 * (s.c[i] - s.a[i])));
    for (double f : {0.05, 0.18, 0.30}) {
        d.corrections.scat_fraction = f;
        r = d.correct_one_line(1);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.a[i], s.a[i] - f * (s.c[i] - s.a[i])) << f;
        EXPECT_DOUBLE_EQ(d.corrected_series(VXH_Data::channel_a, 2)[1], r.a[2]);
    }
}

TEST(Corrections, FixedFractionOutsideFiveToThirtyPercentIsRefused) {
    VXH_Data d;
    fill(d);
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::fraction;
    for (double f : {0.049, 0.301, 0.0, -0.14, 14.0, std::nan("")}) {
        d.corrections.scat_fraction = f;
        for (bool series : {false, true}) {
            EXPECT_THAT(
                [&] {
                    if (series) d.corrected_series(VXH_Data::channel_a, 0);
                    else d.correct_one_line(0);
                },
                ThrowsMessage<vx::Error>(StrEq(vx::core::scat_fraction_refused)));
        }
        // Only the method that uses it looks at it.
        d.corrections.scat_method = vx::core::ScatMethod::baseline;
        EXPECT_NO_THROW(d.correct_one_line(0));
        d.corrections.scat_method = vx::core::ScatMethod::fraction;
    }
}

// Proportional subtraction divides by b at the reference; below min_b the sample keeps the
// values it had before the scattering step, and says nothing on standard output.
TEST(Corrections, ProportionalLeavesOutTooLittleScatteringAtTheReference) {
    struct Case {
        double b_r, min_b;
        bool corrected;
    } cases[] = {
        {0.5, 0.01, true},     {0.0101, 0.01, true}, {0.0099, 0.01, false}, {-0.005, 0.01, false},
        {-0.02, 0.01, true},   {0.0, 0.01, false},   {0.005, 0.0, true},    {0.0, 0.0, false},
        {0.03, 0.05, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("b(r) " + std::to_string(c.b_r) + ", min_b " + std::to_string(c.min_b));
        VXH_Data d;
        fill(d);
        d.samples[1].c[3] = d.samples[1].a[3] + c.b_r;
        d.corrections.apply_scat = true;
        d.corrections.scat_method = vx::core::ScatMethod::proportional;
        d.min_b = c.min_b;
        const auto& s = d.samples[1];
        testing::internal::CaptureStdout();
        auto r = d.correct_one_line(1);
        auto series = d.corrected_series(VXH_Data::channel_a, 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        for (std::size_t i = 0; i < 5; ++i) {
            const double want = c.corrected ? s.a[i] - s.a[3] * (s.c[i] - s.a[i]) / c.b_r : s.a[i];
            EXPECT_NEAR(r.a[i], want, 1e-12 * std::max(1.0, std::fabs(want))) << i;
        }
        EXPECT_EQ(series[1], r.a[2]);
        EXPECT_EQ(small_b_samples(d), c.corrected ? 0u : 1u);
        const std::vector<std::size_t> others{0, 2};
        EXPECT_EQ(small_b_samples(d, &others), 0u);
        const std::string h = d.processed_header(false, false);
        const std::string line16 = "Scattering correction by proportional subtraction applied at 714.8 nm";
        EXPECT_NE(h.find(line16 + (c.corrected ? "\n" : ", except to 1 sample with |b| there below " +
                                                           vx::fmt_g(c.min_b) + " m-1\n")),
                  std::string::npos);
        EXPECT_EQ(small_b_warning(d, small_b_samples(d)).empty(), c.corrected);
        // Only proportional subtraction divides by b.
        d.corrections.scat_method = vx::core::ScatMethod::fraction;
        EXPECT_EQ(small_b_samples(d), 0u);
    }
}

// Clear water and particles that absorb nothing at the reference: the proportional correction
// gives back the particles' absorption, within the noise, at every |b| once samples with too
// little scattering are left uncorrected; dividing by whatever b is not 0 (min_b 0) makes
// errors of whole m^-1 from the noise.
TEST(Corrections, ProportionalOnNoisyWeakScatteringKeepsToTheTruth) {
    VXH_Data d;
    fill(d);
    d.samples.clear();
    const double noise = 0.0015, tube_fraction = 0.12;
    const std::vector<double> ap = {0.05, 0.03, 0.01, 0.0, 0.0};  // particles' own absorption
    std::mt19937_64 rng(11);
    std::normal_distribution<double> n01(0.0, 1.0);
    std::size_t weak = 0;  // measured |b(r)| below 0.01
    for (double bp715 : {0.3, 0.05, 0.008, 0.003, 0.0005}) {
        for (int k = 0; k < 200; ++k) {
            VXH_Data::vxh_data s;
            s.time_ms = static_cast<double>(d.samples.size());
            for (std::size_t i = 0; i < 5; ++i) {
                const double bp = bp715 * 715.0 / d.a_wavelengths[i];
                s.a.push_back(ap[i] + tube_fraction * bp + noise * n01(rng));
                s.c.push_back(ap[i] + bp + noise * n01(rng));
            }
            weak += std::fabs(s.c[3] - s.a[3]) < 0.01;
            d.samples.push_back(s);
        }
    }
    d.onboard_per_sample.records.assign(d.samples.size(), {});
    d.ctd_per_sample.records.assign(d.samples.size(), {});
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::proportional;
    ASSERT_GT(weak, 250u);
    struct Case {
        double min_b;
        bool within;
    } cases[] = {{0.01, true}, {0.0, false}};
    for (const Case& c : cases) {
        d.min_b = c.min_b;
        double worst = 0.0;
        for (std::size_t n = 0; n < d.samples.size(); ++n) {
            auto r = d.correct_one_line(n);
            for (std::size_t i = 0; i < 5; ++i) worst = std::max(worst, std::fabs(r.a[i] - ap[i]));
        }
        SCOPED_TRACE("min_b " + std::to_string(c.min_b) + ": worst error " + std::to_string(worst) + " m-1");
        if (c.within) {
            EXPECT_LT(worst, 0.02);
            EXPECT_EQ(small_b_samples(d), weak);
        } else {
            EXPECT_GT(worst, 0.5);
            EXPECT_EQ(small_b_samples(d), 0u);
        }
    }
}

TEST(Corrections, ProcessedDataComeBackUnchanged) {
    VXH_Data d;
    fill(d);
    d.is_processed = true;
    d.corrections.apply_temp = d.corrections.apply_saln = d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::baseline;
    d.corrections.const_temp = 3;
    d.corrections.temp_source = static_cast<vx::core::EnvSource>(9);  // not even looked at
    auto r = d.correct_one_line(1);
    EXPECT_EQ(r.a, d.samples[1].a);
    EXPECT_EQ(d.corrected_series(VXH_Data::channel_a, 2)[1], d.samples[1].a[2]);
}

// Every switch, method and source combination: the series view and the whole-line view agree
// to the last bit.
TEST(Corrections, SeriesEqualsWholeLineForEveryCombination) {
    VXH_Data d;
    fill_with_blank(d);
    d.corrections.const_temp = 8.25;
    d.corrections.const_saln = 33.5;
    for (int mask = 0; mask < 32; ++mask) {
        for (const ScatMethod method : {ScatMethod::baseline, ScatMethod::proportional, ScatMethod::fraction}) {
            for (const EnvSource source : {EnvSource::constant, EnvSource::ctd, EnvSource::onboard}) {
                set_switches(d, mask, method);
                d.corrections.temp_source = source;
                d.corrections.saln_source = source == EnvSource::onboard ? EnvSource::constant : source;
                for (std::size_t k = 0; k < 5; ++k) {
                    auto sa = d.corrected_series(VXH_Data::channel_a, k);
                    auto sc = d.corrected_series(VXH_Data::channel_c, k);
                    // The tail from sample 1 on, as a view extends its plot with new samples.
                    auto ta = d.corrected_series(VXH_Data::channel_a, k, 1);
                    auto tc = d.corrected_series(VXH_Data::channel_c, k, 1);
                    ASSERT_EQ(ta.size(), 2u);
                    ASSERT_EQ(tc.size(), 2u);
                    for (std::size_t n = 0; n < 3; ++n) {
                        auto line = d.correct_one_line(n);
                        ASSERT_TRUE(same_bits(sa[n], line.a[k])) << mask << " " << int(method) << " " << int(source);
                        ASSERT_TRUE(same_bits(sc[n], line.c[k])) << mask << " " << int(method) << " " << int(source);
                        if (n == 0) continue;
                        ASSERT_TRUE(same_bits(ta[n - 1], sa[n])) << mask << " " << int(method) << " " << int(source);
                        ASSERT_TRUE(same_bits(tc[n - 1], sc[n])) << mask << " " << int(method) << " " << int(source);
                    }
                }
            }
        }
    }
}

// Sets the thread limit for the life of the object, then gives the CPUs back.
struct ThreadLimit {
    explicit ThreadLimit(std::size_t n) { vx::core::set_thread_limit(n); }
    ~ThreadLimit() { vx::core::set_thread_limit(0); }
};

TEST(Corrections, PiecesCoverTheRangeOnceOnEveryThread) {
    const ThreadLimit limit(4);
    vx::core::TaskPool pool(3);
    for (const std::size_t count : {0u, 1u, 4095u, 4096u * 3 + 7, 100000u}) {
        std::vector<std::atomic<int>> seen(count);
        std::atomic<int> pieces = 0;
        vx::core::fill_in_pieces(pool, count, [&](std::size_t from, std::size_t to) {
            ASSERT_LT(from, to);
            ++pieces;
            for (std::size_t i = from; i < to; ++i) ++seen[i];
        });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << count << ": " << i;
        // A short range stays in one piece; a long one is cut in up to four pieces a thread.
        EXPECT_EQ(pieces.load(), count == 0 ? 0 : std::clamp<int>(int(count / 4096), 1, 16)) << count;
    }
}

// A long cast corrected on four threads: every value as the one-thread series gives it, to the
// bit, from any first sample; the same refusal where the settings cannot be applied.
TEST(Corrections, SeriesOnThePoolEqualsTheSeriesToTheBit) {
    VXH_Data d;
    fill_with_blank(d);
    // 30,000 samples varied from the three, each with its own records; every 997th sample short
    // (no value at the last two wavelengths).
    std::mt19937_64 rng(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (std::size_t n = 3; n < 30000; ++n) {
        VXH_Data::vxh_data s = d.samples[n % 3].to_sample();
        s.time_ms = 250.0 * double(n);
        for (double& v : s.a) v += noise(rng);
        for (double& v : s.c) v += noise(rng);
        if (n % 997 == 0) {
            s.a.resize(3);
            s.c.resize(3);
        }
        d.samples.push_back(s);
        CTD_Data::ctd_struct rec = d.ctd_per_sample.records[n % 3];
        rec.temperature += noise(rng) * 100;
        rec.salinity += noise(rng) * 100;
        d.ctd_per_sample.records.push_back(rec);
        d.onboard_per_sample.records.push_back(rec);
    }
    const ThreadLimit limit(4);
    vx::core::TaskPool pool(3);
    for (const int mask : {0, 3, 7, 15, 31}) {
        struct Choice {
            ScatMethod method;
            EnvSource temp, saln;
        };
        for (const Choice c : {Choice{ScatMethod::baseline, EnvSource::ctd, EnvSource::ctd},
                               Choice{ScatMethod::proportional, EnvSource::onboard, EnvSource::constant},
                               Choice{ScatMethod::fraction, EnvSource::constant, EnvSource::ctd}}) {
            const int method = static_cast<int>(c.method);
            set_switches(d, mask, c.method);
            d.corrections.temp_source = c.temp;
            d.corrections.saln_source = c.saln;
            for (const std::size_t k : {0u, 3u, 4u})
                for (const std::size_t first : {0u, 1u, 12345u, 30000u})
                    for (const auto channel : {VXH_Data::channel_a, VXH_Data::channel_c}) {
                        const std::vector<double> one = d.corrected_series(channel, k, first);
                        const std::vector<double> shared = vx::core::corrected_series(d, channel, k, first, pool);
                        ASSERT_EQ(shared.size(), one.size());
                        for (std::size_t n = 0; n < one.size(); ++n)
                            ASSERT_TRUE(same_bits(shared[n], one[n]))
                                << mask << " " << method << " k " << k << " from " << first << ": " << n;
                    }
        }
    }
    // Records for only part of the cast: the same refusal as on one thread.
    d.corrections.temp_source = EnvSource::ctd;
    d.ctd_per_sample.records.resize(20000);
    std::string one_text;
    try {
        d.corrected_series(VXH_Data::channel_a, 0);
    } catch (const vx::Error& e) {
        one_text = e.what();
    }
    ASSERT_FALSE(one_text.empty());
    EXPECT_THAT([&] { vx::core::corrected_series(d, VXH_Data::channel_a, 0, 0, pool); },
                ThrowsMessage<vx::Error>(StrEq(one_text)));
}

TEST(Corrections, FailuresNameWhatIsMissing) {
    struct Case {
        EnvSource temp_source, saln_source;
        bool merged;
        const char* line_text;
        const char* series_text;
    } cases[] = {
        {EnvSource::ctd, EnvSource::constant, false, "CTD data not merged", nullptr},
        {EnvSource::constant, EnvSource::ctd, false, "CTD data not merged", nullptr},
        // A number cast into the type names no source.
        {static_cast<EnvSource>(7), EnvSource::constant, true, "Temperature source not recognized",
         "Temperature source unrecognized."},
        {EnvSource::constant, static_cast<EnvSource>(-1), true, "Salinity source not recognized",
         "Salinity source unrecognized."},
        // The meter measures no salinity.
        {EnvSource::constant, EnvSource::onboard, true, "Salinity source not recognized",
         "Salinity source unrecognized."},
        {EnvSource::fitted, EnvSource::constant, true, "No fitted temperatures are available; choose another temperature source.",
         "No fitted temperatures are available; choose another temperature source."},
    };
    for (const Case& c : cases) {
        VXH_Data d;
        fill(d);
        d.corrections.temp_source = c.temp_source;
        d.corrections.saln_source = c.saln_source;
        d.ctd_merged = c.merged;
        EXPECT_THAT([&] { d.correct_one_line(0); },
                    ThrowsMessage<vx::Error>(StrEq(c.line_text)));
        if (!c.series_text) {
            // The series reads the per-sample records whether merged or not.
            EXPECT_NO_THROW(d.corrected_series(VXH_Data::channel_a, 0));
            continue;
        }
        EXPECT_THAT([&] { d.corrected_series(VXH_Data::channel_a, 0); },
                    ThrowsMessage<vx::Error>(StrEq(c.series_text)));
    }

    // Filled by the meter: no per-sample records at all.
    VXH_Data live;
    fill(live);
    live.onboard_per_sample.records.clear();
    live.ctd_per_sample.records.clear();
    live.corrections.temp_source = vx::core::EnvSource::onboard;
    EXPECT_THROW(live.correct_one_line(0), vx::Error);
    live.corrections.temp_source = vx::core::EnvSource::ctd;
    EXPECT_THROW(live.corrected_series(VXH_Data::channel_c, 0), vx::Error);

    VXH_Data empty;
    EXPECT_THAT([&] { empty.correct_one_line(0); },
                ThrowsMessage<vx::Error>(StrEq("Calling correct_one_line before loading data!")));
}

TEST(Corrections, ShortSampleIsNeverReadPast) {
    VXH_Data d;
    fill(d);
    d.samples.shorten(1, 2, 5);  // a line that ends among the a values
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::baseline;
    d.corrections.apply_temp = true;
    d.corrections.const_temp = 25;
    auto r = d.correct_one_line(1);
    EXPECT_EQ(r.a.size(), 2u);  // the reference is missing: no scattering term
    EXPECT_DOUBLE_EQ(r.a[0], d.samples[1].a[0] - d.ts_a[0].psi_t_a * 5.0);
    auto series = d.corrected_series(VXH_Data::channel_a, 4);
    EXPECT_TRUE(std::isnan(series[1]));
    EXPECT_FALSE(std::isnan(series[0]));
    // Nothing past the last sample.
    EXPECT_TRUE(d.corrected_series(VXH_Data::channel_a, 4, 3).empty());
    EXPECT_TRUE(d.corrected_series(VXH_Data::channel_a, 4, 10).empty());
}

// The confirmation of a save names what the settings apply, and only that.
TEST(Corrections, SummaryNamesWhatIsApplied) {
    VXH_Data d;
    fill(d);
    EXPECT_EQ(corrections_summary(d), "no corrections");
    d.corrections.apply_temp = true;
    d.corrections.const_temp = 12.5;
    d.corrections.apply_saln = true;
    d.corrections.saln_source = vx::core::EnvSource::ctd;
    d.corrections.apply_water = true;  // no blank loaded: nothing subtracted
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::baseline;
    EXPECT_EQ(corrections_summary(d), "temperature (12.5 \u00b0C), salinity (CTD), scattering (baseline at 714.8 nm)");
    d.water_loaded = true;
    d.corrections.temp_source = vx::core::EnvSource::onboard;
    d.corrections.apply_saln = false;
    d.corrections.scat_method = vx::core::ScatMethod::fraction;
    EXPECT_EQ(corrections_summary(d), "temperature (meter's sensors), water blank, scattering (14% of b)");
    d.is_processed = true;
    EXPECT_EQ(corrections_summary(d), "no corrections (the data were processed before)");
}

}  // namespace
