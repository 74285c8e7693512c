// The headless logger on a real pseudo-terminal and real files, on a clock of the test's own:
// rotation at whole UTC intervals, restarts, a full disk, honest counts and time-outs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "logger.h"
#include "numfmt.h"
#include "pty.h"
#include "replay.h"
#include "returning_port.h"
#include "serial.h"
#include "simulator.h"
#include "synth.h"
#include "test_support.h"
#include "usb_identity.h"
#include "utc_time.h"

namespace {

namespace fs = std::filesystem;
using vx::cli::Logger;
using vx::cli::LoggerOptions;
using vx::core::UtcMs;
using vxtest::TempDir;

UtcMs utc(const char* text) { return *vx::core::parse_utc(text); }

std::unique_ptr<vx::instrument::ByteSource> open_serial(const std::string& device) {
    Serial::map_port(61, device);
    auto port = std::make_unique<Serial>();
    port->open(61);
    return port;
}

// A meter on a pseudo-terminal, a logger reading it, and the clock both run on.
struct Rig {
    TempDir& dir;
    int model;
    std::string dev_path;
    devfile dev;
    vxtest::Pty pty;
    double seconds = 5000;
    UtcMs now;
    std::ostringstream log;
    std::unique_ptr<MeterSimulator> sim;
    std::unique_ptr<Logger> logger;
    std::uint64_t sent = 0;
    std::vector<std::uint8_t> packet;

    Rig(TempDir& d, int m, UtcMs start, LoggerOptions opt, SimOptions sim_opt = {})
        : dir(d), model(m), now(start) {
        auto meter = model == 1 ? vx::synth::hyperspectral_meter(8) : vx::synth::nine_wavelength_meter();
        dev_path = dir.write(model == 1 ? "vxh.dev" : "vxn.dev", vx::synth::devfile_text(meter));
        dev.load(dev_path);
        sim = std::make_unique<MeterSimulator>(dev, sim_opt);
        auto reader = make_reader(model == 1 ? vx::core::MeterModel::vxh : vx::core::MeterModel::vxn);
        reader->load_devfile(dev_path);
        opt.port_name = pty.slave();
        const std::string slave = pty.slave();
        logger = std::make_unique<Logger>(opt, std::move(reader), false, [slave] { return open_serial(slave); },
                                          vx::cli::LoggerClock{[this] { return seconds; }, [this] { return now; }}, log);
    }
    // The next packet of the meter, as it is or changed by `damage`.
    std::vector<std::uint8_t> next(const std::function<void(std::vector<std::uint8_t>&)>& damage = {}) {
        packet.clear();
        sim->next_packet(packet);
        if (damage) damage(packet);
        return packet;
    }
    void send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(pty.send(bytes));
        sent += bytes.size();
    }
    // Steps, without moving the clock, until every byte sent has arrived (the kernel hands them
    // on asynchronously; the test's time-out ends a run where they never come).
    bool settle() {
        bool going = true;
        const bool arrived = vxtest::spin_until([&] {
            if (logger->counts().bytes >= sent) return true;
            going = logger->step();
            return !going || logger->counts().bytes >= sent;
        });
        return arrived && going;
    }
    bool advance(double s) {
        seconds += s;
        now += static_cast<UtcMs>(std::llround(s * 1000));
        return logger->step();
    }
};

// Every data file of a run, loaded, in the order of their names (which is the order of time).
std::vector<std::pair<std::string, std::unique_ptr<VXH_Data>>> load_all(const TempDir& dir, const std::string& ext) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path("")))
        if (e.path().extension() == ext) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string, std::unique_ptr<VXH_Data>>> out;
    for (const auto& n : names) {
        auto d = std::make_unique<VXH_Data>();
        d->load(n, false);
        out.emplace_back(n, std::move(d));
    }
    return out;
}

