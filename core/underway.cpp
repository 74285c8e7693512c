/*
 * Turns a continuous record of a and c, taken while a valve alternates between total and filtered
 * water, into time bins of particulate spectra. Valve changes come from a switch log or a schedule
 * and become periods that give each sample its flow state. UnderwayRun then works in two passes
 * over the samples: add_filtered and end_filtered reduce each filtered period to a median
 * spectrum, and only then may add_total subtract the interpolated medians, correct temperature and
 * scattering, and fill the bins, with end_total closing the last one. Both passes keep a period or
 * bin open between calls and expect samples in ascending time. Positions and thermosalinograph
 * values are joined to the finished bins by time.
 */
#include "underway.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "binning.h"
#include "numfmt.h"
#include "vxh_data.h"

namespace vx::core {

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t day_ms = 86400000;

// Quotes count as blanks at both ends, so quoted fields read like plain ones. The carriage return
// is stripped at the back only, which is what makes files with Windows line endings work, since
// they are read in binary.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '"')) s.remove_suffix(1);
    return s;
}

// Returns at least one field, so callers may read f[0] unchecked; "a,,b" gives three fields with
// the middle one empty. A comma inside quotes still separates. The fields are views into the line
// and must not outlive its text.
std::vector<std::string_view> split_csv(std::string_view line) {
    std::vector<std::string_view> f;
    for (std::size_t p = 0;;) {
        const std::size_t e = line.find(',', p);
        f.push_back(trim(line.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p)));
        if (e == std::string_view::npos) return f;
        p = e + 1;
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return out;
}

// Calls take(line_number, line) for every line that is neither empty nor a # comment.
template <class Take>
void for_lines(std::string_view text, Take take) {
    // Counts skipped lines as well, so the number in an error message matches what a text editor
    // shows.
    std::size_t number = 0;
    for (std::size_t p = 0; p < text.size();) {
        std::size_t e = text.find('\n', p);
        // The last line may lack a newline; p then moves past the end of the text and the loop
        // stops.
        if (e == std::string_view::npos) e = text.size();
        std::string_view line = trim(text.substr(p, e - p));
        p = e + 1;
        ++number;
        if (line.empty() || line.front() == '#') continue;
        take(number, line);
    }
}

std::string read_whole(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(std::string("Unable to open the ") + what + " " + path + ".");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole field must be a number: scan_double leaves the unread remainder in t, and "12.5x" is
// refused because "x" is left over. On false v may already have been written, so callers set their
// own fallback.
bool parse_number(std::string_view s, double& v) {
    std::string_view t = s;
    return scan_double(t, v) && trim(t).empty();
}

// For messages only: 5400000 ms becomes "1.5 h".
std::string hours(UtcMs ms) { return fmt_f(static_cast<double>(ms) / 3.6e6, 1) + " h"; }

// Linear between the records either side of t; NaN outside or across a gap longer than max_gap.
template <class Rec, class Time, class Value>
double interpolate(const std::vector<Rec>& r, UtcMs t, double max_gap_ms, Time time_of, Value value_of) {
    // Needs r sorted by time. The search finds the first record at or after t; an exact hit
    // returns its value whatever the gaps around it.
    auto it = std::lower_bound(r.begin(), r.end(), t, [&](const Rec& x, UtcMs v) { return time_of(x) < v; });
    if (it != r.end() && time_of(*it) == t) return value_of(*it);
    if (it == r.begin() || it == r.end()) return nan_v;
    const Rec& b = *it;
    const Rec& a = *(it - 1);
    // Here a is strictly before t and b strictly after, so the gap is above zero and can be
    // divided by. With records of 10 at 0 s and 12 at 60 s, t = 15 s gives f = 0.25 and 10.5. A
    // NaN in either record gives NaN.
    const double gap = static_cast<double>(time_of(b) - time_of(a));
    if (gap > max_gap_ms) return nan_v;
    const double f = static_cast<double>(t - time_of(a)) / gap;
    return value_of(a) + f * (value_of(b) - value_of(a));
}

// The median and standard deviation of every column of rows (n x width, row-major).
void column_medians(const std::vector<double>& rows, std::size_t n, std::size_t width, std::vector<double>& med,
                    std::vector<double>& sd) {
    std::vector<double> column(n);
    med.resize(width);
    sd.resize(width);
    for (std::size_t i = 0; i < width; ++i) {
        // Element i of row j sits at j * width + i; with width 3, column 1 of row 2 is element 7.
        for (std::size_t j = 0; j < n; ++j) column[j] = rows[j * width + i];
        const ColumnStats s = column_statistics(column.data(), n, true);
        med[i] = s.stat;
        sd[i] = s.sd;
    }
}

}  // namespace

