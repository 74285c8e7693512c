#pragma once
// veltrax-cli's options for the CTD time lag, the down and up casts, and binning.

#include <string>
#include <vector>

#include "vxh_data.h"

namespace CLI {
class App;
}
namespace vx::netcdf {
struct Options;
}

struct LagArgs {
    std::string lag;     // milliseconds, or "auto"
    double lag_wl = 740; // nm, for the estimate from attenuation
    double range_s = 120;     // the estimate searches +-this
    bool accept_low = false;  // an estimate of low confidence is used
};
// --ctd-lag, --lag-wl, --lag-range and --lag-accept-low, on a command that already has --ctd.
void add_lag_options(CLI::App* cmd, LagArgs& args);
// Sets the lag of loaded CTD records before their merge; "auto" estimates it and prints the
// estimate, and refuses one that is not trustworthy.
void apply_ctd_lag(VXH_Data& d, const LagArgs& args);

struct ProfileArgs {
    std::string cast;  // "down", "up", "all" or empty
    double cast_window = 10.0;
    double min_speed = 0.1;       // dbar/s
    double loop_tolerance = 0.5;  // dbar
    double bin_depth = 0, bin_time = 0;
    std::string bin_stat = "median";
};
// --cast, --cast-window, --min-speed, --loop-tolerance, --bin-depth, --bin-time and --bin-stat, on `process`.
void add_profile_options(CLI::App* cmd, ProfileArgs& args);
// Binning was asked for.
bool profile_is_binned(const ProfileArgs& args);
// Keeps the chosen cast, or bins and writes the binned file and its _sd file (with netcdf, one
// NetCDF file holding both). True when the output has been written.
// leave_out: samples binning leaves out (quality flags).
bool run_profile(VXH_Data& d, const ProfileArgs& args, const std::string& output,
                 const vx::netcdf::Options* netcdf = nullptr, const std::vector<bool>& leave_out = {});
