#pragma once
// Pure-water temperature and salinity coefficients, compiled into the program.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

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

// A data set's coefficient rows. Every data set starts with the built-in rows, which they all
// read in place (a copy of 142 KB per data set would cost more than loading a small file);
// rows replaced or edited are the data set's own, and no other data set sees them.
class TsTable {
public:
    TsTable() = default;
    TsTable(std::initializer_list<tsc_data> rows) : own_(rows), owned_(true) {}
    TsTable& operator=(std::initializer_list<tsc_data> rows) {
        own_.assign(rows);
        owned_ = true;
        return *this;
    }
    TsTable& operator=(std::vector<tsc_data> rows) {
        own_ = std::move(rows);
        owned_ = true;
        return *this;
    }

    std::span<const tsc_data> rows() const { return owned_ ? std::span<const tsc_data>(own_) : builtin_ts_table(); }
    std::size_t size() const { return rows().size(); }
    bool empty() const { return rows().empty(); }
    const tsc_data* data() const { return rows().data(); }
    const tsc_data* begin() const { return data(); }
    const tsc_data* end() const { return data() + size(); }
    const tsc_data& operator[](std::size_t i) const { return rows()[i]; }
    const tsc_data& front() const { return rows().front(); }

    // The rows to change: the built-in ones are copied first.
    std::vector<tsc_data>& edit();
    // Still the built-in rows, unchanged.
    bool builtin() const { return !owned_; }
    // The rows ascend by wavelength (then a wavelength's row is found by bisection).
    bool ascending() const;

private:
    std::vector<tsc_data> own_;
    bool owned_ = false;
};

// Set once a data set has built its table in this process.
bool ts_table_built();
void mark_ts_table_built();

// Temperature coefficient the nine-wavelength meter uses at whole wavelength w (nm).
double vxn_temperature_coefficient(int w);

}  // namespace mts