// Reads lines of time and state into changes in file order; ValvePeriods does the sorting. Text
// without usable lines gives an empty list rather than an error.
std::vector<ValveChange> parse_switch_log(std::string_view text, const std::string& name) {
    std::vector<ValveChange> out;
    bool first = true;
    for_lines(text, [&](std::size_t number, std::string_view line) {
        const auto f = split_csv(line);
        const auto t = parse_utc(f[0]);
        // Only the first usable line may fail to parse as a time, and it is then taken as a
        // header. The same failure on a later line is an error, so a damaged time cannot silently
        // drop a valve change.
        if (!t && first) {  // a header line
            first = false;
            return;
        }
        first = false;
        const std::string where = "Switch log " + name + ", line " + std::to_string(number) + ": ";
        if (!t) throw Error(where + "\"" + std::string(f[0]) + "\" is not a UTC time such as 2027-01-04T06:00:00Z.");
        if (f.size() < 2) throw Error(where + "no state after the time (total or filtered).");
        const std::string s = lower(f[1]);
        ValveChange c;
        c.time = *t;
        if (s == "total" || s == "0") c.state = Flow::total;
        else if (s == "filtered" || s == "1") c.state = Flow::filtered;
        else throw Error(where + "the state \"" + std::string(f[1]) + "\" is neither total nor filtered (0 or 1).");
        out.push_back(c);
    });
    return out;
}

std::vector<ValveChange> read_switch_log(const std::string& path) {
    return parse_switch_log(read_whole(path, "switch log"), path);
}

// Builds the changes a regular schedule would have logged around first to last. The conditions are
// written as negations so that NaN fails them too.
std::vector<ValveChange> schedule_changes(const FilterSchedule& s, UtcMs first, UtcMs last) {
    if (!(s.every_min > 0.0) || !(s.for_min > 0.0) || !(s.for_min < s.every_min))
        throw Error("The filter schedule needs a filtered time shorter than the time between filtered periods (for " +
                    fmt_g(s.for_min) + " min every " + fmt_g(s.every_min) + " min was given).");
    if (!(s.at_min >= 0.0) || !(s.at_min < s.every_min))
        throw Error("The filter schedule's start minute must be from 0 to less than the time between filtered "
                    "periods (" + fmt_g(s.at_min) + " min was given).");
    // Whole milliseconds keep the repeated addition of the interval exact; no rounding builds up
    // over a day.
    const auto every = static_cast<std::int64_t>(std::llround(s.every_min * 60000.0));
    const auto length = static_cast<std::int64_t>(std::llround(s.for_min * 60000.0));
    const auto offset = static_cast<std::int64_t>(std::llround(s.at_min * 60000.0));
    // Division rounding down, where C++ rounds towards zero: -1 ms belongs to day -1, not day 0,
    // so times before 1970 get the right midnight.
    auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    std::vector<ValveChange> out;
    // Anchored at each UTC midnight, so that every 60 min at minute 0 is the top of each hour.
    for (std::int64_t day = floor_div(first, day_ms) - 1; day <= floor_div(last, day_ms) + 1; ++day) {
        for (std::int64_t start = day * day_ms + offset; start < (day + 1) * day_ms; start += every) {
            // The series restarts each midnight, so an interval that does not divide a day leaves
            // a shorter last one. Filtering every 420 min for 240 min from minute 0 starts at
            // 21:00 and would run to 01:00; it is cut at 00:00, where the next day's first period
            // begins, so periods do not overlap.
            const std::int64_t end = std::min(start + length, (day + 1) * day_ms + offset);
            // Keeps one interval of margin on both sides of the data, so that the state and the
            // time since the last change are known at the first sample too.
            if (end < first - every || start > last + every) continue;
            out.push_back({start, Flow::filtered});
            out.push_back({end, Flow::total});
        }
    }
    return out;
}

