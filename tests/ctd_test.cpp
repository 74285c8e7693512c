#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numfmt.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using vxtest::TempDir;

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// Header lines are those with letters before the first data line; in the data, runs of spaces
// separate fields, a comma or a tab is one separator, and an empty field, a non-number or the
// bad flag is missing in its own column only, as is a column the line does not reach.
TEST(CtdFile, FieldsKeepTheirColumnsAndMissingValuesAreNaN) {
    TempDir dir;
    auto path = dir.write("ctd.csv",
                          "Cast 7, station B\ntime,pres,temp,cond,saln\n"
                          "0,1.5,12.25,4.1,34.5\n"
                          "40\t\t2.5 ,, 12.5\t4.2\t34.6\n"  // two empty fields
                          "\n"
                          " \t, \n"                          // separators only: no record
                          "80,3.5,,4.49169,34.2048\n"       // no temperature
                          "120,3.75,12.75\n"                // stops before salinity
                          "160  4.0   -9.990e-29  4.1  -9.99e-29\n"  // bad flags, spaces
                          "200,n/a,13,4.3,34.7,\r\n"        // not a number; a separator at the end
                          "1.5e3,9,9,9,9\n");               // an exponent after the first data line
    CTD_Data c;
    c.load_ctd(path, 1, 3, 5, 2);
    struct Want {
        double time, pressure, temperature, salinity;
    };
    const Want want[] = {{0, 1.5, 12.25, 34.5},    {40, nan_v, 2.5, 12.5},  {80, 3.5, nan_v, 34.2048},
                         {120, 3.75, 12.75, nan_v}, {160, 4.0, nan_v, nan_v}, {200, nan_v, 13, 34.7},
                         {1500, 9, 9, 9}};
    ASSERT_EQ(c.records.size(), std::size(want));
    auto same = [](double x, double y) { return std::isnan(y) ? std::isnan(x) : x == y; };
    for (std::size_t k = 0; k < std::size(want); ++k) {
        const auto& r = c.records[k];
        EXPECT_TRUE(same(r.time, want[k].time) && same(r.pressure, want[k].pressure) &&
                    same(r.temperature, want[k].temperature) && same(r.salinity, want[k].salinity))
            << k << ": " << r.time << " " << r.pressure << " " << r.temperature << " " << r.salinity;
    }
    EXPECT_EQ(c.path, path);

    // A first data line whose letters are exponents is data, not a header: the bad flag has one.
    CTD_Data e;
    e.load_ctd(dir.write("exp.txt", "time pres\n1.5e3 1 2 3 4\n2000 1 2 3 -9.990e-29\n"), 1, 3, 5, 2);
    ASSERT_EQ(e.records.size(), 2u);
    EXPECT_EQ(e.records[0].time, 1500);
    EXPECT_EQ(e.records[1].time, 2000);
    EXPECT_TRUE(std::isnan(e.records[1].salinity));
}

// The bad flag is an option: another value, and the default no longer, is missing.
TEST(CtdFile, TheBadFlagIsTheOnesGiven) {
    TempDir dir;
    const std::string path = dir.write("f.csv", "t,p,T,c,S\n0,1,-99,4,-9.990e-29\n");
    vx::core::CtdRead how;
    how.bad_flag = -99;
    CTD_Data c;
    c.load_ctd(path, how);
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_TRUE(std::isnan(c.records[0].temperature));
    EXPECT_EQ(c.records[0].salinity, -9.990e-29);
}

