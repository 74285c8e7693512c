/*
 * Runs one sample through the correction pipeline four times, once without scattering correction
 * and once per method, and keeps each result and its difference from the first. The method is
 * passed through the data set's own settings, which a guard object restores.
 */
#include "scattering_subtraction.h"

#include <limits>

#include "vxh_data.h"

namespace {

// Puts the data set's scattering choice back however the work ends.
struct KeepScattering {
    VXH_Data& d;
    // Copied when the guard is built, so it must exist before the first setting is changed.
    bool apply = d.corrections.apply_scat;
    vx::core::ScatMethod method = d.corrections.scat_method;
    ~KeepScattering() {
        d.corrections.apply_scat = apply;
        d.corrections.scat_method = method;
    }
};

}  // namespace

ScatteringSubtraction scattering_subtraction(VXH_Data& d, std::size_t n) {
    ScatteringSubtraction s;
    KeepScattering keep{d};
    s.wavelengths = d.a_wavelengths;
    d.corrections.apply_scat = false;
    s.uncorrected = d.correct_one_line(n).a;
    d.corrections.apply_scat = true;
    for (const vx::core::ScatMethod m : scattering_methods) {
        d.corrections.scat_method = m;
        auto& after = s.after[std::size_t(m)];
        after = d.correct_one_line(n).a;
        auto& term = s.term[std::size_t(m)];
        term.resize(after.size());
        // An uncorrected a of 0.50 and 0.42 after give a term of 0.08; a point without an
        // uncorrected value gets NaN.
        for (std::size_t i = 0; i < after.size(); ++i)
            term[i] = i < s.uncorrected.size() ? s.uncorrected[i] - after[i] : std::numeric_limits<double>::quiet_NaN();
    }
    return s;
}

const char* scattering_method_name(vx::core::ScatMethod method) {
    switch (method) {
    case vx::core::ScatMethod::baseline: return "Baseline Subtraction";
    case vx::core::ScatMethod::proportional: return "Proportional Subtraction";
    case vx::core::ScatMethod::fraction: return "Proportion of scattering";
    case vx::core::ScatMethod::none: break;
    }
    return "none";
}
