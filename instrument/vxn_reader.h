#pragma once
// Reader of the nine-wavelength meter: 00 FF 00 FF framed packets of 637 bytes, each holding
// ten sample groups of 18 channels, decoded into ten calibrated samples.

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader.h"

class vxn_reader : public parent_reader {
public:
    std::int32_t port_number = 0;
    // Framing: 0 sync search, 1 header, 2 sample groups, 3 references and checksum, 4 decode.
    int mode = 0;
    std::size_t read_pos = 0;      // next byte of received to take
    std::size_t packet_start = 0;
    std::size_t checksum_end = 0;  // where the current packet's checksum begins
    packet current_packet;         // the packet being filled
    int group_count = 0;           // sample groups read from the current packet

    vxn_reader();

    void load_devfile(const std::string& path) override;
    void save_binary(const std::string& path) override;
    void set_port(std::int32_t number) override { port_number = number; }
    void start() override;
    void poll() override;
    void stop() override;
    // Throws vx::Error "This is an vxh meter, not an vxn!" or "Pack record length not correct";
    // the bytes stay and the next call goes on from where this one stopped.
    void feed(const std::uint8_t* bytes, long count) override;
    void clear_received() override;

private:
    void reset_framing();
    void read_header();
    void read_group();
    void read_references();
    void decode();

    int match_state_ = 0;  // progress through the sync pattern, kept between calls
    // Time axis of the run, restarted whenever samples is empty.
    std::uint32_t wraps_ = 0;
    std::uint32_t previous_counter_ = 0;
};
