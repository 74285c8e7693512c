/*
 * Checks the water temperature that is fitted for each sample from its near-infrared spectrum: how
 * exact it is, when it is refused, what an unfittable sample gets instead, when a fit goes out of
 * date, and how it reaches the processed file. Except for the search test, which hands plain
 * functions to minimise, the tests start from fill, which makes synthetic spectra at known tube
 * temperatures. fill selects the fitted source but fits nothing, so update_fitted_temperature has
 * to run before a correction can use that source. Samples, CTD records, fitted records, outcomes
 * and residuals are matched by index, so code that adds or drops a sample has to keep them in
 * step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "casts.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using vx::core::FitOutcome;
using vxtest::TempDir;

// Serves both as a missing value inside a spectrum and as the result of a cost function that is
// defined nowhere.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// A hyperspectral meter whose a and c channels share their wavelengths, so that on noiseless
// water with no particle absorption in the near infrared the fit's answer is exact.
vx::synth::Meter aligned_meter() {
    vx::synth::Meter m = vx::synth::hyperspectral_meter(40);
    m.c_wl = m.a_wl;
    return m;
}

// Samples of the water in the tubes at the given temperatures, with the CTD (outside) reading
// each 1.5 deg C colder, and salinity 34.5.
void fill(VXH_Data& d, const std::vector<double>& tube_temps, const vx::synth::Meter& m = aligned_meter()) {
    // The wavelengths go in before build_ts_rows and set_scat_ref. Tests that replace the
    // wavelengths later repeat both calls, so that the coefficient rows and the reference index
    // belong to the new set.
    d.file_type = 1;
    d.a_wavelengths = m.a_wl;
    d.c_wavelengths = m.c_wl;
    d.factory_cal_temp = m.factory_cal_temp;
    d.build_ts_rows();
    d.set_scat_ref(715);
    // The fixed seed gives each call the same random sequence, so a failure can be repeated.
    std::mt19937_64 rng(5);
    for (std::size_t n = 0; n < tube_temps.size(); ++n) {
        vx::synth::Environment env;
        env.time_ms = 1000.0 + 250.0 * static_cast<double>(n);
        env.temperature = tube_temps[n];
        env.salinity = 34.5;
        env.pressure = 2.0 + static_cast<double>(n);
        VXH_Data::vxh_data s;
        s.time_ms = env.time_ms;
        // Chlorophyll runs from 0.4 to 1.0 and starts over after seven samples: n = 6 gives 1.0
        // and n = 7 gives 0.4 again. The spectra thus differ by more than temperature, while the
        // noise of 0.0 keeps them exact.
        vx::synth::spectra(m, env, 0.4 + 0.1 * static_cast<double>(n % 7), 0.0, rng, s.a, s.c, true);
        d.samples.push_back(s);
        // The braces zero the fields that are not set below.
        CTD_Data::ctd_struct rec{};
        rec.time = env.time_ms;
        // The offset tells a real fit from one that merely returned its starting value: water at
        // 14.2 in the tubes starts from a CTD reading of 12.7, far outside the 0.001 degrees the
        // tests allow.
        rec.temperature = tube_temps[n] - 1.5;
        rec.salinity = 34.5;
        rec.pressure = env.pressure;
        // One record per sample goes into both lists, because record n is read as the environment
        // of sample n.
        d.ctd_per_sample.records.push_back(rec);
        d.onboard_per_sample.records.push_back(rec);
    }
    // With the CTD merged, a sample that cannot be fitted falls back on its CTD temperature;
    // without it, on the constant one.
    d.ctd_merged = true;
    d.corrections.apply_temp = d.corrections.apply_saln = true;
    // This only chooses the source. Until update_fitted_temperature has run, correcting a sample
    // fails for want of fitted temperatures.
    d.corrections.temp_source = vx::core::EnvSource::fitted;
    d.corrections.saln_source = vx::core::EnvSource::ctd;
}

// The text a correction of sample 0 fails with, of the whole line or of a series; empty when it
// does not fail.
std::string correction_failure(const VXH_Data& d, bool series) {
    try {
        if (series) d.corrected_series(VXH_Data::channel_a, 0);
        else d.correct_one_line(0);
    } catch (const vx::Error& e) {
        // Only vx::Error is turned into text. An exception of another type passes through and
        // fails the calling test, so it cannot be mistaken for a refusal.
        return e.what();
    }
    return {};
}

// The values reach from below zero to above 30 degrees, and all lie under 45, the upper end of the
// search bracket. There are eight, so the seven-step chlorophyll cycle in fill wraps once.
const std::vector<double> tube_temps = {-1.2, 3.0, 8.75, 14.2, 19.9, 21.3, 26.05, 31.4};

// Only the temperature is fitted. Salinity and pressure in the fitted record have to equal the
// CTD's, and its time that of the sample, which is why those are compared exactly and the
// temperature within a tolerance.
TEST(FittedTemperature, RecoversTheTemperatureOfTheWaterInTheTubes) {
    VXH_Data d;
    fill(d, tube_temps);
    vx::core::FitReport rep = vx::core::update_fitted_temperature(d);
    EXPECT_TRUE(rep.refitted);
    EXPECT_EQ(rep.samples, tube_temps.size());
    EXPECT_EQ(rep.fitted, tube_temps.size());
    // The warning is empty when no sample had to keep its starting temperature.
    EXPECT_EQ(rep.warning(), "");
    ASSERT_EQ(d.fitted_per_sample.records.size(), tube_temps.size());
    for (std::size_t n = 0; n < tube_temps.size(); ++n) {
        const auto& rec = d.fitted_per_sample.records[n];
        EXPECT_NEAR(rec.temperature, tube_temps[n], 0.001) << "sample " << n;
        EXPECT_EQ(rec.salinity, 34.5);
        EXPECT_EQ(rec.pressure, d.ctd_per_sample.records[n].pressure);
        EXPECT_EQ(rec.time, d.samples[n].time_ms);
        EXPECT_EQ(d.fit_state.outcome[n], FitOutcome::fitted);
    }

    // The sample is then corrected through the pipeline, exactly as with that temperature as a
    // constant; with proportional scattering nothing is left in the near infrared.
    d.corrections.apply_scat = true;
    // This method subtracts a(r) * b / b(r) from a. With water as the only absorber in the near
    // infrared, the right temperature makes a there pure scattering error, which the subtraction
    // takes to nearly zero.
    d.corrections.scat_method = vx::core::ScatMethod::proportional;
    for (std::size_t n = 0; n < tube_temps.size(); ++n) {
        // The same sample is corrected twice, once from its fitted record and once with that very
        // number as the constant. The results are compared without a tolerance, so both sources
        // have to go through the same arithmetic.
        auto fitted = d.correct_one_line(n);
        d.corrections.temp_source = vx::core::EnvSource::constant;
        d.corrections.const_temp = d.fitted_per_sample.records[n].temperature;
        auto constant = d.correct_one_line(n);
        // The source goes back to fitted before corrected_series runs below and before the next
        // sample. Neither the switch nor the new constant puts the fit out of date, because the
        // starting temperature here is the CTD's.
        d.corrections.temp_source = vx::core::EnvSource::fitted;
        EXPECT_EQ(fitted.a, constant.a);
        EXPECT_EQ(fitted.c, constant.c);
        for (std::size_t i = 0; i < d.a_wavelengths.size(); ++i)
            if (d.a_wavelengths[i] >= 700) {
                EXPECT_NEAR(fitted.a[i], 0.0, 2e-5) << d.a_wavelengths[i];
            }
        // A series holds one wavelength for all samples, so its entry n has to equal entry 5 of
        // the spectrum of sample n.
        EXPECT_EQ(d.corrected_series(VXH_Data::channel_a, 5)[n], fitted.a[5]);
    }
}

// The cost the fit minimises is built from the pipeline's own corrections.
TEST(FittedTemperature, CostIsThatOfThePipelinesCorrectedSpectrum) {
    // No fit is run here: fit_cost takes the trial temperature as an argument and needs no fitted
    // records.
    VXH_Data d;
    fill(d, tube_temps);
    d.water_mean.a.assign(d.a_wavelengths.size(), 0.004);
    d.water_mean.c.assign(d.c_wavelengths.size(), 0.007);
    // One different value makes the blank vary with wavelength, so it matters which blank value is
    // taken from which channel value.
    d.water_mean.a[d.a_wavelengths.size() - 2] = 0.009;
    d.water_loaded = d.corrections.apply_water = true;
    d.water_cal_temp = 17.0;
    const auto r = static_cast<std::size_t>(d.corrections.scat_ref_idx_a);
    for (std::size_t n : {0u, 5u}) {
        for (double t : {-3.0, 10.5, 22.25, 40.0}) {
            // The pipeline is given the trial temperature as a constant, which yields the
            // corrected spectrum the cost at that temperature should be built from.
            d.corrections.temp_source = vx::core::EnvSource::constant;
            d.corrections.const_temp = t;
            auto s = d.correct_one_line(n);
            // The cost sums, from 700 to 750 nm inclusive, how far a lies from the value
            // scattering alone would give, a(r) * b / b(r) with b = c - a. If a(r) = 0.02, b(r) =
            // 0.4, b = 0.44 and a = 0.03, the expected value is 0.022 and the term is 0.008. The
            // reference wavelength itself adds zero.
            double want = 0.0;
            for (std::size_t i = 0; i < d.a_wavelengths.size(); ++i)
                if (d.a_wavelengths[i] >= 700 && d.a_wavelengths[i] <= 750)
                    want += std::fabs(s.a[i] - s.a[r] * (s.c[i] - s.a[i]) / (s.c[r] - s.a[r]));
            d.corrections.temp_source = vx::core::EnvSource::fitted;
            EXPECT_NEAR(vx::core::fit_cost(d, n, t), want, 1e-12) << "sample " << n << " at " << t;
        }
    }
}

// Each case starts from data that could be fitted and changes what makes them unfit. The whole
// text is compared, because it tells the user which condition failed and, for wavelengths, how
// many were found.
TEST(FittedTemperature, RefusedWhereTheSpectrumCannotTellTheTemperature) {
    struct Case {
        const char* name;
        std::function<void(VXH_Data&)> change;
        const char* text;
    } cases[] = {
        {"nine wavelengths",
         [](VXH_Data& d) {
             // Only 715 lies from 700 to 750 nm, hence the 1 in the message. The samples are cut
             // to nine values per channel to match the shorter wavelength lists.
             d.a_wavelengths = {412, 440, 488, 510, 532, 555, 650, 676, 715};
             d.c_wavelengths = d.a_wavelengths;
             d.file_type = 2;
             d.build_ts_rows();
             d.set_scat_ref(715);
             for (std::size_t n = 0; n < d.samples.size(); ++n) d.samples.shorten(n, 9, 9);
         },
         "Fitted temperature needs at least 3 a wavelengths from 700 to 750 nm, where particles are taken to absorb "
         "nothing; these data have 1."},
        {"two near-infrared wavelengths",
         [](VXH_Data& d) {
             // 702 and 748.5 count but 751 lies just past the upper limit, so the total is 2, one
             // short of the 3 needed.
             d.a_wavelengths = {650, 676, 702, 748.5, 751};
             d.c_wavelengths = d.a_wavelengths;
             d.build_ts_rows();
             d.set_scat_ref(715);
             for (std::size_t n = 0; n < d.samples.size(); ++n) d.samples.shorten(n, 5, 5);
         },
         "Fitted temperature needs at least 3 a wavelengths from 700 to 750 nm, where particles are taken to absorb "
         "nothing; these data have 2."},
        {"processed data", [](VXH_Data& d) { d.is_processed = true; },
         "This file holds processed data, already corrected; fitted temperature needs the meter's own data."},
        {"fitted salinity", [](VXH_Data& d) { d.corrections.saln_source = vx::core::EnvSource::fitted; }, vx::core::fitted_salinity_refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VXH_Data d;
        fill(d, {10.0, 12.0});
        c.change(d);
        EXPECT_THAT([&] { vx::core::update_fitted_temperature(d); },
                    ThrowsMessage<vx::Error>(StrEq(c.text)));
        // A refusal has to leave nothing behind: no records, and a state that is not marked valid,
        // so that a later correction cannot take it for a fit.
        EXPECT_TRUE(d.fitted_per_sample.records.empty());
        EXPECT_FALSE(d.fit_state.valid);
        // Other sources do not fit at all.
        d.corrections.temp_source = vx::core::EnvSource::constant;
        // The data are still unfit, yet the call has to pass: with another temperature source it
        // returns without checking or storing anything. This holds for the case with fitted
        // salinity too.
        EXPECT_NO_THROW(vx::core::update_fitted_temperature(d));
        EXPECT_TRUE(d.fitted_per_sample.records.empty());
    }
    // Salinity is refused by the corrections themselves, with the same text.
    VXH_Data d;
    fill(d, {10.0});
    d.corrections.temp_source = vx::core::EnvSource::constant;
    d.corrections.saln_source = vx::core::EnvSource::fitted;
    for (bool series : {false, true}) EXPECT_EQ(correction_failure(d, series), vx::core::fitted_salinity_refused);
}

// A sample without scattering at the reference, one with a value that is not a number and one
// whose spectrum cannot show temperature keep the starting temperature: the CTD's when merged,
// else the constant; the others are fitted all the same.
TEST(FittedTemperature, SamplesThatCannotBeFittedKeepTheStartingTemperature) {
    for (bool merged : {true, false}) {
        SCOPED_TRACE(merged ? "CTD merged" : "constant");
        VXH_Data d;
        fill(d, {9.0, 11.0, 13.0, 15.0, 17.0});
        d.ctd_merged = merged;
        // A constant salinity gives both rounds the same 34.5, whether or not the CTD is merged,
        // so the b(r) = 0 built below fits both.
        d.corrections.saln_source = vx::core::EnvSource::constant;
        d.corrections.const_saln = 34.5;
        // 6.5 differs from all the CTD readings here, which run from 7.5 to 15.5, so the test can
        // tell which starting temperature was kept.
        d.corrections.const_temp = 6.5;
        // The salinity correction takes psi_s * 34.5 off each channel. For the corrected c and a
        // to be equal at the reference, the raw c has to exceed a by the difference of the two
        // coefficients times 34.5, which is what sample 1 is given.
        const auto r = static_cast<std::size_t>(d.corrections.scat_ref_idx_a);
        // b(r) = 0 once corrected for salinity.
        d.samples[1].c[r] = d.samples[1].a[r] + (d.ts_c[r].psi_s_c - d.ts_a[r].psi_s_a) * 34.5;
        // A single value that is not a number, at the last wavelength, is enough to leave the
        // whole sample unfitted.
        d.samples[3].a[d.a_wavelengths.size() - 1] = nan_v;
        // Keeping r + 1 values preserves the reference itself and drops what follows, so the
        // sample counts as missing for its lost near-infrared values and not for a lost reference.
        d.samples.shorten(4, r + 1, d.samples[4].c.size());  // the meter's a values ended early
        vx::core::FitReport rep = vx::core::update_fitted_temperature(d);
        EXPECT_EQ(rep.fitted, 2u);
        EXPECT_EQ(rep.no_scattering, 1u);
        EXPECT_EQ(rep.missing, 2u);
        // kept() adds up the samples without a fit: here 1 without scattering and 2 missing.
        EXPECT_EQ(rep.kept(), 3u);
        const std::vector<FitOutcome> want = {FitOutcome::fitted, FitOutcome::no_scattering, FitOutcome::fitted,
                                              FitOutcome::missing, FitOutcome::missing};
        EXPECT_EQ(d.fit_state.outcome, want);
        // The residual list has an entry for every sample, fitted or not. Those without a fit hold
        // NaN, so that no number can be read as the quality of a fit that was not made.
        ASSERT_EQ(d.fit_state.residual.size(), 5u);
        for (std::size_t n : {0u, 2u}) EXPECT_LT(d.fit_state.residual[n], 1e-4);
        for (std::size_t n : {1u, 3u, 4u}) EXPECT_TRUE(std::isnan(d.fit_state.residual[n])) << n;
        for (std::size_t n : {1u, 3u, 4u})
            EXPECT_EQ(d.fitted_per_sample.records[n].temperature, merged ? d.ctd_per_sample.records[n].temperature : 6.5);
        EXPECT_NEAR(d.fitted_per_sample.records[2].temperature, 13.0, 0.001);
        // The counts set the grammar of the message, "1 has" against "2 lack", and the source of
        // the starting temperature is named in the brackets.
        EXPECT_EQ(rep.warning(),
                  std::string("3 of 5 samples could not be fitted and keep the starting temperature (") +
                      (merged ? "the CTD's" : "6.5 degrees") +
                      "): 1 has too little scattering at the reference wavelength (|b| below 0.01 m-1, or not a "
                      "number) and 2 lack "
                      "near-infrared values or have values that are not numbers.");
        // A sample that kept its starting temperature can still be corrected, since its record
        // holds a usable number.
        EXPECT_NO_THROW(d.correct_one_line(1));
    }
}

// |b| at the reference below the data set's min_b is too little to fit with, as for the
// proportional correction; the limit is the user's.
TEST(FittedTemperature, TooLittleScatteringAtTheReferenceIsNotFitted) {
    // The limit applies to the size of b, so -0.02 passes a limit of 0.01. The last case has both
    // values at zero: |b| is then not below min_b, yet the sample must be refused, because the
    // cost divides by b(r).
    struct Case {
        double b_r, min_b;
        FitOutcome want;
    } cases[] = {
        {0.005, 0.01, FitOutcome::no_scattering}, {0.005, 0.001, FitOutcome::fitted},
        {-0.02, 0.01, FitOutcome::fitted},        {0.0, 0.0, FitOutcome::no_scattering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("b(r) " + std::to_string(c.b_r) + ", min_b " + std::to_string(c.min_b));
        VXH_Data d;
        fill(d, {12.0, 18.0});
        d.min_b = c.min_b;
        const auto r = static_cast<std::size_t>(d.corrections.scat_ref_idx_a);
        // b(r) as given once corrected for salinity (the sample's temperature is the factory's).
        d.samples[1].c[r] = d.samples[1].a[r] + (d.ts_c[r].psi_s_c - d.ts_a[r].psi_s_a) * 34.5 + c.b_r -
                            (d.ts_c[r].psi_t_c - d.ts_a[r].psi_t_a) * (d.ctd_per_sample.records[1].temperature - d.factory_cal_temp);
        vx::core::update_fitted_temperature(d);
        EXPECT_EQ(d.fit_state.outcome[1], c.want);
        // Sample 0 is left as fill made it and shows that a limit failing its neighbour does not
        // spoil the rest.
        EXPECT_EQ(d.fit_state.outcome[0], FitOutcome::fitted);
        EXPECT_EQ(std::isnan(d.fit_state.residual[1]), c.want != FitOutcome::fitted);
    }
}

// Keeping one cast of a fitted data set keeps each sample's fit with it, and the fit current.
TEST(FittedTemperature, KeepingSomeSamplesKeepsTheirFit) {
    VXH_Data d;
    fill(d, tube_temps);
    // With this value sample 2 cannot be fitted, so the kept rows include one whose outcome is
    // missing and whose residual is NaN.
    d.samples[2].a[d.a_wavelengths.size() - 1] = nan_v;
    vx::core::update_fitted_temperature(d);
    // These are copies, taken before keep_samples changes the data set in place.
    const auto before = d.fitted_per_sample.records;
    const auto outcome = d.fit_state.outcome;
    const auto residual = d.fit_state.residual;
    // Entry k of the reduced data comes from old sample rows[k]: new sample 2 is old sample 5.
    const std::vector<std::size_t> rows = {1, 2, 5, 6};
    vx::core::keep_samples(d, rows);
    ASSERT_TRUE(vx::core::fit_is_current(d));
    EXPECT_NO_THROW(d.correct_one_line(0));
    ASSERT_EQ(d.fit_state.outcome.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(d.fitted_per_sample.records[k].temperature, before[rows[k]].temperature);
        EXPECT_EQ(d.fit_state.outcome[k], outcome[rows[k]]);
        // NaN never equals itself, so a missing residual is checked with isnan and only the others
        // by value.
        EXPECT_TRUE(std::isnan(residual[rows[k]]) ? std::isnan(d.fit_state.residual[k])
                                                  : d.fit_state.residual[k] == residual[rows[k]]);
    }
    // The report has to describe the samples that are left: four in all, with old sample 2 still
    // the one that is missing.
    EXPECT_EQ(d.fit_state.report.samples, 4u);
    EXPECT_EQ(d.fit_state.report.missing, 1u);
    // Nothing needs fitting again.
    EXPECT_FALSE(vx::core::update_fitted_temperature(d).refitted);
}

TEST(FittedTemperature, FlatCostKeepsTheStartingTemperature) {
    VXH_Data d;
    // The starting temperatures are the CTD's, 1.5 below the tubes: 10.5 and 16.5. A search that
    // took an arbitrary point of the flat cost would not return them.
    fill(d, {12.0, 18.0});
    // Water whose absorption does not change with temperature: every temperature fits as well.
    for (auto* rows : {&d.ts_a, &d.ts_c})
        for (auto& row : *rows) row.psi_t_a = row.psi_t_c = 0.0;
    vx::core::FitReport rep = vx::core::update_fitted_temperature(d);
    EXPECT_EQ(rep.flat, 2u);
    EXPECT_EQ(d.fitted_per_sample.records[0].temperature, 10.5);
    EXPECT_EQ(d.fitted_per_sample.records[1].temperature, 16.5);
    EXPECT_NE(rep.warning().find("2 have a near-infrared spectrum that does not change with temperature"),
              std::string::npos)
        << rep.warning();
}

// Pearson's correlation, from 1 for a rising straight line to -1 for a falling one. y needs at
// least as many values as x. Empty or constant input gives 0 / 0, and the resulting NaN fails the
// comparisons the caller makes with it.
double correlation(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// A cast through a chlorophyll maximum, the water in the tubes at the CTD's temperature. Where
// particles absorb nothing in the near infrared the fit leaves no residual and finds the CTD's
// temperature. Where they do, the residual follows the chlorophyll profile, and the fitted
// temperature is biased smoothly with it, a few tenths of a degree: it looks like warming in
// the tubes, not like jumps from sample to sample.
TEST(FittedTemperature, ResidualFollowsNearInfraredAbsorption) {
    struct Case {
        bool clear_nir;
        double noise;
    } cases[] = {{true, 0.0}, {false, 0.0}, {true, 0.0015}, {false, 0.0015}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clear_nir ? "clear near infrared" : "particles absorb in the near infrared") +
                     ", noise " + std::to_string(c.noise));
        VXH_Data d;
        // With no temperatures given, this sets up only the meter, the coefficients and the
        // correction settings; the loop below adds the samples.
        fill(d, {});
        vx::synth::Cast cast;
        cast.start_ms = 0;
        cast.duration_s = 400;
        // This has to be the meter that fill used, so that the spectra match the wavelengths
        // stored in d.
        const vx::synth::Meter m = aligned_meter();
        std::mt19937_64 rng(17);
        std::vector<double> chl, bias, residual;
        // Steps of 0.5 s up to but not including 200 s give 400 samples, from the first half of
        // the 400 s cast.
        for (double t = 0; t < 200.0; t += 0.5) {  // the down cast, to 120 dbar
            const vx::synth::Environment env = cast.at(t);
            VXH_Data::vxh_data s;
            s.time_ms = env.time_ms;
            chl.push_back(vx::synth::chlorophyll_at(env.pressure));
            vx::synth::spectra(m, env, chl.back(), c.noise, rng, s.a, s.c, true);
            // Particles that do absorb in the near infrared, in proportion to the chlorophyll:
            // 0.003 to 0.047 m-1 at 700 nm, falling off slowly beyond.
            if (!c.clear_nir)
                for (std::size_t i = 0; i < s.a.size(); ++i)
                    if (m.a_wl[i] >= 700.0) {
                        // At chlorophyll 1 this adds 0.02 at 700 nm and 0.02 * exp(-0.5), about
                        // 0.012, at 740 nm. Adding the same amount to a and c leaves b = c - a
                        // unchanged, so only the fit's assumption of no particle absorption is
                        // broken.
                        const double nir = 0.02 * chl.back() * std::exp(-(m.a_wl[i] - 700.0) / 80.0);
                        s.a[i] += nir;
                        s.c[i] += nir;
                    }
            d.samples.push_back(s);
            CTD_Data::ctd_struct rec{};
            rec.time = env.time_ms;
            // Unlike in fill, the CTD reads exactly the temperature used for the spectrum, so
            // fitted minus CTD is the error of the fit.
            rec.temperature = env.temperature;
            rec.salinity = env.salinity;
            rec.pressure = env.pressure;
            d.ctd_per_sample.records.push_back(rec);
            d.onboard_per_sample.records.push_back(rec);
        }
        const vx::core::FitReport rep = vx::core::update_fitted_temperature(d);
        // The test stops here if any sample was left out, because an unfitted one would put a NaN
        // residual into the statistics below.
        ASSERT_EQ(rep.fitted, d.samples.size());
        double worst_jump = 0, worst_bias = 0;
        for (std::size_t n = 0; n < d.samples.size(); ++n) {
            bias.push_back(d.fitted_per_sample.records[n].temperature - d.ctd_per_sample.records[n].temperature);
            residual.push_back(d.fit_state.residual[n]);
            // The residual is the cost the fit left, at the least of it.
            const double t_fit = d.fitted_per_sample.records[n].temperature;
            // The stored residual has to be the cost at the stored temperature, and 0.05 degrees
            // to either side may not cost less; together these show that the search ended at a
            // minimum.
            EXPECT_NEAR(residual[n], vx::core::fit_cost(d, n, t_fit), 1e-12);
            EXPECT_LE(residual[n], vx::core::fit_cost(d, n, t_fit + 0.05));
            EXPECT_LE(residual[n], vx::core::fit_cost(d, n, t_fit - 0.05));
            worst_bias = std::max(worst_bias, std::fabs(bias[n]));
            // The first sample has no neighbour before it. The jump compares errors and not
            // temperatures, so the real change of the water with depth does not count.
            if (n > 0) worst_jump = std::max(worst_jump, std::fabs(bias[n] - bias[n - 1]));
        }
        // With the meter's noise, in the means of 5 dbar (20 samples) as a binned profile shows them.
        auto binned = [&](const std::vector<double>& v) {
            if (c.noise == 0) return v;
            std::vector<double> means;
            // Only full groups of 20 are averaged and a shorter tail is dropped; 400 samples give
            // 20 means. Both series of a correlation go through the same grouping, so their
            // entries still belong together.
            for (std::size_t from = 0; from + 20 <= v.size(); from += 20)
                means.push_back(std::accumulate(v.begin() + from, v.begin() + from + 20, 0.0) / 20.0);
            return means;
        };
        const double follows = correlation(binned(residual), binned(chl));
        const double biased = correlation(binned(bias), binned(chl));
        if (c.clear_nir) {
            if (c.noise == 0) {
                EXPECT_LT(*std::max_element(residual.begin(), residual.end()), 1e-4);
                EXPECT_LT(worst_bias, 0.001);
            } else {
                // Noise alone follows no profile.
                EXPECT_LT(std::fabs(follows), 0.3);
                EXPECT_LT(std::fabs(biased), 0.3);
            }
            // The limits below hold only where particles absorb in the near infrared.
            continue;
        }
        // Averaging does not remove all the noise, so the noisy case gets a looser limit.
        EXPECT_GT(follows, c.noise > 0 ? 0.5 : 0.99);
        // The sign matters: the fitted temperature drops below the CTD's where chlorophyll rises,
        // because the extra absorption is taken for a change of temperature.
        EXPECT_LT(biased, c.noise > 0 ? -0.9 : -0.99);
        EXPECT_GT(worst_bias, 0.3);
        // Smooth, without noise: hundredths of a degree from one sample to the next.
        if (c.noise == 0) {
            EXPECT_LT(worst_jump, 0.1);
        }
    }
}

TEST(FittedTemperature, SearchFindsTheLeastOfSeveralMinima) {
    // The default bracket is used as it stands; its upper end shows in the edge case, where a cost
    // that falls towards 60 has to stop at 45.
    const vx::core::Bracket b;
    // Each case pairs a cost with a start and the expected end. In the first, the start at 6 costs
    // 0.2 while 31.2345 costs nothing, so a search that only went downhill from the start would
    // stay at 6. The plateau costs zero from 18 to 22, so the start at 21.3 is itself the answer.
    // The x of the ripples is filled in below, and that of the undefined case is not compared.
    struct Case {
        const char* name;
        std::function<double(double)> cost;
        double prefer;
        vx::core::Minimum::Kind kind;
        double x;
    } cases[] = {
        {"a shallow minimum before the deepest, the start at the shallow one",
         [](double t) { return std::min(0.2 + 0.05 * std::fabs(t - 6.0), 0.1 * std::fabs(t - 31.2345)); }, 6.0,
         vx::core::Minimum::found, 31.2345},
        {"a kink between scan points", [](double t) { return std::fabs(t - 17.8123) + 0.3; }, 2.0,
         vx::core::Minimum::found, 17.8123},
        {"smooth ripples on a slope",
         [](double t) { return 0.3 * std::cos(2.1 * t) + 0.01 * (t - 25.0) * (t - 25.0); }, 0.0,
         vx::core::Minimum::found, 0.0},
        {"a plateau: the point nearest the start", [](double t) { return std::max(0.0, std::fabs(t - 20.0) - 2.0); },
         21.3, vx::core::Minimum::found, 21.3},
        {"flat", [](double) { return 0.75; }, 13.5, vx::core::Minimum::flat, 13.5},
        {"beyond the bracket", [](double t) { return std::fabs(t - 60.0); }, 13.5, vx::core::Minimum::edge, 45.0},
        {"no cost anywhere", [](double) { return nan_v; }, 13.5, vx::core::Minimum::undefined, 0.0},
    };
    // The ripples' least value: the best point of a fine grid, polished by Newton's method on
    // the derivative.
    double best = 0.0, best_f = 1e300;
    // The grid runs from -5 to 45 in steps of 0.001. Covering the whole range picks the right
    // ripple, which Newton's method could not do, as it goes to whatever stationary point is near.
    for (int i = 0; i <= 50000; ++i) {
        double t = -5.0 + 1e-3 * i;
        // Index 2 is the ripple case, so a new case must not be put before it without changing
        // this and the assignment of x below.
        double f = cases[2].cost(t);
        if (f < best_f) best_f = f, best = t;
    }
    // Each step subtracts the first derivative over the second. From 0.3 cos(2.1 t) come 0.63 =
    // 0.3 * 2.1 and 1.323 = 0.63 * 2.1, and from the parabola 0.02 (t - 25) and 0.02. A change to
    // the ripple cost has to be carried into these numbers.
    for (int i = 0; i < 20; ++i)
        best -= (-0.63 * std::sin(2.1 * best) + 0.02 * (best - 25.0)) / (-1.323 * std::cos(2.1 * best) + 0.02);
    cases[2].x = best;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::core::Minimum m = vx::core::minimise(c.cost, b, c.prefer);
        EXPECT_EQ(m.kind, c.kind);
        if (c.kind != vx::core::Minimum::undefined) {
            EXPECT_NEAR(m.x, c.x, b.tol);
        }
    }
}

TEST(FittedTemperature, FitsAgainOnlyWhenWhatItDependsOnChanges) {
    // The last wavelength stands for the near infrared. The lambdas below copy this index, so they
    // do not depend on the variable itself.
    const std::size_t last_nir = aligned_meter().a_wl.size() - 1;
    // Each change is made to data that already have a current fit, and refit says whether it
    // enters the cost or the starting temperature. A change of 1e-9 near the infrared end has to
    // count, while 0.01 at the first wavelength does not.
    struct Case {
        const char* name;
        std::function<void(VXH_Data&)> change;
        bool refit;
    } cases[] = {
        {"nothing", [](VXH_Data&) {}, false},
        {"the scattering method", [](VXH_Data& d) { d.corrections.apply_scat = true, d.corrections.scat_method = vx::core::ScatMethod::fraction; }, false},
        {"the temperature switch", [](VXH_Data& d) { d.corrections.apply_temp = false; }, false},
        {"the constant temperature while the CTD's is merged", [](VXH_Data& d) { d.corrections.const_temp = 3; }, false},
        {"a value outside the near infrared", [](VXH_Data& d) { d.samples[1].a[0] += 0.01; }, false},
        {"a near-infrared a value", [=](VXH_Data& d) { d.samples[1].a[last_nir] += 1e-9; }, true},
        {"a near-infrared c value", [=](VXH_Data& d) { d.samples[2].c[last_nir] -= 1e-9; }, true},
        {"the reference wavelength", [](VXH_Data& d) { d.set_scat_ref(730); }, true},
        {"a CTD temperature", [](VXH_Data& d) { d.ctd_per_sample.records[0].temperature += 0.1; }, true},
        {"a CTD salinity", [](VXH_Data& d) { d.ctd_per_sample.records[0].salinity += 0.1; }, true},
        {"the salinity switch", [](VXH_Data& d) { d.corrections.apply_saln = false; }, true},
        {"the salinity source", [](VXH_Data& d) { d.corrections.saln_source = vx::core::EnvSource::constant; }, true},
        {"the water blank", [](VXH_Data& d) { d.corrections.apply_water = d.water_loaded = true; }, true},
        {"the factory calibration temperature", [](VXH_Data& d) { d.factory_cal_temp += 0.5; }, true},
        {"a coefficient row", [=](VXH_Data& d) { d.ts_a[last_nir].psi_t_a *= 1.01; }, true},
        {"one more sample", [](VXH_Data& d) {
             // The CTD record is repeated together with the sample, so that both lists stay
             // equally long.
             d.samples.push_back(d.samples.back());
             d.ctd_per_sample.records.push_back(d.ctd_per_sample.records.back());
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VXH_Data d;
        fill(d, {10.0, 14.0, 16.0});
        // The blank is filled in but not switched on, so the case named after it only has to set
        // the two flags to change the corrected spectra.
        d.water_mean.a.assign(d.a_wavelengths.size(), 0.01);
        d.water_mean.c.assign(d.a_wavelengths.size(), 0.02);
        d.water_cal_temp = 20.0;
        // Without this first fit, every case would report a refit merely because there was none
        // before.
        ASSERT_TRUE(vx::core::update_fitted_temperature(d).refitted);
        c.change(d);
        vx::core::FitReport rep = vx::core::update_fitted_temperature(d);
        EXPECT_EQ(rep.refitted, c.refit);
        EXPECT_EQ(rep.samples, d.samples.size());
        EXPECT_EQ(d.fitted_per_sample.records.size(), d.samples.size());
    }
}

// Corrections never use temperatures fitted from other settings: they are fitted again first.
TEST(FittedTemperature, OutOfDateFitIsNeverUsed) {
    VXH_Data d;
    fill(d, {10.0, 14.0});
    // Having no fit at all gives a different message from having one that no longer matches the
    // settings.
    EXPECT_EQ(correction_failure(d, false), "No fitted temperatures are available; choose another temperature source.");
    vx::core::update_fitted_temperature(d);
    EXPECT_NO_THROW(d.correct_one_line(0));
    // Salinity moves from the CTD's 34.5 to 30, which alters the corrected spectra the
    // temperatures were fitted to.
    d.corrections.saln_source = vx::core::EnvSource::constant;
    d.corrections.const_saln = 30.0;
    for (bool series : {false, true})
        EXPECT_NE(correction_failure(d, series).find("The fitted temperatures are out of date"), std::string::npos);
    EXPECT_TRUE(vx::core::update_fitted_temperature(d).refitted);
    // The new fit has to clear the refusal for both ways of correcting, a whole sample and a
    // series.
    EXPECT_EQ(correction_failure(d, false), "");
    EXPECT_EQ(correction_failure(d, true), "");
}

TEST(FittedTemperature, CancelKeepsThePreviousFit) {
    VXH_Data d;
    std::vector<double> temps(3000);
    for (std::size_t n = 0; n < temps.size(); ++n) temps[n] = 5.0 + 0.005 * static_cast<double>(n);
    fill(d, temps);
    vx::core::update_fitted_temperature(d);
    const auto before = d.fitted_per_sample.records;
    // The changed salinity makes a new fit necessary; with a current one there would be no work to
    // cancel.
    d.corrections.const_saln = 20.0;
    d.corrections.saln_source = vx::core::EnvSource::constant;
    int calls = 0;
    // Returning false asks the fit to stop. The count of calls shows that progress was reported
    // and that no report followed the refusal.
    auto stop = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_LE(done, total);
        ++calls;
        return false;
    };
    EXPECT_THROW(vx::core::update_fitted_temperature(d, stop), vx::Cancelled);
    EXPECT_EQ(calls, 1);
    // The cancelled run may not leave a mixture of old and new temperatures, so every record is
    // compared with the earlier fit.
    ASSERT_EQ(d.fitted_per_sample.records.size(), before.size());
    for (std::size_t n = 0; n < before.size(); ++n)
        ASSERT_EQ(d.fitted_per_sample.records[n].temperature, before[n].temperature);
    // The old temperatures are kept but still belong to the old salinity, so they do not count as
    // current and corrections go on refusing them.
    EXPECT_FALSE(vx::core::fit_is_current(d));
}

// The fitted temperature of each sample and the cost left there are the last two columns of
// the processed file; the file loads back as a file without them does.
TEST(FittedTemperature, ProcessedFileEndsWithTheFittedColumnAndLoadsBack) {
    TempDir dir;
    for (bool ctd : {true, false}) {
        for (bool chl : {true, false}) {
            SCOPED_TRACE(std::string(ctd ? "CTD columns" : "no CTD columns") + (chl ? ", Chl_a" : ""));
            VXH_Data d;
            fill(d, tube_temps);
            // The fit comes before the corrected samples are filled and the file is written,
            // because the temperature source is the fitted one.
            vx::core::update_fitted_temperature(d);
            if (chl) d.fill_corrected_samples();
            const std::string fitted = dir.path("fitted.dat"), constant = dir.path("constant.dat");
            d.write_processed(fitted, ctd, chl);
            auto lines = vxtest::read_lines(fitted);
            // Twenty-one lines come before the data: the column labels are at index 20 and sample
            // n is at 21 + n, so eight samples make 29 lines.
            ASSERT_EQ(lines.size(), 21 + tube_temps.size());
            EXPECT_EQ(lines[10], "Using fitted temperature.");
            const std::string labels = chl ? "Chl_a\tT_fit\tT_fit_res\t" : "T_fit\tT_fit_res\t";
            EXPECT_EQ(lines[20].substr(lines[20].size() - labels.size()), labels);
            for (std::size_t n = 0; n < tube_temps.size(); ++n) {
                const std::string& l = lines[21 + n];
                // Each line ends with a tab, so the search starts one place before it to find the
                // tab in front of the last field, and again before that one for the field ahead.
                // In "1\t2\t3\t", of length 6, res becomes 4 and fit becomes 2.
                const std::size_t res = l.rfind('\t', l.size() - 2) + 1, fit = l.rfind('\t', res - 2) + 1;
                const double t_fit = d.fitted_per_sample.records[n].temperature;
                // stod stops at the tab, so the rest of the line does no harm.
                EXPECT_NEAR(std::stod(l.substr(fit)), t_fit, 1e-8);
                EXPECT_NEAR(std::stod(l.substr(res)), vx::core::fit_cost(d, n, t_fit), 1e-12);
            }

            // The same samples are written again with a constant temperature, which gives a file
            // without the two fitted columns to compare with.
            d.corrections.temp_source = vx::core::EnvSource::constant;
            d.corrections.const_temp = 12.0;
            d.write_processed(constant, ctd, chl);
            VXH_Data a, b;
            a.load(fitted, false);
            b.load(constant, false);
            ASSERT_EQ(a.samples.size(), b.samples.size());
            for (std::size_t n = 0; n < a.samples.size(); ++n) {
                // Equal lengths show that T_fit and T_fit_res were not read as further a values.
                EXPECT_EQ(a.samples[n].a.size(), b.samples[n].a.size());
                EXPECT_EQ(a.onboard_per_sample.records[n].temperature, b.onboard_per_sample.records[n].temperature);
                EXPECT_EQ(a.onboard_per_sample.records[n].pressure, b.onboard_per_sample.records[n].pressure);
                // The temperature read back is the CTD's and not the fitted one, which differs by
                // about 1.5 degrees. Without CTD columns it is 0.
                EXPECT_EQ(a.onboard_per_sample.records[n].temperature, ctd ? d.ctd_per_sample.records[n].temperature : 0.0);
            }
        }
    }
}

}  // namespace
