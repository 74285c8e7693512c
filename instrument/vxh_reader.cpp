// Hyperspectral reader: framing by sync pattern, checks, and calibration of each packet.

#include "vxh_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "byte_sum.h"
#include "error.h"
#include "task_pool.h"
#include "thermometry.h"

namespace {

constexpr const char* wrong_count_text =
    "vx meter does not have the same number of wavelengths as the device file.";
constexpr const char* pad_text = "Pad byte is not zero.";
constexpr const char* incomplete_text = "Packet is not complete.";

constexpr std::size_t packet_size(std::size_t n) { return 35 + 8 * n; }

inline std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
inline std::uint32_t be24(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16) | be16(p + 1); }
inline std::uint32_t be32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | be24(p + 1); }

// log(k) for every count: a packet's 2n logarithms become table lookups.
const double* log_counts() {
    static const std::vector<double> table = [] {
        std::vector<double> t(65536);
        for (std::size_t k = 0; k < t.size(); ++k) t[k] = std::log(static_cast<double>(k));
        return t;
    }();
    return table.data();
}

// log(sig / ref) of one channel at every wavelength position, from the counts at byte sig and
// ref of each position's eight. sig / ref >= 0.0005 is decided in whole numbers: the same answer
// for every pair of counts (the quotient is never within rounding of 0.0005 unless it is exactly
// that), without a division.
void log_ratios(const std::uint8_t* counts, std::size_t sig, std::size_t ref, std::size_t n, double* out) {
    const double* logs = log_counts();
    static const double log_floor = std::log(0.0005);
    for (std::size_t w = 0; w < n; ++w) {
        const std::uint32_t s = be16(counts + 8 * w + sig), r0 = be16(counts + 8 * w + ref);
        const std::uint32_t r = r0 > 0 ? r0 : 100u;
        const double l = logs[s] - logs[r];
        out[w] = 2000u * s >= r ? l : log_floor;
    }
}

// The header of a packet whose n counts and checksum are all there.
packet header_of(const std::uint8_t* b) {
    packet pk;
    std::memcpy(pk.sync, b, 4);
    pk.record_length = static_cast<std::int32_t>(be16(b + 4));
    pk.header_byte6 = b[6];
    pk.header_byte7 = b[7];
    pk.header_byte8 = b[8];
    pk.serial = static_cast<std::int32_t>(be24(b + 9));
    for (int k = 0; k < 3; ++k) pk.header_words[k] = static_cast<std::int32_t>(be16(b + 12 + 2 * k));
    pk.ext_temp_counts = static_cast<std::int32_t>(be16(b + 18));
    pk.int_temp_counts = static_cast<std::int32_t>(be16(b + 20));
    pk.header_words_22_24[0] = static_cast<std::int32_t>(be16(b + 22));
    pk.header_words_22_24[1] = static_cast<std::int32_t>(be16(b + 24));
    pk.time_stamp = be32(b + 26);
    pk.header_byte30 = b[30];
    pk.wavelength_count = b[31];
    const std::size_t n = b[31];
    pk.checksum = static_cast<std::int32_t>(be16(b + 32 + 8 * n));
    pk.pad = b[32 + 8 * n + 2];
    pk.ext_temp = thermometry::vxh_external(pk.ext_temp_counts);
    return pk;
}

// offset - log(sig / ref) / path + compensation, for one channel: the division stays (its
// rounding is the result's), and the loop has no branch, so it runs several values at once.
void calibrate(const double* __restrict offsets, const double* __restrict logs, const double* __restrict dt,
               double path, std::size_t n, double* __restrict out) {
    for (std::size_t w = 0; w < n; ++w) out[w] = offsets[w] - logs[w] / path + dt[w];
}

}  // namespace

void vxh_reader::reset_framing() {
    synced = false;
    sync_state = 0;
    scan_pos_ = 0;
    length_known_ = false;
    packet_start = 0;
    next_sync = 0;
    newest_counts_at_ = no_counts;
}