// Rotation: each file holds the samples received in its UTC interval and is named after the first
// of them; together the files hold every sample the meter sent, once, in order, on one time axis.
TEST(Logger, RotatesAtWholeUtcIntervalsWithEverySampleInOneFile) {
    struct Case {
        int model;
        std::int64_t rotate_s;
        const char* start;
        double step_s;
        int packets;
    } cases[] = {
        {1, 20, "2027-01-04T06:59:47.300Z", 0.25, 320},  // 80 s at 4 Hz over five intervals
        {2, 60, "2027-01-04T23:58:30.000Z", 1.0, 200},   // over midnight, minute names
    };
    for (const Case& c : cases) {
        TempDir dir;
        LoggerOptions opt;
        opt.raw_out = dir.path("run.txt");
        opt.capture_out = dir.path("run.bin");
        opt.rotate_s = c.rotate_s;
        SimOptions so;
        Rig rig(dir, c.model, utc(c.start), opt, so);
        rig.logger->start();
        // What the files must be: the receipt time of every packet picks its interval, the first
        // of an interval names it.
        std::map<std::int64_t, UtcMs> first_of;
        std::map<std::int64_t, std::size_t> count_of;
        const std::size_t per_packet = c.model == 1 ? 1 : 10;
        for (int p = 0; p < c.packets; ++p) {
            rig.send(rig.next());
            ASSERT_TRUE(rig.settle());
            // A hyperspectral packet decodes when the next one's sync comes (the last one at the end).
            const int decoded = c.model == 1 ? p - 1 : p;
            if (decoded >= 0) {
                const std::int64_t interval = rig.now / (c.rotate_s * 1000);
                first_of.emplace(interval, rig.now);
                count_of[interval] += per_packet;
            }
            // While an interval runs its files are unfinished; the ones before it are done.
            EXPECT_FALSE(fs::exists(dir.path("run.txt"))) << "no file under the plain name";
            ASSERT_TRUE(rig.advance(c.step_s));
        }
        const UtcMs last = rig.now;
        std::ostringstream summary;
        ASSERT_EQ(rig.logger->finish(summary), 0) << rig.log.str();
        const std::int64_t last_interval = last / (c.rotate_s * 1000);
        first_of.emplace(last_interval, last);
        count_of[last_interval] += c.model == 1 ? 1 : 0;

        auto texts = load_all(dir, ".txt");
        ASSERT_EQ(texts.size(), first_of.size()) << rig.log.str();
        std::vector<std::string> expected_names;
        for (const auto& [interval, first] : first_of)
            expected_names.push_back(Logger::rotated_name(opt.raw_out, first, c.rotate_s));
        std::size_t k = 0, total = 0;
        for (const auto& [interval, first] : first_of) {
            EXPECT_EQ(texts[k].first, expected_names[k]);
            EXPECT_EQ(texts[k].second->samples.size(), count_of[interval]) << texts[k].first;
            // The capture of the same interval replays to the same samples.
            const std::string bin = fs::path(expected_names[k]).replace_extension(".bin").string();
            VXH_Data replayed;
            std::unique_ptr<parent_reader> reader;
            if (count_of[interval] > 0) {
                replay_capture(bin, rig.dev_path, replayed, reader);
                EXPECT_EQ(replayed.samples.size(), count_of[interval]) << bin;
            }
            total += texts[k].second->samples.size();
            ++k;
        }
        const auto& truth = rig.sim->truth();
        ASSERT_EQ(total, truth.size());
        // One time axis through all files, and the spectra the meter sent.
        std::size_t n = 0;
        const double t0 = texts[0].second->samples[0].time_ms;
        for (const auto& [name, data] : texts) {
            for (std::size_t i = 0; i < data->samples.size(); ++i, ++n) {
                EXPECT_DOUBLE_EQ(data->samples[i].time_ms - t0, truth[n].time_ms - truth[0].time_ms) << name << " " << i;
                EXPECT_NEAR(data->samples[i].a[0], truth[n].a[0], 3e-4);
            }
        }
        for (const auto& e : fs::directory_iterator(dir.path("")))
            EXPECT_NE(e.path().extension(), ".part") << e.path();
        EXPECT_THAT(summary.str(), ::testing::HasSubstr("samples: " + std::to_string(truth.size()) + "\n"));
    }
}

