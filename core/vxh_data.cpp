/*
 * Prepares what correcting the samples depends on and words the outcome for the user.
 * build_ts_rows picks a coefficient row per wavelength and set_scat_ref picks the reference
 * indices; both read the wavelength lists, which must be filled first. ctd_overlap compares the
 * two clocks without changing anything, so it can run before merge_ctd, which writes a record per
 * sample and sets ctd_merged; from then on sample_pressures looks to those records instead of the
 * meter's. Nothing here is recomputed on access: new samples or a new lag need another merge, and
 * chl_a reads whatever corrected_samples was last filled with.
 */
#include "vxh_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numfmt.h"

VXH_Data::VXH_Data() { mts::mark_ts_table_built(); }

// An empty list throws from at(0). The strict comparison keeps the first of equals: for 650 in
// {648, 652} both distances are 2 and index 0 is returned. A NaN target also ends at index 0,
// since no comparison with it is true.
std::size_t nearest_index(double target, const std::vector<double>& list) {
    std::size_t best = 0;
    double best_d = std::fabs(list.at(0) - target);
    for (std::size_t i = 1; i < list.size(); ++i) {
        double d = std::fabs(list[i] - target);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Needs a ts_table with at least one row, because the search starts from its front. The size check
// comes before the clearing, so a throw there leaves the earlier rows in place.
void VXH_Data::build_ts_rows() {
    std::size_t n = a_wavelengths.size();
    // Both channels are walked with the a index; a short c list would be read past.
    if (c_wavelengths.size() < n) throw vx::Error("The a and c channels have different numbers of wavelengths.");
    // Rows for earlier wavelengths would be corrected against instead of these.
    ts_a.clear();
    ts_c.clear();
    // The last row at or below the wavelength wins; the first row when there is none (a NaN
    // wavelength included). An ascending table is searched, not walked.
    const bool ascending = ts_table.ascending();
    const auto row_for = [&](double wl) -> const mts::tsc_data& {
        const mts::tsc_data* found = &ts_table.front();
        if (ascending) {
            // The negated test also sends a NaN to the first row, and it guarantees that the
            // search below cannot return begin().
            if (!(wl >= found->wavelength)) return *found;
            auto it = std::upper_bound(ts_table.begin(), ts_table.end(), wl,
                                       [](double w, const mts::tsc_data& r) { return w < r.wavelength; });
            // upper_bound gives the first row above wl, so the one before it is wanted. With rows
            // at 400, 402 and 404, both 402 and 403 land on 404 and step back to 402. Of rows with
            // equal wavelengths the last is taken, as in the walk below.
            return *(it - 1);
        }
        // No early exit: in an unordered table a later row may still qualify, and the last one
        // that does is kept.
        for (const mts::tsc_data& row : ts_table)
            if (wl >= row.wavelength) found = &row;
        return *found;
    };
    for (std::size_t i = 0; i < n; ++i) {
        ts_a.push_back(row_for(a_wavelengths[i]));
        ts_c.push_back(row_for(c_wavelengths[i]));
    }
    if (model() != vx::core::MeterModel::vxn) return;
    for (std::size_t i = 0; i < 9 && i < n; ++i) {
        mts::tsc_data& ra = ts_a[i];
        mts::tsc_data& rc = ts_c[i];
        // This is the wavelength of the table row that was matched, which can lie below the
        // meter's own.
        double wl = ra.wavelength;
        if (wl != rc.wavelength && std::floor(wl) != wl) throw vx::Error("grumble grumble");
        // The lookup takes whole nanometres, so 650.7 is looked up as 650. The a row's wavelength
        // serves both channels.
        double psi = mts::vxn_temperature_coefficient(static_cast<int>(std::trunc(wl)));
        // ts_a and ts_c hold copies of the rows, so ts_table keeps its own coefficients.
        ra.psi_t_a = psi;
        rc.psi_t_c = psi;
    }
}

double VXH_Data::set_scat_ref(double wavelength) {
    // 999999 stands for "nothing found yet". It lies outside any real wavelength list, so at_index
    // answers 0 for it.
    corrections.scat_ref_idx_a = 999999;
    corrections.scat_ref_idx_c = 999999;
    double best_a = 100000.0, best_c = 100000.0;
    if (a_wavelengths.empty()) throw vx::Error("set_scat_ref called before wavelengths are defined.");
    for (std::size_t i = 0; i < a_wavelengths.size(); ++i) {
        double da = std::fabs(a_wavelengths[i] - wavelength);
        if (da < best_a) {
            best_a = da;
            corrections.scat_ref_idx_a = static_cast<int>(i);
        }
        // The loop runs over the a list, so a shorter c list must be guarded here. The two
        // channels are matched independently and may end at different indices.
        if (i < c_wavelengths.size()) {
            double dc = std::fabs(c_wavelengths[i] - wavelength);
            if (dc < best_c) {
                best_c = dc;
                corrections.scat_ref_idx_c = static_cast<int>(i);
            }
        }
    }
    // A NaN target matches nothing; keep the indices valid all the same.
    if (corrections.scat_ref_idx_a == 999999) corrections.scat_ref_idx_a = 0;
    // With no c wavelengths the index stays at 999999, and scat_ref_wl_c then returns 0.
    if (corrections.scat_ref_idx_c == 999999 && !c_wavelengths.empty()) corrections.scat_ref_idx_c = 0;
    return scat_ref_wl_a();
}

namespace {
double at_index(const std::vector<double>& wavelengths, int index) {
    const auto i = static_cast<std::size_t>(index);
    return index >= 0 && i < wavelengths.size() ? wavelengths[i] : 0.0;
}
}  // namespace

double VXH_Data::scat_ref_wl_a() const { return at_index(a_wavelengths, corrections.scat_ref_idx_a); }

double VXH_Data::scat_ref_wl_c() const { return at_index(c_wavelengths, corrections.scat_ref_idx_c); }

const CTD_Data* VXH_Data::sample_pressures() const {
    if (samples.empty()) return nullptr;
    // merge_ctd grows the list but never shrinks it, so more records than samples is acceptable
    // here; fewer would leave samples without a record.
    if (ctd_merged) return ctd_per_sample.records.size() >= samples.size() ? &ctd_per_sample : nullptr;
    const auto& meter = onboard_per_sample.records;
    if (meter.size() != samples.size()) return nullptr;
    // A meter without a pressure sensor writes the same value (or none) on every line.
    const auto changes = std::adjacent_find(meter.begin(), meter.end(), [](const auto& x, const auto& y) {
        // NaN compares unequal even to itself, so without the finite tests a meter that records no
        // pressure would look like one whose pressure changes.
        return std::isfinite(x.pressure) && std::isfinite(y.pressure) && x.pressure != y.pressure;
    });
    return changes != meter.end() ? &onboard_per_sample : nullptr;
}

void VXH_Data::merge_ctd() {
    const auto& raw = ctd_raw.records;
    // Returning here leaves ctd_merged, ctd_unmatched and any earlier merge as they were.
    if (samples.empty() || raw.empty()) return;
    auto& per = ctd_per_sample.records;
    if (per.size() < samples.size()) per.resize(samples.size());
    const double lag = ctd_lag_ms.value_or(0.0);
    // The span comes from the smallest and largest times, not from the first and last records, so
    // it does not depend on the records' order.
    const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end(),
                                              [](const auto& x, const auto& y) { return x.time < y.time; });
    const double first = lo->time, last = hi->time;
    constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
    // A sample the profile does not reach gets no values: the edge record would be another
    // depth's water.
    auto none = [&](std::size_t n) {
        per[n] = CTD_Data::ctd_struct{samples[n].time_ms, nan_v, nan_v, nan_v, nan_v};
        ++ctd_unmatched;
    };
    ctd_unmatched = 0;
    std::size_t m = 0;
    if (ctd_merge == vx::core::CtdMerge::linear) {
        for (std::size_t n = 0; n < samples.size(); ++n) {
            // Taking the lag off the sample's time equals adding it to every CTD time: with a lag
            // of 500, a sample at 2000 meets the record stamped 1500.
            const double t = samples[n].time_ms - lag;
            // Written as a negation so that a NaN time counts as unmatched.
            if (!(t >= first && t <= last)) {
                none(n);
                continue;
            }
            // The records at or before t and after it; m only moves forward, as the samples do.
            if (raw[m].time > t) m = 0;
            while (m + 1 < raw.size() && raw[m + 1].time <= t) ++m;
            const CTD_Data::ctd_struct& r0 = raw[m];
            // An exact hit is copied unmixed, whatever gap follows it. The last record is copied
            // too, as there is no raw[m + 1] to read.
            if (r0.time == t || m + 1 == raw.size()) {
                per[n] = r0;
            } else {
                const CTD_Data::ctd_struct& r1 = raw[m + 1];
                const double gap = r1.time - r0.time;
                // A gap of exactly ctd_max_gap_ms is still interpolated; a NaN gap is refused.
                if (!(gap <= ctd_max_gap_ms)) {
                    none(n);
                    continue;
                }
                // For records at 1000 and 3000 and t = 1500, w is 500 / 2000 = 0.25, so pressures
                // 10 and 14 mix to 11.
                const double w = (t - r0.time) / gap;
                auto mix = [w](double x, double y) { return x + (y - x) * w; };
                per[n] = {t, mix(r0.pressure, r1.pressure), mix(r0.salinity, r1.salinity),
                          mix(r0.temperature, r1.temperature), mix(r0.spare, r1.spare)};
            }
            // The record carries the sample's own time, without the lag, so it lines up with the
            // sample.
            per[n].time = samples[n].time_ms;
        }
        ctd_merged = true;
        return;
    }
    for (std::size_t n = 0; n < samples.size(); ++n) {
        double t = samples[n].time_ms - lag;
        if (!(t >= first && t <= last)) {
            none(n);
            continue;
        }
        double best = t - raw[m].time;
        // The search resumes at the previous sample's record, which relies on sample times that do
        // not go back.
        for (std::size_t i = m; i < raw.size(); ++i) {
            double d = t - raw[i].time;
            if (std::fabs(d) < std::fabs(best)) {
                best = d;
                m = i;
            } else if (best > d) {
                // The signed distance falls as records advance, so a smaller one that is no closer
                // means the nearest has been passed. With records at 0, 1000 and 2000, t = 1400
                // stops at 2000 and keeps 1000; at t = 1500 the tie also keeps the earlier record.
                break;
            }
        }
        per[n] = raw[m];
        per[n].time = samples[n].time_ms;
    }
    ctd_merged = true;
}

// Returns 0 when there is nothing to compute from, including an index that fill_corrected_samples
// has not filled.
double VXH_Data::chl_a(std::size_t index) const {
    if (index >= corrected_samples.size() || a_wavelengths.empty() || c_wavelengths.empty()) return 0.0;
    const vxh_data& s = corrected_samples[index];
    std::size_t ref = nearest_index(chl_wavelengths[0], a_wavelengths);
    std::size_t base = nearest_index(chl_wavelengths[1], a_wavelengths);
    std::size_t peak = nearest_index(chl_wavelengths[2], a_wavelengths);
    std::size_t cwl = nearest_index(chl_wavelengths[3], c_wavelengths);
    // A line that stopped short leaves a sample with fewer values than there are wavelengths.
    if (ref >= s.a.size() || base >= s.a.size() || peak >= s.a.size() || cwl >= s.c.size()) return 0.0;
    if (s.a[ref] - s.a[base] > 0.001) return 0.0;
    // With a of 0.05 at the peak, 0.03 at the base and c of 0.4, the result is 0.02 / 0.4 = 0.05.
    return (s.a[peak] - s.a[base]) / s.c[cwl];
}

CtdOverlap ctd_overlap(const vx::core::SampleStore& samples,
                       const std::vector<CTD_Data::ctd_struct>& records, double lag_ms) {
    CtdOverlap o;
    o.samples = samples.size();
    if (!samples.empty()) {
        const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end(),
                                                  [](const auto& x, const auto& y) { return x.time_ms < y.time_ms; });
        o.data_first = (*lo).time_ms;
        o.data_last = (*hi).time_ms;
    }
    o.ctd_empty = records.empty();
    // within stays 0, so enough() is false for an empty profile unless there are no samples
    // either.
    if (records.empty()) return o;
    const auto [lo, hi] = std::minmax_element(records.begin(), records.end(),
                                              [](const auto& x, const auto& y) { return x.time < y.time; });
    o.ctd_first = lo->time;
    o.ctd_last = hi->time;
    // As the merge compares them: the sample's time less the lag against the profile's own.
    for (const auto& s : samples)
        if (s.time_ms - lag_ms >= o.ctd_first && s.time_ms - lag_ms <= o.ctd_last) ++o.within;
    return o;
}

