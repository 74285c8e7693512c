/*
 * Runs the command-line program on casts made up for each test and checks exit codes, console
 * output and the files it writes. The helpers write instrument and CTD files into a test's own
 * TempDir and start the program there, so tests share no state. NetCDF results are read back
 * through NcRead and compared with the text output or with values the command line implies. The
 * codes expected are 0 when every input succeeds, 1 when an input fails and 2 when the command
 * itself is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "nc_read.h"
#include "numfmt.h"
#include "processed_text.h"
#include "run_command.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

namespace fs = std::filesystem;
using vxtest::CommandRun;
using vxtest::NcRead;
using vxtest::TempDir;

CommandRun cli(const TempDir& dir, const std::vector<std::string>& args) {
    return vxtest::run_command(dir, VELTRAX_CLI, args);
}

// A cast of either model in folder/<name>.txt and, when ctd_name is given, its CTD file there.
std::string write_cast(const TempDir& dir, const std::string& name, int model, const std::string& ctd_name = {},
                       std::size_t samples = 240) {
    // Model 1 gives a hyperspectral meter with 16 wavelengths; any other value gives the
    // nine-wavelength one.
    const auto meter = model == 1 ? vx::synth::hyperspectral_meter(16) : vx::synth::nine_wavelength_meter();
    vx::synth::Cast cast;
    // The length must agree with the rate of 4.0 passed to write_instrument_file below: the
    // default 240 samples make a 60 s cast.
    cast.duration_s = static_cast<double>(samples) / 4.0;
    const std::string path = dir.path(name + ".txt");
    // Names may carry a folder, such as "in/one", which has to exist before the file is written.
    fs::create_directories(fs::path(path).parent_path());
    vx::synth::write_instrument_file(path, meter, cast, samples, 4.0, 41 + static_cast<std::uint64_t>(model));
    // The CTD file is made from the same cast object as the instrument file, so the two describe
    // one cast and can be merged.
    if (!ctd_name.empty()) {
        fs::create_directories(fs::path(dir.path(ctd_name)).parent_path());
        vx::synth::write_ctd_file(dir.path(ctd_name), cast, 2.0, 42);
    }
    return path;
}

// NetCDF-4 files are HDF5 files and start with this signature. Searching backwards from position 0
// can match only at the very start, so this is a prefix test.
bool is_hdf5(const std::string& path) { return vxtest::read_file(path).rfind("\x89HDF\r\n", 0) == 0; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    // Only lines closed by a newline are kept: "a\nb" gives just "a", and empty text gives an
    // empty vector.
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(text.substr(from, nl - from));
    return out;
}

// -o NAME.nc writes NetCDF holding the doubles the text file prints; --format decides over the name.
TEST(CliNetcdf, ANameEndingInNcWritesTheTextFilesValuesAsNetcdf) {
    TempDir dir;
    const std::string data = write_cast(dir, "cast", 1, "cast_ctd.csv");
    const std::vector<std::string> opts = {"--ctd", dir.path("cast_ctd.csv"), "--temp", "ctd", "--saln", "ctd",
                                           "--scat", "baseline", "--chl"};
    // Takes args by value so that each call can build its own command: process, the input, the
    // caller's output options, then the shared corrections. The history check at the end of this
    // test relies on that order, with --ctd straight after the output path.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"process", data});
        args.insert(args.end(), opts.begin(), opts.end());
        return cli(dir, args);
    };
    ASSERT_EQ(run({"-o", dir.path("p.dat")}).code, 0);
    // The upper-case ending shows that the extension is matched without regard to case.
    const CommandRun nc = run({"-o", dir.path("p.NC")});
    ASSERT_EQ(nc.code, 0) << nc.err;
    ASSERT_TRUE(is_hdf5(dir.path("p.NC")));
    ASSERT_EQ(run({"-o", dir.path("t.nc"), "--format", "text"}).code, 0);
    // A byte-for-byte match means the text output may not contain anything that depends on its own
    // file name or on the run.
    EXPECT_EQ(vxtest::read_file(dir.path("t.nc")), vxtest::read_file(dir.path("p.dat")));
    ASSERT_EQ(run({"-o", dir.path("n.out"), "--format", "netcdf"}).code, 0);
    EXPECT_TRUE(is_hdf5(dir.path("n.out")));

    NcRead f(dir.path("p.NC"));
    // Spectra come back as one flat array, time by time: sample n at wavelength k is at n * ncw +
    // k in c and at n * na + k in a.
    const std::vector<double> time = f.doubles("time"), a = f.doubles("a"), c = f.doubles("c"),
                              temp = f.doubles("temperature"), chl = f.doubles("chl_a");
    const std::size_t na = f.dim("wavelength_a"), ncw = f.dim("wavelength_c");
    const auto lines = vxtest::read_lines(dir.path("p.dat"));
    ASSERT_EQ(lines.size(), 21 + time.size());
    for (std::size_t n = 0; n < time.size(); ++n) {
        const auto cells = vxtest::tab_cells(lines[21 + n]);
        // Columns are time, the c spectrum, the a spectrum, three more of which temperature is the
        // first, and chlorophyll last. In the text c comes before a, so a starts at column 1 +
        // ncw.
        ASSERT_EQ(cells.size(), 1 + ncw + na + 3 + 1);
        // The stored doubles are put through g10 and compared as strings, so the match is on the
        // printed digits and needs no tolerance.
        EXPECT_EQ(cells[0], vxtest::g10(time[n]));
        for (std::size_t k = 0; k < ncw; ++k) EXPECT_EQ(cells[1 + k], vxtest::g10(c[n * ncw + k]));
        for (std::size_t k = 0; k < na; ++k) EXPECT_EQ(cells[1 + ncw + k], vxtest::g10(a[n * na + k]));
        EXPECT_EQ(cells[1 + ncw + na], vxtest::g10(temp[n]));
        EXPECT_EQ(cells.back(), vxtest::g10(chl[n]));
    }
    // The history is the command as typed.
    EXPECT_NE(f.text(nullptr, "history").find("veltrax-cli process " + data + " -o " + dir.path("p.NC") + " --ctd "),
              std::string::npos);
    // Only the start is compared, which leaves the reference after "baseline at" open.
    EXPECT_EQ(f.text(nullptr, "corrections").rfind("temperature (CTD), salinity (CTD), scattering (baseline at ", 0), 0u);
}

// A binned profile as NetCDF carries its spread and counts itself: no _sd file beside it.
TEST(CliNetcdf, BinnedProfileKeepsItsSpreadInTheSameFile) {
    TempDir dir;
    const std::string data = write_cast(dir, "cast", 1, "cast_ctd.csv", 400);
    const CommandRun r = cli(dir, {"process", data, "-o", dir.path("b.nc"), "--ctd", dir.path("cast_ctd.csv"), "--temp",
                                   "ctd", "--saln", "ctd", "--cast", "down", "--bin-depth", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    NcRead f(dir.path("b.nc"));
    // After binning, the time dimension counts bins, not samples, and the program's message must
    // quote the same number.
    const std::size_t bins = f.dim("time");
    EXPECT_NE(r.out.find("Wrote " + std::to_string(bins) + " bins, their standard deviations and counts to " +
                         dir.path("b.nc") + "\n"),
              std::string::npos)
        << r.out;
    // There is one count per bin, but one standard deviation per bin and wavelength.
    EXPECT_EQ(f.ints("count").size(), bins);
    EXPECT_EQ(f.doubles("a_sd").size(), bins * f.dim("wavelength_a"));
    EXPECT_EQ(f.text(nullptr, "bin_cast"), "down");
    EXPECT_FALSE(fs::exists(dir.path("b_sd.nc")));
    EXPECT_FALSE(fs::exists(dir.path("b_sd.dat")));
}

// A replayed capture's processed file is NetCDF too when its name says so.
TEST(CliNetcdf, ReplayWritesNetcdfForANameEndingInNc) {
    TempDir dir;
    const std::string dev = dir.path("meter.dev"), capture = dir.path("run.bin");
    // The steps depend on each other: generate writes the device file, simulate needs it to make
    // the capture, and replay reads both.
    ASSERT_EQ(cli(dir, {"generate", "--model", "vxh", "--wavelengths", "12", "--samples", "10", "-o", dir.path("g.txt"),
                        "--dev", dev})
                  .code,
              0);
    ASSERT_EQ(cli(dir, {"simulate", "--dev", dev, "-o", capture, "--packets", "30"}).code, 0);
    const CommandRun text = cli(dir, {"replay", capture, "--dev", dev, "--processed", dir.path("r.dat"), "--temp", "12"});
    ASSERT_EQ(text.code, 0) << text.err;
    // Replays the same capture with the same options, so that only the output name differs and the
    // values can be compared.
    const CommandRun nc = cli(dir, {"replay", capture, "--dev", dev, "--processed", dir.path("r.nc"), "--temp", "12"});
    ASSERT_EQ(nc.code, 0) << nc.err;
    ASSERT_TRUE(is_hdf5(dir.path("r.nc")));
    NcRead f(dir.path("r.nc"));
    const std::vector<double> a = f.doubles("a");
    const auto lines = vxtest::read_lines(dir.path("r.dat"));
    ASSERT_EQ(lines.size(), 21 + f.dim("time"));
    // Without this, an empty replay would pass the loop below without comparing anything.
    ASSERT_GT(f.dim("time"), 0u);
    const std::size_t na = f.dim("wavelength_a"), ncw = f.dim("wavelength_c");
    // Compares the first a column of each sample, which follows time and the ncw columns of c.
    for (std::size_t n = 0; n < f.dim("time"); ++n)
        EXPECT_EQ(vxtest::tab_cells(lines[21 + n])[1 + ncw], vxtest::g10(a[n * na])) << n;
    EXPECT_EQ(f.text(nullptr, "temperature_source"), "constant");
}

// Every input gets its output; a file that fails says so with its name, and the rest go on.
TEST(CliBatch, AFailedFileIsReportedAndTheOthersAreWritten) {
    TempDir dir;
    const std::string one = write_cast(dir, "in/one", 1), nine = write_cast(dir, "in/nine", 2, {}, 300);
    // The bad file goes between the two good ones on the command line, so nine's output proves
    // that the run went on after the failure.
    const std::string bad = dir.write("in/bad.txt", "not a meter file\nat all\n");
    // The test does not create this nested folder; the program has to.
    const std::string out = dir.path("out/deeper");
    for (const std::string format : {"netcdf", "text"}) {
        SCOPED_TRACE(format);
        const CommandRun r = cli(dir, {"process", one, bad, nine, "--outdir", out, "--suffix", "_p", "--format", format,
                                       "--temp", "15", "--scat", "baseline"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, bad + ": File does not appear to be an VXH or VXN file.\n");
        const std::string ext = format == "netcdf" ? ".nc" : ".dat";
        const auto said = lines_of(r.out);
        // Two result lines and the summary. The failed input appears only on the error stream.
        ASSERT_EQ(said.size(), 3u) << r.out;
        EXPECT_EQ(said[0], one + " -> " + out + "/one_p" + ext + " (240 samples)");
        EXPECT_EQ(said[1], nine + " -> " + out + "/nine_p" + ext + " (300 samples)");
        // The elapsed time varies from run to run, so only its form is checked. The sample total
        // counts the good files alone: 240 + 300 = 540.
        EXPECT_TRUE(std::regex_match(said[2], std::regex(R"(2 processed, 1 failed, 540 samples, [0-9]+\.[0-9] s)")))
            << said[2];
        EXPECT_EQ(is_hdf5(out + "/one_p" + ext), format == "netcdf");
        EXPECT_TRUE(fs::exists(out + "/nine_p" + ext));
        EXPECT_FALSE(fs::exists(out + "/bad_p" + ext));
    }
    // All good: exit 0.
    const CommandRun ok = cli(dir, {"process", one, nine, "--outdir", out, "--format", "netcdf"});
    // Without --suffix the output name is the input's stem plus "_corrected".
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(lines_of(ok.out).back().rfind("2 processed, 0 failed, 540 samples, ", 0), 0u);
    EXPECT_TRUE(fs::exists(out + "/one_corrected.nc"));
    // Every value of a batch output is the single-file form's.
    ASSERT_EQ(cli(dir, {"process", one, "-o", dir.path("single.nc")}).code, 0);
    NcRead batch(out + "/one_corrected.nc"), single(dir.path("single.nc"));
    EXPECT_EQ(batch.doubles("a"), single.doubles("a"));
    EXPECT_EQ(batch.doubles("c"), single.doubles("c"));
}

// --ctd-dir: each input merges the CTD file of its own name, <name>.* before <name>_ctd.*.
TEST(CliBatch, CtdDirGivesEachInputTheCtdFileOfItsName) {
    TempDir dir;
    // castA has only the "_ctd" form of the name, castB only the plain form and castC no CTD file,
    // so one run covers both lookups and the failure.
    const std::string a = write_cast(dir, "data/castA", 1, "ctd/castA_ctd.csv");
    const std::string b = write_cast(dir, "data/castB", 2, "ctd/castB.csv", 300);
    const std::string c = write_cast(dir, "data/castC", 1);
    const std::string ctd_dir = dir.path("ctd");
    const CommandRun r = cli(dir, {"process", a, b, c, "--outdir", dir.path("out"), "--format", "netcdf", "--ctd-dir",
                                   ctd_dir, "--ctd-lag", "auto", "--temp", "ctd", "--saln", "ctd"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c + ": No CTD file for castC.txt in " + ctd_dir + ": looked for castC.* and castC_ctd.*\n");
    EXPECT_EQ(NcRead(dir.path("out/castA_corrected.nc")).text(nullptr, "ctd_file"), dir.path("ctd/castA_ctd.csv"));
    NcRead fb(dir.path("out/castB_corrected.nc"));
    EXPECT_EQ(fb.text(nullptr, "ctd_file"), dir.path("ctd/castB.csv"));
    EXPECT_EQ(fb.text(nullptr, "temperature_source"), "CTD file");
    EXPECT_TRUE(fb.has("time_offset"));
    // Each estimate is printed, once per file.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;

    // Two candidates of the same name: refused, naming both.
    dir.write("ctd/castA.cnv", "0 1 10 0 35\n");
    // castA_ctd.csv is still there from the first run, but two files with the plain stem are
    // enough for a refusal. The extension does not settle the choice.
    dir.write("ctd/castA.csv", "0 1 10 0 35\n");
    const CommandRun two = cli(dir, {"process", a, "--outdir", dir.path("out2"), "--ctd-dir", ctd_dir});
    EXPECT_EQ(two.code, 1);
    EXPECT_NE(two.err.find("Several CTD files for castA.txt in " + ctd_dir + ": castA.cnv, castA.csv"),
              std::string::npos)
        << two.err;
}

// Mistakes in the command are found before any file is read.
TEST(CliBatch, RefusesCommandsThatWouldLoseOrMixUpFiles) {
    TempDir dir;
    // Both inputs have the stem "run" in different folders, so in a single output folder they
    // would get the same name.
    const std::string one = write_cast(dir, "a/run", 1), other = write_cast(dir, "b/run", 1);
    // Must run before the table below: one case takes done.dat as its input with its own folder as
    // --outdir, and the last check reads it again.
    ASSERT_EQ(cli(dir, {"process", one, "-o", dir.path("a/done.dat")}).code, 0);
    struct Case {
        // The second member is a fragment looked for anywhere in the error output, not the whole
        // message.
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"process", one, other, "--outdir", dir.path("out")}, "would both be written to " + dir.path("out/run_corrected.dat")},
        {{"process", dir.path("a/done.dat"), "--outdir", dir.path("a"), "--suffix", ""}, "would replace the input"},
        {{"process", one, other, "-o", dir.path("x.dat")}, "give --outdir DIR for more than one input"},
        {{"process", one}, "give -o OUT, or --outdir DIR"},
        {{"process", one, "--suffix", "_x", "-o", dir.path("x.dat")}, "--suffix"},
        {{"process", one, "--outdir", dir.path("out"), "-o", dir.path("x.dat")}, "--outdir"},
        {{"process", one, "--outdir", dir.path("out"), "--format", "hdf"}, "hdf"},
        {{"process", one, "--outdir", dir.path("out"), "--ctd-dir", dir.path("a"), "--ctd", one}, "--ctd"},
        {{"process", one, "--outdir", dir.path("out"), "--temp", "warm"}, "--temp: \"warm\" is not a number"},
        {{"process", one, "-o", dir.path("x.dat"), "--ctd-lag", "10"}, "--ctd-lag: needs --ctd FILE or --ctd-dir DIR"},
    };
    for (const Case& k : cases) {
        const CommandRun r = cli(dir, k.args);
        // Code 2 sets a refused command apart from code 1, where the command was accepted but an
        // input failed.
        EXPECT_EQ(r.code, 2) << k.says;
        EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << k.says;
    }
    // Several cases name this folder, so its absence shows that the refusal comes before any
    // output folder is made.
    EXPECT_FALSE(fs::exists(dir.path("out")));
    EXPECT_EQ(vxtest::read_file(dir.path("a/done.dat")).rfind("Output of vxh/vxn data\n", 0), 0u);
}

// The README's example, as written there, on the examples themselves: a hyperspectral and a
// nine-wavelength cast, each with the CTD file of its name.
TEST(CliBatch, ReadmeExampleRunsOnTheExamples) {
    TempDir dir;
    const std::string examples = std::string(VELTRAX_SOURCE_DIR) + "/examples";
    // The shell expands the wildcard after changing to the source folder. The arguments after the
    // script become $0 ("sh"), $1 (source folder), $2 (program) and $3 (output folder); quoting
    // them there keeps paths with spaces whole.
    const CommandRun r = vxtest::run_command(
        dir, "sh",
        {"-c", "cd \"$1\" && \"$2\" process examples/*.txt --outdir \"$3\" --format netcdf --ctd-dir examples "
               "--ctd-lag auto --temp ctd --saln ctd --scat baseline",
         "sh", VELTRAX_SOURCE_DIR, VELTRAX_CLI, dir.path("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Ties the test to the contents of the examples folder: another .txt file there, or a
    // different cast length, changes these counts.
    EXPECT_EQ(lines_of(r.out).back().rfind("2 processed, 0 failed, 840 samples, ", 0), 0u) << r.out;
    for (const char* name : {"cast1_corrected.nc", "nine1_corrected.nc"}) {
        NcRead f(dir.path(std::string("out/") + name));
        EXPECT_EQ(f.text(nullptr, "Conventions"), "CF-1.8");
        // The CTD path is expected in the relative form used on the command line, for example
        // examples/cast1_ctd.csv.
        EXPECT_EQ(f.text(nullptr, "ctd_file"), std::string("examples/") + (name[0] == 'c' ? "cast1" : "nine1") + "_ctd.csv");
        EXPECT_EQ(f.text(nullptr, "scattering_correction"), "baseline subtraction");
    }
    // The lag that --ctd-lag auto estimates for this example, in milliseconds. It is compared
    // exactly, so a change to the example data or to the estimate shows up here.
    EXPECT_EQ(NcRead(dir.path("out/cast1_corrected.nc")).number(nullptr, "ctd_time_lag_ms"), -3500);
}

}  // namespace
