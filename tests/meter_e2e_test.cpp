// The whole path from a simulated meter to samples: through a capture file and replay, and
// through a real pseudo-terminal, the serial port and a reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "replay.h"
#include "serial.h"
#include "simulator.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_reader.h"
#include "vxn_reader.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using vxtest::TempDir;

std::string write_device(const TempDir& dir, int model) {
    auto m = model == 1 ? vx::synth::hyperspectral_meter(86) : vx::synth::nine_wavelength_meter();
    return dir.write(model == 1 ? "vxh.dev" : "vxn.dev", vx::synth::devfile_text(m));
}

// Decoded spectra equal the simulator's within what 16-bit counts resolve: one count in about
// 20,000 over a 25 cm path is under 3e-4 per metre.
void expect_matches(const vx::core::SampleStore& decoded, const std::vector<VXH_Data::vxh_data>& truth,
                    std::size_t offset) {
    ASSERT_LE(decoded.size() + offset, truth.size());
    for (std::size_t n = 0; n < decoded.size(); ++n) {
        const auto& d = decoded[n];
        const auto& t = truth[n + offset];
        ASSERT_EQ(d.a.size(), t.a.size());
        for (std::size_t i = 0; i < d.a.size(); ++i) {
            ASSERT_NEAR(d.a[i], t.a[i], 3e-4) << "sample " << n << " a " << i;
            ASSERT_NEAR(d.c[i], t.c[i], 3e-4) << "sample " << n << " c " << i;
        }
    }
}

TEST(MeterEndToEnd, CaptureReplaysToTheSimulatedSpectraAndLoadsBackAsRawText) {
    TempDir dir;
    for (int model : {1, 2}) {
        auto dev_path = write_device(dir, model);
        devfile dev;
        dev.load(dev_path);
        MeterSimulator sim(dev, SimOptions{});
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 40; ++i) sim.next_packet(bytes);
        auto capture = dir.path("run.bin");
        std::ofstream(capture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));

        VXH_Data data;
        std::unique_ptr<parent_reader> reader;
        ReplayResult r = replay_capture(capture, dev_path, data, reader);
        // The hyperspectral stream's last packet, which no sync follows, decodes at its end.
        std::size_t expected = model == 1 ? 40 : 400;
        ASSERT_EQ(r.samples, expected) << "model " << model;
        EXPECT_EQ(r.lost, 0);
        EXPECT_EQ(data.samples.size(), expected);
        expect_matches(data.samples, sim.truth(), 0);
        EXPECT_EQ(data.serial_number, dev.serial_number);
        EXPECT_NEAR(data.factory_cal_temp, dev.factory_cal_temp, 1e-5);
        if (model == 1) {
            EXPECT_EQ(data.samples[5].time_ms, sim.truth()[5].time_ms);
        } else {
            EXPECT_EQ(data.samples[0].time_ms, 0);
            EXPECT_EQ(data.samples[13].time_ms, 1300);
        }

        auto raw = dir.path("run.txt");
        data.save_raw_text(raw);
        VXH_Data back;
        back.load(raw, false);
        EXPECT_EQ(back.file_type, model);
        EXPECT_EQ(back.serial_number, dev.serial_number);
        EXPECT_NEAR(back.factory_cal_temp, data.factory_cal_temp, 1e-5);  // the device file keeps single precision
        ASSERT_EQ(back.samples.size(), data.samples.size());
        for (std::size_t n = 0; n < back.samples.size(); n += 9)
            for (std::size_t i = 0; i < back.samples[n].a.size(); ++i)
                EXPECT_NEAR(back.samples[n].a[i], data.samples[n].a[i], 1e-9 * std::fabs(data.samples[n].a[i]));

        // A device file from the replayed data, and a water blank from the same meter.
        auto newdev = dir.path("new.dev");
        write_dev_file(data, newdev, {0, 1, 2});
        devfile nd;
        nd.load(newdev);
        EXPECT_EQ(nd.a_wavelengths, dev.a_wavelengths);
        auto wcf = dir.path("w.wcf");
        data.write_water_file(wcf, {0, 1}, 18.0);
        EXPECT_NO_THROW(data.load(wcf, true));
    }
}

