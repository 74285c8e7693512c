#pragma once
// Every setting that decides how a data set's samples are corrected, as one value: the switches,
// the sources and constants of temperature and salinity, and the scattering method, fraction,
// reference and negative rule. The data set keeps them as members of its own; this value
// carries them between the controls, the views and the commands, and compares them whole.

#include "vxh_data.h"

namespace vx::core {

struct CorrectionSettings {
    bool apply_temp = false;
    bool apply_saln = false;
    bool apply_scat = false;
    bool apply_water = false;
    int temp_source = 1;  // 1 constant, 2 CTD, 3 the meter's sensors, 4 fitted
    int saln_source = 1;  // 1 constant, 2 CTD
    double const_temp = 0.0;
    double const_saln = 0.0;
    int scat_method = 0;  // 1 baseline, 2 proportional, 3 fraction of b
    double scat_fraction = scat_fraction_default;
    int scat_ref_idx_a = 999999;
    int scat_ref_idx_c = 999999;
    bool scat_skip_negative = false;

    bool operator==(const CorrectionSettings&) const = default;

    // The settings a data set corrects with now.
    static CorrectionSettings of(const VXH_Data& data);
    // Writes every setting into the data set (the reference by its indices, as chosen before).
    void apply_to(VXH_Data& data) const;

    // The same settings with what no switched-on correction reads put back to its default: two
    // settings that correct every sample alike compare equal (a constant temperature typed while
    // the temperature correction is off changes nothing drawn).
    CorrectionSettings in_effect() const;
};

}  // namespace vx::core
