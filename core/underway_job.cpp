/*
 * Turns the input files of one underway record into binned particulate spectra and dissolved
 * spectra, adds position and TSG water, and writes the result as CSV. process_underway dates,
 * orders and flags each input, gives them all to UnderwayRun::add_filtered, closes that pass with
 * end_filtered, then gives them all again to add_total and end_total. Several inputs are read
 * twice with one in memory at a time; a single input is kept between the passes. The clock carries
 * its anchor from one input to the next, so each pass has to load them in order. split_by_day cuts
 * a finished result into days, and write_underway_csv puts the choices from underway_choices above
 * the rows.
 */
#include "underway_job.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "numfmt.h"
#include "out_file.h"
#include "vxh_data.h"

namespace vx::core {

namespace {

// Stands for a missing value: it passes through the arithmetic unnoticed and ends up as NaN in
// what is derived from it.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// Every sample's UTC: the file's own UTC of its first sample when it records one, else the job's
// start time for the first input, then the meter's clock, which runs on across the inputs.
struct Clock {
    // UTC of the first sample as the job gives it. It applies to input 0 only, and there it wins
    // over both the file's own UTC and its index.
    std::optional<UtcMs> given;
    // The anchor: a sample at base_ms on the meter's clock has the UTC start. An input without its
    // own UTC keeps the anchor of the one before. Input 0 either sets a new anchor or throws, so a
    // second pass from input 0 gives the same times as the first.
    UtcMs start = 0;
    double base_ms = 0.0;
    bool set = false;
    std::vector<UtcMs> times(const VXH_Data& d, std::size_t input, const std::string& name) {
        std::vector<UtcMs> t(d.samples.size());
        if (t.empty()) return t;
        if (input == 0 && given) {
            start = *given;
            base_ms = d.samples[0].time_ms;
            set = true;
        } else if (d.start_utc) {
            start = *d.start_utc;
            base_ms = d.samples[0].time_ms;
            set = true;
        } else if (!set) {
            throw Error("The data file " + name + " carries no UTC of its own: give the UTC of the first sample (the start time).");
        }
        // A logged record's own index of the meter's clock against UTC dates it better than the
        // meter's clock counted on from the start: that drifts by seconds a day.
        const bool indexed = !(input == 0 && given) && d.start_utc && !d.utc_index.empty();
        // Without an index the time is counted from the anchor: with base_ms 5000, a sample at
        // 3605000 falls 3600000 ms, one hour, after start, even when it sits in a later input.
        // Rounding goes to the nearest millisecond.
        for (std::size_t n = 0; n < t.size(); ++n)
            t[n] = indexed ? *d.utc_at(d.samples[n].time_ms)
                           : start + static_cast<UtcMs>(std::llround(d.samples[n].time_ms - base_ms));
        return t;
    }
};

// The samples' indices in time order, empty when they are in order already.
std::vector<std::size_t> time_order(const std::vector<UtcMs>& t, const std::string& input,
                                    std::vector<std::string>& warnings) {
    // An empty order is the convention add_filtered, add_total and measured_flags share for "take
    // the samples as they stand". Equal neighbouring times count as in order.
    if (std::is_sorted(t.begin(), t.end())) return {};
    std::vector<std::size_t> order(t.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so samples with the same time keep their order in the file and both passes see the
    // same sequence.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return t[a] < t[b]; });
    // Counts the steps back in time, not the samples that move: times 1, 5, 2, 3 give one place,
    // though sorting shifts three samples.
    std::size_t moved = 0;
    for (std::size_t k = 1; k < t.size(); ++k) moved += t[k] < t[k - 1];
    warnings.push_back("The times of " + input + " are out of order in " + std::to_string(moved) +
                       " places; its samples were sorted by time.");
    return order;
}

// One input ready for a pass. The samples and time stay in file order and are reached through
// order; flags are already in time order, so flags at k belong to sample order[k], or to sample k
// when order is empty.
struct Loaded {
    std::unique_ptr<VXH_Data> d;
    std::vector<UtcMs> time;
    std::vector<std::size_t> order;
    UtcMs first = 0, last = 0;
    QcResult flags;  // in time order
};

// The flags of a record's samples as measured, in time order. The spectral tests wait for the
// particulate spectra of the second pass: before the filtered water is taken out the spectra
// hold the dissolved matter and the meter's drift.
QcResult measured_flags(const VXH_Data& d, const std::vector<std::size_t>& order, const QcConfig& config) {
    QcRecord r;
    r.a_wavelengths.assign(d.a_wavelengths.begin(), d.a_wavelengths.end());
    r.c_wavelengths.assign(d.c_wavelengths.begin(), d.c_wavelengths.end());
    r.samples = d.samples.size();
    r.spectral = false;
    // Hands out the k-th sample in time, which is what puts the flags in time order. It holds d
    // and order by reference, so r must not outlive this call.
    r.sample = [&](std::size_t k, double& t, std::vector<double>& a, std::vector<double>& c) {
        const auto s = d.samples[order.empty() ? k : order[k]];
        t = s.time_ms;
        a.assign(s.a.begin(), s.a.end());
        c.assign(s.c.begin(), s.c.end());
    };
    return run_qc(r, config);
}

// Adds one input's counts (and, when kept, its samples' flags) to the record's.
void add_flags(QcResult& all, QcResult& part, bool keep) {
    // add_total has set the spectral flags in part since measured_flags filled it, so the counts
    // are taken afresh before they are summed. For the same reason this function has to run after
    // add_total.
    recount(part);
    for (std::size_t t = 0; t < qc_test_count; ++t)
        for (std::size_t k = 0; k < 3; ++k) all.counts[t][k] += part.counts[t][k];
    all.aggregate_fail += part.aggregate_fail;
    all.aggregate_suspect += part.aggregate_suspect;
    all.aggregate_missing += part.aggregate_missing;
    // The counts always cover the whole record; the flags of single samples grow with its length
    // and are gathered on request only. Inputs arrive in time order, so appending keeps them in
    // time order too.
    if (!keep) return;
    all.tests.insert(all.tests.end(), part.tests.begin(), part.tests.end());
    all.aggregate.insert(all.aggregate.end(), part.aggregate.begin(), part.aggregate.end());
}

}  // namespace

// Throws when there is no input, an input is empty, wavelengths differ, files overlap, no filtered
// period kept a sample or no bin comes out. Lesser troubles go into the result's warnings.
UnderwayResult process_underway(const UnderwayJob& job, const vx::Progress& progress) {
    if (job.inputs.empty()) throw Error("No data file to process.");
    UnderwayResult r;
    const std::size_t inputs = job.inputs.size();
    const bool once = inputs == 1;
    // Each input counts 1000 parts per pass. With three inputs the total is 6000, and step 4, the
    // second input in pass two, is reported as 4500 when half done.
    const std::uint64_t steps = 2 * inputs * 1000;
    auto step_progress = [&](std::size_t step) -> vx::Progress {
        if (!progress) return {};
        // The returned function is used after step_progress has ended, so step and steps are
        // copied; progress belongs to the caller and outlasts it.
        return [&progress, step, steps](std::uint64_t done, std::uint64_t total) {
            // A total of zero is reported as no advance, which avoids a division by zero.
            const std::uint64_t part = total ? done * 1000 / total : 0;
            return progress(step * 1000 + part, steps);
        };
    };
    Clock clock;
    clock.given = job.start_time;
    UtcMs previous_last = 0;
    // Loads input k and readies it for either pass. Warnings, the overlap check and the record's
    // first and last time belong to the first pass only, or a second reading would repeat them.
    auto load = [&](std::size_t k, std::size_t step, bool first_pass) {
        Loaded l;
        l.d = std::make_unique<VXH_Data>();
        l.d->load(job.inputs[k], false, step_progress(step));
        if (l.d->samples.empty()) throw Error("The data file " + job.inputs[k] + " holds no samples.");
        // The first input settles the wavelengths and the instrument. Later ones must match its
        // wavelengths exactly, because the filtered medians of one file are subtracted from the
        // samples of another.
        if (k == 0) {
            r.a_wl = l.d->a_wavelengths;
            r.c_wl = l.d->c_wavelengths;
            r.model = l.d->model();
            r.serial_number = l.d->serial_number;
            r.factory_cal_temp = l.d->factory_cal_temp;
        } else if (l.d->a_wavelengths != r.a_wl || l.d->c_wavelengths != r.c_wl) {
            throw Error("The data file " + job.inputs[k] + " has other wavelengths than " + job.inputs[0] +
                        "; one record comes from one meter.");
        }
        l.time = clock.times(*l.d, k, job.inputs[k]);
        // The warning lands in a local list first, so the second pass can sort again without
        // reporting it twice.
        std::vector<std::string> sorted;
        l.order = time_order(l.time, job.inputs[k], sorted);
        if (first_pass) r.warnings.insert(r.warnings.end(), sorted.begin(), sorted.end());
        if (job.options.qc) l.flags = measured_flags(*l.d, l.order, *job.options.qc);
        l.first = *std::min_element(l.time.begin(), l.time.end());
        l.last = *std::max_element(l.time.begin(), l.time.end());
        if (first_pass) {
            // Compared after sorting within the file, by earliest and latest time. A file may
            // start at the very millisecond the previous one ends.
            if (k > 0 && l.first < previous_last)
                throw Error("The data files overlap in time: " + job.inputs[k] + " starts at " + format_utc(l.first) +
                            ", before the one given ahead of it ends (" + format_utc(previous_last) +
                            "). Give the files of one record in time order.");
            previous_last = l.last;
            if (k == 0) r.first = l.first;
            r.last = l.last;
        }
        return l;
    };

    // Loaded ahead of the loop because the schedule needs its first time, the run its wavelengths
    // and the fit its coefficients.
    Loaded kept = load(0, 0, true);
    std::vector<ValveChange> changes;
    if (!job.switch_log.empty()) {
        changes = read_switch_log(job.switch_log);
        if (changes.empty()) throw Error("The switch log " + job.switch_log + " holds no changes of the valve.");
    } else {
        // Far enough for a year's cruise from the first sample on; checked below.
        changes = schedule_changes(job.schedule, kept.first, kept.first + 400LL * 86400000);
    }
    // Pure-water coefficients of the first input's rows, for the temperature fit.
    UnderwayOptions options = job.options;
    // Works on a copy of the options and replaces any coefficients the job carried, so they always
    // come from the data file's own rows.
    if (options.temp_fit) {
        const VXH_Data& d = *kept.d;
        options.psi_t_a.clear();
        options.psi_t_c.clear();
        for (std::size_t i = 0; i < d.a_wavelengths.size() && i < d.ts_a.size(); ++i) options.psi_t_a.push_back(d.ts_a[i].psi_t_a);
        for (std::size_t i = 0; i < d.c_wavelengths.size() && i < d.ts_c.size(); ++i) options.psi_t_c.push_back(d.ts_c[i].psi_t_c);
    }
    // Pure-water blanks for the dissolved spectra. Without a water file they stay empty, and the
    // loops that subtract them do nothing.
    std::vector<double> blank_a, blank_c;
    if (!job.water.empty()) {
        VXH_Data& d = *kept.d;
        d.load(job.water, true);
        // Brings the water's mean to the factory calibration temperature: water at 25 deg C
        // against a factory 20 gives dTw 5, and a coefficient of 0.003 then takes 0.015 off the
        // mean.
        const double dTw = d.water_cal_temp - d.factory_cal_temp;
        // A wavelength without a water mean gets a NaN blank, so its dissolved value becomes NaN
        // instead of passing as corrected.
        for (std::size_t i = 0; i < r.a_wl.size(); ++i)
            blank_a.push_back((i < d.water_mean.a.size() ? d.water_mean.a[i] : nan_v) - d.ts_a[i].psi_t_a * dTw);
        for (std::size_t i = 0; i < r.c_wl.size(); ++i)
            blank_c.push_back((i < d.water_mean.c.size() ? d.water_mean.c[i] : nan_v) - d.ts_c[i].psi_t_c * dTw);
    }
    // Both ends are read here because changes is moved into the run further down.
    const UtcMs log_first = changes.front().time;
    UtcMs log_last = changes.back().time;
    if (!job.switch_log.empty()) {
        // The valve keeps its last state after the log ends, for about as long as it ever kept one.
        UtcMs longest = 0;
        // Changes at minutes 0, 10 and 70 have a longest gap of 60, so the log counts as covering
        // up to minute 130. This affects the coverage text only; the run itself holds the last
        // state without limit.
        for (std::size_t k = 1; k < changes.size(); ++k) longest = std::max(longest, changes[k].time - changes[k - 1].time);
        log_last += longest;
    }
    UnderwayRun run(options, ValvePeriods(std::move(changes)), r.a_wl, r.c_wl);
    // The meter's own wavelength at the reference index, which can differ from the one asked for
    // in the options.
    r.scat_ref_wl = r.a_wl[run.scat_ref_index()];
    r.chl_method = run.line_height().describe();
    r.poc_method = run.poc().describe();

    // Pass one: the filtered periods.
    for (std::size_t k = 0; k < inputs; ++k) {
        // The first input is already in memory, so it is moved in, not read again.
        Loaded l = k == 0 ? std::move(kept) : load(k, k, true);
        run.add_filtered(l.d->samples, l.time, l.order, job.options.qc ? &l.flags : nullptr);
        // Keeps a lone input, with its times, order and flags, for pass two and saves a second
        // reading.
        if (once) kept = std::move(l);
    }
    // The record's end is known only after pass one. Past the last generated change the valve
    // would seem to stay in one state.
    if (job.switch_log.empty() && r.last > log_last)
        throw Error("The record is longer than a year; process it in parts.");
    // Worked out before end_filtered so that its error can say how little of the data the log
    // covers, a likely cause of finding no filtered water.
    const std::string log_coverage =
        job.switch_log.empty() ? std::string() : coverage_text("switch log", log_first, log_last, r.first, r.last);
    try {
        run.end_filtered();
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + (log_coverage.empty() ? "" : " " + log_coverage));
    }
    if (!log_coverage.empty()) r.warnings.push_back(log_coverage);
    r.filtered = run.filtered();

