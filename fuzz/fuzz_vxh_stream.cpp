// The hyperspectral byte stream, fed whole and in the chunk sizes at the front of the input,
// and decoded at once in pieces of about the first chunk size (decode_whole). All give the same
// samples and counts; lost packets never outnumber the sync patterns; after clear_received the
// reader decodes the stream as a new one would (the chunked feeding goes to a reader that
// framed the start of the stream and was cleared). The deep build of this source
// (fuzz_vxh_replay) also corrects a data set of the samples on both paths.

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "replay.h"
#include "stream_check.h"
#include "vxh_reader.h"

using vxfuzz::check;

namespace {

// The first way x decoded the stream otherwise than y, or null.
const char* difference(const vxh_reader& x, const vxh_reader& y) {
    if (x.samples.size() != y.samples.size()) return "chunking changed the number of samples";
    if (!vxfuzz::same_samples(x.samples, y.samples, y.samples.size())) return "chunking changed a sample";
    if (x.lost_count != y.lost_count) return "chunking changed the lost count";
    if (x.packets.size() != y.packets.size()) return "chunking changed the packets";
    if (x.synced != y.synced || x.packet_start != y.packet_start) return "chunking changed the framing";
    return nullptr;
}

// The first way a stream decoded at once left the reader otherwise than fed whole, or null.
const char* whole_difference(const vxh_reader& x, const vxh_reader& y) {
    if (const char* d = difference(x, y)) return d;
    if (x.packets_decoded != y.packets_decoded) return "decoding at once changed the packets decoded";
    if (x.next_sync != y.next_sync || x.sync_state != y.sync_state) return "decoding at once changed the framing";
    if (x.decoded_serial != y.decoded_serial || x.num_wavelengths != y.num_wavelengths)
        return "decoding at once changed the serial number or wavelength count";
    if (x.last_failure != y.last_failure) return "decoding at once changed the last failure";
    if (!x.packets.empty() && (x.packets.back().time_stamp != y.packets.back().time_stamp ||
                               x.packets.back().a_sig != y.packets.back().a_sig))
        return "decoding at once changed the newest packet";
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    vxfuzz::StreamDevice& dev = vxfuzz::stream_device(vxfuzz::stream_vxh_meter, "vxh.dev");
    const vxfuzz::Chunked in = vxfuzz::split_chunks(input, size);

    vxfuzz::StreamReader<vxh_reader> whole(dev);
    auto cut = vxfuzz::make_cleared_reader<vxh_reader>(dev, in);
    check(vxfuzz::feed_chunks(*whole, in, true).error.empty(), "the hyperspectral reader refused a stream");
    check(vxfuzz::feed_chunks(*cut, in, false).error.empty(), "the hyperspectral reader refused a stream");
    if (const char* differs = difference(*cut, *whole)) {
        // A new reader fed the same chunks tells the chunking's fault from clear_received's.
        vxfuzz::StreamReader<vxh_reader> fresh(dev);
        vxfuzz::feed_chunks(*fresh, in, false);
        if (difference(*fresh, *whole)) vxfuzz::fail(differs);
        vxfuzz::fail(std::string("after clear_received the stream decodes otherwise: ") + differs);
    }

    const std::uint8_t sync[4] = {0xFF, 0x00, 0xFF, 0x00};
    const std::size_t syncs = vxfuzz::count_pattern(in.stream, in.stream_size, sync);
    check(whole->lost_count >= 0, "a negative lost count");
    const auto lost = static_cast<std::size_t>(whole->lost_count);
    check(lost <= syncs, "more packets lost than sync patterns seen");
    // Each decoded or lost packet ended at the sync of the next one.
    check(lost + whole->samples.size() == 0 || lost + whole->samples.size() < syncs,
          "more packets than sync patterns to end them");
    check(whole->packets.size() == whole->samples.size(), "a packet without its sample");
    vxfuzz::check_decoded(*whole, dev.shared.a_wavelengths.size());

    vxfuzz::check_names_meter(in, *whole);

    vxfuzz::check_device_kept(dev);
    if (vxfuzz::deep) vxfuzz::check_data_set(*whole);

    vxfuzz::StreamReader<vxh_reader> at_once(dev);
    // Pieces of about the first chunk size, at most 16: more only cost time per input.
    at_once->framing_pieces = std::min<std::size_t>(in.stream_size / in.sizes[0] + 1, 16);
    at_once->decode_whole(in.stream, in.stream_size, 1);
    whole->finish();
    if (const char* differs = whole_difference(*at_once, *whole)) vxfuzz::fail(differs);
    return 0;
}
