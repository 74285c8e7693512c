#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

#if defined(__linux__)
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "binning.h"
#include "out_file.h"
#include "synth.h"
#include "test_support.h"
#include "raw_text_stream.h"
#include "vxh_data.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using vxtest::TempDir;

// Each pair is the c and the a wavelength of one channel, and each row holds a time, the three c
// values and then the three a values. Several tests depend on exactly two samples, at 1000 and
// 1250 ms. The final false loads the file as sample data, where true loads a water blank.
void small_set(VXH_Data& d, const TempDir& dir) {
    d.load(dir.write("run1.txt", vxtest::vxh_text({{650.3, 650.1}, {676.4, 676.2}, {715.1, 715.0}},
                                                  {"1000\t0.5\t0.6\t0.7\t0.1\t0.2\t0.3\t14\tx\t2",
                                                   "1250\t0.51\t0.61\t0.71\t0.11\t0.21\t0.31\t14.5\tx\t3"})),
           false);
}

TEST(ProcessedFile, HeaderRecordsEveryChoice) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    d.ctd_raw.load_ctd(dir.write("c.csv", "0,1,10,4,33\n2000,2,11,4,34\n"), 1, 3, 5, 2);
    d.merge_ctd();
    d.water_loaded = true;
    d.water_mean.a = {0, 0, 0};
    d.water_mean.c = {0, 0, 0};
    d.water_path = "w.wcf";
    d.water_cal_temp = 17.25;
    d.corrections.apply_water = d.corrections.apply_temp = d.corrections.apply_saln = d.corrections.apply_scat = d.corrections.scat_skip_negative = true;
    d.corrections.temp_source = vx::core::EnvSource::ctd;
    d.corrections.saln_source = vx::core::EnvSource::constant;
    d.corrections.const_saln = 34.56;
    d.corrections.scat_method = vx::core::ScatMethod::fraction;
    d.fill_corrected_samples();
    auto out = dir.path("p.dat");
    d.write_processed(out, true, true);
    auto lines = vxtest::read_lines(out);
    ASSERT_EQ(lines.size(), 23u);
    const std::vector<std::string> header = {
        "Output of vxh/vxn data",
        "Veltrax Release Candidate 1",
        "This file was created from the following files:",
        "VXH file: " + dir.path("run1.txt"),
        "CTD file: " + dir.path("c.csv"),
        "Water file: w.wcf",
        "",
        "",
        "Factory Calibration temperature: 21.5",
        "Field Water Calibration temperature: 17.25",
        "Using CTD file for temperature.",
        "Using constant salinity 34.6 psu.",
        "Temperature correction applied.",
        "Salinity correction applied.",
        "Water file subtraction applied.",
        "Scattering correction by fixed fraction (14%) of b applied.",
        "Scattering corrections resulting in negative values not applied.",
        "3\t\t ; number of wavelengths",
        "Calculated ChlA by ( a(676.2) - a(650.1) ) / c(650.3)",
        "",
        "Time(ms)\tc650.3\tc676.4\tc715.1\ta650.1\ta676.2\ta715\ttemp\tsaln\tpres\tChl_a\t"};
    for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(lines[i], header[i]) << "line " << i + 1;
    // Each value ends with a tab; the CTD columns are temperature, salinity, pressure.
    EXPECT_EQ(lines[21].back(), '\t');
    EXPECT_NE(lines[21].find("\t10\t33\t1\t"), std::string::npos) << lines[21];

    d.corrections.apply_water = d.corrections.apply_temp = d.corrections.apply_saln = d.corrections.apply_scat = false;
    d.corrections.temp_source = vx::core::EnvSource::constant;
    d.corrections.const_temp = 3.04;
    d.write_processed(out, false, false);
    lines = vxtest::read_lines(out);
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "Using constant temperature 3.0 degrees.");
    EXPECT_EQ(lines[15], "");
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[18], "");
    EXPECT_EQ(lines[20], "Time(ms)\tc650.3\tc676.4\tc715.1\ta650.1\ta676.2\ta715\t");
    EXPECT_EQ(lines[21], "1000\t0.5\t0.6\t0.7\t0.1\t0.2\t0.3\t");

    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::fraction;
    const std::pair<double, const char*> fractions[] = {{0.05, "5"}, {0.18, "18"}, {0.125, "12.5"}, {0.30, "30"}};
    for (const auto& [f, shown] : fractions) {
        d.corrections.scat_fraction = f;
        d.write_processed(out, false, false);
        EXPECT_EQ(vxtest::read_lines(out)[15],
                  std::string("Scattering correction by fixed fraction (") + shown + "%) of b applied.");
    }
    for (const vx::core::ScatMethod m : {vx::core::ScatMethod::baseline, vx::core::ScatMethod::proportional}) {
        d.corrections.scat_method = m;
        d.write_processed(out, false, false);
        EXPECT_EQ(vxtest::read_lines(out)[15], std::string("Scattering correction by ") +
                                                   (m == vx::core::ScatMethod::baseline ? "baseline" : "proportional") +
                                                   " subtraction applied at 715.0 nm");
    }
}