// Sorts the changes and drops those that repeat the current state, so neighbouring periods differ.
// Filtered at 06:00 and again at 06:05 is one period from 06:00, and the flush is not counted
// anew. The sort is stable, so of two changes at the same instant the later in the list takes
// effect.
ValvePeriods::ValvePeriods(std::vector<ValveChange> changes) {
    std::stable_sort(changes.begin(), changes.end(), [](const ValveChange& a, const ValveChange& b) { return a.time < b.time; });
    for (const ValveChange& c : changes)
        if (changes_.empty() || changes_.back().state != c.state) changes_.push_back(c);
}

// Finds the last change at or before t by bisection; a change at exactly t is already in force,
// with 0 ms since it. Before the first change the state is unknown. The period returned is an
// index into changes(), which the filtered pass uses to tell periods apart.
ValvePeriods::At ValvePeriods::at(UtcMs t) const {
    auto it = std::upper_bound(changes_.begin(), changes_.end(), t, [](UtcMs v, const ValveChange& c) { return v < c.time; });
    if (it == changes_.begin()) return {};
    --it;
    return {it->state, static_cast<std::size_t>(it - changes_.begin()), t - it->time};
}

const char* scat_name(UnderwayScat s) {
    switch (s) {
    case UnderwayScat::none: return "none";
    case UnderwayScat::baseline: return "baseline";
    case UnderwayScat::proportional: return "proportional";
    case UnderwayScat::fraction: return "fraction";
    }
    return "none";
}

// Reports only what affects the result unexpectedly; samples left out for flushing or because they
// were filtered water are normal and give no warning.
std::vector<std::string> UnderwayCounts::warnings() const {
    std::vector<std::string> w;
    if (before_first || after_last)
        w.push_back(std::to_string(before_first) + " total samples before the first filtered period and " +
                    std::to_string(after_last) + " after the last were referred to the nearest filtered median.");
    if (unknown) w.push_back(std::to_string(unknown) + " samples before the valve's first known state were left out.");
    if (short_samples) w.push_back(std::to_string(short_samples) + " samples with missing values were left out.");
    if (bins_dropped) w.push_back(std::to_string(bins_dropped) + " bins with too few samples were left out.");
    if (fit_not) w.push_back(std::to_string(fit_not) + " of " + std::to_string(fit_fitted + fit_not) +
                             " samples could not be fitted for temperature and keep their uncorrected particulate values.");
    return w;
}

// The sizes and the helper objects are built from the members a_wl_ and c_wl_, because the
// parameters have been moved from by then. Members are initialised in the order the class declares
// them, so the wavelength lists must stay declared before everything that reads them.
UnderwayRun::UnderwayRun(const UnderwayOptions& options, ValvePeriods periods, std::vector<double> a_wl,
                         std::vector<double> c_wl)
    : o_(options), periods_(std::move(periods)), a_wl_(std::move(a_wl)), c_wl_(std::move(c_wl)),
      na_(a_wl_.size()), nc_(c_wl_.size()), lh_(a_wl_, options.chl), poc_(c_wl_, options.poc),
      power_law_(c_wl_) {
    if (na_ == 0 || na_ != nc_) throw Error("Underway processing needs as many a as c wavelengths.");
    // Written as a negation so that NaN is refused along with negative values; the bin size test
    // below works the same way.
    if (!(o_.flush_s >= 0.0)) throw Error("The flush time must be 0 s or more.");
    if (!(o_.bin_s > 0.0) || o_.bin_s > 86400.0) throw Error("The bin size must be more than 0 s and at most a day.");
    if (o_.scat == UnderwayScat::fraction && !scat_fraction_allowed(o_.scat_fraction)) throw Error(scat_fraction_refused);
    r_ = nearest_index(o_.scat_ref_nm, a_wl_);
    for (std::size_t i = 0; i < na_; ++i)
        if (a_wl_[i] >= nir_low_nm && a_wl_[i] <= nir_high_nm) nir_.push_back(i);
    if (o_.temp_fit) {
        if (o_.psi_t_a.size() != na_ || o_.psi_t_c.size() != nc_)
            throw Error("The temperature fit needs the temperature coefficients of every wavelength.");
        if (nir_.size() < nir_min_wavelengths)
            throw Error("The temperature fit needs at least three a wavelengths from 700 to 750 nm.");
    }
}

