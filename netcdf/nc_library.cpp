#include "nc_library.h"

namespace vx::netcdf {

const Library& library() {
    static const Library lib = [] {
        Library l;
#define VELTRAX_NETCDF_TAKE(name) l.name = &::name;
        VELTRAX_NETCDF_FUNCTIONS(VELTRAX_NETCDF_TAKE)
#undef VELTRAX_NETCDF_TAKE
        // HDF5 sets itself up on its first call; chunk_store calls it directly, netCDF first.
        l.H5open();
        return l;
    }();
    return lib;
}

}  // namespace vx::netcdf
