// The instrument subcommands: replay, devfile, simulate and the headless logger.

#include "instrument_commands.h"

#include <cmath>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <iostream>
#include <sstream>

#include "devfile.h"
#include "logger.h"
#include "returning_port.h"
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

// Decodes a capture, prints its counts and writes whichever of the two outputs has a path. The raw
// text is saved before corrections gets the data, because that callback may change it in place.
int run_replay(const ReplayArgs& a, const std::function<void(VXH_Data&)>& corrections) {
    VXH_Data data;
    std::unique_ptr<parent_reader> reader;
    ReplayResult r = replay_capture(a.capture, a.device, data, reader, {}, true);
    std::printf("packets decoded: %zu\nsamples: %zu\nlost records: %d\n", r.packets, r.samples, r.lost);
    // Brings the counts out even if one of the writes below throws.
    std::fflush(stdout);
    data.start_utc = a.start_utc;
    if (!a.raw_out.empty()) data.save_raw_text(a.raw_out);
    if (!a.processed_out.empty()) {
        corrections(data);
        // Quality control sees the corrected data. The writers get only a pointer into qc, so it
        // has to live until they return; null stands for no result.
        const auto qc = run_qc_for(data, a.qc);
        if (vx::netcdf::is_netcdf_path(a.processed_out)) {
            vx::netcdf::Options o;
            o.meta = a.meta;
            o.qc = qc ? &*qc : nullptr;
            vx::netcdf::write_processed(data, a.processed_out, o);
        } else {
            data.write_processed(a.processed_out, true, false, {}, qc ? &*qc : nullptr);
        }
    }
    return 0;
}

void run_devfile(VXH_Data& data, const std::string& selection, const std::string& out) {
    // The selection is parsed in full before write_dev_file is called, so one that is rejected
    // leaves out untouched.
    std::vector<std::size_t> sel = vx::parse_sample_list(selection, data.samples.size());
    write_dev_file(data, out, sel);
}

