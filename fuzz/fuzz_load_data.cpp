// Text files loaded as data: instrument files of both models and processed files. After any
// input the per-sample lists stay in step with the samples, and loading the same bytes again
// appends the same samples. The deep target reads the input from a file, as the program does,
// also read whole by every core at once (as a large file is) to the same data set, and on what
// loads also checks that the two correction paths agree, a CTD profile merges, and
// the processed file written from it loads back with as many samples, and the water blank
// written from it loads as its water; the fast one reads the bytes from memory and stops
// after the reading checks.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "error.h"
#include "fuzz_support.h"
#include "vxh_data.h"

using vxfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = vxfuzz::deep ? vxfuzz::write_file("input.txt", data, size) : std::string("input.txt");
    auto load = [&](VXH_Data& into) {
        if (vxfuzz::deep) into.load(path, false);
        else into.load_text(text, path, false);
    };
    VXH_Data d;
    bool loaded = false;
    try {
        load(d);
        loaded = true;
    } catch (const vx::Error&) {
    }
    vxfuzz::check_per_sample(d, "after loading");
    if (!loaded) {
        // A refused file may still have read its samples (their coefficient rows failed);
        // what they are is checked all the same.
        if (d.samples.empty()) return 0;
    } else {
        check(d.is_processed == (d.file_type == 4), "is_processed does not match the file type");
        if (d.file_type == 2) check(d.a_wavelengths.size() == 9 && d.c_wavelengths.size() == 9, "VXN without 9+9");
    }
    for (const auto& s : d.samples)
        check(s.a.size() <= d.a_wavelengths.size() && s.c.size() <= d.c_wavelengths.size(),
              "a sample has more values than the file has wavelengths");

    // Loading the same file again appends to the data set; the lists stay in step.
    const std::size_t first = d.samples.size();
    try {
        load(d);
    } catch (const vx::Error&) {
    }
    vxfuzz::check_per_sample(d, "after loading a second time");
    check(d.samples.size() == 2 * first || !loaded, "a second load did not append the same samples");
    if (loaded) check(d.data_path == path, "a loaded file is not recorded as the data's file");
    if (!vxfuzz::deep) return 0;

    VXH_Data whole;
    whole.read_whole_from = 1;
    bool whole_loaded = false;
    try {
        whole.load(path, false);
        whole_loaded = true;
    } catch (const vx::Error&) {
    }
    check(whole_loaded == loaded, "read whole, the file loads otherwise");
    check(whole.samples.size() == first, "read whole, the file has other samples");
    check(whole.onboard_per_sample.records.size() == std::min(first, d.onboard_per_sample.records.size()),
          "read whole, the file has other per-sample records");
    for (std::size_t k = 0; k < whole.samples.size(); ++k) {
        check(vxfuzz::identical(whole.samples[k], d.samples[k]), "read whole, a sample differs");
        if (k < whole.onboard_per_sample.records.size()) {
            const auto& x = whole.onboard_per_sample.records[k];
            const auto& y = d.onboard_per_sample.records[k];
            check(vxfuzz::identical(std::vector<double>{x.temperature, x.pressure}, std::vector<double>{y.temperature, y.pressure}),
                  "read whole, a per-sample record differs");
        }
    }

    // The corrections are compared once, with CTD records merged, so every source has values.
    vxfuzz::merge_fixed_ctd(d);
    vxfuzz::check_corrections(d);

    if (!loaded) return 0;
    // Constant corrections cannot be refused for want of CTD or onboard records.
    d.corrections.apply_temp = d.corrections.apply_saln = true;
    d.corrections.temp_source = d.corrections.saln_source = vx::core::EnvSource::constant;
    d.corrections.const_temp = 11.0;
    d.corrections.const_saln = 34.0;
    const std::string out = vxfuzz::temp_dir() + "/processed.dat";
    bool written = false;
    try {
        d.write_processed(out, true, true);
        written = true;
    } catch (const vx::Error&) {
    }
    try {
        d.save_raw_text(vxfuzz::temp_dir() + "/raw.txt");
    } catch (const vx::Error&) {
    }
    // A water blank written from the data loads back as its water.
    const std::string wcf = vxfuzz::temp_dir() + "/blank.wcf";
    bool blank = false;
    try {
        d.write_water_file(wcf, {0}, 18.0);
        blank = true;
    } catch (const vx::Error&) {
    }
    if (blank) {
        try {
            d.load(wcf, true);
        } catch (const vx::Error& e) {
            vxfuzz::fail(std::string("the water file written from the data does not load as its water: ") + e.what());
        }
        check(d.water_loaded && d.water_mean.a.size() == d.a_wavelengths.size(), "the written water blank is not loaded");
    }
    if (!written) return 0;
    VXH_Data back;
    try {
        back.load(out, false);
    } catch (const vx::Error& e) {
        vxfuzz::fail(std::string("the processed file written from the data does not load: ") + e.what());
    }
    check(back.samples.size() == d.samples.size(), "the processed file loads back with another number of samples");
    check(back.a_wavelengths.size() == d.a_wavelengths.size(), "the processed file loads back with other wavelengths");
    vxfuzz::check_per_sample(back, "after loading a processed file back");
    return 0;
}
