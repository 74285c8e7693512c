#include "replay.h"

#include <utility>

#include "capture_file.h"
#include "error.h"
#include "heap_hint.h"
#include "vxh_reader.h"
#include "vxn_reader.h"

std::unique_ptr<parent_reader> make_reader(vx::core::MeterModel model, vx::instrument::PortOpener ports) {
    std::unique_ptr<parent_reader> reader;
    if (model == vx::core::MeterModel::vxh) reader = std::make_unique<vxh_reader>();
    else if (model == vx::core::MeterModel::vxn) reader = std::make_unique<vxn_reader>();
    if (reader && ports) reader->set_port_opener(std::move(ports));
    return reader;
}

void adopt_device(VXH_Data& data, const devfile& dev) {
    data.set_model(dev.model);
    data.a_wavelengths = dev.a_wavelengths;
    data.c_wavelengths = dev.c_wavelengths;
    data.num_wavelengths = static_cast<int>(dev.a_wavelengths.size());
    data.serial_number = dev.serial_number;
    data.factory_cal_temp = dev.factory_cal_temp;
    // The device file's lines are the head of the meter's own text files: with them every
    // writer works, and a raw text file written from these data loads back.
    data.header_lines = dev.devfile_lines;
    data.vxn_a_order.assign(dev.a_order.begin(), dev.a_order.end());
    data.vxn_c_order.assign(dev.c_order.begin(), dev.c_order.end());
    data.column_is_a = dev.line_is_a;
    data.build_ts_rows();
    data.set_scat_ref(715);
}

ReplayResult replay_capture(const std::string& capture, const std::string& device_path, VXH_Data& data,
                            std::unique_ptr<parent_reader>& reader, const vx::Progress& progress,
                            bool samples_only) {
    using vx::core::MeterModel;
    const MeterModel model = DetectModel(device_path);
    if (model == MeterModel::unknown) throw vx::Error("Invalid device file");
    reader = make_reader(model);
    reader->load_devfile(device_path);

    auto file = std::make_unique<vx::instrument::CaptureFile>(capture);
    const vx::instrument::CaptureFile& source = *file;
    const std::uint64_t size = file->size();
    reader->start(std::move(file));
    if (samples_only && size > 0) {
        // The bytes stay in the file and only the newest packet is kept; the sample list is
        // sized for the whole stream at once.
        reader->keep_stream = false;
        reader->keep_packets = false;
        const std::size_t per_packet =
            model == MeterModel::vxh ? 35 + 8 * reader->device->a_wavelengths.size() : 637 / 10;
        const std::size_t packets = static_cast<std::size_t>(size) / per_packet + 1;
        reader->samples.reserve(packets);
        vx::expect_small_allocations(packets * 2 * (reader->device->a_wavelengths.size() * sizeof(double) + 16));
    } else if (size > 0) {
        // Room for the whole stream at once: the reader sizes its packet and sample lists from it.
        reader->received.reserve(static_cast<std::size_t>(size));
    }

    ReplayResult result;
    constexpr std::size_t chunk = std::size_t{1} << 16;
    while (!source.at_end()) {
        result.bytes += reader->poll(chunk);
        if (progress && (result.bytes & ((1u << 22) - 1)) < chunk && !progress(result.bytes, size))
            throw vx::Cancelled();
    }
    reader->stop();
    result.samples = reader->samples.size();
    result.lost = reader->lost_count;
    result.packets = reader->packets_decoded;
    if (reader->samples.empty())
        throw vx::Error("Unable to read binary file.  Do you have the right devfile specified?");

    data.samples = std::move(reader->samples);
    data.temp_source = data.saln_source = 1;
    adopt_device(data, *reader->device);
    data.apply_water = data.apply_temp = data.apply_saln = data.apply_scat = false;
    data.ctd_merged = false;
    // Records from an earlier file no longer belong to these samples.
    data.ctd_per_sample.records.clear();
    data.onboard_per_sample.records.clear();
    return result;
}
