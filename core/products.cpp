#include "products.h"

#include <cmath>
#include <limits>

#include "error.h"
#include "numfmt.h"
#include "vxh_data.h"

namespace vx::core {

LineHeight::LineHeight(const std::vector<double>& a_wavelengths, const LineHeightOptions& options)
    : o_(options), wl_(a_wavelengths) {
    if (wl_.empty()) throw Error("The line-height chlorophyll needs a wavelengths.");
    blue_ = nearest_index(o_.blue_nm, wl_);
    peak_ = nearest_index(o_.peak_nm, wl_);
    red_ = nearest_index(o_.red_nm, wl_);
    const double b = wl_[blue_], p = wl_[peak_], r = wl_[red_];
    if (!(b < p && p < r))
        throw Error("The line-height chlorophyll needs three a wavelengths in order near " + fmt_g(o_.blue_nm) + ", " +
                    fmt_g(o_.peak_nm) + " and " + fmt_g(o_.red_nm) + " nm; this meter has " + fmt_g(b) + ", " +
                    fmt_g(p) + " and " + fmt_g(r) + " nm.");
    w_blue_ = (r - p) / (r - b);
    w_red_ = (p - b) / (r - b);
}

double LineHeight::height(const double* ap) const {
    return ap[peak_] - (ap[blue_] * w_blue_ + ap[red_] * w_red_);
}

double LineHeight::chl_from_height(double h) const {
    if (!(h >= 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return o_.scale * std::pow(h, o_.exponent);
}

double LineHeight::chl(const double* ap) const { return chl_from_height(height(ap)); }

std::string LineHeight::describe() const {
    return fmt_g(o_.scale) + " x aLH^" + fmt_g(o_.exponent) + ", aLH = ap(" + fmt_g(wl_[peak_]) +
           ") - line through ap(" + fmt_g(wl_[blue_]) + ") and ap(" + fmt_g(wl_[red_]) + ")";
}

}  // namespace vx::core
