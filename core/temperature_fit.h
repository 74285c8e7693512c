#pragma once
// Fitted (residual) temperature, temperature source 4. The temperature the corrections use is
// rarely that of the water inside the meter's tubes; the error shows as a temperature-shaped
// residual in the near infrared, where particles absorb next to nothing. For each sample the fit
// finds the T that minimises, over the a wavelengths from 700 to 750 nm,
//     sum |a'(i) - a'(r) * b(i) / b(r)|,   b(i) = c'(i) - a'(i) index for index,
// with a' and c' corrected for T, salinity and water as the correction pipeline does and r the
// scattering reference. The sample is then corrected with that T through the pipeline itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "error.h"

class VXH_Data;

namespace vx::core {

// The search: a scan of the whole bracket, then golden-section search around its best point.
struct Bracket {
    double lo = -5.0, hi = 45.0;  // deg C
    double step = 0.5;            // of the scan; the cost may have several local minima
    double tol = 0.001;           // of the result
};

// Near-infrared a wavelengths (nm) the fit uses; it needs at least three.
inline constexpr double nir_low_nm = 700.0;
inline constexpr double nir_high_nm = 750.0;
inline constexpr std::size_t nir_min_wavelengths = 3;

// Why a sample has the temperature it has. The numbers are the status a NetCDF file records.
enum class FitOutcome : std::uint8_t {
    fitted = 0,
    missing = 1,        // a near-infrared value the fit needs is missing or not a number
    flat = 2,           // the cost does not change with temperature
    edge = 3,           // the least cost lies at a limit of the bracket
    no_scattering = 4,  // |b| at the reference below the data set's min_b, or not a number
};
inline constexpr std::uint8_t fit_outcome_count = 5;
// "fitted", "no_nir_wavelengths", "flat_cost", "bracket_edge", "b_too_small": the CF flag meanings.
const char* fit_outcome_name(FitOutcome outcome);

struct FitReport {
    std::size_t samples = 0;
    std::size_t fitted = 0, no_scattering = 0, missing = 0, flat = 0, edge = 0;
    bool refitted = false;       // false: nothing the fit depends on had changed
    bool start_from_ctd = false; // samples not fitted keep the CTD's temperature, else start_constant
    double start_constant = 0.0;
    double min_b = 0.0;          // m^-1, below which |b| at the reference is too small
    std::size_t kept() const { return samples - fitted; }
    // Empty when every sample was fitted; otherwise one sentence with the counts.
    std::string warning() const;
};

// What the last fit was made from, reduced to two fingerprints: the settings and the small
// per-wavelength inputs (cheap; every correction with source 4 checks it), and the per-sample
// inputs (one pass over the samples' near-infrared values, made before deciding to fit again).
struct FitKey {
    std::uint64_t settings = 0;
    std::uint64_t samples = 0;
    bool operator==(const FitKey&) const = default;
};

struct FitState {
    bool valid = false;  // fitted_per_sample holds the fit made from key
    FitKey key;
    FitReport report;
    std::vector<FitOutcome> outcome;  // one per sample
    // The cost left at each sample's temperature, m^-1 (the sum of |a'(i) - a'(r) b(i)/b(r)| over
    // the near-infrared wavelengths): what the fit could not explain. NaN where there is no cost.
    std::vector<double> residual;
};

// Refusal texts.
extern const char* const fitted_salinity_refused;

// Throws vx::Error with a text that says why when this data set cannot be fitted (fewer than
// three near-infrared a wavelengths, processed data, no reference, no coefficient rows).
void check_fit_possible(const VXH_Data& d);

// Fits every sample now, on every core, into d.fitted_per_sample (temperature, salinity used,
// pressure of the merged CTD, time) and d.fit_state. vx::Cancelled when progress says stop; the
// previous fit then stays as it was.
FitReport fit_temperature(VXH_Data& d, const vx::Progress& progress = {});

// The one call before correcting: with temperature source 4 chosen, fits again when something
// the fit depends on has changed, else returns the last report with refitted false. Does
// nothing for the other sources.
FitReport update_fitted_temperature(VXH_Data& d, const vx::Progress& progress = {});

// After keeping only some samples (ascending indices into the samples as they were, now kept):
// the fit's per-sample lists follow, and a fit that was current stays current.
void keep_fit_rows(VXH_Data& d, const std::vector<std::size_t>& rows, bool was_current);

// The settings fingerprint of the data set as it is now (cheap).
std::uint64_t fit_settings_key(const VXH_Data& d);
// The fit in d.fit_state was made with the current settings and sample count.
bool fit_is_current(const VXH_Data& d);

// The cost of sample n at temperature t (deg C), as the fit sees it; NaN when the sample has no
// cost there. For checking the fit against the correction pipeline.
double fit_cost(const VXH_Data& d, std::size_t n, double t);

// The search on any cost: the least cost on the bracket, ties going to the point nearest
// `prefer`. kind tells flat (x is then prefer), edge, undefined (no finite cost) or found.
struct Minimum {
    enum Kind { found, flat, edge, undefined } kind = undefined;
    double x = 0.0, f = 0.0;
};
Minimum minimise(const std::function<double(double)>& cost, const Bracket& b, double prefer);

}  // namespace vx::core
