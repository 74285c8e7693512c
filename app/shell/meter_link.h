#pragma once
// The link to the meter during a run in the window: a port that fails or falls silent is said
// once, with its UTC, and opened again every second until it answers, the run and its files
// going on meanwhile; each gap is counted. It also keeps, beside the raw text file, the index of
// the meter's clock against UTC (run.dat -> run.utc) and the clock's drift over the run.

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link_counts.h"
#include "out_file.h"
#include "returning_port.h"
#include "utc_index.h"
#include "utc_time.h"

class parent_reader;

namespace vx::app {

class MeterLink {
public:
    // Each line the link says: the run's log.
    using Say = std::function<void(const std::string& line)>;

    // port_name: what the lines call the port ("/dev/ttyUSB0", "the simulated meter").
    MeterLink(std::string port_name, vx::instrument::ReturningPort port, Say say);

    // The first opening of the port; a failure passes on.
    std::unique_ptr<vx::instrument::ByteSource> open() { return port_.open(); }

    // Every tick, after the reader read `got` bytes: a port that went away is let go, and one
    // that is gone is opened again once a second. t: the window's clock in seconds.
    void watch(parent_reader& reader, std::size_t got, std::time_t t, vx::core::UtcMs utc);
    // A tick of a run whose meter sent nothing for `quiet` seconds: after `silence_s` that is
    // said once and counts as a gap; from a second on, a port whose device path names another
    // device now (or none) is opened again by its name.
    void watch_silence(parent_reader& reader, long quiet, std::time_t t, vx::core::UtcMs utc);
    // A tick of a run: the samples the reader decoded since the last call end a gap, and their
    // newest, whose packet was complete at `utc`, goes to the index once a second.
    void took_samples(const parent_reader& reader, vx::core::UtcMs utc);
    // The reader is about to drop what it holds (a scheduled save): its counts are kept.
    void fold(const parent_reader& reader);

    // The index beside the raw text file being written from now on; a failure is said and the
    // recording goes on without it.
    void record_index(const std::string& raw_path);
    // The raw text file stopped (a full disk): the index stops with it, keeping what it holds.
    // Where that is; empty when no index was being written.
    std::string stop_index();
    // The index being written; empty when none.
    std::string index_name() const { return index_ ? index_name_ : std::string(); }
    // The run ended (Stop, or the program ends during the run): the index takes its name. Says
    // nothing itself, so it needs nothing of its owner: the failure's text, naming where what
    // the index holds stays, or empty.
    std::string finish_index();

    bool in_gap() const { return in_gap_; }
    vx::instrument::LinkCounts counts(const parent_reader& reader) const;
    // "bytes 1234  decoded 56  lost 0  checksum 0  gaps 0  last packet 0.3 s ago"
    std::string status(const parent_reader& reader, double since_last_packet_s) const;
    // The end of a run: its counts, and the meter's clock against UTC since the link last came
    // back.
    std::string summary(const parent_reader& reader) const;

    static constexpr long silence_s = 10;

private:
    void gone(parent_reader& reader, std::time_t t, vx::core::UtcMs utc, const std::string& why);
    void reopen(parent_reader& reader, std::time_t t, vx::core::UtcMs utc);

    std::string name_;
    vx::instrument::ReturningPort port_;
    Say say_;
    vx::instrument::LinkCounts kept_;  // of the reader's contents already dropped
    std::uint64_t bytes_ = 0;
    std::size_t seen_ = 0;  // the reader's samples took_samples has seen
    bool in_gap_ = false, gone_said_ = false, open_failure_said_ = false;
    std::time_t next_retry_ = 0;
    std::uint64_t gaps_ = 0;
    std::optional<vx::core::UtcPoint> stretch_first_, stretch_last_;
    std::optional<vx::OutFile> index_;
    std::string index_name_;
    std::int64_t index_second_ = INT64_MIN;
};

}  // namespace vx::app
