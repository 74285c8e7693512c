#pragma once
// Readers turn the meter's byte stream into decoded samples: the framing of both packet
// formats, and the decoders of the hyperspectral (vxh) and nine-wavelength (vxn) meters.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_record.h"
#include "byte_source.h"
#include "devfile.h"
#include "error.h"
#include "vxh_data.h"

// Status texts for the live acquisition panel. The panel implements it; the default does
// nothing, so a replay or the command line needs none.
class ACR_Helper {
public:
    virtual ~ACR_Helper() = default;
    virtual void progress(std::string_view) {}
    virtual void internal_temp(std::string_view) {}
    virtual void external_temp(std::string_view) {}
    virtual void serial(std::string_view) {}
    virtual void time_stamp(std::string_view) {}
};

// A status text assembled without the C library's locale-dependent formatting or a heap
// allocation; the decoders write several per packet.
class StatusLine {
public:
    StatusLine& text(std::string_view s) {
        std::size_t k = std::min(s.size(), sizeof buf_ - len_);
        std::copy_n(s.data(), k, buf_ + len_);
        len_ += k;
        return *this;
    }
    // %u, or %0Nu with min_digits N.
    StatusLine& uint(std::uint32_t v, int min_digits = 1) {
        char tmp[16];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        for (auto d = r.ptr - tmp; d < min_digits; ++d) text("0");
        return text(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
    }
    // %i
    StatusLine& sint(std::int32_t v) {
        char tmp[16];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        return text(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
    }
    // %.1f
    StatusLine& fixed1(double v) {
        char tmp[360];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, 1);
        return text(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
    }
    std::string_view view() const { return std::string_view(buf_, len_); }

private:
    char buf_[400];
    std::size_t len_ = 0;
};

// One decoded instrument packet. Counts are kept as the meter sends them (16-bit), which
// holds them exactly and keeps a long run's packets small.
struct packet {
    std::uint8_t sync[4] = {0, 0, 0, 0};
    std::int32_t record_length = 0;
    std::uint8_t header_byte6 = 0;
    std::int32_t header_byte7 = 0;  // vxn: its header word at offset 16
    std::uint8_t header_byte8 = 0;
    std::int32_t serial = 0;
    std::int32_t header_words[3] = {0, 0, 0};  // offsets 12, 14, 16 (vxn: word 14 in [1])
    std::int32_t ext_temp_counts = 0;
    std::int32_t int_temp_counts = 0;
    std::int32_t header_words_22_24[2] = {0, 0};
    std::uint32_t time_stamp = 0;
    std::int32_t header_byte30 = 0;
    std::int32_t wavelength_count = 0;
    std::vector<std::uint16_t> c_ref, a_ref, c_sig, a_sig;
    std::int32_t checksum = 0;
    std::uint8_t pad = 0;
    std::int32_t vxn_header_words[2] = {0, 0};  // offsets 10 and 12
    double ext_temp = std::numeric_limits<double>::quiet_NaN();
    std::int32_t sample_times[10] = {};
    std::vector<std::int32_t> signals;     // vxn: 10 groups x 18 channels, group-major
    std::vector<std::int32_t> references;  // vxn: 18
};

// The common part of both readers: the byte source, the record of everything received, the
// decoded packets and samples, and the operations every caller drives. A model's reader adds
// only its framing and decoding. The base itself frames nothing: it is the reader the program
// holds before any run.
class parent_reader {
public:
    // Every byte received, unless keep_stream is false.
    vx::instrument::ByteRecord received;
    std::vector<packet> packets;
    std::int32_t num_wavelengths = -1;
    std::int32_t lost_count = 0;
    std::uint32_t time_ref = 0;
    std::unique_ptr<devfile> device = std::make_unique<devfile>();
    bool synced = false;
    // The decoders calibrate straight into it. A data set reading the run shares it
    // (SampleStore::share), so the samples are held once.
    vx::core::SampleStore samples;
    std::int32_t decoded_serial = -1;
    // False keeps no record of the bytes (a replay: the file keeps them).
    bool keep_stream = true;
    // False keeps only the newest packet: a replay reads the samples, not the packets, and a live
    // run reads the newest one (its temperature, its references) while its bytes stay in received.
    bool keep_packets = true;
    std::size_t packets_decoded = 0;
    // Packets that arrived whole but failed their checksum: dropped, and counted apart from
    // lost_count, which the live label shows as it always has.
    std::uint64_t checksum_failures = 0;
    // Packets that never arrived, by the meter's own packet clock (the nine-wavelength meter).
    std::uint64_t missing_packets = 0;
    // Every packet that did not decode, whatever the cause.
    std::uint64_t lost_records() const {
        return static_cast<std::uint64_t>(std::max(lost_count, 0)) + checksum_failures + missing_packets;
    }

    parent_reader() = default;
    virtual ~parent_reader();
    parent_reader(const parent_reader&) = delete;
    parent_reader& operator=(const parent_reader&) = delete;

    // The meter whose packets this reader decodes; unknown for the base, which decodes none.
    virtual vx::core::MeterModel model() const { return vx::core::MeterModel::unknown; }

    // Loads the device file. The loader's message passes on; any other failure reads "Unable to
    // open device file.".
    void load_devfile(const std::string& path);
    // Every byte received, unchanged and in order; "Unable to open file for saving." when the
    // file cannot be made.
    void save_binary(const std::string& path) const;
    void set_port(std::int32_t number) { port_number_ = number; }
    std::int32_t port_number() const { return port_number_; }
    // How start turns the port number into a byte source. Without one, port 0 is the simulated
    // meter and no other port opens.
    void set_port_opener(vx::instrument::PortOpener opener) { opener_ = std::move(opener); }

    // Forgets everything received and opens the port; an opening failure passes on.
    void start();
    // The same with a source the caller opened (a capture file, a test's stream).
    void start(std::unique_ptr<vx::instrument::ByteSource> source);
    // Opens the port as start does, without taking the source: for a caller that opens it its
    // own way (again, after it went away) and hands it to start or resume.
    std::unique_ptr<vx::instrument::ByteSource> open_port() const;
    // The port went away: its source is closed, a failure to close being no news then, and let
    // go; everything received stays.
    void drop_source();
    // The port is back: the stream goes on where it stopped, with everything received and
    // decoded so far. A packet the gap cut short does not decode and counts as lost.
    void resume(std::unique_ptr<vx::instrument::ByteSource> source);
    // Reads what the source holds without waiting, at most `limit` bytes (0: the model's own
    // amount per tick), and frames it. Returns the bytes read.
    std::size_t poll(std::size_t limit = 0);
    // The stream ended: a last packet that arrived whole is decoded (see finish), then the
    // source closes; a failure to close passes on.
    void stop();
    // Appends bytes to what was received and frames and decodes the packets they complete.
    void feed(const std::uint8_t* bytes, long count);
    // No more bytes will come (the end of a capture, Stop): a last packet whose bytes are all
    // there and whose checksum is right is decoded too, not left waiting for a next sync.
    void finish();
    // Drops everything received so far without touching the source.
    void clear_received();
    // About `bytes` more are coming (a capture): the packet list is sized for them at once.
    void expect_bytes(std::size_t bytes) { expected_bytes_ = bytes; }
    // A whole stream held in memory (a capture), fed and ended as feed(bytes, size) and finish()
    // would, with the same samples, counts and packets. A model may decode its packets on up
    // to `threads` threads; the base feeds it in pieces.
    virtual void decode_whole(const std::uint8_t* bytes, std::size_t size, std::size_t threads);

    // Stream position of the first byte of a packet not yet decoded (or of what may still become
    // one): every byte before it belongs to a packet already decoded or to none. A recording cut
    // there keeps each packet whole in one piece.
    virtual std::size_t undecided_from() const { return stream_end(); }

    // The source of the run, or null before the first start.
    const vx::instrument::ByteSource* source() const { return source_.get(); }

    // The status sink; the reader owns it.
    void set_status(std::unique_ptr<ACR_Helper> s) {
        status_wanted = s != nullptr;
        status = s ? std::move(s) : std::make_unique<ACR_Helper>();
    }

protected:
    // poll_limit: the bytes one tick takes, so a backlog in the port is worked off over
    // several ticks.
    explicit parent_reader(std::size_t poll_limit) : poll_limit_(poll_limit) {}

    // Frames and decodes what the window holds beyond what was already framed.
    virtual void frame() {}
    // Forgets the framing of a stream: the next byte starts a new search.
    virtual void reset_framing() {}
    // Decodes a complete last packet the framing still holds (see finish).
    virtual void decode_last() {}

    std::unique_ptr<ACR_Helper> status = std::make_unique<ACR_Helper>();
    bool status_wanted = false;  // nobody reads the texts of the default sink: skip formatting them

    // Room for `extra` more entries. A run's lists grow for hours and are never trimmed, so
    // they grow by half instead of doubling: less memory lies unused at any moment.
    template <class T>
    static void grow_for(std::vector<T>& v, std::size_t extra) {
        if (v.capacity() - v.size() >= extra) return;
        v.reserve(std::max(v.size() + extra, v.capacity() + v.capacity() / 2 + 16));
    }
    // The same for a list with one entry per `bytes_per_entry` bytes of the stream: when the
    // length of the stream is known (expect_bytes), the list takes room for all of it at once.
    template <class T>
    void grow_with_stream(std::vector<T>& v, std::size_t extra, std::size_t bytes_per_entry) {
        if (v.capacity() - v.size() >= extra) return;
        const std::size_t expected = expected_bytes_ / std::max<std::size_t>(bytes_per_entry, 1) + extra;
        if (expected >= v.size() + extra) v.reserve(expected);
        else grow_for(v, extra);
    }
    // Only the newest packet keeps its counts: nothing reads an older packet's, and over a long
    // run they would weigh as much as the samples.
    static void release_counts(packet& p) {
        std::vector<std::uint16_t>().swap(p.c_ref);
        std::vector<std::uint16_t>().swap(p.a_ref);
        std::vector<std::uint16_t>().swap(p.c_sig);
        std::vector<std::uint16_t>().swap(p.a_sig);
        std::vector<std::int32_t>().swap(p.signals);
        std::vector<std::int32_t>().swap(p.references);
    }

    // The bytes the framing still needs, contiguous: those from stream position window_start()
    // to stream_end(). A reader frames them by stream position (its own fields are positions in
    // the whole stream) and says with drop_before what it will not look at again.
    const std::uint8_t* window() const { return view_; }
    std::size_t window_start() const { return window_start_; }
    std::size_t stream_end() const { return window_start_ + window_size_; }
    // Forgets the bytes before stream position pos, once they are enough for the move of the
    // rest to be cheap.
    void drop_before(std::size_t pos) {
        if (view_ != window_.get()) return;  // lent bytes are not the window's to move
        const std::size_t dead = std::min(pos, stream_end()) - std::min(pos, window_start_);
        if (dead < (std::size_t{64} << 10) || 2 * dead < window_size_) return;
        std::memmove(window_.get(), window_.get() + dead, window_size_ - dead);
        window_size_ -= dead;
        window_start_ += dead;
    }

private:
    std::unique_ptr<vx::instrument::ByteSource> source_;
    vx::instrument::PortOpener opener_;
    std::int32_t port_number_ = 0;
    std::size_t poll_limit_ = 2048;
    std::size_t expected_bytes_ = 0;
    // Grows without zeroing: a poll reads straight into its end.
    std::unique_ptr<std::uint8_t[]> window_;
    const std::uint8_t* view_ = nullptr;  // what window() reads: window_, or bytes lent to it
    std::size_t window_start_ = 0, window_size_ = 0, window_room_ = 0;
    // Room for n more bytes at the end of the window.
    std::uint8_t* window_room(std::size_t n);
    // n bytes were written into the room: into the record too, and framed.
    void took(std::size_t n);
    std::uint64_t device_loads_ = 0;

protected:
    // The framing reads `size` bytes the caller holds as the stream that follows what was
    // framed, in place, without a copy (the window must hold no bytes then). end_lending keeps
    // of them in the window what the framing still needs, from stream position `from` on.
    void lend(const std::uint8_t* bytes, std::size_t size);
    void end_lending(std::size_t from);
    // How often a device file was loaded: what a reader derived from one is stale when it changed.
    std::uint64_t device_loads() const { return device_loads_; }
};
