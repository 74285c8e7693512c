// Nine-wavelength reader: framing in modes, checks, and calibration of the ten samples of
// each packet on a continuous time axis.

#include "vxn_reader.h"

#include <cmath>
#include <cstring>

#include "byte_sum.h"
#include "error.h"
#include "thermometry.h"

namespace {

constexpr std::size_t record_length = 634;  // bytes under the checksum
constexpr std::size_t channels = 18;
constexpr std::size_t groups = 10;
// Bytes each step reads from read_pos: the header after the sync, one sample group, and the
// references with the temperature counts, checksum and pad byte.
constexpr std::size_t header_bytes = 2 + 3 + 1 + 8;
constexpr std::size_t group_bytes = 2 + 3 * channels;
constexpr std::size_t tail_bytes = 3 * channels + 2 + 2 + 1;

inline std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }

// b0 + 256 b1 + b2 / 256 truncated: the third byte is a fraction that never reaches the integer.
inline std::int32_t value3(const std::uint8_t* p) { return static_cast<std::int32_t>(le16(p)); }

// Six binary-coded decimal digits, units in the low half of the first byte.
std::int32_t bcd_serial(const std::uint8_t* p) {
    std::int32_t v = 0;
    for (int i = 2; i >= 0; --i) v = v * 100 + (p[i] >> 4) * 10 + (p[i] & 0x0F);
    return v;
}

bool is_order(const std::vector<std::int32_t>& order) {
    if (order.size() != 9) return false;
    bool seen[9] = {};
    for (std::int32_t k : order) {
        if (k < 0 || k > 8 || seen[k]) return false;
        seen[k] = true;
    }
    return true;
}

void empty_counts(packet& p) {
    p.c_ref.clear();
    p.a_ref.clear();
    p.c_sig.clear();
    p.a_sig.clear();
    p.signals.clear();
    p.references.clear();
}

}  // namespace

vxn_reader::vxn_reader() : parent_reader(4096) {
    num_wavelengths = 9;
    current_packet.signals.reserve(groups * channels);
    current_packet.references.reserve(channels);
}

void vxn_reader::reset_framing() {
    read_pos = 0;
    mode = 0;
    group_count = 0;
    match_state_ = 0;
    packet_start = 0;
    checksum_end = 0;
    empty_counts(current_packet);
    for (auto& t : current_packet.sample_times) t = 0;
    timing_started_ = false;
    have_last_counter_ = false;
}

void vxn_reader::frame() {
    // The search looks back at most at the pattern it may be part way through; a packet's steps
    // at the bytes from its sync on.
    drop_before(mode >= 2 ? packet_start : read_pos - std::min<std::size_t>(read_pos, 4));
    for (;;) {
        const std::size_t size = stream_end();
        if (mode == 0) {
            // Every byte is examined once, in order, and the match survives between calls, so
            // where the stream was cut into chunks never matters.
            const std::uint8_t* d = window();
            const std::size_t base = window_start();
            std::size_t i = read_pos;
            int st = match_state_;
            while (i < size && st < 4) {
                if (st == 0) {
                    // Nothing but a 00 starts the pattern.
                    const void* zero = std::memchr(d + (i - base), 0x00, size - i);
                    if (zero == nullptr) {
                        i = size;
                        break;
                    }
                    i = base + static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - d) + 1;
                    st = 1;
                    continue;
                }
                std::uint8_t b = d[i++ - base];
                if (st == 0 || st == 2) st = b == 0x00 ? st + 1 : 0;
                else st = b == 0xFF ? st + 1 : (b == 0x00 ? 1 : 0);
            }
            read_pos = i;
            if (st < 4) {
                match_state_ = st;
                return;
            }
            match_state_ = 0;
            mode = 1;
            continue;
        }
        // A step waits only for the bytes it reads, so the last packet of a stream decodes too.
        std::size_t need = 0;
        if (mode == 1) need = header_bytes;
        else if (mode == 2) need = group_bytes;
        else if (mode == 3) need = tail_bytes;
        if (read_pos > size || size - read_pos < need) return;
        switch (mode) {
        case 1:
            if (!read_header()) {
                // One record lost; in a replay the search resumes right after the false sync.
                if (!go_on_past_bad_length) throw vx::Error("Pack record length not correct");
            }
            break;
        case 2: read_group(); break;
        case 3: read_references(); break;
        case 4: decode(); break;
        default: mode = 0; break;
        }
    }
}