// Each sample's receipt time is kept: the index beside each file gives the computer's UTC of
// the meter's time once a second, and the end of the run prints how far the clocks went apart.
TEST(Logger, KeepsTheUtcOfTheSamplesAndPrintsTheMetersDrift) {
    TempDir dir;
    LoggerOptions opt;
    opt.raw_out = dir.path("run.txt");
    // The meter's clock runs slow: a packet of 250 meter-ms arrives every 252 ms.
    Rig rig(dir, 1, utc("2027-01-04T06:15:00Z"), opt);
    rig.logger->start();
    const int packets = 2400;
    for (int p = 0; p < packets; ++p) {
        rig.send(rig.next());
        ASSERT_TRUE(rig.settle());
        ASSERT_TRUE(rig.advance(0.252));
    }
    std::ostringstream summary;
    ASSERT_EQ(rig.logger->finish(summary), 0);
    // The first packet is received when the second comes, the last at the end: 2399 intervals
    // of 250 ms on the meter against 252 ms in UTC.
    const double utc_s = (packets - 1) * 0.252, drift = (packets - 1) * (0.250 - 0.252);
    EXPECT_THAT(summary.str(), ::testing::HasSubstr("meter clock against UTC: " + vx::fmt_f(drift, 3) + " s over " +
                                                    vx::fmt_f(utc_s, 0) + " s (" + vx::fmt_f(1e6 * drift / utc_s, 0) +
                                                    " ppm)"));
    const auto lines = vxtest::read_lines(dir.path("run.utc"));
    ASSERT_GT(lines.size(), 500u);
    // Each line: the meter's time of a sample, and the UTC its packet was complete at.
    std::string_view second = lines[2];
    const auto tab = second.find('\t');
    ASSERT_NE(tab, std::string_view::npos);
    const double meter = std::stod(std::string(second.substr(0, tab)));
    const auto when = vx::core::parse_utc(second.substr(tab + 1));
    ASSERT_TRUE(when);
    // The first packet decodes when the second arrives, 252.5 ms later.
    const double first_meter = rig.sim->truth()[0].time_ms;
    const double packets_before = (meter - first_meter) / 250.0;
    EXPECT_EQ(*when, utc("2027-01-04T06:15:00Z") + std::llround((packets_before + 1) * 252.0));
}

// A run after one that never ended keeps what that one left; a finished recording is replaced
// only when asked to.
TEST(Logger, RestartSetsAsideWhatAnEarlierRunLeftAndKeepsFinishedFiles) {
    const UtcMs left_at = utc("2027-01-04T06:15:00Z");
    auto age = [&](const std::string& path) {
        fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                                      std::chrono::milliseconds(left_at))));
    };
    struct Case {
        std::int64_t rotate_s;
        std::vector<std::string> left;        // files of the earlier run
        std::vector<std::string> recovered;   // where they are afterwards
        bool force;
        bool refused;
    } cases[] = {
        {0, {"run.txt.part", "run.bin.part"}, {"run.20270104T061500Z.recovered.txt", "run.20270104T061500Z.recovered.bin"}, false, false},
        {20, {"run_20270104T0600Z.txt.part"}, {"run_20270104T0600Z.20270104T061500Z.recovered.txt"}, false, false},
        // The writer's unfinished files with a random part, and names that are no such file.
        {0, {"run.txt.Q3x9TbW2kLm0.part", "run.txt.old", "run.txt.v2.part"}, {"run.20270104T061500Z.recovered.txt", "run.txt.old", "run.txt.v2.part"}, false, false},
        {20, {"run_20270104T0600Z.txt.Xk3q9TzP0aLm.part"}, {"run_20270104T0600Z.20270104T061500Z.recovered.txt"}, false, false},
        {0, {"run.txt"}, {"run.txt"}, false, true},
        {0, {"run.txt"}, {}, true, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& f : c.left) {
            dir.write(f, "what the earlier run kept of " + f);
            age(dir.path(f));
        }
        LoggerOptions opt;
        opt.raw_out = dir.path("run.txt");
        opt.capture_out = dir.path("run.bin");
        opt.rotate_s = c.rotate_s;
        opt.force = c.force;
        Rig rig(dir, 1, utc("2027-01-04T07:00:00Z"), opt);
        if (c.refused) {
            EXPECT_THAT([&] { rig.logger->start(); },
                        ::testing::ThrowsMessage<vx::Error>(::testing::StartsWith(dir.path("run.txt") + " holds a finished recording.")));
            EXPECT_EQ(vxtest::read_file(dir.path("run.txt")), "what the earlier run kept of run.txt");
            continue;
        }
        rig.logger->start();
        for (std::size_t i = 0; i < c.recovered.size(); ++i) {
            ASSERT_TRUE(fs::exists(dir.path(c.recovered[i]))) << c.recovered[i] << "\n" << rig.log.str();
            EXPECT_EQ(vxtest::read_file(dir.path(c.recovered[i])), "what the earlier run kept of " + c.left[i]);
            if (c.recovered[i] != c.left[i])
                EXPECT_THAT(rig.log.str(), ::testing::HasSubstr("it is kept as " + dir.path(c.recovered[i])));
            else
                EXPECT_THAT(rig.log.str(), ::testing::Not(::testing::HasSubstr(c.left[i])));
        }
        for (int p = 0; p < 3; ++p) {
            rig.send(rig.next());
            ASSERT_TRUE(rig.settle());
            ASSERT_TRUE(rig.advance(0.25));
        }
        std::ostringstream summary;
        EXPECT_EQ(rig.logger->finish(summary), 0);
        if (c.force) {
            VXH_Data back;
            back.load(dir.path("run.txt"), false);
            EXPECT_EQ(back.samples.size(), 3u);
        }
    }
}

