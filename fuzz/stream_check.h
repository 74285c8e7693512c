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

inline const devfile& load_stream_devfile(const vx::synth::Meter& m, const char* name) {
    static devfile* dev = nullptr;  // one meter per target
    if (!dev) {
        dev = new devfile;
        dev->load(write_file(name, vx::synth::devfile_text(m)));
    }
    return *dev;
}

// Feeds in chunks, stopping at the first refusal; gives its text, empty when none.
inline std::string feed_chunks(parent_reader& r, const Chunked& in, bool whole, bool go_on = false) {
    std::string first_error;
    std::size_t at = 0, k = 0;
    while (at < in.stream_size) {
        std::size_t len = whole ? in.stream_size : std::min(in.sizes[k++ % in.sizes.size()], in.stream_size - at);
        try {
            r.feed(in.stream + at, static_cast<long>(len));
        } catch (const vx::Error& e) {
            if (first_error.empty()) first_error = e.what();
            if (!go_on) return first_error;
        }
        at += len;
    }
    return first_error;
}

inline bool same_bits(double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

inline bool same_samples(const vx::core::SampleStore& x, const vx::core::SampleStore& y,
                         std::size_t count) {
    if (x.size() < count || y.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!same_bits(x[i].time_ms, y[i].time_ms) || x[i].a.size() != y[i].a.size() || x[i].c.size() != y[i].c.size())
            return false;
        for (std::size_t k = 0; k < x[i].a.size(); ++k)
            if (!same_bits(x[i].a[k], y[i].a[k])) return false;
        for (std::size_t k = 0; k < x[i].c.size(); ++k)
            if (!same_bits(x[i].c[k], y[i].c[k])) return false;
    }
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
