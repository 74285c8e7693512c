/*
 * Opens a NetCDF file read-only and hands its dimensions, variables and attributes back as plain
 * C++ values that a test can compare. The constructor's file id is shared by all the calls and
 * closed by the destructor. Values are read in two steps: the netCDF library is asked for the
 * size, then fills a buffer of that size. A failed library call becomes an exception, except in
 * the two existence queries, where it can mean false.
 */
#pragma once
// A NetCDF file read back through the netCDF library, for the tests.

#include <netcdf.h>

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "utc_time.h"

namespace vxtest {

class NcRead {
public:
    explicit NcRead(const std::string& path) {
        // A throw here means the destructor never runs, so nc_close is called only on an id that
        // nc_open filled in.
        if (nc_open(path.c_str(), NC_NOWRITE, &id_) != NC_NOERR) throw std::runtime_error("cannot open " + path);
    }
    ~NcRead() { nc_close(id_); }
    // The object owns the open id; a copy would close the same id a second time.
    NcRead(const NcRead&) = delete;
    NcRead& operator=(const NcRead&) = delete;

    bool has(const char* var) const {
        int v;
        return nc_inq_varid(id_, var, &v) == NC_NOERR;
    }
    std::size_t dim(const char* name) const {
        int d;
        std::size_t n = 0;
        check(nc_inq_dimid(id_, name, &d));
        check(nc_inq_dimlen(id_, d, &n));
        return n;
    }
    // The number of values a variable holds.
    std::size_t length(const char* var) const {
        const int v = var_id(var);
        int ndims = 0;
        check(nc_inq_varndims(id_, v, &ndims));
        std::vector<int> dims(static_cast<std::size_t>(ndims));
        check(nc_inq_vardimid(id_, v, dims.data()));
        // Starting from 1 makes a scalar variable, which has no dimensions, hold one value.
        // Dimensions of 3 and 4 give 12, and one of length 0 gives 0.
        std::size_t n = 1;
        for (int d : dims) {
            std::size_t len = 0;
            check(nc_inq_dimlen(id_, d, &len));
            n *= len;
        }
        return n;
    }
    std::vector<double> doubles(const char* var) const {
        std::vector<double> out(length(var));
        // With no values there is nothing to fetch, so the read is skipped and an empty vector
        // returned.
        if (!out.empty()) check(nc_get_var_double(id_, var_id(var), out.data()));
        return out;
    }
    std::vector<int> ints(const char* var) const {
        std::vector<int> out(length(var));
        if (!out.empty()) check(nc_get_var_int(id_, var_id(var), out.data()));
        return out;
    }
    std::vector<double> doubles_att(const char* var, const char* name) const {
        // A null var selects the file's own attributes, here and in the other attribute readers.
        const int v = var ? var_id(var) : NC_GLOBAL;
        std::size_t len = 0;
        check(nc_inq_attlen(id_, v, name, &len));
        std::vector<double> x(len);
        check(nc_get_att_double(id_, v, name, x.data()));
        return x;
    }
    // The names of a variable's dimensions.
    std::vector<std::string> dims_of(const char* var) const {
        const int v = var_id(var);
        int ndims = 0;
        check(nc_inq_varndims(id_, v, &ndims));
        std::vector<int> dims(static_cast<std::size_t>(ndims));
        check(nc_inq_vardimid(id_, v, dims.data()));
        std::vector<std::string> names;
        for (int d : dims) {
            char name[NC_MAX_NAME + 1];
            check(nc_inq_dimname(id_, d, name));
            names.emplace_back(name);
        }
        return names;
    }
    bool has_att(const char* var, const char* name) const {
        // Only a missing attribute gives false: a variable that does not exist still throws, from
        // var_id.
        return nc_inq_att(id_, var ? var_id(var) : NC_GLOBAL, name, nullptr, nullptr) == NC_NOERR;
    }
    std::string text(const char* var, const char* name) const {
        const int v = var ? var_id(var) : NC_GLOBAL;
        std::size_t len = 0;
        check(nc_inq_attlen(id_, v, name, &len));
        // netCDF text attributes carry a length and need no terminator, so the string is sized
        // from the stored length.
        std::string s(len, '\0');
        check(nc_get_att_text(id_, v, name, s.data()));
        return s;
    }
    // The variable time as UTC in ms, from the epoch its units give ("milliseconds since ...");
    // empty when its units name no date.
    std::vector<double> utc_times() const {
        const std::string units = text("time", "units");
        const std::string since = "milliseconds since ";
        // Searching back from position 0 can match only there, so this tests for a prefix. A
        // missing units attribute throws instead of returning empty.
        if (units.rfind(since, 0) != 0) return {};
        const auto epoch = vx::core::parse_utc(units.substr(since.size()));
        if (!epoch) return {};
        std::vector<double> t = doubles("time");
        for (double& v : t) v += static_cast<double>(*epoch);
        return t;
    }
    double number(const char* var, const char* name) const {
        double x = 0;
        // The attribute must hold a single value, because netCDF writes all its values from this
        // address on; doubles_att takes longer ones.
        check(nc_get_att_double(id_, var ? var_id(var) : NC_GLOBAL, name, &x));
        return x;
    }
    // Every attribute of the file and of its variables, in the order stored, as text.
    std::string all_attributes() const {
        int nvars = 0;
        check(nc_inq_nvars(id_, &nvars));
        std::string out;
        // NC_GLOBAL is -1, one below the first variable id, so a single loop covers the file's
        // attributes and then each variable's.
        for (int v = NC_GLOBAL; v < nvars; ++v) {
            int natts = 0;
            check(nc_inq_varnatts(id_, v, &natts));
            for (int a = 0; a < natts; ++a) {
                char name[NC_MAX_NAME + 1];
                check(nc_inq_attname(id_, v, a, name));
                nc_type type;
                std::size_t len = 0;
                check(nc_inq_att(id_, v, name, &type, &len));
                out += std::to_string(v) + ":" + name + "=";
                // netCDF refuses to convert between text and numbers, so characters need their own
                // read.
                if (type == NC_CHAR) {
                    std::string s(len, '\0');
                    check(nc_get_att_text(id_, v, name, s.data()));
                    out += s;
                } else {
                    std::vector<double> x(len);
                    check(nc_get_att_double(id_, v, name, x.data()));
                    // The bit pattern keeps every digit, where to_string of the double would stop
                    // at six decimals and show 1e-9 as 0.000000. 1.0 comes out as
                    // 4607182418800017408.
                    for (double d : x) out += std::to_string(std::bit_cast<std::uint64_t>(d)) + " ";
                }
                out += "\n";
            }
        }
        return out;
    }

private:
    int var_id(const char* var) const {
        int v = -1;
        check(nc_inq_varid(id_, var, &v));
        return v;
    }
    static void check(int status) {
        if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
    }
    int id_ = -1;
};

}  // namespace vxtest