// Times in seconds, and in ISO 8601 UTC put on the meter's clock through the UTC of its time 0;
// a calendar time without that, and lines whose time is missing, not a number or earlier than the
// line before, fail the file with a message naming it and the line, and leave the records as
// they were.
TEST(CtdFile, TimeUnitsCalendarTimesAndBadTimes) {
    TempDir dir;
    vx::core::CtdRead seconds;
    seconds.ms_per_time_unit = 1000;
    CTD_Data s;
    s.load_ctd(dir.write("s.csv", "t,p,T,c,S\n0.5,1,10,4,34\n1.25,2,11,4,35\n"), seconds);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0].time, 500);
    EXPECT_EQ(s.records[1].time, 1250);

    const std::string iso = dir.write("iso.csv",
                                      "time,pres,temp,cond,saln\n"
                                      "2027-01-04T06:15:00Z,1,10,4,34\n"
                                      "2027-01-04T06:15:00.500Z,2,11,4,35\n"
                                      "2027-01-04T07:15:01+01:00,3,12,4,36\n");
    vx::core::CtdRead utc;
    utc.meter_zero_utc = *vx::core::parse_utc("2027-01-04T06:14:55Z");  // the meter's time 0
    CTD_Data u;
    u.load_ctd(iso, utc);
    ASSERT_EQ(u.records.size(), 3u);
    EXPECT_EQ(u.records[0].time, 5000);
    EXPECT_EQ(u.records[1].time, 5500);
    EXPECT_EQ(u.records[2].time, 6000);
    EXPECT_EQ(u.records[2].salinity, 36);

    struct Bad {
        std::string text;
        const char* message;
    } cases[] = {
        {"t,p\n0,1,10,4,34\n,2,11,4,35\n", "bad.csv line 3: there is no time in column 1."},
        {"0,1,10,4,34\n250,1,10,4,34\nabc,2,11,4,35\n", "bad.csv line 3: the time \"abc\" in column 1 is not a number."},
        {"0,1,10,4,34\n2027-01-04T06:15:00Z,2,11,4,35\n",
         "bad.csv line 2: the time \"2027-01-04T06:15:00Z\" is a calendar time (UTC), and the data's start time is not "
         "known, so it cannot be put on the meter's clock."},
        {"# one\n# two\n0,1,10,4,34\n500,1,10,4,34\n250,1,10,4,34\n",
         "bad.csv line 5: the time 250 ms comes before the 500 ms of the line before; a CTD file's records must be in "
         "time order."},
    };
    for (const Bad& b : cases) {
        CTD_Data c;
        c.records.push_back({-1, 1, 2, 3, 0});
        EXPECT_THAT([&] { c.load_ctd(dir.write("bad.csv", b.text), 1, 3, 5, 2); },
                    ThrowsMessage<vx::Error>(StrEq(b.message)));
        ASSERT_EQ(c.records.size(), 1u);
        EXPECT_EQ(c.records[0].time, -1);
    }
}

// The converted-text CTD format: header lines beginning with * and #, the column names on
// "# name N = short: description" lines, *END* before the data, whose values may have
// exponents. Its columns are found by name as well as by number.
TEST(CtdFile, TheConvertedTextFormatAndColumnsByName) {
    TempDir dir;
    const std::string path = dir.write("cast.cnv",
                                       "* Data File: cast.hex\n"
                                       "* Temperature SN = 1234\n"
                                       "** Ship: Example\n"
                                       "# nquan = 5\n"
                                       "# name 0 = timeS: Time, Elapsed [seconds]\n"
                                       "# name 1 = prDM: Pressure, Digiquartz [db]\n"
                                       "# name 2 = t090C: Temperature [ITS-90, deg C]\n"
                                       "# name 3 = c0S/m: Conductivity [S/m]\n"
                                       "# name 4 = sal00: Salinity, Practical [PSU]\n"
                                       "# bad_flag = -9.990e-29\n"
                                       "*END*\n"
                                       "      0.000      1.024    19.7157   4.491690    34.2048\n"
                                       "      0.500      1.5e0    19.7139  -9.990e-29    34.2050\n"
                                       "      1.000      2.011 -9.990e-29   4.491640    34.2052\n");
    const std::vector<std::string> names = vx::core::ctd_column_names(path);
    EXPECT_EQ(names, (std::vector<std::string>{"timeS", "prDM", "t090C", "c0S/m", "sal00"}));
    EXPECT_EQ(ctd_file_problem(path), "");
    struct Col {
        const char* text;
        int column;
    } cols[] = {{"timeS", 1}, {"sal00", 5}, {"c0S/m", 4}, {"3", 3}, {"sal", 0}, {"0", 0}, {"", 0}, {"-2", 0}};
    for (const Col& c : cols) EXPECT_EQ(vx::core::ctd_column(c.text, names), c.column) << c.text;

    vx::core::CtdRead how;
    how.time_col = vx::core::ctd_column("timeS", names);
    how.pres_col = vx::core::ctd_column("prDM", names);
    how.temp_col = vx::core::ctd_column("t090C", names);
    how.saln_col = vx::core::ctd_column("sal00", names);
    how.ms_per_time_unit = 1000;
    CTD_Data c;
    c.load_ctd(path, how);
    ASSERT_EQ(c.records.size(), 3u);
    EXPECT_EQ(c.records[0].time, 0);
    EXPECT_EQ(c.records[1].time, 500);
    EXPECT_EQ(c.records[1].pressure, 1.5);
    EXPECT_EQ(c.records[1].temperature, 19.7139);
    EXPECT_TRUE(std::isnan(c.records[2].temperature));
    EXPECT_EQ(c.records[2].salinity, 34.2052);

    // A plain file's last header line names its columns when it has as many fields as the data.
    EXPECT_EQ(vx::core::ctd_column_names(dir.write("p.csv", "# CTD\n# time_ms,pressure_dbar,temp_C\n0,1,2\n")),
              (std::vector<std::string>{"time_ms", "pressure_dbar", "temp_C"}));
    EXPECT_TRUE(vx::core::ctd_column_names(dir.write("q.csv", "Cast 7\ntime pres\n0,1,2\n")).empty());
}

