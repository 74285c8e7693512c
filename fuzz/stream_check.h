#pragma once
// What both stream targets check: the stream fed whole and fed in the input's chunk sizes
// decodes to the same samples, every sample has the device file's wavelength count and
// finite values, and a data set made of the samples corrects the same on both paths.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "devfile.h"
#include "error.h"
#include "fuzz_support.h"
#include "reader.h"
#include "replay.h"

namespace vxfuzz {

// A reader with a copy of a device file loaded once per process.
template <class Reader>
std::unique_ptr<Reader> make_stream_reader(const devfile& dev) {
    auto r = std::make_unique<Reader>();
    *r->device = dev;
    return r;
}

// The device file of a meter, made and loaded once per process.
inline const devfile& load_stream_devfile(vx::synth::Meter (*meter)(), const char* name) {
    static devfile* dev = nullptr;  // one meter per target
    if (!dev) {
        dev = new devfile;
        dev->load(write_file(name, vx::synth::devfile_text(meter())));
    }
    return *dev;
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

// A reader that framed the first half of the stream, whatever it made of it, and was then
// cleared: from there on it must decode as a new reader does. Fed the stream in chunks, it
// checks clear_received and the chunking in one pass.
template <class Reader>
std::unique_ptr<Reader> make_cleared_reader(const devfile& dev, const Chunked& in) {
    auto r = make_stream_reader<Reader>(dev);
    try {
        r->feed(in.stream, static_cast<long>(in.stream_size / 2));
    } catch (const vx::Error&) {
    }
    r->clear_received();
    return r;
}

inline bool same_samples(const std::vector<VXH_Data::vxh_data>& x, const std::vector<VXH_Data::vxh_data>& y,
                         std::size_t count) {
    if (x.size() < count || y.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!identical(x[i], y[i])) return false;
    return true;
}

// Places where the four bytes of a sync pattern follow one another, overlapping or not.
inline std::size_t count_pattern(const std::uint8_t* s, std::size_t n, const std::uint8_t (&p)[4]) {
    std::size_t found = 0;
    for (std::size_t i = 0; i + 4 <= n; ++i)
        if (s[i] == p[0] && s[i + 1] == p[1] && s[i + 2] == p[2] && s[i + 3] == p[3]) ++found;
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

// A data set of the decoded samples, as a replay makes it, corrected on both paths.
inline void check_data_set(const parent_reader& r) {
    if (r.samples.empty()) return;
    VXH_Data data;
    data.samples = r.samples;
    adopt_device(data, *r.device);
    check_corrections(data);
}

}  // namespace vxfuzz
