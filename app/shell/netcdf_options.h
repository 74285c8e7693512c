#pragma once
// What a NetCDF file the program saves records besides its data.

#include <string>

#include "nc_writer.h"

class reg;

// The command as history, the user's dataset information as global attributes. Throws vx::Error
// when the stored information does not read.
vx::netcdf::Options netcdf_options(const reg* settings, std::string history);