// Long enough for the lines to be formatted in blocks on every core and in several rounds,
// with lines wider than a block's first buffer: every data line is its values as printf's
// %.10g writes them, in order, whatever their magnitude.
// Line 4 names the model of the data the file was made from; either reads back whole.
TEST(ProcessedFile, TheDataFileLineNamesTheModel) {
    TempDir dir;
    const struct {
        const char* file;
        const char* label;
    } cases[] = {{"cast1.txt", "VXH file: "}, {"nine1.txt", "VXN file: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        VXH_Data d;
        const std::string in = std::string(VELTRAX_SOURCE_DIR "/examples/") + c.file;
        d.load(in, false);
        d.fill_corrected_samples();
        const std::string out = dir.path(std::string(c.file) + ".dat");
        d.write_processed(out, false, false);
        const auto lines = vxtest::read_lines(out);
        ASSERT_GT(lines.size(), 21u);
        EXPECT_EQ(lines[3], c.label + in);
        VXH_Data back;
        back.load(out, false);
        EXPECT_EQ(back.samples.size(), d.samples.size());
    }
}

// Long enough for the lines to be formatted in blocks on every core and in several rounds,
// with lines wider than a block's first buffer: every data line is its values as printf's
// %.10g writes them, in order, whatever their magnitude.
TEST(ProcessedFile, LongCastLinesAreTheValuesAtTenDigits) {
    // 250 channels give 501 fields a line: the time, 250 c values and 250 a values.
    const std::size_t n = 250, count = 2600;
    VXH_Data d;
    d.file_type = 1;
    for (std::size_t i = 0; i < n; ++i) {
        d.c_wavelengths.push_back(400 + 0.5 * static_cast<double>(i));
        d.a_wavelengths.push_back(400.2 + 0.5 * static_cast<double>(i));
    }
    // The fixed seed makes a failure repeatable. The expected text is computed from the stored
    // samples, so the exact numbers drawn do not matter.
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    // Powers from -8 to 12 take %.10g through both of its notations, since it switches to an
    // exponent below 1e-4 and from 1e10 upwards. The second distribution hits 0 once in 501 draws,
    // or about one NaN and one zero per line.
    std::uniform_int_distribution<int> ex(-8, 12), odd(0, 500);
    for (std::size_t k = 0; k < count; ++k) {
        VXH_Data::vxh_data s;
        s.time_ms = 250.0 * static_cast<double>(k);
        for (std::size_t i = 0; i < 2 * n; ++i) {
            double v = mant(rng) * std::pow(10.0, ex(rng));
            if (odd(rng) == 0) v = std::numeric_limits<double>::quiet_NaN();
            // A separate draw made after the NaN one, so a value picked by both ends up as 0.
            if (odd(rng) == 0) v = 0.0;
            (i < n ? s.c : s.a).push_back(v);
        }
        // This happens at k = 999 and k = 1999, where the a values are cut from 250 to 125. The
        // line must still have all its columns.
        if (k % 1000 == 999) s.a.resize(n / 2);  // a short sample: its missing values are NaN
        d.samples.push_back(std::move(s));
    }
    TempDir dir;
    const auto out = dir.path("long.dat");
    d.write_processed(out, false, false);

    const auto lines = vxtest::read_lines(out);
    ASSERT_EQ(lines.size(), 21 + count);
    char buf[64];
    auto g10 = [&](double v) {
        // The buffer is reused by every call, so the text is returned as a string of its own. 64
        // characters are ample for a sign, ten digits, a point, an exponent and the tab.
        std::snprintf(buf, sizeof buf, "%.10g\t", v);
        return std::string(buf);
    };
    for (std::size_t k = 0; k < count; ++k) {
        const auto& s = d.samples[k];
        std::string want = g10(s.time_ms);
        for (std::size_t i = 0; i < n; ++i) want += g10(s.c[i]);
        for (std::size_t i = 0; i < n; ++i) want += g10(i < s.a.size() ? s.a[i] : std::numeric_limits<double>::quiet_NaN());
        // ASSERT stops at the first wrong line; otherwise one formatting error could print
        // thousands of very long lines.
        ASSERT_EQ(lines[21 + k], want) << "line of sample " << k;
    }
}

// A data set of narrow samples, enough of them for many blocks of lines, more than the
// writers have buffers for.
void many_samples(VXH_Data& d, std::size_t count) {
    // Samples are appended, so the data set passed in has to be empty for the count to hold.
    d.file_type = 1;
    d.c_wavelengths = {412.1, 440.3, 488.2};
    d.a_wavelengths = {412.0, 440.1, 488.0};
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> v(-0.01, 1.5);
    for (std::size_t k = 0; k < count; ++k)
        d.samples.push_back(VXH_Data::vxh_data{250.0 * static_cast<double>(k), {v(rng), v(rng), v(rng)},
                                               {v(rng), v(rng), v(rng)}});
}

// Lines are formatted on several threads in blocks; whatever the order and count of the rows,
// the lines come out in the order asked, each exactly as it is written on its own.
TEST(ProcessedFile, LinesOfManyBlocksComeOutInTheOrderAsked) {
    VXH_Data d;
    // 11783 samples. The extra 7 keep the count from being a multiple of 512, so an uneven
    // remainder is covered as well.
    many_samples(d, 512 * 23 + 7);
    std::vector<std::size_t> rows;
    // Testing before decrementing lets the unsigned counter run from the last index down to 0 and
    // stop without wrapping into the body.
    for (std::size_t k = d.samples.size(); k-- > 0;) rows.push_back(k);
    // Repeated rows must be written again each time they are asked for, so the list is longer than
    // the data set.
    rows.insert(rows.end(), {5, 5, 0});
    for (const vx::core::LineOptions& options :
         {vx::core::LineOptions{}, vx::core::LineOptions{.apply_corrections = true, .instrument_order = true}}) {
        std::ostringstream all;
        d.write_lines(all, rows, options);
        std::string one_by_one;
        for (std::size_t n : rows) {
            std::ostringstream line;
            // Writing a single row per call gives the reference text, free of any effect of
            // neighbouring rows or of block order.
            d.write_lines(line, {n}, options);
            one_by_one += line.str();
        }
        EXPECT_EQ(all.str(), one_by_one);
    }
    std::ostringstream every;
    // An empty row list stands for all samples, not for none, hence one newline per sample.
    d.write_lines(every, {}, {});
    const std::string text = every.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(d.samples.size()));
}

