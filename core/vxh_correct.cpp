/*
 * Corrects the a and c readings for temperature, salinity, the water blank and scattering. A
 * Corrector checks the settings and prepares the blank once, then works sample by sample: correct
 * fills a whole sample, value gives a single channel, and the two must agree. Both take ka or kc
 * off the reading, and for a also the term that scatter_for and scatter_term work out. Data marked
 * as processed pass through unchanged. The functions at the end build a Corrector for one sample,
 * a series, all samples or a count.
 */
#include <algorithm>
#include <cstdio>

#include "numfmt.h"

#include "corrector.h"
#include "temperature_fit.h"

using vx::core::EnvSource;
using vx::core::ScatMethod;

namespace {
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
}

// With series set, an empty data set is accepted and the merged flag of the CTD is not asked for.
// for_fit lets the object be built while an earlier fit is out of date.
Corrector::Corrector(const VXH_Data& d, bool series, bool for_fit) : d_(d), series_(series) {
    const vx::core::CorrectionSettings& s = d.corrections;
    if (!mts::ts_table_built()) throw vx::Error("No TS.cor file loaded");
    if (!series && d.samples.empty()) throw vx::Error("Calling correct_one_line before loading data!");
    // What follows is not set up for processed data, so the methods below test is_processed before
    // they correct anything.
    if (d.is_processed) return;
    // Fitted temperatures made with other settings or other samples would correct silently wrong.
    if (s.temp_source == EnvSource::fitted && !for_fit && !d.samples.empty() && d.fit_state.valid &&
        !vx::core::fit_is_current(d))
        throw vx::Error("The fitted temperatures are out of date: the data or the corrections have changed since "
                        "the fit. Fit the temperature again.");
    n_ = d.a_wavelengths.size();
    if (s.apply_scat && s.scat_method == ScatMethod::fraction && !vx::core::scat_fraction_allowed(s.scat_fraction))
        throw vx::Error(vx::core::scat_fraction_refused);
    // Later loops index the rows up to n_ without a check, so their length is settled here. Water
    // counts when it is both chosen and loaded.
    bool needs_rows = s.apply_temp || s.apply_saln || (s.apply_water && d.water_loaded);
    if (needs_rows && (d.ts_a.size() < n_ || d.ts_c.size() < n_))
        throw vx::Error("The coefficient rows for these wavelengths have not been built.");
    if (s.apply_water && d.water_loaded) {
        water_ = true;
        double dTw = d.water_cal_temp - d.factory_cal_temp;
        water_a_.resize(n_);
        water_c_.resize(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            // Brings the blank to the factory calibration temperature. A mean of 0.050 measured 2
            // degrees above it, with a psi_t_a of 0.01, becomes 0.050 - 0.020 = 0.030.
            water_a_[i] = at(d.water_mean.a, i) - d.ts_a[i].psi_t_a * dTw;
            water_c_[i] = at(d.water_mean.c, i) - d.ts_c[i].psi_t_c * dTw;
        }
    }
    if (s.apply_scat) vx::core::checked(s.scat_method, vx::core::scat_method_refused);
    // A reference index outside the wavelengths turns the scattering correction off instead of
    // throwing; r_ is then 0 and not used.
    scat_ = s.apply_scat && s.scat_method != ScatMethod::none && s.scat_ref_idx_a >= 0 &&
            static_cast<std::size_t>(s.scat_ref_idx_a) < n_;
    r_ = scat_ ? static_cast<std::size_t>(s.scat_ref_idx_a) : 0;
}

double Corrector::temperature(std::size_t n) const {
    switch (d_.corrections.temp_source) {
    case EnvSource::constant: return d_.corrections.const_temp;
    case EnvSource::ctd:
        // A series is spared the merged flag but not the length test, so a sample without a CTD
        // record still throws.
        if ((!series_ && !d_.ctd_merged) || n >= d_.ctd_per_sample.records.size())
            throw vx::Error("CTD data not merged");
        return d_.ctd_per_sample.records[n].temperature;
    case EnvSource::onboard:
        if (n >= d_.onboard_per_sample.records.size())
            throw vx::Error("This data set has no temperatures from the meter's own sensors; choose another temperature source.");
        return d_.onboard_per_sample.records[n].temperature;
    case EnvSource::fitted:
        if (n >= d_.fitted_per_sample.records.size())
            throw vx::Error("No fitted temperatures are available; choose another temperature source.");
        return d_.fitted_per_sample.records[n].temperature;
    }
    // Reached when the stored source is none of the named values.
    throw vx::Error(series_ ? "Temperature source unrecognized." : "Temperature source not recognized");
}

