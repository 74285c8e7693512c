/*
 * Carries one run's port through failures and silences, and keeps the run's counts and clock index
 * beside it. Each tick, watch either retries a dropped source or drops one that reports itself
 * lost, while watch_silence handles a port that is open but quiet. Both open a gap and share one
 * retry time, and a gap closes only when took_samples sees new samples, not when the port opens.
 * Totals add what fold put aside to what the reader still holds, so fold has to run before the
 * reader is emptied.
 */
#include "meter_link.h"

#include "error.h"
#include "numfmt.h"
#include "reader.h"

namespace vx::app {

using vx::core::UtcMs;

namespace {

std::string stamp(UtcMs utc) { return vx::core::format_utc(utc, false) + ": "; }

// Rounds down for times before 1970 too, where plain division would round towards zero: -1500 ms
// gives -2, 1500 ms gives 1.
std::int64_t utc_second(UtcMs utc) { return utc / 1000 - ((utc % 1000 != 0) && utc < 0); }

}  // namespace

MeterLink::MeterLink(std::string port_name, vx::instrument::ReturningPort port, Say say)
    : name_(std::move(port_name)), port_(std::move(port)), say_(std::move(say)) {}

void MeterLink::gone(parent_reader& reader, std::time_t t, UtcMs utc, const std::string& why) {
    reader.drop_source();
    // A loss that follows the silence message is still said, because silence sets in_gap_ but
    // leaves gone_said_ false.
    if (!in_gap_ || !gone_said_) say_(stamp(utc) + why + " Retrying every second; the files stay open.");
    gone_said_ = true;
    in_gap_ = true;
    next_retry_ = t + 1;
}

void MeterLink::reopen(parent_reader& reader, std::time_t t, UtcMs utc) {
    if (t < next_retry_) return;
    // Moved on before the attempt, so a failed opening also waits: after a try at t = 100 the next
    // comes at 101.
    next_retry_ = t + 1;
    try {
        // in_gap_ stays set here, since an open port may still send nothing. If open() throws, the
        // flags below keep their values.
        reader.resume(port_.open());
        open_failure_said_ = false;
        gone_said_ = false;
        if (!port_.moved().empty()) say_(stamp(utc) + port_.moved());
        say_(stamp(utc) + name_ + " is open again.");
    } catch (const vx::Error& e) {
        if (open_failure_said_) return;
        // "Could Not Open COMk" names the program's port number: the system's reason after it
        // says more.
        std::string why = e.what();
        // Keeps only the second line of the message: "A\nB\nC" gives "B". A message without a line
        // break is used whole.
        if (const auto nl = why.find('\n'); nl != std::string::npos) {
            const auto end = why.find('\n', nl + 1);
            why = why.substr(nl + 1, end == std::string::npos ? std::string::npos : end - nl - 1);
        }
        say_(stamp(utc) + "Reopening " + name_ + " failed (" + why + "); still trying every second.");
        open_failure_said_ = true;
    }
}

void MeterLink::watch(parent_reader& reader, std::size_t got, std::time_t t, UtcMs utc) {
    // Counted before the source is checked, so bytes read in the tick that finds the port lost are
    // included.
    bytes_ += got;
    if (!reader.source()) {
        reopen(reader, t, utc);
        return;
    }
    if (reader.source()->lost()) gone(reader, t, utc, name_ + " went away.");
}

void MeterLink::watch_silence(parent_reader& reader, long quiet, std::time_t t, UtcMs utc) {
    if (!reader.source()) return;  // gone: watch opens it again
    // Strictly more than silence_s: 10 s is still quiet, 11 s is a gap. in_gap_ keeps the line
    // from repeating on later ticks.
    if (quiet > silence_s && !in_gap_) {
        say_(stamp(utc) + "no data from " + name_ + " for " + std::to_string(quiet) +
             " s; waiting for it, the files stay open.");
        in_gap_ = true;
        next_retry_ = t + 1;
    } else if (quiet >= 1 && t >= next_retry_) {
        next_retry_ = t + 1;
        // Silent, and its device is gone or another one: open it again by its name.
        if (!port_.still_there()) gone(reader, t, utc, name_ + " is no longer the device that was opened.");
    }
}

void MeterLink::took_samples(const parent_reader& reader, UtcMs utc) {
    const std::size_t n = reader.samples.size();
    if (n < seen_) seen_ = 0;  // the reader was emptied
    if (n == seen_) return;
    const double last = reader.samples[n - 1].time_ms;
    seen_ = n;
    if (in_gap_) {
        in_gap_ = false;
        ++gaps_;
        // Drift is measured within one unbroken stretch, so the next sample becomes its new start.
        stretch_first_.reset();
        say_(stamp(utc) + "data again from " + name_ + "; gap " + std::to_string(gaps_) + " recorded.");
    }
    // The newest sample's packet was complete now; the older ones of this tick earlier.
    if (!stretch_first_) stretch_first_ = vx::core::UtcPoint{last, utc};
    stretch_last_ = vx::core::UtcPoint{last, utc};
    // Several ticks in one UTC second give one index line. The INT64_MIN start value lets the
    // first sample through.
    if (index_ && utc_second(utc) != index_second_) {
        index_second_ = utc_second(utc);
        index_->stream() << vx::core::utc_index_line(last, utc);
        if (!index_->flush()) {
            say_(stamp(utc) + "Unable to write " + index_name_ + "; the recording goes on without it.");
            stop_index();
        }
    }
}

// Bytes and gaps are left out because the link counts them itself and emptying the reader doesn't
// touch them.
void MeterLink::fold(const parent_reader& reader) {
    vx::instrument::LinkCounts now;
    now.take_from(reader);
    kept_.samples += reader.samples.size();
    kept_.packets += now.packets;
    kept_.lost += now.lost;
    kept_.checksum += now.checksum;
    kept_.missing += now.missing;
    // Without this, a reader refilled to exactly the old number of samples would look unchanged.
    seen_ = 0;
}

void MeterLink::record_index(const std::string& raw_path) {
    stop_index();
    index_name_ = vx::core::utc_index_path(raw_path);
    index_second_ = INT64_MIN;
    try {
        index_.emplace(index_name_);
        index_->keep_if_interrupted();
        index_->stream() << vx::core::utc_index_header();
    } catch (const vx::Error& e) {
        // The failure may come after the file was opened, so the index is dropped to keep
        // took_samples from writing to it.
        index_.reset();
        say_(std::string(e.what()) + " (" + index_name_ + "); the recording goes on without it.");
    }
}

std::string MeterLink::stop_index() {
    std::string kept;
    // The path has to be taken before the reset destroys the file object.
    if (index_) kept = index_->keep_partial();
    index_.reset();
    return kept;
}

std::string MeterLink::finish_index() {
    if (!index_) return {};
    std::string failed;
    try {
        index_->commit();
    } catch (const vx::Error& e) {
        // What reached the disk stays, under the name it was written to.
        failed = std::string(e.what()) + " (" + index_name_ + "); what it holds is in " + index_->keep_partial() + ".";
    }
    index_.reset();
    return failed;
}

vx::instrument::LinkCounts MeterLink::counts(const parent_reader& reader) const {
    vx::instrument::LinkCounts c;
    c.take_from(reader);
    c.bytes = bytes_;
    // With 500 samples folded and 20 in the reader this gives 520.
    c.samples = kept_.samples + reader.samples.size();
    c.packets += kept_.packets;
    c.lost += kept_.lost;
    c.checksum += kept_.checksum;
    c.missing += kept_.missing;
    c.gaps = gaps_;
    return c;
}

std::string MeterLink::status(const parent_reader& reader, double since_last_packet_s) const {
    return vx::instrument::link_status(counts(reader), since_last_packet_s);
}

std::string MeterLink::summary(const parent_reader& reader) const {
    const vx::instrument::LinkCounts c = counts(reader);
    std::string text = "samples " + std::to_string(c.samples) + "  bytes " + std::to_string(c.bytes) + "  lost records " +
                       std::to_string(c.lost) + "  checksum failures " + std::to_string(c.checksum) +
                       "  missing packets " + std::to_string(c.missing) + "  gaps " + std::to_string(c.gaps);
    if (stretch_first_ && stretch_last_)
        if (const std::string drift = vx::core::clock_drift_text(*stretch_first_, *stretch_last_); !drift.empty())
            text += "; " + drift;
    return text;
}

}  // namespace vx::app
