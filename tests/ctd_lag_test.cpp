#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "ctd_lag.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using vx::core::LagEstimate;

constexpr double meter_interval_ms = 250.0;  // 4 Hz, as the example cast

// A cast like the examples (a soak at the surface, down and up, a soak again) seen by the meter
// at 4 Hz and by a CTD at 2 Hz whose clock runs lag_ms behind the meter's. Both sensors ride the
// same frame, so both see the same water; each adds its own noise.
struct CastShape {
    double duration_s;  // down and up
    double lag_ms;
    bool meter_pressure = true;  // false: the meter's pressure column reads 0 throughout
    std::uint64_t seed = 3;
    int casts = 1;  // down and up, one after the other
};

void fill(VXH_Data& d, const CastShape& shape) {
    vx::synth::Cast cast;
    cast.start_ms = 31000.0;  // 30 s of soak before the cast
    cast.duration_s = shape.duration_s;
    cast.casts = shape.casts;
    std::mt19937_64 rng(shape.seed);
    std::normal_distribution<double> n01(0.0, 1.0);
    d.c_wavelengths = {739.6};
    d.a_wavelengths = {740.1};
    const double first = 1000.0, last = cast.start_ms + 1000.0 * (shape.duration_s + 30.0);
    for (double t = first; t <= last; t += meter_interval_ms) {
        vx::synth::Environment e = cast.at((t - cast.start_ms) / 1000.0);
        VXH_Data::vxh_data s;
        s.time_ms = t;
        // Colder, deeper water carries more particles here: c falls as the temperature rises.
        s.c = {0.45 - 0.015 * (e.temperature - 8.0) + 0.002 * n01(rng)};
        s.a = {0.05 + 0.002 * n01(rng)};
        d.samples.push_back(s);
        CTD_Data::ctd_struct r{};
        r.time = t;
        r.pressure = shape.meter_pressure ? e.pressure + 0.05 * n01(rng) : 0.0;
        r.temperature = e.temperature + 0.3;
        d.onboard_per_sample.records.push_back(r);
        d.ctd_per_sample.records.push_back(r);
    }
    // The CTD runs from well before the meter to well after it.
    for (double t = first - 90000.0; t <= last + 90000.0; t += 500.0) {
        vx::synth::Environment e = cast.at((t - cast.start_ms) / 1000.0);
        CTD_Data::ctd_struct r{};
        r.time = t - shape.lag_ms;
        r.pressure = e.pressure + 0.01 * n01(rng);
        r.temperature = e.temperature + 0.002 * n01(rng);
        r.salinity = e.salinity;
        d.ctd_raw.records.push_back(r);
    }
}

struct LagCase {
    double duration_s, lag_ms;
};

void PrintTo(const LagCase& c, std::ostream* os) { *os << c.duration_s << " s cast, lag " << c.lag_ms << " ms"; }

class LagFromPressure : public ::testing::TestWithParam<LagCase> {};

