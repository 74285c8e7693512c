#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <chrono>
#include <cmath>
#include <csignal>
#include <random>
#include <set>
#include <sstream>
#include <algorithm>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <sched.h>

#include "binning.h"
#include "casts.h"
#include "conventions.h"
#include "ctd_lag.h"
#include "nc_read.h"
#include "numfmt.h"
#include "qc.h"
#include "replay.h"
#include "synth.h"
#include "run_command.h"
#include "test_support.h"
#include "utc_time.h"
#include "vxh_data.h"

namespace {

using vxtest::TempDir;

using CliRun = vxtest::CommandRun;
using vxtest::shell_word;

CliRun cli(const TempDir& dir, const std::vector<std::string>& args) { return vxtest::run_command(dir, VELTRAX_CLI, args); }

// Paths of one matching set: a meter's data file, a CTD profile of the same cast and a water
// calibration for the same meter.
struct Example {
    std::string data, ctd, water;
};

// Writes a set for one meter: model 1 is hyperspectral with 24 wavelengths, any other number the
// nine-wavelength meter. The model number is part of the three file names, so sets of both models
// can share a directory. Only clean.txt is common, and it is used up before the function returns.
Example make_example(const TempDir& dir, int model) {
    auto meter = model == 1 ? vx::synth::hyperspectral_meter(24) : vx::synth::nine_wavelength_meter();
    vx::synth::Cast cast;
    cast.duration_s = 60;
    Example e{dir.path("data" + std::to_string(model) + ".txt"), dir.path("ctd" + std::to_string(model) + ".csv"),
              dir.path("water" + std::to_string(model) + ".wcf")};
    // 240 samples at 4 a second fill the 60 s of the cast exactly. Other tests rely on the count:
    // sample 239 is the last one that exists.
    vx::synth::write_instrument_file(e.data, meter, cast, 240, 4.0, 21);
    vx::synth::write_ctd_file(e.ctd, cast, 2.0, 22);
    auto clean = dir.path("clean.txt");
    vx::synth::write_clean_water_file(clean, meter, 20, 17.0, 23);
    // The water file is made by the library, not by the command under test, so a fault in the
    // water command does not reach the tests that only read such a file.
    VXH_Data w;
    w.load(clean, false);
    w.write_water_file(e.water, {}, 17.0);
    return e;
}

// The command line's options give exactly the file the library writes with the same settings.
TEST(CliProcess, MatchesTheLibraryForEveryOptionMix) {
    using vx::core::EnvSource;
    using vx::core::ScatMethod;
    TempDir dir;
    struct Case {
        std::vector<std::string> opts;
        bool ctd, water, chl;
        std::string temp, saln;  // "ctd", a number or empty
        ScatMethod scat;
        double scat_wl;
        bool skip;
    } cases[] = {
        {{}, false, false, false, "", "", ScatMethod::none, 715, false},
        {{"--temp", "12.5", "--saln", "34"}, false, false, false, "12.5", "34", ScatMethod::none, 715, false},
        {{"--ctd", "C", "--temp", "ctd", "--saln", "ctd", "--scat", "baseline"}, true, false, false, "ctd", "ctd",
         ScatMethod::baseline, 715, false},
        {{"--ctd", "C", "--water", "W", "--temp", "ctd", "--scat", "proportional", "--scat-wl", "650", "--chl"},
         true, true, true, "ctd", "", ScatMethod::proportional, 650, false},
        {{"--water", "W", "--saln", "35", "--scat", "fraction", "--skip-negative"}, false, true, false, "", "35",
         ScatMethod::fraction, 715, true},
    };
    for (int model : {1, 2}) {
        Example ex = make_example(dir, model);
        for (const Case& c : cases) {
            // One output for every case: --force replaces the last one's.
            std::vector<std::string> args = {"process", ex.data, "-o", dir.path("cli.dat"), "--force"};
            for (const auto& o : c.opts) args.push_back(o == "C" ? ex.ctd : o == "W" ? ex.water : o);
            CliRun r = cli(dir, args);
            ASSERT_EQ(r.code, 0) << r.err;

            VXH_Data d;
            d.load(ex.data, false);
            if (c.ctd) {
                d.ctd_raw.load_ctd(ex.ctd, 1, 3, 5, 2);
                d.merge_ctd();
            }
            if (c.water) {
                d.load(ex.water, true);
                d.corrections.apply_water = true;
            }
            d.corrections.apply_temp = !c.temp.empty();
            d.corrections.temp_source = c.temp == "ctd" ? EnvSource::ctd : EnvSource::constant;
            if (d.corrections.apply_temp && c.temp != "ctd") d.corrections.const_temp = std::stod(c.temp);
            d.corrections.apply_saln = !c.saln.empty();
            d.corrections.saln_source = c.saln == "ctd" ? EnvSource::ctd : EnvSource::constant;
            if (d.corrections.apply_saln && c.saln != "ctd") d.corrections.const_saln = std::stod(c.saln);
            d.corrections.apply_scat = c.scat != ScatMethod::none;
            d.corrections.scat_method = c.scat;
            d.corrections.scat_skip_negative = c.skip;
            d.set_scat_ref(c.scat_wl);
            d.fill_corrected_samples();
            d.write_processed(dir.path("lib.dat"), true, c.chl);
            EXPECT_EQ(vxtest::read_file(dir.path("cli.dat")), vxtest::read_file(dir.path("lib.dat")))
                << "model " << model << " case " << &c - cases;
        }
    }
}

TEST(CliProcess, BadInputEndsWithItsTextAndNoOutput) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    std::string head = vxtest::read_file(ex.data);
    std::size_t at = 0;
    for (int k = 0; k < 14; ++k) at = head.find('\n', at) + 1;
    const std::string cut = dir.write("cut.txt", head.substr(0, at));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;  // the whole of standard error, or a part of it for usage errors
    } cases[] = {
        {{"process", cut, "-o", dir.path("o.dat")}, 1,
         "This file ends after line 14, before its header is complete: it may have been cut short.\n"},
        {{"process", dir.path("missing.txt"), "-o", dir.path("o.dat")}, 1,
         "Unable to open file.\n" + dir.path("missing.txt") + ": No such file or directory\n"},
        {{"process", ex.ctd, "-o", dir.path("o.dat")}, 1, "File does not appear to be an VXH or VXN file.\n"},
        {{"process", ex.water, "-o", dir.path("o.dat")}, 1,
         "You can not load water files as data.  This will be changed in the next release.\n"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--water", ex.data + "x"}, 1,
         "Unable to open file.\n" + ex.data + "x: No such file or directory\n"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--ctd", dir.path("none.csv")}, 1,
         "Unable to open file.\n" + dir.path("none.csv") + ": No such file or directory\n"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--ctd", ex.data}, 1,
         "data1.txt is not a CTD file: it is a data file of the vx meter.\n"},
        {{"process", ex.data, "-o", dir.path("no/such/dir/o.dat")}, 1,
         "Unable to open file for saving.  Is this file opened in another program?\n" + dir.path("no/such/dir/o.dat") +
             ": No such file or directory\n"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--temp", "warm"}, 2, "--temp: \"warm\" is not a number"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--temp", "ctd"}, 2, "need --ctd"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--scat", "sideways"}, 2, "sideways"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--ctd", ex.ctd, "--ctd-columns", "1,2,3"}, 2, "four column"},
        {{"process", ex.data}, 2, "--output is required"},
        {{"excerpt", ex.data, "--samples", "0-240", "-o", dir.path("o.dat")}, 2, "Sample 240 does not exist"},
        {{"frobnicate"}, 2, ""},
    };
    for (const Case& c : cases) {
        CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
        if (c.code == 1) EXPECT_EQ(r.err, c.err);
        else EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));
        EXPECT_TRUE(vxtest::partial_files(dir.path("o.dat")).empty());
    }
    CliRun help = cli(dir, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("process"), std::string::npos);
}

// A profile whose times are in seconds lies beside the data's milliseconds: every sample would
// get its last record. The command fails, naming both time spans and the unit the CTD time needs.
TEST(CliProcess, ACtdProfileOutsideTheDataTimesIsRefused) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    VXH_Data d;
    d.load(ex.data, false);
    ASSERT_EQ(d.samples.front().time_ms, 5000);
    ASSERT_EQ(d.samples.back().time_ms, 64750);
    std::string seconds = "time_s,pres,temp,cond,saln\n";
    for (int k = 0; k <= 120; ++k) seconds += std::to_string(k * 0.5) + ",1,15,4,35\n";
    const std::string ctd = dir.write("seconds.csv", seconds);
    for (const char* command : {"process", "excerpt", "water"}) {
        std::vector<std::string> args = {command, ex.data, "-o", dir.path("o.dat"), "--ctd", ctd, "--temp", "ctd"};
        if (std::string(command) != "process") args.insert(args.end(), {"--samples", "0-9"});
        if (std::string(command) == "water") args.insert(args.end(), {"--water-temp", "18"});
        CliRun r = cli(dir, args);
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err,
                  "Only 0 of the 240 samples lie within the CTD file's time span; the others would get no CTD values.\n"
                  "Data times: 5000 to 64750 ms.\n"
                  "CTD times: 0 to 60.\n"
                  "The CTD time must be on the meter's clock: in milliseconds, as the data's first column, or in seconds with "
                  "the time unit s.\n"
                  "Nothing was written.\n")
            << command;
        EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));
    }
    // The same profile in milliseconds merges.
    std::string millis = "time_ms,pres,temp,cond,saln\n";
    for (int k = 0; k <= 120; ++k) millis += std::to_string(k * 500) + ",1,15,4,35\n";
    CliRun r = cli(dir, {"process", ex.data, "-o", dir.path("o.dat"), "--ctd", dir.write("ms.csv", millis)});
    EXPECT_EQ(r.code, 0) << r.err;
}

// A processed file records no scattering reference: the command line takes the panel's 715 nm,
// and writes what the library writes with it.
// A processed file's values are corrected already and are not corrected again: a correction
// asked for is said not to be applied, and the header claims none.
TEST(CliProcess, AProcessedFileIsNotCorrectedAgainNorSaidToBe) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    ASSERT_EQ(cli(dir, {"process", ex.data, "-o", dir.path("once.dat")}).code, 0);
    CliRun r = cli(dir, {"process", dir.path("once.dat"), "-o", dir.path("twice.dat"), "--scat", "baseline"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("not corrected again"), std::string::npos) << r.err;

    VXH_Data d;
    d.load(dir.path("once.dat"), false);
    const double ref = d.a_wavelengths[nearest_index(715, d.a_wavelengths)];
    ASSERT_GT(ref, 700);
    const auto once = vxtest::read_lines(dir.path("once.dat")), twice = vxtest::read_lines(dir.path("twice.dat"));
    ASSERT_EQ(twice.size(), once.size());
    EXPECT_EQ(twice[15], "");
    for (std::size_t k = 4; k < once.size(); ++k) EXPECT_EQ(twice[k], once[k]) << k;
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::baseline;
    d.set_scat_ref(715);
    d.write_processed(dir.path("lib.dat"), true, false);
    EXPECT_EQ(vxtest::read_file(dir.path("twice.dat")), vxtest::read_file(dir.path("lib.dat")));
}

TEST(CliSelections, ExcerptAndWaterFileFromASampleList) {
    TempDir dir;
    Example ex = make_example(dir, 2);
    CliRun r = cli(dir, {"excerpt", ex.data, "--samples", "12,20-29", "-o", dir.path("ex.txt"), "--temp", "10"});
    ASSERT_EQ(r.code, 0) << r.err;
    VXH_Data d;
    d.load(ex.data, false);
    d.corrections.apply_temp = true;
    d.corrections.const_temp = 10;
    std::vector<std::size_t> sel = {12, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    d.write_selected(dir.path("lib.txt"), sel);
    EXPECT_EQ(vxtest::read_file(dir.path("ex.txt")), vxtest::read_file(dir.path("lib.txt")));
    VXH_Data back;
    back.load(dir.path("ex.txt"), false);
    EXPECT_EQ(back.samples.size(), 11u);

    r = cli(dir, {"water", ex.data, "--samples", "0-9", "--water-temp", "15.5", "-o", dir.path("w.wcf")});
    ASSERT_EQ(r.code, 0) << r.err;
    VXH_Data w;
    w.load(ex.data, false);
    w.load(dir.path("w.wcf"), true);
    EXPECT_EQ(w.water_cal_temp, 15.5);
    double mean = 0;
    for (std::size_t n = 0; n < 10; ++n) mean += w.samples[n].a[4];
    EXPECT_NEAR(w.water_mean.a[4], mean / 10, 1e-9);
}

// Splits a line at its tabs. Empty fields between two tabs are kept, so column numbers stay right,
// but a tab at the end of the line adds no empty field: "a\t\tb\t" gives "a", "" and "b". Rows
// that end in a tab therefore have as many fields as values, and back() is the last value.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        out.push_back(line.substr(start, tab - start));
    if (start < line.size()) out.push_back(line.substr(start));
    return out;
}

