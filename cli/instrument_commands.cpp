// The instrument subcommands: replay, devfile, simulate and the headless logger.

#include "instrument_commands.h"

#include <cmath>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "devfile.h"
#include "error.h"
#include "nc_writer.h"
#include "numfmt.h"
#include "out_file.h"
#include "platform.h"
#include "replay.h"
#include "sample_list.h"
#include "serial.h"
#include "simulator.h"
#include "terminal.h"

namespace {

using vx::cli::catch_interrupts;
using vx::cli::interrupted;

devfile load_device(const std::string& path) {
    devfile dev;
    dev.load(path);
    return dev;
}

}  // namespace

int run_replay(const ReplayArgs& a, const std::function<void(VXH_Data&)>& corrections) {
    VXH_Data data;
    std::unique_ptr<parent_reader> reader;
    ReplayResult r = replay_capture(a.capture, a.device, data, reader, {}, true);
    std::printf("packets decoded: %zu\nsamples: %zu\nlost records: %d\n", r.packets, r.samples, r.lost);
    std::fflush(stdout);
    data.start_utc = a.start_utc;
    if (!a.raw_out.empty()) data.save_raw_text(a.raw_out);
    if (!a.processed_out.empty()) {
        corrections(data);
        if (vx::netcdf::is_netcdf_path(a.processed_out)) vx::netcdf::write_processed(data, a.processed_out);
        else data.write_processed(a.processed_out, true, false);
    }
    return 0;
}

void run_devfile(VXH_Data& data, const std::string& selection, const std::string& out) {
    std::vector<std::size_t> sel = vx::parse_sample_list(selection, data.samples.size());
    write_dev_file(data, out, sel);
}

int run_simulate(const SimulateArgs& a) {
    devfile dev = load_device(a.device);
    SimOptions opt;
    opt.seed = a.seed;
    opt.rate_hz = a.rate;
    opt.serial_override = a.serial;
    opt.faults = parse_faults(a.faults);
    opt.keep_truth = false;
    MeterSimulator sim(dev, opt);
    std::uint64_t packets = a.packets;
    if (packets == 0) {
        double seconds = a.duration > 0 ? a.duration : (a.pty ? 0 : 60);
        packets = seconds > 0 ? static_cast<std::uint64_t>(seconds / sim.packet_interval() + 0.5) : 0;
    }

    if (!a.pty) {
        vx::OutFile file(a.output);
        std::vector<std::uint8_t> buf;
        for (std::uint64_t i = 0; i < packets; ++i) {
            sim.next_packet(buf);
            if (buf.size() > (1u << 20) || i + 1 == packets) {
                file.stream().write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
                buf.clear();
            }
        }
        file.commit();
        std::printf("%llu packets written to %s\n", static_cast<unsigned long long>(packets), a.output.c_str());
        return 0;
    }

    vx::cli::PseudoTerminal terminal;
    std::printf("%s\n", terminal.device().c_str());
    std::fflush(stdout);
    catch_interrupts();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> buf;
    std::uint64_t sent = 0;
    while (!interrupted() && (packets == 0 || sent < packets)) {
        auto due = start + std::chrono::duration<double>(static_cast<double>(sent) * sim.packet_interval());
        std::this_thread::sleep_until(due);
        buf.clear();
        sim.next_packet(buf);
        // Like a real meter, nothing waits for a reader.
        terminal.write(buf.data(), buf.size());
        ++sent;
    }
    return 0;
}

