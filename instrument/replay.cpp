#include "task_pool.h"
#include "replay.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "byte_sum.h"
#include "capture_file.h"
#include "error.h"
#include "line_reader.h"
#include "simulated_meter.h"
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

namespace {

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }

std::uint32_t checksum16(const std::uint8_t* p, std::size_t n) { return vx::instrument::byte_sum(p, n) & 0xFFFFu; }

using vx::core::MeterModel;

std::string model_description(MeterModel model) {
    return model == MeterModel::vxh ? "hyperspectral (VXH)" : "nine-wavelength (VXN)";
}

std::string model_tag(MeterModel model) { return std::string(vx::core::model_name(model)); }

// A device file of that meter beside the one chosen or the capture, to name in the message.
std::string find_device_file(const CaptureMeter& meter, const std::string& device_path, const std::string& capture) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::path& folder : {fs::path(device_path).parent_path(), fs::path(capture).parent_path()}) {
        const fs::path where = folder.empty() ? fs::path(".") : folder;
        int looked = 0;
        for (fs::directory_iterator it(where, ec), end; !ec && it != end && looked < 500; it.increment(ec), ++looked) {
            const fs::path& f = it->path();
            std::string ext = f.extension().string();
            for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // Only a hint: a regular file, read without waiting (DetectModel refuses the rest).
            std::error_code kind;
            if (ext != ".dev" || !it->is_regular_file(kind) || DetectModel(f.string()) != meter.model) continue;
            try {
                devfile d;
                d.load(f.string());
                if (d.serial_number == meter.serial &&
                    (meter.model != MeterModel::vxh || d.a_wavelengths.size() == meter.wavelengths))
                    return folder.empty() ? f.filename().string() : f.string();
            } catch (const vx::Error&) {
            }
        }
    }
    return {};
}

bool capture_is_simulated(const std::string& capture) {
    std::uint8_t head[sizeof vx::instrument::simulated_lead_in] = {};
    std::FILE* f = std::fopen(capture.c_str(), "rb");
    if (!f) return false;
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return vx::instrument::starts_as_simulated(head, got);
}

// Why the capture does not decode with the device file, when the stream says: another model,
// or (hyperspectral) another number of wavelengths. Empty otherwise.
std::string wrong_device_text(const std::string& capture, const std::string& device_path, MeterModel device_model,
                              std::size_t device_wavelengths) {
    const CaptureMeter meter = identify_capture(capture);
    if (meter.model == MeterModel::unknown) return {};
    const std::string dev_name = std::filesystem::path(device_path).filename().string();
    const std::string which = model_tag(meter.model) + " meter " + std::to_string(meter.serial);
    std::string text;
    if (meter.model != device_model) {
        text = "This capture holds the stream of a " + model_description(meter.model) + " meter, serial number " +
               std::to_string(meter.serial) + ", but the device file " + dev_name + " is for a " +
               model_description(device_model) + " meter.";
    } else if (meter.model == MeterModel::vxh && meter.wavelengths != device_wavelengths) {
        text = "This capture holds the stream of " + which + " with " + std::to_string(meter.wavelengths) +
               " wavelengths, but the device file " + dev_name + " lists " + std::to_string(device_wavelengths) + ".";
    } else {
        return {};
    }
    text += " Read it with the device file of " + which;
    const std::string found = find_device_file(meter, device_path, capture);
    text += found.empty() ? "." : ", such as " + found + ".";
    return text;
}

}  // namespace

CaptureMeter identify_capture(const std::string& capture) {
    if (!vx::core::input_problem(capture).empty()) return {};
    std::FILE* f = std::fopen(capture.c_str(), "rb");
    if (!f) return {};
    // A few packets of either model lie well within the first megabyte, even after noise.
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(capture, ec);
    std::vector<std::uint8_t> head(ec ? 0 : static_cast<std::size_t>(std::min<std::uintmax_t>(length, 1u << 20)));
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    return identify_stream(head.data(), head.size());
}