// A file that cannot be written stops alone and says so; the others go on. When every file has
// stopped the run ends with a failure.
TEST(Logger, AFullDiskStopsOnlyTheFileOnIt) {
    struct Case {
        bool text_full, capture_full;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        TempDir dir;
        LoggerOptions opt;
        opt.raw_out = c.text_full ? "/dev/full" : dir.path("run.txt");
        opt.capture_out = c.capture_full ? "/dev/full" : dir.path("run.bin");
        Rig rig(dir, 1, utc("2027-01-04T07:00:00Z"), opt);
        rig.logger->start();
        bool going = true;
        for (int p = 0; p < 12 && going; ++p) {
            rig.send(rig.next());
            going = rig.settle() && rig.advance(0.25);
        }
        std::ostringstream summary;
        const int rc = rig.logger->finish(summary);
        EXPECT_THAT(rig.log.str(), ::testing::HasSubstr("Recording to /dev/full stopped"));
        if (c.text_full && c.capture_full) {
            EXPECT_FALSE(going);
            EXPECT_EQ(rc, 1);
            EXPECT_THAT(rig.log.str(), ::testing::HasSubstr("Every file of the run has stopped"));
            continue;
        }
        EXPECT_TRUE(going);
        EXPECT_EQ(rc, 0);
        VXH_Data back;
        if (c.text_full) {
            std::unique_ptr<parent_reader> reader;
            replay_capture(dir.path("run.bin"), rig.dev_path, back, reader);
        } else {
            back.load(dir.path("run.txt"), false);
        }
        EXPECT_EQ(back.samples.size(), 12u);
    }
}

