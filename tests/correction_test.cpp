#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "five_wavelengths.h"
#include "vxh_data.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

void fill(VXH_Data& d) { vxtest::fill_five_wavelengths(d); }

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
    d.const_temp = 5;
    d.const_saln = 30;
    auto r = d.correct_one_line(1);
    EXPECT_EQ(r.time_ms, d.samples[1].time_ms);
    EXPECT_EQ(r.a, d.samples[1].a);
    EXPECT_EQ(r.c, d.samples[1].c);
}

TEST(Corrections, TemperatureAndSalinityTermsAgainstTheFactoryCalibration) {
    VXH_Data d;
    fill(d);
    d.apply_temp = d.apply_saln = true;
    d.const_temp = d.factory_cal_temp;
    d.const_saln = 0;
    auto r = d.correct_one_line(0);
    EXPECT_EQ(r.a, d.samples[0].a);  // T = T_ref and S = 0 change nothing
    EXPECT_EQ(r.c, d.samples[0].c);

    // Coefficients of our own, so the expected values are worked out by hand:
    // a - (psi_t (T - T_ref) + psi_s S) with T - T_ref = 3 and S = 35.
    use_hand_coefficients(d);
    d.const_temp = 23.0;
    d.const_saln = 35.0;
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
    d.water_loaded = d.apply_water = true;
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
    EXPECT_EQ(d.scat_ref_idx_a, 3);
    EXPECT_EQ(d.scat_ref_idx_c, 3);
    EXPECT_DOUBLE_EQ(d.set_scat_ref(1000), 715.2);
    EXPECT_DOUBLE_EQ(d.scat_ref_wl_c, 715.3);
    VXH_Data empty;
    EXPECT_THAT([&] { empty.set_scat_ref(715); },
                ThrowsMessage<vx::Error>(StrEq("set_scat_ref called before wavelengths are defined.")));
}

TEST(Corrections, BaselineScatteringZeroesTheReferenceUnlessSkipped) {
    VXH_Data d;
    fill(d);
    d.apply_scat = true;
    d.scat_method = 1;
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
    d.water_loaded = d.apply_water = true;
    d.water_cal_temp = d.factory_cal_temp;
    d.scat_skip_negative = true;
    auto r = d.correct_one_line(0);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.a[i], d.samples[0].a[i] - 1.0);
}

TEST(Corrections, ProportionalAndFixedFractionScattering) {
    VXH_Data d;
    fill(d);
    d.apply_scat = true;
    d.scat_method = 2;
    const auto& s = d.samples[1];
    auto r = d.correct_one_line(1);
    // a - a(r) b / b(r), with a(r) = 0.19 and b(r) = 0.58 at the 714.8 nm reference, by hand.
    const double want_prop[] = {0.31 - 0.19 * 0.61 / 0.58, 0.27 - 0.19 * 0.60 / 0.58, 0.23 - 0.19 * 0.59 / 0.58,
                                0.0, 0.15 - 0.19 * 0.57 / 0.58};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(r.a[i], want_prop[i], 1e-12) << i;
    EXPECT_NEAR(r.a[0], 0.1101724138, 1e-10);
    EXPECT_NEAR(r.a[3], 0.0, 1e-15);

    d.scat_method = 3;
    r = d.correct_one_line(1);
    // 14% unless chosen otherwise, to the last bit.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(same_bits(r.a[i], s.a[i] - 0.14 * (s.c[i] - s.a[i])));
    for (double f : {0.05, 0.18, 0.30}) {
        d.scat_fraction = f;
        r = d.correct_one_line(1);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.a[i], s.a[i] - f * (s.c[i] - s.a[i])) << f;
        EXPECT_DOUBLE_EQ(d.corrected_series(VXH_Data::channel_a, 2)[1], r.a[2]);
    }
}

TEST(Corrections, FixedFractionOutsideFiveToThirtyPercentIsRefused) {
    VXH_Data d;
    fill(d);
    d.apply_scat = true;
    d.scat_method = 3;
    for (double f : {0.049, 0.301, 0.0, -0.14, 14.0, std::nan("")}) {
        d.scat_fraction = f;
        for (bool series : {false, true}) {
            EXPECT_THAT(
                [&] {
                    if (series) d.corrected_series(VXH_Data::channel_a, 0);
                    else d.correct_one_line(0);
                },
                ThrowsMessage<vx::Error>(StrEq(vx::core::scat_fraction_refused)));
        }
        // Only the method that uses it looks at it.
        d.scat_method = 1;
        EXPECT_NO_THROW(d.correct_one_line(0));
        d.scat_method = 3;
    }
}

