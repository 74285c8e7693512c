/*
 * Turns the samples of a data set into columns of derived values, one row per sample. It first
 * sets up the chosen calculators and appends names and methods in step, then corrects each sample
 * once and writes all its products from that one corrected spectrum.
 */
#include "data_products.h"

#include <cmath>
#include <optional>

#include "vxh_data.h"

namespace vx::core {

ProductColumns products_of(const VXH_Data& d, const ProductChoice& choice) {
    ProductColumns out;
    const std::size_t n = d.samples.size();
    const std::string stand_in = "; a and c relative to pure water, after the corrections applied, stand in for ap and cp";
    std::optional<LineHeight> lh;
    std::optional<Poc> poc;
    std::vector<double> wl_c(d.c_wavelengths.begin(), d.c_wavelengths.end());
    if (choice.chl_lh) {
        lh.emplace(d.a_wavelengths, choice.line_height);
        out.names.push_back("chl_lh");
        out.methods.push_back(lh->describe() + stand_in);
    }
    // Taken before the names are appended, so the index follows from the earlier choices: with
    // chl_lh, gamma and poc all chosen, gamma_col is 1 and poc_col is 3.
    const std::size_t gamma_col = out.names.size();
    if (choice.gamma) {
        out.names.push_back("gamma");
        out.methods.push_back("slope of a power law fitted to cp (log cp on log wavelength)" + stand_in);
        out.names.push_back("gamma_r2");
        out.methods.push_back("r2 of that fit");
    }
    const std::size_t poc_col = out.names.size();
    if (choice.poc) {
        poc.emplace(wl_c, choice.poc_options);
        out.names.push_back("poc");
        out.methods.push_back(poc->describe() + stand_in);
    }
    out.values.assign(out.names.size(), std::vector<double>(n));
    for (std::size_t s = 0; s < n; ++s) {
        const VXH_Data::vxh_data x = d.correct_one_line(s);
        std::size_t k = 0;
        // chl gets a bare pointer without a length, so a spectrum whose size differs from the
        // wavelengths gives NaN.
        if (lh) out.values[k++][s] = x.a.size() == d.a_wavelengths.size() ? lh->chl(x.a.data()) : NAN;
        if (choice.gamma) {
            const PowerLawFit f = fit_power_law(wl_c, x.c.data(), x.c.size());
            out.values[gamma_col][s] = f.gamma;
            out.values[gamma_col + 1][s] = f.r2;
        }
        if (poc) out.values[poc_col][s] = poc->ref() < x.c.size() ? poc->poc(x.c.data()) : NAN;
    }
    return out;
}

}  // namespace vx::core