// First pass: gathers the flushed samples of each filtered period. The open period survives
// between calls, so a record may arrive in several stores. With an order given, order[k] is the
// index of the k-th sample in time, while flags are indexed by k itself.
void UnderwayRun::add_filtered(const SampleStore& samples, const std::vector<UtcMs>& time,
                               const std::vector<std::size_t>& order, const QcResult* flags) {
    const auto flush = static_cast<UtcMs>(std::llround(o_.flush_s * 1000.0));
    const std::size_t n = samples.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t idx = order.empty() ? k : order[k];
        const UtcMs t = time[idx];
        const ValvePeriods::At at = periods_.at(t);
        // Checked before any sample is skipped, so a period closes at the first sample outside it,
        // even one that is itself not used.
        if (have_open_ && (at.state == Flow::unknown || at.period != open_period_)) close_filtered();
        if (at.state != Flow::filtered || at.since < flush) continue;
        const SampleView s = samples[idx];
        if (s.a.size() < na_ || s.c.size() < nc_) continue;
        if (flags && o_.qc && left_out(flags->aggregate[k], o_.qc_drop)) {
            ++counts_.qc_left_out_filtered;
            continue;
        }
        have_open_ = true;
        open_period_ = at.period;
        open_time_.push_back(t);
        open_a_.insert(open_a_.end(), s.a.begin(), s.a.begin() + static_cast<std::ptrdiff_t>(na_));
        open_c_.insert(open_c_.end(), s.c.begin(), s.c.begin() + static_cast<std::ptrdiff_t>(nc_));
    }
}

void UnderwayRun::close_filtered() {
    have_open_ = false;
    const std::size_t n = open_time_.size();
    if (n == 0) return;
    FilteredMedian m;
    // The end is the next valve change, or the last sample used when no change follows.
    const auto& ch = periods_.changes();
    m.start = ch[open_period_].time;
    m.end = open_period_ + 1 < ch.size() ? ch[open_period_ + 1].time : open_time_.back();
    // The midpoint of the samples used, not of the valve period, since the flush and left-out
    // samples shift where the median really lies. Taking half the difference also avoids adding
    // two large times.
    m.mid = open_time_.front() + (open_time_.back() - open_time_.front()) / 2;
    m.count = n;
    column_medians(open_a_, n, na_, m.a, m.a_sd);
    column_medians(open_c_, n, nc_, m.c, m.c_sd);
    medians_.push_back(std::move(m));
    open_time_.clear();
    open_a_.clear();
    open_c_.clear();
}

// Closes the period the record may end in, which no later sample would close. Call it once all
// filtered samples are in and before add_total, which refuses to run otherwise.
void UnderwayRun::end_filtered() {
    if (have_open_) close_filtered();
    filtered_done_ = true;
    if (medians_.empty())
        throw Error("No filtered period was found: no sample lies in a filtered period after its flush. Without one "
                    "neither the dissolved matter nor the meter's drift can be taken out, so nothing was processed. "
                    "Check the switch log or the filter schedule and the flush time.");
}

