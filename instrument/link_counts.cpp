/*
 * Copies a reader's packet counters into a plain struct and formats such counts as one status
 * line.
 */
#include "link_counts.h"

#include "numfmt.h"
#include "reader.h"

namespace vx::instrument {

// Leaves bytes, samples and gaps as they were.
void LinkCounts::take_from(const parent_reader& reader) {
    packets = reader.packets_decoded;
    // Already includes the next two: lost_count 2, checksum 1, missing 3 give 6.
    lost = reader.lost_records();
    checksum = reader.checksum_failures;
    missing = reader.missing_packets;
}

std::string link_status(const LinkCounts& c, double since_last_packet_s) {
    return "bytes " + std::to_string(c.bytes) + "  decoded " + std::to_string(c.samples) + "  lost " +
           std::to_string(c.lost) + "  checksum " + std::to_string(c.checksum) + "  gaps " + std::to_string(c.gaps) +
           "  last packet " + (c.packets == 0 ? std::string("none yet") : vx::fmt_f(since_last_packet_s, 1) + " s ago");
}

}  // namespace vx::instrument
