#pragma once
// The meters' temperature sensors: counts to degrees Celsius. The readers decode with these and
// the simulated meter inverts them.

#include <cmath>

namespace thermometry {

// Hyperspectral meter: a thermistor in a divider, counts to volts to ohms, then Steinhart-Hart.
inline double vxh_internal(double counts) {
    double v = counts * 5.0 / 65535;
    double r = 10000 * v / (4.516 - v);
    if (!(r > 500)) r = 500;
    double lr = std::log(r);
    return 1 / (0.00093135 + 0.000221631 * lr + 1.25741e-07 * lr * lr * lr) - 273.15;
}

inline double vxh_external(double x) {
    return -7.1023317e-13 * x * x * x + 7.0934192e-08 * x * x - 0.00387065673 * x + 95.8241397;
}

// Nine-wavelength meter; not finite at 0 counts, which the reader treats as no reading.
inline double vxn_internal(double x) {
    return 0.045113 * x + 10.61831 - 4891.32 / x + 208130.2 / (x * x) + 1171473 / (x * x * x);
}

}  // namespace thermometry
