/*
 * Checks the processing library directly, without the command line, against synthetic records
 * whose true spectra, track, temperature and salinity are known. Record and FaultyRecord write
 * their files on construction and hand out jobs; process_underway turns a job into bins, and
 * misfit or judge reduces the result to figures a test can bound. Several tests run a deliberately
 * poorer method and require it to miss the bound, which shows that the bound can tell methods
 * apart. The records are shared through static functions and must not be changed. The parsers for
 * valve logs, NMEA and TSG files are tested on short texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include "data_qc.h"
#include "numfmt.h"
#include "synth.h"
#include "test_support.h"
#include "underway_job.h"
#include "vxh_data.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace vx::core;
using vxtest::TempDir;

// Three hours and 12 minutes at 1 Hz of a small hyperspectral meter with the valve, track and TSG files.
struct Record {
    // Declared before files, whose paths lie inside it.
    TempDir dir;
    vx::synth::Meter meter = vx::synth::hyperspectral_meter(30);
    vx::synth::Underway u;
    vx::synth::UnderwayFiles files;
    explicit Record(double filter_warming = 0.0) {
        // Has to be set before write_underway, which puts the effect into the files. The tests
        // later use the same u for the true values.
        u.filter_warming = filter_warming;
        files = {dir.path("flow.txt"), dir.path("valve.csv"), dir.path("ship.nmea"), dir.path("tsg.csv")};
        vx::synth::write_underway(files, meter, u, 7);
    }
    // Returns a fresh job each time, so a test can change its options without touching the shared
    // record.
    UnderwayJob job() const {
        UnderwayJob j;
        j.inputs = {files.data};
        j.start_time = u.start;
        j.switch_log = files.switch_log;
        j.nmea = files.nmea;
        j.tsg = files.tsg;
        return j;
    }
    // The generator's functions take seconds from the start, the results carry UTC milliseconds.
    double t_s(UtcMs t) const { return static_cast<double>(t - u.start) / 1000.0; }
};

// Built once and shared, since each construction writes a full record to disk. Tests that need
// other data build their own.
const Record& record() {
    static const auto r = std::make_unique<Record>();
    return *r;
}

// Root mean square errors at a blue wavelength and at the red chlorophyll peak, for absorption and
// for attenuation.
struct Misfit {
    double ap440, ap676, cp440, cp676;
};

// rms of the binned ap and cp against the generator's true values at each bin's time.
Misfit misfit(const Record& rec, const UnderwayResult& r) {
    // The a and c channels have wavelength axes of their own, so the index is looked up in each.
    const std::size_t a440 = nearest_index(440, r.a_wl), a676 = nearest_index(676, r.a_wl);
    const std::size_t c440 = nearest_index(440, r.c_wl), c676 = nearest_index(676, r.c_wl);
    double s[4] = {0, 0, 0, 0};
    std::vector<double> ap, cp;
    for (const UnderwayBin& b : r.bins) {
        rec.u.particles(rec.meter, rec.t_s(b.time), ap, cp);
        const double d[4] = {b.ap[a440] - ap[a440], b.ap[a676] - ap[a676], b.cp[c440] - cp[c440], b.cp[c676] - cp[c676]};
        for (int k = 0; k < 4; ++k) s[k] += d[k] * d[k];
    }
    // A result without bins gives 0/0, and the NaN fails an upper bound instead of passing as a
    // perfect fit.
    const double n = static_cast<double>(r.bins.size());
    return {std::sqrt(s[0] / n), std::sqrt(s[1] / n), std::sqrt(s[2] / n), std::sqrt(s[3] / n)};
}

TEST(Underway, RecoversTheKnownParticulateSpectraThroughDriftDissolvedMatterAndBubbles) {
    const Record& rec = record();
    const UnderwayResult r = process_underway(rec.job());
    // Three hours of one-minute bins, less the filtered periods and the flushes after them.
    EXPECT_GT(r.bins.size(), 140u);
    // 192 minutes less four times 10 filtered and 2 flushed leave 144; bins partly covered at the
    // edges of the periods can add a few.
    EXPECT_LT(r.bins.size(), 160u);
    EXPECT_EQ(r.filtered.size(), 4u);
    const Misfit m = misfit(rec, r);
    EXPECT_LT(m.ap440, 0.002);
    EXPECT_LT(m.ap676, 0.002);
    EXPECT_LT(m.cp440, 0.002);
    EXPECT_LT(m.cp676, 0.002);
    for (const UnderwayBin& b : r.bins) {
        // A bin with too few samples for a sound median is not to be written at all.
        EXPECT_GE(b.count, 10u);
        EXPECT_EQ(b.time % 60000, 0) << "bins are centred on whole minutes";
    }
}

// Methods that leave out what the filtered periods are there for must fail the same test.
TEST(Underway, MethodsThatSkipTheFilteredPeriodsFailTheKnownAnswer) {
    const Record& rec = record();
    // The raw a and c binned as if they were particulate: dissolved matter and drift stay in.
    {
        VXH_Data d;
        d.load(rec.files.data, false);
        const std::size_t a440 = nearest_index(440, d.a_wavelengths);
        double s = 0;
        std::size_t n = 0;
        std::vector<double> ap, cp;
        // One sample a minute is enough for an error this large.
        for (std::size_t k = 0; k < d.samples.size(); k += 60) {
            double since = 0;
            const double t = (d.samples[k].time_ms - d.samples[0].time_ms) / 1000.0;
            // filtered_at also sets since, the seconds since the valve last changed. Filtered
            // samples and the first 120 s after a change are skipped, so the error measured here
            // is not that of water still being flushed.
            if (rec.u.filtered_at(t, since) || since < 120) continue;
            rec.u.particles(rec.meter, t, ap, cp);
            const double e = d.samples[k].a[a440] - ap[a440];
            s += e * e;
            ++n;
        }
        // Five times the bound that the full processing keeps.
        EXPECT_GT(std::sqrt(s / static_cast<double>(n)), 0.01);
    }
    // Only the first filtered period, held for the whole record: the growing drift stays in.
    {
        UnderwayJob job = rec.job();
        TempDir dir;
        std::vector<ValveChange> log = read_switch_log(rec.files.switch_log);
        std::string text = "UTC,state\n";
        // Copies the first three changes of the log and leaves out the rest, so the later filtered
        // periods are unknown to the job.
        for (std::size_t k = 0; k < 3; ++k)
            text += format_utc(log[k].time) + (log[k].state == Flow::filtered ? ",filtered\n" : ",total\n");
        job.switch_log = dir.write("first_only.csv", text);
        const Misfit m = misfit(rec, process_underway(job));
        // One of the four figures over the bound is enough: the method then fails the test that
        // the full processing passes.
        EXPECT_GT(std::max({m.ap440, m.ap676, m.cp440, m.cp676}), 0.002);
    }
}

TEST(Underway, ScheduleInsteadOfTheSwitchLogGivesTheSameAnswerWhenTheFlushCoversTheValveDelay) {
    const Record& rec = record();
    UnderwayJob job = rec.job();
    // Without a log the job falls back on the schedule: every 60 minutes, for 10 minutes, starting
    // at minute 0 of the hour.
    job.switch_log.clear();
    job.schedule = {60, 10, 0};
    const UnderwayResult r = process_underway(job);
    const Misfit m = misfit(rec, r);
    EXPECT_LT(std::max({m.ap440, m.ap676, m.cp440, m.cp676}), 0.002);
    // The meter's clock and the schedule agree on when the filter was in.
    EXPECT_EQ(r.filtered.front().start, rec.u.start);
}

TEST(Underway, PositionsFollowTheTrackAndGapsGiveNoPosition) {
    const Record& rec = record();
    const UnderwayResult r = process_underway(rec.job());
    std::size_t in_gap = 0, placed = 0;
    for (const UnderwayBin& b : r.bins) {
        const double t = rec.t_s(b.time);
        // Bins strictly inside this window must have no position; the fixes on its two sides are
        // too far apart to interpolate between.
        const bool gap = t > rec.u.gps_gap_at_s - 1.0 && t < rec.u.gps_gap_at_s + rec.u.gps_gap_s;
        if (gap) {
            EXPECT_TRUE(std::isnan(b.lat) && std::isnan(b.lon)) << format_utc(b.time);
            ++in_gap;
            continue;
        }
        double lat = 0, lon = 0;
        rec.u.position(t, lat, lon);
        EXPECT_NEAR(b.lat, lat, 1e-5);
        EXPECT_NEAR(b.lon, lon, 1e-5);
        // Temperature and salinity come from the TSG file, not from the NMEA track, so they are
        // checked along with the position but do not depend on it.
        EXPECT_NEAR(b.temperature, rec.u.temperature(t), 0.002);
        EXPECT_NEAR(b.salinity, rec.u.salinity(t), 0.001);
        ++placed;
    }
    // Both kinds of bin have to occur, or the loop would have passed without testing one of them.
    EXPECT_GE(in_gap, 4u);
    EXPECT_GT(placed, 100u);
}

TEST(Underway, LineHeightChlorophyllMatchesTheTruth) {
    const Record& rec = record();
    const UnderwayResult r = process_underway(rec.job());
    // The same formula is applied to the true ap, so this test measures the error that ap passes
    // on. The formula itself is checked by hand-worked values in the LineHeight test.
    const LineHeight lh(r.a_wl);
    std::vector<double> ap, cp;
    double worst = 0;
    for (const UnderwayBin& b : r.bins) {
        rec.u.particles(rec.meter, rec.t_s(b.time), ap, cp);
        const double truth = lh.chl(ap.data());
        ASSERT_TRUE(std::isfinite(b.chl_lh));
        // The error is relative: the bound of 0.1 below means 10 % in the worst bin.
        worst = std::max(worst, std::fabs(b.chl_lh - truth) / truth);
    }
    EXPECT_LT(worst, 0.1);
}

// Water warmed in the filter housing leaves a temperature signal in ap and cp that the residual
// fit takes out; without the fit it spoils ap through the scattering correction.
TEST(Underway, TheResidualTemperatureFitTakesOutWaterWarmedByTheFilter) {
    // The filter housing warms the water by 1.5 deg C here. The record is static because both
    // cases read it.
    static const auto warm = std::make_unique<Record>(1.5);
    struct Case {
        bool fit;
        bool within;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.fit ? "with the fit" : "without the fit");
        UnderwayJob job = warm->job();
        job.options.temp_fit = c.fit;
        const UnderwayResult r = process_underway(job);
        const Misfit m = misfit(*warm, r);
        // One comparison serves both cases: without the fit the bound must be missed, with it
        // kept. If the first case began to pass, the record would no longer show that the fit is
        // needed.
        EXPECT_EQ(std::max({m.ap440, m.ap676, m.cp440, m.cp676}) < 0.002, c.within)
            << m.ap440 << " " << m.ap676 << " " << m.cp440 << " " << m.cp676;
        if (!c.fit) continue;
        std::vector<double> dT;
        for (const UnderwayBin& b : r.bins) {
            dT.push_back(b.t_fit);
            // The fit has to succeed for each sample of the bin, not for some of them.
            EXPECT_EQ(b.fit_count, b.count);
            EXPECT_LT(b.t_fit_res, 0.01);  // what the noise of the near-infrared values leaves
        }
        // Puts the median in the middle position without a full sort, so single bins at the edges
        // of a period do not decide the result.
        std::nth_element(dT.begin(), dT.begin() + static_cast<std::ptrdiff_t>(dT.size() / 2), dT.end());
        // The fit gives total minus filtered. The filtered water is the warmer one, hence the
        // minus sign.
        EXPECT_NEAR(dT[dT.size() / 2], -1.5, 0.1) << "the total water is 1.5 deg C colder than the filtered";
        EXPECT_EQ(r.counts.fit_not, 0u);
    }
}

// What the program's Cancel does: the job stops at its next report and gives no result.
TEST(Underway, ProgressThatSaysStopCancelsTheJob) {
    const Record& rec = record();
    std::uint64_t reports = 0, last_total = 0;
    // The first run returns true throughout and counts the reports, which gives the later runs
    // their places to stop.
    const UnderwayResult r = process_underway(rec.job(), [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_LE(done, total);
        last_total = total;
        ++reports;
        return true;
    });
    EXPECT_GT(reports, 1u);
    EXPECT_FALSE(r.bins.empty());
    // Stops at the first report, half way, and at the last but one. The number of reports must be
    // the same from run to run for these to be reached.
    for (std::uint64_t stop_at : {std::uint64_t{1}, reports / 2, reports - 1}) {
        std::uint64_t seen = 0;
        // Returns false on call number stop_at: for 1, the first call already gives 1 < 1. That
        // call has to be the last, which the count afterwards confirms.
        EXPECT_THROW(process_underway(rec.job(), [&](std::uint64_t, std::uint64_t) { return ++seen < stop_at; }), vx::Cancelled)
            << stop_at;
        EXPECT_EQ(seen, stop_at);
    }
    EXPECT_GT(last_total, 0u);
}

TEST(LineHeight, HandWorkedValuesAndNegativeHeights) {
    // The baseline runs from 650 to 715, and 676 lies 26 from the one and 39 from the other, which
    // gives the weights in the worked example below.
    const std::vector<double> wl = {600, 650, 676, 715, 730};
    const LineHeight lh(wl);
    struct Case {
        double a650, a676, a715, height, chl;
    };
    // aLH = 0.05 - (0.02 * 39 + 0 * 26) / 65 = 0.038; 157 * 0.038^1.22 = 2.90560
    const double nan_v = std::numeric_limits<double>::quiet_NaN();
    // The second case is a flat spectrum: height 0 gives chlorophyll 0, not NaN. In the third the
    // baseline at 676 is 0.03 * 39 / 65 = 0.018, above the 0.01 there, and a negative height has
    // no chlorophyll value.
    for (const Case& c : {Case{0.02, 0.05, 0.0, 0.038, 2.90560}, Case{0.01, 0.01, 0.01, 0.0, 0.0},
                          Case{0.03, 0.01, 0.0, 0.01 - 0.018, nan_v}}) {
        // The values at 600 and 730 are there to catch an index that is off by one; they must not
        // affect the height.
        const double ap[5] = {0.1, c.a650, c.a676, c.a715, 0.0};
        EXPECT_NEAR(lh.height(ap), c.height, 1e-12);
        if (std::isnan(c.chl)) EXPECT_TRUE(std::isnan(lh.chl(ap)));
        else EXPECT_NEAR(lh.chl(ap), c.chl, 1e-4);
    }
    EXPECT_THAT([] { LineHeight bad({676}); }, ThrowsMessage<vx::Error>(HasSubstr("three a wavelengths")));
}

TEST(Underway, NoFilteredPeriodIsRefusedSayingHowMuchTheLogCovers) {
    const Record& rec = record();
    UnderwayJob job = rec.job();
    TempDir dir;
    // A log from another day: it covers none of the data.
    job.switch_log = dir.write("other_day.csv", "UTC,state\n2026-12-30T00:00:00Z,filtered\n2026-12-30T00:10:00Z,total\n");
    EXPECT_THAT([&] { process_underway(job); },
                ThrowsMessage<vx::Error>(AllOf(HasSubstr("No filtered period"), HasSubstr("covers 0.0 h of the data's 3.2 h"))));
}

TEST(SwitchLog, ReadsStatesByNameOrNumberAndNamesTheBadLine) {
    // The lines differ on purpose: a number with a leading space, a comment, a fraction of a
    // second, a capital letter, a space for the T with no Z, and a CR before the line break.
    const auto log = parse_switch_log("UTC,state\n2027-01-01T00:00:00Z,total\n2027-01-01T00:00:10Z, 1\n"
                                      "# comment\n2027-01-01T00:10:00.5Z,Total\n2027-01-01 00:20:00,filtered\r\n",
                                      "v.csv");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].state, Flow::filtered);
    EXPECT_EQ(log[2].state, Flow::total);
    // Ten minutes and the half second of the third entry, so the fraction is kept.
    EXPECT_EQ(log[2].time - log[0].time, 600500);
    EXPECT_EQ(log[3].state, Flow::filtered);
    struct Bad {
        const char* text;
        const char* says;
    };
    for (const Bad& b : {Bad{"2027-01-01T00:00:00Z,open\n", "line 1: the state \"open\""},
                         Bad{"UTC,state\n2027-01-01T00:00:00Z,total\nyesterday,total\n", "line 3: \"yesterday\""},
                         Bad{"2027-01-01T00:00:00Z\n", "line 1: no state"}})
        EXPECT_THAT([&] { parse_switch_log(b.text, "v.csv"); }, ThrowsMessage<vx::Error>(HasSubstr(b.says))) << b.text;
}

TEST(SwitchLog, SchedulesStartOnTheirMinuteOfEveryHour) {
    const UtcMs day = *parse_utc("2027-01-04T00:00:00Z");
    struct Case {
        FilterSchedule s;
        const char* first_filtered_after_1h;
        const char* next_total;
    };
    // The three numbers are the interval, the length and the starting minute, all in minutes. {30,
    // 6, 5} filters from minute 5 to 11 and from 35 to 41 of each hour.
    for (const Case& c : {Case{{60, 10, 0}, "2027-01-04T01:00:00Z", "2027-01-04T01:10:00Z"},
                          Case{{30, 6, 5}, "2027-01-04T01:05:00Z", "2027-01-04T01:11:00Z"}}) {
        const ValvePeriods p(schedule_changes(c.s, day, day + 3 * 3600000));
        const auto& ch = p.changes();
        // The change at exactly one hour counts, as {60, 10, 0} switches at 01:00:00 itself.
        auto it = std::find_if(ch.begin(), ch.end(), [&](const ValveChange& v) { return v.time >= day + 3600000; });
        ASSERT_NE(it, ch.end());
        EXPECT_EQ(format_utc(it->time, false), c.first_filtered_after_1h);
        EXPECT_EQ(it->state, Flow::filtered);
        EXPECT_EQ(format_utc((it + 1)->time, false), c.next_total);
        EXPECT_EQ(p.at(it->time + 1000).state, Flow::filtered);
        // since is in milliseconds from the change that put the valve in its present state.
        EXPECT_EQ(p.at(it->time + 1000).since, 1000);
    }
    // A filtered time equal to the interval would leave no total water. It is refused even though
    // the span asked for is empty.
    EXPECT_THAT([&] { schedule_changes({10, 10, 0}, day, day); }, ThrowsMessage<vx::Error>(HasSubstr("shorter than")));
}

TEST(Nmea, ChecksumsValidityAndDatesOfGgaFromTheLastRmc) {
    auto sentence = [](const std::string& body) {
        // The NMEA checksum is the exclusive or of the characters between $ and *, written as two
        // hex digits. It stays below 256, so the text fits the buffer with room to spare.
        unsigned x = 0;
        for (char ch : body) x ^= static_cast<unsigned char>(ch);
        char t[8];
        std::snprintf(t, sizeof t, "*%02X", x);
        return "$" + body + t;
    };
    std::string text;
    // GGA carries a time of day but no date, and no RMC has come before it, so this fix is counted
    // as undated and left out.
    text += sentence("GPGGA,235958.00,4712.0000,N,00824.0000,W,1,08,1.0,5,M,48,M,,") + "\n";  // no date yet
    // The stamp in front is the time of reception and is kept apart from the fix time. The date
    // field 040127 is 4 January 2027, and 4712.0000 is 47 degrees 12 minutes, or 47.2.
    text += "2027-01-04T23:59:59.100Z " + sentence("GPRMC,235959.00,A,4712.0000,N,00824.0000,W,10,45,040127,,,A") + "\r\n";
    // The time of day is smaller than that of the RMC before it, so the date moves on to 5
    // January. South gives a minus sign: 47 + 12.3 / 60 = 47.205.
    text += sentence("GNGGA,000000.50,4712.3000,S,00824.6000,E,2,08,1.0,5,M,48,M,,") + "\n";  // past midnight
    text += sentence("GPRMC,000001.00,V,4712.0000,N,00824.0000,W,10,45,050127,,,N") + "\n";  // invalid fix
    text += sentence("GPGGA,000002.00,4712.0000,N,00824.0000,W,0,00,,,M,,M,,") + "\n";     // no fix
    std::string corrupt = sentence("GPRMC,000003.00,A,4712.0000,N,00824.0000,W,10,45,050127,,,A");
    // Changes the latitude from 4712 to 4912 after the checksum was made. Unchecked, it would be a
    // plausible position two degrees away.
    corrupt[20] = '9';
    text += corrupt + "\n";
    text += "$GPRMC,000004.00,A,4712.0000,N,00824.0000,W,10,45,050127,,,A\n";  // no checksum
    const NmeaTrack t = parse_nmea(text);
    ASSERT_EQ(t.fixes.size(), 2u);
    EXPECT_EQ(format_utc(t.fixes[0].time), "2027-01-04T23:59:59.000Z");
    EXPECT_EQ(format_utc(t.fixes[0].received), "2027-01-04T23:59:59.100Z");
    EXPECT_NEAR(t.fixes[0].lat, 47.2, 1e-12);
    EXPECT_NEAR(t.fixes[0].lon, -8.4, 1e-12);
    EXPECT_EQ(format_utc(t.fixes[1].time), "2027-01-05T00:00:00.500Z");
    EXPECT_NEAR(t.fixes[1].lat, -47.205, 1e-12);
    EXPECT_NEAR(t.fixes[1].lon, 8.41, 1e-12);
    EXPECT_EQ(t.undated, 1u);
    // The RMC with status V and the GGA with fix quality 0.
    EXPECT_EQ(t.invalid, 2u);
    // The altered sentence and the one with no checksum at all: a missing checksum is treated like
    // a wrong one.
    EXPECT_EQ(t.bad_checksum, 2u);
    EXPECT_THAT(t.warning(), HasSubstr("2 with a wrong or missing checksum"));
}

TEST(Nmea, PositionsInterpolateAcrossShortGapsOnly) {
    // The first two fixes are 10 s apart on either side of the 180th meridian, the last two 90 s
    // apart, longer than the 60 s allowed below.
    std::vector<Fix> f = {{0, 0, 10.0, 179.5}, {10000, 0, 10.1, -179.5}, {100000, 0, 11.0, -179.0}};
    struct Case {
        UtcMs t;
        double lat, lon;
    };
    const double nan_v = std::numeric_limits<double>::quiet_NaN();
    // Half way between 179.5 and -179.5 is 180, not 0: longitude takes the short way round.
    // Exactly on a fix its own position is returned, and before the first or after the last there
    // is none.
    for (const Case& c : {Case{5000, 10.05, 180.0}, Case{2500, 10.025, 179.75}, Case{10000, 10.1, -179.5},
                          Case{50000, nan_v, nan_v}, Case{-1, nan_v, nan_v}, Case{100001, nan_v, nan_v}}) {
        const LatLon p = position_at(f, c.t, 60000);
        if (std::isnan(c.lat)) {
            EXPECT_TRUE(std::isnan(p.lat) && std::isnan(p.lon)) << c.t;
        } else {
            EXPECT_NEAR(p.lat, c.lat, 1e-12) << c.t;
            EXPECT_NEAR(std::fabs(p.lon), std::fabs(c.lon), 1e-9) << c.t;  // 180 and -180 are one meridian
        }
    }
}

TEST(Tsg, ColumnsAreFoundByName) {
    // The columns are in another order and in mixed case. An empty salinity becomes NaN and the
    // row is kept, since its temperature is still of use.
    const auto r = parse_tsg("salinity,UTC,Temperature\n35.1,2027-01-01T00:00:00Z,14.25\n,2027-01-01T00:00:10Z,14.5\n", "t.csv");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_DOUBLE_EQ(r[0].temperature, 14.25);
    EXPECT_DOUBLE_EQ(r[0].salinity, 35.1);
    EXPECT_TRUE(std::isnan(r[1].salinity));
    EXPECT_THAT([] { parse_tsg("time,temp\n", "t.csv"); }, ThrowsMessage<vx::Error>(HasSubstr("UTC, temperature and salinity")));
}

}  // namespace

namespace {

// The particle size slope and POC of every bin against those of the record's known cp: the
// power law fitted to the true spectrum at the bin's time, and 381 x its cp(660).
TEST(UnderwayProducts, SlopeAndCarbonMatchTheKnownSpectra) {
    const Record& rec = record();
    const UnderwayResult r = process_underway(rec.job());
    // Built on the result's own c wavelengths, so the true spectrum and the bins are evaluated at
    // the same channel.
    const vx::core::Poc poc(r.c_wl);
    std::vector<double> ap, cp;
    double worst_gamma = 0, worst_poc = 0;
    for (const UnderwayBin& b : r.bins) {
        rec.u.particles(rec.meter, rec.t_s(b.time), ap, cp);
        const auto truth = vx::core::fit_power_law(r.c_wl, cp.data(), cp.size());
        ASSERT_TRUE(std::isfinite(b.gamma));
        // The slope is compared by its absolute error, the carbon by its relative one: the bounds
        // below are 0.05 in the exponent and 2 %.
        worst_gamma = std::max(worst_gamma, std::fabs(b.gamma - truth.gamma));
        worst_poc = std::max(worst_poc, std::fabs(b.poc - poc.poc(cp.data())) / poc.poc(cp.data()));
        EXPECT_GT(b.gamma_r2, 0.9);
    }
    EXPECT_LT(worst_gamma, 0.05);
    EXPECT_LT(worst_poc, 0.02);
}

}  // namespace

namespace {

// A clean underway record (no bubbles) at 1 Hz with faults put into its data file by sample
// number: bubbles of one and of two samples, a stuck stream, a value the meter cannot give and a
// sample cut short, in total periods, and a bubble in a filtered period after its flush.
struct FaultyRecord {
    TempDir dir;
    vx::synth::Meter meter = vx::synth::hyperspectral_meter(30);
    vx::synth::Underway u;
    vx::synth::UnderwayFiles files;
    // The sample numbers that judge expects to be flagged. Each fault put into the file must be
    // entered here, or its flag counts against the clean samples.
    std::set<std::size_t> faulty;
    // At 1 Hz a sample number is also the seconds since the start. 7600 is 400 s into the filtered
    // period that begins at 7200, past its 120 s of flushing; the other three lie in total water.
    static constexpr std::size_t impossible = 4600, cut = 5000, stuck = 3000, filtered_bubble = 7600;

    FaultyRecord() {
        // The generator's own bubbles are turned off, so the injected faults are the ones a flag
        // can be due to.
        u.bubbles = 0.0;
        files = {dir.path("flow.txt"), dir.path("valve.csv"), "", ""};
        vx::synth::write_underway(files, meter, u, 11);
        std::vector<std::string> lines;
        std::istringstream in(vxtest::read_file(files.data));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // The line starting with 5000 ms holds sample 0, so lines[first + n] is sample n in the
        // lambdas below.
        const auto first = static_cast<std::size_t>(
            std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("5000\t", 0) == 0; }) -
            lines.begin());
        const std::size_t nc = meter.c_wl.size(), na = meter.a_wl.size();
        auto fields = [&](std::size_t n) {
            std::vector<std::string> f;
            std::istringstream s(lines[first + n]);
            for (std::string x; std::getline(s, x, '\t');) f.push_back(x);
            return f;
        };
        // Writes the fields back over the sample's line, with a tab after each, the last included.
        auto join = [&](std::size_t n, const std::vector<std::string>& f) {
            std::string l;
            for (const std::string& x : f) l += x + '\t';
            lines[first + n] = l;
        };
        // The line: time, c values, a values, then the meter's temperature and pressure columns.
        auto bubble = [&](std::size_t n, double size) {
            std::vector<std::string> f = fields(n);
            // A bubble raises each c value by size and each a value by 0.3 of it: 0.08 adds 0.08
            // to c and 0.024 to a. Field 0, the time, is not touched.
            for (std::size_t i = 1; i <= nc + na; ++i) f[i] = vx::fmt_g(std::stod(f[i]) + (i <= nc ? size : 0.3 * size));
            join(n, f);
            faulty.insert(n);
        };
        for (std::size_t n : {1500u, 2600u}) bubble(n, 0.08);
        // Bubbles over two neighbouring samples, which a short running median cannot tell from the
        // signal.
        for (std::size_t n : {1800u, 6000u}) bubble(n, 0.06), bubble(n + 1, 0.07);
        bubble(2200, 1.5);
        bubble(filtered_bubble, 0.5);
        const std::vector<std::string> stuck_on = fields(stuck);
        for (std::size_t n = stuck + 1; n <= stuck + 6; ++n) {
            std::vector<std::string> f = stuck_on;
            // The values are repeated but each line keeps its own time, so the clock runs on while
            // the stream is stuck. Sample 3000 itself is a true reading and is not entered as
            // faulty.
            f[0] = fields(n)[0];
            join(n, f);
            faulty.insert(n);
        }
        std::vector<std::string> f = fields(impossible);
        // The a values start at field 1 + nc, so this is the tenth of them.
        f[nc + 10] = "55";
        join(impossible, f);
        faulty.insert(impossible);
        f = fields(cut);
        // Keeps the time, the c values and half of the a values, like a line broken off in
        // transmission.
        f.resize(1 + nc + na / 2);
        join(cut, f);
        faulty.insert(cut);
        std::string text;
        for (const std::string& l : lines) text += l + '\n';
        // Overwrites the data file that files.data names; the valve log stays as generated.
        dir.write("flow.txt", text);
    }
    UnderwayJob job(const QcConfig& qc = {}, int drop = 0) const {
        UnderwayJob j;
        j.inputs = {files.data};
        j.switch_log = files.switch_log;
        j.options.qc = qc;
        j.options.qc_drop = drop;
        // Makes the result carry the flags of single samples, which judge and the tests below
        // read.
        j.keep_sample_flags = true;
        return j;
    }
};

const FaultyRecord& faulty_record() {
    static const auto r = std::make_unique<FaultyRecord>();
    return *r;
}

// Whether flags are what the faults call for: every fault 3 or worse, the impossible value and the
// short sample 4, and at least 95 % of the clean samples passed.
struct Verdict {
    std::vector<std::size_t> missed;
    double clean_passed = 0.0;
    bool sound() const { return missed.empty() && clean_passed >= 0.95; }
};
// Compares the flag of each sample with the list of injected faults. The sample's position in q
// must be its number in the record, which holds as long as no line is dropped on loading.
Verdict judge(const FaultyRecord& rec, const QcResult& q) {
    Verdict v;
    std::size_t clean = 0, passed = 0;
    for (std::size_t n = 0; n < q.aggregate.size(); ++n) {
        const int f = static_cast<int>(q.aggregate[n]);
        if (rec.faulty.count(n)) {
            const bool hard = n == FaultyRecord::impossible || n == FaultyRecord::cut;
            // A merely suspect flag (3) is enough for a bubble or a stuck sample, but not for the
            // two faults that cannot be real readings.
            if (hard ? f != 4 : f < 3) v.missed.push_back(n);
            continue;
        }
        ++clean;
        // A clean sample left unevaluated (2) does not count as passed either.
        passed += f == 1;
    }
    v.clean_passed = static_cast<double>(passed) / static_cast<double>(clean);
    return v;
}

std::size_t test_of(QcTest t) { return static_cast<std::size_t>(t); }

TEST(UnderwayQualityFlags, InjectedFaultsAreFlaggedWhereTheyAreAndCleanSamplesPass) {
    const FaultyRecord& rec = faulty_record();
    const UnderwayResult r = process_underway(rec.job());
    // One flag for each second of the record; even the sample cut short must keep its place, or
    // the numbers after it would shift.
    ASSERT_EQ(r.qc.aggregate.size(), static_cast<std::size_t>(rec.u.duration_s));
    const Verdict v = judge(rec, r.qc);
    EXPECT_TRUE(v.missed.empty()) << ::testing::PrintToString(v.missed);
    EXPECT_GE(v.clean_passed, 0.95);
    const auto& t = r.qc.tests;
    EXPECT_EQ(t[FaultyRecord::impossible][test_of(QcTest::gross_range)], QcFlag::fail);
    EXPECT_EQ(t[FaultyRecord::cut][test_of(QcTest::missing)], QcFlag::fail);
    EXPECT_EQ(t[2200][test_of(QcTest::spike)], QcFlag::fail);
    // The last of the stuck samples has a long enough run of equal values behind it to fail, while
    // the first one, tested next, has none.
    EXPECT_EQ(t[FaultyRecord::stuck + 6][test_of(QcTest::flat_line)], QcFlag::fail);
    EXPECT_EQ(t[FaultyRecord::stuck][test_of(QcTest::flat_line)], QcFlag::pass);
    EXPECT_NE(t[FaultyRecord::filtered_bubble][test_of(QcTest::spike)], QcFlag::pass);
    // The spectral tests judge the particulate spectra of total samples only, and pass clean ones.
    for (QcTest s : {QcTest::nir_offset, QcTest::line_height, QcTest::power_law}) {
        EXPECT_EQ(t[2400][test_of(s)], QcFlag::pass) << qc_test_name(s);
        EXPECT_EQ(t[FaultyRecord::filtered_bubble + 10][test_of(s)], QcFlag::not_evaluated) << qc_test_name(s);
    }
}

TEST(UnderwayQualityFlags, AShortRunningMedianMissesTheTwoSampleBubbles) {
    // A median of three samples is pulled up by a bubble of two: that method misses faults the
    // default one catches.
    const FaultyRecord& rec = faulty_record();
    QcConfig narrow;
    // Of a clean value and bubbles of 0.06 and 0.07 the median is the one raised by 0.06, so the
    // bubble is compared with itself and hardly stands out.
    narrow.spike_window = 3;
    const Verdict v = judge(rec, process_underway(rec.job(narrow)).qc);
    EXPECT_FALSE(v.sound());
    EXPECT_THAT(v.missed, ::testing::IsSupersetOf({1800u, 1801u, 6000u, 6001u}));
}

TEST(UnderwayQualityFlags, TheSpectralTestsOnTheSpectraAsMeasuredFailCleanSamples) {
    // The spectral tests are meant for particulate spectra. On the water as the meter measures it
    // (dissolved matter and drift in both the total and the filtered water) the filtered water's
    // attenuation follows no power law, and clean filtered samples are flagged by the score.
    const FaultyRecord& rec = faulty_record();
    VXH_Data d;
    d.load(rec.files.data, false);
    // The same tests with default settings, but on the spectra as loaded, with no filtered water
    // subtracted.
    const QcResult measured = vx::core::run_qc(d);
    const QcResult ours = process_underway(rec.job()).qc;
    auto filtered_flagged = [&](const QcResult& q) {
        std::size_t filtered = 0, flagged = 0;
        double since = 0;
        for (std::size_t n = 0; n < q.aggregate.size(); ++n) {
            // Injected faults are skipped, so a flag counted here is on a clean sample. The sample
            // number serves as the time in seconds, which holds at 1 Hz.
            if (rec.faulty.count(n) || !rec.u.filtered_at(static_cast<double>(n), since)) continue;
            ++filtered;
            flagged += q.aggregate[n] != QcFlag::pass;
        }
        return static_cast<double>(flagged) / static_cast<double>(filtered);
    };
    EXPECT_GT(filtered_flagged(measured), 0.2);
    EXPECT_LT(filtered_flagged(ours), 0.01);
    EXPECT_FALSE(judge(rec, measured).sound());
}

// Bins carry flags from those of the samples they hold: a fault or two among sixty samples leaves
// the median sound and the bin passes, saying how many samples were flagged; past bin_share the
// test flags the bin. Told to, binning leaves out the failed samples, of the filtered medians too.
TEST(UnderwayQualityFlags, BinsTakeTheirFlagsFromTheirSamplesAndLeaveOutThoseFailed) {
    const FaultyRecord& rec = faulty_record();
    // Finds the bin by rounding the sample's time to the nearest minute: sample 4600 is at 76 min
    // 40 s and belongs to the bin at 77 min. The reference returned points into r, so r must
    // outlive its use; a temporary result lasts to the end of the statement.
    auto bin_of = [&](const UnderwayResult& r, std::size_t n) -> const UnderwayBin& {
        const UtcMs t = rec.u.start + static_cast<UtcMs>(n) * 1000;
        const UtcMs centre = (t + 30000) / 60000 * 60000;
        const auto it = std::find_if(r.bins.begin(), r.bins.end(), [&](const UnderwayBin& b) { return b.time == centre; });
        if (it == r.bins.end()) throw std::runtime_error("no bin holds sample " + std::to_string(n));
        return *it;
    };
    const std::size_t gross = test_of(QcTest::gross_range), flat = test_of(QcTest::flat_line);
    const UnderwayResult kept = process_underway(rec.job());
    const UnderwayBin& impossible = bin_of(kept, FaultyRecord::impossible);
    // One failed sample of sixty is a share of under 2 %, below the default bin_share, so the bin
    // passes and the sample appears in fail_samples alone.
    EXPECT_EQ(impossible.qc.tests[gross], QcFlag::pass);
    EXPECT_EQ(impossible.qc.aggregate, QcFlag::pass);
    EXPECT_EQ(impossible.qc.fail_samples, 1u);
    EXPECT_EQ(bin_of(kept, FaultyRecord::stuck).qc.fail_samples, 6u);
    EXPECT_EQ(bin_of(kept, 2400).qc.fail_samples + bin_of(kept, 2400).qc.suspect_samples, 0u);
    std::size_t flagged_bins = 0;
    for (const UnderwayBin& b : kept.bins) flagged_bins += b.qc.aggregate != QcFlag::pass;
    EXPECT_EQ(flagged_bins, 0u);

    QcConfig strict;
    // With a share of zero a single failed sample is enough to flag the bin.
    strict.bin_share = 0.0;
    const UnderwayResult any = process_underway(rec.job(strict));
    EXPECT_EQ(bin_of(any, FaultyRecord::impossible).qc.tests[gross], QcFlag::fail);
    EXPECT_EQ(bin_of(any, FaultyRecord::stuck).qc.tests[flat], QcFlag::fail);
    EXPECT_EQ(bin_of(any, FaultyRecord::stuck).qc.aggregate, QcFlag::fail);
    QcConfig tenth;
    tenth.bin_share = 0.1;  // six stuck samples of sixty are not more than a tenth
    EXPECT_EQ(bin_of(process_underway(rec.job(tenth)), FaultyRecord::stuck).qc.tests[flat], QcFlag::pass);

    const UnderwayResult dropped = process_underway(rec.job({}, 4));
    // The dropped run is compared with the kept one, whose count includes the failed sample.
    EXPECT_EQ(bin_of(dropped, FaultyRecord::impossible).count, impossible.count - 1);
    EXPECT_EQ(bin_of(dropped, FaultyRecord::stuck).count, bin_of(kept, FaultyRecord::stuck).count - 6);
    for (const UnderwayBin& b : dropped.bins) EXPECT_EQ(b.qc.fail_samples, 0u);
    std::size_t failed_total = 0;
    for (const UnderwayBin& b : kept.bins) failed_total += b.qc.fail_samples;
    // Samples left out are counted over the whole record, and the sum must agree with the failures
    // the first run saw in its bins.
    EXPECT_EQ(dropped.counts.qc_left_out_total, failed_total);
    EXPECT_EQ(dropped.counts.qc_left_out_filtered, 1u);  // the bubble in the filtered water
    EXPECT_EQ(kept.counts.qc_left_out_total + kept.counts.qc_left_out_filtered, 0u);
    // underway_choices gives the name and value pairs that describe a run; the number of samples
    // left out has to be among them.
    const auto choices = underway_choices(rec.job({}, 4), dropped);
    const auto left = std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.first == "qc_left_out"; });
    ASSERT_NE(left, choices.end());
    EXPECT_EQ(left->second, std::to_string(failed_total) + " total and 1 filtered samples of the whole record");
}

}  // namespace
