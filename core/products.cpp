/*
 * Turns particulate absorption and attenuation spectra into chlorophyll, a power-law slope and
 * organic carbon. The line-height and carbon classes look up their channels once, when
 * constructed, and then read each spectrum by index, so a spectrum must have the same channel
 * order as those wavelengths and reach the furthest index used. Both ways into the power-law fit
 * share one routine and differ only in whether the wavelength logarithms are taken per call or
 * kept.
 */
#include "products.h"

#include <algorithm>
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
    // Written as a negation so that a NaN wavelength is refused too. Strict order also catches two
    // targets landing on one channel and keeps r - b above zero for the weights.
    if (!(b < p && p < r))
        throw Error("The line-height chlorophyll needs three a wavelengths in order near " + fmt_g(o_.blue_nm) + ", " +
                    fmt_g(o_.peak_nm) + " and " + fmt_g(o_.red_nm) + " nm; this meter has " + fmt_g(b) + ", " +
                    fmt_g(p) + " and " + fmt_g(r) + " nm.");
    // Linear interpolation at the peak: with channels at 650, 676 and 715 the weights are 39/65 =
    // 0.6 and 26/65 = 0.4, and they sum to 1.
    w_blue_ = (r - p) / (r - b);
    w_red_ = (p - b) / (r - b);
}

double LineHeight::height(const double* ap) const {
    return ap[peak_] - (ap[blue_] * w_blue_ + ap[red_] * w_red_);
}

double LineHeight::chl_from_height(double h) const {
    // NaN fails this comparison as well, so a missing height gives NaN rather than reaching pow.
    if (!(h >= 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return o_.scale * std::pow(h, o_.exponent);
}

double LineHeight::chl(const double* ap) const { return chl_from_height(height(ap)); }

std::string LineHeight::describe() const {
    return fmt_g(o_.scale) + " x aLH^" + fmt_g(o_.exponent) + ", aLH = ap(" + fmt_g(wl_[peak_]) +
           ") - line through ap(" + fmt_g(wl_[blue_]) + ") and ap(" + fmt_g(wl_[red_]) + ")";
}

namespace {

// log_wl(i): the logarithm of wavelength i, NaN where it is not positive.
template <class LogWavelength>
PowerLawFit fit_logs(LogWavelength log_wl, std::size_t k, const double* cp) {
    PowerLawFit f;
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < k; ++i) {
        if (!(cp[i] > 0)) continue;
        const double x = log_wl(i);
        if (std::isnan(x)) continue;
        const double y = std::log(cp[i]);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    f.used = static_cast<std::size_t>(n);
    // k counts the whole spectrum, not just the usable channels: 80 channels need 40 positive
    // values. The early return leaves gamma and r2 NaN but still reports used.
    if (n < 3 || n < 0.5 * static_cast<double>(k)) return f;
    const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n, cxy = sxy - sx * sy / n;
    if (!(vx > 0)) return f;
    // The log-log slope is -gamma, hence the sign.
    f.gamma = -cxy / vx;
    f.r2 = vy > 0 ? cxy * cxy / (vx * vy) : 1.0;  // a flat spectrum is a power law of slope 0
    return f;
}

double log_or_nan(double wavelength) {
    return wavelength > 0 ? std::log(wavelength) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

PowerLawFit fit_power_law(const std::vector<double>& wavelengths, const double* cp, std::size_t count) {
    return fit_logs([&](std::size_t i) { return log_or_nan(wavelengths[i]); }, std::min(wavelengths.size(), count), cp);
}

PowerLawFitter::PowerLawFitter(const std::vector<double>& wavelengths) {
    // Unusable wavelengths keep a NaN place, so indexes still match the spectrum's.
    for (double w : wavelengths) log_wl_.push_back(log_or_nan(w));
}

PowerLawFit PowerLawFitter::fit(const double* cp, std::size_t count) const {
    return fit_logs([this](std::size_t i) { return log_wl_[i]; }, std::min(log_wl_.size(), count), cp);
}

Poc::Poc(const std::vector<double>& c_wavelengths, const PocOptions& options) : o_(options) {
    if (c_wavelengths.empty()) throw Error("Particulate organic carbon needs c wavelengths.");
    ref_ = nearest_index(o_.ref_nm, c_wavelengths);
    ref_wl_ = c_wavelengths[ref_];
}

ProductChoice parse_products(std::string_view list) {
    ProductChoice c;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        // A trailing comma is accepted, but an empty name between two commas is refused, and
        // spaces are not trimmed.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (name == "chl_lh") c.chl_lh = true;
        else if (name == "gamma") c.gamma = true;
        else if (name == "poc") c.poc = true;
        else throw Error("Unknown product '" + std::string(name) + "': choose from chl_lh, gamma and poc.");
    }
    if (!c.any()) throw Error("No product named: choose from chl_lh, gamma and poc.");
    return c;
}

std::string Poc::describe() const { return fmt_g(o_.slope) + " x cp(" + fmt_g(ref_wl_) + ")"; }

}  // namespace vx::core
