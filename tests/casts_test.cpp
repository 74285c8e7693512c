#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "casts.h"
#include "numfmt.h"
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
    std::vector<std::size_t> phase; // of each sample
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
            pr.phase.push_back(pr.phase_end.size());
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
    // The direction alone: loops from the heave are left out on their own, tested below.
    vx::core::CastOptions no_loops;
    no_loops.loop_tolerance = std::numeric_limits<double>::infinity();
    std::vector<CastPart> parts = vx::core::split_casts(pr.t, pr.p, no_loops);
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

// What a split gets wrong against the profile's own phases (soak, down, bottom, up, wait).
struct Misfit {
    std::size_t still_in_cast = 0;  // a sample of a soak or the bottom in a cast
    std::size_t loops_kept = 0;     // a cast sample beyond the tolerance from the extreme so far
    std::size_t moving_missed = 0;  // a sample of the descent or ascent, in no loop, left out
    std::size_t true_loops = 0;     // samples of the descent or ascent the swell carried back
};

Misfit misfit(const Profile& pr, const std::vector<CastPart>& parts, double tolerance) {
    Misfit m;
    const double edge_still = 1000.0, edge_moving = 3000.0;  // ms from a change of phase not judged
    double deepest = -1e9, shallowest = 1e9, deepest_true = -1e9, shallowest_true = 1e9;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t ph = pr.phase[i];
        const double from = ph == 0 ? -1e18 : pr.phase_end[ph - 1], to = pr.phase_end[ph];
        const bool moving = ph == 1 || ph == 3;
        const double edge = moving ? edge_moving : edge_still;
        const bool judged = pr.t[i] > from + edge && pr.t[i] < to - edge;
        if (parts[i] == CastPart::down) {
            deepest = std::max(deepest, pr.p[i]);
            m.loops_kept += pr.p[i] < deepest - tolerance;
        }
        if (parts[i] == CastPart::up) {
            shallowest = std::min(shallowest, pr.p[i]);
            m.loops_kept += pr.p[i] > shallowest + tolerance;
        }
        if (!moving) {
            m.still_in_cast += judged && parts[i] != CastPart::neither;
            continue;
        }
        // Whether the heave carried this sample back past the tolerance, by the phase's own samples.
        bool in_loop = false;
        if (ph == 1) {
            deepest_true = std::max(deepest_true, pr.p[i]);
            in_loop = pr.p[i] < deepest_true - tolerance;
        } else {
            shallowest_true = std::min(shallowest_true, pr.p[i]);
            in_loop = pr.p[i] > shallowest_true + tolerance;
        }
        m.true_loops += judged && in_loop;
        m.moving_missed += judged && !in_loop && parts[i] != (ph == 1 ? CastPart::down : CastPart::up);
    }
    return m;
}

// The rate of the smoothed pressure across the sample's window alone, faster than 0.05 dbar/s,
// and no loops: rises a window before the package leaves the soak and falls a window after it
// stops at the bottom.
std::vector<CastPart> centred_rate_split(const Profile& pr) {
    const double half = 5000.0;
    std::vector<double> smooth(pr.t.size());
    for (std::size_t k = 0; k < pr.t.size(); ++k) {
        double sum = 0;
        int n = 0;
        for (std::size_t j = 0; j < pr.t.size(); ++j)
            if (std::fabs(pr.t[j] - pr.t[k]) <= half) sum += pr.p[j], ++n;
        smooth[k] = sum / n;
    }
    std::vector<CastPart> parts(pr.t.size(), CastPart::neither);
    for (std::size_t k = 0; k < pr.t.size(); ++k) {
        std::size_t lo = k, hi = k;
        while (lo > 0 && pr.t[lo - 1] >= pr.t[k] - half) --lo;
        while (hi + 1 < pr.t.size() && pr.t[hi + 1] <= pr.t[k] + half) ++hi;
        const double speed = 1000.0 * (smooth[hi] - smooth[lo]) / (pr.t[hi] - pr.t[lo]);
        parts[k] = speed > 0.05 ? CastPart::down : speed < -0.05 ? CastPart::up : CastPart::neither;
    }
    return parts;
}

struct StationCase {
    double speed;  // dbar/s of the winch, down and up
    HeaveCase heave;
};

void PrintTo(const StationCase& c, std::ostream* os) {
    *os << c.speed << " dbar/s, ";
    PrintTo(c.heave, os);
}

class StationSplit : public ::testing::TestWithParam<StationCase> {};