// Free room is looked at once a minute: under the threshold the log warns once, naming the file.
TEST(Logger, WarnsOnceAMinuteCheckFindsTheDiskLow) {
    struct Case {
        double min_free_mb;
        bool warns;
    } cases[] = {{1e12, true}, {0, false}};
    for (const Case& c : cases) {
        TempDir dir;
        LoggerOptions opt;
        opt.raw_out = dir.path("run.txt");
        opt.min_free_mb = c.min_free_mb;
        Rig rig(dir, 1, utc("2027-01-04T07:00:00Z"), opt);
        rig.logger->start();
        for (int s = 0; s < 150; ++s) ASSERT_TRUE(rig.advance(1.0));  // three checks
        const std::string log = rig.log.str();
        const std::string warning = " MB free on the disk of " + dir.path("run.txt");
        std::size_t count = 0;
        for (auto at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++count;
        EXPECT_EQ(count, c.warns ? 1u : 0u) << log;
        std::ostringstream summary;
        EXPECT_EQ(rig.logger->finish(summary), 0);
    }
}

// Lost records are every packet that did not decode, whatever the cause; checksum failures are
// counted apart, and a nine-wavelength packet counter that jumps counts the packets between.
TEST(Logger, CountsEveryPacketThatDidNotDecode) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* what;
        int model;
        std::function<bool(int, Bytes&)> damage;  // false: the packet is never sent
        std::uint64_t lost, checksum, missing;
    } cases[] = {
        {"vxh checksum", 1, [](int p, Bytes& b) { if (p % 5 == 2) b[b.size() - 3] ^= 1; return true; }, 8, 8, 0},
        {"vxh pad", 1, [](int p, Bytes& b) { if (p % 10 == 3) b.back() = 1; return true; }, 4, 0, 0},
        {"vxn checksum", 2, [](int p, Bytes& b) { if (p % 5 == 2) b[634] ^= 1; return true; }, 8, 8, 0},
        {"vxn record length", 2, [](int p, Bytes& b) { if (p % 8 == 1) b[4] = 0x79; return true; }, 5, 0, 0},
        {"vxn packets never sent", 2, [](int p, Bytes&) { return p < 5 || p % 7 != 0; }, 5, 0, 5},
    };
    for (const Case& c : cases) {
        TempDir dir;
        LoggerOptions opt;
        opt.raw_out = dir.path("run.txt");
        Rig rig(dir, c.model, utc("2027-01-04T07:00:00Z"), opt);
        rig.logger->start();
        std::uint64_t good = 0;
        for (int p = 0; p < 40; ++p) {
            Bytes b = rig.next();
            const Bytes intact = b;
            if (!c.damage(p, b)) continue;
            if (b == intact) ++good;
            rig.send(b);
            ASSERT_TRUE(rig.settle());
            ASSERT_TRUE(rig.advance(0.25));
        }
        std::ostringstream summary;
        ASSERT_EQ(rig.logger->finish(summary), 0) << c.what << "\n" << rig.log.str();
        const auto& n = rig.logger->counts();
        EXPECT_EQ(n.lost, c.lost) << c.what;
        EXPECT_EQ(n.checksum, c.checksum) << c.what;
        EXPECT_EQ(n.missing, c.missing) << c.what;
        EXPECT_EQ(n.packets, good) << c.what;
        EXPECT_THAT(summary.str(), ::testing::HasSubstr("lost records: " + std::to_string(c.lost) + "\n")) << c.what;
        EXPECT_THAT(rig.logger->status_line(), ::testing::HasSubstr("  lost " + std::to_string(c.lost) + "  ")) << c.what;
    }
}