    // Pass two: the particulate spectra, binned.
    for (std::size_t k = 0; k < inputs; ++k) {
        Loaded l = once ? std::move(kept) : load(k, inputs + k, false);
        run.add_total(l.d->samples, l.time, r.bins, l.order, step_progress(once ? 1 : inputs + k),
                      job.options.qc ? &l.flags : nullptr);
        // Only pass two adds flags to the record; those of pass one served the filtered medians
        // and would count each sample twice.
        if (job.options.qc) add_flags(r.qc, l.flags, job.keep_sample_flags);
    }
    // A bin may run on from one input into the next, so the last one stays open until here. The
    // counts are read afterwards to include it.
    run.end_total(r.bins);
    r.counts = run.counts();

    // Dissolved spectra: each filtered median less the blank. ag and cg run parallel to filtered,
    // index by index, and split_by_day relies on that.
    for (const FilteredMedian& m : r.filtered) {
        std::vector<double> ag = m.a, cg = m.c;
        for (std::size_t i = 0; i < blank_a.size(); ++i) ag[i] -= blank_a[i];
        for (std::size_t i = 0; i < blank_c.size(); ++i) cg[i] -= blank_c[i];
        r.ag.push_back(std::move(ag));
        r.cg.push_back(std::move(cg));
    }
    if (!job.nmea.empty()) {
        const NmeaTrack track = read_nmea(job.nmea);
        if (const std::string w = track.warning(); !w.empty()) r.warnings.push_back(w);
        if (track.fixes.empty()) {
            r.warnings.push_back("The NMEA file " + job.nmea + " holds no valid fix: every position is missing.");
        } else {
            const std::string cov = coverage_text("NMEA file", track.fixes.front().time, track.fixes.back().time, r.first, r.last);
            if (!cov.empty()) r.warnings.push_back(cov);
        }
        add_positions(r.bins, track.fixes, job.max_gps_gap_s);
        r.has_position = true;
        r.fixes = track.fixes.size();
        std::size_t missing = 0;
        for (const UnderwayBin& b : r.bins) missing += !std::isfinite(b.lat);
        // Skipped when the file held no fix, since the warning above has already said that every
        // position is missing.
        if (missing && !track.fixes.empty())
            r.warnings.push_back(std::to_string(missing) + " of " + std::to_string(r.bins.size()) +
                                 " bins have no position (outside the track or in a gap of more than " +
                                 fmt_g(job.max_gps_gap_s) + " s).");
    }
    if (!job.tsg.empty()) {
        std::vector<TsgRecord> tsg = read_tsg(job.tsg);
        if (!tsg.empty()) {
            // Searched for the earliest and latest record, because nothing here has put them in
            // time order.
            auto [lo, hi] = std::minmax_element(tsg.begin(), tsg.end(), [](const TsgRecord& a, const TsgRecord& b) { return a.time < b.time; });
            const std::string cov = coverage_text("TSG file", lo->time, hi->time, r.first, r.last);
            if (!cov.empty()) r.warnings.push_back(cov);
        }
        // The gap limit for positions serves the TSG as well, so changing it affects both.
        add_tsg(r.bins, std::move(tsg), job.max_gps_gap_s);
        r.has_tsg = true;
    }
    const auto counted = r.counts.warnings();
    r.warnings.insert(r.warnings.end(), counted.begin(), counted.end());
    if (r.bins.empty()) throw Error("No bin holds enough total samples after the flush: nothing to write.");
    return r;
}

// Lists the settings behind a result as key and value, in the order they are printed. A setting
// that depends on another appears only when that other is in use, for example the fraction only
// with the fraction method.
std::vector<std::pair<std::string, std::string>> underway_choices(const UnderwayJob& job, const UnderwayResult& r) {
    const UnderwayOptions& o = job.options;
    std::vector<std::pair<std::string, std::string>> c;
    std::string files;
    for (const std::string& f : job.inputs) files += (files.empty() ? "" : " ") + f;
    c.emplace_back("data_files", files);
    if (job.start_time) c.emplace_back("start_time", format_utc(*job.start_time));
    if (!job.switch_log.empty()) {
        c.emplace_back("periods", "switch log");
        c.emplace_back("switch_log", job.switch_log);
    } else {
        c.emplace_back("periods", "schedule");
        c.emplace_back("filtered_every_min", fmt_g(job.schedule.every_min));
        c.emplace_back("filtered_for_min", fmt_g(job.schedule.for_min));
        c.emplace_back("filtered_at_min", fmt_g(job.schedule.at_min));
    }
    c.emplace_back("flush_s", fmt_g(o.flush_s));
    c.emplace_back("filtered_reference", "median of each filtered period after its flush, at its mid time, interpolated linearly in time; the nearest one before the first and after the last");
    // Counts the periods in the result passed in, so for one day's part it is that day's number.
    c.emplace_back("filtered_periods", std::to_string(r.filtered.size()));
    c.emplace_back("water_file", job.water.empty() ? "none" : job.water);
    c.emplace_back("temperature_fit", o.temp_fit ? "residual fit on ap and bp" : "none");
    c.emplace_back("scattering_correction", scat_name(o.scat));
    if (o.scat == UnderwayScat::baseline || o.scat == UnderwayScat::proportional)
        c.emplace_back("scattering_reference_wavelength", fmt_g(r.scat_ref_wl));
    // Given in percent: a fraction of 0.14 is written as 14.
    if (o.scat == UnderwayScat::fraction) c.emplace_back("scattering_fraction_percent", fmt_g(o.scat_fraction * 100.0));
    c.emplace_back("bin_s", fmt_g(o.bin_s));
    c.emplace_back("bin_statistic", "median, standard deviation (n - 1) and count of the total samples");
    c.emplace_back("min_count", std::to_string(o.min_count));
    if (job.products.chl_lh) c.emplace_back("chl_lh_method", r.chl_method);
    if (job.products.gamma)
        c.emplace_back("gamma_method", "slope of a power law fitted to the bin's cp, log cp on log wavelength (gamma_r2: its r2)");
    if (job.products.poc) c.emplace_back("poc_method", r.poc_method);
    if (o.qc) {
        const std::string share = fmt_g(o.qc->bin_share * 100.0) + " %";
        c.emplace_back("quality_flags",
                       "per sample: gross range, spike, flat line, rate of change and missing on the values as "
                       "measured, the spectral tests on each total sample's ap and cp; per bin, from the samples it "
                       "holds: a test's flag is 4 when more than " + share + " of the samples it judged were 4 or 9, 3 "
                       "when more than " + share + " were 3 or worse; qc_flag is the worst of the tests");
        c.emplace_back("qc_config", job.qc_config_file.empty() ? "the defaults" : job.qc_config_file);
        c.emplace_back("qc_drop", o.qc_drop ? std::string("samples flagged ") + left_out_flags(o.qc_drop) : "none");
        // Taken from the counts, which split_by_day copies unchanged into each day; hence the
        // words "of the whole record".
        if (o.qc_drop)
            c.emplace_back("qc_left_out", std::to_string(r.counts.qc_left_out_total) + " total and " +
                                              std::to_string(r.counts.qc_left_out_filtered) + " filtered samples of the whole record");
    }
    c.emplace_back("nmea_file", job.nmea.empty() ? "none" : job.nmea);
    if (!job.nmea.empty()) c.emplace_back("max_gps_gap_s", fmt_g(job.max_gps_gap_s));
    c.emplace_back("tsg_file", job.tsg.empty() ? "none" : job.tsg);
    return c;
}

// Each part repeats the instrument, warnings, counts and quality totals of the whole record; only
// the bins, the filtered periods with their dissolved spectra, and the first and last time are the
// day's own.
std::vector<std::pair<std::string, UnderwayResult>> split_by_day(const UnderwayResult& r) {
    std::vector<std::pair<std::string, UnderwayResult>> days;
    // Rounds down, also before 1970, where integer division rounds toward zero: t = -1 gives 0 - 1
    // = -1, the day before, while exactly -86400000 gives -1 with nothing taken off.
    auto day_of = [](UtcMs t) { return t / 86400000 - (t % 86400000 < 0 ? 1 : 0); };
    // Finds the day's part or creates it. The reference points into days and may dangle once
    // another call adds a day, so it is used up before the next call.
    auto slot = [&](UtcMs t) -> UnderwayResult& {
        const std::string name = format_utc_compact(day_of(t) * 86400000).substr(0, 8);
        for (auto& d : days)
            if (d.first == name) return d.second;
        UnderwayResult part = r;
        part.bins.clear();
        part.filtered.clear();
        part.ag.clear();
        part.cg.clear();
        // Clips the record's span to the day: one running from 22:00 to 03:00 ends its first part
        // a millisecond before midnight and starts its second at midnight.
        part.first = std::max(r.first, day_of(t) * 86400000);
        part.last = std::min(r.last, (day_of(t) + 1) * 86400000 - 1);
        days.emplace_back(name, std::move(part));
        return days.back().second;
    };
    for (const UnderwayBin& b : r.bins) slot(b.time).bins.push_back(b);
    for (std::size_t k = 0; k < r.filtered.size(); ++k) {
        // A period that crosses midnight goes whole to the day of its mid time; it is not cut in
        // two.
        UnderwayResult& d = slot(r.filtered[k].mid);
        d.filtered.push_back(r.filtered[k]);
        d.ag.push_back(r.ag[k]);
        d.cg.push_back(r.cg[k]);
    }
    // Bins are placed before filtered periods, so a day holding only filtered water is added late
    // and has to be sorted into place.
    std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return days;
}

// Column names and row values are written by separate code under the same conditions in the same
// order; a column added to one needs its match in the other.
void write_underway_csv(const UnderwayJob& job, const UnderwayResult& r, const std::string& path) {
    OutFile file(path);
    std::string out = "# Underway (flow-through) particulate absorption and attenuation, one line per bin\n";
    out += "# instrument: vx meter " + std::string(model_name(r.model)) + ", serial number " + std::to_string(r.serial_number) + "\n";
    for (const auto& [k, v] : underway_choices(job, r)) out += "# " + k + ": " + v + "\n";
    out += "# units: ap, cp and their sd in m-1; chl_lh and poc in mg m-3; lat, lon in degrees north, east; temperature in deg C\n";
    if (job.options.qc)
        out += "# flags: qc_flag and qc_<test> 1 pass, 2 not evaluated, 3 suspect, 4 fail, 9 missing; qc_suspect_samples "
               "and qc_fail_samples: the bin's samples flagged 3, and 4 or 9\n";
    out += "time,lat,lon,count";
    if (job.products.chl_lh) out += ",chl_lh";
    if (job.products.gamma) out += ",gamma,gamma_r2";
    if (job.products.poc) out += ",poc";
    if (r.has_tsg) out += ",temperature,salinity";
    if (job.options.temp_fit) out += ",T_fit,T_fit_res,T_fit_count";
    // Joins prefix and wavelength into a column name, such as ap650.
    auto names = [&](const char* prefix, const std::vector<double>& wl) {
        for (double w : wl) out.append(",").append(prefix).append(fmt_g(w));
    };
    names("ap", r.a_wl);
    names("cp", r.c_wl);
    names("ap_sd", r.a_wl);
    names("cp_sd", r.c_wl);
    const bool flags = job.options.qc.has_value();
    if (flags) {
        out += ",qc_flag";
        for (std::size_t t = 0; t < qc_test_count; ++t) out.append(",qc_").append(qc_test_name(static_cast<QcTest>(t)));
        out += ",qc_suspect_samples,qc_fail_samples";
    }
    out += '\n';
    char buf[num_buf];
    // Writes the comma before the value, so a row starts with its time and has no trailing comma.
    // Infinities come out as NaN too.
    auto num = [&](double v) {
        out += ',';
        if (std::isfinite(v)) out.append(buf, format_g(buf, v, 8));
        else out += "NaN";
    };
    for (const UnderwayBin& b : r.bins) {
        out += format_utc(b.time, false);
        num(b.lat);
        num(b.lon);
        out += ',' + std::to_string(b.count);
        if (job.products.chl_lh) num(b.chl_lh);
        // The comma operator keeps both calls under the one condition; as two statements, gamma_r2
        // would be written even without its column.
        if (job.products.gamma) num(b.gamma), num(b.gamma_r2);
        if (job.products.poc) num(b.poc);
        if (r.has_tsg) num(b.temperature), num(b.salinity);
        if (job.options.temp_fit) num(b.t_fit), num(b.t_fit_res), out += ',' + std::to_string(b.fit_count);
        // The same order as the four calls of names above. Each vector must hold one value per
        // wavelength, or the columns after it shift.
        for (const auto* v : {&b.ap, &b.cp, &b.ap_sd, &b.cp_sd})
            for (double x : *v) num(x);
        if (flags) {
            out += ',' + std::to_string(static_cast<int>(b.qc.aggregate));
            for (QcFlag f : b.qc.tests) out += ',' + std::to_string(static_cast<int>(f));
            out += ',' + std::to_string(b.qc.suspect_samples) + ',' + std::to_string(b.qc.fail_samples);
        }
        out += '\n';
        // Hands the text on once it passes 1 MiB (1048576 bytes), so a long record is not held in
        // memory as one string.
        if (out.size() > (1u << 20)) {
            file.stream() << out;
            out.clear();
        }
    }
    // Writes what is left since the last hand-over, or the whole text of a short record, before
    // the file is committed.
    file.stream() << out;
    file.commit();
}

}  // namespace vx::core