void vxh_reader::frame() {
    frame_packets();
    fill_newest_counts();
}

vxh_reader::Framing vxh_reader::framing() const {
    return {synced, sync_state, length_known_, scan_pos_, packet_start, next_sync};
}

void vxh_reader::set_framing(const Framing& f) {
    synced = f.synced;
    sync_state = f.sync_state;
    length_known_ = f.length_known;
    scan_pos_ = f.scan_pos;
    packet_start = f.packet_start;
    next_sync = f.next_sync;
}

template <class Take, class Found>
void vxh_reader::frame_span(Framing& f, const std::uint8_t* w, std::size_t base, std::size_t size, std::size_t most,
                            Take take, Found found) {
    auto byte = [&](std::size_t pos) { return w[pos - base]; };
    for (;;) {
        if (f.synced && !f.length_known) {
            // When the search went on inside a damaged packet, a checksum ending in FF with the
            // pad after it reads FF 00 FF 00 two bytes before the true sync. A packet's length
            // never starts with FF, so a sync followed by FF 00 starts two bytes later.
            while (size > f.packet_start + 5 && byte(f.packet_start + 4) == 0xFF && byte(f.packet_start + 5) == 0x00)
                f.packet_start += 2;
            // A sync pattern inside the packet (a checksum ending in FF before the pad and the
            // next sync, or counts that read FF 00 FF 00) must not cut it short, so the search
            // resumes only at the packet's end.
            if (size <= f.packet_start + 31) return;
            // A count above the device file's belongs to no packet this reader decodes; mostly
            // it is a byte of the next packet after one cut short, and skipping by it would
            // pass over the intact packets behind.
            const std::size_t listed = std::min<std::size_t>(byte(f.packet_start + 31), most);
            const std::size_t end = f.packet_start + packet_size(listed);
            if (f.scan_pos < end) {
                f.scan_pos = end;
                f.sync_state = 0;
            }
            f.length_known = true;
        }

        // A byte that breaks the pattern is not taken as the start of a new one.
        std::size_t i = f.scan_pos;
        int st = f.sync_state;
        bool hit = false;
        while (i < size) {
            if (st == 0) {
                const void* ff = std::memchr(w + (i - base), 0xFF, size - i);
                if (ff == nullptr) {
                    i = size;
                    break;
                }
                i = base + static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - w) + 1;
                st = 1;
                continue;
            }
            std::uint8_t b = byte(i++);
            if (b == (st == 2 ? 0xFF : 0x00)) {
                if (++st == 4) {
                    st = 0;
                    hit = true;
                    break;
                }
            } else {
                st = 0;
            }
        }
        f.scan_pos = i;
        f.sync_state = st;
        if (!hit) return;

        const std::size_t at = i - 4;
        if (f.synced) {
            f.next_sync = at;
            take(f.packet_start);
        }
        f.synced = true;
        f.packet_start = at;
        f.length_known = false;
        if (!found(at)) return;
    }
}

void vxh_reader::frame_packets() {
    drop_before(needed_from());
    Framing f = framing();
    frame_span(f, window(), window_start(), stream_end(), device->a_wavelengths.size(),
               [this](std::size_t p) { take(p); }, [](std::size_t) { return true; });
    set_framing(f);
}

