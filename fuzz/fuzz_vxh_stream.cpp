// The hyperspectral byte stream, fed whole and in the chunk sizes at the front of the input.
// Both give the same samples and counts; lost packets never outnumber the sync patterns;
// after clear_received the reader decodes the stream as a new one would. The deep build of
// this source (fuzz_vxh_replay) also corrects a data set of the samples on both paths.

#include <cstdint>

#include "fuzz_support.h"
#include "replay.h"
#include "stream_check.h"
#include "vxh_reader.h"

using vxfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const devfile& dev = vxfuzz::load_stream_devfile(vxfuzz::stream_vxh_meter(), "vxh.dev");
    const vxfuzz::Chunked in = vxfuzz::split_chunks(input, size);

    auto whole = vxfuzz::make_stream_reader<vxh_reader>(dev);
    auto cut = vxfuzz::make_stream_reader<vxh_reader>(dev);
    check(vxfuzz::feed_chunks(*whole, in, true).empty(), "the hyperspectral reader refused a stream");
    check(vxfuzz::feed_chunks(*cut, in, false).empty(), "the hyperspectral reader refused a stream");

    check(cut->samples.size() == whole->samples.size(), "chunking changed the number of samples");
    check(vxfuzz::same_samples(cut->samples, whole->samples, whole->samples.size()), "chunking changed a sample");
    check(cut->lost_count == whole->lost_count, "chunking changed the lost count");
    check(cut->packets.size() == whole->packets.size(), "chunking changed the packets");
    check(cut->synced == whole->synced && cut->packet_start == whole->packet_start, "chunking changed the framing");

    const std::uint8_t sync[4] = {0xFF, 0x00, 0xFF, 0x00};
    const std::size_t syncs = vxfuzz::count_pattern(in.stream, in.stream_size, sync);
    check(whole->lost_count >= 0, "a negative lost count");
    const auto lost = static_cast<std::size_t>(whole->lost_count);
    check(lost <= syncs, "more packets lost than sync patterns seen");
    // Each decoded or lost packet ended at the sync of the next one.
    check(lost + whole->samples.size() == 0 || lost + whole->samples.size() < syncs,
          "more packets than sync patterns to end them");
    check(whole->packets.size() == whole->samples.size(), "a packet without its sample");
    vxfuzz::check_decoded(*whole, dev.a_wavelengths.size());

    // A stream that decoded names a meter.
    const CaptureMeter meter = identify_stream(in.stream, in.stream_size);
    check(meter.model != vx::core::MeterModel::vxh || (meter.wavelengths > 0 && meter.wavelengths < 256),
          "a wavelength count no packet holds");
    check(whole->samples.empty() || meter.model != vx::core::MeterModel::unknown,
          "a stream that decoded named no meter");

    cut->clear_received();
    vxfuzz::feed_chunks(*cut, in, true);
    check(cut->samples.size() == whole->samples.size() &&
              vxfuzz::same_samples(cut->samples, whole->samples, whole->samples.size()) &&
              cut->lost_count == whole->lost_count,
          "after clear_received the stream decodes otherwise");

    if (vxfuzz::deep) vxfuzz::check_data_set(*whole);
    return 0;
}
