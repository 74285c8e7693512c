#pragma once
// What the header of a processed file records, as fields rather than text: the files used, every
// correction and its settings, the calibration temperatures. Writers of other formats (NetCDF)
// record the same facts the 21 text lines do.

#include <cstddef>
#include <optional>
#include <string>

#include "correction_settings.h"
#include "meter_model.h"

class VXH_Data;

namespace vx::core {

struct HeaderFacts {
    std::string data_file;
    std::string ctd_file;               // empty: no CTD file was merged
    std::optional<double> ctd_lag_ms;   // with a merged CTD file, when a lag was used
    std::optional<double> ctd_max_gap_ms;  // with a CTD file merged linearly: its largest gap
    std::string water_file;             // empty: no water file was loaded
    double factory_cal_temp = 0.0;      // deg C
    std::optional<double> water_cal_temp;  // deg C, when the water blank is subtracted
    EnvSource temp_source = EnvSource::constant;
    EnvSource saln_source = EnvSource::constant;
    double const_temp = 0.0, const_saln = 0.0;  // the constants, whichever source is chosen
    bool temp_applied = false, saln_applied = false, water_applied = false;
    ScatMethod scattering = ScatMethod::none;
    double scat_ref_wl = 0.0;     // nm: the reference of baseline and proportional subtraction
    double scat_fraction = 0.0;   // of b, for the fixed fraction
    bool scat_skip_negative = false;
    std::size_t wavelengths = 0;  // a wavelengths
    // The wavelengths (nm) of the Chl_a column: (a(peak) - a(base)) / c(ref); when written.
    struct Chl {
        double a_peak, a_base, c_ref;
    };
    std::optional<Chl> chl;
    MeterModel model = MeterModel::unknown;
    long serial_number = 0;
};

// The facts of the header processed_header writes for these settings; chl_column as there.
// Throws the header's own texts for a temperature or salinity source it does not know.
HeaderFacts header_facts(const VXH_Data& d, bool chl_column);

}  // namespace vx::core