TEST(ProcessedFile, ProgressCountsEveryLineAndCancelLeavesNoFile) {
    VXH_Data d;
    many_samples(d, 512 * 19 + 300);
    TempDir dir;
    const auto out = dir.path("long.dat");
    std::vector<std::size_t> seen;
    d.write_processed(out, false, false, [&](std::size_t done, std::size_t all) {
        EXPECT_EQ(all, d.samples.size());
        seen.push_back(done);
        return true;
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), d.samples.size());
    EXPECT_EQ(vxtest::read_lines(out).size(), 21 + d.samples.size());

    const auto cancelled = dir.path("cancelled.dat");
    int calls = 0;
    EXPECT_THROW(d.write_processed(cancelled, false, false, [&](std::size_t, std::size_t) { return ++calls < 3; }),
                 vx::Cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(std::filesystem::exists(cancelled));
    EXPECT_TRUE(vxtest::partial_files(cancelled).empty());
}

TEST(ProcessedFile, FailureLeavesNoFileAndKeepsTheOldOne) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    auto out = dir.write("keep.dat", "previous contents");
    // A number cast into the type is refused, not written as some source.
    d.corrections.temp_source = static_cast<vx::core::EnvSource>(5);
    EXPECT_THAT([&] { d.write_processed(out, false, false); },
                ThrowsMessage<vx::Error>(StrEq("Temperature source not recognized.")));
    d.corrections.temp_source = vx::core::EnvSource::constant;
    d.corrections.apply_scat = true;
    d.corrections.scat_method = static_cast<vx::core::ScatMethod>(4);
    EXPECT_THAT([&] { d.write_processed(out, false, false); },
                ThrowsMessage<vx::Error>(StrEq("Scattering method not recognized.")));
    d.corrections.apply_scat = false;
    d.corrections.temp_source = vx::core::EnvSource::constant;
    d.corrections.saln_source = vx::core::EnvSource::onboard;  // a header text exists, the correction refuses it
    EXPECT_THROW(d.write_processed(out, false, false), vx::Error);
    EXPECT_EQ(vxtest::read_file(out), "previous contents");
    EXPECT_TRUE(vxtest::partial_files(out).empty());
    EXPECT_THAT([&] { d.write_processed(dir.path("no/such/folder/x.dat"), false, false); },
                ThrowsMessage<vx::Error>(StrEq("Unable to open file for saving.  Is this file opened in another program?\n" +
                                               dir.path("no/such/folder/x.dat") + ": No such file or directory")));
}