bool vxn_reader::read_header() {
    packet_start = read_pos - 4;
    const std::uint8_t* b = byte_at(read_pos);
    const auto length = static_cast<std::int32_t>(le16(b));
    const std::int32_t serial = bcd_serial(b + 2);
    const std::uint8_t marker = b[5];
    read_pos += 6;
    if (marker == 0x35) throw vx::Error("This is an vxh meter, not an vxn!");
    if (length != static_cast<std::int32_t>(record_length)) {
        mode = 0;
        // The header bytes were never looked at as a possible sync; a true packet start may
        // hide among them after a false match.
        read_pos = packet_start + 4;
        ++lost_count;
        return false;
    }
    empty_counts(current_packet);
    current_packet.record_length = length;
    current_packet.serial = serial;
    decoded_serial = serial;
    StatusLine l;
    l.text("vxn").uint(static_cast<std::uint32_t>(serial), 3);
    if (serial != device->serial_number)
        l.text("\tSerial number in devfile: ").uint(static_cast<std::uint32_t>(device->serial_number));
    status->serial(l.view());
    current_packet.vxn_header_words[0] = static_cast<std::int32_t>(le16(b + 6));
    current_packet.vxn_header_words[1] = static_cast<std::int32_t>(le16(b + 8));
    current_packet.header_words[1] = static_cast<std::int32_t>(le16(b + 10));
    current_packet.header_byte7 = static_cast<std::int32_t>(le16(b + 12));
    read_pos += 8;
    mode = 2;
    return true;
}

void vxn_reader::read_group() {
    const std::uint8_t* b = byte_at(read_pos);
    current_packet.sample_times[group_count] = static_cast<std::int32_t>(le16(b));
    for (std::size_t k = 0; k < channels; ++k) current_packet.signals.push_back(value3(b + 2 + 3 * k));
    read_pos += group_bytes;
    if (++group_count == static_cast<int>(groups)) {
        group_count = 0;
        mode = 3;
    }
}

void vxn_reader::read_references() {
    const std::uint8_t* b = byte_at(read_pos);
    for (std::size_t k = 0; k < channels; ++k) current_packet.references.push_back(value3(b + 3 * k));
    current_packet.int_temp_counts = static_cast<std::int32_t>(le16(b + 3 * channels));
    read_pos += 3 * channels + 2;
    checksum_end = read_pos;
    current_packet.checksum = static_cast<std::int32_t>(le16(byte_at(read_pos)));
    read_pos += 2;
    const std::uint32_t sum = vx::instrument::byte_sum(byte_at(packet_start), checksum_end - packet_start);
    if ((sum & 0xFFFFu) == static_cast<std::uint32_t>(current_packet.checksum)) {
        current_packet.pad = *byte_at(read_pos);
        ++read_pos;
        mode = 4;
        return;
    }
    // Dropped without a word but counted; the search goes on from the pad byte.
    ++checksum_failures;
    mode = 0;
    empty_counts(current_packet);
    for (auto& t : current_packet.sample_times) t = 0;
}

