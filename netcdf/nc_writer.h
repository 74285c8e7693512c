#pragma once
// NetCDF-4 output (CF-1.8) of processed data: the values the processed text file holds, as the
// doubles they were before formatting, with everything its header records as attributes.
//
//   dimensions  time, wavelength_a, wavelength_c (coordinate variables in nm)
//   a, c        (time, wavelength), corrected, m-1, _FillValue NaN where a sample is short
//   time        ms since the first sample's UTC when the data have one, else the meter's clock;
//               time_offset (scalar) the CTD time lag, when one was used
//   binned by pressure: the dimension and coordinate is pressure, time a variable along it
//   temperature, salinity, pressure   with a merged CTD file (binned: the samples' records)
//   T_fit, T_fit_res, T_fit_status   with fitted temperature;  chl_a  when asked for
//   chl_lh, gamma, gamma_r2, poc   the products asked for;  qc_flag, qc_<test>   with quality flags
//   a_sd, c_sd, temperature_sd, salinity_sd, pressure_sd, count   in a binned file
//
// Compressed (shuffle, deflate level 1) in chunks of rows; written beside the target and renamed
// into place at the end, so a failure never leaves a half-written file.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "binning.h"
#include "casts.h"
#include "products.h"
#include "qc.h"
#include "dataset_meta.h"
#include "error.h"
#include "vxh_data.h"

namespace vx::netcdf {

struct Options {
    // Temperature, salinity and pressure, when a CTD file was merged (as write_processed).
    bool ctd_columns = true;
    // chl_a: d.corrected_samples must hold every sample corrected, as for the text file.
    bool chl_column = false;
    // What made the file (a command line, "Save"); the history attribute adds the date.
    std::string history;
    // date_created; 0 is now.
    std::time_t created = 0;
    // Samples per chunk of the compressed variables; 0 picks about a mebibyte of the widest.
    std::size_t chunk_rows = 0;
    // The user's global attributes (title, institution, creator_name, ...), written over the
    // program's own.
    core::DatasetMeta meta;
    // The samples are one cast (down or up): featureType profile rather than timeSeries.
    bool one_cast = false;
    // Per-sample products and quality flags, as variables along time (write_processed).
    const core::ProductColumns* products = nullptr;
    const core::QcResult* qc = nullptr;
};

// The name ends in ".nc" (in any case).
bool is_netcdf_path(std::string_view path);

// The processed file as NetCDF: what VXH_Data::write_processed writes, every sample corrected
// with d's settings. Throws vx::Error with the writers' texts, vx::Cancelled when progress says
// stop; the target is then left as it was.
void write_processed(const VXH_Data& d, const std::string& path, const Options& options = {},
                     const vx::Progress& progress = {});

// The binned profile as NetCDF: the bins core::write_binned writes, with their standard
// deviations and counts in the same file. Binned by pressure, the file is one profile indexed by
// the bins' pressures (a coordinate with bounds, positive down), so it takes the down or the up
// cast: all samples together are refused. The number of bins written.
inline constexpr const char* one_profile_refusal =
    "A depth-binned NetCDF file holds one profile indexed by pressure, so it takes the down cast or the up cast: "
    "binned together, the two casts would share every pressure bin. Choose the down or the up cast.";
std::size_t write_binned(const VXH_Data& d, const std::string& path, const core::BinOptions& bin,
                         core::CastChoice cast = core::CastChoice::all, const core::CastOptions& cast_options = {},
                         const Options& options = {}, const vx::Progress& progress = {});

}  // namespace vx::netcdf
