#pragma once
// Down and up casts: which samples were taken while the package went down, which while it came
// up, and which neither (the soak at the surface, the turn at the bottom).

#include <cstdint>
#include <string_view>
#include <vector>

class VXH_Data;

namespace vx::core {

enum class CastPart : std::uint8_t { neither, down, up };

struct CastOptions {
    // The pressure is smoothed over this window (s) and its rate of change taken across it;
    // longer than a ship's heave (5 to 10 s), so the swell does not flip the direction.
    double window_s = 10.0;
    // Slower than this (dbar/s) the package is held: a soak, a turn.
    double min_speed = 0.05;
    // A descent or ascent that spans less than the larger of these is no cast: heave at the
    // surface, the return from a soak below it.
    double min_leg_dbar = 1.0;
    double min_leg_fraction = 0.1;  // of the whole pressure range
};

// One part per sample; times in ms, pressures in dbar (NaN: neither).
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