std::string ctd_overlap_text(const CtdOverlap& o) {
    auto num = [](double v) { return vx::fmt_g(v, 10); };
    std::string t = "Only " + std::to_string(o.within) + " of the " + std::to_string(o.samples) +
                    " samples lie within the CTD file's time span; the others would get no CTD "
                    "values.\n";
    t += "Data times: " + num(o.data_first) + " to " + num(o.data_last) + " ms.\n";
    // Printed without a unit, since the profile's times may not be in milliseconds.
    t += o.ctd_empty ? std::string("CTD times: none (the file holds no records).\n")
                     : "CTD times: " + num(o.ctd_first) + " to " + num(o.ctd_last) + ".\n";
    t += "The CTD time must be on the meter's clock: in milliseconds, as the data's first column, or in seconds with "
         "the time unit s.";
    return t;
}

std::string ctd_unmatched_text(const VXH_Data& d) {
    // The gap limit applies to the linear merge alone, so the nearest merge does not mention it.
    const bool linear = d.ctd_merge == vx::core::CtdMerge::linear;
    return std::to_string(d.ctd_unmatched) + " of the " + std::to_string(d.samples.size()) +
           " samples lie outside the CTD profile (before its first record, after its last" +
           (linear ? ", or in a gap over " + vx::fmt_g(d.ctd_max_gap_ms / 1000.0) + " s" : std::string()) +
           "): their CTD temperature, salinity and pressure are NaN, and so are their values from any correction "
           "that needs them.";
}

