/*
 * Adds the CTD lag, cast and binning options to a command and then acts on the parsed values. The
 * options and callbacks refer into LagArgs and ProfileArgs, so both must outlive the parse. After
 * it, apply_ctd_lag sets the lag on the loaded records, and run_profile either cuts the data down
 * to one cast or bins it and writes the file. A false result from run_profile means that the
 * output is still to be written by the caller.
 */
#include "profile_commands.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

#include "binning.h"
#include "casts.h"
#include "ctd_lag.h"
#include "nc_writer.h"
#include "numfmt.h"

namespace {

// The whole text must be one finite number. scan_double moves s past what it has read, so "12"
// leaves s empty and passes, while "12abc" leaves "abc" and fails.
bool is_number(const std::string& text) {
    std::string_view s = text;
    double v = 0;
    return vx::scan_double(s, v) && s.empty() && std::isfinite(v);
}

}  // namespace

void add_lag_options(CLI::App* cmd, LagArgs& a) {
    auto* lag = cmd->add_option("--ctd-lag", a.lag,
                                "add MS milliseconds to the CTD times before the merge (may be negative), or 'auto' "
                                "to estimate the lag from the data")
                    ->type_name("MS|auto")
                    ->check(CLI::Validator(
                        [](std::string& v) {
                            // An empty string accepts the value, and any other text is the error
                            // message. Because of this check, apply_ctd_lag can scan the text
                            // again without testing the result.
                            return v == "auto" || is_number(v) ? std::string()
                                                               : "\"" + v + "\" is neither a number of ms nor auto";
                        },
                        ""));
    auto* wl = cmd->add_option("--lag-wl", a.lag_wl,
                               "with --ctd-lag auto, when the meter's pressure does not vary: the c wavelength (nm) "
                               "compared with the CTD temperature (default 740)")
                   ->type_name("NM")
                   ->check(CLI::Range(1.0, 100000.0))
                   ->needs(lag);
    auto* range = cmd->add_option("--lag-range", a.range_s,
                                  "with --ctd-lag auto: the lags searched, -S to +S seconds (default 120); a best lag "
                                  "at the edge is refused")
                      ->type_name("S")
                      ->check(CLI::Range(0.001, 86400.0))
                      ->needs(lag);
    auto* low = cmd->add_flag("--lag-accept-low", a.accept_low,
                              "with --ctd-lag auto: use an estimate of low confidence (c against the CTD "
                              "temperature, when the meter's pressure does not vary)")
                    ->needs(lag);
    // The binning options check theirs in the final callback.
    cmd->parse_complete_callback([&a, cmd, lag, wl, range, low] {
        // A lag goes with a CTD file, given itself or found by name (--ctd-dir, where the command has it).
        const CLI::Option* dir = cmd->get_option_no_throw("--ctd-dir");
        // CLI11 keeps one function per callback slot, so a command that also has the binning
        // options needs their checks in the other slot, or one set would replace the other. dir is
        // null on a command without --ctd-dir.
        if (lag->count() > 0 && cmd->get_option("--ctd")->count() == 0 && (!dir || dir->count() == 0))
            throw CLI::ValidationError("--ctd-lag", dir ? "needs --ctd FILE or --ctd-dir DIR" : "needs --ctd FILE");
        // needs(lag) looks at whether --ctd-lag is present, not at its value, so --ctd-lag 250
        // with --lag-wl 676 gets as far as this test and is refused.
        if (wl->count() > 0 && a.lag != "auto") throw CLI::ValidationError("--lag-wl", "is used only with --ctd-lag auto");
        if (range->count() > 0 && a.lag != "auto")
            throw CLI::ValidationError("--lag-range", "is used only with --ctd-lag auto");
        if (low->count() > 0 && a.lag != "auto")
            throw CLI::ValidationError("--lag-accept-low", "is used only with --ctd-lag auto");
    });
}

// Without a lag d stays as it is. A refused estimate throws before ctd_lag_ms is assigned, so the
// old value is kept.
void apply_ctd_lag(VXH_Data& d, const LagArgs& a) {
    if (a.lag.empty()) return;
    if (a.lag != "auto") {
        std::string_view s = a.lag;
        double v = 0;
        vx::scan_double(s, v);
        d.ctd_lag_ms = v;
        return;
    }
    vx::core::LagOptions o;
    o.lag_wavelength = a.lag_wl;
    // Seconds to milliseconds: the default 120 limits the search to 120000 ms on either side.
    o.max_lag_ms = 1000.0 * a.range_s;
    vx::core::LagEstimate e = vx::core::estimate_ctd_lag(d, o);
    // An estimate that is not reliable is refused even with --lag-accept-low; that flag lets
    // through just those that are reliable but of low confidence.
    if (!e.reliable()) throw vx::Error(e.refusal() + "  Give the lag itself with --ctd-lag MS.");
    if (e.low_confidence() && !a.accept_low)
        throw vx::Error(e.describe() + ".\nAn estimate of low confidence is used only with --lag-accept-low; or give "
                        "the lag itself with --ctd-lag MS.");
    std::printf("%s\n", e.describe().c_str());
    std::fflush(stdout);
    d.ctd_lag_ms = e.fit.lag_ms;
}

