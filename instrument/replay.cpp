#include "replay.h"

#include "heap_hint.h"

#include <cstdio>
#include <utility>

#include "error.h"
#include "vxh_reader.h"
#include "vxn_reader.h"

std::unique_ptr<parent_reader> make_reader(int model_code) {
    if (model_code == 1) return std::make_unique<vxh_reader>();
    if (model_code == 0) return std::make_unique<vxn_reader>();
    return nullptr;
}

void adopt_device(VXH_Data& data, const devfile& dev) {
    data.file_type = dev.model_kind == 0 ? 1 : 2;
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
    int model = DetectModel(device_path);
    if (model != 1 && model != 0) throw vx::Error("Invalid device file");
    reader = make_reader(model);
    reader->load_devfile(device_path);

    ReplayResult result;
    // A capture that cannot be opened reads as an empty one.
    if (std::FILE* f = std::fopen(capture.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        if (samples_only && size > 0) {
            // The bytes stay in the file and only the newest packet is kept; the sample list
            // is sized for the whole stream at once.
            reader->keep_stream = false;
            reader->keep_packets = false;
            const std::size_t per_packet = model == 1 ? 35 + 8 * reader->device->a_wavelengths.size() : 637 / 10;
            const std::size_t packets = static_cast<std::size_t>(size) / per_packet + 1;
            reader->samples.reserve(packets);
            vx::expect_small_allocations(packets * 2 * (reader->device->a_wavelengths.size() * sizeof(double) + 16));
        } else if (size > 0) {
            // Room for the whole stream at once: the reader sizes its packet and sample lists from it.
            reader->received.reserve(static_cast<std::size_t>(size));
        }
        std::uint8_t chunk[4096];
        std::size_t got;
        try {
            while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
                reader->feed(chunk, static_cast<long>(got));
                result.bytes += got;
                if (progress && (result.bytes & ((1u << 22) - 1)) < sizeof chunk &&
                    !progress(result.bytes, static_cast<std::uint64_t>(size > 0 ? size : 0)))
                    throw vx::Cancelled();
            }
        } catch (...) {
            std::fclose(f);
            throw;
        }
        std::fclose(f);
    }
    result.samples = reader->samples.size();
    result.lost = reader->lost_count;
    result.packets = model == 1 ? reader->packets_decoded : reader->samples.size() / 10;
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