// Writes the filtered spectra expected at t into ra and rc. Outside the range of midpoints the
// nearest median is held, not extrapolated. The search needs medians_ ascending by mid, which
// follows from feeding samples in time order.
void UnderwayRun::reference_at(UtcMs t, double* ra, double* rc) const {
    auto it = std::upper_bound(medians_.begin(), medians_.end(), t, [](UtcMs v, const FilteredMedian& m) { return v < m.mid; });
    if (it == medians_.begin() || it == medians_.end()) {
        const FilteredMedian& m = it == medians_.begin() ? medians_.front() : medians_.back();
        std::copy(m.a.begin(), m.a.end(), ra);
        std::copy(m.c.begin(), m.c.end(), rc);
        return;
    }
    const FilteredMedian& b = *it;
    const FilteredMedian& a = *(it - 1);
    // The search gives a.mid <= t < b.mid, so the divisor is above zero. With midpoints an hour
    // apart and t 15 min after the first, w is 0.25 and the reference is three quarters a and one
    // quarter b.
    const double w = static_cast<double>(t - a.mid) / static_cast<double>(b.mid - a.mid);
    for (std::size_t i = 0; i < na_; ++i) ra[i] = a.a[i] + w * (b.a[i] - a.a[i]);
    for (std::size_t i = 0; i < nc_; ++i) rc[i] = a.c[i] + w * (b.c[i] - a.c[i]);
}

// Finds the temperature difference dT between sample and filtered reference that best explains the
// near-infrared shape, then removes it from ap and cp in place. When the search finds no proper
// minimum it returns NaN and leaves both spectra untouched.
double UnderwayRun::fit(double* ap, double* cp, double& residual) const {
    const std::vector<double>& pa = o_.psi_t_a;
    const std::vector<double>& pc = o_.psi_t_c;
    const std::size_t r = r_;
    // Sums how far absorption departs from a scaled copy of scattering, b being c minus a at the
    // trial dT. The term at the reference itself is zero by construction, so the other wavelengths
    // decide.
    auto cost = [&](double dT) {
        const double ar = ap[r] - pa[r] * dT;
        const double br = (cp[r] - pc[r] * dT) - ar;
        // NaN marks a trial with no usable scattering to divide by; the negated test also catches
        // a NaN in the inputs.
        if (!(std::fabs(br) > 1e-9)) return nan_v;
        double sum = 0.0;
        for (std::size_t i : nir_) {
            const double ai = ap[i] - pa[i] * dT;
            const double bi = (cp[i] - pc[i] * dT) - ai;
            sum += std::fabs(ai - ar * bi / br);
        }
        return sum;
    };
    // The search runs on a difference, not an absolute temperature, so ties go to the point
    // nearest 0, meaning no change.
    const Minimum m = minimise(cost, o_.fit_bracket, 0.0);
    residual = nan_v;
    if (m.kind != Minimum::found) return nan_v;
    residual = m.f;
    for (std::size_t i = 0; i < na_; ++i) ap[i] -= pa[i] * m.x;
    for (std::size_t i = 0; i < nc_; ++i) cp[i] -= pc[i] * m.x;
    return m.x;
}

// Turns one total sample into particulate spectra. The order matters: the reference comes off
// first, then the temperature residual, and scattering last, because the fit compares a with b in
// the near infrared and the scattering correction would take away what it compares.
void UnderwayRun::particulate(UtcMs t, const double* a, const double* c, double* ap, double* cp, double& dT,
                              double& res) const {
    // ap and cp first hold the reference and are then overwritten with sample minus reference,
    // which saves two buffers per sample.
    reference_at(t, ap, cp);
    for (std::size_t i = 0; i < na_; ++i) ap[i] = a[i] - ap[i];
    for (std::size_t i = 0; i < nc_; ++i) cp[i] = c[i] - cp[i];
    res = nan_v;
    dT = o_.temp_fit ? fit(ap, cp, res) : nan_v;
    // Copied before the loops, because they change ap[r_] itself; reading it inside them would
    // subtract the corrected value from the wavelengths after r_.
    const double ar = ap[r_];
    switch (o_.scat) {
    case UnderwayScat::none: break;
    case UnderwayScat::baseline:
        for (std::size_t i = 0; i < na_; ++i) ap[i] -= ar;
        break;
    case UnderwayScat::proportional: {
        const double br = cp[r_] - ar;
        // No scattering to scale by: the sample cannot be corrected, and is not kept as if it were.
        if (!(std::fabs(br) > 1e-9)) {
            std::fill(ap, ap + na_, nan_v);
            break;
        }
        // Each ap[i] is read before it is written, so the scattering used is that before
        // correction. At the reference the subtraction gives exactly ar and leaves zero, up to
        // rounding.
        for (std::size_t i = 0; i < na_; ++i) ap[i] -= ar * (cp[i] - ap[i]) / br;
        break;
    }
    case UnderwayScat::fraction:
        // With ap 0.05, cp 0.25 and a fraction of 0.2, scattering is 0.20 and ap becomes 0.05 -
        // 0.04 = 0.01.
        for (std::size_t i = 0; i < na_; ++i) ap[i] -= o_.scat_fraction * (cp[i] - ap[i]);
        break;
    }
}

