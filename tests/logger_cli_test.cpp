// `veltrax-cli acquire` as a user runs it: a port that vanishes and comes back under the same
// name (socat's link=), and a day of a 4 Hz meter sent at many times its pace.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "devfile.h"
#include "linked_port.h"
#include "nc_read.h"
#include "utc_time.h"
#include "replay.h"
#include "simulator.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

namespace fs = std::filesystem;
using vxtest::LinkedPort;
using vxtest::TempDir;
using vxtest::wait_exit;

pid_t run_cli(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> copy = args;
        std::string exe = VELTRAX_CLI;
        std::vector<char*> argv{exe.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}


bool contains(const std::string& path, const std::string& text) {
    std::error_code ec;
    return fs::exists(path, ec) && vxtest::read_file(path).find(text) != std::string::npos;
}

// Bytes in the files of a folder whose names end so (finished or not).
std::uintmax_t bytes_in(const TempDir& dir, const std::string& ext) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path(""), ec)) {
        const std::string n = e.path().filename().string();
        if (n.ends_with(ext) || n.ends_with(ext + ".part")) total += fs::file_size(e.path(), ec);
    }
    return total;
}

// The port goes away mid-run and comes back under its name: the logger says so with the time,
// keeps its files open, reopens it and goes on; both halves are in the files and the gap is
// counted.
TEST(LoggerCli, APortThatVanishesAndComesBackKeepsBothHalves) {
    TempDir dir;
    const std::string dev_path = dir.write("m.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(8)));
    devfile dev;
    dev.load(dev_path);
    MeterSimulator sim(dev, SimOptions{});
    const std::string link = dir.path("meter"), err = dir.path("err.txt"), out = dir.path("out.txt");
    const std::size_t packet = 35 + 8 * 8;

    auto port = std::make_unique<LinkedPort>(dir, link);
    ASSERT_TRUE(port->up());
    pid_t logger = run_cli({"acquire", "--dev", dev_path, "--port", link, "-o", dir.path("run.txt"), "--bin",
                            dir.path("run.bin"), "--rotate", "1"},
                           out, err);
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] { return contains(err, "Recording from"); }));
    auto send_half = [&] {
        for (int p = 0; p < 20; ++p) {
            std::vector<std::uint8_t> b;
            sim.next_packet(b);
            port->send(b);
        }
    };
    send_half();
    // The first half's packets but the last, which waits for a next sync, are in the capture.
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] { return bytes_in(dir, ".bin") >= 19 * packet; }));
    port->vanish();
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] { return contains(err, "Retrying every second; the files stay open."); }));
    port = std::make_unique<LinkedPort>(dir, link);
    ASSERT_TRUE(port->up());
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] { return contains(err, "is open again."); }));
    send_half();
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] { return bytes_in(dir, ".bin") >= 39 * packet; }));
    ::kill(logger, SIGINT);
    ASSERT_EQ(wait_exit(logger), 0) << vxtest::read_file(err);

    const std::string log = vxtest::read_file(err);
    EXPECT_THAT(log, ::testing::ContainsRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z: " + link));
    EXPECT_THAT(vxtest::read_file(out), ::testing::HasSubstr("samples: 40\n"));
    EXPECT_THAT(vxtest::read_file(out), ::testing::HasSubstr("gaps: 1\n"));
    // Every sample of both halves, once, in order, across the rotated files.
    std::vector<std::string> texts;
    for (const auto& e : fs::directory_iterator(dir.path("")))
        if (e.path().extension() == ".txt" && e.path().filename().string().starts_with("run_")) texts.push_back(e.path());
    std::sort(texts.begin(), texts.end());
    std::vector<double> times;
    for (const auto& t : texts) {
        VXH_Data d;
        d.load(t, false);
        for (std::size_t i = 0; i < d.samples.size(); ++i) times.push_back(d.samples[i].time_ms);
    }
    ASSERT_EQ(times.size(), 40u) << log;
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], sim.truth()[i].time_ms) << i;
}

// Resident memory of a running process, in bytes.
std::uint64_t resident(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A day of a 4 Hz meter, sent 12,000 times faster: rotating files hold every sample the logger
// counted, and its memory stays where it was after the first hour.
TEST(LoggerCli, ADayAtFourHertzInMinutesWithFlatMemory) {
    TempDir dir;
    const std::string dev_path = dir.write("m.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(8)));
    const std::uint64_t packets = 86400 * 4, packet = 35 + 8 * 8;
    pid_t sim = run_cli({"simulate", "--dev", dev_path, "--pty", "--packets", std::to_string(packets), "--speed", "12000"},
                        dir.path("pty.txt"), dir.path("sim.err"));
    std::string pty;
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] {
        const auto lines = fs::exists(dir.path("pty.txt")) ? vxtest::read_lines(dir.path("pty.txt")) : std::vector<std::string>{};
        if (!lines.empty()) pty = lines[0];
        return !pty.empty();
    }));
    const std::string out = dir.path("out.txt"), err = dir.path("err.txt");
    pid_t logger = run_cli({"acquire", "--dev", dev_path, "--port", pty, "-o", dir.path("day.txt"), "--bin",
                            dir.path("day.bin"), "--rotate", "2"},
                           out, err);
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] { return bytes_in(dir, ".bin") >= packets / 24 * packet; }));
    const std::uint64_t after_an_hour = resident(logger);
    // The simulator ends when the day is sent.
    EXPECT_EQ(wait_exit(sim), 0);
    ASSERT_TRUE(vxtest::wait_for_files(dir.path(""), [&] { return contains(err, "went away") || contains(err, "no longer the device"); }));
    const std::uint64_t after_a_day = resident(logger);
    ::kill(logger, SIGINT);
    ASSERT_EQ(wait_exit(logger), 0) << vxtest::read_file(err);

    // Under 100 bytes a sample over the 23 hours after the first. Under AddressSanitizer freed
    // memory waits in its quarantine, so the resident size says nothing there.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(after_a_day, after_an_hour + packets * 23 / 24 * 100) << after_an_hour << " -> " << after_a_day;