void vxn_reader::decode() {
    const devfile& dev = *device;
    packet& pk = current_packet;
    std::size_t a_lines[9], c_lines[9], na = 0, nc = 0;
    bool layout_ok = dev.line_is_a.size() == channels && is_order(dev.a_order) && is_order(dev.c_order) &&
                     dev.a_offsets.size() >= 9 && dev.c_offsets.size() >= 9 &&
                     pk.signals.size() == groups * channels && pk.references.size() == channels;
    for (std::size_t k = 0; layout_ok && k < channels; ++k) {
        if (dev.line_is_a[k]) {
            if (na == 9) layout_ok = false;
            else a_lines[na++] = k;
        } else {
            if (nc == 9) layout_ok = false;
            else c_lines[nc++] = k;
        }
    }
    if (!layout_ok) {
        mode = 0;
        empty_counts(pk);
        throw vx::Error("The device file does not describe a nine-wavelength meter with 9 a and 9 c channels, so its packets cannot be decoded.");
    }
    // Channel of each ascending wavelength position.
    std::size_t a_chan[9], c_chan[9];
    for (std::size_t j = 0; j < 9; ++j) {
        a_chan[j] = a_lines[static_cast<std::size_t>(dev.a_order[j])];
        c_chan[j] = c_lines[static_cast<std::size_t>(dev.c_order[j])];
    }

    // Counts of 0 have no temperature; such a packet is calibrated without compensation.
    const double t_int = thermometry::vxn_internal(pk.int_temp_counts);
    const bool have_temp = std::isfinite(t_int);
    const devfile::BinSpan span = have_temp ? dev.bin_span(t_int) : devfile::BinSpan{};
    {
        StatusLine l;
        l.text("Internal Temp: ");
        if (have_temp) l.fixed1(t_int);
        else l.text("n/a");
        status->internal_temp(l.view());
    }
    status->external_temp("");

    const double path = dev.path_length;
    const std::size_t nb = dev.num_tempbins;
    const std::size_t rows_a = dev.span_rows(span, true), rows_c = dev.span_rows(span, false);
    const double* table_a = dev.temp_adjustments_a.data();
    const double* table_c = dev.temp_adjustments_c.data();
    std::uint32_t t = 0;
    // Ten entries per packet of the stream.
    if (!keep_packets) packets.clear();
    grow_with_stream(packets, groups, (record_length + 3) / groups);
    if (!packets.empty()) release_counts(packets.back());
    count_missing(pk);
    for (std::size_t g = 0; g < groups; ++g) {
        if (!timing_started_) {
            wraps_ = 0;
            time_ref = 0;
            previous_counter_ = 0;
        }
        t = static_cast<std::uint32_t>(pk.sample_times[g]);
        if (t < previous_counter_) ++wraps_;
        previous_counter_ = t;
        if (wraps_ != 0) t = t + 40 + wraps_ * 65535u;
        t *= 10;
        if (!timing_started_) {
            timing_started_ = true;
            time_ref = t;
            t = 0;
        } else {
            t -= time_ref;
        }
        pk.sample_times[g] = static_cast<std::int32_t>(t);
        const vx::core::SampleRef sample = samples.append(9, 9);
        sample.time_ms = t;

        const std::int32_t* sig = pk.signals.data() + g * channels;
        for (std::size_t j = 0; j < 9; ++j) {
            const double dta = j < rows_a ? devfile::span_value(span, table_a + j * nb) : 0.0;
            const double dtc = j < rows_c ? devfile::span_value(span, table_c + j * nb) : 0.0;
            double a_ref = pk.references[a_chan[j]];
            double c_ref = pk.references[c_chan[j]];
            if (!(a_ref > 0)) a_ref = 100.0;
            if (!(c_ref > 0)) c_ref = 100.0;
            double ratio_a = sig[a_chan[j]] / a_ref;
            if (!(ratio_a >= 0.0005)) ratio_a = 0.0005;
            double ratio_c = sig[c_chan[j]] / c_ref;
            if (!(ratio_c >= 0.0005)) ratio_c = 0.0005;
            sample.c[j] = dev.c_offsets[j] - std::log(ratio_c) / path + dtc;
            sample.a[j] = dev.a_offsets[j] - std::log(ratio_a) / path + dta;
        }
        if (g + 1 < groups) {
            // Copies for all but the last group go without the counts (see release_counts).
            auto sig_keep = std::move(pk.signals);
            auto ref_keep = std::move(pk.references);
            packets.push_back(pk);
            pk.signals = std::move(sig_keep);
            pk.references = std::move(ref_keep);
        } else {
            packets.push_back(pk);
        }
    }
    {
        StatusLine l;
        status->time_stamp(l.text("Time running (ms): ").sint(static_cast<std::int32_t>(t)).view());
    }
    pk.signals.clear();
    pk.references.clear();
    ++packets_decoded;
    mode = 0;
}

void vxn_reader::count_missing(const packet& pk) {
    // The groups of a packet follow one another by a fixed step of the 16-bit counter; a packet
    // whose first group is more than one step after the last group before it had packets
    // between them, ten groups each. Those that arrived damaged are counted already.
    const std::uint32_t first = static_cast<std::uint32_t>(pk.sample_times[0]) & 0xFFFFu;
    const std::uint32_t last = static_cast<std::uint32_t>(pk.sample_times[groups - 1]) & 0xFFFFu;
    const std::uint32_t step = (static_cast<std::uint32_t>(pk.sample_times[1]) - first) & 0xFFFFu;
    const std::uint64_t failed = static_cast<std::uint64_t>(std::max(lost_count, 0)) + checksum_failures;
    if (have_last_counter_ && step > 0) {
        const std::uint32_t gap = (first - last_counter_) & 0xFFFFu;
        if (gap > step && gap % step == 0) {
            const std::uint64_t between = (gap / step - 1 + groups / 2) / groups;
            const std::uint64_t damaged = failed - failed_at_last_;
            if (between > damaged) missing_packets += between - damaged;
        }
    }
    have_last_counter_ = true;
    last_counter_ = last;
    failed_at_last_ = failed;
}
