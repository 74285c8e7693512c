#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "casts.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using vx::core::CastPart;

// A profile by phases: each phase moves linearly to its end pressure over its duration.
struct Phase {
    double seconds, to_dbar;
};

struct Profile {
    std::vector<double> t, p;      // as the sensor reads it
    std::vector<double> phase_end;  // ms
};

Profile make_profile(double start_dbar, const std::vector<Phase>& phases, double heave_dbar, double heave_s,
                     std::uint64_t seed = 5) {
    Profile pr;
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    double t0 = 0, from = start_dbar;
    for (const Phase& ph : phases) {
        for (double s = 0; s < ph.seconds; s += 0.25) {
            double t = t0 + 1000.0 * s;
            double p = from + (ph.to_dbar - from) * s / ph.seconds;
            if (heave_dbar > 0) p += heave_dbar * std::sin(2.0 * std::numbers::pi * t / (1000.0 * heave_s));
            pr.t.push_back(t);
            pr.p.push_back(p + noise(rng));
        }
        t0 += 1000.0 * ph.seconds;
        from = ph.to_dbar;
        pr.phase_end.push_back(t0);
    }
    return pr;
}

struct HeaveCase {
    double amplitude_dbar, period_s;
};

void PrintTo(const HeaveCase& c, std::ostream* os) { *os << "heave " << c.amplitude_dbar << " dbar, " << c.period_s << " s"; }

class CastSplit : public ::testing::TestWithParam<HeaveCase> {};

// A soak at the surface, down at 0.5 dbar/s to 100 dbar, a pause at the bottom, up again, a
// wait at the surface; the swell lifts and drops the package all the while. The parts follow
// the winch, not the swell.
TEST_P(CastSplit, HeaveDoesNotFlipTheDirection) {
    const HeaveCase& c = GetParam();
    Profile pr = make_profile(1.0, {{60, 1.0}, {198, 100.0}, {15, 100.0}, {198, 1.0}, {40, 1.0}}, c.amplitude_dbar,
                              c.period_s);
    const double window_ms = 10000.0;
    if (c.amplitude_dbar > 0) {
        // The raw pressure really does turn round on the way down.
        int reversals = 0;
        for (std::size_t i = 2; i < pr.t.size(); ++i)
            if (pr.t[i] > 60000 && pr.t[i] < 258000 && pr.p[i] < pr.p[i - 2]) ++reversals;
        ASSERT_GT(reversals, 20);
    }
    std::vector<CastPart> parts = vx::core::split_casts(pr.t, pr.p);
    ASSERT_EQ(parts.size(), pr.t.size());
    const double soak_end = pr.phase_end[0], bottom = pr.phase_end[1], turn_end = pr.phase_end[2],
                 top = pr.phase_end[3];
    std::size_t down = 0, up = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const double t = pr.t[i];
        SCOPED_TRACE("t = " + std::to_string(t) + " ms");
        if (t < soak_end - window_ms || (t > bottom + window_ms && t < turn_end - window_ms) || t > top + window_ms) {
            EXPECT_EQ(parts[i], CastPart::neither);
        }
        if (t > soak_end + window_ms && t < bottom - window_ms) {
            EXPECT_EQ(parts[i], CastPart::down);
        }
        if (t > turn_end + window_ms && t < top - window_ms) {
            EXPECT_EQ(parts[i], CastPart::up);
        }
        if (t < bottom) {
            EXPECT_NE(parts[i], CastPart::up);
        }
        if (t > turn_end) {
            EXPECT_NE(parts[i], CastPart::down);
        }
        down += parts[i] == CastPart::down;
        up += parts[i] == CastPart::up;
    }
    EXPECT_GT(down, 700u);  // 198 s at 4 Hz, less the window at each end
    EXPECT_GT(up, 700u);
}

INSTANTIATE_TEST_SUITE_P(Swell, CastSplit,
                         ::testing::Values(HeaveCase{0, 1}, HeaveCase{0.5, 5}, HeaveCase{1.0, 8}, HeaveCase{1.5, 12}));

