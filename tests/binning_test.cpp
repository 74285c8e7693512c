#include <gtest/gtest.h>

#include <clocale>
#include <algorithm>
#include <cmath>
#include <functional>
#include <locale>
#include <random>

#include "binning.h"
#include "numfmt.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using vx::core::BinOptions;
using vxtest::TempDir;

// Ten samples of two wavelengths with their pressures (last column); by 1 dbar bins:
//   bin 0 [-0.5, 0.5): 1000, 1250, 3000     bin 1 [0.5, 1.5): 1500, 1750, 2000
//   bin 2 [1.5, 2.5): 2250 (1.5 lies on the edge and goes up)
//   bin 3 [2.5, 3.5): 2500, 2750            bin 4: empty, left out      bin 5: 3250
const std::vector<std::string> fixture_lines = {
    // time   c500  c600  a501  a601  temp  -  pres
    "1000\t0.10\t0.20\t0.01\t0.02\t10\tx\t0.2",
    "1250\t0.30\t0.40\t0.03\t0.04\t11\tx\t0.4",
    "1500\t0.50\t0.60\t0.05\t0.06\t12\tx\t0.6",
    "1750\t0.70\t0.80\t0.07\t0.08\t13\tx\t1.1",
    "2000\t0.90\t1.00\t0.09\t0.10\t14\tx\t1.4",
    "2250\t2.00\t3.00\t0.50\t0.60\t15\tx\t1.5",
    "2500\t0.40\t0.50\t0.04\t0.05\t16\tx\t3.2",
    "2750\t0.20\t0.30\t0.02\t0.03\t17\tx\t2.9",
    "3000\t0.60\t0.70\t0.06\t0.07\t18\tx\t-0.4",
    "3250\t0.80\t0.90\t0.08\t0.09\t19\tx\t5.0",
};

std::string fixture(const TempDir& dir) {
    return dir.write("run.txt", vxtest::vxh_text({{500, 501}, {600, 601}}, fixture_lines));
}

