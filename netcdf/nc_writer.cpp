/*
 * Writes corrected or binned vx meter data as NetCDF-4 files. Both writers run in the same order:
 * collect the header facts, refuse bad input, work out times and coverage, and then open a
 * temporary target. In it they define dimensions, variables and attributes, end the definitions,
 * put the coordinates and one-dimensional columns, and close the file. The a and c matrices are
 * defined there but filled afterwards by store_chunks, which is given the file's path and matches
 * each matrix by name. Target::commit comes last, so an exception at any earlier step leaves it
 * uncalled. Helpers find shared variables by name, so a name must be the same where it is defined
 * and where it is put.
 */
#include "nc_writer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "chunk_store.h"
#include "corrector.h"
#include "header_facts.h"
#include "nc_file.h"
#include "nc_library.h"
#include "numfmt.h"
#include "out_file.h"
#include "utc_time.h"

namespace vx::netcdf {

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// Rows of about a mebibyte in the widest matrix: big enough to compress well and read fast,
// small enough to read a few samples cheaply.
std::size_t chunk_rows_for(std::size_t width, const Options& o) {
    // A chunk size given in the options is taken as it is, without the limits below.
    if (o.chunk_rows) return o.chunk_rows;
    // Eight bytes a value: with 90 wavelengths, 1048576 / 720 gives 1456 rows. A width of 1 would
    // give 131072 and is held to 65536; a width of 10000 would give 13 and is raised to 16. A
    // width of 0 counts as 1, which avoids a division by zero.
    return std::clamp<std::size_t>((std::size_t{1} << 20) / (8 * std::max<std::size_t>(width, 1)), 16, 65536);
}

// Whole seconds in UTC, so a time of 0 gives 1970-01-01T00:00:00Z. The text is 20 characters long,
// which the buffer holds with room to spare.
std::string iso8601(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

const char* yes_no(bool b) { return b ? "applied" : "not applied"; }

// "( a(676) - a(650) ) / c(650)", as the text header names the Chl_a column's wavelengths.
std::string chl_formula(const core::HeaderFacts::Chl& chl) {
    return "( a(" + fmt_g(chl.a_peak) + ") - a(" + fmt_g(chl.a_base) + ") ) / c(" + fmt_g(chl.c_ref) + ")";
}

// What the file covers, for featureType and the coverage attributes.
struct Coverage {
    const char* feature_type = "timeSeries";
    bool binned = false;
    // These stay empty when the data have no UTC start or no finite time; describe_file then
    // leaves the coverage attributes out.
    std::optional<core::UtcMs> first, last;     // UTC of the earliest and latest time
    std::optional<double> shallowest, deepest;  // dbar
};

// The UTC the times count from: the first sample's, when known.
struct TimeAxis {
    std::optional<core::UtcMs> epoch;
    // Subtracted from the meter's times, so that the first sample falls at 0.
    double meter_ms = 0.0;  // the first sample's time on the meter's clock
    // The logger's index of the meter's clock against UTC, when the file has one: over a long
    // run the meter's clock drifts, and the dates follow the index instead of counting on.
    const VXH_Data* indexed = nullptr;
};

// Without a UTC start or without samples the axis has no epoch, and the times stay on the meter's
// clock. The test for samples must come before samples[0] is read. The axis keeps a pointer to d
// when there is an index, so d must outlive it.
TimeAxis time_axis(const VXH_Data& d) {
    if (!d.start_utc || d.samples.empty()) return {};
    return {d.start_utc, d.samples[0].time_ms, d.utc_index.empty() ? nullptr : &d};
}

// Widens the range by the finite values. NaN and infinities are passed over, so missing pressures
// or times do not spoil the coverage; with no finite value both ends stay as they were, which is
// empty for a fresh pair.
void span_of(const std::vector<double>& values, std::optional<double>& least, std::optional<double>& most) {
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        if (!least || v < *least) least = v;
        if (!most || v > *most) most = v;
    }
}

// The times as the file gives them, and the coverage of their dates.
std::vector<double> file_times(std::vector<double> meter_ms, const TimeAxis& axis, Coverage& cov) {
    // With no epoch there are no dates to cover: the times go back unchanged and cov is left
    // alone.
    if (!axis.epoch) return meter_ms;
    for (double& t : meter_ms) {
        // A time that is not finite is not looked up in the index; it takes the subtraction below
        // and stays not finite.
        const std::optional<core::UtcMs> utc = axis.indexed && std::isfinite(t) ? axis.indexed->utc_at(t) : std::nullopt;
        // With the first sample at 5000 ms, a sample at 12000 ms becomes 7000. If the index puts
        // that sample 7003 ms after the epoch, 7003 is stored instead. Where the index gives no
        // UTC for a time, the plain difference is used.
        t = utc ? static_cast<double>(*utc - *axis.epoch) : t - axis.meter_ms;
    }
    std::optional<double> first, last;
    span_of(meter_ms, first, last);
    // The times are now offsets from the epoch, so the epoch is added back to get a UTC. Rounding
    // to the nearest millisecond is needed because binned times can be fractions.
    if (first) cov.first = *axis.epoch + static_cast<core::UtcMs>(std::llround(*first));
    if (last) cov.last = *axis.epoch + static_cast<core::UtcMs>(std::llround(*last));
    return meter_ms;
}

// The facts of the processed header, the program and the date, as global attributes: CF and
// ACDD names where they have one, then the user's own over them.
void describe_file(NcFile& f, const VXH_Data& d, const core::HeaderFacts& h, const Options& o, const Coverage& cov) {
    const int g = NC_GLOBAL;
    const std::string program = std::string("Veltrax ") + VELTRAX_VERSION;
    // A creation time of 0 in the options means now. The same text goes into history and
    // date_created, so the two agree.
    const std::string created = iso8601(o.created ? o.created : std::time(nullptr));
    const std::string instrument = h.model == core::MeterModel::unknown
                                       ? std::string("vx meter")
                                       : "vx meter " + std::string(core::model_name(h.model)) + ", serial number " +
                                             std::to_string(h.serial_number);
    // The same summary serves three attributes: summary, processing_level and corrections.
    const std::string corrections = corrections_summary(d);
    f.text(g, "Conventions", "CF-1.8, ACDD-1.3");
    f.text(g, "featureType", cov.feature_type);
    f.text(g, "title", cov.binned ? "vx meter absorption and attenuation, corrected and binned"
                                  : "vx meter absorption and attenuation, corrected");
    f.text(g, "summary", "Spectral absorption (a) and beam attenuation (c) coefficients of water relative to pure "
                         "water, measured by " + instrument + "; corrections: " + corrections +
                         (cov.binned ? "; binned" : "") + ".");
    f.text(g, "source", h.model == core::MeterModel::unknown ? std::string("vx meter, processed file") : instrument);
    f.text(g, "instrument", instrument);
    f.text(g, "processing_level", std::string(cov.binned ? "binned; " : "") + "corrected: " + corrections);
    // A history given in the options replaces the "written by" text, but the creation time still
    // stands in front of it.
    f.text(g, "history", created + " " + (o.history.empty() ? "written by " + program : o.history));
    f.text(g, "date_created", created);
    f.text(g, "software", program);
    if (cov.first && cov.last) {
        f.text(g, "time_coverage_start", core::format_utc(*cov.first));
        f.text(g, "time_coverage_end", core::format_utc(*cov.last));
    }
    if (cov.shallowest && cov.deepest) {
        f.number(g, "geospatial_vertical_min", *cov.shallowest);
        f.number(g, "geospatial_vertical_max", *cov.deepest);
        f.text(g, "geospatial_vertical_units", "dbar");
        f.text(g, "geospatial_vertical_positive", "down");
    }
    if (h.model != core::MeterModel::unknown) {
        f.text(g, "instrument_model", core::model_name(h.model));
        // The library call takes the address of a long long, so the serial number is copied into
        // one of that type first.
        const long long serial = h.serial_number;
        f.check(library().nc_put_att_longlong(f.id(), g, "instrument_serial_number", NC_INT64, 1, &serial));
    }
    f.text(g, "data_file", h.data_file);
    f.text(g, "ctd_file", h.ctd_file.empty() ? "none" : h.ctd_file);
    // Left out when no lag was set, so a lag of 0 that was set can be told from none.
    if (h.ctd_lag_ms) f.number(g, "ctd_time_lag_ms", *h.ctd_lag_ms);
    // The nearest record, the default, says nothing, as ever.
    if (h.ctd_max_gap_ms) {
        f.text(g, "ctd_merge", "linear between records");
        // Kept in milliseconds but written in seconds: 2500 becomes 2.5.
        f.number(g, "ctd_max_gap_s", *h.ctd_max_gap_ms / 1000.0);
    }
    f.text(g, "water_file", h.water_file.empty() ? "none" : h.water_file);
    f.number(g, "factory_calibration_temperature", h.factory_cal_temp);
    if (h.water_cal_temp) f.number(g, "water_calibration_temperature", *h.water_cal_temp);
    f.text(g, "corrections", corrections);
    // A correction not applied has no source or constant to tell.
    f.text(g, "temperature_correction", yes_no(h.temp_applied));
    if (h.temp_applied) {
        f.text(g, "temperature_source", core::source_name(h.temp_source));
        if (h.temp_source == core::EnvSource::constant) f.number(g, "temperature_constant", h.const_temp);
    }
    f.text(g, "salinity_correction", yes_no(h.saln_applied));
    if (h.saln_applied) {
        f.text(g, "salinity_source", core::source_name(h.saln_source));
        if (h.saln_source == core::EnvSource::constant) f.number(g, "salinity_constant", h.const_saln);
    }
    f.text(g, "water_subtraction", yes_no(h.water_applied));
    f.text(g, "scattering_correction", core::scat_method_name(h.scattering));
    // The reference wavelength has a meaning for these two methods, so it is not written for the
    // others.
    if (h.scattering == core::ScatMethod::baseline || h.scattering == core::ScatMethod::proportional)
        f.number(g, "scattering_reference_wavelength", h.scat_ref_wl);
    // The fraction is held as a ratio and written in percent: 0.14 becomes 14.
    if (h.scattering == core::ScatMethod::fraction) f.number(g, "scattering_fraction_percent", h.scat_fraction * 100.0);
    if (h.scattering != core::ScatMethod::none)
        f.text(g, "scattering_skip_negative", h.scat_skip_negative ? "yes" : "no");
    if (h.chl) f.text(g, "chl_a_method", chl_formula(*h.chl));
    // These come last because a user's entry may bear the key of an attribute set above.
    for (const auto& [key, value] : o.meta.entries) f.text(g, key.c_str(), value);
}

struct Dims {
    int time, wa, wc;  // time: the samples' or bins' dimension, named "time" or "pressure"
};

// Dimensions, the wavelength coordinates and the corrected a and c, common to both kinds of file.
// a and c are relative to pure water: no standard name of the total coefficients fits them.
Dims define_spectra(NcFile& f, const VXH_Data& d, const char* along, std::size_t rows, std::size_t chunk,
                    const std::string& of_bin) {
    // The members of a braced list are evaluated from left to right, so the dimensions are defined
    // in the order shown: along, then wavelength_a, then wavelength_c.
    Dims dm{f.dim(along, rows), f.dim("wavelength_a", d.a_wavelengths.size()),
            f.dim("wavelength_c", d.c_wavelengths.size())};
    // Coordinates have every value: no fill value.
    const auto coord = NcFile::Fill::none;
    f.describe(f.var("wavelength_a", {dm.wa}, chunk, NC_DOUBLE, coord), "nm", "wavelength of the absorption (a) channel",
               "radiation_wavelength");
    f.describe(f.var("wavelength_c", {dm.wc}, chunk, NC_DOUBLE, coord), "nm",
               "wavelength of the attenuation (c) channel", "radiation_wavelength");
    // a and c get their definition and texts here but no values; both writers fill them through
    // store_chunks after the file is closed.
    f.describe(f.var("a", {dm.time, dm.wa}, chunk), "m-1",
               "absorption coefficient relative to pure water, corrected" + of_bin);
    f.describe(f.var("c", {dm.time, dm.wc}, chunk), "m-1",
               "beam attenuation coefficient relative to pure water, corrected" + of_bin);
    return dm;
}

// time: from the first sample's UTC when the data have one (dates a reader decodes), else the
// meter's own clock. A coordinate (axis T) unless the file is indexed by pressure.
void define_time(NcFile& f, int along, std::size_t chunk, const std::string& of_bin, const TimeAxis& axis,
                 bool coordinate) {
    // As a coordinate the time has no fill value. In a file indexed by pressure it is an ordinary
    // variable along the pressure, and a bin without a time can hold NaN.
    const int t = f.var("time", {along}, chunk, NC_DOUBLE, coordinate ? NcFile::Fill::none : NcFile::Fill::nan);
    // Without an epoch the variable gets neither a standard name nor an axis, since its numbers
    // cannot be read as dates.
    if (!axis.epoch) {
        f.describe(t, "ms", "time on the meter's clock" + of_bin);
        f.text(t, "comment", "milliseconds on the meter's own clock, which carries no date");
        return;
    }
    f.describe(t, ("milliseconds since " + core::format_utc(*axis.epoch)).c_str(), "time (UTC)" + of_bin, "time");
    f.text(t, "calendar", "standard");
    if (coordinate) f.text(t, "axis", "T");
    // The offset that file_times took away is kept here. Without a clock index, adding it to a
    // stored time gives back the meter's own time. Fifteen digits keep the milliseconds of a long
    // run.
    f.text(t, "comment", "milliseconds since the first sample, which the meter's clock gives as " +
                             fmt_g(axis.meter_ms, 15) + " ms");
}

// temperature, salinity, pressure: from the CTD file, or (binned) the meter's own sensors. The
// CTD gives sea pressure (absolute pressure less the atmosphere's).
// Without with_pressure the pressure is the file's coordinate, defined apart (its index -1 here).
std::array<int, 3> define_env(NcFile& f, int time, std::size_t chunk, const std::string& origin, bool from_ctd,
                              const std::string& suffix = {}, const std::string& prefix = {},
                              bool with_pressure = true) {
    // The suffix turns the same definitions into those of the spreads, such as temperature_sd. A
    // standard deviation is not the quantity itself, so a suffix also drops the standard names
    // below.
    const std::string t = "temperature" + suffix, s = "salinity" + suffix, p = "pressure" + suffix;
    std::array<int, 3> v{f.var(t.c_str(), {time}, chunk), f.var(s.c_str(), {time}, chunk), -1};
    f.describe(v[0], "degC", prefix + "temperature" + origin, suffix.empty() ? "sea_water_temperature" : nullptr);
    f.describe(v[1], "1", prefix + "practical salinity" + origin,
               suffix.empty() ? "sea_water_practical_salinity" : nullptr);
    // The -1 left in the third place tells put_env and the loops over these ids to pass the
    // pressure by.
    if (!with_pressure) return v;
    v[2] = f.var(p.c_str(), {time}, chunk);
    f.describe(v[2], "dbar", prefix + "pressure" + origin,
               !suffix.empty() ? nullptr : from_ctd ? "sea_water_pressure_due_to_sea_water" : "sea_water_pressure");
    return v;
}

void put_env(NcFile& f, const std::array<int, 3>& vars, const std::vector<CTD_Data::ctd_struct>& records,
             std::size_t rows) {
    // The columns start as NaN, so rows beyond the end of a shorter record list are stored as
    // missing; records beyond the last row are ignored. The ids must come from define_env, in its
    // order: temperature, salinity, pressure.
    std::vector<double> t(rows, nan_v), s(rows, nan_v), p(rows, nan_v);
    for (std::size_t i = 0; i < rows && i < records.size(); ++i) {
        t[i] = records[i].temperature;
        s[i] = records[i].salinity;
        p[i] = records[i].pressure;
    }
    f.put(vars[0], t);
    f.put(vars[1], s);
    if (vars[2] >= 0) f.put(vars[2], p);
}

// Lets later steps reach variables whose ids the define functions did not hand back. The name must
// already be defined, as the library returns an error for an unknown one and that goes to
// NcFile::check.
int var_id(const NcFile& f, const char* name) {
    int v = -1;
    f.check(library().nc_inq_varid(f.id(), name, &v));
    return v;
}

// A row's values at the matrix's wavelengths; NaN where the sample is short.
void copy_row(const std::vector<double>& values, double* out, std::size_t width) {
    // With a width of 4, a sample of 3 values gives those 3 and one NaN; a sample of 6 gives its
    // first 4. The space at out must hold width values, and all of them are written, so nothing
    // from an earlier row remains.
    const std::size_t n = std::min(values.size(), width);
    std::copy_n(values.begin(), n, out);
    std::fill(out + n, out + width, nan_v);
}

// Defines a scalar, a variable without dimensions, when a lag was set. put_coordinates tests the
// same condition before it looks the variable up; the two must stay in step, or the lookup would
// ask for a name that is not there.
void add_time_offset(NcFile& f, const core::HeaderFacts& h) {
    if (!h.ctd_lag_ms) return;
    const int v = f.var("time_offset", {}, 1, NC_DOUBLE, NcFile::Fill::none);
    f.describe(v, "ms", "CTD time lag: added to every CTD time before the merge by nearest time");
}

// The coordinates and the time offset, after the definitions.
void put_coordinates(NcFile& f, const VXH_Data& d, const core::HeaderFacts& h, const std::vector<double>& time) {
    // Relies on define_spectra and define_time having run on this file, and on end_definitions
    // having been called after them.
    f.put(var_id(f, "wavelength_a"), d.a_wavelengths);
    f.put(var_id(f, "wavelength_c"), d.c_wavelengths);
    f.put(var_id(f, "time"), time);
    if (h.ctd_lag_ms) f.check(library().nc_put_var_double(f.id(), var_id(f, "time_offset"), &*h.ctd_lag_ms));
}

}  // namespace

