// The meter's clock against UTC from the logger's index: a drifting clock and late receipts
// from a generator of the test's own, against the true UTC of every sample.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "numfmt.h"
#include "synth.h"
#include "test_support.h"
#include "utc_index.h"
#include "vxh_data.h"

namespace {

using vx::core::UtcMs;
using vx::core::UtcPoint;

// A meter whose clock runs `ppm` fast from `start`, seen through receipts 0 to 110 ms late.
struct DriftingMeter {
    UtcMs start;
    double ppm;
    // The true UTC at which the meter's clock read meter_ms (the clock read 3000 ms at start).
    double true_utc(double meter_ms) const { return static_cast<double>(start) + (meter_ms - 3000.0) / (1 + ppm * 1e-6); }
    std::vector<UtcPoint> index(double hours, std::uint64_t seed) const {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> late(0, 110);
        std::vector<UtcPoint> p;
        for (double m = 3000; m < 3000 + hours * 3.6e6; m += 1000)
            p.push_back({m, static_cast<UtcMs>(std::llround(true_utc(m) + late(rng)))});
        return p;
    }
};

TEST(UtcIndex, FollowsADriftingClockWhereTheFirstSampleAloneDoesNot) {
    const UtcMs start = *vx::core::parse_utc("2027-01-04T06:00:00Z");
    struct Case {
        double ppm, hours;
    } cases[] = {{+100, 6}, {-60, 24}, {0, 1}};
    for (const Case& c : cases) {
        DriftingMeter meter{start, c.ppm};
        const auto points = meter.index(c.hours, 7);
        vx::core::UtcIndex index(points);
        double worst = 0, worst_counted_on = 0;
        for (double m = 3000; m < 3000 + c.hours * 3.6e6; m += 997) {
            worst = std::max(worst, std::fabs(static_cast<double>(*index.at(m)) - meter.true_utc(m)));
            // Counting on from the first receipt, as a file with only its first sample's UTC does.
            const double counted_on = static_cast<double>(points.front().utc) + (m - points.front().meter_ms);
            worst_counted_on = std::max(worst_counted_on, std::fabs(counted_on - meter.true_utc(m)));
        }
        // Within a packet interval, where the drift alone is seconds.
        EXPECT_LT(worst, 40.0) << c.ppm << " ppm";
        if (c.ppm != 0) {
            EXPECT_GT(worst_counted_on, 1000.0) << c.ppm << " ppm";
        }
    }
}

TEST(UtcIndex, ReadsTheLoggersIndexAndRefusesAClockThatGoesBack) {
    const auto points = vx::core::parse_utc_index(
        "Meter time (ms)\tUTC when the packet was complete\n3000\t2027-01-04T06:00:00.040Z\n"
        "4000\t2027-01-04T06:00:01.030Z\r\nnot a line\n5000\tyesterday\n6000\t2027-01-04T06:00:03.020Z\n");
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].meter_ms, 4000);
    EXPECT_EQ(points[1].utc, *vx::core::parse_utc("2027-01-04T06:00:01.030Z"));
    EXPECT_FALSE(vx::core::UtcIndex(points).empty());
    // A meter restarted mid-file: its times no longer name one moment each.
    EXPECT_TRUE(vx::core::UtcIndex({{3000, 0}, {4000, 1000}, {2000, 5000}}).empty());
}

// A raw text file loaded with the index beside it dates its samples by the index.
TEST(UtcIndex, ALoadedRawFileIsDatedByTheIndexBesideIt) {
    vxtest::TempDir dir;
    const UtcMs start = *vx::core::parse_utc("2027-01-04T06:00:00Z");
    DriftingMeter meter{start, 200};
    // The generator's meter clock starts where the drifting meter's does.
    // Two hours of a meter at 1 Hz, as the logger writes them: the first sample's UTC on line 1.
    vx::synth::Cast cast;
    cast.duration_s = 7200;
    cast.start_ms = 3000;
    vx::synth::write_instrument_file(dir.path("meter.txt"), vx::synth::hyperspectral_meter(4), cast, 7200, 1.0, 5);
    VXH_Data d;
    d.load(dir.path("meter.txt"), false);
    d.start_utc = start;
    const std::string raw = dir.path("run.txt");
    d.save_raw_text(raw);
    VXH_Data plain;
    plain.load(raw, false);
    ASSERT_TRUE(plain.utc_index.empty());
    const double last = plain.samples[plain.samples.size() - 1].time_ms;
    // Two hours at 200 ppm: the first sample's UTC counted on is 1.4 s off.
    EXPECT_GT(std::fabs(static_cast<double>(*plain.utc_at(last)) - meter.true_utc(last)), 1000.0);

    std::ofstream index(dir.path("run.utc"));
    index << "Meter time (ms)\tUTC when the packet was complete\n";
    for (const auto& p : meter.index(2.1, 3)) index << vx::fmt_g(p.meter_ms, 10) << '\t' << vx::core::format_utc(p.utc) << '\n';
    index.close();
    VXH_Data dated;
    dated.load(raw, false);
    ASSERT_FALSE(dated.utc_index.empty());
    EXPECT_NEAR(static_cast<double>(*dated.utc_at(last)), meter.true_utc(last), 40.0);
}

}  // namespace
