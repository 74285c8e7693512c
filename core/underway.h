#pragma once
// Underway (flow-through) processing. A ship pumps sea water through the meter; a valve sends
// the flow through a 0.2 um filter for a few minutes every hour. The filtered water holds the
// dissolved matter only, and the meter's slow drift (fouling, lamp ageing) is in both, so
//     ap = a_total - a_filtered,  cp = c_total - c_filtered
// with the filtered medians interpolated in time to every total sample. The seconds after every
// switch are still flushing and are dropped. The particulate spectra are then corrected for the
// residual temperature (optional) and for scattering, binned in time (median, standard deviation
// and count), and given a line-height chlorophyll, the ship's position and the TSG's water.
//
// A record comes in pieces (input files, a day each at most in memory) in time order: every piece
// once through add_filtered, then every piece again through add_total.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "nmea.h"
#include "products.h"
#include "qc.h"
#include "sample_store.h"
#include "temperature_fit.h"
#include "utc_time.h"

namespace vx::core {

enum class Flow : std::uint8_t { unknown, total, filtered };

struct ValveChange {
    UtcMs time = 0;
    Flow state = Flow::total;
};

// A switch log: CSV lines "UTC,state", state total or filtered (or 0 and 1), one line per change;
// a header line is allowed. Throws vx::Error naming the line that cannot be read.
std::vector<ValveChange> parse_switch_log(std::string_view text, const std::string& name);
std::vector<ValveChange> read_switch_log(const std::string& path);

// The valve on a clock: filtered for `for_min` minutes every `every_min`, starting at minute
// `at_min` of the hour (of the UTC day when every_min does not divide an hour).
struct FilterSchedule {
    double every_min = 60.0, for_min = 10.0, at_min = 0.0;
};
// The changes of a schedule from before `first` to after `last`. Throws vx::Error for a
// schedule that makes no sense (for_min not shorter than every_min, a negative number).
std::vector<ValveChange> schedule_changes(const FilterSchedule& s, UtcMs first, UtcMs last);

// The valve's state over time: each change begins a period that lasts until the next. Before
// the first change the state is unknown.
class ValvePeriods {
public:
    ValvePeriods() = default;
    // Sorts the changes and merges repeated states.
    explicit ValvePeriods(std::vector<ValveChange> changes);
    struct At {
        Flow state = Flow::unknown;
        std::size_t period = 0;  // index of the change that began it
        UtcMs since = 0;         // ms since that change
    };
    At at(UtcMs t) const;
    const std::vector<ValveChange>& changes() const { return changes_; }

private:
    std::vector<ValveChange> changes_;
};

enum class UnderwayScat : std::uint8_t { none, baseline, proportional, fraction };
const char* scat_name(UnderwayScat s);

struct UnderwayOptions {
    double flush_s = 120.0;       // dropped after every switch
    double bin_s = 60.0;          // bins centred on whole multiples of this in UTC
    std::size_t min_count = 10;   // bins with fewer total samples are left out
    UnderwayScat scat = UnderwayScat::proportional;
    double scat_ref_nm = 715.0;
    double scat_fraction = 0.14;  // of bp, UnderwayScat::fraction
    // The residual temperature fit on ap and bp: needs the pure-water temperature coefficients
    // per a and per c wavelength (the coefficient rows of the data set).
    bool temp_fit = false;
    std::vector<double> psi_t_a, psi_t_c;
    // The fit looks for the difference of water temperature between the total and the filtered
    // water, which is small.
    Bracket fit_bracket{-5.0, 5.0, 0.25, 0.0005};
    LineHeightOptions chl;
    PocOptions poc;
    // Quality flags of the samples, when set: each bin carries flags from those of its samples,
    // and leaves out the samples flagged qc_drop (3 or 4) and worse (0 keeps all), as the
    // filtered medians do.
    std::optional<QcConfig> qc;
    int qc_drop = 0;
};

// The median of one filtered period after its flush.
struct FilteredMedian {
    UtcMs start = 0, end = 0;  // of the period, as the valve gives it (end: the next change, or its last sample)
    UtcMs mid = 0;             // half way between its first and last sample kept
    std::size_t count = 0;
    std::vector<double> a, c, a_sd, c_sd;
};

struct UnderwayBin {
    UtcMs time = 0;  // the bin's centre
    std::size_t count = 0;
    std::vector<double> ap, cp, ap_sd, cp_sd;
    double chl_lh = 0.0;
    // The power-law slope of the bin's cp and the fit's r2, and POC from its cp(660).
    double gamma = 0.0, gamma_r2 = 0.0, poc = 0.0;
    // With the temperature fit: the median fitted difference of the total from the filtered water
    // (deg C), the median residual left at it (m-1) and the samples fitted; NaN and 0 without.
    double t_fit = 0.0, t_fit_res = 0.0;
    std::size_t fit_count = 0;
    double lat = 0.0, lon = 0.0, temperature = 0.0, salinity = 0.0;  // NaN until known
    QcBinFlags qc;  // from the flags of the samples kept, with quality flags
};

struct UnderwayCounts {
    std::size_t samples = 0;    // seen in the second pass
    std::size_t unknown = 0;    // before the valve's first change
    std::size_t flushing = 0;   // dropped after a switch
    std::size_t filtered = 0;   // kept in filtered periods
    std::size_t total = 0;      // kept in total periods
    std::size_t short_samples = 0;  // fewer values than wavelengths
    std::size_t before_first = 0, after_last = 0;  // total samples given the nearest filtered median
    std::size_t bins = 0, bins_dropped = 0;
    std::size_t fit_fitted = 0, fit_not = 0;  // samples, with the temperature fit
    std::size_t qc_left_out_total = 0, qc_left_out_filtered = 0;  // for their quality flags
    // Warnings on what was counted, one sentence each.
    std::vector<std::string> warnings() const;
};

class UnderwayRun {
public:
    UnderwayRun(const UnderwayOptions& options, ValvePeriods periods, std::vector<double> a_wl,
                std::vector<double> c_wl);