namespace {

// A processed file's own products and quality flags (VXH_Data::history), as its text columns
// hold them; none that a save makes anew is taken.
void carried_columns(const VXH_Data& d, Options& o, std::optional<core::ProductColumns>& products,
                     std::optional<core::QcResult>& qc) {
    // Fills in what the caller's options lack. The options are made to point into products and qc,
    // so those two must live as long as o is used.
    const auto& cols = d.history.columns;
    const std::size_t n = d.samples.size();
    // Finds the first column with the label and one value per sample. A column of another length
    // counts as absent, because its values could not be matched to the samples.
    auto column = [&](const std::string& label) -> const std::vector<double>* {
        for (const auto& c : cols)
            if (c.label == label && c.values.size() == n) return &c.values;
        return nullptr;
    };
    // Products given in the options win; the file's own are then not looked at.
    if (!o.products) {
        core::ProductColumns p;
        for (const char* name : {"chl_lh", "gamma", "gamma_r2", "poc"})
            if (const auto* v = column(name)) {
                // Names, values and methods are parallel lists: entry k of each describes the same
                // product, and write_processed reads them by one index.
                p.names.emplace_back(name);
                p.values.push_back(*v);
                p.methods.push_back("as the processed file " + d.data_path + " holds it");
            }
        // With no product column found the pointer stays null, and no product variables are
        // defined.
        if (!p.names.empty()) o.products = &products.emplace(std::move(p));
    }
    if (!o.qc) {
        const auto* aggregate = column("qc_flag");
        std::array<const std::vector<double>*, core::qc_test_count> tests{};
        // The flags are taken as a full set or not at all: the aggregate and the column of every
        // test must be there. One missing test column leaves o.qc null.
        bool all = aggregate != nullptr;
        for (std::size_t t = 0; t < core::qc_test_count; ++t) {
            tests[t] = column(std::string("qc_") + core::qc_test_name(static_cast<core::QcTest>(t)));
            all = all && tests[t] != nullptr;
        }
        if (!all) return;
        auto flag = [](double v) {
            // The text columns hold flags as numbers: 3.0 becomes flag 3, while NaN becomes 2.
            // Whatever is not 1, 3, 4 or 9 ends as not_evaluated, so no number outside the flag
            // set reaches the file.
            const int f = std::isfinite(v) ? static_cast<int>(v) : 2;
            return f == 1 || f == 3 || f == 4 || f == 9 ? static_cast<core::QcFlag>(f) : core::QcFlag::not_evaluated;
        };
        core::QcResult r;
        r.aggregate.resize(n);
        r.tests.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            r.aggregate[i] = flag((*aggregate)[i]);
            for (std::size_t t = 0; t < core::qc_test_count; ++t) r.tests[i][t] = flag((*tests[t])[i]);
        }
        // The flags were filled in by hand, so whatever the result derives from them is brought up
        // to date before use.
        core::recount(r);
        o.qc = &qc.emplace(std::move(r));
    }
}

}  // namespace