// Every command that writes a processed file's samples again keeps its columns (the CTD's, the
// flags, the products) and its header's record, adding what it did: process, excerpt, and
// binning of a processed or binned file.
TEST(CliProcess, AProcessedOrBinnedFileSavedAgainKeepsItsColumnsAndHistory) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    const std::string proc = dir.path("proc.dat"), binned = dir.path("binned.dat");
    const std::vector<std::string> corrections = {"--ctd", ex.ctd, "--ctd-lag", "300", "--temp", "ctd", "--saln", "ctd"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), corrections.begin(), corrections.end());
        return args;
    };
    ASSERT_EQ(cli(dir, with({"process", ex.data, "-o", proc, "--qc", "--products", "gamma,poc"})).code, 0);
    ASSERT_EQ(cli(dir, with({"process", ex.data, "-o", binned, "--bin-time", "5"})).code, 0);
    const auto was = vxtest::read_lines(proc), was_binned = vxtest::read_lines(binned);
    ASSERT_EQ(was[8], "Factory Calibration temperature: 21.3");

    // Saved again with no option of its own, each file is what it was but for line 4.
    for (const std::string& in : {proc, binned}) {
        const std::string again = in + ".again";
        CliRun r = cli(dir, {"process", in, "-o", again});
        ASSERT_EQ(r.code, 0) << r.err;
        const auto a = vxtest::read_lines(in), b = vxtest::read_lines(again);
        ASSERT_EQ(b.size(), a.size());
        EXPECT_EQ(b[3], a[3] + "; saved again from " + in);
        for (std::size_t k = 0; k < a.size(); ++k)
            if (k != 3) {
                EXPECT_EQ(b[k], a[k]) << in << " line " << k + 1;
            }
    }

    // An excerpt of a processed file is a processed file of the chosen samples.
    const std::string ex_out = dir.path("excerpt.dat");
    ASSERT_EQ(cli(dir, {"excerpt", proc, "--samples", "5-9,100", "-o", ex_out}).code, 0);
    const auto e = vxtest::read_lines(ex_out);
    ASSERT_EQ(e.size(), 21u + 6u);
    for (std::size_t k : {4, 6, 8, 10, 11, 12, 13, 20}) EXPECT_EQ(e[k], was[k]) << "line " << k + 1;
    const std::size_t rows[] = {5, 6, 7, 8, 9, 100};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(e[21 + k], was[21 + rows[k]]);

    // Binned, the processed file keeps its corrections and its CTD file, and adds the binning;
    // its bins are those of binning the source with the same corrections.
    const std::string rebinned = dir.path("rebinned.dat");
    ASSERT_EQ(cli(dir, {"process", proc, "-o", rebinned, "--bin-time", "5"}).code, 0);
    const auto rb = vxtest::read_lines(rebinned);
    ASSERT_EQ(rb.size(), was_binned.size());
    EXPECT_EQ(rb[3], was[3] + "; saved again from " + proc);
    EXPECT_EQ(rb[7], "Binned by time in 5 s bins: median of all samples; standard deviations and counts in rebinned_sd.dat");
    for (std::size_t k : {4, 6, 8, 10, 11, 12, 13}) EXPECT_EQ(rb[k], was_binned[k]) << "line " << k + 1;
    // The processed file's products and flags follow, binned.
    const auto labels = split_tabs(was[20]), binned_labels = split_tabs(was_binned[20]);
    std::vector<std::string> want_labels = binned_labels;
    want_labels.insert(want_labels.end(), labels.begin() + static_cast<long>(binned_labels.size()), labels.end());
    EXPECT_EQ(split_tabs(rb[20]), want_labels);
    for (std::size_t n = 21; n < rb.size(); ++n) {
        const auto a = split_tabs(was_binned[n]), b = split_tabs(rb[n]);
        ASSERT_EQ(b.size(), labels.size());
        for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(std::stod(b[k]), std::stod(a[k]), 1e-8) << n << " " << k;
    }
}

// The water in the meter's tubes is up to 3 degrees warmer than the CTD says, by an amount that
// rises and falls over the cast; particles absorb nothing in the near infrared and the tube misses
// 12% of their scattering. The fit finds each sample's offset, and the proportional scattering
// correction then leaves next to no absorption there.
TEST(CliFittedTemperature, RecoversTheKnownWarmingOfTheWaterInTheTubes) {
    TempDir dir;
    const std::size_t count = 600;
    // Not passed to the command, so it has to equal the rate that generate uses by itself. With it
    // 600 samples last 150 s.
    const double rate = 4.0;
    const std::string data = dir.path("warm.txt"), ctd = dir.path("warm_ctd.csv");
    CliRun r = cli(dir, {"generate", "--model", "vxh", "-o", data, "--ctd", ctd, "--samples", std::to_string(count),
                         "--tube-warming", "3", "--clear-nir", "--noise", "0.00002"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The same cast as the command simulated, rebuilt here so that its true temperature and tube
    // offset can be asked for at any time. Its other fields keep their defaults, as the command
    // was given no options for them.
    vx::synth::Cast cast;
    cast.duration_s = static_cast<double>(count) / rate;
    cast.tube_warming = 3.0;

    // Mean |a| over the near-infrared a wavelengths, and the T_fit column when there is one.
    auto read = [&](const std::string& path, std::vector<double>& t_fit) {
        auto lines = vxtest::read_lines(path);
        // 20 header lines and the line of labels come before the samples. The checks in this
        // lambda are EXPECT and not ASSERT because an ASSERT returns without a value, which a
        // lambda that returns a double does not allow.
        EXPECT_EQ(lines.size(), 21 + count);
        auto labels = split_tabs(lines[20]);
        std::vector<std::size_t> nir;
        // 0 means that there is no such column. It cannot be mistaken for a found one, since
        // column 0 holds the time.
        std::size_t fit_col = 0;
        for (std::size_t k = 0; k < labels.size(); ++k) {
            // The first letter is tested before the rest is read as a number, so labels such as
            // "temp" never reach stod. "a715" passes with 715, while "c715" and "a650" do not.
            if (labels[k][0] == 'a' && std::stod(labels[k].substr(1)) >= 700) nir.push_back(k);
            if (labels[k] == "T_fit") fit_col = k;
        }
        EXPECT_GE(nir.size(), 3u);
        double sum = 0;
        for (std::size_t n = 0; n < count; ++n) {
            auto v = split_tabs(lines[21 + n]);
            for (std::size_t k : nir) sum += std::fabs(std::stod(v[k]));
            if (fit_col) t_fit.push_back(std::stod(v[fit_col]));
        }
        // The mean over samples and wavelengths together: the sum has count values for each
        // near-infrared column.
        return sum / static_cast<double>(count * nir.size());
    };

    r = cli(dir, {"process", data, "-o", dir.path("fit.dat"), "--ctd", ctd, "--temp", "fit", "--saln", "ctd",
                  "--scat", "proportional"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Samples that cannot be fitted are reported on standard error, so an empty text says that
    // each sample got a fit of its own.
    EXPECT_EQ(r.err, "");
    std::vector<double> t_fit;
    // This call also fills t_fit, which the checks below use.
    EXPECT_LT(read(dir.path("fit.dat"), t_fit), 0.001);
    ASSERT_EQ(t_fit.size(), count);
    double least = 1e9, most = -1e9;
    for (std::size_t n = 0; n < count; ++n) {
        // Seconds from the start of the cast, not the time written in the file, whose clock need
        // not start at 0. Sample 599 lies at 149.75 s.
        double t_s = static_cast<double>(n) / rate;
        double offset = t_fit[n] - cast.at(t_s).temperature;
        EXPECT_NEAR(offset, cast.tube_offset(t_s), 0.05) << "sample " << n;
        least = std::min(least, offset);
        most = std::max(most, offset);
    }
    EXPECT_LT(least, 0.05);  // the offsets cover 0 to 3 degrees
    EXPECT_GT(most, 2.95);

    // With the CTD's temperature the warming stays in the near infrared.
    r = cli(dir, {"process", data, "-o", dir.path("ctd.dat"), "--ctd", ctd, "--temp", "ctd", "--saln", "ctd",
                  "--scat", "proportional"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<double> none;
    // The same data and scattering correction, only without the fit. The limit is four times the
    // one above, so the small value there comes from the fitted temperature and not from data that
    // had no absorption to begin with.
    EXPECT_GT(read(dir.path("ctd.dat"), none), 0.004);
    EXPECT_TRUE(none.empty());
}

TEST(CliFittedTemperature, RefusalsAndWarningsSayWhy) {
    TempDir dir;
    Example nine = make_example(dir, 2);
    CliRun r = cli(dir, {"process", nine.data, "-o", dir.path("o.dat"), "--temp", "fit"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "Fitted temperature needs at least 3 a wavelengths from 700 to 750 nm, where particles are taken to "
              "absorb nothing; these data have 1.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));
    r = cli(dir, {"process", nine.data, "-o", dir.path("o.dat"), "--temp", "12", "--saln", "fit"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--saln fit: Salinity cannot be fitted: the spectrum does not determine it."),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));

    // Three samples of 15-degree water; the second has no scattering at the reference.
    vx::synth::Meter m;
    m.a_wl = m.c_wl = {650, 700, 710, 715, 730, 745};
    m.factory_cal_temp = 21.5;
    std::mt19937_64 rng(3);
    std::vector<std::string> lines;
    for (int n = 0; n < 3; ++n) {
        vx::synth::Environment env;
        env.temperature = 15.0;
        std::vector<double> a, c;
        vx::synth::spectra(m, env, 1.0, 0.0, rng, a, c, true);
        if (n == 1) c[3] = a[3];
        std::string l = std::to_string(1000 + 250 * n);
        for (double v : c) l += "\t" + vx::fmt_g(v, 10);
        for (double v : a) l += "\t" + vx::fmt_g(v, 10);
        lines.push_back(l + "\t15\tx\t2");
    }
    std::vector<std::pair<double, double>> wl;
    for (double w : m.a_wl) wl.emplace_back(w, w);
    const std::string data = dir.write("three.txt", vxtest::vxh_text(wl, lines));
    r = cli(dir, {"process", data, "-o", dir.path("three.dat"), "--temp", "fit"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err,
              "Warning: 1 of 3 samples could not be fitted and keeps the starting temperature (21.5 degrees): 1 has "
              "too little scattering at the reference wavelength (|b| below 0.01 m-1, or not a number).\n");
    auto out = vxtest::read_lines(dir.path("three.dat"));
    ASSERT_EQ(out.size(), 24u);
    // T_fit, then the cost left there: next to nothing in noiseless water whose particles absorb
    // nothing in the near infrared, none for the sample that was not fitted.
    auto last_two = [&](std::size_t line) {
        std::vector<std::string> cells = split_tabs(out[line]);
        return std::pair(cells[cells.size() - 2], cells.back());
    };
    EXPECT_EQ(last_two(20), std::pair(std::string("T_fit"), std::string("T_fit_res")));
    for (std::size_t line : {21u, 23u}) {
        EXPECT_NEAR(std::stod(last_two(line).first), 15.0, 0.001);
        EXPECT_LT(std::fabs(std::stod(last_two(line).second)), 1e-6);
    }
    EXPECT_EQ(last_two(22), std::pair(std::string("21.5"), std::string("nan")));
}

// Excerpts and water files are corrected with the fitted temperatures, as the library does.
TEST(CliFittedTemperature, ExcerptAndWaterFileUseTheFittedTemperatures) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    auto library = [&](VXH_Data& d) {
        d.load(ex.data, false);
        d.ctd_raw.load_ctd(ex.ctd, 1, 3, 5, 2);
        d.merge_ctd();
        d.corrections.apply_temp = d.corrections.apply_saln = true;
        d.corrections.temp_source = vx::core::EnvSource::fitted;
        d.corrections.saln_source = vx::core::EnvSource::ctd;
        d.corrections.const_temp = d.factory_cal_temp;
        vx::core::update_fitted_temperature(d);
    };
    CliRun r = cli(dir, {"excerpt", ex.data, "--samples", "3-7,100", "-o", dir.path("ex.txt"), "--ctd", ex.ctd,
                         "--temp", "fit", "--saln", "ctd"});
    ASSERT_EQ(r.code, 0) << r.err;
    VXH_Data d;
    library(d);
    d.write_selected(dir.path("lib.txt"), {3, 4, 5, 6, 7, 100});
    EXPECT_EQ(vxtest::read_file(dir.path("ex.txt")), vxtest::read_file(dir.path("lib.txt")));

    r = cli(dir, {"water", ex.data, "--samples", "0-9", "--water-temp", "15", "-o", dir.path("w.wcf"), "--ctd", ex.ctd,
                  "--temp", "fit", "--saln", "ctd"});
    ASSERT_EQ(r.code, 0) << r.err;
    VXH_Data w;
    library(w);
    w.write_water_file(dir.path("lib.wcf"), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 15);
    auto cli_lines = vxtest::read_lines(dir.path("w.wcf")), lib_lines = vxtest::read_lines(dir.path("lib.wcf"));
    ASSERT_EQ(cli_lines.size(), 8u);
    cli_lines.erase(cli_lines.begin() + 2);  // the creation time
    lib_lines.erase(lib_lines.begin() + 2);
    EXPECT_EQ(cli_lines, lib_lines);
}

TEST(CliScatteringFraction, ChosenFractionWithinFiveToThirtyPercent) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    auto process = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"process", ex.data, "-o", dir.path(out), "--saln", "35"};
        args.insert(args.end(), extra.begin(), extra.end());
        return cli(dir, args);
    };
    ASSERT_EQ(process("plain.dat", {"--scat", "fraction"}).code, 0);
    ASSERT_EQ(process("14.dat", {"--scat", "fraction", "--scat-fraction", "14"}).code, 0);
    EXPECT_EQ(vxtest::read_file(dir.path("14.dat")), vxtest::read_file(dir.path("plain.dat")));

    CliRun r = process("18.dat", {"--scat", "fraction", "--scat-fraction", "18"});
    ASSERT_EQ(r.code, 0) << r.err;
    VXH_Data d;
    d.load(ex.data, false);
    d.corrections.apply_saln = true;
    d.corrections.const_saln = 35;
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::fraction;
    d.corrections.scat_fraction = 0.18;
    d.write_processed(dir.path("lib.dat"), true, false);
    EXPECT_EQ(vxtest::read_file(dir.path("18.dat")), vxtest::read_file(dir.path("lib.dat")));
    EXPECT_EQ(vxtest::read_lines(dir.path("18.dat"))[15], "Scattering correction by fixed fraction (18%) of b applied.");

    struct Case {
        std::vector<std::string> extra;
        std::string err;
    } cases[] = {
        {{"--scat", "fraction", "--scat-fraction", "4.9"}, "--scat-fraction: The scattering fraction must be from 5% to 30%"},
        {{"--scat", "fraction", "--scat-fraction", "30.5"}, "--scat-fraction: The scattering fraction must be from 5% to 30%"},
        {{"--scat", "fraction", "--scat-fraction", "0.14"}, "--scat-fraction: The scattering fraction must be from 5% to 30%"},
        {{"--scat", "fraction", "--scat-fraction", "much"}, "--scat-fraction: \"much\" is not a number"},
        {{"--scat", "baseline", "--scat-fraction", "18"}, "--scat-fraction goes with --scat fraction"},
        {{"--scat-fraction", "18"}, "--scat-fraction goes with --scat fraction"},
    };
    for (const Case& c : cases) {
        r = process("bad.dat", c.extra);
        EXPECT_EQ(r.code, 2) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("bad.dat")));
    }
}

// --min-b: samples whose |b| at the reference is below it keep a as it was before the
// scattering step, and the warning and the header's scattering line count them.
TEST(CliScatteringMinB, SamplesWithTooLittleScatteringAreCountedAndLeftUncorrected) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    auto process = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"process", ex.data, "-o", dir.path(out), "--saln", "35"};
        args.insert(args.end(), extra.begin(), extra.end());
        return cli(dir, args);
    };
    auto data_lines = [&](const std::string& name) {
        std::vector<std::string> l = vxtest::read_lines(dir.path(name));
        return std::vector<std::string>(l.begin() + 21, l.end());
    };
    CliRun none = process("none.dat", {});
    ASSERT_EQ(none.code, 0) << none.err;
    CliRun plain = process("plain.dat", {"--scat", "proportional"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.err.find("Warning"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(vxtest::read_lines(dir.path("plain.dat"))[15],
              "Scattering correction by proportional subtraction applied at 710.8 nm");
    ASSERT_EQ(process("default.dat", {"--scat", "proportional", "--min-b", "0.01"}).code, 0);
    EXPECT_EQ(vxtest::read_file(dir.path("default.dat")), vxtest::read_file(dir.path("plain.dat")));

    // Every sample of this cast scatters less than 1 m-1 at the reference.
    CliRun all = process("all.dat", {"--scat", "proportional", "--min-b", "1"});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_NE(all.err.find("Warning: 240 of 240 samples have |b| below 1 m-1 at the scattering reference (710.8 nm) "
                           "and are not corrected for scattering.  --min-b sets the limit."),
              std::string::npos)
        << all.err;
    EXPECT_EQ(vxtest::read_lines(dir.path("all.dat"))[15],
              "Scattering correction by proportional subtraction applied at 710.8 nm, except to 240 samples with "
              "|b| there below 1 m-1");
    EXPECT_EQ(data_lines("all.dat"), data_lines("none.dat"));
    EXPECT_NE(data_lines("plain.dat"), data_lines("none.dat"));

    for (const char* bad : {"-0.01", "little", "nan"}) {
        CliRun r = process("bad.dat", {"--scat", "proportional", "--min-b", bad});
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_NE(r.err.find("--min-b"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("bad.dat")));
    }
}

// A background veltrax-cli, its standard output into a file.
pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
    // After the fork the child turns into the program and the parent returns at once with its
    // process id, to be passed to wait_exit later. Standard error stays that of the test.
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string exe = VELTRAX_CLI;
        argv.push_back(exe.data());
        // execv takes pointers to writable characters, so the arguments are copied. The copy must
        // not change after its pointers are taken, and the list has to end with a null pointer.
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Standard output is redirected before execv, as the new program inherits it.
        FILE* f = std::freopen(out.c_str(), "w", stdout);
        (void)f;
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. _exit ends the child at once, so it does not go on
        // running the remaining tests as a second copy of the test program; 127 is also what a
        // shell gives for a command it cannot run.
        _exit(127);
    }
    return pid;
}

// Waits for the child to end. An exit status comes back as it is, from 0 up, and a death by signal
// as the negative signal number, so the two cannot be confused.
int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A mistyped command or option is named with what was likely meant, as a mistake in the
// command line (exit status 2), and nothing is read or written.
TEST(CliUsage, MistypedCommandsAndOptionsGetTheNearestName) {
    TempDir dir;
    const std::string data = dir.path("cast.txt");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"proces", data, "-o", dir.path("o.dat")}, "Unknown command \"proces\". Did you mean \"process\"?\n"},
        {{"--threads", "2", "replya", data}, "Unknown command \"replya\". Did you mean \"replay\"?\n"},
        {{"frobnicate"}, "Unknown command \"frobnicate\". The commands are: process "},
        {{"process", data, "-o", dir.path("o.dat"), "--tmep", "15"}, "Did you mean --temp?\n"},
        {{"process", data, "-o", dir.path("o.dat"), "--skip-negativ"}, "Did you mean --skip-negative?\n"},
        {{"water", data, "--sample", "1-3", "-o", dir.path("o.wcf"), "--water-temp", "20"}, "Did you mean --samples?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("A subcommand is required"), std::string::npos) << r.err;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 2);  // stdout, stderr
}

// A process stopped by Ctrl-C, a kill or a closed terminal while it writes leaves neither a
// half-written file nor the room it had taken on the disk, and ends as that signal ends it.
TEST(CliProcess, ASignalWhileWritingLeavesNothingBehind) {
    TempDir dir;
    vx::synth::Cast cast;
    cast.duration_s = 5000;
    const std::string input = dir.path("long.txt");
    vx::synth::write_instrument_file(input, vx::synth::hyperspectral_meter(86), cast, 40000, 4.0, 5);
    const std::string outdir = dir.path("out");
    std::filesystem::create_directories(outdir);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string out = outdir + "/long.dat";
        // A busy machine may let a run finish before the signal reaches it: that run is no
        // test, and another is made, a few times at most.
        bool stopped = false;
        for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
            pid_t p = spawn({"process", input, "-o", out, "--temp", "15"}, dir.path("log.txt"));
            // Once the file beside the target exists, the writing has begun.
            ASSERT_TRUE(vxtest::wait_for_files(outdir, [&] { return !vxtest::partial_files(out).empty(); }));
            kill(p, sig);
            const int code = wait_exit(p);
            // The signal may also come after the file took its name, while the program ends: the
            // file is then whole, and that run is no test either.
            if (code == 0 || (std::filesystem::exists(out) && vxtest::read_lines(out).size() == 21 + 40000)) {
                std::filesystem::remove(out);
                continue;
            }
            stopped = true;
            EXPECT_EQ(code, -sig);
            EXPECT_TRUE(std::filesystem::is_empty(outdir));
        }
        EXPECT_TRUE(stopped) << "every run ended before the signal came";
    }
}