// Names are the user's: one with a line end or another control character in it (as a shell
// lets anyone make) is written escaped, so the header keeps its 21 lines and the file reads back.
TEST(ProcessedFile, ControlCharactersInNamesLeaveTheHeaderWhole) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* written;  // as line 4 shows it, after "VXH file: "
    } cases[] = {
        {"cast\n1.txt", "cast\\n1.txt"},
        {"cast\r\n2.txt", "cast\\r\\n2.txt"},
        {"cast\x1b[2J.txt", "cast\\x1B[2J.txt"},
        {"cast\t\x7f.txt", "cast\\t\\x7F.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string in = dir.write(c.name, vxtest::vxh_text({{650.3, 650.1}, {676.4, 676.2}, {715.1, 715.0}},
                                                                  {"1000\t0.5\t0.6\t0.7\t0.1\t0.2\t0.3\t14\tx\t2",
                                                                   "1250\t0.51\t0.61\t0.71\t0.11\t0.21\t0.31\t14.5\tx\t3"}));
        VXH_Data d;
        d.load(in, false);
        const std::string out = dir.path("out.dat");
        d.write_processed(out, false, false);
        const auto lines = vxtest::read_lines(out);
        ASSERT_EQ(lines.size(), 23u);
        EXPECT_EQ(lines[3], "VXH file: " + dir.path(c.written));
        EXPECT_EQ(lines[20].rfind("Time(ms)\t", 0), 0u);
        VXH_Data back;
        back.load(out, false);
        EXPECT_EQ(back.samples.size(), 2u);
    }
}

// Renaming a finished temporary file onto the target would replace a link with a plain file and
// leave the file it points to unchanged. Such targets therefore have to be opened and written
// directly.
TEST(ProcessedFile, LinksAndDevicesAreWrittenThroughNotReplaced) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    auto real = dir.write("real.dat", "old");
    auto link = dir.path("link.dat");
    std::filesystem::create_symlink(real, link);
    d.write_processed(link, false, false);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The new content, 21 header lines and two samples, has to arrive in the file behind the link.
    EXPECT_EQ(vxtest::read_lines(real).size(), 23u);
    d.write_processed("/dev/null", false, false);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(ProcessedFile, ChlaColumnNeverReadsPastTheCorrectedSamples) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    auto out = dir.path("p.dat");
    d.write_processed(out, false, true);  // nothing corrected yet: the column reads 0
    EXPECT_EQ(vxtest::read_lines(out)[21], "1000\t0.5\t0.6\t0.7\t0.1\t0.2\t0.3\t0\t");
    // Filling twice must replace the earlier result, not add to it, so the count stays at two.
    d.fill_corrected_samples();
    d.fill_corrected_samples();
    EXPECT_EQ(d.corrected_samples.size(), 2u);
    // a(715) - a(650) = 0.2 > 0.001, so the value is 0; below that threshold it is the ratio.
    EXPECT_EQ(d.chl_a(0), 0.0);
    // With a(715) equal to a(650) the difference is 0, below the threshold, and the ratio is used:
    // (0.15 - 0.1) divided by the second sample's c(650) of 0.51. Index 2 lies past the two
    // samples and must give 0.
    d.corrected_samples[1].a = {0.1, 0.15, 0.1};
    EXPECT_DOUBLE_EQ(d.chl_a(1), (0.15 - 0.1) / 0.51);
    EXPECT_EQ(d.chl_a(2), 0.0);
}

TEST(RawText, NineWavelengthSelectionIsWrittenInTheInstrumentOrder) {
    TempDir dir;
    auto ch = vxtest::shuffled_vxn_channels();
    std::string line = "100";
    // Each channel's value is its own position in the file, so a misplaced column shows up at once
    // in the output.
    for (std::size_t j = 0; j < ch.size(); ++j) line += "\t" + std::to_string(j);
    VXH_Data d;
    // Adding "0" to the second row turns its last field from 17 into 170. That is how the output
    // shows that sample 1 was written and not sample 0.
    d.load(dir.write("n.txt", vxtest::vxn_text(ch, {line, line + "0"})), false);
    auto out = dir.path("sel.txt");
    d.write_selected(out, {1});
    auto lines = vxtest::read_lines(out);
    // The release line, nine header lines, 18 channel labels from index 10, the bin size at 28 and
    // the one selected sample at 29.
    ASSERT_EQ(lines.size(), 1u + 9 + 18 + 1 + 1);
    EXPECT_EQ(lines[0], "Veltrax Release Candidate 1");
    EXPECT_EQ(lines[1], "VXN meter");
    EXPECT_EQ(lines[10], "c676\t");
    EXPECT_EQ(lines[28], "1\t\t\t; acquisition bin size");
    EXPECT_EQ(lines[29], "100\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t170\t");
}