// Second pass: corrects each flushed total sample and collects it into the open bin, appending a
// bin to out whenever the next one begins. The last bin stays open across calls until end_total.
// Each sample left out is counted under the first reason that applies.
void UnderwayRun::add_total(const SampleStore& samples, const std::vector<UtcMs>& time, std::vector<UnderwayBin>& out,
                            const std::vector<std::size_t>& order, const vx::Progress& progress, QcResult* flags) {
    if (!filtered_done_) throw Error("Underway processing: the filtered periods must be gathered first.");
    const auto flush = static_cast<UtcMs>(std::llround(o_.flush_s * 1000.0));
    const auto bin = static_cast<std::int64_t>(std::llround(o_.bin_s * 1000.0));
    const std::size_t n = samples.size();
    std::vector<double> ap(na_), cp(nc_);
    for (std::size_t k = 0; k < n; ++k) {
        // Progress is asked every 16384 samples, starting with the first; a false answer throws,
        // and bins already appended stay in out.
        if (progress && (k & 16383) == 0 && !progress(k, n)) throw Cancelled();
        const std::size_t idx = order.empty() ? k : order[k];
        const UtcMs t = time[idx];
        ++counts_.samples;
        const SampleView s = samples[idx];
        if (s.a.size() < na_ || s.c.size() < nc_) {
            ++counts_.short_samples;
            continue;
        }
        const ValvePeriods::At at = periods_.at(t);
        if (at.state == Flow::unknown) {
            ++counts_.unknown;
            continue;
        }
        if (at.since < flush) {
            ++counts_.flushing;
            continue;
        }
        if (at.state == Flow::filtered) {
            ++counts_.filtered;
            continue;
        }
        double dT = nan_v, res = nan_v;
        particulate(t, s.a.data(), s.c.data(), ap.data(), cp.data(), dT, res);
        const bool flagged = flags && o_.qc;
        if (flagged) {
            // The spectral tests are meant for particulate spectra: here they are.
            auto& tests = flags->tests[k];
            SpectralReading reading;
            // The near-infrared mean is judged only after a scattering correction; without one,
            // scattering would still be part of it.
            if (o_.scat != UnderwayScat::none) reading.nir = nir_mean(a_wl_, ap.data(), na_, o_.qc->nir_from);
            reading.line_height = lh_.height(ap.data());
            reading.r2 = power_law_.fit(cp.data(), nc_).r2;
            judge_spectral(reading, *o_.qc, tests);
            QcFlag worst = QcFlag::not_evaluated;
            // judge_spectral changed the tests, so the aggregate is rebuilt from all of them
            // before deciding whether to keep the sample.
            for (QcFlag f : tests) worst = worse(worst, f);
            flags->aggregate[k] = worst;
            if (left_out(worst, o_.qc_drop)) {
                ++counts_.qc_left_out_total;
                continue;
            }
        }
        ++counts_.total;
        // The limits are the same midpoints reference_at uses, so these counts are the samples
        // whose reference was held instead of interpolated.
        if (t < medians_.front().mid) ++counts_.before_first;
        else if (t > medians_.back().mid) ++counts_.after_last;
        if (o_.temp_fit) ++(std::isfinite(dT) ? counts_.fit_fitted : counts_.fit_not);
        // Bins centred on whole multiples of the bin size.
        const std::int64_t shifted = t + bin / 2;
        // Division rounding down, also for negative times. With 60 s bins, 29999 ms goes to key 0
        // and 30000 ms to key 1, whose centre is 60000 ms.
        const std::int64_t key = shifted / bin - (shifted % bin < 0 ? 1 : 0);
        // A bin closes as soon as the key changes. Samples out of time order would therefore split
        // one bin into several with the same time.
        if (bin_open_ && key != bin_key_) close_bin(out);
        bin_open_ = true;
        bin_key_ = key;
        bin_ap_.insert(bin_ap_.end(), ap.begin(), ap.end());
        bin_cp_.insert(bin_cp_.end(), cp.begin(), cp.end());
        bin_dt_.push_back(dT);
        bin_res_.push_back(res);
        if (flagged) bin_qc_.add(flags->tests[k], flags->aggregate[k]);
        ++bin_n_;
    }
}

