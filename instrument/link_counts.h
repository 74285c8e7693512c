#pragma once
// What a run has had from its meter so far, as the logger's summary and both status lines give
// it: every packet that did not decode is lost, whatever the cause.

#include <cstdint>
#include <optional>
#include <string>

class parent_reader;

namespace vx::instrument {

struct LinkCounts {
    std::uint64_t bytes = 0, samples = 0, packets = 0, lost = 0, checksum = 0, missing = 0, gaps = 0;
    // The reader's own counts of packets, lost records, checksum failures and missing packets.
    void take_from(const parent_reader& reader);
};

// "bytes 1234  decoded 56  lost 0  checksum 0  gaps 0  last packet 0.3 s ago"; "none yet" for
// the last packet before any decoded.
std::string link_status(const LinkCounts& counts, double since_last_packet_s);

}  // namespace vx::instrument