// A profile long enough to be read on every core, each core its own piece, with odd lines
// (empty fields, bad flags, empty lines, separators only, carriage returns) scattered so that
// some fall at the ends of the pieces, and no line end after the last: each record holds what
// its line says, NaN where it says nothing.
TEST(CtdFile, ALongProfileReadOnEveryCoreIsReadLineByLine) {
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<int> odd(0, 40);
    std::string text = "Cast 9\ntime,pres,temp,cond,saln\n";
    std::vector<CTD_Data::ctd_struct> want;
    for (int k = 0; text.size() < (std::size_t{3} << 20); ++k) {
        CTD_Data::ctd_struct r{250.0 * k, k % 500 + 0.5, 30 + k % 5 + 0.125, 10 + k % 7 + 0.25, 0};
        std::string p = vx::fmt_g(r.pressure, 10), t = vx::fmt_g(r.temperature, 10), sa = vx::fmt_g(r.salinity, 10);
        std::string line;
        const int kind = odd(rng);
        switch (kind) {
        case 0: p = ""; r.pressure = nan_v; break;
        case 1: t = "-9.990e-29"; r.temperature = nan_v; break;
        case 2: line = ""; break;
        case 3: line = " \t, "; break;
        default: break;
        }
        if (kind != 2 && kind != 3) {
            line = vx::fmt_g(r.time, 10) + "," + p + "," + t + ",4.1," + sa;
            if (kind == 4) line += "\r";
            if (kind == 5) line = vx::fmt_g(r.time, 10) + " , " + p + "\t" + t + "  4.1 " + sa;
            if (kind == 6) line = vx::fmt_g(r.time, 10) + "," + p + "," + t;  // stops before salinity
            if (kind == 6) r.salinity = nan_v;
            want.push_back(r);
        }
        text += line + "\n";
    }
    text.pop_back();
    TempDir dir;
    CTD_Data c;
    c.load_ctd(dir.write("long.csv", text), 1, 3, 5, 2);
    ASSERT_GT(want.size(), 50000u);
    ASSERT_EQ(c.records.size(), want.size());
    auto same = [](double x, double y) { return std::isnan(y) ? std::isnan(x) : x == y; };
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_TRUE(same(c.records[k].time, want[k].time)) << k;
        ASSERT_TRUE(same(c.records[k].pressure, want[k].pressure)) << k;
        ASSERT_TRUE(same(c.records[k].temperature, want[k].temperature)) << k;
        ASSERT_TRUE(same(c.records[k].salinity, want[k].salinity)) << k;
    }
}

TEST(CtdFile, UnreadableFileLeavesTheRecords) {
    TempDir dir;
    CTD_Data c;
    c.load_ctd(dir.write("a.txt", "1 2 3 4 5\n"), 1, 3, 5, 2);
    EXPECT_THAT([&] { c.load_ctd(dir.path("missing.txt"), 1, 3, 5, 2); },
                ThrowsMessage<vx::Error>(StrEq("Unable to open file.\n" + dir.path("missing.txt") + ": No such file or directory")));
    EXPECT_EQ(c.records.size(), 1u);
    c.load_ctd(dir.path("a.txt"), 1, 3, 5, 2);  // a second file appends
    EXPECT_EQ(c.records.size(), 2u);
}