double Corrector::salinity(std::size_t n) const {
    switch (d_.corrections.saln_source) {
    case EnvSource::constant: return d_.corrections.const_saln;
    case EnvSource::ctd:
        if ((!series_ && !d_.ctd_merged) || n >= d_.ctd_per_sample.records.size())
            throw vx::Error("CTD data not merged");
        return d_.ctd_per_sample.records[n].salinity;
    case EnvSource::fitted: throw vx::Error(vx::core::fitted_salinity_refused);
    case EnvSource::onboard: break;  // the meter measures no salinity
    }
    throw vx::Error(series_ ? "Salinity source unrecognized." : "Salinity source not recognized");
}

// Decides once per sample whether scattering is corrected, and holds the values at the reference
// that scatter_term needs. A result with on false means that a gets no scattering term at any
// wavelength.
Corrector::Scatter Corrector::scatter_for(vx::core::SampleView s, double dT, double S) const {
    Scatter sc;
    if (!scat_ || r_ >= s.a.size()) return sc;
    double ka_r = ka(r_, dT, S);
    sc.ap_r = s.a[r_] - ka_r;
    if (d_.corrections.scat_method == ScatMethod::proportional) {
        sc.b_r = (at(s.c, r_) - kc(r_, dT, S)) - sc.ap_r;
        // a'(r) / b(r) with b(r) near the meter's noise makes errors of many m^-1 from it. A
        // b that is not a number still goes through and leaves the values not numbers.
        if (sc.b_r == 0.0 || std::fabs(sc.b_r) < d_.min_b) {
            sc.small_b = true;
            return sc;
        }
    }
    sc.on = true;
    // The sign at the reference decides for the whole sample, so a spectrum is never corrected at
    // some wavelengths and left at others. A negative term would raise a instead of lowering it.
    if (d_.corrections.scat_skip_negative && scatter_term(sc, s, r_, ka_r, dT, S) < 0.0) sc.on = false;
    return sc;
}

// The amount to take off a at wavelength i. ka_i must be the value before any scattering is added,
// since b_i is the corrected c less the a corrected by ka_i alone. The proportional method divides
// by b_r, which scatter_for has tested.
double Corrector::scatter_term(const Scatter& sc, vx::core::SampleView s, std::size_t i, double ka_i,
                               double dT, double S) const {
    switch (d_.corrections.scat_method) {
    // The same amount at every wavelength, which brings a at the reference itself to zero.
    case ScatMethod::baseline: return sc.ap_r;
    case ScatMethod::proportional: {
        double b_i = (at(s.c, i) - kc(i, dT, S)) - (s.a[i] - ka_i);
        // With ap_r = 0.02, b_r = 0.4 and b_i = 0.6 the term is 0.03; at the reference b_i equals
        // b_r and the term is ap_r.
        return sc.ap_r * b_i / sc.b_r;
    }
    default: {
        double b_i = (at(s.c, i) - kc(i, dT, S)) - (s.a[i] - ka_i);
        return d_.corrections.scat_fraction * b_i;
    }
    }
}

void Corrector::correct(std::size_t n, VXH_Data::vxh_data& out) const {
    if (n >= d_.samples.size()) throw vx::Error("Sample index out of range.");
    const vx::core::SampleView s = d_.samples[n];
    out.time_ms = s.time_ms;
    // Whole spectra are copied first, so values past n_ keep their raw reading.
    out.a.assign(s.a.begin(), s.a.end());
    out.c.assign(s.c.begin(), s.c.end());
    if (d_.is_processed) return;
    double dT = temperature(n) - d_.factory_cal_temp;
    double S = salinity(n);
    std::size_t na = std::min(s.a.size(), n_);
    std::size_t nc = std::min(s.c.size(), n_);
    // c gets no scattering term. b is worked out from the raw sample in scatter_term, so this loop
    // does not affect the one for a.
    for (std::size_t i = 0; i < nc; ++i) out.c[i] = s.c[i] - kc(i, dT, S);
    Scatter sc = scatter_for(s, dT, S);
    for (std::size_t i = 0; i < na; ++i) {
        double k = ka(i, dT, S);
        // k goes in as the plain ka value and grows only after the call returns.
        if (sc.on) k += scatter_term(sc, s, i, k, dT, S);
        out.a[i] = s.a[i] - k;
    }
}

