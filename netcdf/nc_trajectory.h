#pragma once
// NetCDF-4 (CF-1.8, ACDD-1.3) output of underway processing: one trajectory of bins.
//
//   dimensions   time (bins), wavelength_a, wavelength_c, time_filtered (filtered periods)
//   time         UTC of each bin's centre (ms since 1970), lat, lon
//   ap, cp       (time x wavelength), medians of the bin; ap_sd, cp_sd; count
//   chl_lh       line-height chlorophyll; temperature, salinity with a TSG; T_fit, T_fit_res, T_fit_count with the fit
//   ag, cg       (time_filtered x wavelength), dissolved, per filtered period at its mid time
//   qc_flag, qc_<test>, qc_suspect_samples, qc_fail_samples   with quality flags, per bin
// The processing choices are global attributes.

#include <string>

#include "nc_writer.h"
#include "underway_job.h"

namespace vx::netcdf {

// Written beside the target and renamed into place when complete; throws vx::Error with the
// writers' texts.
void write_underway(const core::UnderwayJob& job, const core::UnderwayResult& r, const std::string& path,
                    const Options& options = {});

}  // namespace vx::netcdf