// The meter's own pressure against the CTD's finds the lag to within one sample interval.
TEST_P(LagFromPressure, FindsTheKnownLagWithinOneSampleInterval) {
    const LagCase& c = GetParam();
    VXH_Data d;
    fill(d, {c.duration_s, c.lag_ms});
    LagEstimate e = vx::core::estimate_ctd_lag(d);
    EXPECT_EQ(e.signal, LagEstimate::Signal::pressure);
    EXPECT_NEAR(e.fit.lag_ms, c.lag_ms, meter_interval_ms);
    EXPECT_TRUE(e.reliable());
    EXPECT_GT(e.fit.correlation, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Casts, LagFromPressure,
                         ::testing::Values(LagCase{60, -60000}, LagCase{60, -41250}, LagCase{60, -3500},
                                           LagCase{60, 0}, LagCase{60, 175}, LagCase{60, 21730},
                                           LagCase{60, 60000}, LagCase{600, -60000}, LagCase{600, -12345},
                                           LagCase{600, -250}, LagCase{600, 4000}, LagCase{600, 59999.5},
                                           LagCase{600, 60000}));

class LagFromAttenuation : public ::testing::TestWithParam<LagCase> {};

// Without a pressure from the meter, c at the chosen wavelength against the CTD temperature;
// here they fall together, so only a sign-free comparison finds the lag.
TEST_P(LagFromAttenuation, FindsTheKnownLagSignFree) {
    const LagCase& c = GetParam();
    VXH_Data d;
    fill(d, {c.duration_s, c.lag_ms, false});
    LagEstimate e = vx::core::estimate_ctd_lag(d);
    EXPECT_EQ(e.signal, LagEstimate::Signal::attenuation);
    EXPECT_EQ(e.wavelength, 739.6);
    EXPECT_NEAR(e.fit.lag_ms, c.lag_ms, meter_interval_ms);
    EXPECT_LT(e.fit.correlation, -0.9);
    EXPECT_TRUE(e.reliable());
    EXPECT_NE(e.describe().find("c at 739.6 nm with the CTD temperature"), std::string::npos) << e.describe();
}

INSTANTIATE_TEST_SUITE_P(Casts, LagFromAttenuation,
                         ::testing::Values(LagCase{60, -60000}, LagCase{60, 2600}, LagCase{600, -17500},
                                           LagCase{600, 0}, LagCase{600, 60000}));

// Over the whole default range of +-120 s, up to its very edge, the lag is found to within one
// sample interval; a lag beyond the range is refused as lying at its edge, whichever way, and
// found once the range is widened. A search that stopped at the range would take its edge for
// the answer (as -120000 ms for a CTD 150 s off).
TEST(CtdLag, TheWholeRangeIsSearchedAndItsEdgeIsRefused) {
    struct Case {
        double lag_ms, range_ms;
        bool found;  // false: refused at the edge
    } cases[] = {{-119900, 120000, true}, {-90000, 120000, true},  {-250, 120000, true},   {7300, 120000, true},
                 {88000, 120000, true},   {119000, 120000, true},  {-150000, 120000, false}, {146500, 120000, false},
                 {-121000, 120000, false}, {-150000, 200000, true}, {146500, 200000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lag_ms) + " ms in +-" + std::to_string(c.range_ms));
        VXH_Data d;
        fill(d, {600, c.lag_ms, true, 5});
        vx::core::LagOptions o;
        o.max_lag_ms = c.range_ms;
        LagEstimate e = vx::core::estimate_ctd_lag(d, o);
        EXPECT_EQ(e.reliable(), c.found) << e.describe();
        EXPECT_FALSE(e.low_confidence());
        if (c.found) {
            EXPECT_NEAR(e.fit.lag_ms, c.lag_ms, meter_interval_ms);
            EXPECT_GT(e.fit.correlation, 0.95);
        } else {
            EXPECT_TRUE(e.fit.at_edge);
            EXPECT_NE(e.refusal().find("the best lag lies at the edge of the searched \u00b1120 s: widen --lag-range"),
                      std::string::npos)
                << e.refusal();
        }
    }
}