TEST(CtdMerge, NearestRecordInTimeWithTiesToTheEarlier) {
    VXH_Data d;
    for (double t : {-50.0, 0.0, 100.0, 200.0, 5000.0}) {
        VXH_Data::vxh_data s;
        s.time_ms = t;
        d.samples.push_back(s);
    }
    for (int k = 0; k <= 10; ++k) {
        CTD_Data::ctd_struct r{};
        r.time = 40.0 * k;
        r.temperature = k;
        d.ctd_raw.records.push_back(r);
    }
    d.merge_ctd();
    EXPECT_TRUE(d.ctd_merged);
    ASSERT_EQ(d.ctd_per_sample.records.size(), 5u);  // a meter-filled set gets its records here
    // 100 ms: 80 and 120 tie, 80 wins. Before the profile and after it: no values.
    const double expect[] = {nan_v, 0, 2, 5, nan_v};
    for (std::size_t n = 0; n < 5; ++n) {
        const auto& r = d.ctd_per_sample.records[n];
        if (std::isnan(expect[n])) {
            EXPECT_TRUE(std::isnan(r.temperature) && std::isnan(r.salinity) && std::isnan(r.pressure)) << n;
        } else {
            EXPECT_EQ(r.temperature, expect[n]) << n;
        }
        EXPECT_EQ(r.time, d.samples[n].time_ms);
    }
    EXPECT_EQ(d.ctd_unmatched, 2u);
    EXPECT_EQ(ctd_unmatched_text(d).rfind("2 of the 5 samples lie outside the CTD profile", 0), 0u)
        << ctd_unmatched_text(d);
}

// A profile whose temperature, salinity and pressure are known functions of time, sampled at
// 2 Hz with one long gap, against meter samples at 4 Hz that the lag moves: linear merging
// gives each sample the functions' values between the records (to the curvature of the
// functions), the nearest record is off by up to a quarter second's change, and the samples
// outside the profile or in the gap get none.
TEST(CtdMerge, LinearBetweenTheRecordsAroundEachSample) {
    auto temp = [](double t) { return 12.0 + 4.0 * std::sin(t / 20000.0); };
    auto saln = [](double t) { return 34.0 + t / 1e6; };
    auto pres = [](double t) { return 0.05 * t / 100.0; };  // 0.5 dbar/s
    VXH_Data d;
    for (double t = 0; t <= 60000; t += 250) {
        VXH_Data::vxh_data s;
        s.time_ms = t;
        d.samples.push_back(s);
    }
    // Records from 5 s to 50 s on the CTD's clock, with no records from 20 s to 28 s.
    for (double u = 5000; u <= 50000; u += 500) {
        if (u > 20000 && u < 28000) continue;
        d.ctd_raw.records.push_back({u, pres(u), saln(u), temp(u), 0});
    }
    d.ctd_lag_ms = 2000;  // CTD time u belongs to meter time u + 2 s
    struct Case {
        vx::core::CtdMerge merge;
        double max_gap_ms;
        std::size_t unmatched;  // outside 7 s to 52 s of the meter's clock, and in the gap
        double worst_temp;      // the largest error allowed within
    };
    const std::size_t before = 28, after = 32, in_gap = 31;  // 0..6.75 s, 52.25..60 s, 22.25..29.75 s
    const Case cases[] = {
        {vx::core::CtdMerge::linear, 5000, before + after + in_gap, 5e-4},
        {vx::core::CtdMerge::linear, 8000, before + after, 5e-4},  // the gap is bridged...
        {vx::core::CtdMerge::nearest, 5000, before + after, 5e-4},  // ...and a wrong method fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.merge == vx::core::CtdMerge::linear ? "linear " + std::to_string(c.max_gap_ms) : "nearest");
        d.ctd_merge = c.merge;
        d.ctd_max_gap_ms = c.max_gap_ms;
        d.merge_ctd();
        EXPECT_EQ(d.ctd_unmatched, c.unmatched);
        std::size_t none = 0;
        double worst = 0, worst_s = 0, worst_p = 0;
        for (std::size_t n = 0; n < d.samples.size(); ++n) {
            const auto& r = d.ctd_per_sample.records[n];
            const double t = d.samples[n].time_ms, u = t - 2000;
            const bool gap = u > 20000 && u < 28000;
            if (u < 5000 || u > 50000 || (gap && c.merge == vx::core::CtdMerge::linear && c.max_gap_ms < 8000)) {
                EXPECT_TRUE(std::isnan(r.temperature) && std::isnan(r.salinity) && std::isnan(r.pressure)) << t;
                ++none;
                continue;
            }
            if (gap) continue;  // bridged: a straight line over 8 s of a sine is not the sine
            worst = std::max(worst, std::fabs(r.temperature - temp(u)));
            worst_s = std::max(worst_s, std::fabs(r.salinity - saln(u)));
            worst_p = std::max(worst_p, std::fabs(r.pressure - pres(u)));
        }
        EXPECT_EQ(none, c.unmatched);
        if (c.merge == vx::core::CtdMerge::linear) {
            EXPECT_LT(worst, c.worst_temp);
            EXPECT_LT(worst_s, 1e-9);
            EXPECT_LT(worst_p, 1e-9);
        } else {
            EXPECT_GT(worst, 10 * c.worst_temp);
            EXPECT_GT(worst_p, 0.1);
        }
    }
}

