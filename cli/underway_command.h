#pragma once
// `veltrax-cli underway`: flow-through processing of a ship's underway record into a NetCDF
// trajectory or a CSV table, and `veltrax-cli generate --underway`, a record with known answers.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "dataset_options.h"
#include "error.h"
#include "qc_commands.h"
#include "synth.h"
#include "underway_job.h"

namespace vx::cli {

struct UnderwayArgs {
    std::vector<std::string> inputs;
    std::string output, outdir, split, format, start_time, scat = "proportional", scat_wl, scat_fraction, temp;
    std::string chl_scale, chl_exponent, products, poc_slope;
    double every = 0, for_min = 0, at = 0;
    bool force = false;  // replace outputs that exist
    MetaArgs meta;       // the NetCDF file's global attributes of the user's
    QcArgs qc;
    core::UnderwayJob job;
};

CLI::App* add_underway_command(CLI::App& app, UnderwayArgs& a);
// Throws vx::Error (what went wrong; nothing is written then) or CLI::ValidationError for a
// misuse of the options. history: the command line, for the file.
int run_underway(UnderwayArgs& a, const std::string& history, const vx::Progress& progress);

struct GenerateUnderwayArgs {
    bool on = false;
    std::string switch_log, nmea, tsg, start_time;
    double duration = 0;
    synth::Underway u;
};
void add_generate_underway_options(CLI::App* generate, GenerateUnderwayArgs& a);
void run_generate_underway(const GenerateUnderwayArgs& a, const std::string& output, const synth::Meter& m, double rate,
                           std::uint64_t seed, const vx::Progress& progress);

}  // namespace vx::cli
