// Water blanks loaded as water into data sets that already hold data: a small hyperspectral
// and a small nine-wavelength file, each with no blank yet and with a valid blank loaded. A
// refused blank leaves the water as it was; no blank, accepted or not, touches the data. The
// deep target reads the blank from a file and, on an accepted one, checks that the two
// correction paths agree; the fast one reads it from memory.

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

#include "error.h"
#include "fuzz_support.h"
#include "vxh_data.h"

using vxfuzz::check;

namespace {

bool same(double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

struct Water {
    bool loaded = false;
    VXH_Data::vxh_data mean;
    std::vector<VXH_Data::vxh_data> samples;
    std::string path;
    double cal_temp = -1.0;

    static Water of(const VXH_Data& d) {
        return {d.water_loaded, d.water_mean, d.water_samples, d.water_path, d.water_cal_temp};
    }
    // Fresh copies moved in free what the data set held, so an input that ends by putting
    // back no blank frees all it allocated: libFuzzer reruns every input that does not, to
    // look for a leak.
    void put_into(VXH_Data& d) const {
        d.water_loaded = loaded;
        d.water_mean = VXH_Data::vxh_data(mean);
        d.water_samples = std::vector<VXH_Data::vxh_data>(samples);
        d.water_path = std::string(path);
        d.water_cal_temp = cal_temp;
    }
};

struct Base {
    std::unique_ptr<VXH_Data> data = std::make_unique<VXH_Data>();
    Water blank;  // a valid blank of this meter
    // What a water load must leave alone (a copy).
    vx::core::SampleStore samples;
    std::vector<double> a_wl, c_wl;
    std::vector<std::string> header;
    long serial = 0;
    int file_type = 0;
    double factory = 0;
    std::size_t onboard = 0, ctd = 0;

    Base(const vx::synth::Meter& m, const char* name) {
        const std::string file = vxfuzz::temp_dir() + "/" + name + ".txt";
        const std::string blank_file = vxfuzz::temp_dir() + "/" + name + "_water.txt";
        vx::synth::write_instrument_file(file, m, vx::synth::Cast{}, 12, 4.0, 7);
        vx::synth::write_clean_water_file(blank_file, m, 4, 18.0, 11);
        data->load(file, false);
        data->load(blank_file, true);
        blank = Water::of(*data);
        samples = data->samples;
        a_wl = data->a_wavelengths;
        c_wl = data->c_wavelengths;
        header = data->header_lines;
        serial = data->serial_number;
        file_type = data->file_type;
        factory = data->factory_cal_temp;
        onboard = data->onboard_per_sample.records.size();
        ctd = data->ctd_per_sample.records.size();
    }

    void check_data_untouched() const {
        const VXH_Data& d = *data;
        check(d.samples.size() == samples.size(), "a water load changed the number of samples");
        for (std::size_t n = 0; n < samples.size(); ++n)
            check(vxfuzz::identical(d.samples[n], samples[n]), "a water load changed a sample");
        check(vxfuzz::identical(d.a_wavelengths, a_wl) && vxfuzz::identical(d.c_wavelengths, c_wl),
              "a water load changed the wavelengths");
        check(d.header_lines == header, "a water load changed the header lines");
        check(d.serial_number == serial && d.file_type == file_type && same(d.factory_cal_temp, factory),
              "a water load changed the data's meter");
        check(d.onboard_per_sample.records.size() == onboard && d.ctd_per_sample.records.size() == ctd,
              "a water load changed the per-sample records");
    }
};

Base& base(int model) {
    static Base vxh(vx::synth::hyperspectral_meter(86), "vxh");
    static Base vxn(vx::synth::nine_wavelength_meter(), "vxn");
    return model == 1 ? vxh : vxn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(input), size);
    const std::string path = vxfuzz::deep ? vxfuzz::write_file("water.wcf", input, size) : std::string("water.wcf");
    for (int model : {1, 2}) {
        Base& b = base(model);
        VXH_Data& d = *b.data;
        for (bool had_blank : {false, true}) {
            const Water before = had_blank ? b.blank : Water{};
            before.put_into(d);
            bool ok = false;
            try {
                if (vxfuzz::deep) d.load(path, true);
                else d.load_text(text, path, true);
                ok = true;
            } catch (const vx::Error&) {
            }
            b.check_data_untouched();
            vxfuzz::check_per_sample(d, "after a water load");
            if (ok) {
                check(d.water_loaded && d.water_path == path, "an accepted blank is not recorded as loaded");
                check(d.water_mean.a.size() == d.a_wavelengths.size() && d.water_mean.c.size() == d.c_wavelengths.size(),
                      "an accepted blank does not have a value at every wavelength");
                if (vxfuzz::deep) vxfuzz::check_corrections(d);
            } else {
                const Water after = Water::of(d);
                check(after.loaded == before.loaded, "a refused blank changed water_loaded");
                check(vxfuzz::identical(after.mean, before.mean), "a refused blank changed water_mean");
                check(after.path == before.path, "a refused blank changed water_path");
                check(same(after.cal_temp, before.cal_temp), "a refused blank changed the water temperature");
                check(after.samples.size() == before.samples.size(), "a refused blank changed the water samples");
                for (std::size_t n = 0; n < before.samples.size(); ++n)
                    check(vxfuzz::identical(after.samples[n], before.samples[n]), "a refused blank changed a water sample");
            }
        }
        Water{}.put_into(d);
    }
    return 0;
}