TEST(Corrections, ProportionalWithNoScatteringAtTheReferenceLeavesATrace) {
    VXH_Data d;
    fill(d);
    d.samples[0].c[3] = d.samples[0].a[3];
    d.apply_scat = true;
    d.scat_method = 2;
    testing::internal::CaptureStdout();
    auto r = d.correct_one_line(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Debug:  divide by zero in VXH_Data, on line 1381.\n");
    EXPECT_EQ(r.a, d.samples[0].a);
}

TEST(Corrections, ProcessedDataComeBackUnchanged) {
    VXH_Data d;
    fill(d);
    d.is_processed = true;
    d.apply_temp = d.apply_saln = d.apply_scat = true;
    d.scat_method = 1;
    d.const_temp = 3;
    d.temp_source = 9;  // not even looked at
    auto r = d.correct_one_line(1);
    EXPECT_EQ(r.a, d.samples[1].a);
    EXPECT_EQ(d.corrected_series(VXH_Data::channel_a, 2)[1], d.samples[1].a[2]);
}

// Every switch, method and source combination: the series view and the whole-line view agree
// to the last bit.
TEST(Corrections, SeriesEqualsWholeLineForEveryCombination) {
    VXH_Data d;
    fill(d);
    d.water_mean.a = {0.01, 0.02, 0.03, 0.04, 0.05};
    d.water_mean.c = {0.02, 0.01, 0.04, 0.03, 0.06};
    d.water_loaded = true;
    d.water_cal_temp = 14.5;
    d.ctd_merged = true;
    d.const_temp = 8.25;
    d.const_saln = 33.5;
    for (int mask = 0; mask < 32; ++mask) {
        for (int method = 1; method <= 3; ++method) {
            for (int source = 1; source <= 3; ++source) {
                d.apply_temp = mask & 1;
                d.apply_saln = mask & 2;
                d.apply_water = mask & 4;
                d.apply_scat = mask & 8;
                d.scat_skip_negative = mask & 16;
                d.scat_method = method;
                d.temp_source = source;
                d.saln_source = source == 3 ? 1 : source;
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
                        ASSERT_TRUE(same_bits(sa[n], line.a[k])) << mask << " " << method << " " << source;
                        ASSERT_TRUE(same_bits(sc[n], line.c[k])) << mask << " " << method << " " << source;
                        if (n == 0) continue;
                        ASSERT_TRUE(same_bits(ta[n - 1], sa[n])) << mask << " " << method << " " << source;
                        ASSERT_TRUE(same_bits(tc[n - 1], sc[n])) << mask << " " << method << " " << source;
                    }
                }
            }
        }
    }
}

TEST(Corrections, FailuresNameWhatIsMissing) {
    struct Case {
        int temp_source, saln_source;
        bool merged;
        const char* line_text;
        const char* series_text;
    } cases[] = {
        {2, 1, false, "CTD data not merged", nullptr},
        {1, 2, false, "CTD data not merged", nullptr},
        {7, 1, true, "Temperature source not recognized", "Temperature source unrecognized."},
        {1, 0, true, "Salinity source not recognized", "Salinity source unrecognized."},
        {4, 1, true, "No fitted temperatures are available; choose another temperature source.",
         "No fitted temperatures are available; choose another temperature source."},
    };
    for (const Case& c : cases) {
        VXH_Data d;
        fill(d);
        d.temp_source = c.temp_source;
        d.saln_source = c.saln_source;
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
    live.temp_source = 3;
    EXPECT_THROW(live.correct_one_line(0), vx::Error);
    live.temp_source = 2;
    EXPECT_THROW(live.corrected_series(VXH_Data::channel_c, 0), vx::Error);

    VXH_Data empty;
    EXPECT_THAT([&] { empty.correct_one_line(0); },
                ThrowsMessage<vx::Error>(StrEq("Calling correct_one_line before loading data!")));
}

TEST(Corrections, ShortSampleIsNeverReadPast) {
    VXH_Data d;
    fill(d);
    d.samples.shorten(1, 2, 5);  // a line that ends among the a values
    d.apply_scat = true;
    d.scat_method = 1;
    d.apply_temp = true;
    d.const_temp = 25;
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
    d.apply_temp = true;
    d.const_temp = 12.5;
    d.apply_saln = true;
    d.saln_source = 2;
    d.apply_water = true;  // no blank loaded: nothing subtracted
    d.apply_scat = true;
    d.scat_method = 1;
    EXPECT_EQ(corrections_summary(d), "temperature (12.5 \u00b0C), salinity (CTD), scattering (baseline at 714.8 nm)");
    d.water_loaded = true;
    d.temp_source = 3;
    d.apply_saln = false;
    d.scat_method = 3;
    EXPECT_EQ(corrections_summary(d), "temperature (meter's sensors), water blank, scattering (14% of b)");
    d.is_processed = true;
    EXPECT_EQ(corrections_summary(d), "no corrections (the data were processed before)");
}

}  // namespace