TEST(RawText, ContinuousSavingAppendsOnlyNewSamples) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    auto out = dir.path("live.txt");
    {
        vx::core::RawTextStream raw(out, d);
        raw.append(d);
        raw.append(d);
        d.samples.push_back(d.samples[0]);
        d.samples.back().time_ms = 1500;
        raw.append(d);
        // Until the run ends the file is beside its name.
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(vxtest::read_lines(raw.written_path()).size(), 1u + 14 + 1 + 1 + 3);
        raw.commit();
    }
    EXPECT_TRUE(vxtest::partial_files(out).empty());
    auto lines = vxtest::read_lines(out);
    // Header: release line, the 16 header lines less the last two, bin size, labels.
    ASSERT_EQ(lines.size(), 1u + 14 + 1 + 1 + 3);
    EXPECT_EQ(lines[16], "Time(ms)\tC650.3\tC676.4\tC715.1\tA650.1\tA676.2\tA715\t");
    EXPECT_EQ(lines[17].substr(0, 5), "1000\t");
    EXPECT_EQ(lines[19].substr(0, 5), "1500\t");
}

// A recording written to a file of the caller's (the command line's safe writer) is byte for
// byte what continuous saving writes.
TEST(RawText, LinesToACallersStreamMatchContinuousSaving) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    auto out = dir.path("live.txt");
    {
        vx::core::RawTextStream raw(out, d);
        raw.append(d);
        raw.commit();
    }

    VXH_Data again;
    small_set(again, dir);
    std::ostringstream mine;
    again.write_raw_header(mine);
    again.samples.resize(again.samples.size() - 1);
    std::size_t written = again.write_raw_lines(mine, 0);
    again.samples.push_back(d.samples.back());
    written = again.write_raw_lines(mine, written);
    EXPECT_EQ(again.write_raw_lines(mine, written), written);  // nothing new: nothing written
    EXPECT_EQ(mine.str(), vxtest::read_file(out));
}

TEST(OutFileKeep, AnUnfinishedFileStaysUnderItsTemporaryName) {
    TempDir dir;
    const std::string target = dir.path("rec.txt");
    std::string kept;
    {
        vx::OutFile file(target);
        file.stream() << "first second";
        kept = file.keep_partial();
    }
    EXPECT_EQ(vxtest::partial_files(target), std::vector<std::string>{kept});
    EXPECT_EQ(vxtest::read_file(kept), "first second");
    EXPECT_FALSE(std::filesystem::exists(target));

    vx::OutFile done(target);
    done.stream() << "whole";
    done.commit();
    EXPECT_EQ(done.keep_partial(), target);  // finished: the target is where it is
    EXPECT_EQ(vxtest::read_file(target), "whole");
}

// Nobody can make the writer write where they choose: the old, predictable temporary name
// (a link planted there once sent the data into the file it pointed to) is left alone, and the
// temporary file is a new one under a name of its own every time.
TEST(OutFileSafety, ALinkAtAGuessedTemporaryNameIsNeverFollowed) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    const std::string victim = dir.write("victim", "precious");
    const std::string out = dir.path("out.dat");
    std::filesystem::create_symlink(victim, out + ".part");
    d.write_processed(out, false, false);
    EXPECT_EQ(vxtest::read_file(victim), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(out));
    EXPECT_EQ(vxtest::read_lines(out).size(), 23u);
    EXPECT_EQ(std::filesystem::read_symlink(out + ".part"), victim);

    vx::OutFile one(out), two(out);
    EXPECT_NE(one.written_path(), two.written_path());
    EXPECT_EQ(vxtest::partial_files(out).size(), 2u);
}