int run_acquire(const AcquireArgs& a) {
    const vx::core::MeterModel model = DetectModel(a.device);
    if (model == vx::core::MeterModel::unknown) throw vx::Error("Invalid device file");
    std::unique_ptr<parent_reader> reader = make_reader(model, meter_ports());
    reader->load_devfile(a.device);
    const devfile& dev = *reader->device;
    if (dev.factory_cal_missing)
        std::fprintf(stderr, "Unable to parse Factory Temperature Calibration; temperature corrections of these data "
                             "will need the factory calibration temperature.\n");

    std::int32_t port = 0;
    bool named = false;
    {
        std::string_view s = a.port;
        long v = 0;
        if (!s.empty() && vx::scan_long(s, v, 10) && s.empty() && v >= 0 && v < 100000) {
            port = static_cast<std::int32_t>(v);
        } else {
            port = 9999;  // a device given by name gets a number of its own
            named = true;
            Serial::map_port(port, a.port);
        }
    }
    VXH_Data data;
    adopt_device(data, dev);
    data.simulated = port == 0;
    reader->set_port(port);
    try {
        reader->start();
    } catch (const vx::Error& e) {
        if (!named) throw;
        // The number is ours, not the user's: name the device instead.
        std::string text = e.what();
        std::string first = "Could Not Open COM" + std::to_string(port);
        if (text.rfind(first, 0) == 0) text = "Could Not Open " + a.port + text.substr(first.size());
        std::size_t p = text.find("Point port " + std::to_string(port) + " at another device");
        if (p != std::string::npos) text.erase(p);
        throw vx::Error(text);
    }
    // The data set reads the reader's samples as they are decoded; nothing is copied.
    data.samples.share(reader->samples);
    reader->keep_packets = false;  // only the samples and the bytes are needed
    // Both files take their names only when the recording ends; a run that never ends (a crash,
    // a power cut) leaves them beside the names with ".part", kept to the last second.
    vx::OutFile raw(a.raw_out);
    // The header waits for the first sample, whose UTC its first line gives.
    bool header_written = false;
    auto write_header = [&] {
        if (header_written) return;
        data.write_raw_header(raw.stream());
        header_written = true;
    };
    std::optional<vx::OutFile> capture;
    if (!a.capture_out.empty()) capture.emplace(a.capture_out);
    catch_interrupts();
    std::fprintf(stderr, "Recording from %s; Ctrl-C stops.\n",
                 port == 0 ? "the simulated meter" : Serial::port_device(port).c_str());

    using clock = std::chrono::steady_clock;
    auto started = clock::now(), last_data = started, last_sync = started;
    std::size_t bytes_written = 0;
    bool checked = false;
    int rc = 0;
    // The samples decoded since the last tick go to the raw text file.
    auto take_new_samples = [&] {
        if (!header_written && !data.samples.empty()) {
            // The last packet decoded was complete now; the first came the meter's time between
            // them earlier.
            const double since_first = data.samples[data.samples.size() - 1].time_ms - data.samples[0].time_ms;
            data.start_utc = vx::core::utc_now() - static_cast<vx::core::UtcMs>(std::llround(since_first));
            write_header();
        }
        if (header_written) data.append_raw_lines(raw.stream());
    };
    auto sync = [](const std::string& path) { vx::sync_to_disk(path); };
    try {
        while (!interrupted()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto now = clock::now();
            try {
                reader->poll();
            } catch (const vx::Error& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            if (reader->received.size() > bytes_written) {
                last_data = now;
                if (capture) {
                    reader->received.for_each_piece(bytes_written, [&](const std::uint8_t* bytes, std::size_t n) {
                        capture->stream().write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
                    });
                    if (!capture->stream()) vx::throw_write_failed(a.capture_out);
                }
                bytes_written = reader->received.size();
            }
            if (!checked && reader->decoded_serial != -1) {
                if (static_cast<std::size_t>(reader->num_wavelengths) != dev.a_wavelengths.size()) {
                    std::fprintf(stderr, "The number of wavelengths this device outputs does not match the number of "
                                         "wavelengths specified in the device file.  Please find the appropriate device "
                                         "file and try again.\n");
                    rc = 1;
                    break;
                }
                if (reader->decoded_serial != dev.serial_number) {
                    std::fprintf(stderr, "The serial number of the device, %d, does not match the serial number of the "
                                         "device file, %d\n",
                                 reader->decoded_serial, dev.serial_number);
                    rc = 1;
                    break;
                }
                checked = true;
            }
            if (checked) take_new_samples();
            // Every tick the files leave the program, so a crash loses at most a tick; once a second
            // they reach the disk, so a power cut loses at most that much.
            raw.stream().flush();
            if (capture) capture->stream().flush();
            if (now - last_sync >= std::chrono::seconds(1)) {
                if (capture) sync(capture->written_path());
                sync(raw.written_path());
                last_sync = now;
            }
            if (a.duration > 0 && now - started >= std::chrono::duration<double>(a.duration)) break;
            if (now - last_data > std::chrono::seconds(reader->received.empty() ? 20 : 10)) {
                std::fprintf(stderr, reader->received.empty() ? "Device timed out.  No data yet.\n"
                                                             : "Device timed out.  Did it get disconnected?\n");
                rc = 1;
                break;
            }
        }
        try {
            reader->stop();
        } catch (const vx::Error&) {
            // Closing a port that went away is not worth failing the recording for.
        }
        // Stop decodes a last packet that arrived whole.
        if (checked) take_new_samples();
        write_header();  // a run without samples still leaves a file the readers know
        raw.commit();
        if (capture) capture->commit();
    } catch (const vx::Error& e) {
        // A file that cannot be written (a full disk): what reached it stays, under its ".part" name.
        std::string text = std::string(e.what()) + " What was recorded is in " + raw.keep_partial();
        if (capture) text += " and " + capture->keep_partial();
        throw vx::Error(text + ".");
    }
    std::printf("samples: %zu\nbytes: %zu\nlost records: %d\n", data.samples.size(), bytes_written, reader->lost_count);
    return rc;
}
