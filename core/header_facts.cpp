#include "header_facts.h"

#include "vxh_data.h"

namespace vx::core {

HeaderFacts header_facts(const VXH_Data& d, bool chl_column) {
    HeaderFacts f;
    f.data_file = d.data_path;
    if (d.ctd_merged) {
        f.ctd_file = d.ctd_raw.path;
        f.ctd_lag_ms = d.ctd_lag_ms;
        if (d.ctd_merge == vx::core::CtdMerge::linear) f.ctd_max_gap_ms = d.ctd_max_gap_ms;
    }
    if (d.water_loaded) f.water_file = d.water_path;
    f.factory_cal_temp = d.factory_cal_temp;
    if (d.corrections.apply_water) f.water_cal_temp = d.water_cal_temp;
    f.temp_source = checked(d.corrections.temp_source, temp_source_refused);
    f.saln_source = checked(d.corrections.saln_source, saln_source_refused);
    f.const_temp = d.corrections.const_temp;
    f.const_saln = d.corrections.const_saln;
    f.temp_applied = d.corrections.apply_temp;
    f.saln_applied = d.corrections.apply_saln;
    f.water_applied = d.corrections.apply_water;
    if (d.corrections.apply_scat) {
        f.scattering = checked(d.corrections.scat_method, scat_method_refused);
        f.scat_skip_negative = d.corrections.scat_skip_negative;
    }
    f.scat_ref_wl = d.scat_ref_wl_a();
    f.scat_fraction = d.corrections.scat_fraction;
    f.wavelengths = d.a_wavelengths.size();
    if (chl_column && !d.a_wavelengths.empty() && !d.c_wavelengths.empty()) {
        const auto& a = d.a_wavelengths;
        f.chl = HeaderFacts::Chl{a[nearest_index(d.chl_wavelengths[2], a)], a[nearest_index(d.chl_wavelengths[1], a)],
                                 d.c_wavelengths[nearest_index(d.chl_wavelengths[3], d.c_wavelengths)]};
    }
    f.model = d.model();
    f.serial_number = d.serial_number;
    return f;
}

}  // namespace vx::core
