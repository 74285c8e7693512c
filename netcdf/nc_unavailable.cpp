// The writers of a build without the netCDF library (Windows here): a NetCDF file is refused
// with the reason, before anything is written, and every text output works as everywhere.
#include "nc_trajectory.h"
#include "nc_writer.h"

namespace vx::netcdf {

namespace {
[[noreturn]] void refuse(const std::string& path) {
    throw vx::Error("NetCDF files cannot be written by this build of Veltrax: it was built without the netCDF "
                    "library. " + path + " was not saved; write a text file instead (a name not ending in .nc).");
}
}  // namespace

void write_processed(const VXH_Data&, const std::string& path, const Options&, const vx::Progress&) { refuse(path); }

std::size_t write_binned(const VXH_Data&, const std::string& path, const core::BinOptions&, core::CastChoice,
                         const core::CastOptions&, const Options&, const vx::Progress&) {
    refuse(path);
}

void write_underway(const core::UnderwayJob&, const core::UnderwayResult&, const std::string& path, const Options&) {
    refuse(path);
}

}  // namespace vx::netcdf
