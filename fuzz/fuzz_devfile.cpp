// Device files of both models. An accepted file describes one value of each list per
// wavelength and a full compensation table, and the readers refuse what the loader refuses.
// The deep target then runs the simulated meter of port 0 from it and checks that the reader
// of its model decodes that meter's packets into samples of its wavelength count.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "devfile.h"
#include "error.h"
#include "fuzz_support.h"
#include "replay.h"
#include "simulator.h"
#include "vxh_reader.h"
#include "vxn_reader.h"

using vxfuzz::check;

namespace {

bool is_order(const std::vector<std::int32_t>& order, std::size_t n) {
    if (order.size() != n) return false;
    std::vector<bool> seen(n);
    for (std::int32_t k : order) {
        if (k < 0 || static_cast<std::size_t>(k) >= n || seen[static_cast<std::size_t>(k)]) return false;
        seen[static_cast<std::size_t>(k)] = true;
    }
    return true;
}

void check_tables(const devfile& dev) {
    const std::size_t n = dev.a_wavelengths.size();
    check(dev.c_wavelengths.size() == n && dev.a_offsets.size() == n && dev.c_offsets.size() == n,
          "the wavelength and offset lists of a device file differ in length");
    check(dev.temp_bins.size() == dev.num_tempbins, "temperature bins other than their count");
    check(dev.temp_adjustments_a.size() == n * dev.num_tempbins && dev.temp_adjustments_c.size() == n * dev.num_tempbins,
          "a compensation table is not one row of bins per wavelength");
    if (dev.model == vx::core::MeterModel::vxn) {
        check(n == 9, "a nine-wavelength device file without nine wavelengths");
        check(dev.line_is_a.size() == 18 && is_order(dev.a_order, 9) && is_order(dev.c_order, 9),
              "a nine-wavelength device file without its channel order");
    } else {
        check(dev.model == vx::core::MeterModel::vxh, "a device file of no model");
    }
    const double temps[] = {-5.0, 0.0, 12.3, 40.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (std::size_t w = 0; w < n + 1; ++w)
        for (double t : temps) {
            (void)dev.temp_adjustment(true, w, t);
            (void)dev.temp_adjustment(false, w, t);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const std::string path = vxfuzz::write_file("meter.dev", input, size);
    const vx::core::MeterModel detected = DetectModel(path);
    std::unique_ptr<parent_reader> reader = make_reader(detected);
    devfile dev;
    try {
        dev.load(path);
    } catch (const vx::Error&) {
        // The reader refuses what the loader refuses.
        if (reader) {
            bool refused = false;
            try {
                reader->load_devfile(path);
            } catch (const vx::Error&) {
                refused = true;
            }
            check(refused, "a reader accepted a device file that the loader refuses");
        }
        return 0;
    }
    check_tables(dev);
    // The first three letters decide the model; the loader reads them case-sensitively.
    check(detected == dev.model, "DetectModel and the loader disagree on the model");

    if (!vxfuzz::deep) return 0;

    reader->load_devfile(path);
    const std::size_t n = dev.a_wavelengths.size();
    SimOptions opt;
    opt.seed = size;
    MeterSimulator sim(*reader->device, opt);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3; ++i) sim.next_packet(bytes);
    try {
        reader->feed(bytes.data(), static_cast<long>(bytes.size()));
    } catch (const vx::Error&) {
    }
    for (const auto& s : reader->samples)
        check(s.a.size() == n && s.c.size() == n, "a decoded sample does not have the device file's wavelength count");

    // What the program does with decoded samples: a data set from them and a new device file.
    if (reader->samples.empty()) return 0;
    VXH_Data data;
    data.samples = reader->samples;
    try {
        adopt_device(data, *reader->device);
    } catch (const vx::Error&) {
        return 0;
    }
    vxfuzz::check_corrections(data);
    try {
        write_dev_file(data, vxfuzz::temp_dir() + "/new.dev", {0});
    } catch (const vx::Error&) {
    }
    return 0;
}
