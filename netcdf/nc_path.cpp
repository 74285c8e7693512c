/*
 * Tells a NetCDF path by its last three characters, ignoring case.
 */
#include "nc_writer.h"
#include "numfmt.h"

namespace vx::netcdf {

bool is_netcdf_path(std::string_view path) {
    return path.size() >= 3 && starts_with_nocase(path.substr(path.size() - 3), ".nc");
}

}  // namespace vx::netcdf
