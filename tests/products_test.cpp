/*
 * Checks the power-law fit of attenuation against wavelength, and the carbon estimate taken from
 * one wavelength of it. The fit is reached two ways, through fit_power_law and through a
 * PowerLawFitter built once from the wavelengths, and the tests hold both to the same results and
 * the same rules for leaving values out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "products.h"

namespace {

using vx::core::fit_power_law;

// Runs from 400 to 732 nm, 84 values: the next step, 736, passes the limit.
std::vector<double> wavelengths() {
    std::vector<double> wl;
    for (double w = 400.0; w <= 735.0; w += 4.0) wl.push_back(w);
    return wl;
}

TEST(ParticleSizeSlope, KnownSlopesAreRecoveredThroughTheMetersNoise) {
    const auto wl = wavelengths();
    // One generator serves all nine cases, so each draws different noise from a fixed seed.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 0.0015);
    for (double gamma : {0.3, 1.0, 1.8}) {
        for (double cp660 : {0.1, 0.5, 2.0}) {
            std::vector<double> cp;
            for (double w : wl) cp.push_back(cp660 * std::pow(w / 660.0, -gamma) + noise(rng));
            const auto f = fit_power_law(wl, cp.data(), cp.size());
            // The fitter of a meter's wavelengths, their logarithms taken once, fits the same.
            const auto once = vx::core::PowerLawFitter(wl).fit(cp.data(), cp.size());
            // Exact equality: both routes must round alike, so reordering the sums in only one can
            // fail here.
            EXPECT_EQ(once.gamma, f.gamma);
            EXPECT_EQ(once.r2, f.r2);
            EXPECT_NEAR(f.gamma, gamma, 0.05) << gamma << " " << cp660;
            EXPECT_GT(f.r2, 0.9) << gamma << " " << cp660;
            // The smallest true value is about 0.083, some 55 standard deviations of noise above
            // zero, so no value drops out.
            EXPECT_EQ(f.used, wl.size());
        }
    }
    // Exactly a power law: to rounding.
    std::vector<double> exact;
    for (double w : wl) exact.push_back(0.4 * std::pow(w / 660.0, -1.3));
    const auto f = fit_power_law(wl, exact.data(), exact.size());
    EXPECT_NEAR(f.gamma, 1.3, 1e-12);
    EXPECT_NEAR(f.r2, 1.0, 1e-12);
}

TEST(ParticleSizeSlope, TooFewPositiveValuesGiveNoSlope) {
    const std::vector<double> wl = {440, 550, 660, 715};
    // Only 0.2 and 0.1 are positive; a line through two points fits perfectly whatever they are,
    // so its slope says nothing.
    const double half[] = {0.2, -0.01, -0.02, 0.1};
    EXPECT_TRUE(std::isnan(fit_power_law(wl, half, 4).gamma));
    const double two[] = {0.2, 0.1};
    EXPECT_TRUE(std::isnan(fit_power_law(wl, two, 2).r2));
    // Values that are not numbers are left out.
    const double gap[] = {0.3, NAN, 0.2, 0.18};
    EXPECT_EQ(fit_power_law(wl, gap, 4).used, 3u);
    const vx::core::PowerLawFitter fitter(wl);
    EXPECT_TRUE(std::isnan(fitter.fit(half, 4).gamma));
    EXPECT_TRUE(std::isnan(fitter.fit(two, 2).r2));
    EXPECT_EQ(fitter.fit(gap, 4).used, 3u);
    // A wavelength that is not positive is left out as a value that is not is.
    const std::vector<double> with_zero = {0, 550, 660, 715};
    // The logarithm of wavelength 0 is not finite, so 0.5 drops out with it and three pairs
    // remain.
    const double falling[] = {0.5, 0.3, 0.25, 0.22};
    EXPECT_EQ(vx::core::PowerLawFitter(with_zero).fit(falling, 4).used, 3u);
    EXPECT_EQ(fit_power_law(with_zero, falling, 4).used, 3u);
}

TEST(ParticulateOrganicCarbon, SlopeTimesCpAtTheNearestWavelength) {
    const std::vector<double> wl = {650.2, 661.4, 676.1};
    const double cp[] = {0.31, 0.30, 0.28};
    vx::core::Poc poc(wl);
    // An index into the wavelengths, here that of 661.4, so the estimate is 381 x 0.30 = 114.3.
    EXPECT_EQ(poc.ref(), 1u);
    EXPECT_DOUBLE_EQ(poc.poc(cp), 381.0 * 0.30);
    vx::core::Poc own(wl, {.ref_nm = 650.0, .slope = 450.0});
    EXPECT_DOUBLE_EQ(own.poc(cp), 450.0 * 0.31);
    // The text names the meter's own wavelength, 650.2, and not the 650 asked for.
    EXPECT_EQ(own.describe(), "450 x cp(650.2)");
}

}  // namespace
