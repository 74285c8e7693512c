#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "replay.h"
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

// A background veltrax-cli, its standard output into a file.
pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string exe = VELTRAX_CLI;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        FILE* f = std::freopen(out.c_str(), "w", stdout);
        (void)f;
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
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

    // The stream of another model decodes nothing.
    const std::string other = dir.write("h.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(20)));
    r = cli(dir, {"replay", dir.path("n.bin"), "--dev", other});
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

    // A device file from clean-water samples of the example cast.
    std::string cast = dir.path("cast.txt");
    vx::synth::Cast c;
    vx::synth::write_instrument_file(cast, vx::synth::hyperspectral_meter(20), c, 30, 4.0, 2);
    r = cli(dir, {"devfile", cast, "--samples", "0-4", "-o", dir.path("new.dev")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(vxtest::read_lines(dir.path("new.dev")).size(), 10u + 20 + 1);
}

// The built-in simulated meter's data say so in the raw text's first line.
TEST(CliInstrument, LoggerMarksDataOfTheSimulatedMeter) {
    TempDir dir;
    const std::string dev = dir.write("m.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(40)));
    const std::string raw = dir.path("sim.txt");
    const auto r = cli(dir, {"acquire", "--dev", dev, "--port", "0", "-o", raw, "--duration", "0.2"});
    ASSERT_EQ(r.code, 0) << r.err;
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
    for (int i = 0; i < 200 && pty.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The child makes the file after the fork; under load it may not be there yet.
        if (!std::filesystem::exists(dir.path("pty.txt"))) continue;
        auto lines = vxtest::read_lines(dir.path("pty.txt"));
        if (!lines.empty()) pty = lines[0];
    }
    ASSERT_FALSE(pty.empty());

    for (int sig : {SIGKILL, SIGINT}) {
        std::string raw = dir.path("live" + std::to_string(sig) + ".txt"), bin = raw + ".bin";
        pid_t logger = spawn({"acquire", "--dev", dev, "--port", pty, "-o", raw, "--bin", bin}, dir.path("log.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        kill(logger, sig);
        int code = wait_exit(logger);
        VXH_Data data;
        data.load(raw, false);
        EXPECT_FALSE(data.simulated);  // a meter on a line is no simulated one
        // About 34 packets were sent while it ran; at most a second's worth (10) may be missing.
        EXPECT_GE(data.samples.size(), 20u) << "signal " << sig;
        VXH_Data replayed;
        std::unique_ptr<parent_reader> reader;
        replay_capture(bin, dev, replayed, reader);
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

}  // namespace