// A record with a missing value gives NaN for that property only, to the samples merged with
// it, by either method.
TEST(CtdMerge, AMissingValueIsMissingForThatPropertyOnly) {
    VXH_Data d;
    for (double t : {0.0, 250.0, 500.0, 750.0, 1000.0}) {
        VXH_Data::vxh_data s;
        s.time_ms = t;
        d.samples.push_back(s);
    }
    d.ctd_raw.records = {{0, 1, 34, 10, 0}, {500, 2, nan_v, 11, 0}, {1000, 3, 35, 12, 0}};
    for (auto merge : {vx::core::CtdMerge::nearest, vx::core::CtdMerge::linear}) {
        d.ctd_merge = merge;
        d.merge_ctd();
        const auto& r = d.ctd_per_sample.records;
        EXPECT_EQ(d.ctd_unmatched, 0u);
        EXPECT_EQ(r[0].salinity, 34);
        EXPECT_TRUE(std::isnan(r[2].salinity));
        EXPECT_EQ(r[2].temperature, 11);
        EXPECT_EQ(r[4].salinity, 35);
        // 250 ms: nearest takes the earlier record of a tie; linear mixes both.
        EXPECT_EQ(r[1].temperature, merge == vx::core::CtdMerge::linear ? 10.5 : 10);
        EXPECT_EQ(std::isnan(r[1].salinity), merge == vx::core::CtdMerge::linear);
        EXPECT_EQ(r[3].pressure, merge == vx::core::CtdMerge::linear ? 2.5 : 2);
    }
}

// The first merge has neither samples nor records, the second has a sample but no records. Both
// must leave the flag false, since it tells users of the data that per-sample records exist.
TEST(CtdMerge, NothingToMergeChangesNothing) {
    VXH_Data d;
    d.merge_ctd();
    EXPECT_FALSE(d.ctd_merged);
    VXH_Data::vxh_data s;
    d.samples.push_back(s);
    d.merge_ctd();
    EXPECT_FALSE(d.ctd_merged);
    EXPECT_TRUE(d.ctd_per_sample.records.empty());
}

