#pragma once
// Reader of the nine-wavelength meter: 00 FF 00 FF framed packets of 637 bytes, each holding
// ten sample groups of 18 channels, decoded into ten calibrated samples.

#include <cstddef>
#include <cstdint>

#include "reader.h"

class vxn_reader : public parent_reader {
public:
    // Framing: 0 sync search, 1 header, 2 sample groups, 3 references and checksum, 4 decode.
    int mode = 0;
    std::size_t read_pos = 0;      // stream position of the next byte to take
    std::size_t packet_start = 0;
    std::size_t checksum_end = 0;  // where the current packet's checksum begins
    packet current_packet;         // the packet being filled
    int group_count = 0;           // sample groups read from the current packet
    // A replay goes on past a false sync whose record length is wrong, counting it as a lost
    // record, where a live run reports it (and goes on with the next bytes).
    bool go_on_past_bad_length = false;

    vxn_reader();

    vx::core::MeterModel model() const override { return vx::core::MeterModel::vxn; }

protected:
    // Throws vx::Error "This is an vxh meter, not an vxn!" or "Pack record length not correct";
    // the bytes stay and the next call goes on from where this one stopped.
    void frame() override;
    void reset_framing() override;

public:
    std::size_t undecided_from() const override {
        // Outside a packet only the bytes of a sync the search is part way through are undecided.
        return mode >= 1 ? packet_start : read_pos - std::min<std::size_t>(read_pos, static_cast<std::size_t>(match_state_));
    }

private:
private:
    // False for a record length that is not the packet's; the search then resumes after the sync.
    bool read_header();
    void read_group();
    void read_references();
    void decode();
    const std::uint8_t* byte_at(std::size_t pos) const { return window() + (pos - window_start()); }

    int match_state_ = 0;  // progress through the sync pattern, kept between calls
    // Time axis of the run, restarted with the stream (not when a logger empties the samples
    // it has written).
    bool timing_started_ = false;
    std::uint32_t wraps_ = 0;
    std::uint32_t previous_counter_ = 0;
    // The last sample group's counter of the newest decoded packet, to count the packets between
    // it and the next one.
    bool have_last_counter_ = false;
    std::uint32_t last_counter_ = 0;
    std::uint64_t failed_at_last_ = 0;  // packets counted lost or failed when it was decoded
    void count_missing(const packet& pk);
};
