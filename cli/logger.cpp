#include "logger.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "error.h"
#include "numfmt.h"
#include "replay.h"
#include "unfinished_files.h"

namespace vx::cli {

namespace fs = std::filesystem;
using vx::core::UtcMs;

namespace {

// One read of the port takes at most this much; a step reads until the port is empty or
// `step_bytes` have come, so a backlog after a pause is worked off over a few steps.
constexpr std::size_t read_bytes = std::size_t{64} << 10;
constexpr std::size_t step_bytes = std::size_t{4} << 20;
// Bytes that decode to no sample before any file is open are kept this long at most.
constexpr std::size_t tail_limit = std::size_t{4} << 20;
// A few seconds of either model lie well within the first bytes of a stream.
constexpr std::size_t head_bytes = std::size_t{256} << 10;

std::string model_words(vx::core::MeterModel model) {
    return model == vx::core::MeterModel::vxh ? "hyperspectral (VXH)" : "nine-wavelength (VXN)";
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string seconds_text(double s) { return vx::fmt_f(s, 1) + " s"; }

bool is_regular(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

std::string index_name(const std::string& text_name) { return vx::core::utc_index_path(text_name); }

}  // namespace

LoggerClock system_logger_clock() {
    return {vx::instrument::steady_clock_seconds(), [] { return vx::core::utc_now(); }};
}

struct Logger::Output {
    std::string name;
    std::optional<vx::OutFile> file;
    bool stopped = false;
    bool header = false;  // the text file's header is written (at its first sample)
};

struct Logger::Segment {
    std::int64_t interval = 0;
    Output raw, capture, index;
};

Logger::Logger(LoggerOptions options, std::unique_ptr<parent_reader> reader, bool simulated, PortOpen open,
               LoggerClock clock, std::ostream& log)
    : opt_(std::move(options)),
      reader_(std::move(reader)),
      open_(std::move(open)),
      clock_(std::move(clock)),
      log_(log),
      space_(opt_.min_free_mb) {
    adopt_device(data_, *reader_->device);
    data_.simulated = simulated;
    // A logger writes every sample as it comes: it keeps neither the stream nor old packets.
    reader_->keep_stream = false;
    reader_->keep_packets = false;
    data_.samples.share(reader_->samples);
    buffer_.resize(read_bytes);
}

Logger::~Logger() = default;

void Logger::say(const std::string& text) {
    log_ << text << '\n';
    log_.flush();
}

std::string Logger::rotated_name(const std::string& target, UtcMs first, std::int64_t rotate_s) {
    std::string stamp = vx::core::format_utc_compact(first);  // 20270104T061500Z
    if (rotate_s % 60 == 0) stamp = stamp.substr(0, stamp.size() - 3) + "Z";
    const fs::path p(target);
    return (p.parent_path() / (p.stem().string() + "_" + stamp + p.extension().string())).string();
}

std::string Logger::recovered_name(const std::string& target, UtcMs last_written) {
    return vx::core::recovered_name(target, last_written);
}

void Logger::set_aside_leftovers() {
    // An unfinished file of a run that never ended is all there is of that run: it is renamed
    // aside, never truncated by this one.
    for (const std::string& t : {opt_.raw_out, opt_.capture_out, opt_.raw_out.empty() ? std::string() : index_name(opt_.raw_out)}) {
        if (t.empty()) continue;
        for (const vx::core::SetAside& s : vx::core::set_aside_unfinished(t, opt_.rotate_s > 0)) say(vx::core::set_aside_text(s));
    }
}

void Logger::start() {
    set_aside_leftovers();
    if (opt_.rotate_s == 0 && !opt_.force) {
        for (const std::string& t : {opt_.raw_out, opt_.capture_out})
            if (!t.empty() && is_regular(t))
                throw vx::Error(t + " holds a finished recording.  Give --force to replace it, or another name.");
    }
    const double now = clock_.seconds();
    started_at_ = last_bytes_ = last_packet_ = last_sync_ = now;
    // The first open fails the run: a wrong name is better said at once than retried for weeks.
    source_ = open_();
    started_ = true;
    if (opt_.rotate_s == 0) segment_for(clock_.utc());
}

void Logger::open_output(Output& out, const std::string& name, bool text) {
    (void)text;
    out.name = name;
    out.header = false;
    out.stopped = false;
    try {
        out.file.emplace(name);
        // A recording that cannot be repeated: what reached it stays, whatever ends the program.
        out.file->keep_if_interrupted();
    } catch (const vx::Error& e) {
        out.file.reset();
        out.stopped = true;
        say(std::string(e.what()) + " (" + name + "); nothing is recorded to it, the other files go on.");
    }
}

Logger::Segment& Logger::segment_for(UtcMs utc) {
    const std::int64_t interval = opt_.rotate_s > 0 ? floor_div(utc, opt_.rotate_s * 1000) : 0;
    if (segment_ && segment_->interval == interval) return *segment_;
    close_segment();
    auto seg = std::make_unique<Segment>();
    seg->interval = interval;
    std::string raw = opt_.raw_out, capture = opt_.capture_out;
    if (opt_.rotate_s > 0) {
        raw = rotated_name(opt_.raw_out, utc, opt_.rotate_s);
        if (!capture.empty()) capture = rotated_name(opt_.capture_out, utc, opt_.rotate_s);
        // A name already taken (a restart within the interval) gets a number, unless replacing
        // is allowed.
        if (!opt_.force) {
            const std::string raw0 = raw, cap0 = capture;
            for (int k = 2; is_regular(raw) || (!capture.empty() && is_regular(capture)); ++k) {
                auto numbered = [k](const std::string& n) {
                    const fs::path p(n);
                    return (p.parent_path() / (p.stem().string() + "-" + std::to_string(k) + p.extension().string())).string();
                };
                raw = numbered(raw0);
                if (!capture.empty()) capture = numbered(cap0);
            }
        }
    }
    open_output(seg->raw, raw, true);
    // A text file written to a device or pipe has no folder of its own for an index.
    std::error_code ec;
    if (!fs::exists(raw, ec) || is_regular(raw)) open_output(seg->index, index_name(raw), true);
    if (!capture.empty()) open_output(seg->capture, capture, false);
    segment_ = std::move(seg);
    last_index_second_ = INT64_MIN;
    return *segment_;
}

void Logger::close_segment() {
    if (!segment_) return;
    Segment& s = *segment_;
    // A text file that never had a sample still gets its header: it reads back as no samples.
    if (s.raw.file && !s.raw.header) {
        data_.start_utc.reset();
        data_.write_raw_header(s.raw.file->stream());
        s.raw.header = true;
    }
    for (Output* out : {&s.raw, &s.capture, &s.index}) {
        if (!out->file) continue;
        try {
            out->file->commit();
            finished_.push_back(out->name);
        } catch (const vx::Error& e) {
            stop_output(*out, e.what());
        }
        out->file.reset();
    }
    segment_.reset();
}

void Logger::stop_output(Output& out, const std::string& why) {
    if (!out.file) return;
    const std::string kept = out.file->keep_partial();
    out.file.reset();
    out.stopped = true;
    say(vx::core::format_utc(clock_.utc(), false) + ": " + vx::core::file_stopped_text(why, out.name, kept));
}

void Logger::write_to(Output& out, const char* bytes, std::size_t n) {
    if (!out.file || n == 0) return;
    out.file->stream().write(bytes, static_cast<std::streamsize>(n));
    if (!out.file->stream()) stop_output(out, "Unable to write " + out.name + ": is the disk full or the drive removed?");
}

bool Logger::all_stopped() const {
    if (!segment_ || opt_.rotate_s > 0) return false;
    const Segment& s = *segment_;
    return !s.raw.file && (opt_.capture_out.empty() || !s.capture.file);
}

void Logger::write_samples(UtcMs utc) {
    const std::size_t n = reader_->samples.size();
    if (n == 0) return;
    Segment& s = segment_for(utc);
    const double meter_first = reader_->samples[0].time_ms, meter_last = reader_->samples[n - 1].time_ms;
    if (s.raw.file) {
        std::ostream& out = s.raw.file->stream();
        if (!s.raw.header) {
            // The file's first line gives its first sample's UTC: the newest sample's packet was
            // complete now, the first came the meter's time between them earlier.
            data_.start_utc = utc - static_cast<UtcMs>(std::llround(meter_last - meter_first));
            data_.write_raw_header(out);
            s.raw.header = true;
        }
        try {
            data_.write_raw_lines(out, 0);
        } catch (const vx::Error&) {
        }
        if (!out) stop_output(s.raw, "Unable to write " + s.raw.name + ": is the disk full or the drive removed?");
    }
    // Once a second, the meter's time of a sample beside the computer's UTC at its receipt.
    if (s.index.file) {
        if (!s.index.header) {
            const std::string h = vx::core::utc_index_header();
            write_to(s.index, h.data(), h.size());
            s.index.header = true;
        }
        const std::int64_t second = floor_div(utc, 1000);
        if (second != last_index_second_) {
            last_index_second_ = second;
            const std::string line = vx::core::utc_index_line(meter_first, utc);
            write_to(s.index, line.data(), line.size());
        }
    }
    if (!stretch_first_) stretch_first_ = vx::core::UtcPoint{meter_first, utc};
    stretch_last_ = vx::core::UtcPoint{meter_last, utc};
    counts_.samples += n;
    // Written: the samples go, in place, so the run holds none beyond this step's.
    reader_->samples.clear();
}

void Logger::write_capture(std::size_t upto) {
    upto = std::clamp(upto, tail_start_, tail_start_ + tail_.size());
    const std::size_t n = upto - tail_start_;
    if (n == 0) return;
    if (!segment_) {
        if (tail_.size() < tail_limit) return;  // waits for the file its first sample names
        segment_for(clock_.utc());
    }
    if (!opt_.capture_out.empty()) write_to(segment_->capture, reinterpret_cast<const char*>(tail_.data()), n);
    tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(n));
    tail_start_ = upto;
}

void Logger::port_gone(double now, UtcMs utc, const std::string& why) {
    if (source_) {
        try {
            source_->close();
        } catch (const vx::Error&) {
            // A port that went away may not close cleanly; it is reopened all the same.
        }
        source_.reset();
    }
    if (!in_gap_ || !port_lost_said_)
        say(vx::core::format_utc(utc, false) + ": " + why + " Retrying every second; the files stay open.");
    port_lost_said_ = true;
    in_gap_ = true;
    next_retry_ = now + 1.0;
}

void Logger::open_port(double now) {
    if (now < next_retry_) return;
    next_retry_ = now + 1.0;
    try {
        source_ = open_();
        open_failure_said_ = false;
        port_lost_said_ = false;
        last_bytes_ = now;
        say(vx::core::format_utc(clock_.utc(), false) + ": " + opt_.port_name + " is open again.");
    } catch (const vx::Error& e) {
        if (!open_failure_said_) {
            std::string first = e.what();
            if (auto nl = first.find('\n'); nl != std::string::npos) first = first.substr(0, nl);
            say("Reopening " + opt_.port_name + " failed (" + first + "); still trying every second.");
            open_failure_said_ = true;
        }
    }
}

bool Logger::check_meter() {
    if (checked_) return true;
    const devfile& dev = *reader_->device;
    if (static_cast<std::size_t>(reader_->num_wavelengths) != dev.a_wavelengths.size()) {
        say("The number of wavelengths this device outputs does not match the number of wavelengths specified "
            "in the device file.  Please find the appropriate device file and try again.");
        rc_ = 1;
        return false;
    }
    if (reader_->decoded_serial != dev.serial_number) {
        say("The serial number of the device, " + std::to_string(reader_->decoded_serial) +
            ", does not match the serial number of the device file, " + std::to_string(dev.serial_number));
        rc_ = 1;
        return false;
    }
    checked_ = true;
    return true;
}

bool Logger::check_stream_model(double now) {
    // Nothing decodes the other model's packets: waiting on would only end in "Unable to parse
    // data" much later.
    if (reader_->packets_decoded > 0) {
        std::vector<std::uint8_t>().swap(head_);
        return true;
    }
    if (first_bytes_ < 0 || now - first_bytes_ < 2.0 || head_.empty()) return true;
    const CaptureMeter meter = identify_stream(head_.data(), head_.size());
    if (meter.model == vx::core::MeterModel::unknown || meter.model == reader_->model()) return true;
    const std::string device = fs::path(reader_->device->file_path).filename().string();
    say("The meter on this port sends the packets of a " + model_words(meter.model) + " meter, serial number " +
        std::to_string(meter.serial) + ", but the device file " + device + " is for a " + model_words(reader_->model()) +
        " meter.  Give the device file of that meter with --dev.");
    rc_ = 1;
    return false;
}

bool Logger::step() {
    const double now = clock_.seconds();
    const UtcMs utc = clock_.utc();
    if (!source_) open_port(now);

    if (source_) {
        std::size_t got_step = 0;
        while (got_step < step_bytes) {
            const std::size_t got = source_->read(buffer_.data(), buffer_.size());
            if (got == 0) break;
            got_step += got;
            tail_.insert(tail_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(got));
            if (reader_->packets_decoded == 0 && head_.size() < head_bytes)
                head_.insert(head_.end(), buffer_.begin(),
                             buffer_.begin() + static_cast<std::ptrdiff_t>(std::min(got, head_bytes - head_.size())));
            try {
                reader_->feed(buffer_.data(), static_cast<long>(got));
            } catch (const vx::Error& e) {
                // The nine-wavelength framing stops at a false or foreign packet and goes on at
                // the next feed; each kind of fault is said once.
                if (last_error_ != e.what()) say(e.what());
                last_error_ = e.what();
            }
            fed_ += got;
        }
        last_step_bytes_ = got_step;
        if (got_step > 0) {
            counts_.bytes += got_step;
            last_bytes_ = now;
            if (first_bytes_ < 0) first_bytes_ = now;
        }
        if (source_->lost()) {
            port_gone(now, utc, opt_.port_name + " went away.");
        } else if (now - last_bytes_ >= opt_.silence && !in_gap_) {
            say(vx::core::format_utc(utc, false) + ": no data from " + opt_.port_name + " for " +
                seconds_text(now - last_bytes_) + "; waiting for it, the files stay open.");
            in_gap_ = true;
            next_retry_ = now + 1.0;
        } else if (port_check_ && now - last_bytes_ >= 1.0 && now >= next_retry_) {
            next_retry_ = now + 1.0;
            // Silent, and its device is gone or another one: open it again by its name.
            if (!port_check_()) port_gone(now, utc, opt_.port_name + " is no longer the device that was opened.");
        }
    }

    if (!reader_->samples.empty()) {
        last_packet_ = now;
        if (in_gap_) {
            in_gap_ = false;
            ++counts_.gaps;
            stretch_first_.reset();
            say(vx::core::format_utc(utc, false) + ": data again from " + opt_.port_name + "; gap " +
                std::to_string(counts_.gaps) + " recorded.");
        }
        if (!check_meter()) return false;
        write_samples(utc);
    }
    if (segment_ && opt_.rotate_s > 0 && floor_div(utc, opt_.rotate_s * 1000) != segment_->interval) {
        // The interval is over: its files take their names now, not when the next sample comes.
        write_capture(reader_->undecided_from());
        close_segment();
    }
    write_capture(reader_->undecided_from());

    counts_.take_from(*reader_);

    if (segment_) {
        for (Output* out : {&segment_->raw, &segment_->capture, &segment_->index}) {
            if (!out->file) continue;
            out->file->stream().flush();
            if (!out->file->stream()) stop_output(*out, "Unable to write " + out->name + ": is the disk full or the drive removed?");
        }
    }
    if (now - last_sync_ >= 1.0) {
        sync_files();
        last_sync_ = now;
    }
    check_free_space(now);
    if (!check_stream_model(now)) return false;
    if (all_stopped()) {
        say("Every file of the run has stopped; the recording ends.");
        rc_ = 1;
        return false;
    }
    if (opt_.duration > 0 && now - started_at_ >= opt_.duration) return false;
    if (counts_.packets == 0 && first_bytes_ >= 0 && opt_.first_packet_timeout > 0 &&
        now - first_bytes_ >= opt_.first_packet_timeout) {
        say("Unable to parse data.  This keep be one of a few things.\n\n1) Wrong baud rate\n2) Wrong type of device "
            "(vxh and vxn use different baud rates)\n3) Device spitting out bad data");
        rc_ = 1;
        return false;
    }
    if (opt_.timeout > 0 && now - last_packet_ >= opt_.timeout) {
        say(counts_.bytes == 0 ? "Device timed out.  No data yet." : "Device timed out.  Did it get disconnected?");
        rc_ = 1;
        return false;
    }
    return true;
}

void Logger::sync_files() {
#ifndef _WIN32
    if (!segment_) return;
    for (Output* out : {&segment_->raw, &segment_->capture, &segment_->index}) {
        if (!out->file) continue;
        const int fd = ::open(out->file->written_path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
#endif
}

void Logger::check_free_space(double now) {
    std::vector<vx::core::FreeSpaceWatch::File> files;
    if (segment_)
        for (const Output* out : {&segment_->raw, &segment_->capture})
            if (out->file) files.push_back({out->name, out->file->written_path()});
    for (const std::string& warning : space_.check(now, files))
        say(vx::core::format_utc(clock_.utc(), false) + ": " + warning);
}

std::string Logger::status_line() const { return vx::instrument::link_status(counts_, clock_.seconds() - last_packet_); }

int Logger::finish(std::ostream& summary) {
    if (started_) {
        // The last packet, if it arrived whole, is decoded now rather than left for a next sync.
        reader_->finish();
        if (!reader_->samples.empty() && rc_ == 0 && check_meter()) write_samples(clock_.utc());
        reader_->samples.clear();
        if (!tail_.empty() && !segment_) segment_for(clock_.utc());
        write_capture(tail_start_ + tail_.size());
        if (source_) {
            try {
                source_->close();
            } catch (const vx::Error&) {
                // Closing a port that went away is not worth failing the recording for.
            }
        }
        close_segment();
    }
    counts_.take_from(*reader_);
    summary << "samples: " << counts_.samples << "\nbytes: " << counts_.bytes << "\nlost records: " << counts_.lost
            << "\nchecksum failures: " << counts_.checksum << "\nmissing packets: " << counts_.missing
            << "\ngaps: " << counts_.gaps << "\n";
    if (stretch_first_ && stretch_last_) {
        const std::string drift = vx::core::clock_drift_text(*stretch_first_, *stretch_last_);
        if (!drift.empty()) summary << drift << "\n";
    }
    summary.flush();
    return rc_;
}

}  // namespace vx::cli
