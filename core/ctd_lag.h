#pragma once
// The time lag between the CTD's clock and the meter's, estimated from the data: the lag that
// best aligns a signal both instruments saw.

#include <limits>
#include <string>
#include <string_view>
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
    // The best lag lies at the edge of the range, or past it: the true one may lie beyond.
    bool at_edge = false;
    // The highest other peak of the correlation (NaN when there is none), to the coarse grid.
    double next_lag_ms = std::numeric_limits<double>::quiet_NaN();
    double next_correlation = std::numeric_limits<double>::quiet_NaN();
};

// The lag L that best aligns x (at meter times t) with y (at CTD times u), where CTD time u
// belongs to meter time u + L: a normalised cross-correlation over the overlap, first on a grid
// at the coarser of the two sampling intervals over +-max_lag_ms, then refined to the meter's
// sample interval. sign_free takes the largest |r|. Values that are not numbers are left out.
// The search reaches a little past max_lag_ms; a best lag found there is marked at_edge.
// Throws vx::Error when the series do not overlap enough or do not vary.
LagFit best_lag(const std::vector<double>& t, const std::vector<double>& x, const std::vector<double>& u,
                const std::vector<double>& y, double max_lag_ms, bool sign_free);

struct LagEstimate {
    enum class Signal { pressure, attenuation };
    LagFit fit;
    Signal signal = Signal::pressure;
    double wavelength = 0.0;  // the c wavelength used, for Signal::attenuation
    double min_correlation = 0.5;
    double max_lag_ms = 120000.0;  // the range searched, +-

    // Usable: inside the range, correlated enough, and the two pressures positively.
    bool reliable() const;
    // From attenuation against temperature: particle layers can line up at a wrong lag, so the
    // estimate is used only when the user accepts it.
    bool low_confidence() const;
    // "CTD time lag: -3500 ms (correlation 0.998 of ...)"; a low-confidence one says so, with
    // the next best peak.
    std::string describe() const;
    // Why the estimate is not used, for an unreliable one; widen names the way to widen the range.
    std::string refusal(std::string_view widen = "--lag-range") const;
};

// Estimates the lag of the data set's CTD records (ctd_raw) against its samples: from the
// meter's own pressure (onboard_per_sample) when it varies, otherwise from the uncorrected c at
// the wavelength nearest options.lag_wavelength against the CTD temperature, sign-free.
// To use it: d.ctd_lag_ms = estimate.fit.lag_ms; d.merge_ctd();
LagEstimate estimate_ctd_lag(const VXH_Data& d, const LagOptions& options = {});

}  // namespace vx::core
