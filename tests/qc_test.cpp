#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "error.h"
#include "qc.h"
#include "synth.h"

namespace {

using vx::core::QcConfig;
using vx::core::QcFlag;
using vx::core::QcRecord;
using vx::core::QcTest;

std::size_t idx(QcTest t) { return static_cast<std::size_t>(t); }

// A synthetic cast at 4 Hz: water-relative spectra of particles and dissolved matter (the pure
// water's temperature and salt effects left out, as after those corrections), with the meter's
// noise, and the faults a test puts in by sample number.
struct Cast {
    vx::synth::Meter meter = vx::synth::hyperspectral_meter(86);
    std::vector<double> time_ms;
    std::vector<std::vector<double>> a, c;

    explicit Cast(std::size_t samples, std::uint64_t seed = 3) {
        vx::synth::Cast cast;
        cast.duration_s = static_cast<double>(samples) / 4.0;
        std::mt19937_64 rng(seed);
        for (std::size_t n = 0; n < samples; ++n) {
            double t = static_cast<double>(n) / 4.0;
            vx::synth::Environment env = cast.at(t);
            env.temperature = meter.factory_cal_temp;
            env.salinity = 0;
            std::vector<double> sa, sc;
            vx::synth::spectra(meter, env, vx::synth::chlorophyll_at(env.pressure), cast.noise, rng, sa, sc);
            time_ms.push_back(env.time_ms);
            a.push_back(sa);
            c.push_back(sc);
        }
    }

    QcRecord record() const {
        QcRecord r;
        r.a_wavelengths = meter.a_wl;
        r.c_wavelengths = meter.c_wl;
        r.samples = a.size();
        r.sample = [this](std::size_t n, double& t, std::vector<double>& sa, std::vector<double>& sc) {
            t = time_ms[n];
            sa = a[n];
            sc = c[n];
        };
        return r;
    }

