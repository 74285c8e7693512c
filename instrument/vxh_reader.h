#pragma once
// Reader of the hyperspectral meter: FF 00 FF 00 framed packets of 35 + 8n bytes, each decoded
// into one calibrated sample when the next packet's sync arrives (the last one of a stream
// when the stream ends). A whole capture is framed first and its packets then calibrated on
// several threads.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "reader.h"
#include "task_pool.h"

class vxh_reader : public parent_reader {
public:
    // Index in received of the first sync byte of the packet being collected, and of the sync
    // that ended the last decoded one. Indices are byte counts, so a run may pass 2 GB.
    std::size_t packet_start = 0;
    std::size_t next_sync = 0;
    int sync_state = 0;  // progress through the sync pattern, 0 to 3
    // Why the last lost packet was lost; the count on the progress label is what users see.
    std::string_view last_failure;
    // Pieces a whole stream is framed in (decode_whole): 0 takes one per thread, each of at
    // least a megabyte. Tests set more, to frame short streams in many pieces.
    std::size_t framing_pieces = 0;

    vxh_reader() : parent_reader(2048) {}

    vx::core::MeterModel model() const override { return vx::core::MeterModel::vxh; }
    void decode_whole(const std::uint8_t* bytes, std::size_t size, std::size_t threads) override;
    std::size_t undecided_from() const override { return needed_from(); }

protected:
    void frame() override;
    void reset_framing() override;
    void decode_last() override;

private:
    enum class Outcome { decoded, dropped, lost };
    // What the packet at b, with `avail` bytes from its start to the stream's end, comes to
    // before any calibration: why it is lost, and whether its wavelength count is the device
    // file's.
    struct Verdict {
        Outcome outcome;
        std::string_view failure;
        bool count_known;
    };
    Verdict judge(const std::uint8_t* b, std::size_t avail) const;
    // The reader's record of a judged packet: its serial number, wavelength count and failure.
    void note(const std::uint8_t* b, std::size_t avail, const Verdict& v);
    Outcome decode(std::size_t p);
    // The packet at stream position p is complete: decoded and counted.
    void take(std::size_t p);
    // Keeps a decoded packet's header as the newest packet.
    void keep_packet(packet&& pk, std::size_t n);
    // Where the framing of a stream stands (the fields above, as one value).
    struct Framing {
        bool synced = false;
        int sync_state = 0;
        bool length_known = false;
        std::size_t scan_pos = 0, packet_start = 0, next_sync = 0;
    };
    Framing framing() const;
    void set_framing(const Framing& f);
    // Frames the stream from where f stands through position `size`, the byte at `base` being
    // w[0]: take(p) for each packet a sync ends, then found(at) for the sync, which stops the
    // framing by returning false. `most` is the device file's wavelength count.
    template <class Take, class Found>
    static void frame_span(Framing& f, const std::uint8_t* w, std::size_t base, std::size_t size, std::size_t most,
                           Take take, Found found);
    void frame_packets();
    // Frames all the window holds and its end (see finish) in pieces on up to `threads` threads,
    // and gives the stream position of every packet the framing ends, in order.
    std::vector<std::size_t> frame_whole(vx::core::TaskPool& pool, std::size_t threads);
    // The packet being collected is all there, at the end of the stream.
    bool last_is_whole() const;
    // Forgets the packet being collected, as after decoding it.
    void end_packet();
    // The first stream position the framing looks at again.
    std::size_t needed_from() const;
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
    // What calibrating a packet needs beside the device file; one for each thread that does it.
    struct Workspace {
        std::vector<double> scratch;  // a packet's logarithms and compensations, per channel
        Compensation compensation;
    };
    // The sample of a packet judged whole and sound, calibrated into its place.
    void calibrate_packet(const std::uint8_t* b, vx::core::SampleRef sample, Workspace& ws) const;
    static constexpr std::size_t no_counts = static_cast<std::size_t>(-1);

    std::size_t scan_pos_ = 0;    // next byte the sync search examines
    bool length_known_ = false;   // the collected packet's wavelength count has arrived
    Workspace work_;
    std::size_t newest_counts_at_ = no_counts;  // stream position of the packet whose counts wait
};