#if defined(__linux__)
// A run's raw text file is a temporary file until the run ends: Ctrl-C, a kill or a closed
// session removes it (the run's bytes are in its capture), and the program ends as the signal
// ends it.
TEST(RawText, ASignalDuringARunRemovesTheUnfinishedFile) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string out = dir.path("live_" + std::to_string(sig) + ".txt");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            vx::remove_partial_files_on_signals();
            vx::core::RawTextStream raw(out, d);
            raw.append(d);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // The child writes once its file holds the run so far, or ends without writing.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        const std::vector<std::string> partial = vxtest::partial_files(out);
        ASSERT_EQ(partial.size(), 1u);
        EXPECT_EQ(vxtest::read_lines(partial[0]).size(), 1u + 14 + 1 + 1 + 2);
        ASSERT_EQ(::kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(vxtest::partial_files(out).empty());
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A file replaced keeps its mode (a private file stays private); a new one gets the usual mode
// less the umask, as any file the user makes.
TEST(OutFileSafety, AReplacedFileKeepsItsMode) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    auto mode_of = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    for (mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
        SCOPED_TRACE(mode);
        const std::string out = dir.write("m" + std::to_string(mode) + ".dat", "old");
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        d.write_processed(out, false, false);
        EXPECT_EQ(mode_of(out), mode);
        EXPECT_EQ(vxtest::read_lines(out).size(), 23u);
    }
    const mode_t mask = ::umask(022);
    const std::string fresh = dir.path("fresh.dat");
    d.write_processed(fresh, false, false);
    ::umask(mask);
    EXPECT_EQ(mode_of(fresh), 0644u);
}
#endif

#if defined(__linux__)
// Room taken for more than was written goes back: a committed or kept file holds its bytes and
// takes the disk room of its bytes, whether more or less came than expected.
TEST(OutFileExpect, RoomTakenAheadGoesBackWithTheFile) {
    TempDir dir;
    auto disk_bytes = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return static_cast<std::uint64_t>(st.st_blocks) * 512;
    };
    const std::string text(300000, 'x');
    struct Case {
        const char* name;
        std::uint64_t expected;
        bool keep;
    };
    for (const Case& c : {Case{"fewer than expected", 50u << 20, false}, Case{"more than expected", 1000, false},
                          Case{"kept unfinished", 50u << 20, true}}) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.path(std::string(c.name) + ".txt");
        vx::OutFile file(target);
        file.stream() << "head\n";
        file.expect(c.expected);
        file.stream() << text;
        const std::string at = c.keep ? file.keep_partial() : (file.commit(), target);
        EXPECT_EQ(vxtest::read_file(at), "head\n" + text);
        EXPECT_LT(disk_bytes(at), 1u << 20);
    }
}
#endif

TEST(SimulatedData, FilesSayItOnLinesTheReadersSkipAndReadBackTheSame) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    d.fill_corrected_samples();
    const std::string plain_raw = dir.path("plain.txt"), plain_processed = dir.path("plain.dat");
    d.save_raw_text(plain_raw);
    d.write_processed(plain_processed, false, false);
    // The plain files serve as the reference, which holds only if loading unmarked data leaves the
    // flag off.
    ASSERT_FALSE(d.simulated);

    d.simulated = true;
    const std::string raw = dir.path("sim.txt"), processed = dir.path("sim.dat");
    d.save_raw_text(raw);
    d.write_processed(processed, false, false);

    // Only the marked lines differ: line 1 of the raw text, line 7 of the processed file.
    const auto raw_lines = vxtest::read_lines(raw), plain_raw_lines = vxtest::read_lines(plain_raw);
    ASSERT_EQ(raw_lines.size(), plain_raw_lines.size());
    // The mark follows the release text on the same line after a semicolon, so no line is added
    // and the later ones keep their positions.
    EXPECT_EQ(raw_lines[0], "Veltrax Release Candidate 1; SIMULATED METER: these data come from the simulated meter "
                            "on port 0, not from a measurement");
    EXPECT_EQ(std::vector(raw_lines.begin() + 1, raw_lines.end()),
              std::vector(plain_raw_lines.begin() + 1, plain_raw_lines.end()));
    const auto lines = vxtest::read_lines(processed), plain_lines = vxtest::read_lines(plain_processed);
    ASSERT_EQ(lines.size(), plain_lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Index 6 is a blank header line in an ordinary processed file; the mark fills it and the
        // line count stays the same.
        if (i == 6)
            EXPECT_EQ(lines[i], "SIMULATED METER: these data come from the simulated meter on port 0, not from a "
                                "measurement.");
        else
            EXPECT_EQ(lines[i], plain_lines[i]) << i;
    }

    // Read back: the same samples, marked again; the unmarked files are not.
    for (const auto& [path, marked] : {std::pair{raw, true}, std::pair{processed, true}, std::pair{plain_raw, false},
                                       std::pair{plain_processed, false}}) {
        // Names the file in any failure message, since the same checks run for all four.
        SCOPED_TRACE(path);
        VXH_Data back;
        back.load(path, false);
        EXPECT_EQ(back.simulated, marked);
        ASSERT_EQ(back.samples.size(), d.samples.size());
        EXPECT_EQ(back.samples[1].time_ms, d.samples[1].time_ms);
        EXPECT_EQ(back.a_wavelengths, d.a_wavelengths);
    }
    // An excerpt of marked data is marked too.
    VXH_Data back;
    back.load(raw, false);
    const std::string excerpt = dir.path("excerpt.txt");
    back.write_selected(excerpt, {1});
    EXPECT_NE(vxtest::read_lines(excerpt)[0].find("SIMULATED METER"), std::string::npos);
}