// Writes simulated packets to a file as fast as they can be made, or with pty plays them through a
// pseudo terminal at a.speed times the meter's pace.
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
        // A packet count given outright wins over a duration. With neither, a file gets 60 s,
        // while a terminal gets 0, which the loop below takes as no limit. Adding 0.5 rounds to
        // the nearest packet: 2 s at an interval of 0.3 s is 6.67, hence 7.
        double seconds = a.duration > 0 ? a.duration : (a.pty ? 0 : 60);
        packets = seconds > 0 ? static_cast<std::uint64_t>(seconds / sim.packet_interval() + 0.5) : 0;
    }

    if (!a.pty) {
        vx::OutFile file(a.output);
        std::vector<std::uint8_t> buf;
        for (std::uint64_t i = 0; i < packets; ++i) {
            sim.next_packet(buf);
            // Relies on next_packet appending to buf: packets gather until they pass 1 MiB and are
            // then written together. The second test writes what is left after the last packet.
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
    // Whoever wants to read the packets needs this name first, and the loop below may run without
    // end, so it is flushed at once.
    std::printf("%s\n", terminal.device().c_str());
    std::fflush(stdout);
    catch_interrupts();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> buf;
    std::uint64_t sent = 0;
    while (!interrupted() && (packets == 0 || sent < packets)) {
        // Due times count from start, not from the previous packet, which keeps late wake-ups from
        // adding up. At an interval of 0.5 s and speed 10, packet 100 is due after 5 s.
        auto due = start + std::chrono::duration<double>(static_cast<double>(sent) * sim.packet_interval() / a.speed);
        std::this_thread::sleep_until(due);
        buf.clear();
        sim.next_packet(buf);
        // Like a real meter, nothing waits for a reader. Sped up, the meter stands in for a long
        // run, not for an overrun, so it waits for room instead.
        terminal.write(buf.data(), buf.size(), a.speed != 1);
        ++sent;
    }
    return 0;
}

// Returns whole seconds, from 1 to 366 days. A bad number or unit sets v to -1, which leaves one
// range check and one message for every kind of bad input.
std::int64_t parse_rotation(const std::string& text) {
    std::string_view s = text;
    double v = 0;
    if (!vx::scan_double(s, v)) v = -1;
    std::int64_t unit = 1;
    if (s == "m") unit = 60;
    else if (s == "h") unit = 3600;
    else if (s == "d") unit = 86400;
    else if (!s.empty() && s != "s") v = -1;
    // The product has to be whole, not the number typed: 1.5m gives 90 and passes, 0.5 does not.
    // The negated comparison in the check also rejects NaN.
    const double seconds = v * static_cast<double>(unit);
    if (!(seconds >= 1) || seconds > 366.0 * 86400 || seconds != std::floor(seconds))
        throw vx::Error("--rotate takes whole seconds (20), minutes (10m), hours (1h) or days (1d), not \"" + text + "\".");
    return static_cast<std::int64_t>(seconds);
}

// Records from a meter until Ctrl-C or until the logger has no more to do. The device file, the
// rotation and the port are settled first; the Logger then gets the reader, the clock and a
// callback that opens the port, and is stepped from here.
int run_acquire(const AcquireArgs& a) {
    const vx::core::MeterModel model = DetectModel(a.device);
    if (model == vx::core::MeterModel::unknown) throw vx::Error("Invalid device file");
    std::unique_ptr<parent_reader> reader = make_reader(model);
    reader->load_devfile(a.device);
    // Refers to the device held by the reader. Moving the unique_ptr into the Logger does not move
    // the reader itself, so the opening callback can go on using dev while the logger keeps it.
    const devfile& dev = *reader->device;
    if (dev.factory_cal_missing)
        std::fprintf(stderr, "Unable to parse Factory Temperature Calibration; temperature corrections of these data "
                             "will need the factory calibration temperature.\n");

    vx::cli::LoggerOptions opt;
    opt.raw_out = a.raw_out;
    opt.capture_out = a.capture_out;
    opt.duration = a.duration;
    opt.timeout = a.timeout;
    opt.force = a.force;
    opt.min_free_mb = a.min_free_mb;
    if (!a.rotate.empty()) opt.rotate_s = parse_rotation(a.rotate);

    std::int32_t port = 0;
    bool named = false;
    {
        std::string_view s = a.port;
        long v = 0;
        // Only text that is a number to its very end, from 0 to 99999, is a port number. 3 gives
        // port 3; 3a or /dev/ttyUSB0 is taken as a device name.
        if (!s.empty() && vx::scan_long(s, v, 10) && s.empty() && v >= 0 && v < 100000) {
            port = static_cast<std::int32_t>(v);
        } else {
            port = 9999;  // a device given by name gets a number of its own
            named = true;
            Serial::map_port(port, a.port);
        }
    }
    // Port 0 is the simulated meter: it has no device path and gets no port check below.
    const std::string device_path = port == 0 ? std::string() : Serial::port_device(port);
    opt.port_name = port == 0 ? "the simulated meter" : device_path;
    vx::cli::LoggerClock clock = vx::cli::system_logger_clock();
    vx::instrument::PortOpener ports = meter_ports(clock.seconds);
    // The meter's port, opened again by its name or its USB adapter's serial number when it
    // goes away.
    auto returning = std::make_shared<vx::instrument::ReturningPort>(
        device_path, [&, port](const std::string& path) {
            // A meter that comes back may have another path, so the port number is pointed at the
            // path found before it is opened.
            if (!path.empty()) Serial::map_port(port, path);
            return ports(port, dev);
        });
    vx::cli::PortOpen open = [&, returning]() -> std::unique_ptr<vx::instrument::ByteSource> {
        try {
            auto source = returning->open();
            if (!returning->moved().empty()) std::fprintf(stderr, "%s\n", returning->moved().c_str());
            return source;
        } catch (const vx::Error& e) {
            if (!named) throw;
            // The number is ours, not the user's: name the device instead.
            std::string text = e.what();
            // For a port given as /dev/ttyUSB0, a text starting "Could Not Open COM9999" starts
            // "Could Not Open /dev/ttyUSB0" instead. The advice about port 9999 is cut together
            // with all that follows it.
            std::string head = "Could Not Open COM" + std::to_string(port);
            if (text.rfind(head, 0) == 0) text = "Could Not Open " + a.port + text.substr(head.size());
            std::size_t p = text.find("Point port " + std::to_string(port) + " at another device");
            if (p != std::string::npos) text.erase(p);
            throw vx::Error(text);
        }
    };
    vx::cli::Logger logger(opt, std::move(reader), port == 0, open, clock, std::cerr);
    if (port != 0) logger.set_port_check([returning] { return returning->still_there(); });
    // Ctrl-C from here on ends the run cleanly, with every file under its name.
    catch_interrupts();
    logger.start();
    std::fprintf(stderr, "Recording from %s; Ctrl-C stops.\n", opt.port_name.c_str());
    // The status line redraws itself with control codes, which would only pile up in a file or
    // pipe.
    const bool status = vx::is_terminal(2);
    // Starting at -1 makes the first status line due at once for any clock reading from 0 up.
    double last_status = -1;
    while (!interrupted() && logger.step()) {
        if (status && clock.seconds() - last_status >= 1.0) {
            last_status = clock.seconds();
            std::fprintf(stderr, "\r%s\033[K", logger.status_line().c_str());
        }
        // A meter's pace leaves a tick's bytes well inside the port's buffer; a backlog (after a
        // pause, or a simulated meter at many times its pace) is read without waiting a tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(logger.last_step_bytes() >= (4u << 10) ? 5 : 100));
    }
    if (status) std::fprintf(stderr, "\r\033[K");
    std::ostringstream summary;
    // Runs whichever way the loop ended. The summary goes to standard output, while the messages
    // printed here during recording go to standard error.
    const int rc = logger.finish(summary);
    std::fputs(summary.str().c_str(), stdout);
    return rc;
}
