#pragma once
// The pieces every NetCDF writer of this folder builds on: the file made beside its target and
// renamed into place when complete, and a netCDF file open for defining and writing.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "nc_library.h"
#include "out_file.h"

namespace vx::netcdf {

// Shuffle then deflate at level 1: most of the gain for a small part of the time.
inline constexpr int deflate_level = 1;

// The file is made beside its target, by the safe writer's rules, and renamed over it only when
// complete; the library writes it under that name.
class Target {
public:
    explicit Target(const std::string& target) : file_(regular_target(target)) { file_.close_fd(); }
    const std::string& temp() const { return file_.written_path(); }
    void commit() { file_.commit(); }

private:
    static const std::string& regular_target(const std::string& target) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const auto st = fs::status(target, ec);
        if (!ec && fs::exists(st) && !fs::is_regular_file(st))
            throw Error("A NetCDF file can only be written to a regular file, and " + target + " is not one.");
        return target;
    }
    TempBeside file_;
};

class NcFile {
public:
    explicit NcFile(const std::string& path) : path_(path) {
        if (library().nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_) != NC_NOERR) {
            id_ = -1;
            throw Error("Unable to open file for saving.  Is this file opened in another program?");
        }
    }
    ~NcFile() {
        if (id_ >= 0) library().nc_close(id_);
    }
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    void check(int status) const {
        if (status != NC_NOERR)
            throw Error("Unable to write " + path_ + " (" + library().nc_strerror(status) + ").  The file was not saved.");
    }
    int dim(const char* name, std::size_t length) {
        int d = -1;
        check(library().nc_def_dim(id_, name, length, &d));
        return d;
    }
    // A double variable (or another type) with NaN as its fill value where it is a double and
    // may miss values; compressed in chunks of chunk_rows along its first dimension when it has
    // any values.
    enum class Fill { nan, none };
    int var(const char* name, std::vector<int> dims, std::size_t chunk_rows, nc_type type = NC_DOUBLE,
            Fill fill = Fill::nan) {
        int v = -1;
        check(library().nc_def_var(id_, name, type, static_cast<int>(dims.size()), dims.data(), &v));
        check(library().nc_def_var_endian(id_, v, NC_ENDIAN_LITTLE));
        std::vector<std::size_t> chunks;
        bool empty = dims.empty();
        for (std::size_t i = 0; i < dims.size(); ++i) {
            std::size_t length = 0;
            check(library().nc_inq_dimlen(id_, dims[i], &length));
            empty = empty || length == 0;
            chunks.push_back(i == 0 ? std::min(chunk_rows, length) : length);
        }
        if (!empty) {
            check(library().nc_def_var_chunking(id_, v, NC_CHUNKED, chunks.data()));
            check(library().nc_def_var_deflate(id_, v, 1, 1, deflate_level));
        }
        const double nan_fill = std::numeric_limits<double>::quiet_NaN();
        if (type == NC_DOUBLE && fill == Fill::nan) check(library().nc_put_att_double(id_, v, "_FillValue", NC_DOUBLE, 1, &nan_fill));
        return v;
    }
    void text(int var, const char* name, std::string_view value) {
        check(library().nc_put_att_text(id_, var, name, value.size(), value.data()));
    }
    void number(int var, const char* name, double value) {
        check(library().nc_put_att_double(id_, var, name, NC_DOUBLE, 1, &value));
    }
    void describe(int var, const char* units, const std::string& long_name, const char* standard_name = nullptr) {
        if (units) text(var, "units", units);
        text(var, "long_name", long_name);
        if (standard_name) text(var, "standard_name", standard_name);
    }
    void put(int var, const std::vector<double>& values) {
        if (!values.empty()) check(library().nc_put_var_double(id_, var, values.data()));
    }
    void end_definitions() { check(library().nc_enddef(id_)); }
    void close() {
        const int status = library().nc_close(id_);
        id_ = -1;
        check(status);
    }
    int id() const { return id_; }

    // A byte variable of quality flags on the common scale (CF flag_values 1 2 3 4 9 and their
    // flag_meanings).
    int flag_var(const std::string& name, std::vector<int> dims, std::size_t chunk_rows, const std::string& long_name,
                 const char* standard_name, const char* meanings) {
        static const signed char values[] = {1, 2, 3, 4, 9};
        const int v = var(name.c_str(), std::move(dims), chunk_rows, NC_BYTE, Fill::none);
        describe(v, nullptr, long_name, standard_name);
        check(library().nc_put_att_schar(id_, v, "flag_values", NC_BYTE, 5, values));
        text(v, "flag_meanings", meanings);
        return v;
    }

private:
    std::string path_;
    int id_ = -1;
};

}  // namespace vx::netcdf