// Reduces the open bin to medians and standard deviations, or drops it when it has too few
// samples. Either way the buffers are emptied, so nothing carries over into the next bin.
void UnderwayRun::close_bin(std::vector<UnderwayBin>& out) {
    const std::size_t n = bin_n_;
    bin_open_ = false;
    // At least one sample is required even when min_count is 0, so the statistics below never see
    // an empty column.
    if (n < std::max<std::size_t>(o_.min_count, 1)) {
        ++counts_.bins_dropped;
    } else {
        UnderwayBin b;
        // The key times the bin size is the centre of the bin; the size is rounded as in
        // add_total, or the times would drift from the keys.
        b.time = bin_key_ * static_cast<std::int64_t>(std::llround(o_.bin_s * 1000.0));
        b.count = n;
        column_medians(bin_ap_, n, na_, b.ap, b.ap_sd);
        column_medians(bin_cp_, n, nc_, b.cp, b.cp_sd);
        // Chlorophyll, the power law and POC come from the median spectra, not from medians of
        // per-sample results.
        b.chl_lh = lh_.chl(b.ap.data());
        const PowerLawFit fit = fit_power_law(c_wl_, b.cp.data(), b.cp.size());
        b.gamma = fit.gamma;
        b.gamma_r2 = fit.r2;
        b.poc = poc_.poc(b.cp.data());
        // Counts the samples with a fitted temperature: each finite value adds one.
        for (double x : bin_dt_) b.fit_count += std::isfinite(x);
        b.t_fit = o_.temp_fit ? column_statistics(bin_dt_.data(), n, true).stat : nan_v;
        b.t_fit_res = o_.temp_fit ? column_statistics(bin_res_.data(), n, true).stat : nan_v;
        // Filled in later by add_positions and add_tsg; NaN stands for no value until then.
        b.lat = b.lon = b.temperature = b.salinity = nan_v;
        if (o_.qc) b.qc = bin_qc_.flags(o_.qc->bin_share);
        out.push_back(std::move(b));
        ++counts_.bins;
    }
    bin_ap_.clear();
    bin_cp_.clear();
    bin_dt_.clear();
    bin_res_.clear();
    bin_qc_.clear();
    bin_n_ = 0;
}

// Must follow the last add_total, or the final bin is missing from out. It does nothing when no
// bin is open.
void UnderwayRun::end_total(std::vector<UnderwayBin>& out) {
    if (bin_open_) close_bin(out);
}

void add_positions(std::vector<UnderwayBin>& bins, const std::vector<Fix>& fixes, double max_gap_s) {
    for (UnderwayBin& b : bins) {
        const LatLon p = position_at(fixes, b.time, max_gap_s * 1000.0);
        b.lat = p.lat;
        b.lon = p.lon;
    }
}

