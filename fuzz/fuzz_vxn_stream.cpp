// The nine-wavelength byte stream, fed whole and in the chunk sizes at the front of the
// input. The reader refuses a record length or a hyperspectral marker by throwing; up to the
// first refusal both feedings give the same samples and the same refusal, and a reader that
// goes on after refusals keeps those samples. It counts no packet as lost. The chunked
// feeding, which goes on after refusals, goes to a reader that framed the start of the stream
// and was cleared: after clear_received it must decode as a new one would. The deep build of
// this source (fuzz_vxn_replay) also corrects a data set of the samples on both paths.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "replay.h"
#include "stream_check.h"
#include "vxn_reader.h"

using vxfuzz::check;

namespace {

// The first way a feeding (fed, into x) went otherwise than the whole stream's, or null.
const char* difference(const vxn_reader& x, const vxfuzz::Fed& fed, const vxn_reader& whole,
                       const vxfuzz::Fed& whole_fed) {
    if (fed.error != whole_fed.error) return "chunking changed where the stream is refused";
    if (fed.samples != whole_fed.samples) return "chunking changed the number of samples";
    if (fed.packets != whole_fed.packets) return "chunking changed the packets";
    if (!vxfuzz::same_samples(x.samples, whole.samples, whole.samples.size())) return "chunking changed a sample";
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    vxfuzz::StreamDevice& dev = vxfuzz::stream_device(vxfuzz::stream_vxn_meter, "vxn.dev");
    const vxfuzz::Chunked in = vxfuzz::split_chunks(input, size);

    vxfuzz::StreamReader<vxn_reader> whole(dev);
    auto cut = vxfuzz::make_cleared_reader<vxn_reader>(dev, in);
    const vxfuzz::Fed whole_fed = vxfuzz::feed_chunks(*whole, in, true);
    const vxfuzz::Fed cut_fed = vxfuzz::feed_chunks(*cut, in, false, true);
    if (const char* differs = difference(*cut, cut_fed, *whole, whole_fed)) {
        // New readers fed the same chunks, stopping at the first refusal and going on after
        // it, tell the chunking's fault from going on's and from clear_received's.
        vxfuzz::StreamReader<vxn_reader> stopped(dev);
        const vxfuzz::Fed stopped_fed = vxfuzz::feed_chunks(*stopped, in, false);
        if (const char* d = difference(*stopped, stopped_fed, *whole, whole_fed)) vxfuzz::fail(d);
        vxfuzz::StreamReader<vxn_reader> going_on(dev);
        const vxfuzz::Fed going_on_fed = vxfuzz::feed_chunks(*going_on, in, false, true);
        if (difference(*going_on, going_on_fed, *whole, whole_fed))
            vxfuzz::fail("going on after a refusal changed the samples before it");
        vxfuzz::fail(std::string("after clear_received the stream decodes otherwise: ") + differs);
    }

    const std::uint8_t sync[4] = {0x00, 0xFF, 0x00, 0xFF};
    const std::size_t syncs = vxfuzz::count_pattern(in.stream, in.stream_size, sync);
    for (const vxn_reader* r : {whole.get(), cut.get()}) {
        // A record of the wrong length counts as lost; each one began at a sync pattern.
        check(r->lost_count >= 0 && static_cast<std::size_t>(r->lost_count) <= syncs,
              "more lost records than sync patterns");
        check(r->samples.size() % 10 == 0 && r->packets.size() == r->samples.size(), "a packet not of ten samples");
        check(r->samples.size() / 10 <= syncs, "more packets than sync patterns");
        check(r->samples.empty() || r->samples.front().time_ms == 0, "the run's time axis does not start at 0");
        vxfuzz::check_decoded(*r, dev.shared.a_wavelengths.size());
    }

    vxfuzz::check_names_meter(in, *whole);

    vxfuzz::check_device_kept(dev);
    if (vxfuzz::deep) vxfuzz::check_data_set(*cut);
    return 0;
}
