/*
 * Gives the fuzz targets their scratch files, input splitting and consistency checks. A broken
 * rule ends in fail(), which aborts the process, so a check that returns has passed. The
 * correction checks run two paths over one data set, sample by sample and position by position,
 * and require equal values under a series of settings. The merge check finds the nearest profile
 * record again by plain search. The checks of corrections and the fixed merge work on the caller's
 * data set itself, and the merge has to come first if the CTD settings are to have values.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "error.h"

namespace vxfuzz {

// Aborts instead of throwing, so that no catch of vx::Error in a target can swallow a failed
// check. The flush comes first because abort need not write out buffered text.
void fail(const std::string& what) {
    std::fprintf(stderr, "\n*** Veltrax fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

struct TempFolder {
    std::string path;
    TempFolder() {
        // In memory where the system offers it: the targets whose readers take paths write
        // every input to a file there.
        std::error_code ec;
        // With the error_code overload a system without this folder gives false instead of an
        // exception, and access then tells whether this process may write there.
        const bool shm = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
        std::string base = (shm ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string()) +
                           "/veltrax-fuzz-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a
        // null character; the final name is read back from that buffer.
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) fail("cannot make a temporary folder");
        path = name.data();
    }
    // Runs at normal exit only: abort calls no destructors, so after a failed check the folder and
    // the last input stay on disk. The error_code keeps a failed removal from throwing out of the
    // destructor.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Equal bits, except that one NaN matches another whatever its payload, since two ways of
// computing a missing value need not give the same NaN bits. 0.0 and -0.0 count as different.
bool same_value(double x, double y) {
    if (std::isnan(x) && std::isnan(y)) return true;
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// The time is left out on purpose: a merged record carries its sample's time, not that of the
// profile record it was taken from.
bool same_record(const CTD_Data::ctd_struct& a, const CTD_Data::ctd_struct& b) {
    return same_value(a.pressure, b.pressure) && same_value(a.salinity, b.salinity) &&
           same_value(a.temperature, b.temperature) && same_value(a.spare, b.spare);
}

// Work allowed per setting: a large input is checked on a part of its samples and wavelengths
// rather than slowing every run.
constexpr std::size_t value_budget = 30000;

// Compares correct_one_line with corrected_series under the settings now in d; the setting text
// only goes into the failure message. With 1000 samples of 86 values and 86 wavelengths, per_line
// is 172, so 174 lines are checked, and 30 of the 87 positions.
void compare_once(const VXH_Data& d, const char* setting) {
    const std::size_t n_samples = d.samples.size();
    std::size_t longest = 0;
    for (const auto& s : d.samples) longest = std::max({longest, s.a.size(), s.c.size()});
    const std::size_t per_line = std::max<std::size_t>(1, d.a_wavelengths.size() + longest);
    // At least one line is checked even when a single one exceeds the budget, but none when there
    // are no samples.
    const std::size_t lines = std::min(n_samples, std::max<std::size_t>(1, value_budget / per_line));
    // One position past the longest sample: there the series has no value.
    const std::size_t positions =
        std::min(longest + 1, std::max<std::size_t>(2, value_budget / std::max<std::size_t>(1, n_samples)));

    // An entry left empty marks a sample whose correction was refused; the comparison below passes
    // over it.
    std::vector<std::optional<VXH_Data::vxh_data>> one(lines);
    for (std::size_t n = 0; n < lines; ++n) {
        try {
            one[n] = d.correct_one_line(n);
        } catch (const vx::Error&) {
        }
        if (one[n]) {
            // The sample keeps its own number of values.
            check(one[n]->a.size() == d.samples[n].a.size() && one[n]->c.size() == d.samples[n].c.size(),
                  "correct_one_line changed the number of values of a sample");
            check(same_value(one[n]->time_ms, d.samples[n].time_ms), "correct_one_line changed a sample's time");
        }
    }
    for (VXH_Data::Channel ch : {VXH_Data::channel_a, VXH_Data::channel_c}) {
        for (std::size_t k = 0; k < positions; ++k) {
            std::vector<double> series;
            try {
                series = d.corrected_series(ch, k);
            } catch (const vx::Error&) {
                // A refused series leaves nothing to compare at this position, for instance when
                // the setting asks for a source the data does not have.
                continue;
            }
            check(series.size() == n_samples, "corrected_series is not one value per sample");
            for (std::size_t n = 0; n < lines; ++n) {
                if (!one[n]) continue;
                const std::vector<double>& v = ch == VXH_Data::channel_a ? one[n]->a : one[n]->c;
                if (k < v.size()) {
                    if (!same_value(series[n], v[k]))
                        fail(std::string("corrected_series differs from correct_one_line (") + setting +
                             ", sample " + std::to_string(n) + ", " + (ch == VXH_Data::channel_a ? "a" : "c") +
                             " position " + std::to_string(k) + ")");
                } else {
                    check(std::isnan(series[n]), "corrected_series has a value where the sample has none");
                }
            }
        }
    }
}

}  // namespace

// The folder is made on the first call and shared by the whole process, so the returned reference
// stays valid until exit.
const std::string& temp_dir() {
    static TempFolder folder;
    return folder.path;
}

// Opening with "wb" replaces an earlier file of the same name, so each run reuses one file instead
// of filling the folder.
std::string write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::string path = temp_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fail("cannot write " + path);
    // An empty input skips fwrite, as its data pointer may be null, and still leaves an empty file
    // to load.
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write " + path);
    std::fclose(f);
    return path;
}

std::string write_file(const std::string& name, std::string_view text) {
    return write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Stricter than same_value: NaNs with different payloads differ here, which suits values that
// should be copies or repeated readings. The test for empty keeps null pointers away from memcmp.
bool identical(vx::core::SampleValues<const double> x, vx::core::SampleValues<const double> y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

bool identical(const std::vector<double>& x, const std::vector<double>& y) {
    return identical(vx::core::SampleValues<const double>(x.data(), x.size()),
                     vx::core::SampleValues<const double>(y.data(), y.size()));
}

bool identical(vx::core::SampleView x, vx::core::SampleView y) {
    return std::bit_cast<std::uint64_t>(x.time_ms) == std::bit_cast<std::uint64_t>(y.time_ms) && identical(x.a, y.a) &&
           identical(x.c, y.c);
}

vx::synth::Meter stream_vxh_meter() { return vx::synth::hyperspectral_meter(12); }
vx::synth::Meter stream_vxn_meter() { return vx::synth::nine_wavelength_meter(); }

// The first byte gives the number of sizes, 1 to 8, the next bytes one size each, and the rest is
// the stream. Bytes 02 05 81 00 give three sizes: 6, then (1 + 1) * 16 = 32, then 1, with the
// stream starting at the fifth byte. Sizes reach at most 128 * 16 = 2048. The stream points into
// the input, which must outlive the result.
Chunked split_chunks(const std::uint8_t* data, std::size_t size) {
    Chunked c;
    std::size_t count = size > 0 ? std::size_t{1} + data[0] % 8 : 0;
    std::size_t at = size > 0 ? 1 : 0;
    for (std::size_t i = 0; i < count && at < size; ++i, ++at) {
        std::size_t b = data[at];
        c.sizes.push_back((1 + (b & 0x7F)) * ((b & 0x80) ? 16 : 1));
    }
    // Inputs of zero or one byte yield no size; one is added so that the list is never empty.
    if (c.sizes.empty()) c.sizes.push_back(1);
    c.stream = data + at;
    c.stream_size = size - at;
    return c;
}

std::vector<std::uint8_t> chunk_prefix(const std::vector<std::uint8_t>& size_bytes) {
    std::vector<std::uint8_t> p;
    // The inverse of the count in split_chunks: three sizes give 10 % 8 = 2, read back as 1 + 2 =
    // 3. It holds for 1 to 8 size bytes only, as none would read back as eight and nine as one.
    p.push_back(static_cast<std::uint8_t>((size_bytes.size() + 7) % 8));
    p.insert(p.end(), size_bytes.begin(), size_bytes.end());
    return p;
}

// Each list is either empty, meaning no such records, or exactly as long as the samples, because
// records are matched to samples by index.
void check_per_sample(const VXH_Data& d, const char* when) {
    const std::size_t n = d.samples.size();
    const std::size_t on = d.onboard_per_sample.records.size(), ctd = d.ctd_per_sample.records.size();
    if ((on != 0 && on != n) || (ctd != 0 && ctd != n))
        fail(std::string("per-sample lists out of step ") + when + ": " + std::to_string(n) + " samples, " +
             std::to_string(on) + " onboard records, " + std::to_string(ctd) + " CTD records");
}

// Where the data can be fitted, every sample gets a temperature, fitted within the bracket or its
// starting one; fitting again with nothing changed does nothing, and the two correction paths
// agree through the fitted temperatures.
static void check_fitted_temperature(VXH_Data& d) {
    vx::core::CorrectionSettings& c = d.corrections;
    c.apply_temp = c.apply_saln = c.apply_scat = true;
    c.temp_source = vx::core::EnvSource::fitted;
    // Without a merged profile salinity falls back to the constant that check_corrections has set.
    // Except for scat_fraction, the settings changed here are put back by that caller.
    c.saln_source = d.ctd_merged ? vx::core::EnvSource::ctd : vx::core::EnvSource::constant;
    c.scat_method = vx::core::ScatMethod::fraction;
    const double fraction = c.scat_fraction;
    c.scat_fraction = 0.18;
    vx::core::FitReport rep;
    try {
        rep = vx::core::update_fitted_temperature(d);
    } catch (const vx::Error&) {
        c.scat_fraction = fraction;
        return;  // refused, with its text
    }
    check(d.fitted_per_sample.records.size() == d.samples.size(), "the fit did not give every sample a record");
    check(d.fit_state.outcome.size() == d.samples.size(), "the fit did not give every sample an outcome");
    check(rep.fitted + rep.no_scattering + rep.missing + rep.flat + rep.edge == rep.samples,
          "the fit's counts do not add up to the samples");
    const vx::core::Bracket b;
    for (std::size_t n = 0; n < d.samples.size(); ++n) {
        double t = d.fitted_per_sample.records[n].temperature;
        if (d.fit_state.outcome[n] == vx::core::FitOutcome::fitted)
            check(t > b.lo && t < b.hi, "a fitted temperature lies outside the bracket");
    }
    // Must follow the first fit directly, since a changed setting or sample could rightly cause a
    // new fit.
    check(!vx::core::update_fitted_temperature(d).refitted, "fitted again with nothing changed");
    compare_once(d, "fitted temperature, 18% of b");
    c.scat_fraction = fraction;
}

void check_corrections(VXH_Data& d) {
    struct Setting {
        const char* name;
        bool temp, saln, water, scat;
        vx::core::ScatMethod method;
        bool skip_negative;
        vx::core::EnvSource temp_source, saln_source;
        double scat_wl;  // 0: the reference as loaded
    };
    using vx::core::EnvSource;
    using vx::core::ScatMethod;
    static const Setting settings[] = {
        {"corrections off", false, false, false, false, ScatMethod::none, false, EnvSource::constant,
         EnvSource::constant, 0},
        {"constant T and S, water, baseline", true, true, true, true, ScatMethod::baseline, false, EnvSource::constant,
         EnvSource::constant, 0},
        {"onboard T, proportional, skip negative", true, true, true, true, ScatMethod::proportional, true,
         EnvSource::onboard, EnvSource::constant, 440},
        {"CTD T and S, fraction of b", true, true, false, true, ScatMethod::fraction, false, EnvSource::ctd,
         EnvSource::ctd, 0},
    };
    // Every setting below overwrites the caller's corrections, so they are kept here and put back
    // at the end. The fitted records made on the way stay in d.
    const vx::core::CorrectionSettings saved = d.corrections;
    for (const Setting& s : settings) {
        vx::core::CorrectionSettings& c = d.corrections;
        c.const_temp = 12.5;
        c.const_saln = 33.0;
        c.apply_temp = s.temp;
        c.apply_saln = s.saln;
        c.apply_water = s.water;
        c.apply_scat = s.scat;
        c.scat_method = s.method;
        c.scat_skip_negative = s.skip_negative;
        c.temp_source = s.temp_source;
        c.saln_source = s.saln_source;
        if (s.scat_wl != 0 && !d.a_wavelengths.empty()) d.set_scat_ref(s.scat_wl);
        compare_once(d, s.name);
        // Undoes set_scat_ref, so that a later setting with scat_wl 0 again uses the reference as
        // loaded.
        c.scat_ref_idx_a = saved.scat_ref_idx_a;
        c.scat_ref_idx_c = saved.scat_ref_idx_c;
    }
    check_fitted_temperature(d);
    d.corrections = saved;
}

// Replaces any profile in d with 160 records of a synthetic cast, taken at arguments from -20 to
// 775 in steps of 5, so the same samples get the same merge on every run.
void merge_fixed_ctd(VXH_Data& d) {
    d.ctd_raw.records.clear();
    vx::synth::Cast cast;
    for (int k = 0; k < 160; ++k) {
        vx::synth::Environment e = cast.at(5.0 * k - 20.0);
        CTD_Data::ctd_struct r;
        r.time = e.time_ms;
        r.pressure = e.pressure;
        r.temperature = e.temperature;
        r.salinity = e.salinity;
        d.ctd_raw.records.push_back(r);
    }
    d.merge_ctd();
    check_merge(d);
}

void check_merge(const VXH_Data& d) {
    check_per_sample(d, "after merging a CTD profile");
    const auto& raw = d.ctd_raw.records;
    const auto& per = d.ctd_per_sample.records;
    if (d.samples.empty() || raw.empty()) return;
    check(d.ctd_merged && per.size() == d.samples.size(), "the merge did not give every sample a record");
    // Every merged record carries its sample's time; with both time lists in order it is a
    // nearest record. Records closer together than the rounding of a subtraction tie, and the
    // merge, which walks on from the previous sample's record, may take any of them.
    auto in_order = [](std::size_t count, auto time_of) {
        for (std::size_t i = 0; i < count; ++i) {
            double t = time_of(i);
            // NaN has to be refused explicitly, because every comparison with it is false and
            // would pass as ordered. Up to 1e12 neighbouring doubles are about 0.0001 apart, so
            // time differences keep their meaning. Equal times count as in order.
            if (!std::isfinite(t) || std::fabs(t) > 1e12 || (i > 0 && time_of(i - 1) > t)) return false;
        }
        return true;
    };
    const bool ordered = in_order(d.samples.size(), [&](std::size_t i) { return d.samples[i].time_ms; }) &&
                         in_order(raw.size(), [&](std::size_t i) { return raw[i].time; });
    for (std::size_t n = 0; n < d.samples.size(); ++n) {
        check(same_value(per[n].time, d.samples[n].time_ms), "a merged record does not carry its sample's time");
        if (!ordered) continue;
        // The lag shifts only the lookup: a sample at 10000 with a lag of 2000 is matched at 8000,
        // while its record keeps the time 10000.
        const double t = d.samples[n].time_ms - d.ctd_lag_ms.value_or(0.0);
        // Outside the profile a sample gets no values.
        if (t < raw.front().time || t > raw.back().time) {
            check(std::isnan(per[n].pressure) && std::isnan(per[n].temperature) && std::isnan(per[n].salinity),
                  "a sample outside the CTD profile got values");
            continue;
        }
        // First the smallest distance to the profile, then a record at exactly that distance with
        // the same values. Both passes compute the same expression, so the exact comparison holds.
        // For t = 10 and records at 5 and 15, either one is accepted.
        double nearest = std::fabs(t - raw[0].time);
        for (const auto& r : raw) nearest = std::min(nearest, std::fabs(t - r.time));
        const bool found = std::any_of(raw.begin(), raw.end(), [&](const CTD_Data::ctd_struct& r) {
            return std::fabs(t - r.time) == nearest && same_record(per[n], r);
        });
        check(found, "a merged record is not the nearest in time");
    }
}

}  // namespace vxfuzz
