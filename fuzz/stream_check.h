#pragma once
// What both stream targets check: the stream fed whole and fed in the input's chunk sizes
// decodes to the same samples, every sample has the device file's wavelength count and
// finite values, and a data set made of the samples corrects the same on both paths.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "devfile.h"
#include "error.h"
#include "fuzz_support.h"
#include "reader.h"
#include "replay.h"

namespace vxfuzz {

// The device file of a target's meter, loaded once per process, and a copy of it as loaded.
struct StreamDevice {
    devfile shared;
    devfile pristine;
};

inline StreamDevice& stream_device(vx::synth::Meter (*meter)(), const char* name) {
    static StreamDevice* dev = nullptr;  // one meter per target
    if (!dev) {
        dev = new StreamDevice;
        dev->shared.load(write_file(name, vx::synth::devfile_text(meter())));
        dev->pristine = dev->shared;
    }
    return *dev;
}

// A reader lent the target's device file. Readers only read theirs, and a copy for every
// reader cost more than decoding a short stream; check_device_kept tells when one writes.
template <class Reader>
class StreamReader {
public:
    explicit StreamReader(StreamDevice& dev) : r_(std::make_unique<Reader>()) { r_->device.reset(&dev.shared); }
    ~StreamReader() {
        if (r_) static_cast<void>(r_->device.release());
    }
    StreamReader(StreamReader&&) noexcept = default;
    StreamReader& operator=(StreamReader&&) = delete;
    Reader& operator*() const { return *r_; }
    Reader* operator->() const { return r_.get(); }
    Reader* get() const { return r_.get(); }

private:
    std::unique_ptr<Reader> r_;
};

inline void check_device_kept(const StreamDevice& dev) {
    const devfile& x = dev.shared;
    const devfile& y = dev.pristine;
    const bool kept =
        x.serial_number == y.serial_number && x.model == y.model && x.num_tempbins == y.num_tempbins &&
        std::bit_cast<std::uint64_t>(x.path_length) == std::bit_cast<std::uint64_t>(y.path_length) &&
        identical(x.temp_bins, y.temp_bins) && identical(x.a_wavelengths, y.a_wavelengths) &&
        identical(x.c_wavelengths, y.c_wavelengths) && identical(x.a_offsets, y.a_offsets) &&
        identical(x.c_offsets, y.c_offsets) && identical(x.temp_adjustments_a, y.temp_adjustments_a) &&
        identical(x.temp_adjustments_c, y.temp_adjustments_c) && x.a_order == y.a_order && x.c_order == y.c_order &&
        x.line_is_a == y.line_is_a && x.devfile_lines.size() == y.devfile_lines.size();
    check(kept, "a reader changed its device file");
}

// What a feeding gave: the first refusal's text (empty when there was none) and the samples
// and packets the reader held then, or at the end without a refusal.
struct Fed {
    std::string error;
    std::size_t samples = 0;
    std::size_t packets = 0;
};

// Feeds the stream whole or in the input's chunk sizes, stopping at the first refusal unless
// go_on.
inline Fed feed_chunks(parent_reader& r, const Chunked& in, bool whole, bool go_on = false) {
    Fed fed;
    bool refused = false;
    std::size_t at = 0, k = 0;
    while (at < in.stream_size) {
        std::size_t len = whole ? in.stream_size : std::min(in.sizes[k++ % in.sizes.size()], in.stream_size - at);
        try {
            r.feed(in.stream + at, static_cast<long>(len));
        } catch (const vx::Error& e) {
            if (!refused) fed = {e.what(), r.samples.size(), r.packets.size()};
            refused = true;
            if (!go_on) return fed;
        }
        at += len;
    }
    if (!refused) fed = {std::string(), r.samples.size(), r.packets.size()};
    return fed;
}

// A reader that framed the first half of the stream (at most the first 4 KB), whatever it
// made of it, and was then cleared: from there on it must decode as a new reader does. Fed the stream in chunks, it
// checks clear_received and the chunking in one pass.
inline constexpr std::size_t cleared_after_at_most = 4096;  // bytes: a few packets of either meter

template <class Reader>
StreamReader<Reader> make_cleared_reader(StreamDevice& dev, const Chunked& in) {
    StreamReader<Reader> r(dev);
    try {
        r->feed(in.stream, static_cast<long>(std::min(in.stream_size / 2, cleared_after_at_most)));
    } catch (const vx::Error&) {
    }
    r->clear_received();
    return r;
}

inline bool same_samples(const vx::core::SampleStore& x, const vx::core::SampleStore& y,
                         std::size_t count) {
    if (x.size() < count || y.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!identical(x[i], y[i])) return false;
    return true;
}

// Places where the four bytes of a sync pattern follow one another, overlapping or not.
inline std::size_t count_pattern(const std::uint8_t* s, std::size_t n, const std::uint8_t (&p)[4]) {
    std::size_t found = 0;
    for (std::size_t i = 0; i + 4 <= n; ++i) {
        const void* hit = ::memmem(s + i, n - i, p, 4);
        if (!hit) break;
        ++found;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - s);
    }
    return found;
}

inline void check_decoded(const parent_reader& r, std::size_t wavelengths) {
    for (const auto& s : r.samples) {
        check(s.a.size() == wavelengths && s.c.size() == wavelengths,
              "a decoded sample does not have the device file's wavelength count");
        for (double v : s.a) check(std::isfinite(v), "a decoded a value is not finite");
        for (double v : s.c) check(std::isfinite(v), "a decoded c value is not finite");
    }
}

// A stream that decoded names a meter, and a hyperspectral one a wavelength count a packet can hold.
inline void check_names_meter(const Chunked& in, const parent_reader& whole) {
    const CaptureMeter meter = identify_stream(in.stream, in.stream_size);
    check(meter.model != vx::core::MeterModel::vxh || (meter.wavelengths > 0 && meter.wavelengths < 256),
          "a wavelength count no packet holds");
    check(whole.samples.empty() || meter.model != vx::core::MeterModel::unknown,
          "a stream that decoded named no meter");
}

// A data set of the decoded samples, as a replay makes it, corrected on both paths.
inline void check_data_set(const parent_reader& r) {
    if (r.samples.empty()) return;
    VXH_Data data;
    data.samples = r.samples;
    adopt_device(data, *r.device);
    check_corrections(data);
}

}  // namespace vxfuzz