// The first line's UTC rides on a line every reader skips (raw text: line 1; processed and
// binned files: line 20): each file gives the UTC of its own first line, the rest of the file is
// as without it, and every reader takes it back as the UTC of its first sample.
TEST(StartUtc, EachFileGivesItsFirstLinesUtcAndReadsItBack) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);  // samples at 1000 and 1250 ms
    ASSERT_FALSE(d.start_utc);
    d.fill_corrected_samples();
    const vx::core::UtcMs start = *vx::core::parse_utc("2027-01-04T06:15:00.250Z");
    using Write = std::function<void(VXH_Data&, const std::string&)>;
    struct Case {
        const char* name;
        Write write;
        std::size_t line;          // 0-based line that carries the UTC
        std::string without;       // that line without a UTC
        vx::core::UtcMs first;     // UTC of the file's first line
        bool simulated;
    } cases[] = {
        {"raw", [](VXH_Data& v, const std::string& p) { v.save_raw_text(p); }, 0, "Veltrax Release Candidate 1",
         start, false},
        {"processed", [](VXH_Data& v, const std::string& p) { v.write_processed(p, false, false); }, 19, "", start,
         false},
        // An excerpt begins with its first chosen sample, 250 ms after the data's first.
        {"excerpt", [](VXH_Data& v, const std::string& p) { v.write_selected(p, {1}); }, 0,
         "Veltrax Release Candidate 1", start + 250, false},
        // Both samples fall in one bin of a second, whose median time is 1125 ms.
        {"binned",
         [](VXH_Data& v, const std::string& p) {
             vx::core::write_binned(v, p, {vx::core::BinOptions::By::time, 1.0, vx::core::BinOptions::Stat::median});
         },
         19, "", start + 125, false},
        {"simulated raw", [](VXH_Data& v, const std::string& p) { v.save_raw_text(p); }, 0,
         std::string("Veltrax Release Candidate 1; SIMULATED METER: these data come from the simulated meter on port "
                     "0, not from a measurement"),
         start, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.simulated = c.simulated;
        d.start_utc.reset();
        // The same name in two folders: a binned header names its second file.
        TempDir plain_dir, dated_dir;
        const std::string plain = plain_dir.path("out.txt"), dated = dated_dir.path("out.txt");
        c.write(d, plain);
        d.start_utc = start;
        c.write(d, dated);
        const auto plain_lines = vxtest::read_lines(plain), lines = vxtest::read_lines(dated);
        ASSERT_EQ(lines.size(), plain_lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != c.line) {
                EXPECT_EQ(lines[i], plain_lines[i]) << i;
            }
        }
        EXPECT_EQ(plain_lines[c.line], c.without);
        const std::string mark = std::string("First sample UTC: ") + vx::core::format_utc(c.first);
        EXPECT_EQ(lines[c.line], c.without.empty() ? mark : c.without + "; " + mark);

        for (const auto& [path, utc] : {std::pair{plain, std::optional<vx::core::UtcMs>()},
                                        std::pair{dated, std::optional<vx::core::UtcMs>(c.first)}}) {
            VXH_Data back;
            back.load(path, false);
            EXPECT_EQ(back.start_utc, utc) << path;
            EXPECT_EQ(back.simulated, c.simulated);
            ASSERT_FALSE(back.samples.empty());
            EXPECT_EQ(back.utc_at(back.samples[0].time_ms), utc);
        }
    }
}

