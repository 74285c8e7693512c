#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using vxtest::TempDir;

struct CliRun {
    int code;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

CliRun cli(const TempDir& dir, const std::vector<std::string>& args) {
    std::string cmd = quote(VELTRAX_CLI);
    for (const auto& a : args) cmd += " " + quote(a);
    cmd += " > " + quote(dir.path("stdout")) + " 2> " + quote(dir.path("stderr")) + " < /dev/null";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, vxtest::read_file(dir.path("stdout")),
            vxtest::read_file(dir.path("stderr"))};
}

struct Example {
    std::string data, ctd, water;
};

Example make_example(const TempDir& dir, int model) {
    auto meter = model == 1 ? vx::synth::hyperspectral_meter(24) : vx::synth::nine_wavelength_meter();
    vx::synth::Cast cast;
    cast.duration_s = 60;
    Example e{dir.path("data" + std::to_string(model) + ".txt"), dir.path("ctd" + std::to_string(model) + ".csv"),
              dir.path("water" + std::to_string(model) + ".wcf")};
    vx::synth::write_instrument_file(e.data, meter, cast, 240, 4.0, 21);
    vx::synth::write_ctd_file(e.ctd, cast, 2.0, 22);
    auto clean = dir.path("clean.txt");
    vx::synth::write_clean_water_file(clean, meter, 20, 17.0, 23);
    VXH_Data w;
    w.load(clean, false);
    w.write_water_file(e.water, {}, 17.0);
    return e;
}

// The command line's options give exactly the file the library writes with the same settings.
TEST(CliProcess, MatchesTheLibraryForEveryOptionMix) {
    TempDir dir;
    struct Case {
        std::vector<std::string> opts;
        bool ctd, water, chl;
        std::string temp, saln;  // "ctd", a number or empty
        int scat;
        double scat_wl;
        bool skip;
    } cases[] = {
        {{}, false, false, false, "", "", 0, 715, false},
        {{"--temp", "12.5", "--saln", "34"}, false, false, false, "12.5", "34", 0, 715, false},
        {{"--ctd", "C", "--temp", "ctd", "--saln", "ctd", "--scat", "baseline"}, true, false, false, "ctd", "ctd", 1, 715, false},
        {{"--ctd", "C", "--water", "W", "--temp", "ctd", "--scat", "proportional", "--scat-wl", "650", "--chl"},
         true, true, true, "ctd", "", 2, 650, false},
        {{"--water", "W", "--saln", "35", "--scat", "fraction", "--skip-negative"}, false, true, false, "", "35", 3, 715, true},
    };
    for (int model : {1, 2}) {
        Example ex = make_example(dir, model);
        for (const Case& c : cases) {
            std::vector<std::string> args = {"process", ex.data, "-o", dir.path("cli.dat")};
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
                d.apply_water = true;
            }
            d.apply_temp = !c.temp.empty();
            d.temp_source = c.temp == "ctd" ? 2 : 1;
            if (d.apply_temp && c.temp != "ctd") d.const_temp = std::stod(c.temp);
            d.apply_saln = !c.saln.empty();
            d.saln_source = c.saln == "ctd" ? 2 : 1;
            if (d.apply_saln && c.saln != "ctd") d.const_saln = std::stod(c.saln);
            d.apply_scat = c.scat != 0;
            d.scat_method = c.scat;
            d.scat_skip_negative = c.skip;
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
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;  // the whole of standard error, or a part of it for usage errors
    } cases[] = {
        {{"process", dir.path("missing.txt"), "-o", dir.path("o.dat")}, 1, "Unable to open file.\n"},
        {{"process", ex.ctd, "-o", dir.path("o.dat")}, 1, "File does not appear to be an VXH or VXN file.\n"},
        {{"process", ex.water, "-o", dir.path("o.dat")}, 1,
         "You can not load water files as data.  This will be changed in the next release.\n"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--water", ex.data + "x"}, 1, "Unable to open file.\n"},
        {{"process", ex.data, "-o", dir.path("o.dat"), "--ctd", dir.path("none.csv")}, 1, "Unable to open file.\n"},
        {{"process", ex.data, "-o", dir.path("no/such/dir/o.dat")}, 1,
         "Unable to open file for saving.  Is this file opened in another program?\n"},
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
        EXPECT_FALSE(std::filesystem::exists(dir.path("o.dat.part")));
    }
    CliRun help = cli(dir, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("process"), std::string::npos);
}

TEST(CliSelections, ExcerptAndWaterFileFromASampleList) {
    TempDir dir;
    Example ex = make_example(dir, 2);
    CliRun r = cli(dir, {"excerpt", ex.data, "--samples", "12,20-29", "-o", dir.path("ex.txt"), "--temp", "10"});
    ASSERT_EQ(r.code, 0) << r.err;
    VXH_Data d;
    d.load(ex.data, false);
    d.apply_temp = true;
    d.const_temp = 10;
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

}  // namespace
