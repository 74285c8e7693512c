#pragma once
// Decoding a ".bin" capture again: the program's menu command and the command line share this.

#include <cstdint>
#include <memory>
#include <string>

#include "reader.h"
#include "vxh_data.h"

// A new reader for a meter model, opening its ports with `ports` (none: port 0 is the simulated
// meter and no other opens); null for an unknown model.
std::unique_ptr<parent_reader> make_reader(vx::core::MeterModel model, vx::instrument::PortOpener ports = {});

struct ReplayResult {
    std::uint64_t bytes = 0;
    std::size_t packets = 0;  // packets decoded (a nine-wavelength packet of ten samples counts once)
    std::size_t samples = 0;
    std::int32_t lost = 0;
};

// Feeds the capture through a fresh reader of the device file's model (left in `reader`) and,
// when anything decoded, gives the data set its samples, the device file's wavelengths, serial
// number, factory calibration temperature and lines, with the corrections off. Throws
// vx::Error: "Invalid device file" for a device file of neither model, the loader's texts, and
// when no sample decodes (the data set then keeps its samples): for the stream of another model
// or wavelength count, which meter it is and which device file to use; otherwise the
// nine-wavelength framing texts, or "Unable to read binary file.  Do you have the right devfile
// specified?". The data
// set shares the reader's samples. The reader keeps every byte and packet, so the stream can be
// saved again, unless samples_only (a decoding run that needs nothing but the samples).
ReplayResult replay_capture(const std::string& capture, const std::string& device_path, VXH_Data& data,
                            std::unique_ptr<parent_reader>& reader, const vx::Progress& progress = {},
                            bool samples_only = false);

// Gives a data set filled from the meter what the writers need from the device file.
void adopt_device(VXH_Data& data, const devfile& dev);

// The capture is the stream of another meter than the device file's; the text says which, and
// which device file to use.
class WrongDeviceFile : public vx::Error {
public:
    using vx::Error::Error;
};

// The meter whose stream a capture holds, from the first packet near its start that passes
// its checksum.
struct CaptureMeter {
    vx::core::MeterModel model = vx::core::MeterModel::unknown;  // unknown: no packet found
    std::int32_t serial = -1;
    std::size_t wavelengths = 0;  // per channel
};
CaptureMeter identify_capture(const std::string& capture);
// The same for the bytes of a stream.
CaptureMeter identify_stream(const std::uint8_t* bytes, std::size_t size);