std::string corrections_summary(const VXH_Data& d) {
    const vx::core::CorrectionSettings& s = d.corrections;
    // A processed file is written as it was read: its values were corrected before.
    if (d.is_processed) return "no corrections (the data were processed before)";
    std::string out;
    auto add = [&out](const std::string& what) {
        if (!out.empty()) out += ", ";
        out += what;
    };
    auto source = [](vx::core::EnvSource src, double constant, const char* unit) -> std::string {
        switch (src) {
        case vx::core::EnvSource::constant: return vx::fmt_f(constant, 1) + unit;
        case vx::core::EnvSource::ctd: return "CTD";
        case vx::core::EnvSource::onboard: return "meter's sensors";
        case vx::core::EnvSource::fitted: return "fitted";
        }
        return "unknown source";
    };
    if (s.apply_temp) add("temperature (" + source(s.temp_source, s.const_temp, " \u00b0C") + ")");
    if (s.apply_saln) add("salinity (" + source(s.saln_source, s.const_saln, " psu") + ")");
    // The switch alone is not enough: without a loaded blank none is listed.
    if (s.apply_water && d.water_loaded) add("water blank");
    if (s.apply_scat) {
        // Shows the wavelength at the chosen index, not the one asked for: 715 may appear as
        // 714.6.
        const std::string at = " at " + vx::fmt_f(d.scat_ref_wl_a(), 1) + " nm";
        using vx::core::ScatMethod;
        if (s.scat_method == ScatMethod::baseline) add("scattering (baseline" + at + ")");
        else if (s.scat_method == ScatMethod::proportional) add("scattering (proportional" + at + ")");
        else if (s.scat_method == ScatMethod::fraction) add("scattering (" + vx::fmt_g(s.scat_fraction * 100.0) + "% of b)");
    }
    return out.empty() ? "no corrections" : out;
}