// Files chosen as CTD files by mistake are named for what they are; a CTD file's header of any
// length, in words or with separator lines, is not a reason.
TEST(CtdFile, AFileThatIsNotACtdFileSaysWhatItIs) {
    TempDir dir;
    vx::synth::Cast cast;
    const std::string data = dir.path("cast.txt");
    vx::synth::write_instrument_file(data, vx::synth::hyperspectral_meter(4), cast, 5, 4.0, 1);
    VXH_Data d;
    // The processed file and the water file are produced by the program's own writers from this
    // loaded data, so a change in either format that the check no longer recognises fails here.
    d.load(data, false);
    d.write_processed(dir.path("processed.dat"), false, false);
    d.write_water_file(dir.path("blank.wcf"), {}, 18.0);
    const std::string ctd = dir.path("ctd.csv");
    vx::synth::write_ctd_file(ctd, cast, 2.0, 2);
    std::string long_header;
    // A check that gave up after a shorter fixed number of lines would find no numbers here and
    // wrongly reject the file.
    for (int i = 0; i < 300; ++i) long_header += "* header line " + std::to_string(i) + "\n";
    // Paths are full but the messages start with the bare file name. The binary case passes its
    // length, 6, explicitly, because a string built from the pointer alone would end at the zero
    // byte after one character.
    const struct {
        std::string path;
        std::string problem;  // empty: may be a CTD file
    } cases[] = {
        {ctd, ""},
        {dir.write("plain.txt", "0 1 2 3 4\n"), ""},
        {dir.write("long.cnv", long_header + "*END*\n----\n0,1,2,3,4\n"), ""},
        {dir.path("missing.csv"), ""},  // load_ctd reports it
        {data, "cast.txt is not a CTD file: it is a data file of the vx meter."},
        {dir.path("processed.dat"), "processed.dat is not a CTD file: it is a processed vx data file."},
        {dir.path("blank.wcf"), "blank.wcf is not a CTD file: it is a water calibration file."},
        {dir.write("m.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(4))),
         "m.dev is not a CTD file: it is a device file of the vx meter."},
        {dir.write("cap.bin", std::string("\xff\x00\xff\x00\x01\x02", 6)),
         "cap.bin is not a CTD file: it holds binary data, not lines of text."},
        {dir.write("words.txt", "Station log\nwind from the west\nnothing measured\n"),
         "words.txt is not a CTD file: no line of numbers follows its header. A CTD file's data lines hold "
         "numbers only, separated by spaces, tabs or commas: time, pressure, temperature, salinity."},
    };
    for (const auto& c : cases) EXPECT_EQ(ctd_file_problem(c.path), c.problem) << c.path;
}

vx::core::SampleStore samples_at(double first, double step, int count) {
    vx::core::SampleStore out;
    out.resize(static_cast<std::size_t>(count));
    // The last time is first + step * (count - 1), so 240 samples from 0 in steps of 250 end at
    // 59750.
    for (int n = 0; n < count; ++n) out[static_cast<std::size_t>(n)].time_ms = first + step * n;
    return out;
}

std::vector<CTD_Data::ctd_struct> records_at(double first, double step, int count) {
    std::vector<CTD_Data::ctd_struct> out(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) out[static_cast<std::size_t>(n)].time = first + step * n;
    return out;
}

// 240 samples 250 ms apart (0 to 59750 ms) against profiles whose span is known: a sample on
// either end of the span lies within it, and half of the samples is enough.
TEST(CtdOverlap, CountsTheSamplesWithinTheProfilesSpan) {
    const auto samples = samples_at(0, 250, 240);
    // The rule under test is that twice the count within must reach the number of samples: 120 of
    // 240 passes and 119 fails. In the first case the sample at 59500 is the 239th and sits on the
    // span's end, so it still counts.
    const struct {
        std::vector<CTD_Data::ctd_struct> records;
        std::size_t within;
        bool enough;
    } cases[] = {
        {records_at(0, 500, 120), 239, true},      // 0 .. 59500 ms: the last sample lies beyond
        {records_at(0, 0.5, 120), 1, false},       // seconds instead of milliseconds: 0 .. 59.5
        {records_at(30000, 250, 120), 120, true},  // 30000 .. 59750: exactly half
        {records_at(30250, 250, 119), 119, false}, // 30250 .. 59750: one fewer
        {records_at(1e9, 500, 10), 0, false},      // another clock
        {{}, 0, false},
    };
    for (const auto& c : cases) {
        const CtdOverlap o = ctd_overlap(samples, c.records);
        EXPECT_EQ(o.samples, 240u);
        EXPECT_EQ(o.data_first, 0);
        EXPECT_EQ(o.data_last, 59750);
        EXPECT_EQ(o.within, c.within);
        EXPECT_EQ(o.enough(), c.enough) << o.within;
        // A count of 0 has two causes, a profile on another clock or no records at all, and this
        // flag tells them apart.
        EXPECT_EQ(o.ctd_empty, c.records.empty());
    }
    EXPECT_TRUE(ctd_overlap({}, records_at(0, 1, 3)).enough());  // nothing to merge
}

TEST(CtdOverlap, TheReportNamesBothSpansAndTheUnit) {
    const CtdOverlap o = ctd_overlap(samples_at(0, 250, 240), records_at(0, 0.5, 120));
    EXPECT_EQ(ctd_overlap_text(o),
              "Only 1 of the 240 samples lie within the CTD file's time span; the others would get no CTD values.\n"
              "Data times: 0 to 59750 ms.\n"
              "CTD times: 0 to 59.5.\n"
              "The CTD time must be on the meter's clock: in milliseconds, as the data's first column, or in seconds with "
                  "the time unit s.");
}

}  // namespace