CaptureMeter identify_stream(const std::uint8_t* b, std::size_t size) {
    CaptureMeter meter;
    constexpr std::size_t vxn_checked = 634;  // bytes under the nine-wavelength checksum
    for (std::size_t p = 0; p + 4 <= size; ++p) {
        // Either pattern has a 00 in its first two bytes: the bytes before the next 00 but one
        // start neither.
        if (b[p] != 0x00 && b[p + 1] != 0x00) {
            const void* zero = std::memchr(b + p + 1, 0x00, size - p - 1);
            if (zero == nullptr) break;
            p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - b) - 1;
            if (p + 4 > size) break;
        }
        if (b[p] == 0xFF && b[p + 1] == 0x00 && b[p + 2] == 0xFF && b[p + 3] == 0x00 && p + 32 <= size) {
            const std::size_t n = b[p + 31];
            const std::size_t checked = 32 + 8 * n;
            if (n > 0 && p + checked + 3 <= size && b[p + checked + 2] == 0 &&
                checksum16(b + p, checked) == be16(b + p + checked)) {
                meter.model = MeterModel::vxh;
                meter.serial = static_cast<std::int32_t>((std::uint32_t{b[p + 9]} << 16) | be16(b + p + 10));
                meter.wavelengths = n;
                return meter;
            }
        }
        if (b[p] == 0x00 && b[p + 1] == 0xFF && b[p + 2] == 0x00 && b[p + 3] == 0xFF && p + vxn_checked + 2 <= size &&
            le16(b + p + 4) == vxn_checked && checksum16(b + p, vxn_checked) == le16(b + p + vxn_checked)) {
            std::int32_t serial = 0;
            for (int i = 2; i >= 0; --i) serial = serial * 100 + (b[p + 6 + i] >> 4) * 10 + (b[p + 6 + i] & 0x0F);
            meter.model = MeterModel::vxn;
            meter.serial = serial;
            meter.wavelengths = 9;
            return meter;
        }
    }
    return meter;
}

ReplayResult replay_capture(const std::string& capture, const std::string& device_path, VXH_Data& data,
                            std::unique_ptr<parent_reader>& reader, const vx::Progress& progress,
                            bool samples_only) {
    using vx::core::MeterModel;
    const MeterModel model = DetectModel(device_path);
    if (model == MeterModel::unknown) throw vx::Error("Invalid device file");
    reader = make_reader(model);
    reader->load_devfile(device_path);
    if (const std::string why = vx::core::input_problem(capture); !why.empty())
        throw vx::Error("Unable to read binary file.  Do you have the right devfile specified?\n" + why);
    // A false sync in a capture costs one record, as it does in a live run, not the replay.
    if (auto* nine = dynamic_cast<vxn_reader*>(reader.get())) nine->go_on_past_bad_length = true;

    // Why the stream does not decode with this device file, when it is another meter's.
    auto wrong_meter = [&] {
        const std::string wrong = wrong_device_text(capture, device_path, model, reader->device->a_wavelengths.size());
        if (!wrong.empty()) throw WrongDeviceFile(wrong);
    };
    ReplayResult result;
    try {
        if (samples_only) {
            // The whole capture at once, decoded on every core; the bytes stay in the file and
            // only the newest packet is kept.
            const vx::instrument::CaptureBytes bytes(capture);
            reader->start(nullptr);
            reader->keep_stream = false;
            reader->keep_packets = false;
            const std::size_t width = model == MeterModel::vxh ? reader->device->a_wavelengths.size() : 9;
            reader->samples.set_width(width, width);
            if (progress && !progress(0, bytes.size())) throw vx::Cancelled();
            reader->decode_whole(bytes.data(), bytes.size(), static_cast<unsigned>(std::clamp<std::size_t>(vx::core::thread_limit(), 1, 16)));
            result.bytes = bytes.size();
        } else {
            auto file = std::make_unique<vx::instrument::CaptureFile>(capture);
            const vx::instrument::CaptureFile& source = *file;
            const std::uint64_t size = file->size();
            reader->start(std::move(file));
            // The packet list takes room for the whole stream at once.
            if (size > 0) reader->expect_bytes(static_cast<std::size_t>(size));
            constexpr std::size_t chunk = std::size_t{1} << 16;
            while (!source.at_end()) {
                result.bytes += reader->poll(chunk);
                if (progress && (result.bytes & ((1u << 22) - 1)) < chunk && !progress(result.bytes, size))
                    throw vx::Cancelled();
            }
        }
    } catch (const vx::Cancelled&) {
        throw;
    } catch (const vx::Error&) {
        // The nine-wavelength framing stops at the other model's packets; say what they are.
        wrong_meter();
        throw;
    }
    reader->stop();
    result.samples = reader->samples.size();
    result.lost = reader->lost_count;
    result.packets = reader->packets_decoded;
    if (reader->samples.empty()) {
        wrong_meter();
        throw vx::Error("Unable to read binary file.  Do you have the right devfile specified?");
    }

    // Held once: the reader keeps them for a save of what it read, the data set reads them.
    data.samples.share(reader->samples);
    vx::core::CorrectionSettings& corrections = data.corrections;
    corrections.temp_source = corrections.saln_source = vx::core::EnvSource::constant;
    adopt_device(data, *reader->device);
    corrections.apply_water = corrections.apply_temp = corrections.apply_saln = corrections.apply_scat = false;
    data.ctd_merged = false;
    // The simulated meter's stream says so at its start, and the data keep the mark.
    data.simulated = capture_is_simulated(capture);
    // Records from an earlier file no longer belong to these samples.
    data.ctd_per_sample.records.clear();
    data.onboard_per_sample.records.clear();
    return result;
}