    void bubble(std::size_t n, double size) {
        for (double& v : c[n]) v += size;
        for (double& v : a[n]) v += 0.3 * size;
    }
};

TEST(QualityFlags, InjectedFaultsAreFlaggedWhereTheyAreAndCleanSamplesPass) {
    Cast cast(2000);
    std::set<std::size_t> faulty;
    // Bubbles of one and of two samples, small and large.
    for (std::size_t n : {300u, 900u}) cast.bubble(n, 0.08), faulty.insert(n);
    for (std::size_t n : {600u, 1400u}) {
        cast.bubble(n, 0.06), cast.bubble(n + 1, 0.07);
        faulty.insert(n), faulty.insert(n + 1);
    }
    cast.bubble(1700, 1.5), faulty.insert(1700);
    // A stuck stream: sample 1100 repeated six times.
    for (std::size_t n = 1101; n <= 1106; ++n) cast.a[n] = cast.a[1100], cast.c[n] = cast.c[1100], faulty.insert(n);
    // A value the meter cannot give, and a sample cut short.
    cast.a[500][40] = 55.0, faulty.insert(500);
    cast.a[1200].resize(60), cast.c[1200].resize(70), faulty.insert(1200);

    const auto q = vx::core::run_qc(cast.record());
    ASSERT_EQ(q.aggregate.size(), 2000u);
    for (std::size_t n : faulty) {
        SCOPED_TRACE(n);
        EXPECT_THAT(static_cast<int>(q.aggregate[n]), ::testing::AnyOf(3, 4));
    }
    EXPECT_EQ(q.aggregate[500], QcFlag::fail);
    EXPECT_EQ(q.tests[500][idx(QcTest::gross_range)], QcFlag::fail);
    EXPECT_EQ(q.tests[1200][idx(QcTest::missing)], QcFlag::fail);
    EXPECT_EQ(q.tests[1700][idx(QcTest::spike)], QcFlag::fail);
    EXPECT_EQ(q.tests[1106][idx(QcTest::flat_line)], QcFlag::fail);
    EXPECT_EQ(q.tests[1100][idx(QcTest::flat_line)], QcFlag::pass);  // the sample the stream stuck on
    for (std::size_t n : {601u, 1401u}) EXPECT_NE(q.tests[n][idx(QcTest::spike)], QcFlag::pass) << n;

    std::size_t clean = 0, passed = 0;
    for (std::size_t n = 0; n < 2000; ++n) {
        if (faulty.count(n)) continue;
        ++clean;
        passed += q.aggregate[n] == QcFlag::pass;
    }
    EXPECT_GE(static_cast<double>(passed), 0.95 * static_cast<double>(clean)) << passed << " of " << clean;
    // The neighbours of a bubble are no spike of their own.
    EXPECT_EQ(q.tests[299][idx(QcTest::spike)], QcFlag::pass);
    EXPECT_EQ(q.tests[301][idx(QcTest::rate_of_change)], QcFlag::pass);
}

TEST(QualityFlags, AShortRunningMedianMissesTheTwoSampleBubble) {
    // A median of three samples is pulled up by a bubble of two: the wrong window fails the case
    // the default window catches.
    Cast cast(400);
    cast.bubble(200, 0.06), cast.bubble(201, 0.07);
    QcConfig narrow;
    narrow.spike_window = 3;
    const auto wide = vx::core::run_qc(cast.record());
    const auto thin = vx::core::run_qc(cast.record(), narrow);
    EXPECT_NE(wide.tests[200][idx(QcTest::spike)], QcFlag::pass);
    EXPECT_NE(wide.tests[201][idx(QcTest::spike)], QcFlag::pass);
    EXPECT_EQ(thin.tests[200][idx(QcTest::spike)], QcFlag::pass);
}

TEST(QualityFlags, SpectralTests) {
    Cast cast(40);
    auto r = cast.record();
    // Without the scattering correction the near-infrared test says nothing.
    auto q = vx::core::run_qc(r);
    EXPECT_EQ(q.tests[0][idx(QcTest::nir_offset)], QcFlag::not_evaluated);
    EXPECT_EQ(q.tests[0][idx(QcTest::power_law)], QcFlag::pass);  // particles scatter as 1 / wavelength

    // Corrected a far from zero in the near infrared; c that is no power law (a step at 550 nm);
    // a line height below the noise from the test's own line.
    for (std::size_t i = 0; i < cast.meter.a_wl.size(); ++i) {
        cast.a[5][i] = cast.meter.a_wl[i] >= 700 ? 0.05 : 0.2;
        cast.a[6][i] = cast.meter.a_wl[i] >= 700 ? 0.001 : 0.2;
    }
    for (std::size_t i = 0; i < cast.meter.c_wl.size(); ++i) cast.c[7][i] = cast.meter.c_wl[i] < 550 ? 0.05 : 1.0;
    r = cast.record();
    r.scattering_corrected = true;
    r.line_height = [](const std::vector<double>& a) { return a.size() > 10 ? a[10] - 0.3 : std::nan(""); };
    q = vx::core::run_qc(r);
    EXPECT_EQ(q.tests[5][idx(QcTest::nir_offset)], QcFlag::suspect);
    EXPECT_EQ(q.tests[6][idx(QcTest::nir_offset)], QcFlag::pass);
    EXPECT_EQ(q.tests[7][idx(QcTest::power_law)], QcFlag::suspect);
    EXPECT_EQ(q.tests[5][idx(QcTest::line_height)], QcFlag::suspect);  // 0.2 - 0.3
}

TEST(QualityFlags, TheAggregateIsTheWorstOfTheTestsThatRan) {
    struct Case {
        QcFlag x, y, worst;
    } cases[] = {
        {QcFlag::pass, QcFlag::not_evaluated, QcFlag::pass},    {QcFlag::not_evaluated, QcFlag::not_evaluated, QcFlag::not_evaluated},
        {QcFlag::pass, QcFlag::suspect, QcFlag::suspect},       {QcFlag::fail, QcFlag::suspect, QcFlag::fail},
        {QcFlag::fail, QcFlag::missing, QcFlag::missing},       {QcFlag::not_evaluated, QcFlag::fail, QcFlag::fail},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vx::core::worse(c.x, c.y), c.worst);
        EXPECT_EQ(vx::core::worse(c.y, c.x), c.worst);
    }
    // A sample with no values at all is missing, whatever else.
    Cast cast(20);
    cast.a[4].clear(), cast.c[4].clear();
    auto q = vx::core::run_qc(cast.record());
    EXPECT_EQ(q.aggregate[4], QcFlag::missing);
}

TEST(QualityFlags, SettingsFileSetsThresholdsAndNamesItsBadLines) {
    QcConfig c = QcConfig::parse("# mine\nspike_suspect = 0.05\n  flat_fail=8 \nsensor_c_max = 20 # deeper water\n",
                                 "qc.cfg");
    EXPECT_EQ(c.spike_suspect, 0.05);
    EXPECT_EQ(c.flat_fail, 8u);
    EXPECT_EQ(c.sensor_c_max, 20.0);
    EXPECT_EQ(c.rate_max, QcConfig{}.rate_max);
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"spike = 1\n", "qc.cfg, line 1: unknown setting 'spike'"},
        {"\nrate_max = fast\n", "qc.cfg, line 2: 'fast' is not a number"},
        {"rate_max 2\n", "qc.cfg, line 1: expected key = value"},
        {"flat_fail = 2.5\n", "qc.cfg, line 1: flat_fail takes a whole number of samples"},
        {"spike_window = 4\n", "qc.cfg: spike_window takes an odd number of samples, 3 or more"},
    };
    for (const Bad& b : bad)
        EXPECT_THAT([&] { QcConfig::parse(b.text, "qc.cfg"); },
                    ::testing::ThrowsMessage<vx::Error>(::testing::StrEq(b.message)));
}

}  // namespace