// Which estimates are used, and what a refused one says: pressure against pressure must rise
// and fall together, attenuation against temperature may have either sign but is of low
// confidence, and a lag at the edge is refused whatever its correlation.
TEST(CtdLag, WhatIsUsedAndWhyNot) {
    using Signal = LagEstimate::Signal;
    struct Case {
        Signal signal;
        double r;
        bool at_edge;
        bool reliable, low;
        const char* why;  // in the refusal, for one not used
    } cases[] = {
        {Signal::pressure, 0.97, false, true, false, ""},
        {Signal::pressure, -0.909, false, false, false, "correlate negatively at the best alignment (-0.909 at"},
        {Signal::pressure, 0.3, false, false, false, "has a correlation of only 0.30"},
        {Signal::pressure, 0.99, true, false, false, "edge of the searched \u00b190 s: widen --lag-range."},
        {Signal::attenuation, -0.8, false, true, true, ""},
        {Signal::attenuation, 0.6, false, true, true, ""},
        {Signal::attenuation, -0.4, false, false, true, "at least 0.5 is needed"},
        {Signal::attenuation, -0.95, true, false, true, "edge of the searched"},
    };
    for (const Case& c : cases) {
        LagEstimate e;
        e.signal = c.signal;
        e.fit.correlation = c.r;
        e.fit.at_edge = c.at_edge;
        e.fit.lag_ms = 4250;
        e.max_lag_ms = 90000;
        e.wavelength = 739.6;
        EXPECT_EQ(e.reliable(), c.reliable) << c.r;
        EXPECT_EQ(e.low_confidence(), c.low) << c.r;
        if (!c.reliable) {
            EXPECT_NE(e.refusal().find(c.why), std::string::npos) << e.refusal();
        }
    }
    // A CTD pressure upside down (a wrong column, or a sign) is refused, not aligned.
    VXH_Data d;
    fill(d, {600, -30000});
    for (auto& r : d.ctd_raw.records) r.pressure = 150.0 - r.pressure;
    LagEstimate e = vx::core::estimate_ctd_lag(d);
    EXPECT_EQ(e.signal, Signal::pressure);
    EXPECT_FALSE(e.reliable()) << e.describe();
}

// c against the CTD temperature is a weaker witness: even when it finds the lag, the estimate
// is of low confidence and names its correlation and the next best peak (here a yo-yo of six
// casts, whose next cycle lies 100 s away).
TEST(CtdLag, TheOpticalFallbackIsOfLowConfidenceAndNamesTheNextPeak) {
    VXH_Data d;
    fill(d, {600, 7300, false, 3, 6});
    LagEstimate e = vx::core::estimate_ctd_lag(d);
    EXPECT_EQ(e.signal, LagEstimate::Signal::attenuation);
    EXPECT_TRUE(e.reliable());
    EXPECT_TRUE(e.low_confidence());
    EXPECT_NEAR(e.fit.lag_ms, 7300, meter_interval_ms);
    ASSERT_FALSE(std::isnan(e.fit.next_lag_ms));
    EXPECT_NEAR(e.fit.next_lag_ms, 7300 + 100000, 1500);  // to the coarse grid
    EXPECT_LT(std::fabs(e.fit.next_correlation), std::fabs(e.fit.correlation));
    const std::string text = e.describe();
    EXPECT_NE(text.find("7250 ms, low confidence (correlation -1.000 of c at 739.6 nm"), std::string::npos) << text;
    EXPECT_NE(text.find("the next best peak at "), std::string::npos) << text;
}

// A CTD that saw other water than the meter correlates poorly at every lag: the estimate says
// so instead of guessing.
TEST(CtdLag, UnrelatedRecordsAreNotTrusted) {
    VXH_Data d;
    fill(d, {600, 0});
    std::mt19937_64 rng(9);
    std::normal_distribution<double> n01(0.0, 1.0);
    for (auto& r : d.ctd_raw.records) r.pressure = 40.0 + 3.0 * n01(rng);
    LagEstimate e = vx::core::estimate_ctd_lag(d);
    EXPECT_LT(e.fit.correlation, 0.5);
    EXPECT_FALSE(e.reliable());
    EXPECT_NE(e.refusal().find("at least 0.5 is needed"), std::string::npos) << e.refusal();
}

// A CTD left running for hours around the cast: the records no lag in range can reach play
// no part.
TEST(CtdLag, HoursOfCtdRecordsAroundTheCast) {
    VXH_Data d;
    fill(d, {600, 7250});
    std::vector<CTD_Data::ctd_struct> before;
    for (double t = d.ctd_raw.records.front().time - 4 * 3600e3; t < d.ctd_raw.records.front().time; t += 500)
        before.push_back({t, 0.3, 34.2, 19.9, 0});
    d.ctd_raw.records.insert(d.ctd_raw.records.begin(), before.begin(), before.end());
    LagEstimate e = vx::core::estimate_ctd_lag(d);
    EXPECT_NEAR(e.fit.lag_ms, 7250, meter_interval_ms);
    EXPECT_TRUE(e.reliable());
}

