#pragma once
// Products derived from particulate spectra. Chlorophyll from the height of the 676 nm
// absorption peak above a line between its shoulders, less sensitive to non-algal particles,
// dissolved matter and residual scattering than a ratio:
//     aLH = ap(676) - [ap(650) (715 - 676) + ap(715) (676 - 650)] / (715 - 650)
//     chl = 157 aLH^1.22 (mg m-3)
// with the nearest a wavelengths of the meter (the line drawn through them), and NaN for a
// negative line height. The wavelengths and both constants are the user's to change.

#include <cstddef>
#include <string>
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

}  // namespace vx::core
