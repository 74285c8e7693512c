/*
 * Runs the command-line program end to end and checks exit codes, printed text and output files,
 * for single inputs, replayed captures and batches. Tests that need data first write synthetic
 * casts or a capture into a fresh temporary directory, then run the program there and read its
 * results back as text lines or through NcRead. The text output serves as the reference for the
 * NetCDF one: cells are compared as printed strings. Exit codes carry meaning throughout: 0 for
 * success, 1 when an input or its data fails, 2 when the command itself is wrong.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "nc_read.h"
#include "nc_writer.h"
#include "numfmt.h"
#include "processed_text.h"
#include "run_command.h"
#include "synth.h"
#include "test_support.h"
#include "utc_time.h"
#include "vxh_data.h"

namespace {

namespace fs = std::filesystem;
using vxtest::CommandRun;
using vxtest::NcRead;
using vxtest::TempDir;

// Returns the exit code, stdout and stderr together, so a test can check that errors and results
// went to the right stream.
CommandRun cli(const TempDir& dir, const std::vector<std::string>& args) {
    return vxtest::run_command(dir, VELTRAX_CLI, args);
}

// A cast of either model in folder/<name>.txt and, when ctd_name is given, its CTD file there.
std::string write_cast(const TempDir& dir, const std::string& name, int model, const std::string& ctd_name = {},
                       std::size_t samples = 240) {
    // Any model other than 1 gives the nine-wavelength meter; the tests pass 2 for it.
    const auto meter = model == 1 ? vx::synth::hyperspectral_meter(16) : vx::synth::nine_wavelength_meter();
    vx::synth::Cast cast;
    // The duration must follow from the sample count at the same rate of 4 per second that is
    // passed to write_instrument_file below: 240 samples make a 60 s cast, 400 make 100 s.
    // Changing one 4.0 alone would leave the cast and its samples at odds.
    cast.duration_s = static_cast<double>(samples) / 4.0;
    const std::string path = dir.path(name + ".txt");
    // The name may hold a folder, as "in/one" does, so the parent is created before the file is
    // written.
    fs::create_directories(fs::path(path).parent_path());
    vx::synth::write_instrument_file(path, meter, cast, samples, 4.0, 41 + static_cast<std::uint64_t>(model));
    if (!ctd_name.empty()) {
        fs::create_directories(fs::path(dir.path(ctd_name)).parent_path());
        // The CTD file is made from the same cast object as the instrument file, so the two
        // describe one descent and can be merged.
        vx::synth::write_ctd_file(dir.path(ctd_name), cast, 2.0, 42);
    }
    return path;
}

// rfind with position 0 can match only at the start, so this is a prefix test. The hex escape ends
// at the H, which is not a hex digit. An empty file gives false.
bool is_hdf5(const std::string& path) { return vxtest::read_file(path).rfind("\x89HDF\r\n", 0) == 0; }

// Splits at newlines without keeping them. Text after the last newline is dropped, so output that
// lacks its final newline comes out one line short; empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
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
    // Builds the command as process, input, the caller's arguments, then the shared options. The
    // history check at the end of the test relies on this order, since it expects -o straight
    // after the input and --ctd after the output path.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"process", data});
        args.insert(args.end(), opts.begin(), opts.end());
        return cli(dir, args);
    };
    ASSERT_EQ(run({"-o", dir.path("p.dat")}).code, 0);
    // The upper-case ending shows that the choice of format ignores the case of the name.
    const CommandRun nc = run({"-o", dir.path("p.NC")});
    ASSERT_EQ(nc.code, 0) << nc.err;
    ASSERT_TRUE(is_hdf5(dir.path("p.NC")));
    // Here the name asks for NetCDF and --format for text. Equality with p.dat, byte for byte,
    // proves that the option wins and that the name leaves no trace in the content.
    ASSERT_EQ(run({"-o", dir.path("t.nc"), "--format", "text"}).code, 0);
    EXPECT_EQ(vxtest::read_file(dir.path("t.nc")), vxtest::read_file(dir.path("p.dat")));
    ASSERT_EQ(run({"-o", dir.path("n.out"), "--format", "netcdf"}).code, 0);
    EXPECT_TRUE(is_hdf5(dir.path("n.out")));

    NcRead f(dir.path("p.NC"));
    const std::vector<double> time = f.doubles("time"), a = f.doubles("a"), c = f.doubles("c"),
                              temp = f.doubles("temperature"), chl = f.doubles("chl_a");
    const std::size_t na = f.dim("wavelength_a"), ncw = f.dim("wavelength_c");
    const auto lines = vxtest::read_lines(dir.path("p.dat"));
    ASSERT_EQ(lines.size(), 21 + time.size());
    for (std::size_t n = 0; n < time.size(); ++n) {
        const auto cells = vxtest::tab_cells(lines[21 + n]);
        // A row is the time, the c values, the a values, three further columns and chlorophyll
        // last. With 16 wavelengths on each side that would be 1 + 16 + 16 + 3 + 1 = 37 cells.
        ASSERT_EQ(cells.size(), 1 + ncw + na + 3 + 1);
        EXPECT_EQ(cells[0], vxtest::g10(time[n]));
        // The NetCDF arrays come back flat with time as the outer dimension, so sample n starts at
        // n * ncw. Note that c comes before a in the text row.
        for (std::size_t k = 0; k < ncw; ++k) EXPECT_EQ(cells[1 + k], vxtest::g10(c[n * ncw + k]));
        for (std::size_t k = 0; k < na; ++k) EXPECT_EQ(cells[1 + ncw + k], vxtest::g10(a[n * na + k]));
        EXPECT_EQ(cells[1 + ncw + na], vxtest::g10(temp[n]));
        EXPECT_EQ(cells.back(), vxtest::g10(chl[n]));
    }
    // The history is the command as typed.
    EXPECT_NE(f.text(nullptr, "history").find("veltrax-cli process " + data + " -o " + dir.path("p.NC") + " --ctd "),
              std::string::npos);
    // Only the start is pinned: what follows "baseline at " is left open.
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
    // The bin count is taken from the file and not fixed here; the printed message and the sizes
    // of the count and spread arrays must then agree with it.
    const std::size_t bins = f.dim("pressure");
    EXPECT_NE(r.out.find("Wrote " + std::to_string(bins) + " bins, their standard deviations and counts to " +
                         dir.path("b.nc") + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(f.ints("count").size(), bins);
    // The spread is kept per bin and per wavelength, so its flat size is the product of the two
    // dimensions.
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
    // the capture, and replay needs both.
    ASSERT_EQ(cli(dir, {"generate", "--model", "vxh", "--wavelengths", "12", "--samples", "10", "-o", dir.path("g.txt"),
                        "--dev", dev})
                  .code,
              0);
    ASSERT_EQ(cli(dir, {"simulate", "--dev", dev, "-o", capture, "--packets", "30"}).code, 0);
    const CommandRun text = cli(dir, {"replay", capture, "--dev", dev, "--processed", dir.path("r.dat"), "--temp", "12"});
    ASSERT_EQ(text.code, 0) << text.err;
    // The same capture and options as the text run, with only the output name changed, so the two
    // files can be compared row by row.
    const CommandRun nc = cli(dir, {"replay", capture, "--dev", dev, "--processed", dir.path("r.nc"), "--temp", "12"});
    ASSERT_EQ(nc.code, 0) << nc.err;
    ASSERT_TRUE(is_hdf5(dir.path("r.nc")));
    NcRead f(dir.path("r.nc"));
    const std::vector<double> a = f.doubles("a");
    const auto lines = vxtest::read_lines(dir.path("r.dat"));
    ASSERT_EQ(lines.size(), 21 + f.dim("time"));
    // Without this check a replay that produced no samples would pass, because the loop below
    // would not run.
    ASSERT_GT(f.dim("time"), 0u);
    const std::size_t na = f.dim("wavelength_a"), ncw = f.dim("wavelength_c");
    // One value per row is enough to catch shifted rows or columns: the first a value, which sits
    // after the time and the ncw values of c.
    for (std::size_t n = 0; n < f.dim("time"); ++n)
        EXPECT_EQ(vxtest::tab_cells(lines[21 + n])[1 + ncw], vxtest::g10(a[n * na])) << n;
    EXPECT_EQ(f.text(nullptr, "temperature_source"), "constant");
}

// Every input gets its output; a file that fails says so with its name, and the rest go on.
TEST(CliBatch, AFailedFileIsReportedAndTheOthersAreWritten) {
    TempDir dir;
    // The different sample counts, 240 and 300, let the output lines and the total of 540 show
    // which file was counted.
    const std::string one = write_cast(dir, "in/one", 1), nine = write_cast(dir, "in/nine", 2, {}, 300);
    // The bad file is passed between the two good ones, so the second good output proves that the
    // run went on after the failure.
    const std::string bad = dir.write("in/bad.txt", "not a meter file\nat all\n");
    // Neither level of this folder exists yet, so the first run has to create both.
    const std::string out = dir.path("out/deeper");
    for (const std::string format : {"netcdf", "text"}) {
        SCOPED_TRACE(format);
        const CommandRun r = cli(dir, {"process", one, bad, nine, "--outdir", out, "--suffix", "_p", "--format", format,
                                       "--temp", "15", "--scat", "baseline"});
        // One failure among the inputs makes the whole run end with 1, even though two outputs
        // were written.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, bad + ": File does not appear to be an VXH or VXN file.\n");
        const std::string ext = format == "netcdf" ? ".nc" : ".dat";
        const auto said = lines_of(r.out);
        // Stdout holds one line per written file, in the order of the inputs, then the summary.
        // The failed file appears on stderr alone.
        ASSERT_EQ(said.size(), 3u) << r.out;
        EXPECT_EQ(said[0], one + " -> " + out + "/one_p" + ext + " (240 samples)");
        EXPECT_EQ(said[1], nine + " -> " + out + "/nine_p" + ext + " (300 samples)");
        // The elapsed time varies from run to run, so only its form, one decimal and a unit, is
        // matched.
        EXPECT_TRUE(std::regex_match(said[2], std::regex(R"(2 processed, 1 failed, 540 samples, [0-9]+\.[0-9] s)")))
            << said[2];
        EXPECT_EQ(is_hdf5(out + "/one_p" + ext), format == "netcdf");
        EXPECT_TRUE(fs::exists(out + "/nine_p" + ext));
        // A failed input must not leave an output behind that could be taken for a result.
        EXPECT_FALSE(fs::exists(out + "/bad_p" + ext));
    }
    // All good: exit 0.
    const CommandRun ok = cli(dir, {"process", one, nine, "--outdir", out, "--format", "netcdf"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(lines_of(ok.out).back().rfind("2 processed, 0 failed, 540 samples, ", 0), 0u);
    // Without --suffix the output name gets _corrected.
    EXPECT_TRUE(fs::exists(out + "/one_corrected.nc"));
    // Every value of a batch output is the single-file form's.
    ASSERT_EQ(cli(dir, {"process", one, "-o", dir.path("single.nc")}).code, 0);
    NcRead batch(out + "/one_corrected.nc"), single(dir.path("single.nc"));
    // The doubles are compared exactly, which holds because both runs use the same input and the
    // same processing options.
    EXPECT_EQ(batch.doubles("a"), single.doubles("a"));
    EXPECT_EQ(batch.doubles("c"), single.doubles("c"));
}

// --ctd-dir: each input merges the CTD file of its own name, <name>.* before <name>_ctd.*.
TEST(CliBatch, CtdDirGivesEachInputTheCtdFileOfItsName) {
    TempDir dir;
    // The three casts cover the three outcomes: castA has only the _ctd form of the name, castB
    // only the plain form, and castC has no CTD file, so it alone fails.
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
    // castA_ctd.csv is still in the folder, yet the message expected below lists just the two
    // plain names: the _ctd form is not considered once the plain form matches.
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
    // Both inputs are called run.txt in different folders, so under one --outdir they would get
    // the same output name.
    const std::string one = write_cast(dir, "a/run", 1), other = write_cast(dir, "b/run", 1);
    // Makes a real output that serves as an input below. With an empty suffix and its own folder
    // as --outdir, a/done.dat would map onto itself.
    ASSERT_EQ(cli(dir, {"process", one, "-o", dir.path("a/done.dat")}).code, 0);
    // Each case pairs a command with a piece of the message it must give, so the wording around
    // that piece stays free.
    struct Case {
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
        // Code 2 marks a mistake in the command, unlike the 1 of a file that fails while being
        // processed.
        EXPECT_EQ(r.code, 2) << k.says;
        EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << k.says;
    }
    // Since the commands are refused before work starts, not even the output folder may appear.
    EXPECT_FALSE(fs::exists(dir.path("out")));
    // The file that one case aimed to replace still begins with its own header line.
    EXPECT_EQ(vxtest::read_file(dir.path("a/done.dat")).rfind("Output of vxh/vxn data\n", 0), 0u);
}

// The README's example, as written there, on the examples themselves: a hyperspectral and a
// nine-wavelength cast, each with the CTD file of its name.
TEST(CliBatch, ReadmeExampleRunsOnTheExamples) {
    TempDir dir;
    const std::string examples = std::string(VELTRAX_SOURCE_DIR) + "/examples";
    const CommandRun r = vxtest::run_command(
        dir, "sh",
        {"-c", "cd \"$1\" && \"$2\" process examples/*.txt --outdir \"$3\" --format netcdf --ctd-dir examples "
               "--ctd-lag auto --temp ctd --saln ctd --scat baseline",
         "sh", VELTRAX_SOURCE_DIR, VELTRAX_CLI, dir.path("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    // 840 is the sum of the samples in the two example casts, so it changes if those files do.
    EXPECT_EQ(lines_of(r.out).back().rfind("2 processed, 0 failed, 840 samples, ", 0), 0u) << r.out;
    for (const char* name : {"cast1_corrected.nc", "nine1_corrected.nc"}) {
        NcRead f(dir.path(std::string("out/") + name));
        EXPECT_EQ(f.text(nullptr, "Conventions"), "CF-1.8, ACDD-1.3");
        EXPECT_EQ(f.text(nullptr, "ctd_file"), std::string("examples/") + (name[0] == 'c' ? "cast1" : "nine1") + "_ctd.csv");
        EXPECT_EQ(f.text(nullptr, "scattering_correction"), "baseline subtraction");
    }
    // This is the lag that --ctd-lag auto estimates from the cast1 example, so it is tied to that
    // data and to the estimator.
    EXPECT_EQ(NcRead(dir.path("out/cast1_corrected.nc")).number(nullptr, "ctd_time_lag_ms"), -3500);
}

// What a user of xarray sees of a file written with --start-time, --meta and --attr: dates, the
// depth-binned profile on its pressures, the attributes given.
TEST(CliNetcdf, XarrayDecodesTheDatesAndReadsTheGivenAttributes) {
    const std::string python = VELTRAX_PYTHON3;
    // A missing interpreter fails the test instead of skipping it. The path may be empty or hold
    // the NOTFOUND that CMake stores when a search finds nothing.
    if (python.empty() || python.find("NOTFOUND") != std::string::npos)
        GTEST_FAIL() << "python3 is missing: run scripts/setup.sh (python3-xarray, python3-netcdf4)";
    TempDir dir;
    const std::string data = write_cast(dir, "cast", 1, "cast_ctd.csv", 400);
    // The title is also given with --attr, the project only here, so the output shows that --attr
    // wins over the file while its other entries are kept.
    const std::string meta = dir.write("meta.txt", "# for the data centre\ntitle = From the file\nproject = Fjord optics\n");
    VXH_Data d;
    d.load(data, false);
    // The span is read from the input itself and not assumed. With 400 samples exactly 250 ms
    // apart it would be 399 * 250 = 99750 ms.
    const double span = d.samples[d.samples.size() - 1].time_ms - d.samples[0].time_ms;
    const vx::core::UtcMs start = *vx::core::parse_utc("2027-01-04T06:15:00Z");
    // Prints four lines, checked one by one below. The cut to 23 characters keeps a time down to
    // its milliseconds, as in 2027-01-04T06:15:00.000. In the last line the membership test comes
    // first, so a file without a pressure index prints False and does not raise an error.
    const std::string script = dir.write("read.py", R"(import sys, xarray
d = xarray.open_dataset(sys.argv[1])
print(d.attrs["title"], d.attrs["project"], sep="|")
print(list(d["a"].dims), str(d["time"].dtype))
print(str(d["time"].values[0])[:23], str(d["time"].values[-1])[:23], sep="|")
print(list(d["pressure"].dims), "pressure" in d.indexes and d.indexes["pressure"].is_monotonic_increasing)
)");
    const std::vector<std::string> common = {"--ctd", dir.path("cast_ctd.csv"), "--temp", "ctd", "--saln", "ctd",
                                             "--start-time", "2027-01-04T06:15:00Z", "--meta", meta,
                                             "--attr", "title=Station 12, cast 3"};
    struct Case {
        std::vector<std::string> args;
        std::string dims;
        bool whole;  // the file holds every sample: its times run from the first to the last
    } cases[] = {
        {{"process", data, "-o", dir.path("all.nc")}, "['time', 'wavelength_a']", true},
        {{"process", data, "-o", dir.path("down.nc"), "--cast", "down", "--bin-depth", "2"},
         "['pressure', 'wavelength_a']", false},
    };
    // Taken by non-const reference because the shared options are appended to the arguments. They
    // go at the end, so the output path stays at index 3, where the trace and the Python call look
    // for it.
    for (Case& c : cases) {
        SCOPED_TRACE(c.args[3]);
        c.args.insert(c.args.end(), common.begin(), common.end());
        const CommandRun r = cli(dir, c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        const CommandRun py = vxtest::run_command(dir, python, {script, c.args[3]});
        ASSERT_EQ(py.code, 0) << py.err;
        const std::vector<std::string> out = lines_of(py.out);
        ASSERT_EQ(out.size(), 4u) << py.out;
        EXPECT_EQ(out[0], "Station 12, cast 3|Fjord optics");
        EXPECT_EQ(out[1], c.dims + " datetime64[ns]");
        if (c.whole) {
            // The last time must be the start plus the span, with any fraction of a millisecond
            // cut off by the cast.
            EXPECT_EQ(out[2], "2027-01-04T06:15:00.000|" +
                                  vx::core::format_utc(start + static_cast<vx::core::UtcMs>(span)).substr(0, 23));
            // With each sample kept, pressure is a plain variable along time and not an index.
            EXPECT_EQ(out[3], "['time'] False");
        } else {
            // A bin's time is its samples' median: within the cast, after its start.
            EXPECT_GT(out[2].substr(0, 23), std::string("2027-01-04T06:15:00.000")) << out[2];
            // The profile is indexed by its pressures, rising.
            EXPECT_EQ(out[3], "['pressure'] True");
        }
    }

    // The first two refusals are mistakes in the command and end with 2. The last two, a malformed
    // metadata line and a binning request without a cast direction, end with 1.
    struct Refusal {
        std::vector<std::string> args;
        int code;
        std::string err;
    } refusals[] = {
        {{"process", data, "-o", dir.path("x.dat"), "--attr", "title=x"}, 2,
         "--meta and --attr describe a NetCDF file: give an output ending in .nc, or --format netcdf\nRun with --help "
         "for more information.\n"},
        {{"process", data, "-o", dir.path("x.nc"), "--attr", "title"}, 2, "--attr: \"title\" is not KEY=VALUE"},
        {{"process", data, "-o", dir.path("x.nc"), "--meta", dir.write("bad.txt", "title = a\nno value here\n")}, 1,
         dir.path("bad.txt") + ", line 2: expected key = value, found \"no value here\".\n"},
        {{"process", data, "-o", dir.path("x.nc"), "--ctd", dir.path("cast_ctd.csv"), "--bin-depth", "2"}, 1,
         std::string(vx::netcdf::one_profile_refusal) + " Give --cast down or --cast up.\n"},
    };
    for (const Refusal& f : refusals) {
        const CommandRun r = cli(dir, f.args);
        EXPECT_EQ(r.code, f.code) << r.err;
        // The message must begin stderr, but more text may follow it.
        EXPECT_EQ(r.err.rfind(f.err, 0), 0u) << r.err;
    }
    // The refused commands name x.nc or x.dat as output, and neither may exist afterwards, not
    // even as a partial file.
    EXPECT_FALSE(fs::exists(dir.path("x.nc")));
    EXPECT_FALSE(fs::exists(dir.path("x.dat")));
}

}  // namespace
