#pragma once
// The time lag between the CTD's clock and the meter's, estimated from the data: the lag that
// best aligns a signal both instruments saw.

#include <string>
#include <vector>

class VXH_Data;

namespace vx::core {

struct LagOptions {
    double max_lag_ms = 120000.0;
    // The c wavelength (nm) compared with the CTD temperature when the meter has no usable
    // pressure: pure water's attenuation changes most with temperature near 740 nm.
    double lag_wavelength = 740.0;
    // Below this correlation the estimate is not trusted.
    double min_correlation = 0.5;
};

struct LagFit {
    double lag_ms = 0.0;
    double correlation = 0.0;  // Pearson's r of the two series at that lag
    std::size_t overlap = 0;   // meter samples compared
};

// The lag L that best aligns x (at meter times t) with y (at CTD times u), where CTD time u
// belongs to meter time u + L: a normalised cross-correlation over the overlap, first on a grid
// at the coarser of the two sampling intervals over +-max_lag_ms, then refined to the meter's
// sample interval. sign_free takes the largest |r|. Values that are not numbers are left out.
// Throws vx::Error when the series do not overlap enough or do not vary.
LagFit best_lag(const std::vector<double>& t, const std::vector<double>& x, const std::vector<double>& u,
                const std::vector<double>& y, double max_lag_ms, bool sign_free);

struct LagEstimate {
    enum class Signal { pressure, attenuation };
    LagFit fit;
    Signal signal = Signal::pressure;
    double wavelength = 0.0;  // the c wavelength used, for Signal::attenuation
    double min_correlation = 0.5;

    bool reliable() const;
    // "CTD time lag: -3500 ms (correlation 0.998 of ...)".
    std::string describe() const;
    // Why the estimate is not used, for an unreliable one.
    std::string refusal() const;
};

// Estimates the lag of the data set's CTD records (ctd_raw) against its samples: from the
// meter's own pressure (onboard_per_sample) when it varies, otherwise from the uncorrected c at
// the wavelength nearest options.lag_wavelength against the CTD temperature, sign-free.
// To use it: d.ctd_lag_ms = estimate.fit.lag_ms; d.merge_ctd();
LagEstimate estimate_ctd_lag(const VXH_Data& d, const LagOptions& options = {});

}  // namespace vx::core