void write_processed(const VXH_Data& d, const std::string& path, const Options& given, const vx::Progress& progress) {
    // A copy, because carried_columns may set its pointers. They then point into the two optionals
    // below, which live to the end of this function.
    Options o = given;
    std::optional<core::ProductColumns> own_products;
    std::optional<core::QcResult> own_qc;
    if (d.history.present()) carried_columns(d, o, own_products, own_qc);
    // What the text header refuses, and a settings problem of the corrections, stop the write
    // before any file is made.
    const core::HeaderFacts h = core::header_facts(d, o.chl_column);
    // The flags are read by sample number further down, so a list of another length would be read
    // past its end or put on the wrong samples.
    if (o.qc && o.qc->aggregate.size() != d.samples.size())
        throw vx::Error("The quality flags are of " + std::to_string(o.qc->aggregate.size()) + " samples, the data of " +
                        std::to_string(d.samples.size()) + ".");
    // With no samples there is no corrector. The row source below uses it once per row, so a count
    // of 0 does not touch it.
    std::optional<Corrector> corr;
    if (!d.samples.empty()) corr.emplace(d, false);
    const std::size_t rows = d.samples.size(), na = d.a_wavelengths.size(), nc = d.c_wavelengths.size();
    const bool env = o.ctd_columns && d.ctd_merged;
    const bool fit = d.corrections.temp_source == vx::core::EnvSource::fitted;
    // One chunk length, set by the wider matrix, serves the definitions and store_chunks alike;
    // both must be given the same value.
    const std::size_t chunk = chunk_rows_for(std::max(na, nc), o);
    const TimeAxis axis = time_axis(d);
    Coverage cov;
    cov.feature_type = o.one_cast ? "profile" : "timeSeries";
    // A scratch column, used again for pressures, fit results and chlorophyll. file_times takes
    // its argument by value, so this one keeps the meter's times until it is overwritten.
    std::vector<double> column(rows);
    for (std::size_t n = 0; n < rows; ++n) column[n] = d.samples[n].time_ms;
    const std::vector<double> times = file_times(column, axis, cov);
    if (env) {
        // A sample without a merged record counts as NaN, which span_of passes over. This has to
        // run before describe_file, which writes the depth range.
        for (std::size_t n = 0; n < rows; ++n)
            column[n] = n < d.ctd_per_sample.records.size() ? d.ctd_per_sample.records[n].pressure : nan_v;
        span_of(column, cov.shallowest, cov.deepest);
    }

    Target target(path);
    {
        // The block bounds the life of f: the file must be closed before store_chunks is given the
        // same path.
        NcFile f(target.temp());
        const Dims dm = define_spectra(f, d, "time", rows, chunk, "");
        define_time(f, dm.time, chunk, "", axis, true);
        add_time_offset(f, h);
        // The ids mean nothing unless env is true; both uses test it.
        std::array<int, 3> env_vars{};
        if (env) env_vars = define_env(f, dm.time, chunk, " from the CTD file", true);
        int fit_var = -1, res_var = -1, status_var = -1, chl_var = -1;
        if (fit) {
            fit_var = f.var("T_fit", {dm.time}, chunk);
            f.describe(fit_var, "degC", "fitted temperature of the water in the meter, used for the temperature correction");
            f.text(fit_var, "ancillary_variables", "T_fit_res T_fit_status");
            res_var = f.var("T_fit_res", {dm.time}, chunk);
            f.describe(res_var, "m-1",
                       "residual of the temperature fit: sum over the near-infrared a wavelengths of "
                       "|a'(i) - a'(r) b(i)/b(r)| at T_fit");
            // No fill value is needed, since each row gets a status; a sample without one is
            // stored as missing.
            status_var = f.var("T_fit_status", {dm.time}, chunk, NC_BYTE, NcFile::Fill::none);
            f.describe(status_var, nullptr, "status of the temperature fit");
            std::vector<signed char> values;
            std::string meanings;
            // Value k goes with the k-th word of flag_meanings, a list separated by blanks. The
            // values therefore run from 0 without a gap, in the order of the enumeration, and an
            // outcome's name must not contain a blank.
            for (std::uint8_t k = 0; k < core::fit_outcome_count; ++k) {
                values.push_back(static_cast<signed char>(k));
                meanings += (k ? " " : "") + std::string(core::fit_outcome_name(static_cast<core::FitOutcome>(k)));
            }
            f.check(library().nc_put_att_schar(f.id(), status_var, "flag_values", NC_BYTE, values.size(), values.data()));
            f.text(status_var, "flag_meanings", meanings);
            f.text(status_var, "comment",
                   "fitted: T_fit minimises the residual; the others keep the starting temperature (the CTD's, or "
                   "the constant): no near-infrared values, a cost that does not change with temperature, the least "
                   "cost at the edge of the searched range, |b| at the reference below the limit");
        }
        if (o.chl_column) {
            chl_var = f.var("chl_a", {dm.time}, chunk);
            f.describe(chl_var, "1", "chlorophyll a index " + (h.chl ? chl_formula(*h.chl) : std::string()));
        }
        std::vector<int> product_vars;
        if (o.products) {
            for (std::size_t k = 0; k < o.products->names.size(); ++k) {
                const std::string& name = o.products->names[k];
                const int v = f.var(name.c_str(), {dm.time}, chunk);
                const char* units = name == "chl_lh" || name == "poc" ? "mg m-3" : "1";
                const std::string what = name == "chl_lh" ? "chlorophyll from the absorption line height at 676 nm"
                                         : name == "gamma" ? "particle size slope: power-law slope of attenuation"
                                         : name == "gamma_r2" ? "r2 of the power-law fit of attenuation"
                                                              : "particulate organic carbon from attenuation";
                f.describe(v, units, what);
                f.text(v, "comment", o.products->methods[k]);
                product_vars.push_back(v);
            }
        }
        // Place 0 holds the aggregate flag and place t + 1 the flag of test t. The loop that
        // writes the flags relies on this order.
        std::vector<int> qc_vars;
        if (o.qc) {
            std::string tests;
            auto flag_var = [&](const std::string& name, const std::string& long_name, const char* standard_name) {
                qc_vars.push_back(f.flag_var(name, {dm.time}, chunk, long_name, standard_name, core::qc_flag_meanings));
            };
            flag_var("qc_flag", "quality flag of the sample: the worst of its tests", "aggregate_quality_flag");
            for (std::size_t t = 0; t < core::qc_test_count; ++t) {
                const std::string name = core::qc_test_name(static_cast<core::QcTest>(t));
                flag_var("qc_" + name, "quality flag of the " + name + " test", nullptr);
                tests += " qc_" + name;
            }
            // Each name was added with a blank before it, so " qc_x qc_y" loses its first
            // character here; below, the same blank separates qc_flag from the tests.
            f.text(qc_vars.front(), "ancillary_variables", tests.substr(1));
            if (na) f.text(var_id(f, "a"), "ancillary_variables", "qc_flag" + tests);
            if (nc) f.text(var_id(f, "c"), "ancillary_variables", "qc_flag" + tests);
        }
        describe_file(f, d, h, o, cov);
        f.end_definitions();

        put_coordinates(f, d, h, times);
        if (env) put_env(f, env_vars, d.ctd_per_sample.records, rows);
        if (fit) {
            const auto& fitted = d.fitted_per_sample.records;
            // Samples past the end of the fit's records get NaN, as the residuals do below.
            for (std::size_t n = 0; n < rows; ++n) column[n] = n < fitted.size() ? fitted[n].temperature : nan_v;
            f.put(fit_var, column);
            const auto& residual = d.fit_state.residual;
            for (std::size_t n = 0; n < rows; ++n) column[n] = n < residual.size() ? residual[n] : nan_v;
            f.put(res_var, column);
            const auto& outcome = d.fit_state.outcome;
            std::vector<signed char> status(rows);
            for (std::size_t n = 0; n < rows; ++n)
                status[n] = static_cast<signed char>(n < outcome.size() ? outcome[n] : core::FitOutcome::missing);
            // With no rows there is nothing to put, and the data pointer of an empty vector may be
            // null.
            if (rows) f.check(library().nc_put_var_schar(f.id(), status_var, status.data()));
        }
        if (o.chl_column) {
            // Chlorophyll is computed sample by sample here, not read from a stored column.
            for (std::size_t n = 0; n < rows; ++n) column[n] = d.chl_a(n);
            f.put(chl_var, column);
        }
        for (std::size_t k = 0; k < product_vars.size(); ++k) f.put(product_vars[k], o.products->values[k]);
        if (o.qc && rows) {
            std::vector<signed char> flags(rows);
            // Variable 0 takes the aggregate, variable v the test v - 1. The one buffer is
            // refilled completely for each variable.
            for (std::size_t v = 0; v < qc_vars.size(); ++v) {
                for (std::size_t n = 0; n < rows; ++n)
                    flags[n] = static_cast<signed char>(v == 0 ? o.qc->aggregate[n] : o.qc->tests[n][v - 1]);
                f.check(library().nc_put_var_schar(f.id(), qc_vars[v], flags.data()));
            }
        }
        f.close();
    }

    // The order of this list is the order of the blocks handed to the row source. A matrix without
    // wavelengths is left out, since it has no values to store.
    std::vector<Matrix> matrices;
    if (na) matrices.push_back({"a", na});
    if (nc) matrices.push_back({"c", nc});
    store_chunks(
        target.temp(), matrices, rows, chunk, deflate_level,
        [&](std::size_t first, std::size_t count, const std::vector<double*>& blocks) {
            // Reused for all rows of a block, so the sample's vectors need not be made anew for
            // each row.
            VXH_Data::vxh_data s;
            for (std::size_t i = 0; i < count; ++i) {
                // Rows are corrected as they are asked for, so the corrected spectra of the whole
                // file are not held in memory at once.
                corr->correct(first + i, s);
                std::size_t m = 0;
                // Blocks are stored row after row: with 80 wavelengths, row 2 of the block starts
                // at value 160. The step of m puts c in block 1 when there is an a, and in block 0
                // when there is none.
                if (na) copy_row(s.a, blocks[m++] + i * na, na);
                if (nc) copy_row(s.c, blocks[m] + i * nc, nc);
            }
        },
        progress);
    // Reached when the columns and every matrix have been stored without an exception.
    target.commit();
}