// A capture of the other model decodes nothing, and says which meter it is and which device
// file to use; a stream of no meter at all says it could not be read.
TEST(MeterEndToEnd, ASimulatorThatKeepsNoTruthSendsTheSameBytes) {
    // A meter that runs for days (the simulated port) must not keep every sample it sent.
    TempDir dir;
    for (int model : {1, 2}) {
        devfile dev;
        dev.load(write_device(dir, model));
        SimOptions opt;
        opt.faults.noise = 0.2;
        MeterSimulator keeping(dev, opt);
        opt.keep_truth = false;
        MeterSimulator forgetting(dev, opt);
        std::vector<std::uint8_t> kept, forgot;
        for (int i = 0; i < 30; ++i) {
            keeping.next_packet(kept);
            forgetting.next_packet(forgot);
        }
        EXPECT_EQ(kept, forgot) << "model " << model;
        EXPECT_EQ(keeping.truth().size(), model == 1 ? 30u : 300u);
        EXPECT_TRUE(forgetting.truth().empty());
        EXPECT_TRUE(forgetting.intact().empty());
    }
}

TEST(MeterEndToEnd, WrongDeviceFileDecodesNothing) {
    TempDir dir;
    auto vxn_dev = write_device(dir, 2), vxh_dev = write_device(dir, 1);
    devfile dev;
    dev.load(vxn_dev);
    MeterSimulator sim(dev, SimOptions{});
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 5; ++i) sim.next_packet(bytes);
    auto capture = dir.write("n.bin", std::string(bytes.begin(), bytes.end()));
    VXH_Data data;
    std::unique_ptr<parent_reader> reader;
    EXPECT_THAT([&] { replay_capture(capture, vxh_dev, data, reader); },
                ThrowsMessage<WrongDeviceFile>(StrEq(
                    "This capture holds the stream of a nine-wavelength (VXN) meter, serial number " +
                    std::to_string(dev.serial_number) +
                    ", but the device file vxh.dev is for a hyperspectral (VXH) meter. Read it with the device file "
                    "of VXN meter " +
                    std::to_string(dev.serial_number) + ", such as " + vxn_dev + ".")));
    EXPECT_TRUE(data.samples.empty());
    EXPECT_THAT([&] { replay_capture(dir.write("noise.bin", std::string(3000, '\x5a')), vxh_dev, data, reader); },
                ThrowsMessage<vx::Error>(StrEq("Unable to read binary file.  Do you have the right devfile specified?")));
    // The capture names its meter from its first packet that passes the checksum, after noise too.
    std::string noisy(777, '\xff');
    noisy.append(bytes.begin(), bytes.end());
    const CaptureMeter meter = identify_capture(dir.write("noisy.bin", noisy));
    EXPECT_EQ(meter.model, vx::core::MeterModel::vxn);
    EXPECT_EQ(meter.serial, dev.serial_number);
    EXPECT_EQ(meter.wavelengths, 9u);
    EXPECT_EQ(identify_capture(dir.path("noise.bin")).model, vx::core::MeterModel::unknown);
    EXPECT_EQ(identify_capture(dir.path("absent.bin")).model, vx::core::MeterModel::unknown);
    EXPECT_THROW(replay_capture(capture, dir.write("x.dev", "XYZ\n"), data, reader), vx::Error);
}

// simulator -> pseudo-terminal -> Serial -> reader, for both models.
TEST(MeterEndToEnd, LiveThroughAPseudoTerminal) {
    TempDir dir;
    for (int model : {1, 2}) {
        auto dev_path = write_device(dir, model);
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        Serial::map_port(7, ptsname(master));

        std::unique_ptr<parent_reader> reader =
            make_reader(model == 1 ? vx::core::MeterModel::vxh : vx::core::MeterModel::vxn, meter_ports());
        reader->load_devfile(dev_path);
        reader->set_port(7);
        reader->start();

        MeterSimulator sim(*reader->device, SimOptions{});
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 12; ++i) sim.next_packet(bytes);
        std::thread writer([&] {
            // In pieces, as a serial line delivers them.
            for (std::size_t off = 0; off < bytes.size(); off += 200) {
                std::size_t len = std::min<std::size_t>(200, bytes.size() - off);
                ASSERT_EQ(::write(master, bytes.data() + off, len), static_cast<ssize_t>(len));
            }
        });
        // Every byte written arrives, within a bounded number of polls.
        EXPECT_TRUE(vxtest::spin_until([&] {
            reader->poll();
            return reader->received.size() >= bytes.size();
        }));
        writer.join();
        reader->stop();
        ::close(master);
        // Stop decodes the last packet too, which no next sync followed.
        ASSERT_EQ(reader->samples.size(), model == 1 ? 12u : 120u) << "model " << model;
        EXPECT_EQ(reader->received.size(), bytes.size());
        expect_matches(reader->samples, sim.truth(), 0);
    }
}

}  // namespace