std::vector<std::size_t> vxh_reader::frame_whole(vx::core::TaskPool& pool, std::size_t threads) {
    const std::uint8_t* w = window();
    const std::size_t start = window_start(), end = stream_end(), most = device->a_wavelengths.size();
    // Each piece is framed from a fresh search at its start. Nothing in it depends on where the
    // framing stood before but the state it starts from, and the state right after a sync is
    // found is the sync's position alone: so where the true framing, carried on into a piece,
    // finds a sync the piece's framing found too, the piece's framing is the true one from
    // there on. Mostly that is the first whole packet of the piece.
    struct Piece {
        std::size_t to = 0;
        Framing f;
        std::vector<std::size_t> packets;  // what the piece's framing took, in order
        std::vector<std::size_t> syncs;    // where it found a sync, in order
        std::vector<std::size_t> taken;    // packets taken by then, for each sync
    };
    const std::size_t count = framing_pieces > 0 ? std::min(framing_pieces, std::max<std::size_t>(end - start, 1))
                                                 : std::clamp<std::size_t>((end - start) >> 20, 1, threads);
    std::vector<Piece> pieces(count);
    auto frame_piece = [&](std::size_t k) {
        Piece& piece = pieces[k];
        const std::size_t from = start + (end - start) * k / count;
        piece.to = start + (end - start) * (k + 1) / count;
        if (k == 0) piece.f = framing();
        else piece.f.scan_pos = from;
        const std::size_t expected = (piece.to - from) / packet_size(most) + 2;
        piece.packets.reserve(expected);
        if (k > 0) {
            piece.syncs.reserve(expected);
            piece.taken.reserve(expected);
        }
        frame_span(piece.f, w, start, piece.to, most, [&](std::size_t p) { piece.packets.push_back(p); },
                   [&](std::size_t at) {
                       if (k > 0) {
                           piece.syncs.push_back(at);
                           piece.taken.push_back(piece.packets.size());
                       }
                       return true;
                   });
    };
    if (threads > 1) {
        vx::core::run_split(pool, count, frame_piece);
    } else {
        for (std::size_t k = 0; k < count; ++k) frame_piece(k);
    }

    Framing f = pieces[0].f;
    std::vector<std::size_t> ends = std::move(pieces[0].packets);
    for (std::size_t k = 1; k < count; ++k) {
        Piece& piece = pieces[k];
        std::size_t next = 0, met = SIZE_MAX;
        frame_span(f, w, start, piece.to, most, [&](std::size_t p) { ends.push_back(p); },
                   [&](std::size_t at) {
                       while (next < piece.syncs.size() && piece.syncs[next] < at) ++next;
                       if (next == piece.syncs.size() || piece.syncs[next] != at) return true;
                       met = next;
                       return false;
                   });
        if (met == SIZE_MAX) continue;  // carried on through the whole piece
        ends.insert(ends.end(), piece.packets.begin() + static_cast<std::ptrdiff_t>(piece.taken[met]),
                       piece.packets.end());
        // The sync that ended the last packet: the piece's, when it ended one after they met.
        const std::size_t ended = f.next_sync;
        f = piece.f;
        if (piece.packets.size() == piece.taken[met]) f.next_sync = ended;
    }
    set_framing(f);
    if (last_is_whole()) {
        ends.push_back(packet_start);
        end_packet();
    }
    return ends;
}

std::size_t vxh_reader::needed_from() const {
    // Nothing before the packet being collected is looked at again; without one, nothing
    // before the search but the pattern it may be part way through.
    return synced ? packet_start : scan_pos_ - std::min<std::size_t>(scan_pos_, 4);
}

void vxh_reader::take(std::size_t p) {
    const Outcome o = decode(p);
    if (o == Outcome::lost) ++lost_count;
    else if (o == Outcome::dropped) ++checksum_failures;
    report_lost();
}

void vxh_reader::report_lost() {
    if (!status_wanted) return;
    StatusLine label;
    label.sint(lost_count).text(" of ").sint(lost_count + static_cast<std::int32_t>(samples.size()));
    status->progress(label.text(" records lost").view());
}

bool vxh_reader::last_is_whole() const {
    if (!synced) return false;
    const std::size_t size = stream_end();
    // A packet cut short by the end of the stream is not the meter's fault: neither decoded
    // nor counted.
    return size >= packet_start + 32 &&
           size >= packet_start + packet_size(window()[packet_start + 31 - window_start()]);
}

