// The nine-wavelength byte stream, fed whole and in the chunk sizes at the front of the
// input. The reader refuses a record length or a hyperspectral marker by throwing; up to the
// first refusal both feedings give the same samples and the same refusal, and a reader that
// goes on after refusals starts with those samples. It counts no packet as lost. The deep
// build of this source (fuzz_vxn_replay) also corrects a data set of the samples on both paths.

#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "replay.h"
#include "stream_check.h"
#include "vxn_reader.h"

using vxfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const devfile& dev = vxfuzz::load_stream_devfile(vxfuzz::stream_vxn_meter(), "vxn.dev");
    const vxfuzz::Chunked in = vxfuzz::split_chunks(input, size);

    auto whole = vxfuzz::make_stream_reader<vxn_reader>(dev);
    auto cut = vxfuzz::make_stream_reader<vxn_reader>(dev);
    const std::string whole_error = vxfuzz::feed_chunks(*whole, in, true);
    const std::string cut_error = vxfuzz::feed_chunks(*cut, in, false);
    // Without a refusal, going on after refusals is feeding the same pieces again; the fast
    // build skips that copy.
    std::unique_ptr<vxn_reader> on;
    if (vxfuzz::deep || !cut_error.empty()) {
        on = vxfuzz::make_stream_reader<vxn_reader>(dev);
        vxfuzz::feed_chunks(*on, in, false, true);
    }
    vxn_reader* going_on = on ? on.get() : cut.get();

    check(cut_error == whole_error, "chunking changed where the stream is refused");
    check(cut->samples.size() == whole->samples.size(), "chunking changed the number of samples");
    check(vxfuzz::same_samples(cut->samples, whole->samples, whole->samples.size()), "chunking changed a sample");
    check(cut->packets.size() == whole->packets.size(), "chunking changed the packets");
    check(vxfuzz::same_samples(going_on->samples, whole->samples, whole->samples.size()),
          "going on after a refusal changed the samples before it");

    const std::uint8_t sync[4] = {0x00, 0xFF, 0x00, 0xFF};
    const std::size_t syncs = vxfuzz::count_pattern(in.stream, in.stream_size, sync);
    for (const vxn_reader* r : {whole.get(), cut.get(), going_on}) {
        check(r->lost_count == 0, "the nine-wavelength reader counted a lost packet");
        check(r->samples.size() % 10 == 0 && r->packets.size() == r->samples.size(), "a packet not of ten samples");
        check(r->samples.size() / 10 <= syncs, "more packets than sync patterns");
        check(r->samples.empty() || r->samples.front().time_ms == 0, "the run's time axis does not start at 0");
        vxfuzz::check_decoded(*r, dev.a_wavelengths.size());
    }

    // A stream that decoded names a meter.
    const CaptureMeter meter = identify_stream(in.stream, in.stream_size);
    check(meter.model != vx::core::MeterModel::vxh || (meter.wavelengths > 0 && meter.wavelengths < 256),
          "a wavelength count no packet holds");
    check(whole->samples.empty() || meter.model != vx::core::MeterModel::unknown,
          "a stream that decoded named no meter");

    cut->clear_received();
    const std::string again = vxfuzz::feed_chunks(*cut, in, true);
    check(again == whole_error && cut->samples.size() == whole->samples.size() &&
              vxfuzz::same_samples(cut->samples, whole->samples, whole->samples.size()),
          "after clear_received the stream decodes otherwise");

    if (vxfuzz::deep) vxfuzz::check_data_set(*going_on);
    return 0;
}