// Reads records in file order; add_tsg sorts them. The first usable line must be the header, and
// its names are matched without regard to case. A bad time is an error, as the record could not be
// placed.
std::vector<TsgRecord> parse_tsg(std::string_view text, const std::string& name) {
    std::vector<TsgRecord> out;
    int ct = -1, cT = -1, cS = -1;
    bool header = false;
    for_lines(text, [&](std::size_t number, std::string_view line) {
        const auto f = split_csv(line);
        if (!header) {
            for (std::size_t i = 0; i < f.size(); ++i) {
                const std::string h = lower(f[i]);
                const int col = static_cast<int>(i);
                // The first column with a matching name wins; later duplicates and unknown columns
                // are ignored.
                if ((h == "utc" || h == "time") && ct < 0) ct = col;
                else if ((h == "temperature" || h == "temp") && cT < 0) cT = col;
                else if ((h == "salinity" || h == "sal") && cS < 0) cS = col;
            }
            if (ct < 0 || cT < 0 || cS < 0)
                throw Error("TSG file " + name + ": the first line must name the columns UTC, temperature and "
                            "salinity (in any order).");
            header = true;
            return;
        }
        const std::string where = "TSG file " + name + ", line " + std::to_string(number) + ": ";
        // Rows need only reach the last column used, so missing trailing columns that are not read
        // do no harm.
        const auto need = static_cast<std::size_t>(std::max({ct, cT, cS}));
        if (f.size() <= need) throw Error(where + "fewer columns than its header names.");
        TsgRecord r;
        const auto t = parse_utc(f[static_cast<std::size_t>(ct)]);
        if (!t) throw Error(where + "\"" + std::string(f[static_cast<std::size_t>(ct)]) + "\" is not a UTC time.");
        r.time = *t;
        // An empty or unreadable value is a record without it, not a failure of the file.
        if (!parse_number(f[static_cast<std::size_t>(cT)], r.temperature)) r.temperature = nan_v;
        if (!parse_number(f[static_cast<std::size_t>(cS)], r.salinity)) r.salinity = nan_v;
        out.push_back(r);
    });
    // Reached only when the text has nothing but blank and comment lines; a header with no rows
    // under it gives an empty list.
    if (!header) throw Error("TSG file " + name + " holds no records.");
    return out;
}

std::vector<TsgRecord> read_tsg(const std::string& path) { return parse_tsg(read_whole(path, "TSG file"), path); }

// Takes the records by value so that it can sort its own copy, as interpolate needs them
// ascending. A bin in a gap longer than max_gap_s, or outside the records, gets NaN.
void add_tsg(std::vector<UnderwayBin>& bins, std::vector<TsgRecord> records, double max_gap_s) {
    std::stable_sort(records.begin(), records.end(), [](const TsgRecord& a, const TsgRecord& b) { return a.time < b.time; });
    auto time_of = [](const TsgRecord& r) { return r.time; };
    for (UnderwayBin& b : bins) {
        b.temperature = interpolate(records, b.time, max_gap_s * 1000.0, time_of, [](const TsgRecord& r) { return r.temperature; });
        b.salinity = interpolate(records, b.time, max_gap_s * 1000.0, time_of, [](const TsgRecord& r) { return r.salinity; });
    }
}

// Gives an empty text when the coverage cf to cl spans the whole of the data. For data from 0 to
// 10 h and coverage from 2 to 8 h it reports 6.0 h of 10.0 h.
std::string coverage_text(const char* what, UtcMs cf, UtcMs cl, UtcMs first, UtcMs last) {
    if (cf <= first && cl >= last) return {};
    const UtcMs lo = std::max(cf, first), hi = std::min(cl, last);
    // Ranges that do not meet have hi before lo and count as 0 rather than a negative time.
    const UtcMs covered = hi > lo ? hi - lo : 0;
    return std::string("The ") + what + " covers " + hours(covered) + " of the data's " + hours(last - first) +
           " (the data from " + format_utc(first, false) + " to " + format_utc(last, false) + ", the " + what +
           " from " + format_utc(cf, false) + " to " + format_utc(cl, false) + ").";
}

}  // namespace vx::core