void vxh_reader::end_packet() {
    // Whatever follows starts a new packet; this one is never decoded twice.
    synced = false;
    sync_state = 0;
    length_known_ = false;
    scan_pos_ = stream_end();
    packet_start = stream_end();
}

void vxh_reader::decode_last() {
    if (!last_is_whole()) return;
    take(packet_start);
    fill_newest_counts();
    end_packet();
}

vxh_reader::Verdict vxh_reader::judge(const std::uint8_t* b, std::size_t avail) const {
    if (avail < 32) return {Outcome::lost, incomplete_text, false};
    const devfile& dev = *device;
    const std::size_t n = b[31];
    if (n != dev.a_wavelengths.size() || dev.a_offsets.size() < n || dev.c_offsets.size() < n)
        return {Outcome::lost, wrong_count_text, false};
    if (avail < packet_size(n)) return {Outcome::lost, incomplete_text, true};
    const std::uint8_t* counts = b + 32;
    if (counts[8 * n + 2] != 0) return {Outcome::lost, pad_text, true};
    if ((vx::instrument::byte_sum(b, 32 + 8 * n) & 0xFFFFu) != be16(counts + 8 * n)) return {Outcome::dropped, {}, true};
    return {Outcome::decoded, {}, true};
}

void vxh_reader::note(const std::uint8_t* b, std::size_t avail, const Verdict& v) {
    if (avail >= 32) decoded_serial = static_cast<std::int32_t>(be24(b + 9));
    if (v.count_known) num_wavelengths = static_cast<std::int32_t>(b[31]);
    if (v.outcome == Outcome::lost) last_failure = v.failure;
}

void vxh_reader::calibrate_packet(const std::uint8_t* b, vx::core::SampleRef sample, Workspace& ws) const {
    const devfile& dev = *device;
    const std::size_t n = b[31];
    const double t_int = thermometry::vxh_internal(be16(b + 20));
    // Every wavelength of the packet shares one temperature, so one bin lookup serves them all.
    const devfile::BinSpan span = std::isfinite(t_int) ? dev.bin_span(t_int) : devfile::BinSpan{};
    if (ws.scratch.size() < 4 * n) ws.scratch.resize(4 * n);
    double* log_c = ws.scratch.data();
    double* log_a = log_c + n;
    double* dt_c = log_a + n;
    double* dt_a = dt_c + n;
    ws.compensation.values(dev, device_loads(), span, n, dt_a, dt_c);
    const std::uint8_t* counts = b + 32;
    log_ratios(counts, 4, 0, n, log_c);
    log_ratios(counts, 6, 2, n, log_a);
    sample.time_ms = static_cast<double>(be32(b + 26));
    calibrate(dev.c_offsets.data(), log_c, dt_c, dev.path_length, n, sample.c.data());
    calibrate(dev.a_offsets.data(), log_a, dt_a, dev.path_length, n, sample.a.data());
}

void vxh_reader::keep_packet(packet&& pk, std::size_t n) {
    if (!keep_packets) packets.clear();
    grow_with_stream(packets, 1, packet_size(n));
    if (!packets.empty()) release_counts(packets.back());
    packets.push_back(std::move(pk));
}