TEST(CliInstrument, SimulateReplayAndDeviceFile) {
    TempDir dir;
    const std::string dev = dir.write("m.dev", vx::synth::devfile_text(vx::synth::nine_wavelength_meter()));
    CliRun r = cli(dir, {"simulate", "--dev", dev, "-o", dir.path("n.bin"), "--packets", "30", "--seed", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = cli(dir, {"replay", dir.path("n.bin"), "--dev", dev, "-o", dir.path("n.txt"), "--processed", dir.path("n.dat"),
                  "--temp", "12"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "packets decoded: 30\nsamples: 300\nlost records: 0\n");
    VXH_Data raw, processed;
    raw.load(dir.path("n.txt"), false);
    processed.load(dir.path("n.dat"), false);
    EXPECT_EQ(raw.samples.size(), 300u);
    EXPECT_EQ(processed.samples.size(), 300u);
    EXPECT_EQ(vxtest::read_lines(dir.path("n.dat"))[10], "Using constant temperature 12.0 degrees.");
    // With flags beside the values: the same values, and flags that the meter's clean stream passes.
    r = cli(dir, {"replay", dir.path("n.bin"), "--dev", dev, "--processed", dir.path("nq.dat"), "--temp", "12", "--qc"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Quality flags: 0 of 300 samples fail"), std::string::npos) << r.err;
    const auto flagged = vxtest::read_lines(dir.path("nq.dat")), plain = vxtest::read_lines(dir.path("n.dat"));
    ASSERT_EQ(flagged.size(), plain.size());
    EXPECT_EQ(flagged[20].substr(0, plain[20].size()), plain[20]);
    EXPECT_EQ(flagged[20].substr(plain[20].size(), 8), "qc_flag\t");
    EXPECT_EQ(flagged[21].substr(0, plain[21].size()), plain[21]);
    EXPECT_EQ(cli(dir, {"replay", dir.path("n.bin"), "--dev", dev, "--qc"}).code, 2);  // flags of no file

    // The stream of another model decodes nothing: the text names the meter and the device file
    // of it beside the one given.
    const std::string other = dir.write("h.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(20)));
    r = cli(dir, {"replay", dir.path("n.bin"), "--dev", other});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "This capture holds the stream of a nine-wavelength (VXN) meter, serial number 1742, but the "
                     "device file h.dev is for a hyperspectral (VXH) meter. Read it with the device file of VXN meter "
                     "1742, such as " + dev + ".\n");
    r = cli(dir, {"replay", dir.write("junk.bin", std::string(5000, '\x55')), "--dev", other});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Unable to read binary file.  Do you have the right devfile specified?\n");
    r = cli(dir, {"simulate", "--dev", dev, "-o", dir.path("x.bin"), "--faults", "gremlins"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Unknown fault"), std::string::npos);

    // The command line's lean replay (bytes and old packets not kept) decodes what the
    // program's replay does, across buffer shifts of the stream.
    r = cli(dir, {"simulate", "--dev", other, "-o", dir.path("h.bin"), "--packets", "8000", "--faults", "noise=0.05,pad=0.02"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = cli(dir, {"replay", dir.path("h.bin"), "--dev", other, "-o", dir.path("h_cli.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    VXH_Data full;
    std::unique_ptr<parent_reader> reader;
    ReplayResult rr = replay_capture(dir.path("h.bin"), other, full, reader);
    EXPECT_GT(rr.lost, 0);
    EXPECT_EQ(r.out, "packets decoded: " + std::to_string(rr.packets) + "\nsamples: " + std::to_string(rr.samples) +
                         "\nlost records: " + std::to_string(rr.lost) + "\n");
    full.save_raw_text(dir.path("h_lib.txt"));
    EXPECT_EQ(vxtest::read_file(dir.path("h_cli.txt")), vxtest::read_file(dir.path("h_lib.txt")));
    // Back the other way, and to a device file of other wavelengths; none of that meter is near.
    r = cli(dir, {"replay", dir.path("h.bin"), "--dev", dev});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "This capture holds the stream of a hyperspectral (VXH) meter, serial number 291, but the "
                     "device file m.dev is for a nine-wavelength (VXN) meter. Read it with the device file of VXH "
                     "meter 291, such as " + other + ".\n");
    std::filesystem::create_directories(dir.path("sub"));
    const std::string wide = dir.write("sub/w.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(40)));
    r = cli(dir, {"replay", dir.path("h.bin"), "--dev", wide});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "This capture holds the stream of VXH meter 291 with 20 wavelengths, but the device file w.dev "
                     "lists 40. Read it with the device file of VXH meter 291, such as " + other + ".\n");

    // A device file from clean-water samples of the example cast.
    std::string cast = dir.path("cast.txt");
    vx::synth::Cast c;
    vx::synth::write_instrument_file(cast, vx::synth::hyperspectral_meter(20), c, 30, 4.0, 2);
    r = cli(dir, {"devfile", cast, "--samples", "0-4", "-o", dir.path("new.dev")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(vxtest::read_lines(dir.path("new.dev")).size(), 10u + 20 + 1);
}

// --start-time: each output gives the UTC of its own first line, read back as its first sample's.
TEST(CliStartTime, EveryOutputRecordsTheUtcOfItsFirstSample) {
    TempDir dir;
    Example ex = make_example(dir, 1);  // 4 samples a second
    const std::string dev = dir.write("m.dev", vx::synth::devfile_text(vx::synth::nine_wavelength_meter()));
    ASSERT_EQ(cli(dir, {"simulate", "--dev", dev, "-o", dir.path("n.bin"), "--packets", "5"}).code, 0);
    VXH_Data data;
    data.load(ex.data, false);
    const vx::core::UtcMs start = *vx::core::parse_utc("2027-01-04T06:15:00Z");
    const std::string given = "2027-01-04 08:15:00+02:00";  // the same instant
    struct Case {
        std::vector<std::string> args;
        std::string output;
        vx::core::UtcMs first;
    } cases[] = {
        {{"process", ex.data, "-o", dir.path("p.dat")}, dir.path("p.dat"), start},
        {{"excerpt", ex.data, "--samples", "8-11", "-o", dir.path("e.txt")}, dir.path("e.txt"),
         start + static_cast<vx::core::UtcMs>(data.samples[8].time_ms - data.samples[0].time_ms)},
        {{"replay", dir.path("n.bin"), "--dev", dev, "-o", dir.path("r.txt"), "--processed", dir.path("r.dat")},
         dir.path("r.txt"), start},
        {{"replay", dir.path("n.bin"), "--dev", dev, "-o", dir.path("r.txt"), "--processed", dir.path("r.dat")},
         dir.path("r.dat"), start},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.output);
        c.args.insert(c.args.end(), {"--start-time", given, "--force"});
        const CliRun r = cli(dir, c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        VXH_Data back;
        back.load(c.output, false);
        EXPECT_EQ(back.start_utc, c.first);
    }
    // Without the option nothing is dated.
    ASSERT_EQ(cli(dir, {"process", ex.data, "-o", dir.path("plain.dat")}).code, 0);
    VXH_Data plain;
    plain.load(dir.path("plain.dat"), false);
    EXPECT_FALSE(plain.start_utc);

    struct Refusal {
        std::vector<std::string> args;
        std::string err;
    } refusals[] = {
        {{"process", ex.data, "-o", dir.path("x.dat"), "--start-time", "4 January"},
         "--start-time: \"4 January\" is not an ISO 8601 date and time, such as 2027-01-04T06:15:00Z"},
        {{"process", ex.data, ex.data, "--outdir", dir.path("out"), "--start-time", "2027-01-04T06:15:00Z"},
         "--start-time gives the UTC of one file's first sample: give one INPUT"},
        {{"replay", dir.path("n.bin"), "--dev", dev, "-o", dir.path("y.txt"), "--start-time", "2027-13-01"},
         "--start-time: \"2027-13-01\" is not an ISO 8601 date and time, such as 2027-01-04T06:15:00Z"},
    };
    for (const Refusal& f : refusals) {
        const CliRun r = cli(dir, f.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, f.err + "\nRun with --help for more information.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("x.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("y.txt")));
}

// The built-in simulated meter's data say so in the raw text's first line.
TEST(CliInstrument, LoggerMarksDataOfTheSimulatedMeter) {
    TempDir dir;
    const std::string dev = dir.write("m.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(40)));
    const std::string raw = dir.path("sim.txt");
    const auto r = cli(dir, {"acquire", "--dev", dev, "--port", "0", "-o", raw, "--duration", "0.2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(vxtest::partial_files(raw).empty());  // finished: in place under its name
    const auto lines = vxtest::read_lines(raw);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Veltrax Release Candidate 1; SIMULATED METER", 0), 0u) << lines[0];
    VXH_Data data;
    data.load(raw, false);
    EXPECT_TRUE(data.simulated);
}

// The logger on a pseudo-terminal fed by the simulator: killed without warning, it has kept all
// but about the last second; asked to stop, it stops cleanly.
TEST(CliInstrument, HeadlessLoggerSurvivesBeingKilled) {
    TempDir dir;
    const std::string dev = dir.write("m.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(40)));
    pid_t sim = spawn({"simulate", "--dev", dev, "--pty", "--rate", "10"}, dir.path("pty.txt"));
    std::string pty;
    // The child names its terminal once it has made it.
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] {
        if (!std::filesystem::exists(dir.path("pty.txt"))) return false;
        auto lines = vxtest::read_lines(dir.path("pty.txt"));
        if (!lines.empty() && !lines[0].empty()) pty = lines[0];
        return !pty.empty();
    }));

    for (int sig : {SIGKILL, SIGINT}) {
        std::string raw = dir.path("live" + std::to_string(sig) + ".txt"), bin = raw + ".bin";
        const vx::core::UtcMs before = vx::core::utc_now();
        pid_t logger = spawn({"acquire", "--dev", dev, "--port", pty, "-o", raw, "--bin", bin}, dir.path("log.txt"));
        // Killed once its capture holds 30 packets (three seconds of the meter). Until the run
        // ends both files are written beside their names, ending in ".part".
        const std::uintmax_t packet = 35 + 8 * 40;
        ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] {
            const auto parts = vxtest::partial_files(bin);
            std::error_code ec;
            const std::uintmax_t size = parts.size() == 1 ? std::filesystem::file_size(parts[0], ec) : 0;
            return !ec && size >= 30 * packet;
        }));
        kill(logger, sig);
        int code = wait_exit(logger);
        const vx::core::UtcMs after = vx::core::utc_now();
        // A run that ended keeps its files under their names; one killed leaves them unfinished.
        const auto raw_parts = vxtest::partial_files(raw), bin_parts = vxtest::partial_files(bin);
        EXPECT_EQ(std::filesystem::exists(raw), sig == SIGINT);
        ASSERT_EQ(raw_parts.size(), sig == SIGINT ? 0u : 1u);
        ASSERT_EQ(bin_parts.size(), sig == SIGINT ? 0u : 1u);
        VXH_Data data;
        data.load(sig == SIGINT ? raw : raw_parts[0], false);
        EXPECT_FALSE(data.simulated);  // a meter on a line is no simulated one
        // 30 packets had been recorded; at most a second's worth (10) may be missing.
        EXPECT_GE(data.samples.size(), 20u) << "signal " << sig;
        // The computer's clock dates the first sample: the run's samples lie within the run, give
        // or take the second of packets the terminal may hold from before it and the logger's
        // tick, reading a packet when the next begins.
        ASSERT_TRUE(data.start_utc);
        EXPECT_GE(*data.start_utc, before - 2000);
        EXPECT_LE(*data.utc_at(data.samples[data.samples.size() - 1].time_ms), after + 1000);
        VXH_Data replayed;
        std::unique_ptr<parent_reader> reader;
        replay_capture(sig == SIGINT ? bin : bin_parts[0], dev, replayed, reader);
        EXPECT_GE(replayed.samples.size(), 20u);
        if (sig == SIGINT) {
            EXPECT_EQ(code, 0);
            EXPECT_NE(vxtest::read_file(dir.path("log.txt")).find("samples: "), std::string::npos);
        } else {
            EXPECT_EQ(code, -SIGKILL);
        }
    }
    kill(sim, SIGTERM);
    EXPECT_EQ(wait_exit(sim), 0);
}

// ---- the CTD time lag, casts and binning

// The example cast's CTD clock runs 3.5 s ahead of the meter's; the estimate finds it, prints
// it and the file is the library's with that lag.
TEST(CliCtdLag, AutoFindsTheExampleCastsLag) {
    TempDir dir;
    const std::string data = VELTRAX_SOURCE_DIR "/examples/cast1.txt", ctd = VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv";
    CliRun r = cli(dir, {"process", data, "--ctd", ctd, "--ctd-lag", "auto", "--temp", "ctd", "-o", dir.path("cli.dat")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "CTD time lag: -3500 ms (correlation 1.000 of the meter's pressure with the CTD's pressure)\n");
    VXH_Data d;
    d.load(data, false);
    d.ctd_raw.load_ctd(ctd, 1, 3, 5, 2);
    d.ctd_lag_ms = -3500;
    d.merge_ctd();
    d.corrections.apply_temp = true;
    d.corrections.temp_source = vx::core::EnvSource::ctd;
    d.write_processed(dir.path("lib.dat"), true, false);
    EXPECT_EQ(vxtest::read_file(dir.path("cli.dat")), vxtest::read_file(dir.path("lib.dat")));
    EXPECT_EQ(vxtest::read_lines(dir.path("cli.dat"))[6], "CTD time lag: -3500 ms");
}

// A lag given by hand is used as it stands, on every command that merges a CTD file.
TEST(CliCtdLag, AGivenLagIsUsedAndRecorded) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    CliRun r = cli(dir, {"process", ex.data, "--ctd", ex.ctd, "--ctd-lag", "1500", "-o", dir.path("cli.dat")});
    ASSERT_EQ(r.code, 0) << r.err;
    // A lag given as a number is not estimated, so there is no result to print, unlike with auto.
    EXPECT_EQ(r.out, "");
    VXH_Data d;
    d.load(ex.data, false);
    d.ctd_raw.load_ctd(ex.ctd, 1, 3, 5, 2);
    d.ctd_lag_ms = 1500;
    d.merge_ctd();
    d.write_processed(dir.path("lib.dat"), true, false);
    EXPECT_EQ(vxtest::read_file(dir.path("cli.dat")), vxtest::read_file(dir.path("lib.dat")));
    EXPECT_EQ(vxtest::read_lines(dir.path("cli.dat"))[6], "CTD time lag: 1500 ms");
    // The excerpt corrects with the lagged temperatures.
    r = cli(dir, {"excerpt", ex.data, "--samples", "3", "--ctd", ex.ctd, "--ctd-lag", "-20000", "--temp", "ctd", "-o",
                  dir.path("lagged.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = cli(dir, {"excerpt", ex.data, "--samples", "3", "--ctd", ex.ctd, "--temp", "ctd", "-o", dir.path("plain.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    // With -20000 the sample at 5750 ms takes its temperature from the CTD time 25750 ms, far
    // enough along the cast to change the corrected values. Equal files would mean that the
    // excerpt ignores the lag.
    EXPECT_NE(vxtest::read_file(dir.path("lagged.txt")), vxtest::read_file(dir.path("plain.txt")));
}

// With the example's CTD clock moved 25 s, the 94 samples before the profile starts get no CTD
// values, nor temperature- and salinity-corrected spectra, and one warning line says so; the
// samples within keep theirs. Linear merging writes what the library writes and says so on line 7.
TEST(CliCtdMerge, SamplesOutsideTheProfileGetNoCtdValues) {
    TempDir dir;
    const std::string data = VELTRAX_SOURCE_DIR "/examples/cast1.txt", ctd = VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv";
    for (const std::string merge : {"nearest", "linear"}) {
        SCOPED_TRACE(merge);
        const std::string out = dir.path(merge + ".dat");
        CliRun r = cli(dir, {"process", data, "--ctd", ctd, "--ctd-lag", "25000", "--ctd-merge", merge, "--temp", "ctd",
                             "--saln", "ctd", "-o", out});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.rfind("Warning: 94 of the 240 samples lie outside the CTD profile", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        const auto lines = vxtest::read_lines(out);
        ASSERT_EQ(lines.size(), 21u + 240u);
        std::size_t without = 0;
        for (std::size_t k = 21; k < lines.size(); ++k) {
            std::vector<std::string> f;
            std::stringstream ss(lines[k]);
            for (std::string v; std::getline(ss, v, '\t');) f.push_back(v);
            ASSERT_GE(f.size(), 5u);
            const bool none = f[f.size() - 1] == "nan" && f[f.size() - 2] == "nan" && f[f.size() - 3] == "nan";
            if (none) {
                ++without;
                EXPECT_EQ(f[1], "nan") << k;  // c corrected with no temperature
            } else {
                EXPECT_NE(f[1], "nan") << k;
            }
            EXPECT_EQ(none, k < 21 + 94) << k;
        }
        EXPECT_EQ(without, 94u);
        VXH_Data d;
        d.load(data, false);
        d.ctd_raw.load_ctd(ctd, 1, 3, 5, 2);
        d.ctd_lag_ms = 25000;
        d.ctd_merge = merge == "linear" ? vx::core::CtdMerge::linear : vx::core::CtdMerge::nearest;
        d.merge_ctd();
        d.corrections.apply_temp = d.corrections.apply_saln = true;
        d.corrections.temp_source = d.corrections.saln_source = vx::core::EnvSource::ctd;
        d.set_scat_ref(715);
        d.write_processed(dir.path("lib.dat"), true, false);
        EXPECT_EQ(vxtest::read_file(out), vxtest::read_file(dir.path("lib.dat")));
        EXPECT_EQ(lines[6], merge == "linear" ? "CTD time lag: 25000 ms; CTD values interpolated linearly, gaps over 5 s "
                                                "left out."
                                              : "CTD time lag: 25000 ms");
    }
    // The gap goes with linear merging only.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--ctd-max-gap", "2"}, {"--ctd-merge", "nearest", "--ctd-max-gap", "2"},
          {"--ctd-merge", "linear", "--ctd-max-gap", "0"}, {"--ctd-merge", "cubic"}}) {
        std::vector<std::string> args = {"process", data, "--ctd", ctd, "-o", dir.path("x.dat")};
        args.insert(args.end(), extra.begin(), extra.end());
        CliRun r = cli(dir, args);
        EXPECT_EQ(r.code, 2) << extra.back() << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("x.dat")));
    }
}

// The example's CTD file with holes: empty temperatures, flagged salinities, pressures that are
// not numbers. Every sample gets the values of its nearest record, column for column, NaN
// where that record has none, and spectra corrected with a missing value are NaN too.
TEST(CliCtdFile, EmptyFieldsAndBadFlagsMergeWithoutAShiftedOrFlaggedValue) {
    TempDir dir;
    const std::string data = VELTRAX_SOURCE_DIR "/examples/cast1.txt";
    const auto lines = vxtest::read_lines(VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv");
    struct Rec {
        double time, pres, temp, saln;
    };
    std::vector<Rec> clean;
    std::string holes;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].empty() || lines[k][0] == '#') {
            holes += lines[k] + "\n";
            continue;
        }
        std::vector<std::string> f;
        std::stringstream ss(lines[k]);
        for (std::string v; std::getline(ss, v, ',');) f.push_back(v);
        ASSERT_EQ(f.size(), 5u);
        Rec r{std::stod(f[0]), std::stod(f[1]), std::stod(f[2]), std::stod(f[4])};
        if (k % 7 == 0) f[2] = "", r.temp = std::nan("");
        if (k % 5 == 0) f[4] = "-9.990e-29", r.saln = std::nan("");
        if (k % 11 == 0) f[1] = "***", r.pres = std::nan("");
        clean.push_back(r);
        holes += f[0] + "," + f[1] + "," + f[2] + "," + f[3] + "," + f[4] + "\n";
    }
    const std::string ctd = dir.write("holes.csv", holes);
    CliRun r = cli(dir, {"process", data, "--ctd", ctd, "--ctd-lag", "-3500", "--temp", "ctd", "--saln", "ctd", "-o",
                         dir.path("o.dat")});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto out = vxtest::read_lines(dir.path("o.dat"));
    ASSERT_EQ(out.size(), 21u + 240u);
    std::size_t flagged = 0;
    for (std::size_t k = 21; k < out.size(); ++k) {
        std::vector<std::string> f;
        std::stringstream ss(out[k]);
        for (std::string v; std::getline(ss, v, '\t');) f.push_back(v);
        const double u = std::stod(f[0]) + 3500;
        std::size_t m = 0;
        for (std::size_t i = 1; i < clean.size(); ++i)
            if (std::fabs(u - clean[i].time) < std::fabs(u - clean[m].time)) m = i;
        const Rec& want = clean[m];
        auto same = [](const std::string& text, double v) { return std::isnan(v) ? text == "nan" : std::stod(text) == v; };
        const std::size_t n = f.size();
        EXPECT_TRUE(same(f[n - 3], want.temp) && same(f[n - 2], want.saln) && same(f[n - 1], want.pres))
            << out[k].substr(0, 20) << " ... " << f[n - 3] << " " << f[n - 2] << " " << f[n - 1];
        EXPECT_EQ(f[1] == "nan", std::isnan(want.temp) || std::isnan(want.saln)) << k;
        flagged += std::isnan(want.saln);
        EXPECT_EQ(out[k].find("e-29"), std::string::npos) << k;
    }
    EXPECT_GT(flagged, 20u);
}

// The example's CTD profile written in the converted-text format, its time in seconds, its
// columns chosen by name: the processed file is the one the plain file gives. A name the file
// does not have is refused with the names it has.
TEST(CliCtdFile, TheConvertedFormatByNameInSeconds) {
    TempDir dir;
    const std::string data = VELTRAX_SOURCE_DIR "/examples/cast1.txt", csv = VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv";
    std::string cnv = "* Data File: cast1.hex\n* System UTC = Jan 04 2027 06:15:00\n# nquan = 5\n"
                      "# name 0 = timeS: Time, Elapsed [seconds]\n# name 1 = prDM: Pressure, Digiquartz [db]\n"
                      "# name 2 = t090C: Temperature [ITS-90, deg C]\n# name 3 = c0S/m: Conductivity [S/m]\n"
                      "# name 4 = sal00: Salinity, Practical [PSU]\n# bad_flag = -9.990e-29\n*END*\n";
    for (const std::string& line : vxtest::read_lines(csv)) {
        if (line.empty() || line[0] == '#') continue;
        std::string l = line;
        const std::size_t comma = l.find(',');
        const std::string ms = l.substr(0, comma);
        char t[32];
        std::snprintf(t, sizeof t, "%11.3f", std::stod(ms) / 1000.0);
        l = t + l.substr(comma);
        std::replace(l.begin(), l.end(), ',', ' ');
        cnv += l + "\n";
    }
    const std::string converted = dir.write("cast1.cnv", cnv);
    CliRun r = cli(dir, {"process", data, "--ctd", csv, "--ctd-lag", "-3500", "--temp", "ctd", "--saln", "ctd", "-o",
                         dir.path("plain.dat")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = cli(dir, {"process", data, "--ctd", converted, "--ctd-columns", "timeS,prDM,t090C,sal00", "--ctd-time-unit", "s",
                  "--ctd-lag", "-3500", "--temp", "ctd", "--saln", "ctd", "-o", dir.path("cnv.dat")});
    ASSERT_EQ(r.code, 0) << r.err;
    auto plain = vxtest::read_lines(dir.path("plain.dat")), named = vxtest::read_lines(dir.path("cnv.dat"));
    ASSERT_EQ(plain.size(), named.size());
    EXPECT_EQ(named[4], "CTD file: " + converted);
    plain[4] = named[4];
    EXPECT_EQ(plain, named);

    r = cli(dir, {"process", data, "--ctd", converted, "--ctd-columns", "timeS,prdm,t090C,sal00", "-o",
                  dir.path("x.dat")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "--ctd-columns: cast1.cnv has no column named \"prdm\"; its columns: timeS, prDM, t090C, c0S/m, "
                     "sal00.\n");
    for (const std::string cols : {"1,2,3", "1,2,,5", "0,2,3,5", "time,2,3,5,6"}) {
        r = cli(dir, {"process", data, "--ctd", converted, "--ctd-columns", cols, "-o", dir.path("x.dat")});
        EXPECT_EQ(r.code, 2) << cols;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("x.dat")));
}

// A CTD time column in ISO 8601 UTC is put on the meter's clock through the data's UTC: the
// example's profile so written merges as the plain one does; without the data's UTC the command
// says which line it cannot place.
TEST(CliCtdFile, CalendarTimesThroughTheDatasUtc) {
    TempDir dir;
    const std::string data = VELTRAX_SOURCE_DIR "/examples/cast1.txt", csv = VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv";
    // The first sample, at 5000 ms on the meter's clock, at 06:15:00Z.
    const vx::core::UtcMs zero = *vx::core::parse_utc("2027-01-04T06:14:55Z");
    std::string iso = "time,pres,temp,cond,saln\n";
    for (const std::string& line : vxtest::read_lines(csv)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t comma = line.find(',');
        iso += vx::core::format_utc(zero + std::stoll(line.substr(0, comma))) + line.substr(comma) + "\n";
    }
    const std::string ctd = dir.write("iso.csv", iso);
    const std::vector<std::string> common = {"--start-time", "2027-01-04T06:15:00Z", "--ctd-lag", "-3500",
                                             "--temp",       "ctd",                  "--saln",    "ctd"};
    auto run = [&](const std::string& file, const std::string& out, bool utc) {
        std::vector<std::string> args = {"process", data, "--ctd", file, "-o", dir.path(out)};
        args.insert(args.end(), common.begin() + (utc ? 0 : 2), common.end());
        return cli(dir, args);
    };
    CliRun r = run(csv, "plain.dat", true);
    ASSERT_EQ(r.code, 0) << r.err;
    r = run(ctd, "iso.dat", true);
    ASSERT_EQ(r.code, 0) << r.err;
    auto plain = vxtest::read_lines(dir.path("plain.dat")), cal = vxtest::read_lines(dir.path("iso.dat"));
    ASSERT_EQ(plain.size(), cal.size());
    plain[4] = cal[4];
    EXPECT_EQ(plain, cal);
    r = run(ctd, "none.dat", false);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("iso.csv line 2: the time \"2027-01-04T06:14:58.500Z\" is a calendar time (UTC), and the "
                          "data's start time is not known", 0), 0u)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("none.dat")));
}

// A device file is never made of values the CTD merge left as NaN: samples before the moved
// profile are refused, samples within it make one.
TEST(CliCtdMerge, NoDeviceFileFromSamplesWithoutCtdValues) {
    TempDir dir;
    const std::string data = VELTRAX_SOURCE_DIR "/examples/cast1.txt", ctd = VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv";
    CliRun r = cli(dir, {"devfile", data, "--samples", "0-9", "--ctd", ctd, "--ctd-lag", "25000", "--temp", "ctd", "-o",
                         dir.path("x.dev")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Sample 0 has a value that is not a number after the corrections"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("x.dev")));
    r = cli(dir, {"devfile", data, "--samples", "100-109", "--ctd", ctd, "--ctd-lag", "25000", "--temp", "ctd", "-o",
                  dir.path("y.dev")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(vxtest::read_file(dir.path("y.dev")).find("nan"), std::string::npos);
}

// A CTD 146.5 s late lies past the default search: refused at its edge, found with a wider
// range. Without the meter's pressure the estimate from c is of low confidence: refused unless
// accepted, and then printed as such.
TEST(CliCtdLag, TheRangeItsEdgeAndLowConfidence) {
    TempDir dir;
    const std::string data = dir.path("late.txt"), ctd = dir.path("late_ctd.csv");
    CliRun r = cli(dir, {"generate", "--model", "vxh", "--wavelengths", "12", "-o", data, "--ctd", ctd, "--samples",
                         "2400", "--rate", "4", "--ctd-lag", "146500"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> base = {"process", data, "--ctd", ctd, "--ctd-lag", "auto", "-o", dir.path("o.dat")};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return cli(dir, args);
    };
    r = with({});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the best lag lies at the edge of the searched \u00b1120 s: widen --lag-range"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));
    r = with({"--lag-range", "200"});
    ASSERT_EQ(r.code, 0) << r.err;
    const double found = std::stod(r.out.substr(r.out.find(':') + 1));
    EXPECT_NEAR(found, 146500, 250) << r.out;
    EXPECT_NE(r.out.find("of the meter's pressure with the CTD's pressure"), std::string::npos) << r.out;

    // The same data without the meter's pressure column's variation: the pressure field of
    // every data line set to 0.
    std::vector<std::string> lines = vxtest::read_lines(data);
    std::string flat;
    bool in_data = false;
    std::size_t pressure_col = 0;
    for (std::string& line : lines) {
        if (!in_data && line.rfind("Time(ms)", 0) == 0) {
            std::stringstream ss(line);
            std::size_t k = 0;
            for (std::string f; std::getline(ss, f, '\t'); ++k)
                if (f.rfind("Depth", 0) == 0) pressure_col = k;
            in_data = true;
        } else if (in_data && pressure_col > 0) {
            std::stringstream ss(line);
            std::vector<std::string> f;
            for (std::string v; std::getline(ss, v, '\t');) f.push_back(v);
            if (f.size() > pressure_col) f[pressure_col] = "0";
            line.clear();
            for (const auto& v : f) line += v + "\t";
        }
        flat += line + "\n";
    }
    ASSERT_GT(pressure_col, 0u);
    const std::string still = dir.write("still.txt", flat);
    const std::vector<std::string> optical = {"process", still, "--ctd", ctd, "--ctd-lag", "auto", "--lag-range",
                                              "200", "-o", dir.path("c.dat")};
    r = cli(dir, optical);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ms, low confidence (correlation "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("used only with --lag-accept-low"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("c.dat")));
    std::vector<std::string> accepted = optical;
    accepted.push_back("--lag-accept-low");
    r = cli(dir, accepted);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("ms, low confidence (correlation "), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path("c.dat")));
    // Only with an estimate.
    for (const std::string opt : {"--lag-range", "--lag-accept-low"}) {
        std::vector<std::string> args = {"process", data, "--ctd", ctd, "--ctd-lag", "100", opt};
        if (opt == "--lag-range") args.push_back("60");
        args.insert(args.end(), {"-o", dir.path("x.dat")});
        EXPECT_EQ(cli(dir, args).code, 2) << opt;
    }
}

// A CTD file from other water gives no trustworthy lag: the command says so and writes nothing.
TEST(CliCtdLag, AnUntrustworthyEstimateFailsWithItsReason) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    std::string other = "time,pres,temp,cond,saln\n";
    // The pressures jump between 30 and 42 in a pattern that repeats every 13 records, with
    // nothing of the cast's shape in it. The times run to 199500 ms and so cover all the samples:
    // the refusal must come from the poor match and not from the check of the time spans.
    for (int k = 0; k < 400; ++k)
        other += std::to_string(k * 500) + "," + std::to_string(30 + (k * 7919 % 13)) + ",10,4,34\n";
    CliRun r = cli(dir, {"process", ex.data, "--ctd", dir.write("other.csv", other), "--ctd-lag", "auto", "-o",
                         dir.path("o.dat")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot be estimated with confidence"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Give the lag itself with --ctd-lag MS."), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));
}

// The worked example of the README: the lag estimated, the down cast in 1 dbar medians, the
// same files as the library writes.
TEST(CliProfile, BinnedDownCastMatchesTheLibrary) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    const std::string out = dir.path("profile.dat");
    CliRun r = cli(dir, {"process", ex.data, "--ctd", ex.ctd, "--ctd-lag", "auto", "--temp", "ctd", "--saln", "ctd",
                         "--cast", "down", "--bin-depth", "1", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Casts: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" bins to " + out), std::string::npos) << r.out;

    VXH_Data d;
    d.load(ex.data, false);
    d.ctd_raw.load_ctd(ex.ctd, 1, 3, 5, 2);
    d.ctd_lag_ms = vx::core::estimate_ctd_lag(d).fit.lag_ms;
    d.merge_ctd();
    d.corrections.apply_temp = d.corrections.apply_saln = true;
    d.corrections.temp_source = d.corrections.saln_source = vx::core::EnvSource::ctd;
    vx::core::write_binned(d, dir.path("lib.dat"), {}, vx::core::CastChoice::down);
    auto cli_lines = vxtest::read_lines(out), lib_lines = vxtest::read_lines(dir.path("lib.dat"));
    ASSERT_GT(cli_lines.size(), 40u);
    EXPECT_EQ(cli_lines[7], "Binned by pressure in 1 dbar bins: median of the down cast; standard deviations and "
                            "counts in profile_sd.dat");
    cli_lines[7] = lib_lines[7] = "";  // the names of the _sd files differ
    EXPECT_EQ(cli_lines, lib_lines);
    auto cli_sd = vxtest::read_lines(dir.path("profile_sd.dat")), lib_sd = vxtest::read_lines(dir.path("lib_sd.dat"));
    cli_sd[7] = lib_sd[7] = "";
    EXPECT_EQ(cli_sd, lib_sd);
    // It loads back as a processed file.
    VXH_Data back;
    back.load(out, false);
    EXPECT_EQ(back.samples.size(), cli_lines.size() - 21);
}

// --cast alone keeps the samples of that cast in an ordinary processed file.
TEST(CliProfile, CastWithoutBinningKeepsItsSamples) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    // No CTD file is given, so the cast is found from the pressures the meter itself recorded.
    CliRun r = cli(dir, {"process", ex.data, "--cast", "up", "-o", dir.path("up.dat")});
    ASSERT_EQ(r.code, 0) << r.err;
    VXH_Data d;
    d.load(ex.data, false);
    std::vector<std::size_t> up = vx::core::cast_samples(vx::core::split_casts(d), vx::core::CastChoice::up);
    // Guards against a split that finds next to nothing, in which case both files would agree
    // while holding hardly any samples.
    ASSERT_GT(up.size(), 50u);
    vx::core::keep_samples(d, up);
    d.write_processed(dir.path("lib.dat"), true, false);
    EXPECT_EQ(vxtest::read_file(dir.path("up.dat")), vxtest::read_file(dir.path("lib.dat")));
}

// --min-speed and --loop-tolerance reach the split, and the summary says what was left out.
TEST(CliProfile, MinimumSpeedAndLoopToleranceChooseTheCast) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    struct Case {
        std::vector<std::string> extra;
        vx::core::CastOptions o;
    } cases[] = {
        {{}, {}},
        {{"--min-speed", "0.5", "--loop-tolerance", "0.05"}, {.min_speed = 0.5, .loop_tolerance = 0.05}},
        {{"--min-speed", "0", "--cast-window", "4"}, {.window_s = 4.0, .min_speed = 0.0}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"process", ex.data, "--cast", "down", "-o", dir.path("down.dat"), "--force"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CliRun r = cli(dir, args);
        ASSERT_EQ(r.code, 0) << r.err;
        VXH_Data d;
        d.load(ex.data, false);
        const vx::core::CastSplit split = vx::core::split_casts_explained(d, c.o);
        EXPECT_EQ(r.out, "Casts: " + split.summary() + "\n");
        EXPECT_EQ(vxtest::read_lines(dir.path("down.dat")).size(), 21 + split.count(vx::core::CastPart::down));
    }
}

TEST(CliProfile, MistakenOptionsAreUsageErrors) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    const std::vector<std::vector<std::string>> cases = {
        {"--ctd-lag", "100"},                                   // no CTD file
        {"--ctd", ex.ctd, "--ctd-lag", "soon"},                 // not a number
        {"--ctd", ex.ctd, "--ctd-lag", "100", "--lag-wl", "700"},  // the wavelength is for auto only
        {"--bin-depth", "0"},
        {"--bin-time", "-3"},
        {"--bin-depth", "1", "--bin-time", "10"},
        {"--bin-stat", "mean"},  // nothing binned
        {"--bin-depth", "1", "--bin-stat", "mode"},
        {"--cast", "sideways"},
        {"--cast-window", "5"},  // no cast chosen
        {"--min-speed", "0.2"},
        {"--loop-tolerance", "1"},
        {"--cast", "down", "--min-speed", "-0.1"},
        {"--cast", "down", "--loop-tolerance", "deep"},
        {"--chl", "--bin-depth", "1"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"process", ex.data, "-o", dir.path("o.dat")};
        args.insert(args.end(), extra.begin(), extra.end());
        CliRun r = cli(dir, args);
        EXPECT_EQ(r.code, 2) << extra.back() << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat")));
    }
}

// A generated station with a soak, a wait at the bottom and the ship's heave: the down and up
// casts hold no sample of the soak or the bottom (a second from the changes aside), and what was
// left out is counted; without them every sample moves.
TEST(CliGenerate, SoakBottomHoldAndHeaveAreLeftOutOfTheCasts) {
    TempDir dir;
    struct Case {
        std::vector<std::string> extra;
        double soak, bottom, heave;
    } cases[] = {
        {{}, 0, 0, 0},
        {{"--soak", "60", "--bottom-hold", "40"}, 60, 40, 0},
        {{"--soak", "60", "--bottom-hold", "40", "--heave", "1.5", "--heave-period", "8"}, 60, 40, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.empty() ? std::string("plain") : c.extra.back());
        const std::string station = dir.path("st" + std::to_string(c.extra.size()) + ".txt");
        const std::string down = dir.path("down" + std::to_string(c.extra.size()) + ".dat");
        std::vector<std::string> args = {"generate", "--samples", "2400", "--rate", "4", "-o", station};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(cli(dir, args).code, 0);
        CliRun r = cli(dir, {"process", station, "--cast", "down", "-o", down});
        ASSERT_EQ(r.code, 0) << r.err;
        vx::synth::Cast cast;
        cast.duration_s = 600;
        cast.soak_s = c.soak;
        cast.bottom_s = c.bottom;
        cast.heave_dbar = c.heave;
        std::size_t still = 0, still_kept = 0;
        const auto lines = vxtest::read_lines(down);
        std::set<long> kept;
        for (std::size_t i = 21; i < lines.size(); ++i) kept.insert(std::stol(lines[i]));
        for (int n = 0; n < 2400; ++n) {
            const double t = n / 4.0;
            const int ph = cast.phase(t);
            const bool near_change = cast.phase(t - 1.0) != ph || cast.phase(t + 1.0) != ph;
            if (ph % 2 == 0) {
                ++still;
                still_kept += !near_change && kept.count(std::lround(cast.at(t).time_ms));
            }
        }
        EXPECT_EQ(still_kept, 0u);
        EXPECT_EQ(still, static_cast<std::size_t>(4 * (c.soak + c.bottom)));
        VXH_Data d;
        d.load(station, false);
        const vx::core::CastSplit split = vx::core::split_casts_explained(d);
        EXPECT_EQ(r.out, "Casts: " + split.summary() + "\n");
        // Less the samples within a second of each change.
        EXPECT_GE(split.count(vx::core::LeftOut::slow) + split.count(vx::core::LeftOut::loop) + 4 * 4, still);
        EXPECT_EQ(split.count(vx::core::LeftOut::loop) > 0, c.heave > 0);
    }
    CliRun bad = cli(dir, {"generate", "--samples", "400", "--rate", "4", "-o", dir.path("x.txt"), "--soak", "60",
                           "--bottom-hold", "40"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("leave no time to go down and up: each cast lasts 100 s"), std::string::npos) << bad.err;
}

// generate --ctd-lag writes the same CTD records on a clock that runs behind the meter's.
TEST(CliGenerate, CtdLagSetsTheCtdClockBack) {
    TempDir dir;
    // The two runs differ in nothing but the lag, and its value in the file names keeps their
    // outputs apart.
    for (const char* lag : {"0", "2500"}) {
        CliRun r = cli(dir, {"generate", "--samples", "40", "-o", dir.path(std::string("d") + lag + ".txt"), "--ctd",
                             dir.path(std::string("c") + lag + ".csv"), "--ctd-lag", lag});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    auto plain = vxtest::read_lines(dir.path("c0.csv")), late = vxtest::read_lines(dir.path("c2500.csv"));
    ASSERT_EQ(plain.size(), late.size());
    ASSERT_GT(plain.size(), 10u);
    // Starts at the third line, as stod needs rows that begin with a time.
    for (std::size_t i = 2; i < plain.size(); ++i) {
        // The first comma ends the time. The times are compared as numbers after the shift, and
        // the rest of the row as text, which must not change at all.
        std::size_t a = plain[i].find(','), b = late[i].find(',');
        EXPECT_EQ(std::stod(plain[i].substr(0, a)) - 2500, std::stod(late[i].substr(0, b))) << i;
        EXPECT_EQ(plain[i].substr(a), late[i].substr(b)) << i;
    }
    // The lag moves the CTD's clock only, so the meter's own file is the same in both runs.
    EXPECT_EQ(vxtest::read_file(dir.path("d0.txt")), vxtest::read_file(dir.path("d2500.txt")));
}

// An output that exists is replaced only with --force; the file is left as it was otherwise.
TEST(CliConventions, AnExistingOutputIsReplacedOnlyWithForce) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    const std::string dev = dir.path("m.dev");
    ASSERT_EQ(cli(dir, {"generate", "--model", "vxh", "--samples", "10", "-o", dir.path("g.txt"), "--dev", dev}).code, 0);
    ASSERT_EQ(cli(dir, {"simulate", "--dev", dev, "-o", dir.path("s.bin"), "--packets", "5"}).code, 0);
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const std::string taken = dir.path("taken");
    const Case cases[] = {
        {{"process", ex.data, "-o", taken}, taken},
        {{"excerpt", ex.data, "--samples", "1-3", "-o", taken}, taken},
        {{"water", ex.data, "--samples", "1-3", "--water-temp", "17", "-o", taken}, taken},
        {{"devfile", ex.data, "--samples", "1-3", "-o", taken}, taken},
        {{"generate", "--model", "vxn", "--samples", "10", "-o", taken}, taken},
        {{"generate", "--model", "vxn", "--samples", "10", "-o", dir.path("new.txt"), "--ctd", taken}, taken},
        {{"replay", dir.path("s.bin"), "--dev", dev, "-o", taken}, taken},
        {{"replay", dir.path("s.bin"), "--dev", dev, "--processed", taken}, taken},
        {{"simulate", "--dev", dev, "-o", taken, "--packets", "5"}, taken},
    };
    for (const Case& c : cases) {
        const std::string before = "what was there\n";
        dir.write("taken", before);
        std::filesystem::remove(dir.path("new.txt"));
        CliRun r = cli(dir, c.args);
        EXPECT_EQ(r.code, 1) << c.args[0];
        EXPECT_EQ(r.err, c.output + " exists already; give --force to replace it.\n") << c.args[0];
        EXPECT_EQ(vxtest::read_file(c.output), before) << c.args[0];
        EXPECT_FALSE(std::filesystem::exists(dir.path("new.txt"))) << "nothing is written when one output is refused";

        std::vector<std::string> forced = c.args;
        forced.push_back("--force");
        r = cli(dir, forced);
        EXPECT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
        EXPECT_NE(vxtest::read_file(c.output), before) << c.args[0];
    }
    // A device is written in place and replaces nothing.
    EXPECT_EQ(cli(dir, {"process", ex.data, "-o", "/dev/null"}).code, 0);
}

// A batch skips an input whose output exists, says so, and goes on; --force processes it.
TEST(CliConventions, ABatchSkipsOutputsThatExistUnlessForced) {
    TempDir dir;
    Example a = make_example(dir, 1), b = make_example(dir, 2);
    const std::string out = dir.path("out");
    std::filesystem::create_directories(out);
    const std::string kept = out + "/data1_corrected.dat";
    dir.write("out/data1_corrected.dat", "an earlier run\n");
    CliRun r = cli(dir, {"process", a.data, b.data, "--outdir", out});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), a.data + " -> " + kept + " exists: skipped (--force replaces it)\n");
    EXPECT_NE(r.out.find(b.data + " -> " + out + "/data2_corrected.dat (240 samples)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 processed, 0 failed, 1 skipped, 240 samples, "), std::string::npos) << r.out;
    EXPECT_EQ(vxtest::read_file(kept), "an earlier run\n");

    r = cli(dir, {"process", a.data, b.data, "--outdir", out, "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("2 processed, 0 failed, 480 samples, "), std::string::npos) << r.out;
    EXPECT_NE(vxtest::read_file(kept), "an earlier run\n");
}

// A folder gives its data files; a quoted pattern is expanded by the program, as Windows
// shells leave it.
TEST(CliConventions, FoldersAndPatternsGiveTheirDataFiles) {
    TempDir dir;
    Example a = make_example(dir, 1), b = make_example(dir, 2);
    const std::string in = dir.path("in");
    std::filesystem::create_directories(in);
    for (const std::string* f : {&a.data, &b.data, &a.ctd, &a.water})
        std::filesystem::copy_file(*f, in + "/" + std::filesystem::path(*f).filename().string());
    struct Case {
        std::string input;
        std::vector<std::string> outputs;  // in order
    };
    const Case cases[] = {
        {in, {"data1_corrected.dat", "data2_corrected.dat"}},          // not the CTD file nor the blank
        {in + "/", {"data1_corrected.dat", "data2_corrected.dat"}},
        {in + "/data*.txt", {"data1_corrected.dat", "data2_corrected.dat"}},
        {in + "/data[2-9].txt", {"data2_corrected.dat"}},
        {in + "/d?ta1.*", {"data1_corrected.dat"}},
    };
    for (const Case& c : cases) {
        const std::string out = dir.path("out");
        std::filesystem::remove_all(out);
        const CliRun r = cli(dir, {"process", c.input, "--outdir", out});
        EXPECT_EQ(r.code, 0) << c.input << ": " << r.err;
        std::string order;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t arrow = line.find(" -> "), count = line.find(" (");
            if (arrow != std::string::npos && count != std::string::npos)
                order += std::filesystem::path(line.substr(arrow + 4, count - arrow - 4)).filename().string() + " ";
        }
        std::string expected;
        for (const std::string& o : c.outputs) expected += o + " ";
        EXPECT_EQ(order, expected) << c.input;
    }
    // A pattern that matches nothing, and a folder without data, are mistakes in the command.
    const std::string empty = dir.path("empty");
    std::filesystem::create_directories(empty);
    CliRun r = cli(dir, {"process", in + "/nothing*.txt", "--outdir", dir.path("o2")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("No file matches " + in + "/nothing*.txt."), std::string::npos) << r.err;
    r = cli(dir, {"process", empty, "--outdir", dir.path("o2")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(empty + " is a folder with no data files"), std::string::npos) << r.err;
    // A folder of several files is a batch: one -o is not enough.
    EXPECT_EQ(cli(dir, {"process", in, "-o", dir.path("one.dat")}).code, 2);
}

TEST(CliConventions, GlobPatternsMatchAsTheShellDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    for (const Case& c : {Case{"*", "", true}, Case{"*", "cast1.txt", true}, Case{"*.txt", "cast1.txt", true},
                          Case{"*.txt", "cast1.txt.bak", false}, Case{"cast?.txt", "cast1.txt", true},
                          Case{"cast?.txt", "cast12.txt", false}, Case{"c*t*1*", "cast1.txt", true},
                          Case{"[ab]*", "b1", true}, Case{"[ab]*", "c1", false}, Case{"x[0-9]", "x7", true},
                          Case{"x[0-9]", "xa", false}, Case{"x[!0-9]", "xa", true}, Case{"x[!0-9]", "x7", false},
                          Case{"x[]]", "x]", true}, Case{"x[", "x[", true}, Case{"**a", "bba", true},
                          Case{"a*b*c", "abxbxc", true}, Case{"a*b*c", "abxbx", false}})
        EXPECT_EQ(vx::cli::glob_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// --quiet leaves errors only; --verbose says what is done; --threads bounds the work, and the
// default is the CPUs the process may use (its affinity).
TEST(CliConventions, QuietVerboseAndThreads) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    const std::vector<std::string> profile = {"process", ex.data, "--ctd", ex.ctd, "--cast", "down", "--bin-depth", "1",
                                              "-o", dir.path("p.dat"), "--force"};
    CliRun normal = cli(dir, profile);
    ASSERT_EQ(normal.code, 0) << normal.err;
    ASSERT_NE(normal.out, "");
    const std::string written = vxtest::read_file(dir.path("p.dat"));

    std::vector<std::string> args = profile;
    args.push_back("--quiet");
    CliRun r = cli(dir, args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(vxtest::read_file(dir.path("p.dat")), written);
    r = cli(dir, {"--quiet", "process", dir.path("missing.txt"), "-o", dir.path("m.dat")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err, "") << "errors are never quiet";

    for (const char* threads : {"1", "3"}) {
        args = profile;
        args.insert(args.end(), {"--verbose", "--threads", threads});
        r = cli(dir, args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, normal.out) << "--verbose speaks on standard error";
        EXPECT_NE(r.err.find("Loading " + ex.data + " on " + threads + " threads\n"), std::string::npos) << r.err;
        EXPECT_EQ(vxtest::read_file(dir.path("p.dat")), written) << threads << " threads write the same file";
    }
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--threads", "0"},
                                                  std::vector<std::string>{"--quiet", "--verbose"}}) {
        args = profile;
        args.insert(args.end(), wrong.begin(), wrong.end());
        EXPECT_EQ(cli(dir, args).code, 2) << wrong[0];
    }

    // Bound to one CPU (as `taskset -c 0` does), the program takes one thread.
    CliRun bound;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        args = profile;
        args.push_back("--verbose");
        bound = cli(dir, args);  // the shell and the program inherit this thread's mask
    }).join();
    EXPECT_NE(bound.err.find(" on 1 threads\n"), std::string::npos) << bound.err;
}

}  // namespace

namespace {

// A generated cast with faults put into its text lines: bubbles of one and two samples, a
// stuck stretch and a value the meter cannot give. Gives the data line numbers (from 0) of
// each fault.
struct FaultyCast {
    std::string path, ctd;
    std::vector<std::size_t> suspect, fail;
    std::size_t samples = 0;
};

FaultyCast faulty_cast(const TempDir& dir) {
    FaultyCast f;
    f.path = dir.path("faulty.txt");
    f.ctd = dir.path("faulty_ctd.csv");
    CliRun r = cli(dir, {"generate", "--model", "vxh", "--wavelengths", "40", "-o", f.path, "--ctd", f.ctd, "--samples",
                         "1200", "--seed", "5"});
    EXPECT_EQ(r.code, 0) << r.err;
    auto lines = vxtest::read_lines(f.path);
    std::size_t first = 0;
    // The data lines: those that start with a number.
    while (first < lines.size() && !(split_tabs(lines[first]).size() > 40 && std::isdigit(lines[first][0]))) ++first;
    f.samples = lines.size() - first;
    auto edit = [&](std::size_t n, const std::function<void(std::vector<std::string>&)>& change) {
        auto v = split_tabs(lines[first + n]);
        change(v);
        std::string s;
        for (const auto& x : v) s += x + "\t";
        lines[first + n] = s;
    };
    auto bubble = [&](std::size_t n, double size) {
        edit(n, [&](std::vector<std::string>& v) {
            for (std::size_t k = 1; k <= 80 && k < v.size(); ++k) v[k] = vx::fmt_g(std::stod(v[k]) + size, 10);
        });
        f.suspect.push_back(n);
    };
    bubble(200, 0.09);
    bubble(700, 0.07), bubble(701, 0.08);
    for (std::size_t n = 901; n <= 905; ++n) {
        edit(n, [&](std::vector<std::string>& v) {
            auto stuck = split_tabs(lines[first + 900]);
            for (std::size_t k = 1; k < v.size(); ++k) v[k] = stuck[k];
        });
        f.fail.push_back(n);  // six alike in a row
    }
    edit(400, [](std::vector<std::string>& v) { v[60] = "60"; });
    f.fail.push_back(400);
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    dir.write("faulty.txt", text);
    return f;
}

TEST(CliQualityFlags, EveryInjectedFaultIsFlaggedAndCleanSamplesPass) {
    TempDir dir;
    const FaultyCast f = faulty_cast(dir);
    const std::string out = dir.path("flags.dat");
    CliRun r = cli(dir, {"process", f.path, "-o", out, "--qc", "--ctd", f.ctd, "--temp", "ctd", "--saln", "ctd"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Quality flags: 6 of 1200 samples fail"), std::string::npos) << r.err;
    auto lines = vxtest::read_lines(out);
    ASSERT_EQ(lines.size(), 21 + f.samples);
    const auto labels = split_tabs(lines[20]);
    const auto at = std::find(labels.begin(), labels.end(), "qc_flag");
    ASSERT_NE(at, labels.end());
    const std::size_t col = static_cast<std::size_t>(at - labels.begin());
    EXPECT_EQ(labels.size(), col + 1 + vx::core::qc_test_count);
    EXPECT_EQ(labels.back(), "qc_power_law");
    auto flag = [&](std::size_t n) { return std::stoi(split_tabs(lines[21 + n])[col]); };
    for (std::size_t n : f.suspect) EXPECT_GE(flag(n), 3) << n;
    for (std::size_t n : f.fail) EXPECT_EQ(flag(n), 4) << n;
    std::size_t clean = 0, passed = 0;
    for (std::size_t n = 0; n < f.samples; ++n) {
        if (std::count(f.suspect.begin(), f.suspect.end(), n) || std::count(f.fail.begin(), f.fail.end(), n)) continue;
        ++clean;
        passed += flag(n) == 1;
    }
    EXPECT_GE(passed, clean * 95 / 100) << passed << " of " << clean;

    // The flags never change a value: the data columns are those of the file written without them,
    // and a reader takes the flagged file as that one.
    const std::string plain = dir.path("plain.dat");
    ASSERT_EQ(cli(dir, {"process", f.path, "-o", plain, "--ctd", f.ctd, "--temp", "ctd", "--saln", "ctd"}).code, 0);
    auto plain_lines = vxtest::read_lines(plain);
    for (std::size_t n = 0; n < f.samples; ++n) {
        const std::string& l = lines[21 + n];
        std::size_t cut = 0;
        for (std::size_t k = 0; k < col; ++k) cut = l.find('\t', cut) + 1;
        ASSERT_EQ(l.substr(0, cut), plain_lines[21 + n]) << n;
    }
    ASSERT_EQ(cli(dir, {"process", out, "-o", dir.path("again.dat")}).code, 0);
    ASSERT_EQ(cli(dir, {"process", plain, "-o", dir.path("again_plain.dat")}).code, 0);
    auto again = vxtest::read_lines(dir.path("again.dat")), again_plain = vxtest::read_lines(dir.path("again_plain.dat"));
    ASSERT_EQ(again.size(), again_plain.size());
    // Saved again, the flagged file keeps its flags after the values the plain file holds.
    for (std::size_t k = 20; k < again.size(); ++k) {
        const std::string& l = again[k];
        std::size_t cut = 0;
        for (std::size_t c = 0; c < col; ++c) cut = l.find('\t', cut) + 1;
        EXPECT_EQ(l.substr(0, cut), again_plain[k]) << k;
        const std::string& was = lines[k];
        std::size_t was_cut = 0;
        for (std::size_t c = 0; c < col; ++c) was_cut = was.find('\t', was_cut) + 1;
        EXPECT_EQ(l.substr(cut), was.substr(was_cut)) << k;
    }
}

// As NetCDF: CF flag variables along time, the worst of the tests in qc_flag, the values as
// the file without flags holds them.
TEST(CliQualityFlags, NetcdfFlagVariablesMarkEveryFault) {
    TempDir dir;
    const FaultyCast f = faulty_cast(dir);
    const std::string out = dir.path("flags.nc"), plain = dir.path("plain.nc");
    CliRun r = cli(dir, {"process", f.path, "-o", out, "--qc", "--ctd", f.ctd, "--temp", "ctd", "--saln", "ctd"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(cli(dir, {"process", f.path, "-o", plain, "--ctd", f.ctd, "--temp", "ctd", "--saln", "ctd"}).code, 0);
    const vxtest::NcRead nc(out), without(plain);
    const std::vector<int> flag = nc.ints("qc_flag");
    ASSERT_EQ(flag.size(), f.samples);
    for (std::size_t n : f.suspect) EXPECT_GE(flag[n], 3) << n;
    for (std::size_t n : f.fail) EXPECT_EQ(flag[n], 4) << n;
    EXPECT_EQ(nc.ints("qc_gross_range")[400], 4);
    EXPECT_EQ(nc.ints("qc_flat_line")[905], 4);
    std::size_t passed = 0;
    for (int x : flag) passed += x == 1;
    EXPECT_GE(passed, (f.samples - f.suspect.size() - f.fail.size()) * 95 / 100);
    EXPECT_EQ(nc.text("qc_flag", "flag_meanings"), "pass not_evaluated suspect fail missing");
    EXPECT_EQ(nc.text("qc_flag", "standard_name"), "aggregate_quality_flag");
    EXPECT_EQ(nc.doubles_att("qc_spike", "flag_values"), (std::vector<double>{1, 2, 3, 4, 9}));
    EXPECT_EQ(nc.doubles("a"), without.doubles("a"));
}

TEST(CliQualityFlags, BinningLeavesOutWhatFailedAndSaysHowMany) {
    TempDir dir;
    const FaultyCast f = faulty_cast(dir);
    const std::string kept = dir.path("kept.dat"), dropped = dir.path("dropped.dat");
    ASSERT_EQ(cli(dir, {"process", f.path, "-o", kept, "--qc", "--ctd", f.ctd, "--temp", "ctd", "--saln", "ctd", "--bin-time", "10"}).code, 0);
    CliRun r = cli(dir, {"process", f.path, "-o", dropped, "--qc", "--qc-drop", "4", "--ctd", f.ctd, "--temp", "ctd", "--saln", "ctd", "--bin-time", "10"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Binning leaves out 6 samples flagged 4 (fail) or 9 (missing)"), std::string::npos) << r.err;
    // The impossible value and the stuck stretch lie in two bins of 40 samples; only those change,
    // and their counts by what they left out.
    auto a = vxtest::read_lines(kept), b = vxtest::read_lines(dropped);
    auto sa = vxtest::read_lines(vx::core::sd_path(kept)), sb = vxtest::read_lines(vx::core::sd_path(dropped));
    ASSERT_EQ(a.size(), b.size());
    std::vector<int> left_out;
    for (std::size_t k = 21; k < a.size(); ++k) {
        if (a[k] == b[k]) continue;
        left_out.push_back(std::stoi(split_tabs(sa[k])[0]) - std::stoi(split_tabs(sb[k])[0]));
    }
    EXPECT_EQ(left_out, (std::vector<int>{1, 5}));
    // Without --qc the choice has nothing to go on.
    EXPECT_EQ(cli(dir, {"process", f.path, "-o", dropped, "--qc-drop", "4", "--bin-time", "10"}).code, 2);
    // A thresholds file with a mistake says where.
    dir.write("qc.cfg", "spike_suspect = 0.05\nspik_fail = 1\n");
    r = cli(dir, {"process", f.path, "-o", kept, "--qc", "--qc-config", dir.path("qc.cfg"), "--force"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qc.cfg, line 2: unknown setting 'spik_fail'"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The product columns agree with the products worked out again from the spectra the same file
// holds: the line height through the nearest a wavelengths, the power law through every c value,
// POC from c at the wavelength nearest 660 nm.
TEST(CliProducts, ColumnsAgreeWithTheSpectraBesideThem) {
    TempDir dir;
    const Example e = make_example(dir, 1);
    const std::string out = dir.path("products.dat");
    CliRun r = cli(dir, {"process", e.data, "-o", out, "--ctd", e.ctd, "--temp", "ctd", "--saln", "ctd", "--scat",
                         "proportional", "--products", "poc,chl_lh,gamma", "--poc-slope", "400"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = vxtest::read_lines(out);
    const auto labels = split_tabs(lines[20]);
    std::vector<double> a_wl, c_wl;
    std::vector<std::size_t> a_col, c_col;
    std::map<std::string, std::size_t> named;
    for (std::size_t k = 1; k < labels.size(); ++k) {
        const std::string& l = labels[k];
        if ((l[0] == 'a' || l[0] == 'c') && std::isdigit(static_cast<unsigned char>(l[1]))) {
            (l[0] == 'a' ? a_wl : c_wl).push_back(std::stod(l.substr(1)));
            (l[0] == 'a' ? a_col : c_col).push_back(k);
        } else {
            named[l] = k;
        }
    }
    // In the order of the list's own columns, whatever order it was given in.
    ASSERT_EQ(named.count("chl_lh") + named.count("gamma") + named.count("gamma_r2") + named.count("poc"), 4u);
    EXPECT_LT(named["chl_lh"], named["gamma"]);
    EXPECT_LT(named["gamma_r2"], named["poc"]);
    auto nearest = [](const std::vector<double>& wl, double x) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < wl.size(); ++i)
            if (std::fabs(wl[i] - x) < std::fabs(wl[best] - x)) best = i;
        return best;
    };
    const std::size_t b = nearest(a_wl, 650), pk = nearest(a_wl, 676), rd = nearest(a_wl, 715), ref = nearest(c_wl, 660);
    std::size_t compared = 0;
    for (std::size_t n = 21; n < lines.size(); ++n) {
        const auto v = split_tabs(lines[n]);
        auto at = [&](std::size_t k) { return std::stod(v[k]); };
        const double h = at(a_col[pk]) - (at(a_col[b]) * (a_wl[rd] - a_wl[pk]) + at(a_col[rd]) * (a_wl[pk] - a_wl[b])) /
                                             (a_wl[rd] - a_wl[b]);
        if (h > 0) {
            EXPECT_NEAR(at(named["chl_lh"]), 157.0 * std::pow(h, 1.22), 1e-6) << n;
            ++compared;
        } else {
            EXPECT_TRUE(std::isnan(at(named["chl_lh"]))) << n;
        }
        double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
        for (std::size_t i = 0; i < c_wl.size(); ++i) {
            const double c = at(c_col[i]);
            if (c <= 0) continue;
            sx += std::log(c_wl[i]), sy += std::log(c), sxx += std::log(c_wl[i]) * std::log(c_wl[i]);
            sxy += std::log(c_wl[i]) * std::log(c), m += 1;
        }
        EXPECT_NEAR(at(named["gamma"]), -(sxy - sx * sy / m) / (sxx - sx * sx / m), 1e-6) << n;
        EXPECT_NEAR(at(named["poc"]), 400.0 * at(c_col[ref]), 1e-6) << n;
    }
    EXPECT_GT(compared, 100u);
    EXPECT_EQ(cli(dir, {"process", e.data, "-o", out, "--products", "chl"}).code, 2);
}

// "-" reads the input from standard input and writes the output to standard output: the same
// bytes as through files, the input named "-"; messages go to standard error meanwhile.
TEST(CliConventions, ADashIsStandardInputAndOutput) {
    TempDir dir;
    Example ex = make_example(dir, 1);
    auto shell = [&](const std::string& command) {
        const int status = std::system((command + " 2> " + shell_word(dir.path("err"))).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    struct Case {
        std::vector<std::string> args;  // "IN" and "OUT" stand for the input and the output
    };
    const Case cases[] = {
        {{"process", "IN", "-o", "OUT", "--ctd", ex.ctd, "--ctd-lag", "auto", "--temp", "ctd", "--saln", "ctd"}},
        {{"excerpt", "IN", "--samples", "3-9", "-o", "OUT", "--temp", "15"}},
        {{"water", "IN", "--samples", "0-19", "--water-temp", "17", "-o", "OUT"}},
        {{"devfile", "IN", "--samples", "0-19", "-o", "OUT"}},
    };
    for (const Case& c : cases) {
        auto command = [&](const std::string& in, const std::string& out) {
            std::string line = shell_word(VELTRAX_CLI);
            for (const std::string& a : c.args) line += " " + shell_word(a == "IN" ? in : a == "OUT" ? out : a);
            return line;
        };
        const std::string file = dir.path(c.args[0] + ".out"), piped = dir.path(c.args[0] + ".piped");
        ASSERT_EQ(shell(command(ex.data, file) + " --force > " + shell_word(dir.path("said"))), 0) << c.args[0];
        const std::string said = vxtest::read_file(dir.path("said"));
        ASSERT_EQ(shell(command("-", "-") + " < " + shell_word(ex.data) + " > " + shell_word(piped)), 0)
            << c.args[0] << ": " << vxtest::read_file(dir.path("err"));
        std::string expected = vxtest::read_file(file), got = vxtest::read_file(piped);
        const std::string named = "VXH file: " + ex.data + "\n";
        if (const std::size_t at = expected.find(named); at != std::string::npos)
            expected.replace(at, named.size(), "VXH file: -\n");
        auto without_date = [](std::string t) {
            const std::size_t at = t.find("This file was created on ");
            return at == std::string::npos ? t : t.erase(at, t.find('\n', at) - at);
        };
        EXPECT_EQ(without_date(got), without_date(expected)) << c.args[0];
        // What the command says is on standard error, not in the file.
        EXPECT_NE(vxtest::read_file(dir.path("err")).find(said), std::string::npos) << c.args[0];
    }
    // Only the data file is read from standard input; a binned profile (two files) has no place
    // on standard output.
    EXPECT_EQ(shell(shell_word(VELTRAX_CLI) + " process - -o - --ctd - --temp ctd < " + shell_word(ex.data) + " > /dev/null"), 1);
    EXPECT_EQ(shell(shell_word(VELTRAX_CLI) + " process - -o - --ctd " + shell_word(ex.ctd) + " --cast down --bin-depth 1 < " +
                    shell_word(ex.data) + " > /dev/null"),
              2);
    // No copy of either stream is left behind, even when the reader stops early.
    EXPECT_EQ(shell(shell_word(VELTRAX_CLI) + " process - -o - < " + shell_word(ex.data) + " | head -c 10 > /dev/null"), 0);
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.rfind("veltrax-stdin-", 0) != 0 && name.rfind("veltrax-stdout-", 0) != 0) << name;
    }
}

// The temporary files of "-" are made afresh: names someone planted first (links, a dangling one
// among them, files, folders) are passed over and left as they were, and the bytes still go
// through: standard input into its copy, the output's file out to standard output.
TEST(CliConventions, StandardStreamsPassOverPlantedNames) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string victim = dir.write("victim.txt", "the user's own file\n");
    const std::string victims_folder = dir.path("victims-folder");
    fs::create_directory(victims_folder);
    const std::string bytes = vxtest::read_file(make_example(dir, 1).data);
    const std::string in_file = dir.write("in.txt", bytes);

    // In the order the program tries them; then names nobody took.
    std::map<std::string, std::vector<std::string>> planted;
    planted["stdin"] = {dir.path("in-link"), dir.path("in-dangling"), dir.path("in-file")};
    fs::create_symlink(victim, planted["stdin"][0]);
    fs::create_symlink(dir.path("made-by-us"), planted["stdin"][1]);
    dir.write("in-file", "someone else's\n");
    planted["stdout"] = {dir.path("out-link"), dir.path("out-folder"), dir.path("out-file")};
    fs::create_directory_symlink(victims_folder, planted["stdout"][0]);
    fs::create_directory(planted["stdout"][1]);
    dir.write("out-file", "someone else's\n");
    std::map<std::string, std::size_t> tried;
    auto namer = [&](const char* what) {
        const std::size_t n = tried[what]++;
        const auto& names = planted[what];
        return n < names.size() ? names[n] : dir.path(std::string("fresh-") + what + "-" + std::to_string(n));
    };

    // Standard input and output as a command run with < in.txt > piped.txt has them.
    const int saved_in = ::dup(0), saved_out = ::dup(1);
    ASSERT_TRUE(std::freopen(in_file.c_str(), "rb", stdin));
    std::fflush(stdout);
    ASSERT_TRUE(std::freopen(dir.path("piped.txt").c_str(), "wb", stdout));
    std::string kept, written, thrown;
    {
        vx::cli::StandardStreams streams(namer);
        try {
            kept = streams.input("-");
            written = streams.output("-");
            const std::string copy = vxtest::read_file(kept);
            std::FILE* f = std::fopen(written.c_str(), "wb");
            if (f) {
                std::fwrite(copy.data(), 1, copy.size(), f);
                std::fclose(f);
            }
            streams.finish();
        } catch (const std::exception& e) {
            thrown = e.what();
        }
        EXPECT_TRUE(fs::exists(kept));
    }
    std::fflush(stdout);
    ::dup2(saved_out, 1);
    ::dup2(saved_in, 0);
    ::close(saved_out);
    ::close(saved_in);
    std::clearerr(stdin);
    ASSERT_EQ(thrown, "");

    EXPECT_EQ(kept, dir.path("fresh-stdin-3"));
    EXPECT_EQ(fs::path(written).parent_path().string(), dir.path("fresh-stdout-3"));
    EXPECT_EQ(vxtest::read_file(dir.path("piped.txt")), bytes);
    // The planted names as they were, and nothing of the command's left.
    EXPECT_TRUE(vxtest::read_file(victim) == "the user's own file\n") << "the file a planted link points to was written";
    EXPECT_TRUE(fs::is_symlink(planted["stdin"][0]) && fs::is_symlink(planted["stdin"][1]));
    EXPECT_FALSE(fs::exists(dir.path("made-by-us")));
    EXPECT_EQ(vxtest::read_file(dir.path("in-file")), "someone else's\n");
    EXPECT_TRUE(fs::is_empty(victims_folder));
    EXPECT_TRUE(fs::is_symlink(planted["stdout"][0]));
    EXPECT_TRUE(fs::is_directory(planted["stdout"][1]) && fs::is_empty(planted["stdout"][1]));
    EXPECT_EQ(vxtest::read_file(dir.path("out-file")), "someone else's\n");
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(dir.path("fresh-stdout-3")));

    // A name that cannot be made for another reason than being taken is not tried again.
    int calls = 0;
    vx::cli::StandardStreams nowhere([&](const char*) {
        ++calls;
        return dir.path("no-such-folder/x");
    });
    EXPECT_THROW(nowhere.output("-"), vx::Error);
    EXPECT_THROW(nowhere.input("-"), vx::Error);
    EXPECT_EQ(calls, 2);
}

}  // namespace