TEST(CtdLag, RecordsThatNeverOverlapAreRefused) {
    VXH_Data d;
    fill(d, {60, 0});
    for (auto& r : d.ctd_raw.records) r.time += 1e7;  // hours away
    EXPECT_THROW(vx::core::estimate_ctd_lag(d), vx::Error);
    VXH_Data none;
    fill(none, {60, 0});
    none.ctd_raw.records.clear();
    EXPECT_THROW(vx::core::estimate_ctd_lag(none), vx::Error);
}

// The lag moves every CTD time before the nearest-record merge; each sample keeps its own time,
// and one the moved profile no longer reaches gets no record.
TEST(CtdMerge, TheLagShiftsTheCtdTimes) {
    struct Case {
        double lag_ms;
        double pressure_at_500;  // the CTD record merged to the sample at 500 ms
    } cases[] = {{0, 5}, {300, 2}, {-300, 8}, {-500, 10}, {500, 0}, {149, 4}, {151, 3},
                 // Moved off the profile: no record.
                 {-1000, std::nan("")}, {5000, std::nan("")}};
    for (const Case& c : cases) {
        VXH_Data d;
        VXH_Data::vxh_data s;
        s.time_ms = 500;
        d.samples.push_back(s);
        for (int k = 0; k <= 10; ++k) {
            CTD_Data::ctd_struct r{};
            r.time = 100.0 * k;
            r.pressure = k;
            d.ctd_raw.records.push_back(r);
        }
        d.ctd_lag_ms = c.lag_ms;
        d.merge_ctd();
        if (std::isnan(c.pressure_at_500)) EXPECT_TRUE(std::isnan(d.ctd_per_sample.records[0].pressure)) << c.lag_ms;
        else EXPECT_EQ(d.ctd_per_sample.records[0].pressure, c.pressure_at_500) << c.lag_ms;
        EXPECT_EQ(d.ctd_per_sample.records[0].time, 500.0);
    }
}

// Line 7 records a lag that was used; without one the file is as it always was.
TEST(ProcessedFile, LineSevenRecordsTheCtdLag) {
    vxtest::TempDir dir;
    auto write = [&](std::optional<double> lag, const std::string& name) {
        VXH_Data d;
        d.load(dir.write("run.txt", vxtest::vxh_text({{650.3, 650.1}, {715.1, 715.0}},
                                                     {"1000\t0.5\t0.6\t0.1\t0.2\t14\tx\t2",
                                                      "1250\t0.51\t0.61\t0.11\t0.21\t14.5\tx\t3"})),
               false);
        d.ctd_raw.load_ctd(dir.write("c.csv", "0,1,10,4,33\n1000,2,11,4,34\n2000,3,12,4,35\n"), 1, 3, 5, 2);
        d.ctd_lag_ms = lag;
        d.merge_ctd();
        d.write_processed(dir.path(name), true, false);
        return vxtest::read_lines(dir.path(name));
    };
    auto none = write(std::nullopt, "none.dat"), zero = write(0.0, "zero.dat"), late = write(-3500.0, "late.dat"),
         odd = write(41.5, "odd.dat");
    ASSERT_EQ(none.size(), 23u);
    EXPECT_EQ(none[6], "");
    EXPECT_EQ(none[7], "");
    EXPECT_EQ(zero[6], "CTD time lag: 0 ms");
    EXPECT_EQ(late[6], "CTD time lag: -3500 ms");
    EXPECT_EQ(odd[6], "CTD time lag: 41.5 ms");
    zero[6] = "";
    EXPECT_EQ(zero, none);  // a zero lag changes line 7 and nothing else
    EXPECT_NE(late[21], none[21]);  // the records merged moved
}

}  // namespace
