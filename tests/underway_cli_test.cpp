/*
 * Runs the command-line program as a user would and checks its exit code, its messages and the
 * files it writes against a synthetic cruise whose true values are known. Generated has the
 * program's own generate command write the data, valve log, NMEA and TSG files; Truth rebuilds the
 * same record in the test process, so output can be compared with the generator's formulas. The
 * record made by generated() is shared by several tests and is read-only for them; each test
 * writes into a TempDir of its own. NetCDF output is read back through NcRead, tables as lines of
 * text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "nc_read.h"
#include "numfmt.h"
#include "synth.h"
#include "run_command.h"
#include "test_support.h"
#include "utc_time.h"
#include "vxh_data.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vxtest::TempDir;
namespace fs = std::filesystem;

using CliRun = vxtest::CommandRun;

// Failures come back in the result's code and err instead of as exceptions, so the tests of
// refused input can inspect them.
CliRun cli(const TempDir& dir, const std::vector<std::string>& args) { return vxtest::run_command(dir, VELTRAX_CLI, args); }

// The record `generate --underway --rate 1 --wavelengths 30` writes, as the generator knows it.
struct Truth {
    vx::synth::Meter meter = vx::synth::hyperspectral_meter(30);
    vx::synth::Underway u;
    // Has to match the --rate 1 that Generated passes, as the 30 above matches --wavelengths 30.
    // Changing one side alone makes these values describe another record.
    Truth() { u.rate_hz = 1.0; }
    // Bin times are UTC milliseconds, while the generator's functions take seconds from the start
    // of the record.
    double t_s(double utc_ms) const { return (utc_ms - static_cast<double>(u.start)) / 1000.0; }
};

// One run of the generate command and the paths of its four files. dir is declared before the
// paths because their initialisers call dir.path, and members are initialised in the order of
// declaration.
struct Generated {
    TempDir dir;
    std::string data = dir.path("flow.txt"), log = dir.path("valve.csv"), nmea = dir.path("ship.nmea"), tsg = dir.path("tsg.csv");
    Generated(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"generate", "--underway", "-o", data, "--switch-log", log, "--nmea", nmea,
                                         "--tsg", tsg, "--rate", "1", "--wavelengths", "30", "--seed", "3"};
        // Extra arguments go after the fixed ones; PiecesOfARecordAndDaysOfACruise uses this to
        // set a start time.
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun r = cli(dir, args);
        // Throwing ends the calling test here, with the command's own message, before it can
        // compare against files that were not written.
        if (r.code != 0) throw std::runtime_error(r.err);
    }
};

// The record is generated on the first call and reused by later tests in the same process. If the
// constructor throws, the static stays uninitialised and the next call tries again.
const Generated& generated() {
    static const auto g = std::make_unique<Generated>();
    return *g;
}

// Root mean square difference, over the bins, between a spectrum variable in the file and the
// generator's value at the wavelength nearest nm. A NaN in the data, or a file without bins (0/0),
// gives NaN, and a NaN fails the EXPECT_LT of the caller.
double rms_at(const vxtest::NcRead& nc, const char* var, const char* wl_var, double nm, const Truth& truth) {
    const std::vector<double> t = nc.doubles("time"), v = nc.doubles(var), wl = nc.doubles(wl_var);
    const std::size_t k = nearest_index(nm, wl), w = wl.size();
    double s = 0;
    std::vector<double> ap, cp;
    for (std::size_t b = 0; b < t.size(); ++b) {
        truth.u.particles(truth.meter, truth.t_s(t[b]), ap, cp);
        // The variable is read as one flat array, bin by bin: with 30 wavelengths, bin 4 starts at
        // 4 * 30 = 120. A name other than "ap" is compared with the true cp.
        const double e = v[b * w + k] - (std::string(var) == "ap" ? ap : cp)[k];
        s += e * e;
    }
    return std::sqrt(s / static_cast<double>(t.size()));
}

TEST(UnderwayCommand, WritesATrajectoryWhoseOneMinuteApAndCpMatchTheKnownValues) {
    const Generated& g = generated();
    TempDir dir;
    const std::string out = dir.path("cruise.nc");
    // Both attributes set here are checked below: project comes through unchanged, while title is
    // also given by --attr, which has to win.
    const std::string meta = dir.write("cruise.meta", "project = Fjord optics\ntitle = from the file\n");
    const CliRun r = cli(dir, {"underway", g.data, "--switch-log", g.log, "--nmea", g.nmea, "--tsg", g.tsg, "--flush",
                               "120", "--bin", "60", "--scat", "proportional", "-o", out, "--meta", meta, "--attr",
                               "title=Fjord crossing"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The run succeeds and still has to report the NMEA sentences it could not use.
    EXPECT_THAT(r.err, HasSubstr("wrong or missing checksum"));
    const vxtest::NcRead nc(out);
    const Truth truth;
    for (const char* var : {"ap", "cp"})
        for (double nm : {440.0, 676.0}) EXPECT_LT(rms_at(nc, var, var[0] == 'a' ? "wavelength_a" : "wavelength_c", nm, truth), 0.002) << var << nm;
    // A null variable name asks for an attribute of the file itself instead of one of a variable.
    EXPECT_EQ(nc.text(nullptr, "featureType"), "trajectory");
    // The user's own attributes, --attr over --meta, over the program's.
    EXPECT_EQ(nc.text(nullptr, "title"), "Fjord crossing");
    EXPECT_EQ(nc.text(nullptr, "project"), "Fjord optics");
    EXPECT_EQ(nc.text(nullptr, "Conventions"), "CF-1.8, ACDD-1.3");
    EXPECT_EQ(nc.text("time", "units"), "milliseconds since 1970-01-01T00:00:00Z");
    EXPECT_EQ(nc.text(nullptr, "scattering_correction"), "proportional");
    EXPECT_EQ(nc.text(nullptr, "flush_s"), "120");
    // The record lasts 3.2 hours with a filtered period at the start of each hour, so at 0, 60,
    // 120 and 180 minutes. ag holds one spectrum of 30 values for each of them.
    EXPECT_EQ(nc.dim("time_filtered"), 4u);
    EXPECT_EQ(nc.doubles("ag").size(), 4u * 30u);
    const std::vector<double> t = nc.doubles("time"), lat = nc.doubles("lat"), lon = nc.doubles("lon");
    std::size_t placed = 0;
    for (std::size_t b = 0; b < t.size(); ++b) {
        // A bin in the feed's outage has NaN for its position. It is skipped here and accounted
        // for by the two bounds on placed below.
        if (std::isnan(lat[b])) continue;
        double la = 0, lo = 0;
        truth.u.position(truth.t_s(t[b]), la, lo);
        EXPECT_NEAR(lat[b], la, 1e-5);
        EXPECT_NEAR(lon[b], lo, 1e-5);
        ++placed;
    }
    // At most seven bins may lack a position, and at least one must, or the outage was bridged by
    // interpolation.
    EXPECT_GT(placed, t.size() - 8);
    EXPECT_LT(placed, t.size());  // the feed's outage
    // xarray, as the users read it, decodes the times as dates.
    if (std::system("/usr/bin/python3 -c 'import xarray' 2>/dev/null") == 0) {
        // The first 19 characters are date and time down to the second, without the fraction numpy
        // prints after them. This part runs where xarray can be imported and is passed over
        // elsewhere.
        const std::string py = "import xarray; ds = xarray.open_dataset('" + out + "'); print(str(ds.time.values[0])[:19]); print(ds.time.dtype)";
        // shell_word quotes the Python text, which has quotes and parentheses of its own. Output
        // and errors go to one file, so a failing assertion can show what Python said.
        const std::string cmd = "/usr/bin/python3 -c " + vxtest::shell_word(py) + " > " + vxtest::shell_word(dir.path("xr")) + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << vxtest::read_file(dir.path("xr"));
        // The cut to 19 characters drops the trailing Z, which numpy does not print.
        const std::string first = vx::core::format_utc(static_cast<vx::core::UtcMs>(t[0]), false).substr(0, 19);
        EXPECT_EQ(vxtest::read_file(dir.path("xr")), first + "\ndatetime64[ns]\n");
    }
}

TEST(UnderwayCommand, TheTableHoldsTheTrajectorysBinsWithTheChoicesInItsHeader) {
    const Generated& g = generated();
    TempDir dir;
    // The same choices are written once as a table and once as NetCDF, so both files must hold the
    // same bins. The fit adds three columns ahead of ap, which the column number at the end relies
    // on.
    const std::vector<std::string> common = {"underway", g.data, "--switch-log", g.log, "--nmea", g.nmea, "--temp", "fit"};
    auto args = common;
    args.insert(args.end(), {"-o", dir.path("bins.csv")});
    ASSERT_EQ(cli(dir, args).code, 0);
    args = common;
    args.insert(args.end(), {"-o", dir.path("bins.nc")});
    ASSERT_EQ(cli(dir, args).code, 0);
    const auto lines = vxtest::read_lines(dir.path("bins.csv"));
    std::vector<std::string> header, rows;
    // Comment lines go to header; rows[0] is then the line of column names and rows[1] the first
    // bin.
    for (const auto& l : lines) (l.starts_with("#") ? header : rows).push_back(l);
    const std::string h = [&] { std::string s; for (auto& l : header) s += l + "\n"; return s; }();
    // Neither --flush nor --scat was given: the header has to record the defaults that were used
    // as well as the user's choices.
    EXPECT_THAT(h, HasSubstr("# flush_s: 120\n"));
    EXPECT_THAT(h, HasSubstr("# scattering_correction: proportional\n"));
    EXPECT_THAT(h, HasSubstr("# temperature_fit: residual fit on ap and bp\n"));
    EXPECT_THAT(h, HasSubstr("# switch_log: " + g.log + "\n"));
    ASSERT_FALSE(rows.empty());
    EXPECT_THAT(rows[0], HasSubstr("time,lat,lon,count,chl_lh,gamma,gamma_r2,poc,T_fit,T_fit_res,T_fit_count,ap"));
    const vxtest::NcRead nc(dir.path("bins.nc"));
    const std::vector<double> ap = nc.doubles("ap");
    ASSERT_EQ(rows.size() - 1, nc.dim("time"));
    // Row 5, ap at the first wavelength: the same number in both files.
    std::vector<std::string> cols;
    std::string cell;
    // The added comma closes the last cell, so the loop needs no step after it. Empty cells are
    // kept, which leaves the column numbers right where a value is missing.
    for (char ch : rows[5] + ",") {
        if (ch == ',') cols.push_back(cell), cell.clear();
        else cell += ch;
    }
    // After time, lat, lon, count, the four products and the fit's three.
    EXPECT_NEAR(vx::token_value(cols[11]), ap[4 * 30], 1e-9);
}

// What cannot be processed is refused with what to do about it, and nothing is written.
TEST(UnderwayCommand, BadInputIsRefusedAndNothingIsWritten) {
    const Generated& g = generated();
    TempDir dir;
    // A well-formed log of another date: it parses, and is refused because none of its periods
    // overlap the data.
    const std::string other_day = dir.write("other.csv", "UTC,state\n2026-06-01T00:00:00Z,filtered\n2026-06-01T00:10:00Z,total\n");
    const std::string bad_line = dir.write("bad.csv", "UTC,state\n2027-01-01T00:00:00Z,total\n2027-01-01T00:00:04Z,open\n");
    vx::synth::Cast cast;
    const std::string no_utc = dir.path("cast.txt");
    vx::synth::write_instrument_file(no_utc, vx::synth::hyperspectral_meter(30), cast, 100, 4.0, 1);
    // Each row checks one phrase of the message, which is why the same log appears twice. In these
    // cases code 2 marks options that are missing or do not go together, and code 1 a file or a
    // schedule that is refused.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{g.data, "--switch-log", other_day}, 1, "No filtered period was found"},
        {{g.data, "--switch-log", other_day}, 1, "covers 0.0 h of the data's 3.2 h"},
        {{g.data, "--switch-log", bad_line}, 1, "line 3: the state \"open\""},
        {{g.data}, 2, "give the valve's log (--switch-log FILE) or its schedule"},
        {{g.data, "--filtered-every", "10", "--filtered-for", "10"}, 1, "shorter than the time between"},
        {{no_utc, "--filtered-every", "60", "--filtered-for", "10"}, 1, "carries no UTC of its own"},
        {{g.data, "--switch-log", g.log, "--scat", "proportional", "--scat-fraction", "20"}, 2, "goes with --scat fraction"},
    };
    for (const Case& c : cases) {
        // The command name and the output are added here, so a row of the table holds just what
        // sets it apart.
        auto args = c.args;
        args.insert(args.begin(), "underway");
        args.insert(args.end(), {"-o", dir.path("out.nc")});
        const CliRun r = cli(dir, args);
        EXPECT_EQ(r.code, c.code) << c.says << "\n" << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_FALSE(fs::exists(dir.path("out.nc"))) << c.says;
        // A refused run may not leave a half-written temporary file beside the output either.
        EXPECT_TRUE(vxtest::partial_files(dir.path("out.nc")).empty()) << c.says;
    }
    // A start time puts the cast's samples on the calendar; its filtered periods are then found.
    const CliRun r = cli(dir, {"underway", no_utc, "--start-time", "2027-01-01T00:09:50Z", "--filtered-every", "60",
                               "--filtered-for", "10", "--flush", "5", "--min-count", "1", "-o", dir.path("cast.csv")});
    // The first 20 characters are the bin's time down to the Z.
    EXPECT_EQ(vxtest::read_lines(dir.path("cast.csv")).back().substr(0, 20), "2027-01-01T00:10:00Z");  // the bin of 00:09:30 to 00:10:30
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST(UnderwayCommand, WarnsOfCoverageAndSortsTimesOutOfOrder) {
    const Generated& g = generated();
    TempDir dir;
    // The NMEA log of the first hour only, and a data file with two samples swapped.
    const auto nmea = vxtest::read_lines(g.nmea);
    std::string first_hour;
    // Two lines a second make 7200 lines for the hour; the "1.0 h" expected in the warning depends
    // on this number.
    for (std::size_t k = 0; k < 7200; ++k) first_hour += nmea[k] + "\n";
    const std::string short_nmea = dir.write("short.nmea", first_hour);
    auto lines = vxtest::read_lines(g.data);
    // Well inside the data lines, so two samples trade places and no header line is touched. One
    // adjacent pair is the "1 places" of the warning.
    std::size_t k = lines.size() - 1000;
    std::swap(lines[k], lines[k + 1]);
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    const std::string swapped = dir.write("swapped.txt", text);
    const CliRun r = cli(dir, {"underway", swapped, "--switch-log", g.log, "--nmea", short_nmea, "-o", dir.path("w.csv")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("The NMEA file covers 1.0 h of the data's 3.2 h"));
    EXPECT_THAT(r.err, HasSubstr("out of order in 1 places; its samples were sorted by time"));
    // The reference run uses the same shortened NMEA file, so that the positions can be equal too
    // and the order of samples is the sole difference.
    const CliRun in_order = cli(dir, {"underway", g.data, "--switch-log", g.log, "--nmea", short_nmea, "-o", dir.path("o.csv")});
    ASSERT_EQ(in_order.code, 0);
    // Sorted, the swapped file gives the bins of the file in order: the same times and medians.
    auto medians = [](const std::string& path) {
        std::vector<std::string> out;
        for (const auto& l : vxtest::read_lines(path)) {
            if (l.starts_with("#")) continue;
            // time, lat, lon, count, chl_lh and the ap and cp medians; the standard deviations'
            // sums may round differently in another order.
            std::size_t cut = 0;
            // Steps from comma to comma and stops at the 65th, which keeps the first 65 cells. A
            // line with fewer ends the loop at npos, and substr then returns it whole.
            for (int commas = 0; commas < 5 + 60 && cut != std::string::npos; ++commas) cut = l.find(',', cut + 1);
            out.push_back(l.substr(0, cut));
        }
        return out;
    };
    const auto sorted = medians(dir.path("w.csv")), kept = medians(dir.path("o.csv"));
    // Guards the comparison below, which two empty tables would pass.
    EXPECT_GT(sorted.size(), 100u);
    EXPECT_TRUE(sorted == kept);
}

// As every command: an output that exists is replaced only with --force, and a folder stands for
// its data files.
TEST(UnderwayCommand, ExistingOutputsNeedForceAndAFolderGivesItsFiles) {
    const Generated& g = generated();
    TempDir dir;
    // The text stands for a user's earlier result: the refused run must leave it as it is.
    const std::string out = dir.write("bins.csv", "kept\n");
    const CliRun refused = cli(dir, {"underway", g.data, "--switch-log", g.log, "-o", out});
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.err, HasSubstr("exists already; give --force"));
    EXPECT_EQ(vxtest::read_file(out), "kept\n");
    // The generated folder also holds the valve log, the NMEA and the TSG file, and the command
    // has to pick the data file among them. A test that wrote another data file into that folder
    // would change the result here.
    const CliRun forced = cli(dir, {"underway", fs::path(g.data).parent_path().string(), "--switch-log", g.log, "-o", out, "--force"});
    ASSERT_EQ(forced.code, 0) << forced.err;
    const CliRun named = cli(dir, {"underway", g.data, "--switch-log", g.log, "-o", dir.path("named.csv")});
    ASSERT_EQ(named.code, 0);
    EXPECT_EQ(vxtest::read_lines(out).back(), vxtest::read_lines(dir.path("named.csv")).back());
}

// A record in pieces (the files of a cruise) gives the bins the whole record gives, and one
// output per UTC day.
TEST(UnderwayCommand, PiecesOfARecordAndDaysOfACruise) {
    // A record of its own, started at 22:00 so that its 3.2 hours cross midnight and end at 01:12
    // of the next day.
    const Generated g({"--start-time", "2027-01-01T22:00:00Z"});
    TempDir dir;
    const auto lines = vxtest::read_lines(g.data);
    std::size_t first_data = 0;
    while (!lines[first_data].starts_with("Time(ms)")) ++first_data;
    ++first_data;
    // Cut part way through a filtered period and a bin; the second file carries no UTC of its own
    // and continues the meter's clock.
    const std::size_t cut = first_data + 3600 + 300 + 17;
    std::string head, a, b;
    for (std::size_t k = 0; k < first_data; ++k) head += lines[k] + "\n";
    // Drops the text of the first line but keeps its line break, so the replacement below takes
    // its place and the rest of the header stays the same.
    std::string head2 = head.substr(head.find('\n'));
    head2 = "Instrument data file" + head2;
    for (std::size_t k = first_data; k < lines.size(); ++k) (k < cut ? a : b) += lines[k] + "\n";
    const std::string one = dir.write("one.txt", head + a), two = dir.write("two.txt", head2 + b);
    ASSERT_EQ(cli(dir, {"underway", g.data, "--switch-log", g.log, "-o", dir.path("whole.csv")}).code, 0);
    const CliRun split = cli(dir, {"underway", one, two, "--switch-log", g.log, "-o", dir.path("pieces.csv")});
    ASSERT_EQ(split.code, 0) << split.err;
    // Comment lines are left out; the column names and the bins must then agree character for
    // character.
    auto body = [](const std::string& path) {
        std::string s;
        for (const auto& l : vxtest::read_lines(path))
            if (!l.starts_with("#")) s += l + "\n";
        return s;
    };
    EXPECT_EQ(body(dir.path("pieces.csv")), body(dir.path("whole.csv")));
    const CliRun days = cli(dir, {"underway", one, two, "--switch-log", g.log, "--outdir", dir.path("days"), "--split", "day"});
    ASSERT_EQ(days.code, 0) << days.err;
    const vxtest::NcRead d1(dir.path("days/underway_20270101.nc")), d2(dir.path("days/underway_20270102.nc"));
    const std::size_t whole = vxtest::read_lines(dir.path("whole.csv")).size();
    std::size_t comments = 0;
    for (const auto& l : vxtest::read_lines(dir.path("whole.csv"))) comments += l.starts_with("#");
    // The table's lines less its comments and its line of names are its bins. The two days
    // together must hold just as many, none lost or written twice at midnight.
    EXPECT_EQ(d1.dim("time") + d2.dim("time"), whole - comments - 1);
    EXPECT_LT(d1.doubles("time").back(), static_cast<double>(*vx::core::parse_utc("2027-01-02T00:00:00Z")));
    // A bin centred exactly on midnight belongs to the new day.
    EXPECT_GE(d2.doubles("time").front(), static_cast<double>(*vx::core::parse_utc("2027-01-02T00:00:00Z")));
    EXPECT_EQ(d1.dim("time_filtered") + d2.dim("time_filtered"), 4u);
}

// --qc: the bins' flags as CF flag variables and as columns after the data, the same in both;
// --qc-drop 4 leaves the failed samples out of the bins and says how many.
TEST(UnderwayCommand, QualityFlagsOfTheBinsAndTheFailedSamplesLeftOut) {
    const Generated& g = generated();
    TempDir dir;
    const std::vector<std::string> common = {"underway", g.data, "--switch-log", g.log, "--qc"};
    auto run = [&](std::vector<std::string> extra) {
        auto args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        return cli(dir, args);
    };
    // Flags are computed but no sample is dropped: this run is the reference for the one with
    // --qc-drop.
    CliRun r = run({"-o", dir.path("q.nc")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Quality flags: "));
    EXPECT_THAT(r.err, Not(HasSubstr("Binning leaves out")));
    ASSERT_EQ(run({"-o", dir.path("q.csv")}).code, 0);
    r = run({"--qc-drop", "4", "-o", dir.path("d.nc")});
    ASSERT_EQ(r.code, 0) << r.err;

    const vxtest::NcRead q(dir.path("q.nc")), d(dir.path("d.nc"));
    const std::size_t bins = q.dim("time");
    EXPECT_EQ(q.text("qc_flag", "flag_meanings"), "pass not_evaluated suspect fail missing");
    EXPECT_EQ(q.doubles_att("qc_flag", "flag_values"), (std::vector<double>{1, 2, 3, 4, 9}));
    EXPECT_EQ(q.text("qc_flag", "standard_name"), "aggregate_quality_flag");
    // Goes through the library's own list of tests, so a test added there must get its variable in
    // the file too.
    for (std::size_t t = 0; t < vx::core::qc_test_count; ++t) {
        const std::string name = "qc_" + std::string(vx::core::qc_test_name(static_cast<vx::core::QcTest>(t)));
        EXPECT_EQ(q.length(name.c_str()), bins) << name;
        EXPECT_EQ(q.text(name.c_str(), "flag_meanings"), "pass not_evaluated suspect fail missing") << name;
    }
    EXPECT_THAT(q.text("ap", "ancillary_variables"), HasSubstr("qc_flag qc_gross_range qc_spike"));
    // The record's bubbles: samples flagged in the bins, each bin short of them when they are left out.
    const std::vector<int> count = q.ints("count"), failed = q.ints("qc_fail_samples"), dropped = d.ints("count");
    ASSERT_EQ(d.dim("time"), bins);
    int failed_all = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        // Compares the runs bin by bin, which needs the equal number of bins asserted above: 60
        // samples with 2 failed must become 58.
        EXPECT_EQ(dropped[b], count[b] - failed[b]) << b;
        EXPECT_EQ(d.ints("qc_fail_samples")[b], 0) << b;
        failed_all += failed[b];
    }
    EXPECT_GT(failed_all, 0);
    EXPECT_THAT(r.err, HasSubstr("Binning leaves out "));
    // The total in the message has to equal the sum over the bins, so each failed total sample is
    // counted once.
    EXPECT_THAT(r.err, HasSubstr(" samples flagged 4 (fail) or 9 (missing): " + std::to_string(failed_all) + " total and "));
    EXPECT_THAT(d.text(nullptr, "qc_drop"), HasSubstr("4 (fail) or 9 (missing)"));

    // The table: the same flags in columns after the data.
    std::vector<std::string> rows;
    for (const auto& l : vxtest::read_lines(dir.path("q.csv")))
        if (!l.starts_with("#")) rows.push_back(l);
    ASSERT_EQ(rows.size(), bins + 1);
    auto cells = [](const std::string& line) {
        std::vector<std::string> cols;
        std::string cell;
        for (char ch : line + ",") {
            if (ch == ',') cols.push_back(cell), cell.clear();
            else cell += ch;
        }
        return cols;
    };
    const std::vector<std::string> names = cells(rows[0]);
    const auto at = std::find(names.begin(), names.end(), "qc_flag");
    ASSERT_NE(at, names.end());
    const auto col = static_cast<std::size_t>(at - names.begin());
    // After qc_flag come one column for each test and two more, the last being qc_fail_samples. A
    // column added to the table has to be added to this sum.
    EXPECT_EQ(names.size(), col + 1 + vx::core::qc_test_count + 2);
    EXPECT_EQ(names.back(), "qc_fail_samples");
    const std::vector<int> flag = q.ints("qc_flag");
    for (std::size_t b = 0; b < bins; ++b) {
        const std::vector<std::string> c = cells(rows[b + 1]);
        EXPECT_EQ(c[col], std::to_string(flag[b])) << b;
        EXPECT_EQ(c.back(), std::to_string(failed[b])) << b;
    }

    // Without --qc nothing of it; --qc-drop needs --qc; a thresholds file's mistake is named.
    ASSERT_EQ(cli(dir, {"underway", g.data, "--switch-log", g.log, "-o", dir.path("plain.nc")}).code, 0);
    EXPECT_FALSE(vxtest::NcRead(dir.path("plain.nc")).has("qc_flag"));
    // Code 2, as for the other options that do not go together.
    EXPECT_EQ(cli(dir, {"underway", g.data, "--switch-log", g.log, "--qc-drop", "4", "-o", dir.path("x.nc")}).code, 2);
    dir.write("qc.cfg", "bin_share = 0.1\nspik_fail = 1\n");
    r = run({"--qc-config", dir.path("qc.cfg"), "-o", dir.path("y.nc")});
    EXPECT_NE(r.code, 0);
    EXPECT_THAT(r.err, HasSubstr("qc.cfg, line 2: unknown setting 'spik_fail'"));
    EXPECT_FALSE(fs::exists(dir.path("y.nc")));
}

}  // namespace