// Silence alone never ends a run; --timeout does, counting decoded packets, not bytes; bytes
// of no packet (a wrong baud rate) end it once the first packet is overdue.
TEST(Logger, TimeOutsCountPacketsNotBytes) {
    struct Case {
        const char* what;
        double timeout;
        bool garbage;        // bytes of no packet keep coming after the first packets
        bool packets_first;  // a few good packets come first
        double ends_after;   // seconds after which the run ends; 0: it does not within 600 s
        const char* says;
    } cases[] = {
        {"silence", 0, false, true, 0, "no data from"},
        {"silence with --timeout", 30, false, true, 30, "Device timed out.  Did it get disconnected?"},
        {"garbage with --timeout", 30, true, true, 30, "Device timed out.  Did it get disconnected?"},
        {"garbage from the start", 0, true, false, 30, "Unable to parse data."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        LoggerOptions opt;
        opt.raw_out = dir.path("run.txt");
        opt.timeout = c.timeout;
        Rig rig(dir, 1, utc("2027-01-04T07:00:00Z"), opt);
        rig.logger->start();
        if (c.packets_first) {
            for (int p = 0; p < 4; ++p) {
                rig.send(rig.next());
                ASSERT_TRUE(rig.settle());
                ASSERT_TRUE(rig.advance(0.25));
            }
        }
        double elapsed = 0;
        bool going = true;
        std::vector<std::uint8_t> noise(200, 0x5A);
        while (going && elapsed < 600) {
            if (c.garbage) {
                rig.send(noise);
                going = rig.settle();
            }
            if (going) going = rig.advance(0.5);
            elapsed += 0.5;
        }
        std::ostringstream summary;
        const int rc = rig.logger->finish(summary);
        if (c.ends_after == 0) {
            EXPECT_TRUE(going) << c.what;
            EXPECT_EQ(rc, 0) << c.what;
        } else {
            EXPECT_FALSE(going) << c.what;
            EXPECT_EQ(rc, 1) << c.what;
            EXPECT_NEAR(elapsed, c.ends_after, 1.0) << c.what;
        }
        EXPECT_THAT(rig.log.str(), ::testing::HasSubstr(c.says)) << c.what;
    }
}

// The other model's packets decode to nothing: within seconds the run says which meter sends
// them, and ends.
TEST(Logger, AStreamOfTheOtherModelSaysWhichMeterItIs) {
    for (int model : {1, 2}) {
        TempDir dir;
        LoggerOptions opt;
        opt.raw_out = dir.path("run.txt");
        Rig rig(dir, model, utc("2027-01-04T07:00:00Z"), opt);
        // The other meter, on the same port.
        Rig other(dir, 3 - model, utc("2027-01-04T07:00:00Z"), LoggerOptions{});
        rig.logger->start();
        bool going = true;
        double elapsed = 0;
        for (int p = 0; p < 100 && going; ++p) {
            rig.send(other.next());
            going = rig.settle() && rig.advance(0.25);
            elapsed += 0.25;
        }
        std::ostringstream summary;
        EXPECT_EQ(rig.logger->finish(summary), 1);
        EXPECT_FALSE(going);
        EXPECT_LE(elapsed, 3.0) << model;
        EXPECT_THAT(rig.log.str(), ::testing::HasSubstr(std::string("sends the packets of a ") +
                                                        (model == 1 ? "nine-wavelength (VXN)" : "hyperspectral (VXH)") +
                                                        " meter, serial number " + std::to_string(other.dev.serial_number)));
    }
}

// USB serial adapters as the kernel lists them, under a folder of the test's own.
struct Adapters {
    TempDir& dir;
    fs::path sys;
    explicit Adapters(TempDir& d) : dir(d), sys(d.path("sys")) { fs::create_directories(dir.path("dev")); }
    void plug(const std::string& tty, const std::string& usb, const char* serial) {
        const fs::path usbdev = sys / "devices" / "usb1" / usb;
        const fs::path port = usbdev / (usb + ":1.0") / tty;
        fs::create_directories(port);
        if (serial) {
            dir.write("sys/devices/usb1/" + usb + "/serial", std::string(serial) + "\n");
            dir.write("sys/devices/usb1/" + usb + "/idVendor", "0403\n");
        }
        fs::create_directories(sys / "class" / "tty" / tty);
        fs::create_symlink(port, sys / "class" / "tty" / tty / "device");
        dir.write("dev/" + tty, "");
    }
    void unplug(const std::string& tty, const std::string& usb) {
        fs::remove_all(sys / "devices" / "usb1" / usb);
        fs::remove_all(sys / "class" / "tty" / tty);
        fs::remove(dir.path("dev/" + tty));
    }
};

// A USB adapter is known by its serial number wherever it is plugged in.
TEST(UsbIdentity, FindsTheAdapterBySerialNumberUnderAnotherName) {
    TempDir dir;
    Adapters adapters(dir);
    const fs::path sys = adapters.sys;
    auto adapter = [&](const std::string& tty, const std::string& usb, const char* serial) { adapters.plug(tty, usb, serial); };
    adapter("ttyUSB0", "1-1", "A9K2F3");
    adapter("ttyUSB1", "1-2", "FT77Q1");
    adapter("ttyACM0", "1-3", nullptr);  // no serial number
    fs::create_symlink(dir.path("dev/ttyUSB1"), dir.path("dev/vxmeter"));

    struct Case {
        std::string device, serial;
    } cases[] = {{dir.path("dev/ttyUSB0"), "A9K2F3"}, {dir.path("dev/vxmeter"), "FT77Q1"}, {dir.path("dev/ttyACM0"), ""},
                 {dir.path("dev/none"), ""}};
    for (const Case& c : cases) EXPECT_EQ(vx::instrument::usb_serial_of(c.device, sys.string()), c.serial) << c.device;
    EXPECT_EQ(vx::instrument::device_with_usb_serial("FT77Q1", sys.string(), dir.path("dev")), dir.path("dev/ttyUSB1"));
    EXPECT_EQ(vx::instrument::device_with_usb_serial("NOPE", sys.string(), dir.path("dev")), "");
    EXPECT_EQ(vx::instrument::device_with_usb_serial("", sys.string(), dir.path("dev")), "");
}

// A port that went away is opened again by its name while it is the meter's adapter, and by the
// adapter's serial number when it came back under another name; another adapter plugged in under
// the meter's name is not taken for the meter.
TEST(ReturningPort, OpensTheMetersAdapterAgainByNameOrBySerialNumber) {
    TempDir dir;
    Adapters adapters(dir);
    adapters.plug("ttyUSB0", "1-1", "A9K2F3");
    class Nothing : public vx::instrument::ByteSource {
    public:
        std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
        bool close() override { return true; }
    };
    std::vector<std::string> opened;
    const auto open_device = [&](const std::string& path) -> std::unique_ptr<vx::instrument::ByteSource> {
        if (!fs::exists(path)) throw vx::Error("Could Not Open " + path + "\nNo such device.");
        opened.push_back(fs::path(path).filename().string());
        return std::make_unique<Nothing>();
    };
    vx::instrument::ReturningPort port(dir.path("dev/ttyUSB0"), open_device, adapters.sys.string(), dir.path("dev"));
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.still_there());

    adapters.unplug("ttyUSB0", "1-1");
    EXPECT_FALSE(port.still_there());
    EXPECT_THROW(port.open(), vx::Error);
    // Another adapter takes the meter's name: it is not the meter.
    adapters.plug("ttyUSB0", "1-4", "OTHER1");
    EXPECT_THROW(port.open(), vx::Error);
    // The meter's adapter comes back under another name.
    adapters.plug("ttyUSB3", "1-1", "A9K2F3");
    ASSERT_TRUE(port.open());
    EXPECT_EQ(port.device(), dir.path("dev/ttyUSB3"));
    EXPECT_EQ(port.moved(), "The adapter with serial number A9K2F3 is now " + dir.path("dev/ttyUSB3") + ".");
    EXPECT_TRUE(port.still_there());
    ASSERT_TRUE(port.open());  // and again there, by the name it has now
    EXPECT_EQ(port.moved(), "");
    EXPECT_EQ(opened, (std::vector<std::string>{"ttyUSB0", "ttyUSB3", "ttyUSB3"}));

    // A device with no adapter's serial number is opened again by its name; a pseudo-terminal
    // named by its number never, the number going to whatever terminal is opened next.
    adapters.plug("ttyACM0", "1-5", nullptr);
    vx::instrument::ReturningPort plain(dir.path("dev/ttyACM0"), open_device, adapters.sys.string(), dir.path("dev"));
    ASSERT_TRUE(plain.open());
    ASSERT_TRUE(plain.open());
    EXPECT_EQ(opened.back(), "ttyACM0");
    opened.clear();
    vx::instrument::ReturningPort numbered("/dev/pts/0", [&](const std::string& path) {
        opened.push_back(path);
        return std::make_unique<Nothing>();
    });
    ASSERT_TRUE(numbered.open());
    EXPECT_THAT([&] { numbered.open(); }, ::testing::ThrowsMessage<vx::Error>(::testing::HasSubstr("does not come back under its number")));
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
