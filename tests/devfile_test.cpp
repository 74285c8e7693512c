/*
 * Checks reading a meter's device file into a devfile and writing a new one from measured samples
 * with write_dev_file. Most reading tests start from a valid DevText, change one field, write the
 * text into a temporary directory and load it, so a failure points at that field. The
 * hyperspectral layout has one table line per c and a wavelength pair, the nine-wavelength layout
 * one line per channel, which the loader sorts while it remembers the file order. The writing
 * tests load their output again, so reader and writer are held to the same format.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "devfile.h"
#include "error.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using vxtest::TempDir;

// A device file as text, one field per line so that a case changes only what it is about.
struct DevText {
    // The first three letters choose the layout. text() looks at this field too, so changing it to
    // a VXN name also drops the count line from the output.
    std::string model = "VXH meter device file";
    std::string serial = "0x53000123\t; serial number";
    std::string third = "1\t; structure version";
    std::string factory = "tcal: 21.5 C";
    std::string fifth = "0.01\t0.002\t; depth calibration";
    std::string baud = "115200\t; baud rate";
    std::string path = "0.25\t; path length";
    std::string count = "2\t; wavelengths";  // hyperspectral only
    std::string nbins = "3\t; bins";
    std::string bins = "10\t20\t30\t; bin temperatures";
    // Fields of a line are the c and a wavelengths, a third number, the c offset, the a offset,
    // then one adjustment per bin for c and the same for a. With three bins that makes 5 + 3 + 3 =
    // 11 fields, so a case that changes nbins must change these lines too if it is to load.
    std::vector<std::string> table = {
        "C400\tA402\t0\t0.5\t0.4\t0.01\t0.02\t0.03\t0.11\t0.12\t0.13",
        "C410.5\tA412\t1\t0.6\t0.45\t0.04\t0.05\t0.06\t0.14\t0.15\t0.16"};
    std::vector<std::string> trailing = {"; columns", "; end of device file"};

    // The line end is a parameter so that the same content can be loaded with LF or CR LF.
    std::string text(const char* eol = "\n") const {
        std::string s;
        auto line = [&](const std::string& l) { s += l + eol; };
        line(model);
        line(serial);
        line(third);
        line(factory);
        line(fifth);
        line(baud);
        line(path);
        // Without this line a nine-wavelength header has 9 lines, against 10 for the hyperspectral
        // one. The line counts and table positions in the tests below rest on these two numbers.
        if (model.rfind("VXN", 0) != 0) line(count);
        line(nbins);
        line(bins);
        for (const auto& l : table) line(l);
        for (const auto& l : trailing) line(l);
        return s;
    }
};

// A nine-wavelength device file with two bins. Line k of a channel list holds the offset
// 0.1 * (k + 1) (a) or 0.2 * (k + 1) (c) and the bin values offset / 10 and offset / 5, so
// every value tells which line it came from.
DevText vxn_dev(const std::vector<int>& a_wl, const std::vector<int>& c_wl) {
    DevText d;
    d.model = "VXN meter device file";
    d.serial = "123\t; serial number";
    d.baud = "19200";
    d.nbins = "2";
    d.bins = "10\t20";
    // The default table has the hyperspectral layout, so it must go before channel lines are
    // added.
    d.table.clear();
    // The c lines come first. With nine of each kind, table[0] to table[8] are c and table[9] to
    // table[17] are a, and the malformed-file cases pick their lines by these positions.
    for (std::size_t k = 0; k < c_wl.size(); ++k) {
        double off = 0.2 * static_cast<double>(k + 1);
        std::ostringstream l;
        // The stream prints six significant digits, which removes the rounding noise of the
        // product: for k = 2 the line holds 0.6, 0.06 and 0.12.
        l << "c" << c_wl[k] << "\t" << k << "\t" << off << "\t" << off / 10 << "\t" << off / 5;
        d.table.push_back(l.str());
    }
    for (std::size_t k = 0; k < a_wl.size(); ++k) {
        double off = 0.1 * static_cast<double>(k + 1);
        std::ostringstream l;
        // The second field runs on from the c lines, so the first a line carries 9. The offset
        // still counts from the start of the a list.
        l << "a" << a_wl[k] << "\t" << k + 9 << "\t" << off << "\t" << off / 10 << "\t" << off / 5;
        d.table.push_back(l.str());
    }
    return d;
}

const std::vector<int> ascending9 = {412, 440, 488, 510, 532, 555, 650, 676, 715};

devfile load_text(const TempDir& dir, const std::string& text) {
    devfile d;
    d.load(dir.write("meter.dev", text));
    return d;
}

// Gives the message of the vx::Error that load throws. A file that loads gives "(loaded)" instead,
// so wrongly accepted input shows up as a plain text mismatch; an exception of another type passes
// through and fails the test.
std::string load_error(const TempDir& dir, const std::string& text) {
    devfile d;
    try {
        d.load(dir.write("meter.dev", text));
    } catch (const vx::Error& e) {
        return e.what();
    }
    return "(loaded)";
}

TEST(DeviceFile, LoadsEveryFieldOfAHyperspectralFile) {
    TempDir dir;
    DevText t;
    devfile d = load_text(dir, t.text("\r\n"));
    EXPECT_EQ(d.model_word, "VXH");
    EXPECT_EQ(d.model, vx::core::MeterModel::vxh);
    EXPECT_EQ(d.serial_number, 291);  // 0x53000123 less 0x53000000
    EXPECT_EQ(d.third_line_value, 1);
    // The header temperatures and the fifth line are compared as floats, since 0.01f and the
    // double 0.01 are different numbers.
    EXPECT_FLOAT_EQ(d.factory_cal_temp, 21.5f);
    EXPECT_FALSE(d.factory_cal_missing);
    EXPECT_FLOAT_EQ(d.fifth_line_values[0], 0.01f);
    EXPECT_FLOAT_EQ(d.fifth_line_values[1], 0.002f);
    EXPECT_EQ(d.baud_rate, 115200);
    EXPECT_DOUBLE_EQ(d.path_length, 0.25);
    EXPECT_EQ(d.num_tempbins, 3u);
    EXPECT_EQ(d.temp_bins, (std::vector<double>{10, 20, 30}));
    // The table is taken in file order, not sorted.
    EXPECT_EQ(d.c_wavelengths, (std::vector<double>{400, 410.5}));
    EXPECT_EQ(d.a_wavelengths, (std::vector<double>{402, 412}));
    EXPECT_EQ(d.c_offsets, (std::vector<double>{0.5, 0.6}));
    EXPECT_EQ(d.a_offsets, (std::vector<double>{0.4, 0.45}));
    // The adjustments lie in one flat list, a row of bins per wavelength: bin b of wavelength w is
    // at w * 3 + b here, so 0.04 at index 3 is the first bin of the second wavelength.
    EXPECT_EQ(d.temp_adjustments_c, (std::vector<double>{0.01, 0.02, 0.03, 0.04, 0.05, 0.06}));
    EXPECT_EQ(d.temp_adjustments_a, (std::vector<double>{0.11, 0.12, 0.13, 0.14, 0.15, 0.16}));
    // Every line read, without its CR LF, the two trailing lines included.
    ASSERT_EQ(d.devfile_lines.size(), 14u);
    EXPECT_EQ(d.devfile_lines[1], t.serial);
    EXPECT_EQ(d.devfile_lines[13], "; end of device file");
    EXPECT_EQ(d.file_path, dir.path("meter.dev"));
}

TEST(DeviceFile, HeaderLineEdgeCases) {
    struct Case {
        const char* name;
        std::function<void(DevText&)> edit;
        std::function<void(const devfile&)> check;
    };
    // For the serial below the range, a 64-bit long stops at its smallest value, whose low 32 bits
    // are zero. Taking away 0x53000000 then leaves 0xAD000000 in those bits, which is the expected
    // number.
    const std::vector<Case> cases = {
        {"hex serial without prefix", [](DevText& t) { t.serial = "53000123"; },
         [](const devfile& d) { EXPECT_EQ(d.serial_number, 291); }},
        {"decimal serial of the nine-wavelength model",
         [](DevText& t) { t = vxn_dev(ascending9, ascending9); },
         [](const devfile& d) { EXPECT_EQ(d.serial_number, 123); }},
        {"serial line without a number stays 0", [](DevText& t) { t.serial = "none"; },
         [](const devfile& d) { EXPECT_EQ(d.serial_number, 0); }},
        // Past what a long holds: the largest (smallest) long, less the offset as it wraps.
        {"serial too large and too small for any number", [](DevText& t) { t.serial = "-152009999999999991115200"; },
         [](const devfile& d) { EXPECT_EQ(d.serial_number, static_cast<std::int32_t>(0xAD000000U)); }},
        {"factory line of label, number, unit", [](DevText& t) { t.factory = "Tcal 19.25 degC"; },
         [](const devfile& d) {
             EXPECT_FLOAT_EQ(d.factory_cal_temp, 19.25f);
             EXPECT_FALSE(d.factory_cal_missing);
         }},
        {"factory line whose second word is no number", [](DevText& t) { t.factory = "tcal: unknown C"; },
         [](const devfile& d) {
             // The temperature is 0 when it could not be read, which is also a possible reading,
             // so factory_cal_missing is what tells the two apart.
             EXPECT_EQ(d.factory_cal_temp, 0.0f);
             EXPECT_TRUE(d.factory_cal_missing);
         }},
        {"empty factory line", [](DevText& t) { t.factory = ""; },
         [](const devfile& d) { EXPECT_TRUE(d.factory_cal_missing); }},
        {"third line read like %i", [](DevText& t) { t.third = "0x10 version"; },
         [](const devfile& d) { EXPECT_EQ(d.third_line_value, 16); }},
        {"bins line with more values than bins", [](DevText& t) { t.bins = "10\t20\t30\t40\t50"; },
         [](const devfile& d) { EXPECT_EQ(d.temp_bins, (std::vector<double>{10, 20, 30})); }},
        {"first bin ends at a space, later ones at tabs only",
         [](DevText& t) { t.bins = "  10 20\t 30 junk"; },
         [](const devfile& d) { EXPECT_EQ(d.temp_bins, (std::vector<double>{10, 20, 30})); }},
        {"a line far longer than 4095 characters is read whole",
         [](DevText& t) { t.trailing[1] = "; " + std::string(20000, 'x') + " end"; },
         [](const devfile& d) {
             ASSERT_EQ(d.devfile_lines.size(), 14u);
             // 2 characters of "; ", 20000 of x and 4 of " end".
             EXPECT_EQ(d.devfile_lines[13].size(), 20006u);
         }},
        {"missing trailing lines are not invented", [](DevText& t) { t.trailing.clear(); },
         [](const devfile& d) { EXPECT_EQ(d.devfile_lines.size(), 12u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DevText t;
        c.edit(t);
        devfile d;
        // ASSERT ends the whole test at the first file that does not load, because check would
        // otherwise look at a devfile that was only partly filled.
        ASSERT_NO_THROW(d.load(dir.write("meter.dev", t.text())));
        c.check(d);
    }
}

TEST(DeviceFile, RejectsMalformedFilesWithTheLoaderTexts) {
    // Messages are compared whole. The two table messages differ only in the final full stop, so
    // that character shows which model's table reader refused the file.
    const std::string misidentified = "Number of temperature bins misidentified in devfile.";
    const std::string vxh_table = "Unexpected error in devfile.";
    const std::string vxn_table = "Unexpected error in devfile";
    struct Case {
        const char* name;
        std::function<void(DevText&)> edit;
        std::string message;
    };
    // Replaces the whole DevText, so it has to run before a case edits the table; called
    // afterwards it would undo the edit.
    auto nine = [](DevText& t) { t = vxn_dev(ascending9, ascending9); };
    // Where a table is to be short, the trailing lines are cleared as well, or "; columns" would
    // stand in the place of the missing table line. Turning table[0] from c to a gives ten a lines
    // and eight c lines with the total still 18, so counting lines alone cannot catch that case.
    // Cutting the table to 12 leaves nine c lines and three a lines.
    const std::vector<Case> cases = {
        {"neither model tag", [](DevText& t) { t.model = "ABC meter"; },
         "This file does not seem to be an VXN or VXH devfile."},
        {"model tag compared with case", [](DevText& t) { t.model = "vxh meter"; },
         "This file does not seem to be an VXN or VXH devfile."},
        {"fewer bin values than bins", [](DevText& t) { t.bins = "10\t20"; }, misidentified},
        {"bins line without a token", [](DevText& t) { t.bins = " \t "; }, misidentified},
        // A bin count near 4 billion must fail on the values present, not reserve room for them.
        {"bin count of 4294967295", [](DevText& t) { t.nbins = "4294967295"; }, misidentified},
        {"negative bin count", [](DevText& t) { t.nbins = "-1"; }, misidentified},
        {"empty hyperspectral table line", [](DevText& t) { t.table[1] = ""; }, vxh_table},
        {"table line missing its last bin value",
         [](DevText& t) { t.table[0] = "C400\tA402\t0\t0.5\t0.4\t0.01\t0.02\t0.03\t0.11\t0.12"; }, vxh_table},
        {"table line without offsets", [](DevText& t) { t.table[0] = "C400\tA402\t0"; }, vxh_table},
        {"first field not C and a number",
         [](DevText& t) { t.table[0] = "X400\tA402\t0\t0.5\t0.4\t0.01\t0.02\t0.03\t0.11\t0.12\t0.13"; }, vxh_table},
        {"second field not A and a number",
         [](DevText& t) { t.table[0] = "C400\tAx\t0\t0.5\t0.4\t0.01\t0.02\t0.03\t0.11\t0.12\t0.13"; }, vxh_table},
        {"fewer table lines than wavelengths", [](DevText& t) { t.count = "3"; t.trailing.clear(); }, vxh_table},
        {"two billion wavelengths in a short file", [](DevText& t) { t.count = "2000000000"; }, vxh_table},
        {"nine-wavelength line of neither letter",
         [&](DevText& t) { nine(t); t.table[4] = "b500\t4\t0.1\t0\t0"; }, vxn_table},
        {"nine-wavelength empty line", [&](DevText& t) { nine(t); t.table[17] = ""; }, vxn_table},
        {"nine-wavelength line without its bins", [&](DevText& t) { nine(t); t.table[2] = "c488\t2\t0.6"; },
         vxn_table},
        {"ten a lines and eight c lines", [&](DevText& t) { nine(t); t.table[0] = "a600\t0\t0.1\t0\t0"; }, vxn_table},
        {"file ends inside the table", [&](DevText& t) { nine(t); t.table.resize(12); t.trailing.clear(); },
         vxn_table},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DevText t;
        c.edit(t);
        EXPECT_EQ(load_error(dir, t.text()), c.message);
    }
}

TEST(DeviceFile, MissingFileCannotBeOpened) {
    TempDir dir;
    devfile d;
    // The message joins a fixed text, the path and the system's reason for the failure.
    EXPECT_THAT([&] { d.load(dir.path("absent.dev")); },
                ThrowsMessage<vx::Error>(StrEq("Unable to open devfile.\n" + dir.path("absent.dev") + ": No such file or directory")));
    // The path is not recorded when the open fails, so a devfile with a path has at least opened
    // its file.
    EXPECT_TRUE(d.file_path.empty());
}

TEST(DeviceFile, NineWavelengthLinesAreSortedWithTheirOffsetsAndRows) {
    TempDir dir;
    // a lines in descending wavelength order, c lines shuffled, the two kinds interleaved.
    const std::vector<int> a_desc = {715, 676, 650, 555, 532, 510, 488, 440, 412};
    // Neither this list nor its reverse is ascending, so simply turning the c lines round would
    // not pass.
    const std::vector<int> c_mixed = {676, 412, 715, 440, 650, 488, 555, 510, 532};
    DevText t = vxn_dev(a_desc, c_mixed);
    std::swap(t.table[8], t.table[9]);  // an a line before the last c line
    devfile d = load_text(dir, t.text());

    EXPECT_EQ(d.model, vx::core::MeterModel::vxn);
    EXPECT_EQ(d.a_wavelengths, (std::vector<double>{412, 440, 488, 510, 532, 555, 650, 676, 715}));
    EXPECT_EQ(d.c_wavelengths, d.a_wavelengths);
    ASSERT_EQ(d.line_is_a.size(), 18u);
    EXPECT_TRUE(d.line_is_a[8]);
    EXPECT_FALSE(d.line_is_a[9]);
    ASSERT_EQ(d.a_order.size(), 9u);
    ASSERT_EQ(d.c_order.size(), 9u);
    ASSERT_EQ(d.temp_adjustments_a.size(), 18u);
    ASSERT_EQ(d.temp_adjustments_c.size(), 18u);
    for (std::size_t k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        // Each sorted position keeps the offset and row of the line it came from.
        auto ia = static_cast<std::size_t>(d.a_order[k]);
        // An order entry is the position among the lines of its own kind, not in the whole table.
        // The smallest c wavelength, 412, is on the second c line, so c_order[0] is 1 and
        // c_offsets[0] is 0.2 * 2 = 0.4.
        auto ic = static_cast<std::size_t>(d.c_order[k]);
        EXPECT_EQ(d.raw_a_wavelengths[ia], d.a_wavelengths[k]);
        EXPECT_EQ(d.raw_c_wavelengths[ic], d.c_wavelengths[k]);
        EXPECT_EQ(d.a_offsets[k], d.raw_a_offsets[ia]);
        EXPECT_EQ(d.c_offsets[k], d.raw_c_offsets[ic]);
        // With two bins a row starts at twice its position. The a check takes the second bin and
        // the c check the first, so both columns of a row are covered.
        EXPECT_EQ(d.temp_adjustments_a[2 * k + 1], d.raw_temp_adjustments_a[2 * ia + 1]);
        EXPECT_EQ(d.temp_adjustments_c[2 * k], d.raw_temp_adjustments_c[2 * ic]);
    }
    // The a lines were listed descending, so ascending position k is a line 8 - k.
    EXPECT_EQ(d.a_order, (std::vector<std::int32_t>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // 412 nm is on the last a line, k = 8, which vxn_dev gave the offset 0.1 * 9 = 0.9 and the
    // second bin value 0.9 / 5 = 0.18.
    EXPECT_DOUBLE_EQ(d.a_offsets[0], 0.9);
    EXPECT_DOUBLE_EQ(d.temp_adjustments_a[1], 0.9 / 5);
}

TEST(DeviceFile, TemperatureAdjustmentLookup) {
    TempDir dir;
    devfile d = load_text(dir, DevText{}.text());  // bins 10, 20, 30
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool a;
        std::size_t w;
        double t;
        double expected;
    };
    // Between two bins the result is linear: 12.5 lies a quarter of the way from 10 to 20, which
    // gives 0.11 + 0.25 * 0.01 = 0.1125. Outside the bins the nearest end value is held, not
    // extended along the slope, and a NaN temperature is treated like one below the first bin.
    const std::vector<Case> cases = {
        {"exactly a bin", false, 0, 20, 0.02},
        {"exactly the first bin", true, 1, 10, 0.14},
        {"halfway gives the mean", false, 1, 25, (0.05 + 0.06) / 2},
        {"a quarter of the way", true, 0, 12.5, 0.11 + 0.25 * (0.12 - 0.11)},
        {"above the last bin", true, 0, 31, 0.13},
        {"far above", false, 1, 1e6, 0.06},
        {"below every bin takes the first", false, 0, 9.99, 0.01},
        {"no temperature takes the first", true, 1, nan, 0.14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(d.temp_adjustment(c.a, c.w, c.t), c.expected, 1e-15);
    }
    // A position the table does not have gives no adjustment rather than a stray value.
    EXPECT_EQ(d.temp_adjustment(true, 2, 20), 0.0);
}

// DetectModel ignores the case of the tag, while load refuses "vxh meter". It also answers unknown
// for an absent or empty file where load would throw.
TEST(DeviceFile, DetectModel) {
    using vx::core::MeterModel;
    TempDir dir;
    struct Case {
        const char* name;
        const char* content;  // null: no file
        MeterModel model;
    };
    const std::vector<Case> cases = {
        {"hyperspectral", "VXH meter\n", MeterModel::vxh},
        {"nine-wavelength", "VXN meter\n", MeterModel::vxn},
        {"case is ignored", "vXn\n", MeterModel::vxn},
        {"other tag", "ACS meter\n", MeterModel::unknown},
        {"tag split over lines", "VX\nH\n", MeterModel::unknown},
        {"empty file", "", MeterModel::unknown},
        {"no file", nullptr, MeterModel::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so it must be valid as one. A null content writes
        // nothing and leaves the path without a file.
        std::string p = c.content ? dir.write(std::string(c.name) + ".dev", c.content) : dir.path("absent.dev");
        EXPECT_EQ(DetectModel(p), c.model);
    }
}

// A hyperspectral data set as the meter's text file gives it, with one sample per data line.
void load_vxh_text(VXH_Data& data, const TempDir& dir, const std::vector<std::string>& lines) {
    // Each pair is a c and an a wavelength. The last pair differs, 730 against 731.25, so taking
    // the c value for a would show in a_wavelengths.
    data.load(dir.write("run.txt", vxtest::vxh_text({{412, 412}, {715.5, 715.5}, {730, 731.25}}, lines,
                                                    "0x53000123")),
              false);
}

std::size_t count_crlf(const std::string& s) {
    std::size_t n = 0;
    // Comparing i + 1 with the size, rather than i with the size less one, keeps an empty string
    // from wrapping the unsigned subtraction.
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '\r' && s[i + 1] == '\n') ++n;
    return n;
}

TEST(WriteDevFile, HyperspectralOffsetsMakeTheSelectionAverageZero) {
    TempDir dir;
    VXH_Data data;
    // Columns: time, c at three wavelengths, a at three, then temperature, a spare and pressure.
    load_vxh_text(data, dir, {"0\t0.1\t0.2\t0.3\t0.01\t0.02\t0.03\t0\tx\t0",
                              "250\t0.3\t0.4\t0.5\t0.03\t0.04\t0.05\t0\tx\t0",
                              "500\t9\t9\t9\t9\t9\t9\t0\tx\t0"});
    ASSERT_EQ(data.header_lines.size(), 10u + 3 + 3);
    const std::string out = dir.path("new.dev");

    // The third sample holds 9 in each c and a column, so a mean that took in an unselected sample
    // would be far off.
    write_dev_file(data, out, {0});
    std::string text = vxtest::read_file(out);
    auto lines = vxtest::read_lines(out);
    // Of the three lines after the table only the first is written, so 16 header lines become 14.
    ASSERT_EQ(lines.size(), 10u + 3 + 1);
    // As many CR LF pairs as lines means that no line, the last included, ends in a bare LF.
    EXPECT_EQ(count_crlf(text), lines.size());
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(lines[i], data.header_lines[i] + "\r") << i;
    // The a offset 0.2 of 412 nm lowered by that sample's 0.01; wavelengths as %g.
    EXPECT_EQ(lines[10], "C412\tA412\t0\t0\t0.19\t\t0\t0\t0\t0\t0\t0\r");
    // At 715.5 nm the sample has c 0.2 and a 0.02, so the offsets become 0.1 - 0.2 = -0.1 and 0.2
    // - 0.02 = 0.18. An offset may turn negative.
    EXPECT_EQ(lines[11], "C715.5\tA715.5\t0\t-0.1\t0.18\t\t0\t0\t0\t0\t0\t0\r");
    EXPECT_EQ(lines[13], data.header_lines[13] + "\r");

    // Two samples: the offsets are lowered by their mean, and the file loads again.
    write_dev_file(data, out, {0, 1});
    devfile d;
    d.load(out);
    ASSERT_EQ(d.a_offsets.size(), 3u);
    const double mean_a[] = {(0.01 + 0.03) / 2, (0.02 + 0.04) / 2, (0.03 + 0.05) / 2};
    const double mean_c[] = {(0.1 + 0.3) / 2, (0.2 + 0.4) / 2, (0.3 + 0.5) / 2};
    for (std::size_t w = 0; w < 3; ++w) {
        // For the first wavelength the a mean is 0.02 and the new offset 0.18. The tolerance
        // allows for digits lost when the offsets are written as text.
        EXPECT_NEAR(d.a_offsets[w], 0.2 - mean_a[w], 1e-6) << w;
        EXPECT_NEAR(d.c_offsets[w], 0.1 - mean_c[w], 1e-6) << w;
    }
    EXPECT_EQ(d.a_wavelengths, (std::vector<double>{412, 715.5, 731.25}));
    EXPECT_EQ(d.serial_number, 291);
    EXPECT_EQ(d.devfile_lines.size(), 10u + 3 + 1);
}

TEST(WriteDevFile, NineWavelengthLinesKeepTheirFileOrder) {
    TempDir dir;
    const std::vector<int> a_desc = {715, 676, 650, 555, 532, 510, 488, 440, 412};
    DevText t = vxn_dev(a_desc, ascending9);
    devfile dev = load_text(dir, t.text());

    VXH_Data data;
    // 2 marks the nine-wavelength model, which write_dev_file needs in order to expect 9 header
    // lines and 18 channel lines.
    data.file_type = 2;
    data.a_wavelengths = dev.a_wavelengths;
    data.c_wavelengths = dev.c_wavelengths;
    data.header_lines = dev.devfile_lines;
    // The flags and the two orders together lead from a table line to its sample value: the flag
    // gives the channel, the order the ascending position. Without them the writer could not match
    // samples, which are stored ascending, to lines in file order.
    data.column_is_a = dev.line_is_a;
    data.vxn_a_order.assign(dev.a_order.begin(), dev.a_order.end());
    data.vxn_c_order.assign(dev.c_order.begin(), dev.c_order.end());
    VXH_Data::vxh_data s;
    for (int k = 0; k < 9; ++k) {
        s.a.push_back(0.01 * (k + 1));  // ascending position k
        s.c.push_back(0.001 * (k + 1));
    }
    data.samples.push_back(s);

    const std::string out = dir.path("new.dev");
    write_dev_file(data, out, {0});
    auto lines = vxtest::read_lines(out);
    // Here both trailing lines are kept, unlike the hyperspectral file above.
    ASSERT_EQ(lines.size(), 9u + 18 + 2);
    EXPECT_EQ(count_crlf(vxtest::read_file(out)), lines.size());
    // The first a line of the file is 715 nm, ascending position 8: its offset 0.1 is lowered
    // by that position's 0.09.
    EXPECT_EQ(lines[9 + 9], "A715\t9\t0.01\t\t0.01\t0.02\r");

    devfile again;
    again.load(out);
    EXPECT_EQ(again.a_wavelengths, dev.a_wavelengths);
    for (std::size_t k = 0; k < 9; ++k) {
        // Both sides are in ascending order after loading, so position 0 is 412 nm: 0.9 lowered by
        // 0.01 gives 0.89. Values matched by file line instead would fail at nearly every
        // position.
        EXPECT_NEAR(again.a_offsets[k], dev.a_offsets[k] - 0.01 * static_cast<double>(k + 1), 1e-6) << k;
        EXPECT_NEAR(again.c_offsets[k], dev.c_offsets[k] - 0.001 * static_cast<double>(k + 1), 1e-6) << k;
    }
    // Compared exactly, since only the offsets may change and the bin values must come through the
    // writing as they were.
    EXPECT_EQ(again.temp_adjustments_a, dev.temp_adjustments_a);
}

TEST(WriteDevFile, RefusesWithoutWritingAnything) {
    struct Case {
        const char* name;
        std::function<void(VXH_Data&)> edit;
        std::vector<std::size_t> selection;
        std::string message_part;
    };
    // Two samples are loaded and the selection counts from 0, so 2 is the first index out of
    // range. The expected totals are 10 + 3 + 1 = 14 lines for the hyperspectral model and 9 + 18
    // + 2 = 29 for the other. Index 11 is the second table line, left here without its a
    // wavelength and offsets.
    const std::vector<Case> cases = {
        {"nothing selected", [](VXH_Data&) {}, {}, "No sample is selected"},
        {"selection past the samples", [](VXH_Data&) {}, {0, 2}, "Sample 2 is not in the data set"},
        {"no wavelengths", [](VXH_Data& d) { d.a_wavelengths.clear(); d.c_wavelengths.clear(); }, {0},
         "no wavelengths"},
        {"header lines cut short", [](VXH_Data& d) { d.header_lines.resize(13); }, {0},
         "holds 13 of the 14 device-file lines"},
        {"nine-wavelength text file without channel lines",
         [](VXH_Data& d) {
             d.file_type = 2;
             d.header_lines.resize(9);
         },
         {0}, "holds 9 of the 29 device-file lines"},
        {"unreadable table line", [](VXH_Data& d) { d.header_lines[11] = "C715.5"; }, {0},
         "is not a wavelength line"},
        {"unknown model", [](VXH_Data& d) { d.file_type = 3; }, {0},
         "Unable to determine file type!  This should not happen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        VXH_Data data;
        load_vxh_text(data, dir, {"0\t0.1\t0.2\t0.3\t0.01\t0.02\t0.03\t0\tx\t0",
                                  "250\t0.3\t0.4\t0.5\t0.03\t0.04\t0.05\t0\tx\t0"});
        // The edit follows a good load, so the refusal comes from write_dev_file and not from
        // reading the text.
        c.edit(data);
        const std::string out = dir.path("new.dev");
        EXPECT_THAT([&] { write_dev_file(data, out, c.selection); },
                    ThrowsMessage<vx::Error>(HasSubstr(c.message_part)));
        EXPECT_FALSE(std::filesystem::exists(out));
        // Counting the directory entries also catches a temporary or half-written file left under
        // another name, which the check on the output path would miss.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")),
                                std::filesystem::directory_iterator{}),
                  1);  // only the text file loaded above
    }
}

TEST(WriteDevFile, UnwritablePathGivesTheSaveText) {
    TempDir dir;
    VXH_Data data;
    load_vxh_text(data, dir, {"0\t0.1\t0.2\t0.3\t0.01\t0.02\t0.03\t0\tx\t0"});
    // The data and the selection are valid here, so the checks on them pass and the error comes
    // from opening a file in a folder that does not exist.
    EXPECT_THAT([&] { write_dev_file(data, dir.path("no-such-folder/new.dev"), {0}); },
                ThrowsMessage<vx::Error>(StrEq("Unable to open file for saving.  Is this file opened in another program?\n" +
                                               dir.path("no-such-folder/new.dev") + ": No such file or directory")));
}

}  // namespace
