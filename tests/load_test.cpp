/*
 * Checks how VXH_Data turns meter files, processed files and water blanks into wavelengths, header
 * lines and samples, and with which text it refuses other input. The tests put handwritten or
 * generated text into a temporary folder, load it and compare the members; expected refusals
 * mostly go through failure_of, which turns the exception into a string. A water blank is loaded
 * into an object that already holds data, so the order of the two loads matters in those tests.
 * Setting read_whole_from before the load chooses between reading in blocks and reading whole, and
 * tests that do so expect both ways to agree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <span>

#if defined(__unix__)
#include <sys/stat.h>
#endif

#include "line_reader.h"
#include "numfmt.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using vxtest::TempDir;

// Returns the text of the vx::Error that the load throws, or an empty string when it succeeds.
// With into, the load goes on top of what that object holds, which water blanks need, and the
// caller can look at its state after a refusal. Any exception that is not a vx::Error passes
// through and fails the test.
std::string failure_of(const std::string& path, bool as_water = false, VXH_Data* into = nullptr) {
    VXH_Data fresh;
    VXH_Data& d = into ? *into : fresh;
    try {
        d.load(path, as_water);
    } catch (const vx::Error& e) {
        return e.what();
    }
    return "";
}

TEST(LoadHyperspectral, HeaderWavelengthsAndData) {
    TempDir dir;
    // Each pair is the c and then the a wavelength of one channel. A data line holds the time, all
    // c values, all a values, the temperature, a token that is passed over, and the pressure:
    // 12.5, 7 and 3.25 in the first line. The second mixes spaces and tabs, which must separate
    // values equally well.
    auto path = dir.write("cast.txt", vxtest::vxh_text({{400.2, 400.5}, {712.9, 713.1}, {715.3, 715.9}},
                                                       {"1000\t0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t12.5\t7\t3.25",
                                                        "2000  0.11 \t 0.21\t0.31\t0.41\t0.51\tjunk\t12.6\t7\t3.5"}));
    VXH_Data d;
    d.load(path, false);
    EXPECT_EQ(d.file_type, 1);
    EXPECT_FALSE(d.is_processed);
    EXPECT_EQ(d.serial_number, 291);
    EXPECT_DOUBLE_EQ(d.factory_cal_temp, 21.5);
    EXPECT_EQ(d.c_wavelengths, (std::vector<double>{400.2, 712.9, 715.3}));
    EXPECT_EQ(d.a_wavelengths, (std::vector<double>{400.5, 713.1, 715.9}));
    EXPECT_EQ(d.num_wavelengths(), 3);
    // Lines 2 to 11, the wavelength lines and the three lines after them.
    ASSERT_EQ(d.header_lines.size(), 10u + 3 + 3);
    EXPECT_EQ(d.header_lines.front(), "VXH meter");
    // The label line closes the header; the line after it is already the first sample.
    EXPECT_EQ(d.header_lines.back(), "Time(ms)\tlabels");
    ASSERT_EQ(d.samples.size(), 2u);
    EXPECT_EQ(d.samples[0].time_ms, 1000);
    EXPECT_EQ(d.samples[0].c, (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(d.samples[0].a, (std::vector<double>{0.4, 0.5, 0.6}));
    EXPECT_EQ(d.samples[1].a, (std::vector<double>{0.41, 0.51, 0.0}));  // a token that is no number reads 0
    ASSERT_EQ(d.onboard_per_sample.records.size(), 2u);
    ASSERT_EQ(d.ctd_per_sample.records.size(), 2u);
    EXPECT_EQ(d.onboard_per_sample.records[1].temperature, 12.6);
    EXPECT_EQ(d.ctd_per_sample.records[1].pressure, 3.5);
    // The meter's lines have no salinity column, so the CTD record made from them holds 0 there.
    EXPECT_EQ(d.ctd_per_sample.records[1].salinity, 0.0);
    EXPECT_EQ(d.ts_a.size(), 3u);
    // Loading already picks a scattering reference before a caller sets one: index 2 in both
    // lists, which is 715.9 for a and 715.3 for c.
    EXPECT_EQ(d.corrections.scat_ref_idx_a, 2);
    EXPECT_DOUBLE_EQ(d.scat_ref_wl_a(), 715.9);
    EXPECT_EQ(d.corrections.scat_ref_idx_c, 2);
    EXPECT_EQ(d.data_path, path);
}

TEST(LoadHyperspectral, LineEndsBlankLinesLastLineAndShortLines) {
    TempDir dir;
    // With two wavelengths a full line has a time, two c and two a values, then temperature, a
    // token and pressure. The empty line and the line of blanks give no sample, so three of these
    // five lines count.
    std::string text = vxtest::vxh_text({{400, 401}, {500, 501}},
                                        {"1\t1\t2\t3\t4\t20\tx\t5", "", "   \t ", "2\t1\t2\t3", "3\t9\t9\t9\t9"});
    text.pop_back();  // the last line has no line end
    // The same text with a carriage return before each line feed. The last line has no line feed
    // and so gets no carriage return either.
    std::string dos;
    for (char ch : text) {
        if (ch == '\n') dos += '\r';
        dos += ch;
    }
    // In blocks, and read whole by every core at once.
    VXH_Data unix_d, dos_d, unix_whole, dos_whole;
    // A threshold of 1 sends even these tiny files through the reading of the whole file at once.
    // It has to be set before the load.
    unix_whole.read_whole_from = dos_whole.read_whole_from = 1;
    unix_d.load(dir.write("unix.txt", text), false);
    dos_d.load(dir.write("dos.txt", dos), false);
    // Loads the files that the two loads above have written, so it must come after them.
    unix_whole.load(dir.path("unix.txt"), false);
    dos_whole.load(dir.path("dos.txt"), false);
    for (VXH_Data* d : {&unix_d, &dos_d, &unix_whole, &dos_whole}) {
        ASSERT_EQ(d->samples.size(), 3u);
        // A carriage return left on the line would make this "291\r" in the two DOS loads.
        EXPECT_EQ(d->header_lines[1], "291");
        // A short line gives a short sample; temperature and pressure stay as before.
        EXPECT_EQ(d->samples[1].c, (std::vector<double>{1, 2}));
        // The line "2 1 2 3" runs out after one a value: the time is 2, both c values are there,
        // and a holds only the 3.
        EXPECT_EQ(d->samples[1].a, (std::vector<double>{3}));
        EXPECT_EQ(d->onboard_per_sample.records[1].temperature, 20);
        EXPECT_EQ(d->onboard_per_sample.records[1].pressure, 5);
        // The last line counts although nothing ends it, and although it stops before temperature
        // and pressure.
        EXPECT_EQ(d->samples[2].a, (std::vector<double>{9, 9}));
    }
}

TEST(LoadHyperspectral, LongLinesHexSerialAndUnreadableFactoryLine) {
    TempDir dir;
    std::vector<std::pair<double, double>> wl;
    std::string line = "5";
    for (int i = 0; i < 400; ++i) {
        wl.push_back({400 + 0.8 * i, 400.4 + 0.8 * i});
        line += "\t0.123456789";
    }
    for (int i = 0; i < 400; ++i) line += "\t0.987654321";
    // Each value takes 12 characters with its tab, so the line has 1 + 800 * 12 = 9601. The check
    // makes sure that the line stays a long one if the values are changed.
    ASSERT_GT(line.size(), 8000u);
    VXH_Data d;
    d.load(dir.write("wide.txt", vxtest::vxh_text(wl, {line}, "0x53000123\t; serial", "tcal: none")), false);
    // The serial is written in hex with a comment behind it. 0x123 is 291, so the leading 0x53 is
    // not part of the number.
    EXPECT_EQ(d.serial_number, 291);
    // "tcal: none" holds no number; the load goes on with 0 instead of refusing the file.
    EXPECT_EQ(d.factory_cal_temp, 0.0);
    ASSERT_EQ(d.samples.size(), 1u);
    EXPECT_EQ(d.samples[0].c.size(), 400u);
    EXPECT_EQ(d.samples[0].a.back(), 0.987654321);
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN of
// the same bits, both unlike ==. Lists of unequal length differ, and two empty ones are the same.
bool same_bits(std::span<const double> x, std::span<const double> y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::bit_cast<std::uint64_t>(x[i]) != std::bit_cast<std::uint64_t>(y[i])) return false;
    return true;
}

// A cast long enough to be read in several blocks, each parsed on every core, or whole in one
// piece per core, with the odd lines (short, empty, blank, carriage returns, a token that is no
// number) scattered so that some fall at the ends of blocks and of pieces, and no line end after
// the last line. It must read as reading it one line at a time, token by token, does.
TEST(LoadHyperspectral, LongCastReadInParallelBlocksAsLineByLine) {
    const std::size_t n = 86;
    std::vector<std::pair<double, double>> wl;
    for (std::size_t i = 0; i < n; ++i) wl.push_back({400 + 4.1 * static_cast<double>(i), 401 + 4.1 * static_cast<double>(i)});
    // The fixed seed repeats the same lines in each run, so a failure can be reproduced.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> value(-0.05, 0.6);
    // Both ends are included, so 7 of 61 outcomes change the line: about one line in nine is odd.
    std::uniform_int_distribution<int> odd(0, 60);
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    // Goes on until the lines, each counted with its line end, reach 9 MB, enough for several
    // blocks.
    for (int k = 0; bytes < (std::size_t{9} << 20); ++k) {
        std::string line = std::to_string(250 * k);
        char buf[32];
        // 86 c values, 86 a values and the three columns after them make 175 numbers behind the
        // time.
        for (std::size_t i = 0; i < 2 * n + 3; ++i) {
            std::snprintf(buf, sizeof buf, "\t%.6g", value(rng));
            line += buf;
        }
        switch (odd(rng)) {
        // The cut may fall inside a number. What is left of it is still a token, and both readers
        // must give it the same value.
        case 0: line.resize(line.size() / 3); break;    // stops among the c values
        case 1: line.resize(line.size() * 3 / 4); break;  // among the a values
        case 2: line = ""; break;
        case 3: line = " \t "; break;
        case 4: line += "\r"; break;
        // The extra token goes in before the first tab from position 40 on, so all later values
        // move one column along: the last c value becomes the first a value, and the last a value
        // is read as the temperature.
        case 5: line.insert(line.find('\t', 40), "\tjunk"); break;
        // Two tabs in a row enclose no token, so 99 comes directly after the pressure and must be
        // ignored.
        case 6: line += "\t\t99"; break;  // more than the line holds
        default: break;
        }
        bytes += line.size() + 1;
        lines.push_back(std::move(line));
    }
    TempDir dir;
    std::string text = vxtest::vxh_text(wl, lines);
    text.pop_back();  // the last line has no line end
    const std::string path = dir.write("long.txt", text);

    // The expected result, built by a plain loop over the lines in memory. It shares the tokenizer
    // and number conversion with the tests' other helpers, but not the splitting into blocks and
    // pieces, which is what is under test here.
    std::vector<VXH_Data::vxh_data> want;
    std::vector<std::pair<double, double>> records;
    // Kept outside the loop so that a line too short to hold them repeats the last values read.
    // Both are 0 until a line gives them. A parallel reader has to carry them across the ends of
    // its pieces in the same way.
    double temp = 0, pres = 0;
    for (std::string line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Tokens t(line);
        std::string_view tok;
        // Empty and blank lines both end here, without a sample or a record.
        if (!t.next(tok)) continue;
        VXH_Data::vxh_data s;
        s.time_ms = vx::token_value(tok);
        bool full = true;
        // The index is tested before the next token is taken, so a full set of c values leaves the
        // first a value unread. When the line runs out, full turns false, which also skips the a
        // values and the temperature below.
        for (std::size_t i = 0; i < n && (full = t.next(tok)); ++i) s.c.push_back(vx::token_value(tok));
        for (std::size_t i = 0; i < n && full && (full = t.next(tok)); ++i) s.a.push_back(vx::token_value(tok));
        if (full && t.next(tok)) {
            temp = vx::token_value(tok);
            // The first call passes over the token between temperature and pressure. If the line
            // ends there, the new temperature stands and the earlier pressure stays.
            if (t.next(tok) && t.next(tok)) pres = vx::token_value(tok);
        }
        want.push_back(std::move(s));
        records.emplace_back(temp, pres);
    }
    // In blocks, and read whole by every core at once.
    for (const std::uint64_t whole_from : {VXH_Data().read_whole_from, std::uint64_t{1}}) {
        SCOPED_TRACE(whole_from == 1 ? "read whole" : "read in blocks");
        VXH_Data d;
        d.read_whole_from = whole_from;
        d.load(path, false);
        // The sizes are asserted before the loop, since it indexes both lists by the samples
        // expected.
        ASSERT_EQ(d.samples.size(), want.size());
        ASSERT_EQ(d.onboard_per_sample.records.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            // Compared as bits, like the spectra: the two ways of reading must not differ even in
            // the last digit.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(d.samples[k].time_ms), std::bit_cast<std::uint64_t>(want[k].time_ms)) << k;
            ASSERT_TRUE(same_bits(d.samples[k].c, want[k].c)) << "sample " << k;
            ASSERT_TRUE(same_bits(d.samples[k].a, want[k].a)) << "sample " << k;
            ASSERT_EQ(d.onboard_per_sample.records[k].temperature, records[k].first) << k;
            ASSERT_EQ(d.onboard_per_sample.records[k].pressure, records[k].second) << k;
        }
    }
}

// The bytes of a file, held in memory, load as the file itself does: the same data set, or
// the same refusal.
TEST(LoadText, BytesInMemoryLoadAsTheirFile) {
    TempDir dir;
    auto meter = vx::synth::hyperspectral_meter(12);
    vx::synth::write_instrument_file(dir.path("vxh.txt"), meter, vx::synth::Cast{}, 40, 4.0, 5);
    vx::synth::write_instrument_file(dir.path("vxn.txt"), vx::synth::nine_wavelength_meter(), vx::synth::Cast{}, 40, 4.0, 5);
    {
        // The processed file is made from the first meter file, so that one has to be written and
        // loaded first. The scope drops the object once the file is there.
        VXH_Data d;
        d.load(dir.path("vxh.txt"), false);
        d.write_processed(dir.path("processed.dat"), false, false);
    }
    // Covers both meter models, a processed file, a cast with short and empty lines, and three
    // texts without a cast in them, so that error texts are compared as well as data.
    const std::vector<std::string> files = {
        dir.path("vxh.txt"), dir.path("vxn.txt"), dir.path("processed.dat"),
        dir.write("short.txt", vxtest::vxh_text({{400, 401}, {500, 501}}, {"1\t1\t2\t3", "", "2\t1\t2\t3\t4\t5\tx\t6"})),
        dir.write("water_as_data.wcf", "x\nWater Calibration File\n"),
        dir.write("unknown.txt", "x\nsomething else\n"),
        dir.write("empty.txt", "")};
    for (const std::string& path : files) {
        const std::string bytes = vxtest::read_file(path);
        VXH_Data from_file, from_memory;
        std::string file_error, memory_error;
        try {
            from_file.load(path, false);
        } catch (const vx::Error& e) {
            file_error = e.what();
        }
        try {
            // The path only serves as a name here: data_path must come out the same as when the
            // file itself is opened.
            from_memory.load_text(bytes, path, false);
        } catch (const vx::Error& e) {
            memory_error = e.what();
        }
        // When both loads succeed both texts are empty. After a refusal the comparisons below go
        // on, so whatever the failed loads left behind must match too.
        EXPECT_EQ(memory_error, file_error) << path;
        EXPECT_EQ(from_memory.data_path, from_file.data_path) << path;
        EXPECT_EQ(from_memory.file_type, from_file.file_type) << path;
        EXPECT_EQ(from_memory.header_lines, from_file.header_lines) << path;
        EXPECT_EQ(from_memory.a_wavelengths, from_file.a_wavelengths) << path;
        EXPECT_EQ(from_memory.c_wavelengths, from_file.c_wavelengths) << path;
        EXPECT_EQ(from_memory.onboard_per_sample.records.size(), from_file.onboard_per_sample.records.size()) << path;
        ASSERT_EQ(from_memory.samples.size(), from_file.samples.size()) << path;
        for (std::size_t k = 0; k < from_file.samples.size(); ++k) {
            EXPECT_TRUE(same_bits(from_memory.samples[k].a, from_file.samples[k].a)) << path << " sample " << k;
            EXPECT_TRUE(same_bits(from_memory.samples[k].c, from_file.samples[k].c)) << path << " sample " << k;
        }
    }
}

// A water blank in memory is taken as the water of the loaded data, as its file would be.
TEST(LoadText, WaterBlankFromMemory) {
    TempDir dir;
    auto meter = vx::synth::hyperspectral_meter(12);
    vx::synth::write_instrument_file(dir.path("vxh.txt"), meter, vx::synth::Cast{}, 10, 4.0, 5);
    vx::synth::write_clean_water_file(dir.path("water.txt"), meter, 4, 18.0, 9);
    // Both objects start from the same data, and only the way the blank arrives differs.
    VXH_Data by_file, by_memory;
    by_file.load(dir.path("vxh.txt"), false);
    by_memory.load(dir.path("vxh.txt"), false);
    by_file.load(dir.path("water.txt"), true);
    // The second argument need not be a file that exists; it is kept as water_path.
    by_memory.load_text(vxtest::read_file(dir.path("water.txt")), "blank", true);
    ASSERT_TRUE(by_memory.water_loaded);
    EXPECT_EQ(by_memory.water_path, "blank");
    EXPECT_TRUE(same_bits(by_memory.water_mean.a, by_file.water_mean.a));
    EXPECT_TRUE(same_bits(by_memory.water_mean.c, by_file.water_mean.c));
    // The ten samples of the cast are still there: the blank's own samples must not replace them.
    EXPECT_EQ(by_memory.samples.size(), 10u);
}

TEST(LoadNineWavelength, SortsChannelsAndKeepsTheirOrder) {
    TempDir dir;
    auto ch = vxtest::shuffled_vxn_channels();
    // Value of each column: its wavelength / 1000, plus 1 for a columns.
    std::string line = "100";
    // The column of a412 holds 1.412 and that of c412 holds 0.412, so a value that lands in the
    // wrong place shows both its wavelength and its letter.
    for (const auto& c : ch) line += "\t" + std::to_string(std::stod(c.substr(1)) / 1000.0 + (c[0] == 'a' ? 1 : 0));
    line += "\t15.5\tx\t2.5";
    VXH_Data d;
    d.load(dir.write("n.txt", vxtest::vxn_text(ch, {line, line})), false);
    EXPECT_EQ(d.file_type, 2);
    EXPECT_EQ(d.serial_number, 1742);
    EXPECT_DOUBLE_EQ(d.factory_cal_temp, 19.5);
    EXPECT_EQ(d.header_lines.size(), 9u);  // lines 2 to 10; channel lines are not kept
    // The order every list must have after the load. For each of these wavelengths vxn_a_order
    // gives the place among the file's a lines: 412 is the second a line, so the first entry is 1,
    // and 715 is the first, so the last entry is 0.
    const std::vector<double> sorted = {412, 440, 488, 510, 532, 555, 650, 676, 715};
    EXPECT_EQ(d.a_wavelengths, sorted);
    EXPECT_EQ(d.c_wavelengths, sorted);
    // a lines in file order: 715, 412, 532, 488, 440, 510, 650, 555, 676
    EXPECT_EQ(d.vxn_a_order, (std::vector<int>{1, 4, 3, 5, 2, 7, 6, 8, 0}));
    // One entry for each of the 9 a and 9 c columns of a data line; the first column is c and the
    // third a.
    ASSERT_EQ(d.column_is_a.size(), 18u);
    EXPECT_FALSE(d.column_is_a[0]);
    EXPECT_TRUE(d.column_is_a[2]);
    ASSERT_EQ(d.samples.size(), 2u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(d.samples[0].a[i], sorted[i] / 1000.0 + 1);
        EXPECT_DOUBLE_EQ(d.samples[0].c[i], sorted[i] / 1000.0);
    }
    EXPECT_EQ(d.onboard_per_sample.records[0].temperature, 15.5);
    EXPECT_EQ(d.onboard_per_sample.records[0].pressure, 2.5);
}

TEST(LoadNineWavelength, DataRightAfterTheChannelBlockIsNotSkipped) {
    TempDir dir;
    auto ch = vxtest::shuffled_vxn_channels();
    // These are the ten lines that stand before the channel block, with the model in the second.
    std::string text = "x\nVXN\n7\n1\nt 20 C\n5\n6\n7\n8\n9\n";
    for (const auto& c : ch) text += c + "\t\n";
    // A full header has three more lines after this one: 32 instead of 10 + 18 + 1 = 29. A loader
    // that skipped a fixed 32 lines would swallow both data lines.
    text += "1\t\t\t; acquisition bin size\n";
    std::string line = "100";
    for (int j = 0; j < 18; ++j) line += "\t0.5";
    text += line + "\n" + line + "\n";
    VXH_Data d;
    d.load(dir.write("raw.txt", text), false);
    EXPECT_EQ(d.samples.size(), 2u);

    // The block ends at the first line that is no channel, and the refusal counts what was found
    // of each letter.
    std::string missing = "x\nVXN\n7\n1\nt 20 C\n5\n6\n7\n8\n9\na412\nc412\nend\n";
    EXPECT_EQ(failure_of(dir.write("few.txt", missing)),
              "A nine-wavelength file needs 9 a and 9 c channel lines; this one has 1 and 1.");
}

#if defined(__unix__)
// Only a regular file is read: a named pipe would hold the reader for good and /dev/zero never
// ends, so both are refused at once with what they are, for data, water blanks and CTD files.
TEST(LoadInputs, PipesAndDevicesAreRefusedWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.path("cast.fifo");
    // The pipe has no writer, so an ordinary open for reading would block the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, says;
    } cases[] = {
        {fifo, fifo + ": is a named pipe, not a regular file"},
        {"/dev/zero", "/dev/zero: is a device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failure_of(c.path), "Unable to open file.\n" + c.says);
        CTD_Data ctd;
        // CTD files come in through another class, and must be refused with the same two-line
        // text.
        EXPECT_THAT([&] { ctd.load_ctd(c.path, 1, 3, 5, 2); },
                    ::testing::ThrowsMessage<vx::Error>(::testing::StrEq("Unable to open file.\n" + c.says)));
    }
}
#endif

// A line beyond 16 MB is refused with its number, before more of it is held; the buffer never
// grows past about twice the bound, whatever the file claims.
TEST(LoadInputs, ALineLongerThanTheBoundIsRefusedWithItsNumber) {
    TempDir dir;
    const std::string good = vxtest::vxh_text({{650.3, 650.1}, {676.4, 676.2}}, {"1000\t0.5\t0.6\t0.1\t0.2\t14\tx\t2"});
    const std::size_t head_lines = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n'));
    // Ten characters beyond 16 * 1024 * 1024, so only just over the bound.
    const std::string huge((std::size_t{16} << 20) + 10, '7');
    struct Case {
        const char* name;
        std::string text;
        std::size_t line;
    } cases[] = {
        {"a data line", good + huge + "\n", head_lines + 1},
        {"a data line without an end", good + "1250\t0.5\t0.6\t0.1\t0.2\t14\tx\t2\n" + huge, head_lines + 2},
        {"the second line", "x\n" + huge + "\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("long.txt", c.text);
        EXPECT_EQ(failure_of(path), "Line " + std::to_string(c.line) +
                                        " is longer than 16 MB, which no line of a data file is; the file was not read.");
    }
}

// What a file claims does not size the memory: a block of a hundred thousand wavelengths
// before short data lines would reserve 160 GB for their values; it is refused instead.
TEST(LoadInputs, AClaimedWidthTheLinesDoNotHoldIsRefused) {
    TempDir dir;
    std::vector<std::pair<double, double>> wavelengths;
    for (int i = 0; i < 100000; ++i) wavelengths.push_back({400.0 + i * 0.001, 400.0 + i * 0.001});
    // Each line holds a time and no spectrum at all. Taken at its word, the header would ask for
    // 200000 values of 8 bytes on each of 100000 lines, which is the 160 GB.
    std::vector<std::string> data(100000, "0");
    EXPECT_EQ(failure_of(dir.write("wide.txt", vxtest::vxh_text(wavelengths, data))),
              "This file gives 100000 wavelengths, more than its data lines hold; it was not read.");
    // A file whose lines hold their values is read whatever its width.
    std::vector<std::pair<double, double>> few(wavelengths.begin(), wavelengths.begin() + 300);
    // The time and 600 zeros: 300 c and 300 a values, exactly the width the header gives.
    // Temperature and pressure are left out and are not needed.
    std::string line = "0";
    for (int i = 0; i < 600; ++i) line += "\t0";
    VXH_Data d;
    d.load(dir.write("full.txt", vxtest::vxh_text(few, std::vector<std::string>(3000, line))), false);
    EXPECT_EQ(d.samples.size(), 3000u);
}

TEST(LoadDetection, KindsAndFailureTexts) {
    TempDir dir;
    EXPECT_EQ(failure_of(dir.path("absent.txt")), "Unable to open file.\n" + dir.path("absent.txt") + ": No such file or directory");
    // An empty name gives the folder itself, which exists but cannot be loaded.
    EXPECT_EQ(failure_of(dir.path("")), "Unable to open file.\n" + dir.path("") + ": is a folder, not a file");
    EXPECT_EQ(failure_of(dir.write("empty.txt", "")), "File does not appear to be an VXH or VXN file.");
#if defined(__linux__)
    // A file whose reading fails (this one at its first byte) is not taken for an empty one.
    EXPECT_EQ(failure_of("/proc/self/mem"), "The file could not be read to its end.");
#endif
    // The kind of file is told from its second line, and this one matches none that can be loaded.
    EXPECT_EQ(failure_of(dir.write("other.txt", "a\nCTD cast\n1\n")), "File does not appear to be an VXH or VXN file.");
    EXPECT_EQ(failure_of(dir.write("w.wcf", "x\nWater Calibration File: 1.0\n")),
              "You can not load water files as data.  This will be changed in the next release.\n");
    EXPECT_EQ(failure_of(dir.write("p.dat", "x\nveltrax\n1\n")), "can't figure out where I am");
    std::string bad = vxtest::vxh_text({{400, 401}}, {});
    bad.replace(bad.find("C400"), 4, "Cxyz");
    EXPECT_EQ(failure_of(dir.write("badwl2.txt", bad)), "Unable to read the wavelength line 12 of this file.");
    std::string lower = vxtest::vxh_text({{400, 401}}, {"1\t2\t3"});
    // The model name is recognized in small letters as well.
    lower.replace(lower.find("VXH meter"), 3, "vxh");
    VXH_Data d;
    d.load(dir.write("lower.txt", lower), false);
    EXPECT_EQ(d.file_type, 1);
}

// A meter file cut off before its data begin (a broken copy) is refused, as data and as a water
// blank, naming the last line it holds; cut after its header it loads the samples it holds.
TEST(LoadDetection, AFileCutShortInItsHeaderIsRefused) {
    TempDir dir;
    std::string vxn_line = "100";
    for (int j = 0; j < 18; ++j) vxn_line += "\t0.5";
    struct Model {
        std::string text;
        std::size_t header_lines;  // lines before the first data line
        std::size_t needed;        // lines a file must hold to be read: the nine-wavelength
                                   // header's last three may be missing, as in raw text files
    } models[] = {
        {vxtest::vxh_text({{400, 401}, {410, 411}}, {"100\t1\t2\t3\t4", "200\t1\t2\t3\t4"}), 16, 16},
        {vxtest::vxn_text(vxtest::shuffled_vxn_channels(), {vxn_line, vxn_line}), 32, 29},
    };
    for (const Model& m : models) {
        // ends[k - 1] is the length of the first k lines, so cutting there keeps whole lines and
        // their line ends.
        std::vector<std::size_t> ends;  // the offset just past each line
        for (std::size_t at = m.text.find('\n'); at != std::string::npos; at = m.text.find('\n', at + 1))
            ends.push_back(at + 1);
        // The header and the two data lines; a mismatch would mean that the counts given above no
        // longer fit the text builders.
        ASSERT_EQ(ends.size(), m.header_lines + 2);
        const std::string whole = dir.write("whole.txt", m.text);
        // Starts at two lines because the second one tells the kind of the file. The last round
        // keeps the whole text.
        for (std::size_t kept = 2; kept <= ends.size(); ++kept) {
            const std::string cut = dir.write("cut.txt", m.text.substr(0, ends[kept - 1]));
            VXH_Data d;
            const std::string failure = failure_of(cut, false, &d);
            if (kept >= m.needed) {
                EXPECT_EQ(failure, "") << kept;
                // Lines beyond the header are samples: 33 lines of the nine-wavelength text give
                // 1. With 30 lines, std::min makes it 30 - 30 = 0, where subtracting 32 would wrap
                // around in the unsigned type.
                EXPECT_EQ(d.samples.size(), kept - std::min(kept, m.header_lines)) << kept;
                continue;
            }
            const std::string text = "This file ends after line " + std::to_string(kept) +
                                     ", before its header is complete: it may have been cut short.";
            EXPECT_EQ(failure, text);
            // The same cut file is now offered as a blank to an object with complete data; it must
            // be refused with the same text and leave no water behind.
            VXH_Data w;
            w.load(whole, false);
            EXPECT_EQ(failure_of(cut, true, &w), text);
            EXPECT_FALSE(w.water_loaded);
        }
    }
}

TEST(LoadDetection, CancelStopsTheLoad) {
    TempDir dir;
    auto path = dir.path("big.txt");
    vx::synth::Cast cast;
    // The cast must be long enough that reading in blocks is not finished at its first report, as
    // checked below.
    vx::synth::write_instrument_file(path, vx::synth::hyperspectral_meter(20), cast, 5000, 4.0, 3);
    for (const std::uint64_t whole_from : {VXH_Data().read_whole_from, std::uint64_t{1}}) {
        SCOPED_TRACE(whole_from == 1 ? "read whole" : "read in blocks");
        VXH_Data d;
        d.read_whole_from = whole_from;
        int calls = 0;
        std::uint64_t seen = 0, total = 0;
        EXPECT_THROW(d.load(path, false,
                            [&](std::uint64_t done, std::uint64_t all) {
                                seen = done;
                                total = all;
                                // The first call makes calls 1, and 1 < 1 is false, which asks the
                                // load to stop. A second call would show up in the count below.
                                return ++calls < 1;
                            }),
                     vx::Cancelled);
        EXPECT_EQ(calls, 1);
        EXPECT_GT(seen, 0u);
        // Read whole, the other workers may have read the rest by the time the first one tells.
        if (whole_from == 1) EXPECT_LE(seen, total);
        else EXPECT_LT(seen, total);
        // However far the workers had come, the object must not end up holding the complete cast.
        EXPECT_LT(d.samples.size(), 5000u);
    }
}

// Files this program writes come back with every sample and the serial number.
TEST(LoadRoundTrip, RawTextAndProcessedFilesOfBothModels) {
    TempDir dir;
    // The number is also the file_type that the raw text must give when it is loaded again.
    for (int model : {1, 2}) {
        auto meter = model == 1 ? vx::synth::hyperspectral_meter(30) : vx::synth::nine_wavelength_meter();
        vx::synth::Cast cast;
        auto src = dir.path("src.txt");
        vx::synth::write_instrument_file(src, meter, cast, 50, 4.0, 11);
        VXH_Data d;
        d.load(src, false);
        ASSERT_EQ(d.samples.size(), 50u);

        auto raw = dir.path("raw.txt");
        d.save_raw_text(raw);
        VXH_Data back;
        back.load(raw, false);
        EXPECT_EQ(back.file_type, model);
        EXPECT_EQ(back.serial_number, d.serial_number);
        EXPECT_EQ(back.a_wavelengths, d.a_wavelengths);
        EXPECT_EQ(back.c_wavelengths, d.c_wavelengths);
        ASSERT_EQ(back.samples.size(), d.samples.size()) << model;
        for (std::size_t n = 0; n < d.samples.size(); ++n) {
            // Exact equality, so the raw text must carry enough digits to bring back the same
            // doubles.
            EXPECT_EQ(back.samples[n].a, d.samples[n].a);
            EXPECT_EQ(back.samples[n].c, d.samples[n].c);
        }
        if (model == 2) {
            // The file's own channel order must survive too, although the wavelengths are sorted
            // in memory.
            EXPECT_EQ(back.vxn_a_order, d.vxn_a_order);
        }

        // Processed, with every option: the header is always 21 lines and values keep 10 digits.
        d.corrections.apply_temp = d.corrections.apply_saln = d.corrections.apply_scat = true;
        d.corrections.scat_method = vx::core::ScatMethod::fraction;
        d.corrections.const_temp = 4;
        d.corrections.const_saln = 35;
        // Comes after the options and constants are set, so that the filled samples are corrected
        // with them, and before the file is written.
        d.fill_corrected_samples();
        auto out = dir.path("out.dat");
        d.write_processed(out, true, true);
        VXH_Data p;
        p.load(out, false);
        EXPECT_TRUE(p.is_processed);
        // Processed files have a file_type of their own, 4 for both models, so the model they came
        // from is not told by it.
        EXPECT_EQ(p.file_type, 4);
        EXPECT_EQ(p.data_path, out);
        EXPECT_EQ(p.a_wavelengths, d.a_wavelengths);
        ASSERT_EQ(p.samples.size(), d.samples.size());
        // Checks every seventh sample, 0 to 49, against a correction worked out anew for that
        // line.
        for (std::size_t n = 0; n < d.samples.size(); n += 7) {
            auto corr = d.correct_one_line(n);
            // Rounding to 10 digits changes a value by at most 5e-10 of its size, which lies
            // inside the 1e-9 allowed. The small constant keeps the bound above 0 for a value of
            // 0.
            for (std::size_t i = 0; i < corr.a.size(); ++i) EXPECT_NEAR(p.samples[n].a[i], corr.a[i], 1e-9 * std::fabs(corr.a[i]) + 1e-15);
        }
        EXPECT_EQ(p.onboard_per_sample.records.size(), p.samples.size());
    }
}

// The columns after the spectra are the CTD's temperature, salinity and pressure only where the
// label line says so; a Chl_a or T_fit column is never taken for a temperature.
TEST(LoadProcessed, ColumnsAfterTheSpectraAreEnvironmentOnlyWhenLabelled) {
    TempDir dir;
    struct Case {
        const char* extra_labels;
        const char* extra_values;
        double temp, pres;
    } cases[] = {
        {"temp\tsaln\tpres\t", "11.5\t34\t20\t", 11.5, 20},
        {"temp\tsaln\tpres\tChl_a\tT_fit\t", "11.5\t34\t20\t0.4\t13.25\t", 11.5, 20},
        {"Chl_a\t", "0.4\t", 0, 0},
        {"T_fit\t", "13.25\t", 0, 0},
        {"Chl_a\tT_fit\t", "0.4\t13.25\t", 0, 0},
        {"", "", 0, 0},
        {"", "9\tx\t3\t", 9, 3},  // unlabelled, as ever: temperature, a token, pressure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra_labels);
        std::string text = "Output of vxh/vxn data\nVeltrax Release Candidate 1\n";
        for (int line = 3; line <= 17; ++line) text += "\n";
        text += "2\t\t ; number of wavelengths\n\n\nTime(ms)\tc650\tc715\ta650\ta715\t" + std::string(c.extra_labels) +
                "\n";
        text += "1000\t0.5\t0.4\t0.2\t0.1\t" + std::string(c.extra_values) + "\n";
        VXH_Data d;
        d.load(dir.write("p.dat", text), false);
        ASSERT_EQ(d.samples.size(), 1u);
        EXPECT_EQ(d.samples[0].a, (std::vector<double>{0.2, 0.1}));
        // In the rows with only Chl_a or T_fit this must be 0, not 0.4 or 13.25.
        EXPECT_EQ(d.onboard_per_sample.records[0].temperature, c.temp);
        EXPECT_EQ(d.onboard_per_sample.records[0].pressure, c.pres);
        EXPECT_EQ(d.ctd_per_sample.records[0].temperature, c.temp);
    }
}

// A processed file ends at its first empty line, wherever in the blocks read in parallel it
// falls; a line of spaces before it is no sample, and lines after it are not data.
TEST(LoadProcessed, LongFileEndsAtItsFirstEmptyLine) {
    const std::size_t n = 40;
    std::string text = "Output of vxh/vxn data\nVeltrax Release Candidate 1\n";
    for (int line = 3; line <= 17; ++line) text += "\n";
    text += std::to_string(n) + "\t\t ; number of wavelengths\n\n\nTime(ms)\t";
    for (const char* letter : {"c", "a"})
        for (std::size_t i = 0; i < n; ++i) text += letter + std::to_string(400 + 5 * i) + "\t";
    text += "temp\tsaln\tpres\t\n";
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> value(-0.05, 0.6);
    std::vector<VXH_Data::vxh_data> want;
    std::vector<double> temps;
    char buf[32];
    for (std::size_t k = 0; text.size() < (std::size_t{5} << 20); ++k) {
        // Puts a line of blanks before samples 500, 1497, 2494 and so on. It is neither a sample
        // nor the empty line that ends the data.
        if (k % 997 == 500) text += " \t\n";
        VXH_Data::vxh_data s;
        s.time_ms = 250.0 * static_cast<double>(k);
        std::string line = std::to_string(250 * k);
        for (std::size_t i = 0; i < 2 * n; ++i) {
            std::snprintf(buf, sizeof buf, "%.10g", value(rng));
            (i < n ? s.c : s.a).push_back(vx::token_value(buf));
            (line += '\t') += buf;
        }
        // The temperature changes from line to line, so a record attached to the wrong sample is
        // noticed.
        temps.push_back(static_cast<double>(k % 30));
        line += "\t" + std::to_string(k % 30) + "\t35\t7\t\n";
        text += line;
        want.push_back(std::move(s));
    }
    // The empty line falls in the middle of a block of about a megabyte.
    const std::size_t cut = text.find('\n', (std::size_t{5} << 20) * 3 / 5) + 1;
    std::size_t kept = 0;
    // Steps from line start to line start, from the first data line up to the cut, and counts
    // those that do not begin with a space. The lines of blanks begin with one and so are left
    // out.
    for (std::size_t at = text.find("Time(ms)"); (at = text.find('\n', at) + 1) < cut;) kept += text[at] != ' ';
    // Inserted at the start of a line, this makes an empty one. The samples after it stay in the
    // file and must not be loaded.
    text.insert(cut, "\n");

    TempDir dir;
    const std::string path = dir.write("long.dat", text);
    // More than 1000 samples also means that at least the line of blanks before sample 500 lies
    // ahead of the end.
    ASSERT_GT(kept, 1000u);
    for (const std::uint64_t whole_from : {VXH_Data().read_whole_from, std::uint64_t{1}}) {
        SCOPED_TRACE(whole_from == 1 ? "read whole" : "read in blocks");
        VXH_Data d;
        d.read_whole_from = whole_from;
        d.load(path, false);
        ASSERT_EQ(d.samples.size(), kept);
        ASSERT_EQ(d.onboard_per_sample.records.size(), kept);
        for (std::size_t k = 0; k < kept; ++k) {
            ASSERT_EQ(d.samples[k].time_ms, want[k].time_ms) << k;
            ASSERT_EQ(d.samples[k].c, want[k].c) << k;
            ASSERT_EQ(d.samples[k].a, want[k].a) << k;
            ASSERT_EQ(d.onboard_per_sample.records[k].temperature, temps[k]) << k;
            ASSERT_EQ(d.onboard_per_sample.records[k].pressure, 7.0) << k;
        }
    }
}

TEST(LoadWater, CalibrationFileIntoLoadedData) {
    TempDir dir;
    VXH_Data d;
    d.load(dir.write("d.txt", vxtest::vxh_text({{400, 401}, {500, 501}}, {"1\t1\t2\t3\t4"})), false);
    // The columns are a time, both c values and both a values, as in a cast. Serial number and
    // number of wavelengths must match those of the data loaded above.
    auto good = dir.write("good.wcf",
                          "Veltrax Release Candidate 1\nWater Calibration File: 1.0\nThis file was created on x\n"
                          "Serial Number: 291\nWater Calibration Temperature: 18.5\nNumber of wavelengths: 2\n"
                          "0\tc400\tc500\ta401\ta501\t\n0\t0.01\t0.02\t0.03\t0.04\t");
    d.load(good, true);
    EXPECT_TRUE(d.water_loaded);
    EXPECT_EQ(d.water_mean.c, (std::vector<double>{0.01, 0.02}));
    EXPECT_EQ(d.water_mean.a, (std::vector<double>{0.03, 0.04}));
    EXPECT_EQ(d.water_cal_temp, 18.5);
    EXPECT_EQ(d.water_path, good);
    // Taking in the water leaves the data's own type and its 10 + 2 + 3 header lines as they were.
    EXPECT_EQ(d.file_type, 1);
    EXPECT_EQ(d.header_lines.size(), 15u);

    // The same blank with another serial number, and below one that claims a third wavelength:
    // each differs from the good file in just one point.
    std::string other = vxtest::read_file(good);
    other.replace(other.find("291"), 3, "292");
    EXPECT_EQ(failure_of(dir.write("other.wcf", other), true, &d), "Water file not from the same device as data file");
    std::string fewer = vxtest::read_file(good);
    fewer.replace(fewer.find("wavelengths: 2"), 14, "wavelengths: 3");
    EXPECT_EQ(failure_of(dir.write("fewer.wcf", fewer), true, &d), "Water has differing number of wavelengths than data file!");
    // A refused file leaves the blank that was loaded before.
    EXPECT_EQ(d.water_path, good);
    EXPECT_EQ(d.water_mean.a, (std::vector<double>{0.03, 0.04}));

    // This object has no blank yet, so after the refusals it must still have none, instead of
    // keeping an earlier one.
    VXH_Data fresh;
    fresh.load(dir.write("d2.txt", vxtest::vxh_text({{400, 401}, {500, 501}}, {"1\t1\t2\t3\t4"})), false);
    EXPECT_EQ(failure_of(dir.path("other.wcf"), true, &fresh), "Water file not from the same device as data file");
    // A file of neither kind says what a blank must be.
    EXPECT_EQ(failure_of(dir.write("cast_ctd.csv", "# CTD profile\n# time_ms,pressure\n0,1\n"), true, &fresh),
              "cast_ctd.csv is not a water calibration file (.wcf) nor a data file of the meter, so it cannot be used "
              "as a water blank.");
    EXPECT_FALSE(fresh.water_loaded);
    EXPECT_TRUE(fresh.water_samples.empty());
}

TEST(LoadWater, InstrumentAndProcessedFilesAsWaterChangeOnlyTheWaterMembers) {
    TempDir dir;
    VXH_Data d;
    d.load(dir.write("d.txt", vxtest::vxh_text({{400, 401}, {500, 501}}, {"1\t1\t2\t3\t4"})), false);
    // Moves the reference to the first wavelength, away from the one chosen at loading, so that a
    // blank which reset it would be noticed.
    d.set_scat_ref(400);
    // A cast with another serial number than the data's 291. Unlike the .wcf file above, it is
    // expected to be taken as water.
    auto blank = dir.write("blank.txt", vxtest::vxh_text({{400, 401}, {500, 501}},
                                                          {"7\t0.1\t0.2\t0.3\t0.4", "8\t0.3\t0.4\t0.5\t0.6"},
                                                          "0x53000999"));
    d.load(blank, true);
    EXPECT_TRUE(d.water_loaded);
    EXPECT_EQ(d.water_samples.size(), 2u);
    // The mean over both lines: (0.1 + 0.3) / 2 = 0.2 for c, and (0.4 + 0.6) / 2 = 0.5 for the
    // second a value.
    EXPECT_DOUBLE_EQ(d.water_mean.c[0], 0.2);
    EXPECT_DOUBLE_EQ(d.water_mean.a[1], 0.5);
    // The time is that of the first water sample, 7, not the mean of 7.5.
    EXPECT_EQ(d.water_mean.time_ms, 7);
    EXPECT_EQ(d.serial_number, 291);
    EXPECT_EQ(d.header_lines.size(), 15u);
    EXPECT_EQ(d.samples.size(), 1u);
    EXPECT_EQ(d.corrections.scat_ref_idx_a, 0);  // the user's reference stays
    EXPECT_EQ(d.water_path, blank);

    d.fill_corrected_samples();
    auto processed = dir.path("p.dat");
    d.write_processed(processed, false, false);
    VXH_Data e;
    // A second object with the same data but no water, so that what it holds afterwards can only
    // come from the processed file.
    e.load(dir.path("d.txt"), false);
    e.load(processed, true);
    // Both describe the data, not the blank: the processed file must not pass its own kind on.
    EXPECT_FALSE(e.is_processed);
    EXPECT_EQ(e.file_type, 1);
    // The processed file has a single sample, so the mean is that sample: 3 and 4, as in d.txt.
    EXPECT_EQ(e.water_mean.a, d.samples[0].a);

    auto three = dir.write("three.txt", vxtest::vxh_text({{400, 401}, {500, 501}, {600, 601}}, {"1\t1\t2\t3\t4\t5\t6"}));
    // The number of wavelengths is checked for a cast used as water too, with the same text as for
    // a .wcf file.
    EXPECT_EQ(failure_of(three, true, &e), "Water has differing number of wavelengths than data file!");
}

}  // namespace
