#pragma once
// Reader of the hyperspectral meter: FF 00 FF 00 framed packets of 35 + 8n bytes, each decoded
// into one calibrated sample when the next packet's sync arrives (the last one of a stream
// when the stream ends).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "reader.h"

class vxh_reader : public parent_reader {
public:
    // Index in received of the first sync byte of the packet being collected, and of the sync
    // that ended the last decoded one. Indices are byte counts, so a run may pass 2 GB.
    std::size_t packet_start = 0;
    std::size_t next_sync = 0;
    int sync_state = 0;  // progress through the sync pattern, 0 to 3
    // Why the last lost packet was lost; the count on the progress label is what users see.
    std::string_view last_failure;

    vxh_reader() : parent_reader(2048) {}

    vx::core::MeterModel model() const override { return vx::core::MeterModel::vxh; }

protected:
    void frame() override;
    void reset_framing() override;
    void decode_last() override;

private:
    enum class Outcome { decoded, dropped, lost };
    Outcome decode(std::size_t p);
    void frame_packets();
    void report_lost();
    // The counts of the newest decoded packet, from its bytes: only the newest keeps them, so
    // a tick's or a replay chunk's earlier packets never store theirs.
    void fill_newest_counts();

    // The device file's compensation tables laid out for the decoder, rebuilt when the device
    // file is another or was loaded again.
    class Compensation {
    public:
        // Each channel's compensation at every one of n positions at the span's temperature.
        void values(const devfile& dev, std::uint64_t loads, const devfile::BinSpan& span, std::size_t n, double* dt_a,
                    double* dt_c);

    private:
        const devfile* source_ = nullptr;
        std::uint64_t loads_ = 0;
        std::size_t n_ = 0, bins_ = 0, size_a_ = 0, size_c_ = 0, rows_a_ = 0, rows_c_ = 0;
        std::vector<double> by_bin_a_, by_bin_c_;
    };
    static constexpr std::size_t no_counts = static_cast<std::size_t>(-1);

    std::size_t scan_pos_ = 0;    // next byte the sync search examines
    bool length_known_ = false;   // the collected packet's wavelength count has arrived
    std::vector<double> scratch_;  // a packet's logarithms and compensations, per channel
    Compensation compensation_;
    std::size_t newest_counts_at_ = no_counts;  // stream position of the packet whose counts wait
};