std::vector<std::size_t> every(const VXH_Data& d) {
    std::vector<std::size_t> rows(d.samples.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    return rows;
}

const double nan_v = std::nan("");

void expect_same(double got, double want, const std::string& what) {
    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << what << " = " << got;
    else EXPECT_NEAR(got, want, 1e-12) << what;
}

// Worked by hand from the fixture.
TEST(Binning, ByPressureMatchesHandComputedBins) {
    TempDir dir;
    VXH_Data d;
    d.load(fixture(dir), false);
    for (BinOptions::Stat stat : {BinOptions::Stat::median, BinOptions::Stat::mean}) {
        const bool median = stat == BinOptions::Stat::median;
        vx::core::Binned b = vx::core::bin_samples(d, every(d), {BinOptions::By::pressure, 1.0, stat});
        ASSERT_EQ(b.value.size(), 5u);
        ASSERT_TRUE(b.has_env);
        struct Want {
            std::size_t count;
            double time, c500, a601, temp, pres, sd_c500, sd_pres;
        };
        // Medians: bin 0 {0.1, 0.3, 0.6} -> 0.3; bin 3 {0.4, 0.2} -> 0.3; times {1000, 1250, 3000} -> 1250.
        // Means: bin 0 c500 (0.1 + 0.3 + 0.6) / 3; temperature (10 + 11 + 18) / 3 = 13.
        // Standard deviations (n - 1): bin 0 c500 sqrt(((0.1-1/3)^2 + (0.3-1/3)^2 + (0.6-1/3)^2) / 2)
        // = sqrt(0.19/3); bin 1 {0.5, 0.7, 0.9} -> 0.2; bin 3 {0.4, 0.2} -> sqrt(0.02); one sample: none.
        const Want want[] = {
            {3, median ? 1250 : 5250.0 / 3, median ? 0.3 : 1.0 / 3, median ? 0.04 : 0.13 / 3, median ? 11.0 : 13.0,
             median ? 0.2 : 0.2 / 3, std::sqrt(0.19 / 3), std::sqrt((0.04 + 0.16 + 0.16 - 0.04 / 3) / 2)},
            {3, 1750, 0.7, 0.08, 13, median ? 1.1 : 3.1 / 3, 0.2, std::sqrt((0.36 + 1.21 + 1.96 - 3.1 * 3.1 / 3) / 2)},
            {1, 2250, 2.0, 0.6, 15, 1.5, nan_v, nan_v},
            {2, 2625, 0.3, 0.04, 16.5, 3.05, std::sqrt(0.02), std::sqrt(0.045)},
            {1, 3250, 0.8, 0.09, 19, 5.0, nan_v, nan_v},
        };
        for (std::size_t k = 0; k < 5; ++k) {
            const std::string at = (median ? "median, bin " : "mean, bin ") + std::to_string(k);
            EXPECT_EQ(b.count[k], want[k].count) << at;
            EXPECT_EQ(b.spread[k].time_ms, static_cast<double>(want[k].count)) << at;
            expect_same(b.value[k].time_ms, want[k].time, at + " time");
            expect_same(b.value[k].c[0], want[k].c500, at + " c500");
            expect_same(b.value[k].a[1], want[k].a601, at + " a601");
            expect_same(b.env[k].temperature, want[k].temp, at + " temperature");
            expect_same(b.env[k].pressure, want[k].pres, at + " pressure");
            expect_same(b.env[k].salinity, nan_v, at + " salinity");  // the meter measures none
            expect_same(b.spread[k].c[0], want[k].sd_c500, at + " sd c500");
            expect_same(b.env_spread[k].pressure, want[k].sd_pres, at + " sd pressure");
        }
    }
}

// Time bins are centred on multiples of their size too; a sample without a pressure is left
// out of pressure bins only.
TEST(Binning, ByTimeAndWithoutPressure) {
    TempDir dir;
    VXH_Data d;
    d.load(fixture(dir), false);
    d.ctd_per_sample.records[4].pressure = nan_v;
    vx::core::Binned by_time = vx::core::bin_samples(d, every(d), {BinOptions::By::time, 0.5, BinOptions::Stat::median});
    // [750, 1250): 1000; [1250, 1750): 1250, 1500; [1750, 2250): 1750, 2000; [2250, 2750): 2250, 2500;
    // [2750, 3250): 2750, 3000; [3250, 3750): 3250
    std::vector<std::size_t> counts = {1, 2, 2, 2, 2, 1};
    EXPECT_EQ(by_time.count, counts);
    EXPECT_EQ(by_time.value[2].time_ms, 1875.0);
    vx::core::Binned by_pressure = vx::core::bin_samples(d, every(d), {});
    EXPECT_EQ(by_pressure.count[1], 2u);  // 1500 and 1750; 2000 has no pressure
    // A subset of the samples: only those are binned.
    vx::core::Binned some = vx::core::bin_samples(d, {0, 1}, {});
    ASSERT_EQ(some.count, std::vector<std::size_t>{2});
    EXPECT_NEAR(some.value[0].c[1], 0.3, 1e-12);
}

TEST(Binning, RefusesWhatCannotBeBinned) {
    TempDir dir;
    VXH_Data d;
    d.load(fixture(dir), false);
    for (double size : {0.0, -1.0, nan_v, double(INFINITY)})
        EXPECT_THROW(vx::core::bin_samples(d, every(d), {BinOptions::By::pressure, size}), vx::Error) << size;
    VXH_Data replayed;  // filled by the meter: no per-sample records
    replayed.a_wavelengths = replayed.c_wavelengths = {500};
    replayed.samples.push_back({1000, {0.1}, {0.2}});
    EXPECT_THROW(vx::core::bin_samples(replayed, {0}, {}), vx::Error);
    vx::core::Binned by_time = vx::core::bin_samples(replayed, {0}, {BinOptions::By::time, 1.0});
    EXPECT_FALSE(by_time.has_env);
    EXPECT_EQ(by_time.count, std::vector<std::size_t>{1});
}

// The bins hold corrected values: one sample's bin equals that sample corrected.
TEST(Binning, BinsTheCorrectedSamples) {
    TempDir dir;
    VXH_Data d;
    d.load(fixture(dir), false);
    d.corrections.apply_temp = d.corrections.apply_saln = true;
    d.corrections.const_temp = 30.0;
    d.corrections.const_saln = 35.0;
    vx::core::Binned b = vx::core::bin_samples(d, every(d), {});
    VXH_Data::vxh_data want = d.correct_one_line(5);  // bin 2, alone
    ASSERT_NE(want.c[0], 2.0);
    EXPECT_EQ(b.value[2].c, want.c);
    EXPECT_EQ(b.value[2].a, want.a);
}

// The binned file is a processed file with the binning on line 8; the _sd file beside it has
// the same layout with the count first. Both load back.
TEST(Binning, WritesAProcessedFileAndItsSpread) {
    TempDir dir;
    VXH_Data d;
    d.load(fixture(dir), false);
    const std::string out = dir.path("profile.dat");
    EXPECT_EQ(vx::core::write_binned(d, out, {}), 5u);
    EXPECT_EQ(vx::core::sd_path(out), dir.path("profile_sd.dat"));
    auto lines = vxtest::read_lines(out), sd = vxtest::read_lines(dir.path("profile_sd.dat"));
    ASSERT_EQ(lines.size(), 26u);
    ASSERT_EQ(sd.size(), 26u);
    const std::string binning = "Binned by pressure in 1 dbar bins: median of all samples; standard deviations and "
                                "counts in profile_sd.dat";
    EXPECT_EQ(lines[7], binning);
    EXPECT_EQ(sd[7], binning);
    EXPECT_EQ(lines[6], "");
    // Without a CTD file: the meter's internal temperature, no salinity.
    EXPECT_EQ(lines[20], "Time(ms)\tc500\tc600\ta501\ta601\ttemp_internal\tsaln_none\tpres\t");
    EXPECT_EQ(sd[20], "Count\tc500\tc600\ta501\ta601\ttemp_internal\tsaln_none\tpres\t");
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(lines[i], sd[i]) << i;
    EXPECT_EQ(lines[21], "1250\t0.3\t0.4\t0.03\t0.04\t11\tnan\t0.2\t");
    EXPECT_EQ(sd[23], "1\tnan\tnan\tnan\tnan\tnan\tnan\tnan\t");

    VXH_Data back;
    back.load(out, false);
    EXPECT_TRUE(back.is_processed);
    ASSERT_EQ(back.samples.size(), 5u);
    EXPECT_EQ(back.c_wavelengths, d.c_wavelengths);
    EXPECT_EQ(back.samples[3].time_ms, 2625.0);
    EXPECT_EQ(back.samples[3].c[0], 0.3);
    EXPECT_EQ(back.ctd_per_sample.records[3].pressure, 3.05);
    VXH_Data spread;
    spread.load(dir.path("profile_sd.dat"), false);
    ASSERT_EQ(spread.samples.size(), 5u);
    EXPECT_EQ(spread.samples[0].time_ms, 3.0);
    EXPECT_NEAR(spread.samples[1].c[0], 0.2, 1e-9);

    // The down cast by time, with a lag: lines 7 and 8 say so. This fixture's pressures rise and
    // fall too fast for a cast, so the cast holds nothing and nothing is written.
    d.ctd_raw.load_ctd(dir.write("c.csv", "0,1,10,4,33\n5000,2,11,4,34\n"), 1, 3, 5, 2);
    d.ctd_lag_ms = 250;
    d.merge_ctd();
    EXPECT_THROW(vx::core::write_binned(d, dir.path("down.dat"), {}, vx::core::CastChoice::down), vx::Error);
    EXPECT_FALSE(std::filesystem::exists(dir.path("down.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("down_sd.dat")));
    vx::core::write_binned(d, dir.path("t"), {BinOptions::By::time, 2.0, BinOptions::Stat::mean});
    auto t = vxtest::read_lines(dir.path("t"));
    EXPECT_EQ(t[6], "CTD time lag: 250 ms");
    EXPECT_EQ(t[7], "Binned by time in 2 s bins: mean of all samples; standard deviations and counts in t_sd.dat");
    EXPECT_TRUE(std::filesystem::exists(dir.path("t_sd.dat")));
}

// Without a CTD file a binned temperature is the constant the corrections used or the meter's
// internal temperature, and a salinity the constant used or none; with one, the CTD's.
TEST(Binning, WithoutACtdTemperatureAndSalinitySayWhatTheyAre) {
    TempDir dir;
    const std::string data = fixture(dir);
    const std::string ctd = dir.write("c.csv", "0,1,10,4,33\n5000,2,11,4,34\n");
    struct Case {
        const char* name;
        bool temp_constant, saln_constant, ctd;
        const char* labels;
        double temp, saln;  // bin 0, the samples at 1000 and 1250 ms
    } cases[] = {
        {"nothing applied", false, false, false, "temp_internal\tsaln_none\tpres\t", 10.5, nan_v},
        {"constant temperature", true, false, false, "temp_const\tsaln_none\tpres\t", 7.5, nan_v},
        {"constant salinity", false, true, false, "temp_internal\tsaln_const\tpres\t", 10.5, 35.0},
        {"both constants", true, true, false, "temp_const\tsaln_const\tpres\t", 7.5, 35.0},
        {"CTD file", true, true, true, "temp\tsaln\tpres\t", 10.0, 33.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VXH_Data d;
        d.load(data, false);
        d.corrections.apply_temp = c.temp_constant;
        d.corrections.const_temp = 7.5;
        d.corrections.apply_saln = c.saln_constant;
        d.corrections.const_saln = 35.0;
        if (c.ctd) {
            d.ctd_raw.load_ctd(ctd, 1, 3, 5, 2);
            d.merge_ctd();
        }
        const vx::core::Binned b = vx::core::bin_samples(d, every(d), {BinOptions::By::time, 1.0});
        EXPECT_EQ(vx::core::env_labels(b), c.labels);
        for (std::size_t k = 0; k < b.env.size(); ++k) {
            if (!c.ctd && c.temp_constant) {
                EXPECT_EQ(b.env[k].temperature, 7.5);
                EXPECT_TRUE(std::isnan(b.env_spread[k].temperature));
            }
            if (!c.ctd) {
                expect_same(b.env[k].salinity, c.saln_constant ? 35.0 : nan_v, "salinity");
                EXPECT_TRUE(std::isnan(b.env_spread[k].salinity));
            }
        }
        expect_same(b.env[0].temperature, c.temp, "bin 0 temperature");
        expect_same(b.env[0].salinity, c.saln, "bin 0 salinity");
        const std::string out = dir.path(std::string(c.name) + ".dat");
        vx::core::write_binned(d, out, {BinOptions::By::time, 1.0});
        const std::vector<std::string> lines = vxtest::read_lines(out);
        EXPECT_EQ(lines[20], std::string("Time(ms)\tc500\tc600\ta501\ta601\t") + c.labels);
        // It loads back with its pressures, as a binned file with CTD columns does.
        VXH_Data back;
        back.load(out, false);
        ASSERT_EQ(back.ctd_per_sample.records.size(), b.env.size());
        EXPECT_NEAR(back.ctd_per_sample.records[0].pressure, b.env[0].pressure, 1e-12);
    }
}

TEST(Binning, FilesAreTheSameInEveryLocale) {
    TempDir dir;
    VXH_Data d;
    d.load(fixture(dir), false);
    vx::core::write_binned(d, dir.path("c.dat"), {BinOptions::By::pressure, 0.5, BinOptions::Stat::mean});
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_FAIL() << "de_DE.UTF-8 is missing: run scripts/setup.sh";
    std::locale::global(std::locale("de_DE.UTF-8"));
    vx::core::write_binned(d, dir.path("de.dat"), {BinOptions::By::pressure, 0.5, BinOptions::Stat::mean});
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved.c_str());
    auto c = vxtest::read_file(dir.path("c.dat")), de = vxtest::read_file(dir.path("de.dat"));
    // Only the name of the _sd file on line 8 differs.
    EXPECT_EQ(c.substr(c.find("\nFactory")), de.substr(de.find("\nFactory")));
    auto sc = vxtest::read_file(dir.path("c_sd.dat")), sde = vxtest::read_file(dir.path("de_sd.dat"));
    EXPECT_EQ(sc.substr(sc.find("\nFactory")), sde.substr(sde.find("\nFactory")));
}

// The middle of the values put in order, or the mean of the two in the middle.
double sorted_median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t k = values.size();
    return k % 2 ? values[k / 2] : 0.5 * (values[k / 2 - 1] + values[k / 2]);
}

// Bins of thousands of samples, whose medians are found by another road than small ones: each
// equals the middle of the sorted values, whatever their spread.
TEST(Binning, LargeBinsHaveExactMedians) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal(0.3, 0.05);
    std::uniform_int_distribution<int> pick(0, 2);
    struct Case {
        const char* what;
        std::size_t count;
        std::function<double(std::size_t)> value;
        bool summable = true;  // its sums stay within a double
    } cases[] = {
        {"normal, odd count", 4097, [&](std::size_t) { return normal(rng); }},
        {"normal, even count", 5000, [&](std::size_t) { return normal(rng); }},
        {"one huge spike", 3000, [&](std::size_t i) { return i == 7 ? 1e6 : normal(rng); }},
        {"three values, many ties", 4000, [&](std::size_t) { return 0.1 * (1 + pick(rng)); }},
        {"not all numbers", 4500,
         [&](std::size_t i) { return i % 10 == 0 ? nan_v : i % 17 == 0 ? double(INFINITY) : normal(rng); }},
        {"a spread wider than a double holds", 2000, [&](std::size_t i) { return i % 2 ? 1.5e308 : -1.5e308 + normal(rng); }, false},
        {"spikes both ways", 6001, [&](std::size_t i) { return i % 500 == 0 ? (i % 1000 ? 50.0 : -50.0) : normal(rng); }},
    };
    for (const Case& c : cases) {
        VXH_Data d;
        d.a_wavelengths = d.c_wavelengths = {500};
        std::vector<double> values;
        for (std::size_t i = 0; i < c.count; ++i) {
            double v = c.value(i);
            const double t = 1000.0 + static_cast<double>(i);
            d.samples.push_back({t, {v}, {-v}});
            d.ctd_per_sample.records.push_back({t, 10.2, 0, 0, 0});
            if (std::isfinite(v)) values.push_back(v);
        }
        const double want = sorted_median(values);
        const std::size_t k = values.size();
        vx::core::Binned b = vx::core::bin_samples(d, every(d), {});
        ASSERT_EQ(b.value.size(), 1u) << c.what;
        EXPECT_EQ(b.value[0].a[0], want) << c.what;
        EXPECT_EQ(b.value[0].c[0], -want) << c.what;
        EXPECT_EQ(b.env[0].pressure, 10.2) << c.what;
        if (!c.summable) continue;
        double mean = 0, squares = 0;
        for (double v : values) mean += v / static_cast<double>(k);
        for (double v : values) squares += (v - mean) * (v - mean);
        const double sd = std::sqrt(squares / static_cast<double>(k - 1));
        vx::core::Binned means = vx::core::bin_samples(d, every(d), {BinOptions::By::pressure, 1.0, BinOptions::Stat::mean});
        EXPECT_NEAR(means.value[0].a[0], mean, 1e-12 * std::max(1.0, std::fabs(mean))) << c.what;
        EXPECT_NEAR(means.spread[0].a[0], sd, 1e-9 * sd) << c.what;
        EXPECT_NEAR(b.spread[0].c[0], sd, 1e-9 * sd) << c.what;
    }
}

// Bins of a few to a few hundred samples, whose medians are selected among the bin's values
// alone: each equals the middle of the sorted values, whatever their order and ties.
TEST(Binning, SmallBinsHaveExactMedians) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal(0.3, 0.05);
    std::uniform_int_distribution<int> pick(0, 3);
    struct Pattern {
        const char* what;
        std::function<double(std::size_t i, std::size_t n)> value;
    } patterns[] = {
        {"random", [&](std::size_t, std::size_t) { return normal(rng); }},
        {"ascending", [](std::size_t i, std::size_t) { return 0.01 * static_cast<double>(i); }},
        {"descending", [](std::size_t i, std::size_t n) { return 0.01 * static_cast<double>(n - i); }},
        {"organ pipe", [](std::size_t i, std::size_t n) { return static_cast<double>(std::min(i, n - 1 - i)); }},
        {"sawtooth", [](std::size_t i, std::size_t) { return static_cast<double>(i % 7); }},
        {"four values", [&](std::size_t, std::size_t) { return 0.25 * pick(rng); }},
        {"all equal", [](std::size_t, std::size_t) { return 0.125; }},
        {"all equal but one", [](std::size_t i, std::size_t) { return i == 3 ? -1.0 : 2.0; }},
        {"equal ends, spread middle", [&](std::size_t i, std::size_t n) { return i == 0 || i + 1 == n || i == n / 2 ? 0.3 : normal(rng); }},
    };
    for (const Pattern& p : patterns) {
        for (std::size_t n : {1, 2, 3, 8, 9, 10, 17, 40, 41, 64, 257, 1000}) {
            VXH_Data d;
            d.a_wavelengths = d.c_wavelengths = {500};
            std::vector<double> values;
            for (std::size_t i = 0; i < n; ++i) {
                const double v = p.value(i, n);
                d.samples.push_back({1000.0 + static_cast<double>(i), {v}, {-v}});
                values.push_back(v);
            }
            const double want = sorted_median(values);
            // One bin of time holds them all.
            vx::core::Binned b = vx::core::bin_samples(d, every(d), {BinOptions::By::time, 1e6, BinOptions::Stat::median});
            const std::string what = std::string(p.what) + ", " + std::to_string(n) + " samples";
            ASSERT_EQ(b.value.size(), 1u) << what;
            EXPECT_EQ(b.count[0], n) << what;
            EXPECT_EQ(b.value[0].a[0], want) << what;
            EXPECT_EQ(b.value[0].c[0], -want) << what;
        }
    }
}

}  // namespace
