// Hyperspectral reader: framing by sync pattern, checks, and calibration of each packet.

#include "vxh_reader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "byte_sum.h"
#include "error.h"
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

void vxh_reader::frame_packets() {
    // Nothing before the packet being collected is looked at again; without one, nothing
    // before the search but the pattern it may be part way through.
    drop_before(synced ? packet_start : scan_pos_ - std::min<std::size_t>(scan_pos_, 4));
    const std::size_t base = window_start();
    const std::uint8_t* w = window();
    const std::size_t size = stream_end();
    auto byte = [&](std::size_t pos) { return w[pos - base]; };
    for (;;) {
        if (synced && !length_known_) {
            // When the search went on inside a damaged packet, a checksum ending in FF with the
            // pad after it reads FF 00 FF 00 two bytes before the true sync. A packet's length
            // never starts with FF, so a sync followed by FF 00 starts two bytes later.
            while (size > packet_start + 5 && byte(packet_start + 4) == 0xFF && byte(packet_start + 5) == 0x00)
                packet_start += 2;
            // A sync pattern inside the packet (a checksum ending in FF before the pad and the
            // next sync, or counts that read FF 00 FF 00) must not cut it short, so the search
            // resumes only at the packet's end.
            if (size <= packet_start + 31) return;
            // A count above the device file's belongs to no packet this reader decodes; mostly
            // it is a byte of the next packet after one cut short, and skipping by it would
            // pass over the intact packets behind.
            const std::size_t listed = std::min<std::size_t>(byte(packet_start + 31), device->a_wavelengths.size());
            std::size_t end = packet_start + packet_size(listed);
            if (scan_pos_ < end) {
                scan_pos_ = end;
                sync_state = 0;
            }
            length_known_ = true;
        }

        // A byte that breaks the pattern is not taken as the start of a new one.
        std::size_t i = scan_pos_;
        int st = sync_state;
        bool found = false;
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
                    found = true;
                    break;
                }
            } else {
                st = 0;
            }
        }
        scan_pos_ = i;
        sync_state = st;
        if (!found) return;

        const std::size_t at = i - 4;
        if (synced) {
            next_sync = at;
            if (decode(packet_start) == Outcome::lost) ++lost_count;
            report_lost();
        }
        synced = true;
        packet_start = at;
        length_known_ = false;
    }
}

void vxh_reader::report_lost() {
    if (!status_wanted) return;
    StatusLine label;
    label.sint(lost_count).text(" of ").sint(lost_count + static_cast<std::int32_t>(samples.size()));
    status->progress(label.text(" records lost").view());
}

void vxh_reader::decode_last() {
    if (!synced) return;
    const std::size_t size = stream_end();
    // A packet cut short by the end of the stream is not the meter's fault: neither decoded
    // nor counted.
    if (size < packet_start + 32 || size < packet_start + packet_size(window()[packet_start + 31 - window_start()]))
        return;
    if (decode(packet_start) == Outcome::lost) ++lost_count;
    report_lost();
    fill_newest_counts();
    // Whatever follows starts a new packet; this one is never decoded twice.
    synced = false;
    sync_state = 0;
    length_known_ = false;
    scan_pos_ = size;
    packet_start = size;
}

vxh_reader::Outcome vxh_reader::decode(std::size_t p) {
    const std::size_t size = stream_end();
    if (p + 32 > size) {
        last_failure = incomplete_text;
        return Outcome::lost;
    }
    const std::uint8_t* b = window() + (p - window_start());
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
    decoded_serial = pk.serial;

    const devfile& dev = *device;
    const std::size_t n = b[31];
    if (n != dev.a_wavelengths.size() || dev.a_offsets.size() < n || dev.c_offsets.size() < n) {
        last_failure = wrong_count_text;
        return Outcome::lost;
    }
    num_wavelengths = static_cast<std::int32_t>(n);
    if (p + packet_size(n) > size) {
        last_failure = incomplete_text;
        return Outcome::lost;
    }
    const std::uint8_t* counts = b + 32;
    pk.checksum = static_cast<std::int32_t>(be16(counts + 8 * n));
    pk.pad = counts[8 * n + 2];
    if (pk.pad != 0) {
        last_failure = pad_text;
        return Outcome::lost;
    }
    if ((vx::instrument::byte_sum(b, 32 + 8 * n) & 0xFFFFu) != static_cast<std::uint32_t>(pk.checksum))
        return Outcome::dropped;

    const double t_int = thermometry::vxh_internal(pk.int_temp_counts);
    pk.ext_temp = thermometry::vxh_external(pk.ext_temp_counts);
    // Every wavelength of the packet shares one temperature, so one bin lookup serves them all.
    const devfile::BinSpan span = std::isfinite(t_int) ? dev.bin_span(t_int) : devfile::BinSpan{};

    if (!packets.empty()) {
        // The previous packet gives up its counts' room (see release_counts): the newest packet's
        // are filled in once the bytes at hand are framed (fill_newest_counts).
        packet& prev = packets.back();
        pk.c_ref.swap(prev.c_ref);
        pk.a_ref.swap(prev.a_ref);
        pk.c_sig.swap(prev.c_sig);
        pk.a_sig.swap(prev.a_sig);
    }
    if (scratch_.size() < 4 * n) scratch_.resize(4 * n);
    double* log_c = scratch_.data();
    double* log_a = log_c + n;
    double* dt_c = log_a + n;
    double* dt_a = dt_c + n;
    compensation_.values(dev, device_loads(), span, n, dt_a, dt_c);
    log_ratios(counts, 4, 0, n, log_c);
    log_ratios(counts, 6, 2, n, log_a);
    // The packet is whole and checked: its sample is calibrated in its place in the store.
    const vx::core::SampleRef sample = samples.append(n, n);
    sample.time_ms = static_cast<double>(pk.time_stamp);
    calibrate(dev.c_offsets.data(), log_c, dt_c, dev.path_length, n, sample.c.data());
    calibrate(dev.a_offsets.data(), log_a, dt_a, dev.path_length, n, sample.a.data());
    newest_counts_at_ = p;

    const double ext_temp = pk.ext_temp;
    const auto serial = static_cast<std::uint32_t>(pk.serial);
    const std::uint32_t stamp = pk.time_stamp - time_ref;
    ++packets_decoded;
    if (!keep_packets) packets.clear();
    grow_with_stream(packets, 1, packet_size(n));
    if (!packets.empty()) release_counts(packets.back());
    packets.push_back(std::move(pk));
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
        status->internal_temp(l.text("Internal temperature: ").fixed1(t_int).view());
    }
    {
        StatusLine l;
        status->external_temp(l.text("External temperature: ").fixed1(ext_temp).view());
    }
    return Outcome::decoded;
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
