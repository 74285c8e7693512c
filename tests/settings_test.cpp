/*
 * Checks how reg moves its fields to and from a QSettings store, here INI files in a temporary
 * folder. Loading tests write a file by hand, load it and compare the fields. Round trips save
 * through one store, let it go out of scope so that the file is written, and load through a second
 * one. Values that cannot be used have to end as defaults, and some rules go beyond plain copying,
 * such as a chain of numbers that ends at the first bad one. A reg works on the store it was
 * given, so the store is created first and outlives it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSettings>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "settings.h"
#include "test_support.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The initial values are what loading is expected to leave when no key is there. The order counts
// too, since a test below fills the struct by position: ctd_pres comes last of the four columns.
struct Fields {
    std::int32_t tab_index = 0, autotemp = 0, ctd_time = 1, ctd_temp = 3, ctd_saln = 5, ctd_pres = 2;
    std::int16_t commport = 1;
    std::string devfile, tscorfile, repeatdir;
};

void expect_fields(const reg& r, const Fields& f) {
    EXPECT_EQ(r.tab_index, f.tab_index);
    EXPECT_EQ(r.autotemp, f.autotemp);
    EXPECT_EQ(r.ctd_time, f.ctd_time);
    EXPECT_EQ(r.ctd_pres, f.ctd_pres);
    EXPECT_EQ(r.ctd_temp, f.ctd_temp);
    EXPECT_EQ(r.ctd_saln, f.ctd_saln);
    EXPECT_EQ(r.commport, f.commport);
    EXPECT_EQ(r.devfile, f.devfile);
    EXPECT_EQ(r.tscorfile, f.tscorfile);
    EXPECT_EQ(r.repeatdir, f.repeatdir);
}

// Returned by value although a QSettings can be neither copied nor moved: the object is built
// directly in the caller's variable.
QSettings ini(const std::string& path) { return QSettings(QString::fromStdString(path), QSettings::IniFormat); }

struct LoadCase {
    const char* name;
    const char* ini;
    Fields expected;
};

// Begins with the defaults and applies the change, so a case names just the fields that differ.
Fields with(auto change) {
    Fields f;
    change(f);
    return f;
}

// The numbers are read one after another: ctd_time, ctd_pres, ctd_temp, ctd_saln, commport,
// tab_index. The first that is missing or no integer ends the reading, and the rest keep their
// defaults, so without ctd_saln the stored port 9 is ignored. 4294967297 is 2^32 + 1 and must not
// wrap to 1; as ctd_time is 1 by default, it is the unread ctd_pres that shows the stop. The port
// keeps 16 bits: 65537 - 65536 = 1 and 40000 - 65536 = -25536.
const LoadCase kLoadCases[] = {
    {"no_key_keeps_defaults", "", Fields{}},
    {"every_value_read_and_autotemp_reset",
     "tscorfile=/t/ts.csv\ndevfile=/m/a.dev\nrepeatdir=/data\nctd_time=4\nctd_pres=6\nctd_temp=7\n"
     "ctd_saln=8\ncommport=3\ntab_index=1\nautotemp=1\n",
     with([](Fields& f) {
         f.tscorfile = "/t/ts.csv";
         f.devfile = "/m/a.dev";
         f.repeatdir = "/data";
         f.ctd_time = 4, f.ctd_pres = 6, f.ctd_temp = 7, f.ctd_saln = 8, f.commport = 3, f.tab_index = 1;
     })},
    {"tscorfile_zero_reads_empty_devfile_zero_stays", "tscorfile=0\ndevfile=0\n",
     with([](Fields& f) { f.devfile = "0"; })},
    // A list is a value that is there but is not text: a failed read.
    {"strings_that_are_not_text_fail", "tscorfile=a, b\ndevfile=c, d\nrepeatdir=e, f\n",
     with([](Fields& f) { f.devfile = "0", f.repeatdir = "0"; })},
    {"chain_stops_at_missing_ctd_saln",
     "ctd_time=4\nctd_pres=6\nctd_temp=7\ncommport=9\ntab_index=1\nautotemp=1\n",
     with([](Fields& f) { f.ctd_time = 4, f.ctd_pres = 6, f.ctd_temp = 7; })},
    {"chain_stops_at_value_that_is_not_an_integer", "ctd_time=4\nctd_pres=x2\nctd_temp=7\ntab_index=1\n",
     with([](Fields& f) { f.ctd_time = 4; })},
    {"number_beyond_32_bits_is_not_an_integer", "ctd_time=4294967297\nctd_pres=6\n", Fields{}},
    {"commport_keeps_low_16_bits_65537", "ctd_time=1\nctd_pres=2\nctd_temp=3\nctd_saln=5\ncommport=65537\n",
     with([](Fields& f) { f.commport = 1; })},
    {"commport_keeps_low_16_bits_signed_40000",
     "ctd_time=1\nctd_pres=2\nctd_temp=3\nctd_saln=5\ncommport=40000\ntab_index=1\n",
     with([](Fields& f) { f.commport = -25536, f.tab_index = 1; })},
};

// GoogleTest finds this function by its name and shows the case's name in messages in place of the
// bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, ReadsValuesWithItsRules) {
    vxtest::TempDir dir;
    auto store = ini(dir.write("v.ini", std::string("[General]\n") + GetParam().ini));
    reg r(&store);
    r.autotemp = 7;  // whatever it held, loading leaves 0
    r.load();
    expect_fields(r, GetParam().expected);
}

// Case names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Settings, SaveWritesEveryValueAndLoadReadsThemBack) {
    vxtest::TempDir dir;
    const std::string path = dir.path("v.ini");
    {
        // The store lives only in this block; its destructor writes the file before the second
        // store reads it.
        auto store = ini(path);
        reg r(&store);
        r.tab_index = 1, r.autotemp = 1, r.ctd_time = 9, r.ctd_temp = 8, r.ctd_saln = 7, r.ctd_pres = 6;
        r.commport = -3;
        // An unquoted comma in an INI file makes a list, which loading treats as a failed read.
        // The name has to come back as one text.
        r.devfile = "/m/x, y.dev";
        r.tscorfile = "ts";
        r.repeatdir = "/r";
        r.last_dir = "/home/someone/casts";
        r.save();
    }
    auto store = ini(path);
    EXPECT_EQ(store.value("autotemp").toInt(), 1);  // written as held; only loading resets it
    reg back(&store);
    back.load();
    // By position: tab_index 1, autotemp 0 although 1 was stored, then time 9, temperature 8,
    // salinity 7, pressure 6 and port -3.
    expect_fields(back, {1, 0, 9, 8, 7, 6, -3, "/m/x, y.dev", "ts", "/r"});
    EXPECT_EQ(back.last_dir, "/home/someone/casts");
}

// POC's slope: kept as written; anything but a positive number reads as the default 381.
TEST(Settings, PocSlopeRoundTripsAndWhatIsNoPositiveNumberReadsAsTheDefault) {
    vxtest::TempDir dir;
    const std::pair<const char*, double> cases[] = {
        {"", 381.0}, {"poc_slope=450.5\n", 450.5}, {"poc_slope=0\n", 381.0}, {"poc_slope=-20\n", 381.0},
        {"poc_slope=abc\n", 381.0}, {"poc_slope=inf\n", 381.0}};
    for (const auto& [text, expected] : cases) {
        auto store = ini(dir.write("v.ini", std::string("[General]\n") + text));
        reg r(&store);
        r.load();
        EXPECT_EQ(r.poc_slope, expected) << text;
    }
    // Each opening of the store loads it, shows the slope read, and may change and write it.
    const std::string path = dir.path("w.ini");
    // Gives back the slope as it was read, before the change. The store is closed on return, so
    // the next call sees what this one wrote.
    auto reopen = [&](const std::function<void(reg&)>& change) {
        auto store = ini(path);
        reg r(&store);
        r.load();
        const double read = r.poc_slope;
        change(r);
        return read;
    };
    reopen([](reg& r) { r.poc_slope = 512.25, r.save(); });
    // Reads the 512.25 written by save() and replaces it through save_poc_slope() alone; the next
    // opening must then read 299.
    EXPECT_EQ(reopen([](reg& r) { r.poc_slope = 299.0, r.save_poc_slope(); }), 512.25);
    EXPECT_EQ(reopen([](reg&) {}), 299.0);
}

// How CTD files are read and merged: kept as written, and anything unreadable reads as the
// default (milliseconds, the usual bad flag, nearest record, 5 s).
TEST(Settings, CtdReadingAndMergeChoicesRoundTripAndDefault) {
    vxtest::TempDir dir;
    const std::string path = dir.path("ctd.ini");
    {
        auto store = ini(path);
        reg r(&store);
        r.ctd_time_seconds = true;
        r.ctd_bad_flag = -99.5;
        r.ctd_linear = true;
        r.ctd_max_gap_s = 2.25;
        r.save();
    }
    auto store = ini(path);
    reg back(&store);
    back.load();
    EXPECT_TRUE(back.ctd_time_seconds);
    EXPECT_EQ(back.ctd_bad_flag, -99.5);
    EXPECT_TRUE(back.ctd_linear);
    EXPECT_EQ(back.ctd_max_gap_s, 2.25);
    // Each of the four keys holds something that is not accepted: an unknown unit, a text for the
    // flag, an unknown way of merging and a negative gap.
    auto odd = ini(dir.write("odd.ini", "[General]\nctd_time_unit=h\nctd_bad_flag=x\nctd_merge=cubic\nctd_max_gap=-1\n"));
    reg r(&odd);
    // Set to the opposite of the default, so that false afterwards proves that loading assigned
    // it.
    r.ctd_time_seconds = r.ctd_linear = true;
    r.load();
    EXPECT_FALSE(r.ctd_time_seconds);
    EXPECT_EQ(r.ctd_bad_flag, -9.990e-29);
    EXPECT_FALSE(r.ctd_linear);
    EXPECT_EQ(r.ctd_max_gap_s, 5.0);
}

// Number settings kept as written (0 too) whose odd texts read as their default:
// - memory_window_hours: hours of a run held in memory, 0 the whole run, default 6;
// - min_free_mb: the free-room warning threshold, 0 never warned, default the logger's 1024.
struct NumberSetting {
    // A pointer to the member lets the same loop test both settings.
    double reg::*field;
    const char* key;
    // Compared exactly after the round trip, so the fractions show whether enough digits are
    // written.
    std::vector<double> kept;
    std::vector<const char*> odd;
    double fallback;
};

const NumberSetting kNumberSettings[] = {
    {&reg::memory_window_hours, "memory_window_hours", {0.0, 0.25, 48.0, 36.123456},
     {"-1", "x", "inf", "nan", ""}, 6.0},
    {&reg::min_free_mb, "min_free_mb", {0.0, 12.5, 200000.0, 1536.0625},
     {"-1", "x", "nan", "inf", ""}, 1024.0},
};

TEST(Settings, NumberSettingsRoundTripAndWhatIsNoNumberReadsAsTheDefault) {
    vxtest::TempDir dir;
    for (const auto& c : kNumberSettings) {
        // Numbers the files, so that each value is saved to a store of its own.
        int k = 0;
        for (const double value : c.kept) {
            const std::string path = dir.path(std::string(c.key) + "-kept" + std::to_string(++k) + ".ini");
            {
                auto store = ini(path);
                reg r(&store);
                r.*c.field = value;
                r.save();
            }
            auto store = ini(path);
            reg back(&store);
            back.load();
            EXPECT_EQ(back.*c.field, value) << c.key << " saved as " << value;
        }
        int n = 0;
        for (const char* odd : c.odd) {
            // A file of its own for each text: an open store of the same name could still hold the last one.
            auto store = ini(dir.write(std::string(c.key) + "-odd" + std::to_string(++n) + ".ini",
                                       std::string("[General]\n") + c.key + "=" + odd + "\n"));
            reg r(&store);
            r.*c.field = 1;  // whatever it held, loading sets the default
            r.load();
            EXPECT_EQ(r.*c.field, c.fallback) << c.key << "=\"" << odd << '"';
        }
        auto store = ini(dir.write(std::string(c.key) + "-absent.ini", "[General]\n"));
        reg r(&store);
        r.*c.field = 1;
        r.load();
        EXPECT_EQ(r.*c.field, c.fallback) << c.key << " absent";
    }
}

// "Keep trying?" on a silent meter: off unless stored on; anything but "1" reads as off.
TEST(Settings, AskingToKeepTryingIsOffByDefaultAndRoundTrips) {
    vxtest::TempDir dir;
    const std::string path = dir.path("keep.ini");
    {
        auto store = ini(path);
        reg r(&store);
        // The file does not exist yet, so this shows the default.
        r.load();
        EXPECT_FALSE(r.ask_keep_trying);
        r.ask_keep_trying = true;
        r.save();
    }
    auto store = ini(path);
    // The form in the file matters, as loading accepts no other text than this for on.
    EXPECT_EQ(store.value("ask_keep_trying").toString(), "1");
    reg back(&store);
    back.load();
    EXPECT_TRUE(back.ask_keep_trying);
    auto odd = ini(dir.write("odd.ini", "[General]\nask_keep_trying=yes\n"));
    reg r(&odd);
    r.ask_keep_trying = true;
    r.load();
    EXPECT_FALSE(r.ask_keep_trying);
}

TEST(Settings, TscorfileOfZeroIsWrittenBackEmpty) {
    vxtest::TempDir dir;
    auto store = ini(dir.write("v.ini", "[General]\ntscorfile=0\n"));
    reg r(&store);
    r.load();
    r.save();
    // A missing key would give an empty text as well, so its presence is checked first.
    ASSERT_TRUE(store.contains("tscorfile"));
    EXPECT_EQ(store.value("tscorfile").toString(), QString());
}

TEST(Settings, UnwritableStoreThrowsTheRegistryText) {
    vxtest::TempDir dir;
    // A folder that is a file cannot hold the store, whoever runs the test.
    auto store = ini(dir.write("not_a_folder", "x") + "/v.ini");
    reg r(&store);
    // Loading from a store that cannot be written does not throw; the error comes with save().
    r.load();
    EXPECT_THAT([&] { r.save(); },
                ThrowsMessage<vx::Error>(StrEq("Unable to write to registry!")));
    EXPECT_EQ(r.ctd_time, 1);  // the fields keep their values
}

TEST(Settings, ThePortOfTheSimulatedMeterIsNeverStored) {
    vxtest::TempDir dir;
    // The four columns are needed as well: the port is read after them, and a missing one would
    // end the reading before it.
    auto store = ini(dir.write("v.ini", "[General]\nctd_time=1\nctd_pres=2\nctd_temp=3\nctd_saln=5\ncommport=4\n"));
    reg r(&store);
    r.load();
    const struct {
        // Port 0 leaves the stored number alone, so the steps depend on each other: 4 stays, 6
        // replaces it, 6 stays, -2 replaces it and stays.
        std::int16_t chosen, stored;
    } steps[] = {{0, 4}, {6, 6}, {0, 6}, {-2, -2}, {0, -2}};
    for (const auto& step : steps) {
        r.commport = step.chosen;
        r.save();
        EXPECT_EQ(store.value("commport").toInt(), step.stored) << step.chosen;
        EXPECT_EQ(r.commport, step.chosen);  // in memory the choice stands
    }
    // Stored by an earlier version, port 0 reads as port 1.
    store.setValue("commport", 0);
    reg back(&store);
    back.load();
    EXPECT_EQ(back.commport, 1);
}

TEST(Settings, KeptInMemoryNothingIsWritten) {
    vxtest::TempDir dir;
    const std::string path = dir.write("v.ini", "[General]\ndevfile=/m/a.dev\n");
    auto store = ini(path);
    reg r(&store);
    r.load();
    // Set after loading, so the stored values are in the fields and only the writing is held back,
    // for save(), save_last_dir() and the port devices alike.
    r.keep_in_memory = true;
    r.devfile = "/demo/vxh_meter.dev";
    r.tab_index = 1;
    r.last_dir = "/demo";
    r.set_port_device(5, "/dev/ttyACM3");
    r.save();
    r.save_last_dir();
    auto again = ini(path);
    // The list of all keys also reveals any key that was added, not just a changed one.
    EXPECT_EQ(again.allKeys(), QStringList{"devfile"});
    EXPECT_EQ(again.value("devfile").toString(), "/m/a.dev");
}

TEST(Settings, PortDevicesAreToldOnLoadAndOnChangeAndKept) {
    vxtest::TempDir dir;
    const std::string path = dir.write("v.ini", "[ports]\n3=/dev/ttyACM0\n7=ttyS1\nx=/dev/null\n");
    std::vector<std::pair<std::int32_t, std::string>> told;
    const auto listen = [&told](std::int32_t k, const std::string& device) { told.emplace_back(k, device); };
    {
        auto store = ini(path);
        reg r(&store);
        // Has to be in place before load(), which reports each device it reads.
        r.port_device_changed = listen;
        r.load();
        // Three entries are in the file, but x is no port number and is dropped without a report.
        EXPECT_EQ(r.port_devices.size(), 2u);
        r.set_port_device(7, "");
        r.set_port_device(4, "/dev/pts/5");
        r.save();
    }
    using Told = std::vector<std::pair<std::int32_t, std::string>>;
    // First the loaded ports, then the two changes as they were made. Taking away the device of
    // port 7 is reported too, so a listener can drop its own mapping.
    EXPECT_EQ(told, (Told{{3, "/dev/ttyACM0"}, {7, "ttyS1"}, {7, ""}, {4, "/dev/pts/5"}}));
    told.clear();
    auto store = ini(path);
    reg back(&store);
    back.port_device_changed = listen;
    back.load();
    // Port 7 must be gone from the file as well, or it would come back with the next start.
    EXPECT_EQ((back.port_devices), (std::map<std::int32_t, std::string>{{3, "/dev/ttyACM0"}, {4, "/dev/pts/5"}}));
    EXPECT_EQ(told, (Told{{3, "/dev/ttyACM0"}, {4, "/dev/pts/5"}}));
}

}  // namespace
