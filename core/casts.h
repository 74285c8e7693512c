#pragma once
// Down and up casts: which samples were taken while the package went down, which while it came
// up, and which neither (the soak at the surface, the turn at the bottom).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class VXH_Data;

namespace vx::core {

enum class CastPart : std::uint8_t { neither, down, up };

struct CastOptions {
    // The pressure is smoothed over this window (s) and its rate of change taken across it;
    // longer than a ship's heave (5 to 10 s), so the swell does not flip the direction.
    double window_s = 10.0;
    // A sample belongs to a cast only when the smoothed pressure moved at least this fast (dbar/s)
    // over the window before it and over the window after it: slower, the package is held (a
    // soak, the wait at the bottom).
    double min_speed = 0.1;
    // On the down cast, a sample shallower by more than this (dbar) than the deepest one so far
    // is in a loop (the ship's heave lifted the package through water it had already disturbed);
    // the up cast likewise. Infinite: no sample is left out for it.
    double loop_tolerance = 0.5;
    // A descent or ascent that spans less than the larger of these is no cast: heave at the
    // surface, the return from a soak below it.
    double min_leg_dbar = 1.0;
    double min_leg_fraction = 0.1;  // of the whole pressure range
};

// Why a sample belongs to neither cast.
enum class LeftOut : std::uint8_t {
    no,           // it belongs to one
    no_pressure,  // no time or no pressure
    slow,         // slower than min_speed: a soak, the bottom, a turn
    loop,         // in a loop from heave
    short_leg,    // on a descent or ascent too short to be a cast
};

struct CastSplit {
    std::vector<CastPart> parts;  // one per sample
    std::vector<LeftOut> why;     // one per sample
    CastOptions options;
    std::size_t count(CastPart part) const;
    std::size_t count(LeftOut reason) const;
    // "120 samples down, 118 up, 2 neither", then what was left out and why.
    std::string summary() const;
};

// One part per sample; times in ms, pressures in dbar (NaN: neither).
CastSplit split_casts_explained(const std::vector<double>& time_ms, const std::vector<double>& pressure,
                                const CastOptions& options = {});
CastSplit split_casts_explained(const VXH_Data& d, const CastOptions& options = {});
std::vector<CastPart> split_casts(const std::vector<double>& time_ms, const std::vector<double>& pressure,
                                  const CastOptions& options = {});
// From the pressure of ctd_per_sample: the CTD's when it was merged, otherwise the meter's own.
// Throws vx::Error when the samples have no pressures.
std::vector<CastPart> split_casts(const VXH_Data& d, const CastOptions& options = {});

enum class CastChoice { all, down, up };
// "down", "up", "all"; throws vx::Error on anything else.
CastChoice cast_choice(std::string_view name);
std::string_view cast_name(CastChoice choice);

// Indices of the samples of the chosen cast, in order; every sample for CastChoice::all.
std::vector<std::size_t> cast_samples(const std::vector<CastPart>& parts, CastChoice choice);

// Keeps only the given samples (ascending indices) with their per-sample records.
void keep_samples(VXH_Data& d, const std::vector<std::size_t>& rows);

}  // namespace vx::core
