#pragma once
// Pure-water temperature and salinity coefficients, compiled into the program.

#include <cstddef>
#include <span>

namespace mts {

struct tsc_data {
    double wavelength = 0.0;  // nm
    double psi_s_a = 0.0;     // per psu, applied to a
    double psi_s_c = 0.0;     // per psu, applied to c
    double psi_t_a = 0.0;     // per deg C, applied to a
    double psi_t_c = 0.0;     // per deg C, applied to c
};

// The built-in rows: 400.0 to 755.0 nm in 0.1 nm steps.
std::span<const tsc_data> builtin_ts_table();

// Set once a data set has built its table in this process.
bool ts_table_built();
void mark_ts_table_built();

// Temperature coefficient the nine-wavelength meter uses at whole wavelength w (nm).
double vxn_temperature_coefficient(int w);

}  // namespace mts
