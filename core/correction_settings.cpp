/*
 * Copies the correction settings of a data set into a free-standing value and back, and reduces
 * such a value to what has an effect. A setting added to the struct has to be added to both copies
 * here, or it is lost on the way; one that counts only under a switch also needs its reset in the
 * reduction.
 */
#include "correction_settings.h"

namespace vx::core {

CorrectionSettings CorrectionSettings::of(const VXH_Data& d) {
    CorrectionSettings s;
    s.apply_temp = d.apply_temp;
    s.apply_saln = d.apply_saln;
    s.apply_scat = d.apply_scat;
    s.apply_water = d.apply_water;
    s.temp_source = d.temp_source;
    s.saln_source = d.saln_source;
    s.const_temp = d.const_temp;
    s.const_saln = d.const_saln;
    s.scat_method = d.scat_method;
    s.scat_fraction = d.scat_fraction;
    s.scat_ref_idx_a = d.scat_ref_idx_a;
    s.scat_ref_idx_c = d.scat_ref_idx_c;
    s.scat_skip_negative = d.scat_skip_negative;
    return s;
}

void CorrectionSettings::apply_to(VXH_Data& d) const {
    d.apply_temp = apply_temp;
    d.apply_saln = apply_saln;
    d.apply_scat = apply_scat;
    d.apply_water = apply_water;
    d.temp_source = temp_source;
    d.saln_source = saln_source;
    d.const_temp = const_temp;
    d.const_saln = const_saln;
    d.scat_method = scat_method;
    d.scat_fraction = scat_fraction;
    d.scat_ref_idx_a = scat_ref_idx_a;
    d.scat_ref_idx_c = scat_ref_idx_c;
    d.scat_skip_negative = scat_skip_negative;
}

// Works on a copy, so the caller's value and all the switches stay as they are. With apply_temp
// off, a const_temp of 15 comes back as 0 and temp_source as 1; with it on, the 15 stays.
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
    if (!apply_scat) {
        s.scat_method = defaults.scat_method;
        s.scat_fraction = defaults.scat_fraction;
        s.scat_ref_idx_a = defaults.scat_ref_idx_a;
        s.scat_ref_idx_c = defaults.scat_ref_idx_c;
        s.scat_skip_negative = defaults.scat_skip_negative;
    }
    return s;
}

}  // namespace vx::core
