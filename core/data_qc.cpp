/*
 * Adapts a data set to the record-based quality control: it copies the wavelengths, supplies
 * callbacks that fetch corrected or stored spectra one sample at a time, and passes the record to
 * the other run_qc overload.
 */
#include "data_qc.h"

#include <optional>

#include "error.h"
#include "products.h"
#include "vxh_data.h"

namespace vx::core {

QcResult run_qc(const VXH_Data& d, const QcConfig& config) {
    QcRecord r;
    r.a_wavelengths.assign(d.a_wavelengths.begin(), d.a_wavelengths.end());
    r.c_wavelengths.assign(d.c_wavelengths.begin(), d.c_wavelengths.end());
    r.samples = d.samples.size();
    r.scattering_corrected = d.corrections.apply_scat;
    r.sample = [&d](std::size_t n, double& t, std::vector<double>& a, std::vector<double>& c) {
        VXH_Data::vxh_data s = d.correct_one_line(n);
        t = s.time_ms;
        a.swap(s.a);
        c.swap(s.c);
    };
    r.measured = [&d](std::size_t n, std::vector<double>& a, std::vector<double>& c) {
        const auto s = d.samples[n];
        a.assign(s.a.begin(), s.a.end());
        c.assign(s.c.begin(), s.c.end());
    };
    std::optional<LineHeight> lh;
    try {
        lh.emplace(r.a_wavelengths);
    } catch (const vx::Error&) {
        // A meter without the wavelengths around 676 nm: the line-height test is not evaluated.
    }
    // Holds a reference to the local lh, as the callbacks above do to d, so r must not be used
    // after this function returns.
    if (lh) r.line_height = [&lh](const std::vector<double>& a) { return lh->height(a.data()); };
    return run_qc(r, config);
}

}  // namespace vx::core