vxh_reader::Outcome vxh_reader::decode(std::size_t p) {
    const std::uint8_t* b = window() + (p - window_start());
    const std::size_t avail = stream_end() - p;
    const Verdict v = judge(b, avail);
    note(b, avail, v);
    if (v.outcome != Outcome::decoded) return v.outcome;

    const devfile& dev = *device;
    const std::size_t n = b[31];
    packet pk = header_of(b);
    if (!packets.empty()) {
        // The previous packet gives up its counts' room (see release_counts): the newest packet's
        // are filled in once the bytes at hand are framed (fill_newest_counts).
        packet& prev = packets.back();
        pk.c_ref.swap(prev.c_ref);
        pk.a_ref.swap(prev.a_ref);
        pk.c_sig.swap(prev.c_sig);
        pk.a_sig.swap(prev.a_sig);
    }
    // The packet is whole and checked: its sample is calibrated in its place in the store.
    calibrate_packet(b, samples.append(n, n), work_);
    newest_counts_at_ = p;
    ++packets_decoded;
    const double ext_temp = pk.ext_temp;
    const auto serial = static_cast<std::uint32_t>(pk.serial);
    const std::uint32_t stamp = pk.time_stamp - time_ref;
    keep_packet(std::move(pk), n);
    if (!status_wanted) return Outcome::decoded;

    {
        StatusLine l;
        status->time_stamp(l.text("Time stamp: ").uint(stamp).view());
    }
    {
        StatusLine l;
        l.text("vxh").uint(serial, 3);
        if (static_cast<std::int32_t>(serial) != dev.serial_number)
            l.text("\tSerial number of devfile: ").uint(static_cast<std::uint32_t>(dev.serial_number));
        status->serial(l.view());
    }
    {
        StatusLine l;
        status->internal_temp(l.text("Internal temperature: ").fixed1(thermometry::vxh_internal(be16(b + 20))).view());
    }
    {
        StatusLine l;
        status->external_temp(l.text("External temperature: ").fixed1(ext_temp).view());
    }
    return Outcome::decoded;
}

void vxh_reader::decode_whole(const std::uint8_t* bytes, std::size_t size, std::size_t threads) {
    // Labels follow the stream packet by packet, and lent bytes must start where the window ends.
    if (status_wanted || stream_end() != window_start() || size == 0)
        return parent_reader::decode_whole(bytes, size, threads);
    const std::size_t start = window_start(), end = start + size;
    lend(bytes, size);
    // The framing alone finds every packet (it looks at a few bytes of each), as feeding the
    // stream and ending it would.
    threads = std::max<std::size_t>(threads, 1);
    vx::core::TaskPool pool(threads - 1);
    const std::vector<std::size_t> framed = frame_whole(pool, threads);

    // Each packet's sample has its place, so the threads calibrate into the store side by side;
    // the places of packets that fail are closed up afterwards.
    const std::size_t n = device->a_wavelengths.size();
    samples.set_width(n, n);
    const bool wider = samples.width_a() != n || samples.width_c() != n;
    const std::size_t base = samples.append_full(framed.size());
    std::vector<std::uint8_t> decoded(framed.size());
    const std::size_t parts = std::clamp<std::size_t>(framed.size() / 2048, 1, threads);
    auto part = [&](std::size_t k) {
        Workspace ws;
        const std::size_t from = framed.size() * k / parts, to = framed.size() * (k + 1) / parts;
        for (std::size_t i = from; i < to; ++i) {
            const std::uint8_t* b = bytes + (framed[i] - start);
            if (judge(b, end - framed[i]).outcome != Outcome::decoded) continue;
            if (wider) samples.shorten(base + i, n, n);
            calibrate_packet(b, samples[base + i], ws);
            decoded[i] = 1;
        }
    };
    vx::core::run_split(pool, parts, part);

    // What decoding them one by one leaves, in stream order. Of a decoded packet the reader
    // keeps only the serial number and the wavelength count, which the last packets set.
    std::size_t newest = framed.size(), kept = 0;
    for (std::size_t i = 0; i < framed.size(); ++i) {
        const std::uint8_t* b = bytes + (framed[i] - start);
        if (decoded[i]) {
            newest = i;
            ++kept;
            if (keep_packets) keep_packet(header_of(b), n);
            continue;
        }
        const Verdict v = judge(b, end - framed[i]);
        note(b, end - framed[i], v);
        if (v.outcome == Outcome::lost) ++lost_count;
        else if (v.outcome == Outcome::dropped) ++checksum_failures;
    }
    if (newest + 1 == framed.size()) note(bytes + (framed[newest] - start), end - framed[newest], {Outcome::decoded, {}, true});
    else if (kept > 0) num_wavelengths = static_cast<std::int32_t>(n);
    packets_decoded += kept;
    if (newest < framed.size()) {
        if (!keep_packets) keep_packet(header_of(bytes + (framed[newest] - start)), n);
        newest_counts_at_ = framed[newest];
        fill_newest_counts();
    }
    if (kept < framed.size()) {
        std::vector<std::size_t> rows;
        rows.reserve(kept);
        for (std::size_t i = 0; i < framed.size(); ++i)
            if (decoded[i]) rows.push_back(base + i);
        samples.keep(rows, base);
    }
    end_lending(needed_from());
}

