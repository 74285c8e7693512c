#pragma once
// The headless logger behind `veltrax-cli acquire`: a meter recorded for weeks into text files
// and a capture, with memory that does not grow, a port that may go and come back, files cut at
// whole UTC intervals and the computer's UTC kept beside the meter's clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "byte_source.h"
#include "free_space.h"
#include "link_counts.h"
#include "out_file.h"
#include "reader.h"
#include "utc_index.h"
#include "utc_time.h"
#include "vxh_data.h"

namespace vx::cli {

struct LoggerOptions {
    std::string raw_out, capture_out;  // capture_out empty: no capture
    std::string port_name;             // what the messages call the port
    double duration = 0;               // seconds; 0 records until stopped
    double timeout = 0;                // seconds without a decoded packet that end the run; 0: never
    double first_packet_timeout = 30;  // bytes arriving without one packet decoding: wrong meter or baud
    double silence = 10;               // seconds without a byte that make a gap
    std::int64_t rotate_s = 0;         // new files at whole UTC intervals of this length; 0: one file
    bool force = false;                // a finished file of the same name may be replaced
    double min_free_mb = vx::core::min_free_mb_default;  // warn when a file's disk has less room than this
};

// The clocks of a run: seconds that never go back (time-outs, retries) and the computer's UTC
// (the receipt time of every packet). Tests give their own.
struct LoggerClock {
    std::function<double()> seconds;
    std::function<vx::core::UtcMs()> utc;
};
LoggerClock system_logger_clock();

// Opens the meter's port, the first time and at every retry; throws vx::Error with the reason.
using PortOpen = std::function<std::unique_ptr<vx::instrument::ByteSource>()>;
// Whether the port's device is still the one opened (a device path that vanished or points at
// another device is not); the default never doubts it.
using PortCheck = std::function<bool()>;

using LoggerCounts = vx::instrument::LinkCounts;

class Logger {
public:
    // `reader` has its device file loaded, which gives every text file its header; `simulated`
    // marks the data of the simulated meter. `log` takes the run's messages, one line each.
    Logger(LoggerOptions options, std::unique_ptr<parent_reader> reader, bool simulated, PortOpen open,
           LoggerClock clock, std::ostream& log);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void set_port_check(PortCheck check) { port_check_ = std::move(check); }

    // Sets aside what an earlier run left unfinished, refuses to replace a finished recording
    // without force, and opens the port (a failure passes on).
    void start();
    // One pass: what the port holds is read, decoded and written, the link watched. False once
    // the run is over (its duration, a time-out, a wrong meter, every file stopped).
    bool step();
    // Ends the run: the last packet, every file under its name, the summary. The exit status.
    int finish(std::ostream& summary);

    const LoggerCounts& counts() const { return counts_; }
    // Bytes the last step read: a step that found a backlog is followed by the next at once.
    std::size_t last_step_bytes() const { return last_step_bytes_; }
    // "bytes 1234  decoded 56  lost 0  checksum 0  gaps 0  last packet 0.3 s ago"
    std::string status_line() const;
    // The files finished so far, in order.
    const std::vector<std::string>& finished() const { return finished_; }
    // The name a rotated file takes: NAME_20270104T0600Z.txt (seconds when the interval is not
    // whole minutes).
    static std::string rotated_name(const std::string& target, vx::core::UtcMs first, std::int64_t rotate_s);
    // Where an unfinished file of an earlier run is set aside: run.txt.part ->
    // run.20270104T061500Z.recovered.txt, named by when it was last written.
    static std::string recovered_name(const std::string& target, vx::core::UtcMs last_written);

private:
    struct Output;
    struct Segment;

    void say(const std::string& text);
    // The first packets are from the meter the device file describes; false ends the run.
    bool check_meter();
    // Bytes but no packet for a moment: a stream of the other model says which meter it is.
    bool check_stream_model(double now);
    void open_port(double now);
    void port_gone(double now, vx::core::UtcMs utc, const std::string& why);
    void write_samples(vx::core::UtcMs utc);
    void write_capture(std::size_t upto);
    Segment& segment_for(vx::core::UtcMs utc);
    void close_segment();
    void open_output(Output& out, const std::string& name, bool text);
    void write_to(Output& out, const char* bytes, std::size_t n);
    void stop_output(Output& out, const std::string& why);
    void set_aside_leftovers();
    void check_free_space(double now);
    void sync_files();
    bool all_stopped() const;

    LoggerOptions opt_;
    std::unique_ptr<parent_reader> reader_;
    VXH_Data data_;
    PortOpen open_;
    PortCheck port_check_;
    LoggerClock clock_;
    std::ostream& log_;

    std::unique_ptr<vx::instrument::ByteSource> source_;
    std::unique_ptr<Segment> segment_;
    std::vector<std::string> finished_;
    std::vector<std::uint8_t> tail_;  // bytes from stream position tail_start_ not yet in a capture
    std::size_t tail_start_ = 0, fed_ = 0, last_step_bytes_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> head_;  // the stream's first bytes, while no packet has decoded
    LoggerCounts counts_;
    int rc_ = 0;
    bool started_ = false, checked_ = false, in_gap_ = false, open_failure_said_ = false, port_lost_said_ = false;
    double started_at_ = 0, last_bytes_ = 0, last_packet_ = 0, first_bytes_ = -1, next_retry_ = 0;
    double last_sync_ = 0;
    vx::core::FreeSpaceWatch space_;
    std::string last_error_;
    // The meter's clock against UTC over the stretch since the link last came back.
    std::optional<vx::core::UtcPoint> stretch_first_, stretch_last_;
    std::int64_t last_index_second_ = INT64_MIN;
};

}  // namespace vx::cli