// The cheap tests come first, so data that need no such check give false without asking for a
// temperature or salinity, either of which may throw.
bool Corrector::small_b(std::size_t n) const {
    if (!scat_ || d_.corrections.scat_method != ScatMethod::proportional || d_.is_processed || n >= d_.samples.size()) return false;
    const vx::core::SampleView s = d_.samples[n];
    return scatter_for(s, temperature(n) - d_.factory_cal_temp, salinity(n)).small_b;
}

// Must follow the same steps as correct, or a plotted series and the stored samples would differ.
// n has to be below the number of samples; a k past the reading gives a value that is not a
// number.
double Corrector::value(std::size_t n, VXH_Data::Channel ch, std::size_t k) const {
    const vx::core::SampleView s = d_.samples[n];
    const vx::core::SampleValues<const double> raw = ch == VXH_Data::channel_a ? s.a : s.c;
    if (k >= raw.size()) return nan_v;
    if (d_.is_processed) return raw[k];
    // Looked up before k is compared with n_, so a missing source throws even for a channel that
    // stays raw, as it does in correct.
    double dT = temperature(n) - d_.factory_cal_temp;
    double S = salinity(n);
    if (k >= n_) return raw[k];
    if (ch == VXH_Data::channel_c) return raw[k] - kc(k, dT, S);
    double corr = ka(k, dT, S);
    Scatter sc = scatter_for(s, dT, S);
    if (sc.on) corr += scatter_term(sc, s, k, corr, dT, S);
    return raw[k] - corr;
}

// Each call repeats the constructor's checks and water blank; for many samples
// fill_corrected_samples shares one Corrector.
VXH_Data::vxh_data VXH_Data::correct_one_line(std::size_t n) const {
    Corrector corr(*this, false);
    vxh_data out;
    corr.correct(n, out);
    return out;
}

std::vector<double> VXH_Data::corrected_series(Channel channel, std::size_t k, std::size_t first) const {
    Corrector corr(*this, true);
    // A start past the end gives an empty series. Otherwise out[0] is sample first: 10 samples
    // from 7 on give 3 values.
    first = std::min(first, samples.size());
    std::vector<double> out(samples.size() - first);
    for (std::size_t n = first; n < samples.size(); ++n) out[n - first] = corr.value(n, channel, k);
    return out;
}

void VXH_Data::fill_corrected_samples(const vx::Progress& progress) {
    corrected_samples.clear();
    // No samples is not an error here, though the Corrector would throw for it. The old values are
    // already cleared, so a refusal by the constructor leaves none behind.
    if (samples.empty()) return;
    Corrector corr(*this, false);
    corrected_samples.resize(samples.size());
    for (std::size_t n = 0; n < samples.size(); ++n) {
        corr.correct(n, corrected_samples[n]);
        // Asks at sample 0 and then every 4096 samples; a stop discards the part already done.
        if (progress && (n & 4095) == 0 && !progress(n, samples.size())) {
            corrected_samples.clear();
            throw vx::Cancelled();
        }
    }
}

std::size_t small_b_samples(const VXH_Data& d, const std::vector<std::size_t>* rows) {
    // Returns before the Corrector is built, whose constructor throws on an empty data set.
    if (!d.corrections.apply_scat || d.corrections.scat_method != ScatMethod::proportional || d.is_processed || d.samples.empty()) return 0;
    const Corrector corr(d, false);
    std::size_t count = 0;
    if (rows) {
        // A row listed twice counts twice, and one past the end counts as nothing.
        for (std::size_t n : *rows) count += corr.small_b(n);
    } else {
        for (std::size_t n = 0; n < d.samples.size(); ++n) count += corr.small_b(n);
    }
    return count;
}

// "sample" follows the total and "is" the count: 1 of 200 reads "samples have" and then "is not
// corrected".
std::string small_b_warning(const VXH_Data& d, std::size_t count) {
    if (count == 0) return {};
    return std::to_string(count) + " of " + std::to_string(d.samples.size()) +
           (d.samples.size() == 1 ? " sample has" : " samples have") + " |b| below " + vx::fmt_g(d.min_b) +
           " m-1 at the scattering reference (" + vx::fmt_f(d.scat_ref_wl_a(), 1) + " nm) and " +
           (count == 1 ? "is" : "are") + " not corrected for scattering.";
}
