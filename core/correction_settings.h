#pragma once
// Every setting that decides how a data set's samples are corrected, as one value: the switches,
// the sources and constants of temperature and salinity, and the scattering method, fraction,
// reference and negative rule. The data set holds one (VXH_Data::corrections); the controls, the
// views and the commands read and write it whole, and compare it whole.

namespace vx::core {

// Scattering method 3 subtracts a fraction of b: about 0.14 for open-ocean biological particles,
// 0.18 where mineral particles dominate.
inline constexpr double scat_fraction_default = 0.14;
inline constexpr double scat_fraction_min = 0.05;
inline constexpr double scat_fraction_max = 0.30;
inline bool scat_fraction_allowed(double f) {
    return f >= scat_fraction_min - 1e-12 && f <= scat_fraction_max + 1e-12;
}
// Below this |b| at the reference (m^-1) the proportional correction divides noise by next to
// nothing; such samples are not corrected for scattering, nor fitted.
inline constexpr double min_b_default = 0.01;
inline constexpr const char* scat_fraction_refused =
    "The scattering fraction must be from 5% to 30% of b (14% suits open-ocean particles, 18% waters where "
    "mineral particles dominate).";

enum class EnvSource { constant, ctd, onboard, fitted };
enum class ScatMethod { none, baseline, proportional, fraction };

// A source or method outside its enumeration (a number cast into it) is refused with these texts
// by everything that writes or corrects with it, never taken for another.
inline constexpr const char* temp_source_refused = "Temperature source not recognized.";
inline constexpr const char* saln_source_refused = "Salinity source not recognized.";
inline constexpr const char* scat_method_refused = "Scattering method not recognized.";
// The value itself when it is one of the enumeration's; else throws vx::Error(refused).
EnvSource checked(EnvSource source, const char* refused);
ScatMethod checked(ScatMethod method, const char* refused);

// "constant", "CTD file", "onboard sensors", "fitted"
const char* source_name(EnvSource source);
// "none", "baseline subtraction", "proportional subtraction", "fixed fraction of b"
const char* scat_method_name(ScatMethod method);

struct CorrectionSettings {
    bool apply_temp = false;
    bool apply_saln = false;
    bool apply_scat = false;
    bool apply_water = false;
    EnvSource temp_source = EnvSource::constant;
    EnvSource saln_source = EnvSource::constant;  // constant or CTD: no other is corrected with
    double const_temp = 0.0;
    double const_saln = 0.0;
    ScatMethod scat_method = ScatMethod::none;
    double scat_fraction = scat_fraction_default;
    int scat_ref_idx_a = 999999;
    int scat_ref_idx_c = 999999;
    bool scat_skip_negative = false;

    bool operator==(const CorrectionSettings&) const = default;

    // The same settings with what no switched-on correction reads put back to its default: two
    // settings that correct every sample alike compare equal (a constant temperature typed while
    // the temperature correction is off changes nothing drawn).
    CorrectionSettings in_effect() const;
};

}  // namespace vx::core
