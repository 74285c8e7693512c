#include "header_facts.h"

#include "vxh_data.h"

namespace vx::core {

namespace {

EnvSource source_of(int code, const char* refused) {
    switch (code) {
    case 1: return EnvSource::constant;
    case 2: return EnvSource::ctd;
    case 3: return EnvSource::onboard;
    case 4: return EnvSource::fitted;
    default: throw Error(refused);
    }
}

}  // namespace

const char* source_name(EnvSource source) {
    switch (source) {
    case EnvSource::constant: return "constant";
    case EnvSource::ctd: return "CTD file";
    case EnvSource::onboard: return "onboard sensors";
    case EnvSource::fitted: return "fitted";
    }
    return "";
}

const char* scat_method_name(ScatMethod method) {
    switch (method) {
    case ScatMethod::none: return "none";
    case ScatMethod::baseline: return "baseline subtraction";
    case ScatMethod::proportional: return "proportional subtraction";
    case ScatMethod::fraction: return "fixed fraction of b";
    }
    return "";
}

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
    if (d.apply_water) f.water_cal_temp = d.water_cal_temp;
    f.temp_source = source_of(d.temp_source, "Temperature source not recognized.");
    f.saln_source = source_of(d.saln_source, "Salinity source not recognized.");
    f.const_temp = d.const_temp;
    f.const_saln = d.const_saln;
    f.temp_applied = d.apply_temp;
    f.saln_applied = d.apply_saln;
    f.water_applied = d.apply_water;
    if (d.apply_scat) {
        f.scattering = d.scat_method == 1   ? ScatMethod::baseline
                       : d.scat_method == 2 ? ScatMethod::proportional
                       : d.scat_method == 3 ? ScatMethod::fraction
                                            : ScatMethod::none;
        f.scat_skip_negative = d.scat_skip_negative;
    }
    f.scat_ref_wl = d.scat_ref_wl_a;
    f.scat_fraction = d.scat_fraction;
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