void add_profile_options(CLI::App* cmd, ProfileArgs& a) {
    auto* cast = cmd->add_option("--cast", a.cast, "keep the down cast, the up cast, or all samples (default)")
                     ->check(CLI::IsMember({"down", "up", "all"}));
    cmd->add_option("--cast-window", a.cast_window,
                    "seconds over which the pressure is smoothed to tell the casts apart (default 10)")
        ->type_name("S")
        ->check(CLI::PositiveNumber)
        ->needs(cast);
    cmd->add_option("--min-speed", a.min_speed,
                    "slower than this over the window before and the window after it, a sample belongs to neither "
                    "cast (a soak, the bottom); default 0.1")
        ->type_name("DBAR/S")
        ->check(CLI::NonNegativeNumber)
        ->needs(cast);
    cmd->add_option("--loop-tolerance", a.loop_tolerance,
                    "a down-cast sample shallower than the deepest so far by more than this (an up-cast one deeper "
                    "than the shallowest) is in a loop from heave and left out; default 0.5")
        ->type_name("DBAR")
        ->check(CLI::NonNegativeNumber)
        ->needs(cast);
    auto* depth = cmd->add_option("--bin-depth", a.bin_depth, "bin by pressure: bins of DBAR centred on its multiples")
                      ->type_name("DBAR")
                      ->check(CLI::PositiveNumber);
    auto* time = cmd->add_option("--bin-time", a.bin_time, "bin by time: bins of S seconds centred on its multiples")
                     ->type_name("S")
                     ->check(CLI::PositiveNumber)
                     ->excludes(depth);
    auto* stat = cmd->add_option("--bin-stat", a.bin_stat, "statistic of each bin: median (default) or mean")
                     ->check(CLI::IsMember({"median", "mean"}));
    // --chl is looked up now, not at parse time, so it must be on the command before this function
    // is called, or the exclusion is not made.
    if (CLI::Option* chl = cmd->get_option_no_throw("--chl")) {
        chl->excludes(depth);
        chl->excludes(time);
    }
    // The lag options check theirs in the parse-complete callback.
    cmd->final_callback([stat, depth, time] {
        // The statistic has a default, so its value cannot show whether the option was given; the
        // count can.
        if (stat->count() > 0 && depth->count() == 0 && time->count() == 0)
            throw CLI::ValidationError("--bin-stat", "is used only with --bin-depth or --bin-time");
    });
}

// Zero means not given, as PositiveNumber refuses it on the command line.
bool profile_is_binned(const ProfileArgs& a) { return a.bin_depth > 0 || a.bin_time > 0; }

// leave_out matters to binning alone. Without bins it is not read, and d itself is cut down to the
// chosen cast.
bool run_profile(VXH_Data& d, const ProfileArgs& a, const std::string& output, const vx::netcdf::Options* netcdf,
                 const std::vector<bool>& leave_out) {
    const vx::core::CastChoice cast = a.cast.empty() ? vx::core::CastChoice::all : vx::core::cast_choice(a.cast);
    vx::core::CastOptions co;
    co.window_s = a.cast_window;
    co.min_speed = a.min_speed;
    co.loop_tolerance = a.loop_tolerance;
    const bool binned = profile_is_binned(a);
    if (cast != vx::core::CastChoice::all) {
        // The same co goes to this split and to write_binned, so the summary is made with the
        // settings that the binning uses.
        const vx::core::CastSplit split = vx::core::split_casts_explained(d, co);
        std::printf("Casts: %s\n", split.summary().c_str());
        std::fflush(stdout);
        // Binning finds the cast again itself; a plain processed file keeps only its samples.
        if (!binned) vx::core::keep_samples(d, vx::core::cast_samples(split.parts, cast));
    }
    if (!binned) return false;
    vx::core::BinOptions o;
    // Both lines test the depth first, so the kind of bin and its size come from the same option:
    // bin_depth 0 with bin_time 5 gives time bins of 5 s. The parser refuses both together; a
    // caller that sets both gets pressure bins.
    o.by = a.bin_depth > 0 ? vx::core::BinOptions::By::pressure : vx::core::BinOptions::By::time;
    o.size = a.bin_depth > 0 ? a.bin_depth : a.bin_time;
    o.stat = a.bin_stat == "mean" ? vx::core::BinOptions::Stat::mean : vx::core::BinOptions::Stat::median;
    o.leave_out = leave_out;
    if (netcdf) {
        // Pressure bins in NetCDF need one cast. The refusal comes before write_binned is called,
        // so no file has been started.
        if (o.by == vx::core::BinOptions::By::pressure && cast == vx::core::CastChoice::all)
            throw vx::Error(std::string(vx::netcdf::one_profile_refusal) + " Give --cast down or --cast up.");
        std::size_t bins = vx::netcdf::write_binned(d, output, o, cast, co, *netcdf);
        std::printf("Wrote %zu bins, their standard deviations and counts to %s\n", bins, output.c_str());
    } else {
        std::size_t bins = vx::core::write_binned(d, output, o, cast, co);
        std::printf("Wrote %zu bins to %s, their standard deviations and counts to %s\n", bins, output.c_str(),
                    vx::core::sd_path(output).c_str());
    }
    std::fflush(stdout);
    return true;
}
