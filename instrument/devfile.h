#pragma once
// A meter's device file (".dev"): model, serial number, baud rate, path length, factory
// calibration temperature, wavelengths with their clean-water offsets, and the temperature
// compensation tables.

#include <cstdint>
#include <string>
#include <vector>

#include "meter_model.h"

class VXH_Data;

class devfile {
public:
    std::int32_t serial_number = 0;
    std::int32_t third_line_value = 0;
    float factory_cal_temp = 0.0f;
    bool factory_cal_missing = false;
    float fifth_line_values[2] = {0.0f, 0.0f};
    std::int32_t baud_rate = 0;
    double path_length = 0.0;
    std::string model_word;
    vx::core::MeterModel model = vx::core::MeterModel::unknown;
    std::uint32_t num_tempbins = 0;
    std::vector<double> temp_bins;
    std::vector<std::string> devfile_lines;
    std::vector<double> c_wavelengths;
    std::vector<double> a_wavelengths;
    std::vector<double> c_offsets;
    std::vector<double> a_offsets;
    std::vector<double> temp_adjustments_c;  // wavelength-major, num_tempbins per wavelength
    std::vector<double> temp_adjustments_a;
    // Nine-wavelength model only.
    std::vector<std::int32_t> a_order;
    std::vector<std::int32_t> c_order;
    std::vector<bool> line_is_a;
    std::vector<double> raw_a_wavelengths, raw_c_wavelengths, raw_a_offsets, raw_c_offsets;
    std::vector<double> raw_temp_adjustments_a, raw_temp_adjustments_c;
    std::string file_path;

    // Throws vx::Error with the loader's texts.
    void load(const std::string& path);
    // Compensation for channel a (true) or c at wavelength position w and internal temperature t.
    double temp_adjustment(bool channel_a, std::size_t w, double t) const;

private:
    // Where temperature t falls among the bins: every wavelength of one packet shares it, so
    // the decoders find it once per packet instead of once per value.
    struct BinSpan {
        std::size_t lo = 0, hi = 0;  // bins to interpolate between (equal: take lo as it is)
        double f = 0.0;              // fraction of the way from lo to hi
        bool valid = false;          // false: no bins to look up
    };
    BinSpan bin_span(double t) const;
    // The adjustment from one position's row of a table (num_tempbins values).
    static double span_value(const BinSpan& span, const double* row) {
        if (span.lo == span.hi) return row[span.lo];
        return row[span.lo] + span.f * (row[span.hi] - row[span.lo]);
    }
    // Positions the table of a channel has rows for; 0 when there are no bins to look up.
    std::size_t span_rows(const BinSpan& span, bool channel_a) const {
        return span.valid ? (channel_a ? temp_adjustments_a : temp_adjustments_c).size() / num_tempbins : 0;
    }
    friend class vxh_reader;
    friend class vxn_reader;
};

// A new device file whose offsets make the selected (clean-water) samples average to zero.
void write_dev_file(VXH_Data& data, const std::string& path, const std::vector<std::size_t>& selection);

// Model of a device file from its first line; unknown for anything else or a file that cannot
// be read.
vx::core::MeterModel DetectModel(const std::string& path);