// Returns the number of bins written. Unlike write_processed it holds all its rows at once, since
// bin_cast delivers every mean or median and its spread before the file is made.
std::size_t write_binned(const VXH_Data& d, const std::string& path, const core::BinOptions& bin,
                         core::CastChoice cast, const core::CastOptions& cast_options, const Options& o,
                         const vx::Progress& progress) {
    const bool by_pressure = bin.by == core::BinOptions::By::pressure;
    // Bins by pressure need one cast: a record of the whole deployment can pass the same pressure
    // more than once, and the pressures would not serve as a rising coordinate.
    if (by_pressure && cast == core::CastChoice::all) throw Error(one_profile_refusal);
    const core::HeaderFacts h = core::header_facts(d, false);
    const core::Binned b = core::bin_cast(d, bin, cast, cast_options, progress);
    const std::size_t rows = b.value.size(), na = d.a_wavelengths.size(), nc = d.c_wavelengths.size();
    const std::size_t chunk = chunk_rows_for(std::max(na, nc), o);
    const bool median = bin.stat == core::BinOptions::Stat::median;
    const std::string of_bin = median ? ": median of the bin" : ": mean of the bin";
    const std::string origin = d.ctd_merged ? " from the CTD file" : " from the meter's own sensors";
    // Binned by pressure the bins are indexed by their pressures, which rise from bin to bin: each
    // lies within its own bin.
    const char* along = by_pressure ? "pressure" : "time";
    const std::string cell = std::string(along) + (median ? ": median" : ": mean");
    const std::string cell_sd = std::string(along) + ": standard_deviation";
    // The epoch is the first sample of the whole data, not of the chosen cast, so the first bin's
    // time is usually above 0.
    const TimeAxis axis = time_axis(d);
    Coverage cov;
    cov.binned = true;
    // One cast is a profile even when it is binned by time; all samples together make a time
    // series.
    cov.feature_type = by_pressure || cast != core::CastChoice::all ? "profile" : "timeSeries";
    std::vector<double> column(rows);
    for (std::size_t r = 0; r < rows; ++r) column[r] = b.value[r].time_ms;
    const std::vector<double> times = file_times(column, axis, cov);
    std::vector<double> pressures;
    if (b.has_env) {
        for (std::size_t r = 0; r < rows; ++r) column[r] = b.env[r].pressure;
        pressures = column;
        span_of(pressures, cov.shallowest, cov.deepest);
    }
    // The test is written as "not greater", so equal pressures and NaN are refused as well as
    // falling ones: 10.2 after 10.2 stops the write. It runs before the target is made.
    if (by_pressure)
        for (std::size_t r = 1; r < rows; ++r)
            if (!(pressures[r] > pressures[r - 1])) throw Error("The pressures of the bins do not rise from bin to bin.");

    Target target(path);
    {
        NcFile f(target.temp());
        const Dims dm = define_spectra(f, d, along, rows, chunk, of_bin);
        int bounds = -1;
        if (by_pressure) {
            const int p = f.var("pressure", {dm.time}, chunk, NC_DOUBLE, NcFile::Fill::none);
            f.describe(p, "dbar", "pressure" + origin + of_bin,
                       d.ctd_merged ? "sea_water_pressure_due_to_sea_water" : "sea_water_pressure");
            f.text(p, "positive", "down");
            f.text(p, "axis", "Z");
            f.text(p, "bounds", "pressure_bnds");
            // The second dimension, of length 2, holds the lower and upper edge of each bin.
            bounds = f.var("pressure_bnds", {dm.time, f.dim("nv", 2)}, chunk, NC_DOUBLE, NcFile::Fill::none);
        }
        define_time(f, dm.time, chunk, of_bin, axis, !by_pressure);
        // In a file along pressure the time is itself a statistic of the bin, so it says which
        // one; as a coordinate it carries no cell method here.
        if (by_pressure) f.text(var_id(f, "time"), "cell_methods", cell);
        add_time_offset(f, h);
        const int a_sd = f.var("a_sd", {dm.time, dm.wa}, chunk), c_sd = f.var("c_sd", {dm.time, dm.wc}, chunk);
        f.describe(a_sd, "m-1", "standard deviation of the corrected absorption coefficients of the bin");
        f.describe(c_sd, "m-1", "standard deviation of the corrected beam attenuation coefficients of the bin");
        const int count = f.var("count", {dm.time}, chunk, NC_INT);
        f.describe(count, "1", "number of samples in the bin");
        for (const char* v : {"a", "c"}) f.text(var_id(f, v), "cell_methods", cell);
        for (int v : {a_sd, c_sd}) f.text(v, "cell_methods", cell_sd);
        f.text(var_id(f, "a"), "ancillary_variables", "a_sd count");
        f.text(var_id(f, "c"), "ancillary_variables", "c_sd count");
        std::array<int, 3> env{}, env_sd{};
        // Without a CTD file: the pressure of the meter's own sensor, with a temperature and
        // salinity that say what they are.
        const bool meter_env = b.has_env && !d.ctd_merged;
        int pres = -1, pres_sd = -1, temp = -1, temp_sd = -1, saln = -1;
        if (b.has_env && !meter_env) {
            // Binned by pressure, the third id is -1, as "pressure" is already defined as the
            // coordinate and a second variable of that name would be an error. The spreads below
            // still include the pressure's.
            env = define_env(f, dm.time, chunk, origin + of_bin, true, {}, {}, !by_pressure);
            env_sd = define_env(f, dm.time, chunk, origin + " in the bin", true, "_sd", "standard deviation of the ");
            for (int v : env)
                if (v >= 0) f.text(v, "cell_methods", cell);
            for (int v : env_sd) f.text(v, "cell_methods", cell_sd);
        }
        if (meter_env) {
            // Binned by pressure, the pressure is the coordinate defined above.
            if (!by_pressure) {
                pres = f.var("pressure", {dm.time}, chunk);
                f.describe(pres, "dbar", "pressure" + origin + of_bin, "sea_water_pressure");
                f.text(pres, "cell_methods", cell);
            }
            // Defined for both ways of binning, since the coordinate holds the pressure but not
            // its spread.
            pres_sd = f.var("pressure_sd", {dm.time}, chunk);
            f.describe(pres_sd, "dbar", "standard deviation of the pressure" + origin + " in the bin");
            f.text(pres_sd, "cell_methods", cell_sd);
            // A measured internal temperature varies from bin to bin and gets a column with a
            // spread. A constant is one number, so it becomes a scalar without either.
            if (b.temperature == core::Binned::Env::internal) {
                temp = f.var("internal_temperature", {dm.time}, chunk);
                f.describe(temp, "degC", "the meter's internal temperature" + of_bin);
                f.text(temp, "comment", "the meter's own temperature sensor, not the temperature of the sea water");
                f.text(temp, "cell_methods", cell);
                temp_sd = f.var("internal_temperature_sd", {dm.time}, chunk);
                f.describe(temp_sd, "degC", "standard deviation of the meter's internal temperature in the bin");
                f.text(temp_sd, "cell_methods", cell_sd);
            } else {
                temp = f.var("temperature", {}, 1, NC_DOUBLE, NcFile::Fill::none);
                f.describe(temp, "degC", "constant temperature used for the temperature correction");
                f.text(temp, "comment", "given by the user, not measured");
            }
            // Without a constant the id stays -1, no salinity variable is made, and the put
            // further down is skipped.
            if (b.salinity == core::Binned::Env::constant) {
                saln = f.var("salinity", {}, 1, NC_DOUBLE, NcFile::Fill::none);
                f.describe(saln, "1", "constant practical salinity used for the salinity correction");
                f.text(saln, "comment", "given by the user, not measured");
            }
        }
        // The general attributes go first and those of the binning follow; all of them are set
        // before the definitions end.
        describe_file(f, d, h, o, cov);
        f.text(NC_GLOBAL, "binning", core::binning_text(bin, cast, "the variables a_sd, c_sd and count"));
        f.text(NC_GLOBAL, "bin_by", by_pressure ? "pressure" : "time");
        f.number(NC_GLOBAL, "bin_size", bin.size);
        f.text(NC_GLOBAL, "bin_size_units", by_pressure ? "dbar" : "s");
        f.text(NC_GLOBAL, "bin_statistic", median ? "median" : "mean");
        f.text(NC_GLOBAL, "bin_cast", cast == core::CastChoice::all ? "all samples" : core::cast_name(cast));
        f.end_definitions();

        put_coordinates(f, d, h, times);
        if (by_pressure) {
            f.put(var_id(f, "pressure"), pressures);
            // Bin k holds pressures from (k - 1/2) to (k + 1/2) bin sizes.
            std::vector<double> edges(2 * rows);
            for (std::size_t r = 0; r < rows; ++r) {
                // Finds the bin number again from the bin's own pressure. With a size of 0.5 dbar,
                // 10.3 gives floor(20.6 + 0.5) = 21 and the edges 10.25 and 10.75. A pressure
                // exactly on an edge goes to the upper bin: with a size of 1, 10.5 gives 11.
                const double k = std::floor(pressures[r] / bin.size + 0.5);
                edges[2 * r] = (k - 0.5) * bin.size;
                edges[2 * r + 1] = (k + 0.5) * bin.size;
            }
            f.put(bounds, edges);
        }
        std::vector<int> counts(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            // The variable is a 32-bit integer, so a larger count is refused instead of being cut
            // down by the cast.
            if (b.count[r] > static_cast<std::size_t>(INT_MAX)) throw Error("A bin holds too many samples to count.");
            counts[r] = static_cast<int>(b.count[r]);
        }
        if (rows) f.check(library().nc_put_var_int(f.id(), count, counts.data()));
        if (b.has_env && !meter_env) {
            put_env(f, env, b.env, rows);
            put_env(f, env_sd, b.env_spread, rows);
        }
        if (meter_env) {
            column.assign(rows, nan_v);
            // The pointer to member picks the field, so one loop serves pressure and temperature.
            // It reads records[r] without a length test and needs one record for each bin, unlike
            // put_env, which pads with NaN.
            auto put_column = [&](int var, const std::vector<CTD_Data::ctd_struct>& records, double CTD_Data::ctd_struct::*field) {
                for (std::size_t r = 0; r < rows; ++r) column[r] = records[r].*field;
                f.put(var, column);
            };
            // The id is -1 when the pressure is the coordinate, whose values have already been
            // put.
            if (pres >= 0) put_column(pres, b.env, &CTD_Data::ctd_struct::pressure);
            put_column(pres_sd, b.env_spread, &CTD_Data::ctd_struct::pressure);
            if (b.temperature == core::Binned::Env::internal) {
                put_column(temp, b.env, &CTD_Data::ctd_struct::temperature);
                put_column(temp_sd, b.env_spread, &CTD_Data::ctd_struct::temperature);
            } else {
                // Scalars are put straight from the correction settings, without a column. The
                // test above must match the one that defined temp, as it decides whether temp is a
                // column or a scalar.
                f.check(library().nc_put_var_double(f.id(), temp, &d.corrections.const_temp));
            }
            if (saln >= 0) f.check(library().nc_put_var_double(f.id(), saln, &d.corrections.const_saln));
        }
        f.close();
    }

    std::vector<Matrix> matrices;
    // Each matrix is followed by its spread. The row source below must fill the blocks in this
    // same order: a, a_sd, c, c_sd.
    if (na) matrices.insert(matrices.end(), {{"a", na}, {"a_sd", na}});
    if (nc) matrices.insert(matrices.end(), {{"c", nc}, {"c_sd", nc}});
    store_chunks(
        target.temp(), matrices, rows, chunk, deflate_level,
        [&](std::size_t first, std::size_t count, const std::vector<double*>& blocks) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t r = first + i;
                std::size_t m = 0;
                // m counts the blocks used so far: with both matrices a, a_sd, c and c_sd take 0
                // to 3, and without a wavelengths c and c_sd take 0 and 1.
                if (na) {
                    copy_row(b.value[r].a, blocks[m++] + i * na, na);
                    copy_row(b.spread[r].a, blocks[m++] + i * na, na);
                }
                if (nc) {
                    copy_row(b.value[r].c, blocks[m++] + i * nc, nc);
                    copy_row(b.spread[r].c, blocks[m] + i * nc, nc);
                }
            }
        });
    target.commit();
    // Can be 0 when the binning yields no bins; the file is written and committed then too.
    return rows;
}

}  // namespace vx::netcdf
