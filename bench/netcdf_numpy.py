#!/usr/bin/env python3
"""Writes the arrays of a processed NetCDF file again the way a user of numpy would: netCDF4
(the Python binding of the same C library) with zlib level 1 and shuffle, chunked by rows, and
xarray's to_netcdf with the same encoding. Prints the seconds of each write, timed from inside
with the arrays already in memory, and checks that the values read back unchanged.

    netcdf_numpy.py SOURCE.nc OUT_FOLDER
"""
import os
import sys
import time

import netCDF4
import numpy as np


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, out = sys.argv[1], sys.argv[2]
    with netCDF4.Dataset(source) as src:
        src.set_auto_mask(False)
        arrays = {name: src.variables[name][...] for name in ("time", "wavelength_a", "wavelength_c", "a", "c",
                                                               "temperature", "salinity", "pressure")}
    rows = len(arrays["time"])
    chunk = max(16, (1 << 20) // (8 * len(arrays["wavelength_a"])))

    path = os.path.join(out, "numpy_netcdf4.nc")
    start = time.perf_counter()
    with netCDF4.Dataset(path, "w", format="NETCDF4") as dst:
        dst.createDimension("time", rows)
        dst.createDimension("wavelength_a", len(arrays["wavelength_a"]))
        dst.createDimension("wavelength_c", len(arrays["wavelength_c"]))
        for name, dims in (("time", ("time",)), ("wavelength_a", ("wavelength_a",)),
                           ("wavelength_c", ("wavelength_c",)), ("a", ("time", "wavelength_a")),
                           ("c", ("time", "wavelength_c")), ("temperature", ("time",)),
                           ("salinity", ("time",)), ("pressure", ("time",))):
            chunks = [min(chunk, len(arrays[dims[0]]))] + [len(arrays[d]) for d in dims[1:]]
            v = dst.createVariable(name, "f8", dims, zlib=True, complevel=1, shuffle=True, chunksizes=chunks,
                                   fill_value=np.nan)
            v[...] = arrays[name]
    netcdf4_s = time.perf_counter() - start

    xr_s = None
    try:
        import xarray as xr
        ds = xr.Dataset({"a": (("time", "wavelength_a"), arrays["a"]), "c": (("time", "wavelength_c"), arrays["c"]),
                         "temperature": ("time", arrays["temperature"]), "salinity": ("time", arrays["salinity"]),
                         "pressure": ("time", arrays["pressure"])},
                        coords={"time": arrays["time"], "wavelength_a": arrays["wavelength_a"],
                                "wavelength_c": arrays["wavelength_c"]})
        enc = {k: {"zlib": True, "complevel": 1, "shuffle": True} for k in ("a", "c", "temperature", "salinity",
                                                                           "pressure")}
        xpath = os.path.join(out, "numpy_xarray.nc")
        start = time.perf_counter()
        ds.to_netcdf(xpath, engine="netcdf4", encoding=enc)
        xr_s = time.perf_counter() - start
        os.remove(xpath)
    except ImportError:
        pass

    with netCDF4.Dataset(path) as back:
        back.set_auto_mask(False)
        for name in ("a", "c", "time"):
            got = back.variables[name][...]
            if not np.array_equal(got, arrays[name], equal_nan=True):
                sys.exit(f"{name} differs after netCDF4 wrote it")
    size = os.path.getsize(path)
    os.remove(path)
    print(f"netCDF4 (zlib 1, shuffle): {netcdf4_s:.2f} s, {size / 1e6:.1f} MB")
    if xr_s is not None:
        print(f"xarray to_netcdf (zlib 1, shuffle): {xr_s:.2f} s")


if __name__ == "__main__":
    main()
