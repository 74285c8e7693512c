/*
 * Guards the correction enumerations against values outside them, gives their display names, and
 * reduces settings to what their switches put to use.
 */
#include "correction_settings.h"

#include "error.h"

namespace vx::core {

// With no default case, an enumerator added later falls through to the throw until it is listed
// here.
EnvSource checked(EnvSource source, const char* refused) {
    switch (source) {
    case EnvSource::constant:
    case EnvSource::ctd:
    case EnvSource::onboard:
    case EnvSource::fitted: return source;
    }
    throw Error(refused);
}

ScatMethod checked(ScatMethod method, const char* refused) {
    switch (method) {
    case ScatMethod::none:
    case ScatMethod::baseline:
    case ScatMethod::proportional:
    case ScatMethod::fraction: return method;
    }
    throw Error(refused);
}

const char* source_name(EnvSource source) {
    switch (source) {
    case EnvSource::constant: return "constant";
    case EnvSource::ctd: return "CTD file";
    case EnvSource::onboard: return "onboard sensors";
    case EnvSource::fitted: return "fitted";
    }
    // Reached only by a number cast into the enumeration; unlike checked, this does not throw.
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

// Resets a copy, so values typed while a switch is off survive in the original: with apply_temp
// false, a const_temp of 12.5 comes back as 0.0.
CorrectionSettings CorrectionSettings::in_effect() const {
    const CorrectionSettings defaults;
    CorrectionSettings s = *this;
    if (!apply_temp) {
        s.temp_source = defaults.temp_source;
        s.const_temp = defaults.const_temp;
    }
    if (!apply_saln) {
        s.saln_source = defaults.saln_source;
        s.const_saln = defaults.const_saln;
    }
    // A scattering field added later needs its reset here, or it makes settings with scattering
    // off compare unequal.
    if (!apply_scat) {
        s.scat_method = defaults.scat_method;
        s.scat_fraction = defaults.scat_fraction;
        s.scat_ref_idx_a = defaults.scat_ref_idx_a;
        s.scat_ref_idx_c = defaults.scat_ref_idx_c;
        s.scat_skip_negative = defaults.scat_skip_negative;
    }
    // apply_water has no source or constant beside it, so nothing is reset for it.
    return s;
}

}  // namespace vx::core
