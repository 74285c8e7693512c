/*
 * Gives each data set's coefficient table its own rows on demand and computes temperature
 * coefficients for the nine-wavelength meter. A table reads the shared built-in rows until edit()
 * copies them, and ascending() judges whichever rows are then in force. One process-wide flag,
 * atomic and never reset here, records that a table was built.
 */
#include "ts_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace mts {

namespace {
std::atomic<bool> built{false};

struct Gauss {
    double amplitude, sigma, mu, scale;
};
constexpr Gauss gaussians[12] = {
    {0.18, 18, 453, 0.0045}, {0.17, 15, 485, 0.002}, {0.52, 14, 517, 0.0045},
    {1.4, 20, 558, 0.002},   {4.6, 17.5, 610, 0.0045}, {2.1, 15, 638, -0.004},
    {4.3, 17, 661, 0.002},   {9.6, 22, 697, -0.001}, {1.6, 6, 740, 0.0045},
    {34, 18, 744, 0.0062},   {18, 20, 775, -0.001},  {42, 25, 795, -0.001},
};
}  // namespace

namespace {
bool rows_ascend(std::span<const tsc_data> rows) {
    return std::is_sorted(rows.begin(), rows.end(),
                          [](const tsc_data& x, const tsc_data& y) { return x.wavelength < y.wavelength; });
}
}  // namespace

std::vector<tsc_data>& TsTable::edit() {
    if (!owned_) {
        auto rows = builtin_ts_table();
        own_.assign(rows.begin(), rows.end());
        owned_ = true;
    }
    return own_;
}

bool TsTable::ascending() const {
    if (owned_) return rows_ascend(own_);
    // The built-in rows are scanned once per process; own rows are scanned at each call, since the
    // reference from edit() lets them change.
    static const bool builtin_ascends = rows_ascend(builtin_ts_table());
    return builtin_ascends;
}

bool ts_table_built() { return built.load(); }
void mark_ts_table_built() { built.store(true); }

double vxn_temperature_coefficient(int w) {
    switch (w) {
    case 412: case 520: case 532: case 555: return 0.0001;
    case 440: case 488: case 560: return 0.0;
    case 510: return 0.0002;
    case 650: case 676: return -0.0001;
    case 715: return 0.0029;
    case 750: return 0.0107;
    case 850: return -0.0065;
    case 900: return -0.0088;
    case 950: return -0.2272;
    default: break;
    }
    // Sums all twelve terms. At w = 744 the term centred there has d = 0 and adds 34 / 18 *
    // 0.0062, about 0.0117.
    double sum = 0.0;
    for (const Gauss& g : gaussians) {
        double d = w - g.mu;
        sum += (g.amplitude / g.sigma) * g.scale * std::exp(-(d * d) / (2.0 * g.sigma * g.sigma));
    }
    return sum;
}

}  // namespace mts
