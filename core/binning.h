#pragma once
// Binning corrected samples by pressure or by time: a profile (or a time series) with its
// spread, written as a processed file and a file of standard deviations and counts beside it.

#include <cstdint>
#include <string>
#include <vector>

#include "casts.h"
#include "error.h"
#include "vxh_data.h"

namespace vx::core {

struct BinOptions {
    enum class By { pressure, time };
    enum class Stat { median, mean };
    By by = By::pressure;
    double size = 1.0;  // dbar, or s; bins are centred on its multiples
    Stat stat = Stat::median;
    // Samples left out of every bin (true at their index), such as those flagged as failed.
    std::vector<bool> leave_out{};
};

// Non-empty bins in order of pressure or time. Values that are not numbers are left out of
// their column's statistics.
struct Binned {
    std::vector<VXH_Data::vxh_data> value;   // the statistic of time, c and a
    std::vector<VXH_Data::vxh_data> spread;  // sample count as time; standard deviations of c and a
    // Temperature, salinity and pressure of the per-sample records (the CTD's when merged,
    // otherwise the meter's own), when the samples have them.
    bool has_env = false;
    // Without a CTD file the temperature is the constant the corrections used or else the meter's
    // internal temperature, and the salinity the constant used or else none (NaN): never a value
    // presented as measured in the water.
    enum class Env : std::uint8_t { measured, constant, internal, absent };
    Env temperature = Env::measured, salinity = Env::measured;
    std::vector<CTD_Data::ctd_struct> env, env_spread;
    std::vector<std::size_t> count;
    // Samples binned without a scattering correction, their |b| below the data set's min_b.
    std::size_t small_b = 0;
    // A processed file's own columns (VXH_Data::history.columns), by their place there: `carried`
    // in the file's order, each bin's values in carried_value; a product gets the bin's statistic,
    // a quality flag the bin's flag from its samples' (QcTally, QcConfig's bin_share). Those that
    // are no flags also have their spread, in carried_spread for carried_spread_columns.
    std::vector<std::size_t> carried, carried_spread_columns;
    std::vector<std::vector<double>> carried_value, carried_spread;
};

// Bins the given samples (indices into d.samples), corrected with d's settings. Standard
// deviations are of a sample (n - 1), so not a number for a single value. Throws vx::Error for
// a size that is not a positive number or, by pressure, samples without pressures.
Binned bin_samples(const VXH_Data& d, const std::vector<std::size_t>& rows, const BinOptions& options,
                   const vx::Progress& progress = {});

// The median (or mean) and the standard deviation (n - 1) of the finite numbers among v[0..n),
// as every bin's column gets them; v is reordered. NaN for no number, sd NaN for one.
struct ColumnStats {
    double stat, sd;
};
ColumnStats column_statistics(double* v, std::size_t n, bool median);

// The labels of the temperature, salinity and pressure columns of a binned text file:
// "temp\tsaln\tpres\t" from a CTD file, else "temp_const" or "temp_internal", "saln_const" or
// "saln_none".
std::string env_labels(const Binned& binned);

// The file of standard deviations and counts beside a binned file: <name>_sd.dat.
std::string sd_path(const std::string& path);

// Line 8 of both files.
std::string binning_text(const BinOptions& options, CastChoice cast, const std::string& sd_file);

// The chosen cast's samples binned, as write_binned writes them. Throws vx::Error when no sample
// is left to bin.
Binned bin_cast(const VXH_Data& d, const BinOptions& options, CastChoice cast = CastChoice::all,
                const CastOptions& cast_options = {}, const vx::Progress& progress = {});

// What "Save Binned..." and `veltrax-cli process --bin-depth/--bin-time` do: the chosen cast,
// binned, written to path (a processed file) and to sd_path(path), both replaced only when
// complete. The number of bins written.
std::size_t write_binned(const VXH_Data& d, const std::string& path, const BinOptions& options,
                         CastChoice cast = CastChoice::all, const CastOptions& cast_options = {},
                         const vx::Progress& progress = {});

}  // namespace vx::core