TEST(StartUtc, AMarkWithoutADateAndAWaterBlankLeaveItAsItWas) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    d.save_raw_text(dir.path("raw.txt"));
    auto lines = vxtest::read_lines(dir.path("raw.txt"));
    std::string text = "Veltrax Release Candidate 1; First sample UTC: yesterday\n";
    for (std::size_t i = 1; i < lines.size(); ++i) text += lines[i] + "\n";
    VXH_Data back;
    back.load(dir.write("undated.txt", text), false);
    EXPECT_FALSE(back.start_utc);
    EXPECT_EQ(back.samples.size(), d.samples.size());

    // The blank's own first sample says nothing of the data's.
    d.start_utc = *vx::core::parse_utc("2027-01-04T06:00:00Z");
    VXH_Data blank;
    small_set(blank, dir);
    blank.start_utc = *vx::core::parse_utc("2026-12-01T00:00:00Z");
    blank.save_raw_text(dir.path("blank.txt"));
    d.load(dir.path("blank.txt"), true);
    EXPECT_EQ(d.start_utc, vx::core::parse_utc("2027-01-04T06:00:00Z"));
    // Meter times map onto the calendar from the first sample on.
    EXPECT_EQ(d.utc_at(d.samples[1].time_ms), vx::core::parse_utc("2027-01-04T06:00:00.250Z"));
}

TEST(WaterFile, MeanOfTheSelectionInTheLabelOrder) {
    TempDir dir;
    VXH_Data d;
    small_set(d, dir);
    auto out = dir.path("w.wcf");
    d.write_water_file(out, {0, 1}, 16.5);
    std::string text = vxtest::read_file(out);
    // The file ends right after the last tab, without a newline.
    EXPECT_NE(text.back(), '\n');
    auto lines = vxtest::read_lines(out);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Veltrax Release Candidate 1");
    EXPECT_EQ(lines[1], "Water Calibration File: 1.0");
    EXPECT_EQ(lines[2].rfind("This file was created on ", 0), 0u);
    // The creation time differs from run to run, so only its prefix and its fixed width are
    // checked.
    EXPECT_EQ(lines[2].size(), std::string("This file was created on Sun Dec 13 19:24:37 2026").size());
    EXPECT_EQ(lines[3], "Serial Number: 291");
    EXPECT_EQ(lines[4], "Water Calibration Temperature: 16.5");
    EXPECT_EQ(lines[5], "Number of wavelengths: 3");
    EXPECT_EQ(lines[6], "0\tc650.3\tc676.4\tc715.1\ta650.1\ta676.2\ta715\t");
    // Each value is the mean of the two samples, for example (0.5 + 0.51) / 2 = 0.505 for the
    // first c channel.
    EXPECT_EQ(lines[7], "0\t0.505\t0.605\t0.705\t0.105\t0.205\t0.305\t");
    // It loads back as the blank of the same meter.
    d.load(out, true);
    EXPECT_DOUBLE_EQ(d.water_mean.a[2], 0.305);
    EXPECT_EQ(d.water_cal_temp, 16.5);
    // Only samples 0 and 1 exist, so a selection naming sample 5 must be refused.
    EXPECT_THROW(d.write_water_file(out, {5}, 1), vx::Error);
}

// A comma-decimal locale, as Qt installs from the environment, changes no byte and no value.
TEST(Locale, CommaDecimalLocaleChangesNothing) {
    TempDir dir;
    auto src = dir.path("src.txt");
    vx::synth::Cast cast;
    vx::synth::write_instrument_file(src, vx::synth::hyperspectral_meter(12), cast, 40, 4.0, 5);
    auto process = [&](const std::string& out) {
        VXH_Data d;
        d.load(src, false);
        d.corrections.apply_temp = d.corrections.apply_saln = true;
        d.corrections.const_temp = 12.5;
        d.corrections.const_saln = 34.25;
        d.fill_corrected_samples();
        d.write_processed(out, false, true);
        d.write_water_file(out + ".wcf", {1, 2}, 18.5);
        return std::make_pair(d.samples[3].a[4], d.factory_cal_temp);
    };
    auto plain = process(dir.path("c.dat"));
    const char* had = std::setlocale(LC_ALL, nullptr);
    std::string saved = had ? had : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_FAIL() << "de_DE.UTF-8 is missing: run scripts/setup.sh";
    std::locale::global(std::locale("de_DE.UTF-8"));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    auto german = process(dir.path("de.dat"));
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(probe, "0,5");  // the locale really was active
    EXPECT_EQ(plain, german);
    EXPECT_EQ(vxtest::read_file(dir.path("c.dat")), vxtest::read_file(dir.path("de.dat")));
    auto w1 = vxtest::read_lines(dir.path("c.dat.wcf")), w2 = vxtest::read_lines(dir.path("de.dat.wcf"));
    w1.erase(w1.begin() + 2);  // the creation time
    w2.erase(w2.begin() + 2);
    EXPECT_EQ(w1, w2);
}

}  // namespace