#else
    (void)after_an_hour;
    (void)after_a_day;
#endif
    std::size_t samples = 0, files = 0;
    double previous = -1;
    std::vector<std::string> texts;
    for (const auto& e : fs::directory_iterator(dir.path("")))
        if (e.path().extension() == ".txt" && e.path().filename().string().starts_with("day_")) texts.push_back(e.path());
    std::sort(texts.begin(), texts.end());
    for (const auto& t : texts) {
        VXH_Data d;
        d.load(t, false);
        ++files;
        for (std::size_t i = 0; i < d.samples.size(); ++i) {
            // Each sample once, in order: the meter's clock only goes on.
            EXPECT_GT(d.samples[i].time_ms, previous) << t;
            previous = d.samples[i].time_ms;
        }
        samples += d.samples.size();
    }
    EXPECT_GE(files, 4u);
    EXPECT_THAT(vxtest::read_file(out), ::testing::HasSubstr("samples: " + std::to_string(samples) + "\n"));
    // Every packet that arrived is in the files or counted lost. Sped up, the simulator waits for
    // room in the port, so only what it sent before the logger opened the port can be missing.
    const std::string summary = vxtest::read_file(out);
    auto number = [&](const std::string& key) {
        const auto at = summary.find(key);
        return at == std::string::npos ? std::uint64_t{0} : std::stoull(summary.substr(at + key.size()));
    };
    const std::uint64_t arrived = number("bytes: ") / packet, lost = number("lost records: ");
    EXPECT_GE(samples + lost + 1, arrived);
    EXPECT_LE(samples, arrived);
    EXPECT_GE(samples, packets * 99 / 100);
}

// A logged file processed alone, without a start time, has the dates of the run: its first
// sample within a second of the run's start on the wall clock, its last within a second of its
// end.
TEST(LoggerCli, ALoggedFileProcessedAloneHasTheDatesOfTheRun) {
    TempDir dir;
    const std::string dev_path = dir.write("m.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(8)));
    const vx::core::UtcMs before = vx::core::utc_now();
    pid_t logger = run_cli({"acquire", "--dev", dev_path, "--port", "0", "-o", dir.path("run.txt"), "--duration", "3"},
                           dir.path("out.txt"), dir.path("err.txt"));
    ASSERT_EQ(wait_exit(logger), 0) << vxtest::read_file(dir.path("err.txt"));
    const vx::core::UtcMs after = vx::core::utc_now();
    pid_t process = run_cli({"process", dir.path("run.txt"), "-o", dir.path("run.dat"), "--temp", "15"},
                            dir.path("p.out"), dir.path("p.err"));
    ASSERT_EQ(wait_exit(process), 0) << vxtest::read_file(dir.path("p.err"));

    for (const char* name : {"run.txt", "run.dat"}) {
        VXH_Data d;
        d.load(dir.path(name), false);
        ASSERT_GE(d.samples.size(), 8u) << name;
        const auto first = d.utc_at(d.samples[0].time_ms), last = d.utc_at(d.samples[d.samples.size() - 1].time_ms);
        ASSERT_TRUE(first && last) << name;
        EXPECT_NEAR(static_cast<double>(*first), static_cast<double>(before), 1000.0) << name;
        EXPECT_NEAR(static_cast<double>(*last), static_cast<double>(after), 1000.0) << name;
    }
    // And as NetCDF: dates from the epoch its time units give.
    process = run_cli({"process", dir.path("run.txt"), "-o", dir.path("run.nc"), "--temp", "15"}, dir.path("p.out"),
                      dir.path("p.err"));
    ASSERT_EQ(wait_exit(process), 0) << vxtest::read_file(dir.path("p.err"));
    const std::vector<double> t = vxtest::NcRead(dir.path("run.nc")).utc_times();
    ASSERT_GE(t.size(), 8u);
    EXPECT_NEAR(t.front(), static_cast<double>(before), 1000.0);
    EXPECT_NEAR(t.back(), static_cast<double>(after), 1000.0);
}

}  // namespace
