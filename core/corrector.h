#pragma once
// The correction pipeline of one data set with its current settings. correct_one_line and
// corrected_series both go through the term functions here, so they give the same numbers.

#include <cmath>
#include <limits>
#include <vector>

#include "vxh_data.h"

class Corrector {
public:
    // Checks the settings; series selects the texts and rules of corrected_series. for_fit:
    // made by the temperature fit itself, which needs no fit to be current.
    Corrector(const VXH_Data& d, bool series, bool for_fit = false);

    // Fills out with sample n corrected; out's vectors are reused.
    void correct(std::size_t n, VXH_Data::vxh_data& out) const;
    // Corrected value of one channel at wavelength index k of sample n (NaN when the sample
    // has no value there).
    double value(std::size_t n, VXH_Data::Channel ch, std::size_t k) const;

    // The pieces the temperature fit evaluates at many temperatures: the salinity sample n is
    // corrected with, and the amounts subtracted from a and c at index i before scattering.
    double salinity_of(std::size_t n) const { return salinity(n); }
    double a_term(std::size_t i, double dT, double S) const { return ka(i, dT, S); }
    // Sample n is left uncorrected for scattering because |b| at the reference is below min_b.
    bool small_b(std::size_t n) const;
    double c_term(std::size_t i, double dT, double S) const { return kc(i, dT, S); }

private:
    template <class Values>
    static double at(const Values& v, std::size_t i) {
        return i < v.size() ? v[i] : std::numeric_limits<double>::quiet_NaN();
    }
    double temperature(std::size_t n) const;
    double salinity(std::size_t n) const;
    // Amount subtracted before scattering.
    double ka(std::size_t i, double dT, double S) const {
        double k = 0.0;
        if (d_.corrections.apply_temp) k += d_.ts_a[i].psi_t_a * dT;
        if (d_.corrections.apply_saln) k += d_.ts_a[i].psi_s_a * S;
        if (water_) k += water_a_[i];
        return k;
    }
    double kc(std::size_t i, double dT, double S) const {
        double k = 0.0;
        if (d_.corrections.apply_temp) k += d_.ts_c[i].psi_t_c * dT;
        if (d_.corrections.apply_saln) k += d_.ts_c[i].psi_s_c * S;
        if (water_) k += water_c_[i];
        return k;
    }
    struct Scatter {
        bool on = false;    // a term is added for this sample
        double ap_r = 0.0;  // a' at the reference
        double b_r = 0.0;   // b at the reference (method 2)
        bool small_b = false;  // method 2 left out: |b_r| below min_b
    };
    Scatter scatter_for(vx::core::SampleView s, double dT, double S) const;
    double scatter_term(const Scatter& sc, vx::core::SampleView s, std::size_t i, double ka_i, double dT,
                        double S) const;

    const VXH_Data& d_;
    bool series_;
    bool water_ = false;
    bool scat_ = false;
    std::size_t r_ = 0;  // scattering reference index
    std::size_t n_ = 0;  // wavelengths the rows cover
    std::vector<double> water_a_, water_c_;
};
