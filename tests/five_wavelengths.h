#pragma once
// A small data set the correction tests share: five wavelengths around the 715 nm reference and
// three samples with their own onboard and CTD records.

#include "vxh_data.h"

namespace vxtest {

// Five wavelengths around the reference, three samples with known values and environment.
inline void fill_five_wavelengths(VXH_Data& d) {
    d.file_type = 1;
    d.a_wavelengths = {650.0, 676.0, 700.0, 714.8, 715.2};
    d.c_wavelengths = {650.2, 676.1, 700.3, 714.9, 715.3};
    d.build_ts_rows();
    d.set_scat_ref(715);
    d.factory_cal_temp = 20.0;
    for (int n = 0; n < 3; ++n) {
        VXH_Data::vxh_data s;
        s.time_ms = 1000.0 * n;
        for (int i = 0; i < 5; ++i) {
            s.a.push_back(0.30 - 0.04 * i + 0.01 * n);
            s.c.push_back(0.90 - 0.05 * i + 0.02 * n);
        }
        d.samples.push_back(s);
        CTD_Data::ctd_struct rec{};
        rec.temperature = 12.0 + n;
        rec.salinity = 34.0 + n;
        d.onboard_per_sample.records.push_back(rec);
        d.ctd_per_sample.records.push_back(rec);
    }
}

}  // namespace vxtest