    // order: the samples' indices in time order (empty: already in order); time: UTC per sample.
    // flags: with quality flags, those of the samples in time order (flags of sample order[k] at k).
    void add_filtered(const SampleStore& samples, const std::vector<UtcMs>& time,
                      const std::vector<std::size_t>& order = {}, const QcResult* flags = nullptr);
    // Throws vx::Error when no filtered period kept a sample.
    void end_filtered();
    const std::vector<FilteredMedian>& filtered() const { return medians_; }

    // Bins this piece's samples finish are appended to out. The spectral tests of the flags run
    // here, on each total sample's particulate spectra, and are set in flags (with the aggregate).
    void add_total(const SampleStore& samples, const std::vector<UtcMs>& time, std::vector<UnderwayBin>& out,
                   const std::vector<std::size_t>& order = {}, const vx::Progress& progress = {},
                   QcResult* flags = nullptr);
    void end_total(std::vector<UnderwayBin>& out);

    const UnderwayCounts& counts() const { return counts_; }
    const UnderwayOptions& options() const { return o_; }
    const std::vector<double>& a_wavelengths() const { return a_wl_; }
    const std::vector<double>& c_wavelengths() const { return c_wl_; }
    const LineHeight& line_height() const { return lh_; }
    const Poc& poc() const { return poc_; }
    std::size_t scat_ref_index() const { return r_; }

    // The particulate spectra of one total sample: a and c less the filtered reference at t,
    // then the temperature fit and the scattering correction as chosen. dT: the fitted difference
    // (NaN when not fitted) and res the residual left at it. For tests and for plotting.
    void particulate(UtcMs t, const double* a, const double* c, double* ap, double* cp, double& dT, double& res) const;

private:
    struct Open;  // the filtered period being gathered
    void close_filtered();
    void close_bin(std::vector<UnderwayBin>& out);
    void reference_at(UtcMs t, double* ra, double* rc) const;
    double fit(double* ap, double* cp, double& residual) const;

    UnderwayOptions o_;
    ValvePeriods periods_;
    std::vector<double> a_wl_, c_wl_;
    std::size_t na_, nc_, r_ = 0;
    LineHeight lh_;
    Poc poc_;
    PowerLawFitter power_law_;
    std::vector<std::size_t> nir_;
    // Pass one.
    bool have_open_ = false;
    std::size_t open_period_ = 0;
    std::vector<UtcMs> open_time_;
    std::vector<double> open_a_, open_c_;
    bool filtered_done_ = false;
    std::vector<FilteredMedian> medians_;
    // Pass two.
    std::int64_t bin_key_ = 0;
    bool bin_open_ = false;
    std::vector<double> bin_ap_, bin_cp_, bin_dt_, bin_res_;
    std::size_t bin_n_ = 0;
    QcTally bin_qc_;
    UtcMs last_time_ = 0;
    bool any_total_ = false;
    UnderwayCounts counts_;
};

// Latitude and longitude of every bin from a ship's track (NaN beyond gaps of max_gap_s).
void add_positions(std::vector<UnderwayBin>& bins, const std::vector<Fix>& fixes, double max_gap_s);

// A thermosalinograph's records: CSV with a header naming the columns UTC (or time),
// temperature and salinity, in any order.
struct TsgRecord {
    UtcMs time = 0;
    double temperature = 0.0, salinity = 0.0;
};
std::vector<TsgRecord> parse_tsg(std::string_view text, const std::string& name);
std::vector<TsgRecord> read_tsg(const std::string& path);
// Water temperature and salinity at every bin's time, linear between records; NaN beyond gaps
// of max_gap_s.
void add_tsg(std::vector<UnderwayBin>& bins, std::vector<TsgRecord> records, double max_gap_s);

// How much of [first, last] a list of times covers, as a sentence ("The switch log covers 3.5 h
// of the data's 24.0 h (from ... to ...)."); empty when it covers all of it.
std::string coverage_text(const char* what, UtcMs covered_first, UtcMs covered_last, UtcMs first, UtcMs last);

}  // namespace vx::core
