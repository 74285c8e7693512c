#pragma once
// Products derived from particulate spectra. Chlorophyll from the height of the 676 nm
// absorption peak above a line between its shoulders, less sensitive to non-algal particles,
// dissolved matter and residual scattering than a ratio:
//     aLH = ap(676) - [ap(650) (715 - 676) + ap(715) (676 - 650)] / (715 - 650)
//     chl = 157 aLH^1.22 (mg m-3)
// with the nearest a wavelengths of the meter (the line drawn through them), and NaN for a
// negative line height. The wavelengths and both constants are the user's to change.
//
// The particle size slope: cp(l) = cp(660) (l / 660)^-gamma, fitted by least squares of log cp on
// log l over the positive values (Boss, Twardowski and Herring 2001). Particulate organic carbon
// from attenuation: POC = 381 cp(660) mg m-3 per m-1 by default (Cetinic et al. 2012), a slope the
// user replaces with one fitted to the cruise's own samples.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vx::core {

struct LineHeightOptions {
    double blue_nm = 650.0, peak_nm = 676.0, red_nm = 715.0;
    double scale = 157.0;    // mg m-3 per (m-1)^exponent
    double exponent = 1.22;
};

// The a wavelengths the line height reads, found once for a meter.
class LineHeight {
public:
    // Throws vx::Error when the meter has no three distinct wavelengths near the chosen ones.
    LineHeight(const std::vector<double>& a_wavelengths, const LineHeightOptions& options = {});
    // ap(peak) above the line through ap(blue) and ap(red), m-1 (NaN when a value is not a number).
    double height(const double* ap) const;
    // Chlorophyll, mg m-3; NaN for a negative or missing height.
    double chl(const double* ap) const;
    double chl_from_height(double height) const;
    std::size_t blue() const { return blue_; }
    std::size_t peak() const { return peak_; }
    std::size_t red() const { return red_; }
    // "157 x aLH^1.22, aLH = ap(676.1) - line through ap(649.8) and ap(715.3)", for headers.
    std::string describe() const;

private:
    LineHeightOptions o_;
    std::size_t blue_ = 0, peak_ = 0, red_ = 0;
    double w_blue_ = 0.0, w_red_ = 0.0;  // weights of the shoulders at the peak
    std::vector<double> wl_;
};

// The power law through a c spectrum.
struct PowerLawFit {
    double gamma = std::numeric_limits<double>::quiet_NaN();  // the slope, positive for falling cp
    double r2 = std::numeric_limits<double>::quiet_NaN();     // of the fit in log space
    std::size_t used = 0;                                     // the positive values fitted
};
// NaN slope and r2 with fewer than three positive values, or fewer than half of them positive.
PowerLawFit fit_power_law(const std::vector<double>& wavelengths, const double* cp, std::size_t count);
// The same fit for one meter's wavelengths, their logarithms taken once: for a fit of every
// sample of a record.
class PowerLawFitter {
public:
    explicit PowerLawFitter(const std::vector<double>& wavelengths);
    PowerLawFit fit(const double* cp, std::size_t count) const;

private:
    std::vector<double> log_wl_;  // NaN where a wavelength is not positive
};

struct PocOptions {
    double ref_nm = 660.0;
    double slope = 381.0;  // mg m-3 per m-1
};
// POC (mg m-3) from cp at the c wavelength nearest ref_nm; NaN where cp is not a number.
class Poc {
public:
    Poc(const std::vector<double>& c_wavelengths, const PocOptions& options = {});
    double poc(const double* cp) const { return o_.slope * cp[ref_]; }
    std::size_t ref() const { return ref_; }
    std::string describe() const;

private:
    PocOptions o_;
    std::size_t ref_ = 0;
    double ref_wl_ = 0.0;
};

// The products a user asks for, by name: "chl_lh,gamma,poc" (any of them, in any order).
struct ProductChoice {
    bool chl_lh = false, gamma = false, poc = false;
    LineHeightOptions line_height{};
    PocOptions poc_options{};
    bool any() const { return chl_lh || gamma || poc; }
};
// Throws vx::Error naming what it does not know.
ProductChoice parse_products(std::string_view list);

// Per-sample products as named columns: chl_lh (mg m-3), gamma and gamma_r2, poc (mg m-3).
struct ProductColumns {
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;  // one per name, one value per sample
    std::vector<std::string> methods;          // one per name: how it was computed
};

}  // namespace vx::core
