#pragma once
// The netCDF functions the writers call, and the HDF5 ones under them, as one table: the
// writers reach both libraries through it, and a build without them (Windows here) has none.

#include <hdf5.h>
#include <netcdf.h>

namespace vx::netcdf {

// The functions the writers call, by name.
#define VELTRAX_NETCDF_FUNCTIONS(X)                                                                             \
    X(nc_create) X(nc_close) X(nc_strerror) X(nc_def_dim) X(nc_def_var) X(nc_def_var_endian) X(nc_inq_dimlen) \
    X(nc_def_var_chunking) X(nc_def_var_deflate) X(nc_put_att_double) X(nc_put_att_text)                      \
    X(nc_put_att_longlong) X(nc_put_att_schar) X(nc_put_var_double) X(nc_put_var_int) X(nc_put_var_schar)     \
    X(nc_enddef) X(nc_inq_varid) X(H5open)                                                                    \
    X(H5Eget_auto2) X(H5Eset_auto2) X(H5Fopen) X(H5Fclose) X(H5Dopen2) X(H5Dclose) X(H5Dwrite_chunk)

struct Library {
#define VELTRAX_NETCDF_POINTER(name) decltype(&::name) name = nullptr;
    VELTRAX_NETCDF_FUNCTIONS(VELTRAX_NETCDF_POINTER)
#undef VELTRAX_NETCDF_POINTER
};

// The libraries, set up at the first call.
const Library& library();

// H5F_ACC_RDWR, whose macro calls into the library where it is used.
inline constexpr unsigned hdf5_read_write = 0x0001u;

}  // namespace vx::netcdf
