#include "nc_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "error.h"

namespace vx::netcdf {

const Library& library() {
    static Library lib;
    static std::string failure;
    static std::once_flag opened;
    std::call_once(opened, [] {
        // The HDF5 functions are found through netCDF's handle: HDF5 is a library it needs.
        void* handle = ::dlopen(VELTRAX_NETCDF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure = "NetCDF files cannot be written: the netCDF library (" VELTRAX_NETCDF_SONAME
                      ") could not be opened.";
            return;
        }
#define VELTRAX_NETCDF_FIND(name)                                                          \
    lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                \
    if (!lib.name && failure.empty())                                                      \
        failure = "NetCDF files cannot be written: the netCDF library (" VELTRAX_NETCDF_SONAME \
                  ") has no " #name ".";
        VELTRAX_NETCDF_FUNCTIONS(VELTRAX_NETCDF_FIND)
#undef VELTRAX_NETCDF_FIND
        if (failure.empty()) lib.H5open();
    });
    if (!failure.empty()) throw vx::Error(failure);
    return lib;
}

}  // namespace vx::netcdf