// The package waits at 8 dbar, comes back to the surface and only then goes down: the trip to
// the soak and back is no cast.
TEST(CastSplit, TheReturnFromASoakIsNoCast) {
    Profile pr = make_profile(0.5, {{16, 8.0}, {60, 8.0}, {16, 0.5}, {20, 0.5}, {300, 150.0}, {300, 0.5}}, 0.8, 7);
    std::vector<CastPart> parts = vx::core::split_casts(pr.t, pr.p);
    const double cast_start = pr.phase_end[3], bottom = pr.phase_end[4];
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (pr.t[i] < cast_start - 10000) {
            EXPECT_EQ(parts[i], CastPart::neither) << pr.t[i];
        }
        if (pr.t[i] > cast_start + 10000 && pr.t[i] < bottom - 10000) {
            EXPECT_EQ(parts[i], CastPart::down) << pr.t[i];
        }
    }
}

TEST(CastSplit, MissingPressuresAreNeither) {
    Profile pr = make_profile(1.0, {{100, 50.0}, {100, 1.0}}, 0, 1);
    pr.p[200] = std::nan("");
    std::vector<CastPart> parts = vx::core::split_casts(pr.t, pr.p);
    EXPECT_EQ(parts[200], CastPart::neither);
    EXPECT_EQ(parts[199], CastPart::down);
    EXPECT_EQ(parts[201], CastPart::down);
}

// The data set's pressures: the meter's own until a CTD is merged; the chosen cast can be kept
// with its per-sample records.
TEST(CastSplit, DataSetCastsAndKeepingOne) {
    Profile pr = make_profile(1.0, {{100, 50.0}, {100, 1.0}}, 0, 1);
    VXH_Data d;
    EXPECT_TRUE(vx::core::split_casts(d).empty());
    for (std::size_t i = 0; i < pr.t.size(); ++i) {
        VXH_Data::vxh_data s;
        s.time_ms = pr.t[i];
        s.a = {static_cast<double>(i)};
        s.c = {static_cast<double>(i)};
        d.samples.push_back(s);
    }
    EXPECT_THROW(vx::core::split_casts(d), vx::Error);  // no pressures at all
    for (std::size_t i = 0; i < pr.t.size(); ++i) {
        CTD_Data::ctd_struct r{};
        r.time = pr.t[i];
        r.pressure = pr.p[i];
        r.temperature = static_cast<double>(i);
        d.ctd_per_sample.records.push_back(r);
        d.onboard_per_sample.records.push_back(r);
    }
    std::vector<CastPart> parts = vx::core::split_casts(d);
    EXPECT_EQ(parts, vx::core::split_casts(pr.t, pr.p));
    std::vector<std::size_t> up = vx::core::cast_samples(parts, vx::core::CastChoice::up);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(vx::core::cast_samples(parts, vx::core::CastChoice::all).size(), parts.size());
    vx::core::keep_samples(d, up);
    ASSERT_EQ(d.samples.size(), up.size());
    for (std::size_t k = 0; k < up.size(); ++k) {
        EXPECT_EQ(d.samples[k].a[0], static_cast<double>(up[k]));
        EXPECT_EQ(d.ctd_per_sample.records[k].temperature, static_cast<double>(up[k]));
        EXPECT_EQ(d.onboard_per_sample.records[k].temperature, static_cast<double>(up[k]));
    }
    EXPECT_THROW(vx::core::keep_samples(d, {3, 2}), vx::Error);
    EXPECT_EQ(vx::core::cast_choice("down"), vx::core::CastChoice::down);
    EXPECT_THROW(vx::core::cast_choice("sideways"), vx::Error);
}

// A station profiled again and again: each cast is found on its own, down then up.
TEST(CastSplit, RepeatedCastsAreEachFound) {
    vx::synth::Cast cast;
    cast.start_ms = 0;
    cast.duration_s = 5 * 600.0;
    cast.casts = 5;
    std::vector<double> t, p;
    for (double ms = 0; ms <= 1000.0 * cast.duration_s; ms += 250.0) {
        t.push_back(ms);
        p.push_back(cast.at(ms / 1000.0).pressure);
    }
    EXPECT_NEAR(cast.at(300.0).pressure, 120.3, 1e-9);   // the bottom of the first cast
    EXPECT_NEAR(cast.at(2100.0).pressure, 120.3, 1e-9);  // and of the fourth
    std::vector<CastPart> parts = vx::core::split_casts(t, p);
    std::string runs;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i] != CastPart::neither && (runs.empty() || runs.back() != (parts[i] == CastPart::down ? 'd' : 'u')))
            runs += parts[i] == CastPart::down ? 'd' : 'u';
    EXPECT_EQ(runs, "dudududu" "du");
}

}  // namespace