void vxh_reader::fill_newest_counts() {
    if (newest_counts_at_ == no_counts || packets.empty()) return;
    const std::size_t p = newest_counts_at_;
    newest_counts_at_ = no_counts;
    if (p < window_start() || p + 32 > stream_end()) return;
    const std::uint8_t* counts = window() + (p - window_start()) + 32;
    const std::size_t n = window()[p - window_start() + 31];
    if (p + packet_size(n) > stream_end()) return;
    packet& pk = packets.back();
    pk.c_ref.resize(n);
    pk.a_ref.resize(n);
    pk.c_sig.resize(n);
    pk.a_sig.resize(n);
    for (std::size_t w = 0; w < n; ++w) {
        const std::uint8_t* q = counts + 8 * w;
        pk.c_ref[w] = static_cast<std::uint16_t>(be16(q));
        pk.a_ref[w] = static_cast<std::uint16_t>(be16(q + 2));
        pk.c_sig[w] = static_cast<std::uint16_t>(be16(q + 4));
        pk.a_sig[w] = static_cast<std::uint16_t>(be16(q + 6));
    }
}

void vxh_reader::Compensation::values(const devfile& dev, std::uint64_t loads, const devfile::BinSpan& span,
                                      std::size_t n, double* dt_a, double* dt_c) {
    const std::size_t nb = dev.num_tempbins;
    if (source_ != &dev || loads_ != loads || n_ != n || bins_ != nb || size_a_ != dev.temp_adjustments_a.size() ||
        size_c_ != dev.temp_adjustments_c.size()) {
        // Bin-major: the values of one bin at every position lie side by side.
        auto lay_out = [&](const std::vector<double>& table, std::vector<double>& out, std::size_t& rows) {
            rows = nb == 0 ? 0 : std::min(table.size() / nb, n);
            out.assign(nb * rows, 0.0);
            for (std::size_t w = 0; w < rows; ++w)
                for (std::size_t b = 0; b < nb; ++b) out[b * rows + w] = table[w * nb + b];
        };
        lay_out(dev.temp_adjustments_a, by_bin_a_, rows_a_);
        lay_out(dev.temp_adjustments_c, by_bin_c_, rows_c_);
        source_ = &dev;
        loads_ = loads;
        n_ = n;
        bins_ = nb;
        size_a_ = dev.temp_adjustments_a.size();
        size_c_ = dev.temp_adjustments_c.size();
    }
    // The row's value at the span, 0 past the rows the table has (see devfile::span_value).
    auto channel = [&](const std::vector<double>& by_bin, std::size_t rows, double* __restrict out) {
        const std::size_t m = span.valid ? rows : 0;
        if (m > 0) {
            const double* __restrict lo = by_bin.data() + span.lo * rows;
            const double* __restrict hi = by_bin.data() + span.hi * rows;
            if (span.lo == span.hi) {
                for (std::size_t w = 0; w < m; ++w) out[w] = lo[w];
            } else {
                const double f = span.f;
                for (std::size_t w = 0; w < m; ++w) out[w] = lo[w] + f * (hi[w] - lo[w]);
            }
        }
        for (std::size_t w = m; w < n; ++w) out[w] = 0.0;
    };
    channel(by_bin_a_, rows_a_, dt_a);
    channel(by_bin_c_, rows_c_, dt_c);
}