// A soak at 5 dbar, the descent to 100 dbar, 30 s at the bottom, the ascent, a wait at the
// surface, in the swell: the soak and the bottom belong to neither cast, every cast sample lies
// within the loop tolerance of the deepest (or shallowest) one before it, and the rest of the
// descent and ascent is kept. The summary counts what was left out and why.
TEST_P(StationSplit, SoakBottomAndLoopsBelongToNeitherCast) {
    const StationCase& c = GetParam();
    const double leg_s = 95.0 / c.speed;
    Profile pr = make_profile(5.0, {{60, 5.0}, {leg_s, 100.0}, {30, 100.0}, {leg_s, 5.0}, {40, 5.0}},
                              c.heave.amplitude_dbar, c.heave.period_s, 9);
    const vx::core::CastSplit split = vx::core::split_casts_explained(pr.t, pr.p);
    const Misfit m = misfit(pr, split.parts, 0.5);
    EXPECT_EQ(m.still_in_cast, 0u);
    EXPECT_EQ(m.loops_kept, 0u);
    EXPECT_EQ(m.moving_missed, 0u);
    std::size_t still = 0;
    for (std::size_t ph : pr.phase) still += ph % 2 == 0;
    EXPECT_GE(split.count(vx::core::LeftOut::slow), still - 40);
    EXPECT_EQ(split.count(vx::core::LeftOut::no_pressure), 0u);
    EXPECT_EQ(split.count(CastPart::neither), split.count(vx::core::LeftOut::slow) +
                                                   split.count(vx::core::LeftOut::loop) +
                                                   split.count(vx::core::LeftOut::short_leg));
    const bool loops = split.count(vx::core::LeftOut::loop) > 0;
    EXPECT_GE(split.count(vx::core::LeftOut::loop), m.true_loops);
    const std::string summary = split.summary();
    EXPECT_EQ(summary.rfind(std::to_string(split.count(CastPart::down)) + " samples down, " +
                                std::to_string(split.count(CastPart::up)) + " up, " +
                                std::to_string(split.count(CastPart::neither)) + " neither: " +
                                std::to_string(split.count(vx::core::LeftOut::slow)) +
                                " slower than 0.1 dbar/s (soak, bottom, turn)",
                            0),
              0u)
        << summary;
    EXPECT_EQ(summary.find("in loops of more than 0.5 dbar from heave") != std::string::npos, loops) << summary;

    // Plainly wrong splits fail the same checks: the rate across the window alone takes in the
    // soak and the bottom, and without the loop rule the swell's loops stay in the casts.
    EXPECT_GT(misfit(pr, centred_rate_split(pr), 0.5).still_in_cast, 20u);
    vx::core::CastOptions no_loops;
    no_loops.loop_tolerance = std::numeric_limits<double>::infinity();
    const Misfit kept = misfit(pr, vx::core::split_casts(pr.t, pr.p, no_loops), 0.5);
    if (m.true_loops > 0) {
        EXPECT_GT(kept.loops_kept, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(WinchAndSwell, StationSplit,
                         ::testing::Values(StationCase{0.5, {0, 1}}, StationCase{1.0, {0, 1}},
                                           StationCase{0.5, {0.5, 5}}, StationCase{1.0, {1.0, 8}},
                                           StationCase{0.5, {1.5, 12}}, StationCase{0.8, {1.2, 10}},
                                           StationCase{0.5, {1.5, 8}}));

// The minimum speed and the loop tolerance are the user's: a slow winch is no soak once the
// minimum is below its speed, and a tolerance larger than the heave keeps its loops.
TEST(CastSplit, MinimumSpeedAndLoopToleranceAreOptions) {
    Profile slow = make_profile(2.0, {{30, 2.0}, {400, 42.0}, {30, 42.0}, {400, 2.0}}, 0, 1);  // 0.1 dbar/s
    struct Case {
        double min_speed, tolerance;
        bool cast;
    } cases[] = {{0.1, 0.5, false}, {0.05, 0.5, true}, {0.02, 0.5, true}};
    for (const Case& c : cases) {
        vx::core::CastOptions o;
        o.min_speed = c.min_speed;
        o.loop_tolerance = c.tolerance;
        const vx::core::CastSplit split = vx::core::split_casts_explained(slow.t, slow.p, o);
        EXPECT_EQ(split.count(CastPart::down) > 600, c.cast) << c.min_speed;
        EXPECT_EQ(split.summary().find("slower than " + vx::fmt_g(c.min_speed) + " dbar/s") != std::string::npos,
                  split.count(vx::core::LeftOut::slow) > 0);
    }
    Profile heave = make_profile(2.0, {{200, 102.0}, {200, 2.0}}, 1.5, 8);
    for (double tolerance : {0.5, 1.0, 2.5}) {
        vx::core::CastOptions o;
        o.loop_tolerance = tolerance;
        const vx::core::CastSplit split = vx::core::split_casts_explained(heave.t, heave.p, o);
        EXPECT_EQ(misfit(heave, split.parts, tolerance).loops_kept, 0u) << tolerance;
        // This swell carries the package back by about 1.3 dbar at 0.5 dbar/s: a tolerance beyond
        // that finds no loop.
        EXPECT_EQ(split.count(vx::core::LeftOut::loop) > 0, tolerance < 1.2) << tolerance;
    }
}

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
