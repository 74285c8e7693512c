/*
 * Writes the result of an underway run as a NetCDF-4 trajectory with two time axes: one for the
 * bins and one for the filtered periods. The work goes in two passes over one open file:
 * dimensions, variables and attributes are defined first, then the values are written through the
 * variable ids kept from the first pass. Optional variables are defined and filled under matching
 * conditions, so a change to one pass needs its twin in the other. The helpers flatten per-bin
 * records into the contiguous arrays the library takes. The file is built under a temporary name
 * and takes the target's place only after a checked close.
 */
#include "nc_trajectory.h"

#include <cmath>
#include <ctime>

#include "nc_file.h"
#include "numfmt.h"

namespace vx::netcdf {

namespace {

// Pads rows shorter than the wavelength axis. It agrees with the NaN _FillValue that var() gives
// double variables by default, so readers see padding as missing.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// Picks one scalar field of the bins through a member pointer. The result has one value per bin in
// bin order, which is the length of the time dimension.
std::vector<double> column(const std::vector<core::UnderwayBin>& bins, double core::UnderwayBin::*field) {
    std::vector<double> v;
    v.reserve(bins.size());
    for (const auto& b : bins) v.push_back(b.*field);
    return v;
}

// Flattens one spectrum per bin into a row-major array of bins x width. The put call passes no
// length and the library reads as many values as the variable's dimensions imply, so each row must
// yield exactly width values: with width 3, a row {1, 2} becomes 1, 2, NaN, and a row of four
// loses its last value.
std::vector<double> matrix(const std::vector<core::UnderwayBin>& bins, std::vector<double> core::UnderwayBin::*field,
                           std::size_t width) {
    std::vector<double> v;
    v.reserve(bins.size() * width);
    for (const auto& b : bins) {
        const std::vector<double>& row = b.*field;
        for (std::size_t i = 0; i < width; ++i) v.push_back(i < row.size() ? row[i] : nan_v);
    }
    return v;
}

// Same padding and cutting as matrix(), for spectra already held as a list of rows. The caller's
// list must have one row per filtered period to fill the time_filtered dimension.
std::vector<double> rows(const std::vector<std::vector<double>>& m, std::size_t width) {
    std::vector<double> v;
    for (const auto& row : m)
        for (std::size_t i = 0; i < width; ++i) v.push_back(i < row.size() ? row[i] : nan_v);
    return v;
}

// Range of the finite values, skipping NaN and infinities. When there are none, lo stays +infinity
// and hi -infinity, so a caller's test lo <= hi is false and the range attributes are left out.
void min_max(const std::vector<double>& v, double& lo, double& hi) {
    lo = INFINITY;
    hi = -INFINITY;
    for (double x : v)
        if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x);
}

}  // namespace

void write_underway(const core::UnderwayJob& job, const core::UnderwayResult& r, const std::string& path,
                    const Options& o) {
    // Throws before anything is defined when the path exists but is not a regular file. It is
    // declared outside the block below so that it outlives the open NcFile.
    Target target(path);
    {
        NcFile f(target.temp());
        // These sizes fix the shape of the variables and of the arrays written later. A length of
        // 0 equals NC_UNLIMITED, so a result without bins gets an unlimited time dimension holding
        // no records, and var() then sets neither chunking nor deflate.
        const std::size_t nb = r.bins.size(), nf = r.filtered.size();
        const std::size_t na = r.a_wl.size(), nc = r.c_wl.size();
        const int dt = f.dim("time", nb), dwa = f.dim("wavelength_a", na), dwc = f.dim("wavelength_c", nc);
        const int dtf = f.dim("time_filtered", nf);
        // Rows per chunk, aiming at 1 MiB for a time x wavelength_a matrix of 8-byte values: 80
        // wavelengths give 1048576 / 640 = 1638 rows. The inner max avoids a division by zero
        // without wavelengths; that case gives 131072, held to 65536. var() shortens the chunk
        // further when the dimension is smaller.
        const std::size_t chunk = std::clamp<std::size_t>((std::size_t{1} << 20) / (8 * std::max<std::size_t>(na, 1)), 16, 65536);
        // Passed for coordinates and integer variables, which then carry no _FillValue attribute.
        const auto coord = NcFile::Fill::none;
        const char* utc_units = "milliseconds since 1970-01-01T00:00:00Z";

        // A scalar: with no dimensions, var() counts it as empty and leaves it unchunked and
        // uncompressed. The file holds a single trajectory, whose identifier is written as 1
        // below.
        const int traj = f.var("trajectory", {}, 1, NC_INT, coord);
        f.text(traj, "cf_role", "trajectory_id");
        f.text(traj, "long_name", "the ship's track while the meter sampled its underway sea water");
        // Milliseconds are kept as doubles, which hold whole numbers exactly up to 2^53;
        // present-day times, near 1.7e12, are far below that.
        const int vt = f.var("time", {dt}, chunk, NC_DOUBLE, coord);
        f.describe(vt, utc_units, "UTC of the bin's centre", "time");
        f.text(vt, "calendar", "standard");
        f.text(vt, "axis", "T");
        const int vlat = f.var("lat", {dt}, chunk);
        f.describe(vlat, "degrees_north", "latitude, interpolated from the ship's NMEA feed", "latitude");
        f.text(vlat, "axis", "Y");
        const int vlon = f.var("lon", {dt}, chunk);
        f.describe(vlon, "degrees_east", "longitude, interpolated from the ship's NMEA feed", "longitude");
        f.text(vlon, "axis", "X");
        const int vwa = f.var("wavelength_a", {dwa}, chunk, NC_DOUBLE, coord);
        f.describe(vwa, "nm", "wavelength of the absorption (a) channel", "radiation_wavelength");
        const int vwc = f.var("wavelength_c", {dwc}, chunk, NC_DOUBLE, coord);
        f.describe(vwc, "nm", "wavelength of the attenuation (c) channel", "radiation_wavelength");
        const std::string bin_text = " over the total samples of the bin, after the flush";
        // Defines one bin spectrum variable. Time comes first and wavelength second, the order in
        // which matrix() lays out its values.
        auto spectral = [&](const char* name, int wdim, const std::string& long_name, const char* method) {
            const int v = f.var(name, {dt, wdim}, chunk);
            f.describe(v, "m-1", long_name);
            f.text(v, "cell_methods", method);
            f.text(v, "coordinates", "time lat lon");
            return v;
        };
        const int vap = spectral("ap", dwa, "particulate absorption coefficient: total minus the interpolated filtered, corrected, median" + bin_text, "time: median");
        const int vcp = spectral("cp", dwc, "particulate beam attenuation coefficient: total minus the interpolated filtered, median" + bin_text, "time: median");
        const int vaps = spectral("ap_sd", dwa, "standard deviation of the particulate absorption coefficient" + bin_text, "time: standard_deviation");
        const int vcps = spectral("cp_sd", dwc, "standard deviation of the particulate beam attenuation coefficient" + bin_text, "time: standard_deviation");
        const int vn = f.var("count", {dt}, chunk, NC_INT, coord);
        f.describe(vn, "1", "total samples in the bin");
        const auto& products = job.products;
        // -1 means not defined. Ids from the library start at 0, so the value pass tests for >= 0
        // before writing.
        int vchl = -1, vgamma = -1, vr2 = -1, vpoc = -1;
        if (products.chl_lh) {
            vchl = f.var("chl_lh", {dt}, chunk);
            f.describe(vchl, "mg m-3", "chlorophyll a from the 676 nm absorption line height");
            f.text(vchl, "comment", r.chl_method + "; NaN where the line height is negative");
            f.text(vchl, "coordinates", "time lat lon");
        }
        // gamma and its r2 go together. As an example of the law in the comment attribute, a gamma
        // of 1 makes cp at 440 nm (440 / 660)^-1 = 1.5 times cp at 660 nm.
        if (products.gamma) {
            vgamma = f.var("gamma", {dt}, chunk);
            f.describe(vgamma, "1", "particle size slope: power-law slope of the bin's cp");
            f.text(vgamma, "comment", "cp(l) = cp(660) (l / 660)^-gamma, least squares of log cp on log wavelength");
            f.text(vgamma, "coordinates", "time lat lon");
            vr2 = f.var("gamma_r2", {dt}, chunk);
            f.describe(vr2, "1", "r2 of the power-law fit of cp");
            f.text(vr2, "coordinates", "time lat lon");
        }
        if (products.poc) {
            vpoc = f.var("poc", {dt}, chunk);
            f.describe(vpoc, "mg m-3", "particulate organic carbon from attenuation");
            f.text(vpoc, "comment", r.poc_method);
            f.text(vpoc, "coordinates", "time lat lon");
        }
        int vT = -1, vS = -1, vfit = -1, vres = -1, vfn_fit = -1;
        // The value pass repeats this has_tsg test instead of looking at the ids, so the two
        // conditions must stay the same.
        if (r.has_tsg) {
            vT = f.var("temperature", {dt}, chunk);
            f.describe(vT, "degree_C", "sea water temperature from the thermosalinograph", "sea_water_temperature");
            vS = f.var("salinity", {dt}, chunk);
            f.describe(vS, "1", "practical salinity from the thermosalinograph", "sea_water_practical_salinity");
        }
        // Three variables defined as a set; later vfit alone decides whether all of them are
        // written.
        if (job.options.temp_fit) {
            vfit = f.var("T_fit", {dt}, chunk);
            f.describe(vfit, "K", "fitted temperature difference of the total from the filtered water, median of the bin");
            f.text(vfit, "cell_methods", "time: median");
            f.text(vfit, "ancillary_variables", "T_fit_res T_fit_count");
            vres = f.var("T_fit_res", {dt}, chunk);
            f.describe(vres, "m-1",
                       "residual of the temperature fit: sum over the near-infrared a wavelengths of "
                       "|ap'(i) - ap'(r) bp(i)/bp(r)| at T_fit, median of the bin");
            f.text(vres, "cell_methods", "time: median");
            vfn_fit = f.var("T_fit_count", {dt}, chunk, NC_INT, coord);
            f.describe(vfn_fit, "1", "samples of the bin the temperature fit found a least residual for; the others keep "
                                     "their particulate values without the fit");
        }
        // Quality flags of the bins, from their samples' flags.
        std::vector<int> qc_vars;
        int vqs = -1, vqf = -1;
        if (job.options.qc) {
            // bin_share is a fraction, shown as a percentage in the comment attributes: 0.25
            // becomes 25 %.
            const std::string share = fmt_g(job.options.qc->bin_share * 100.0) + " %";
            std::string tests;
            // The aggregate flag must be the first entry and the tests must follow in QcTest
            // order, because the value pass finds test t at qc_vars[t + 1].
            qc_vars.push_back(f.flag_var("qc_flag", {dt}, chunk, "quality flag of the bin: the worst of its tests",
                                         "aggregate_quality_flag", core::qc_flag_meanings));
            for (std::size_t t = 0; t < core::qc_test_count; ++t) {
                const std::string name = core::qc_test_name(static_cast<core::QcTest>(t));
                qc_vars.push_back(f.flag_var("qc_" + name, {dt}, chunk, "quality flag of the " + name + " test of the bin",
                                             nullptr, core::qc_flag_meanings));
                f.text(qc_vars.back(), "comment",
                       "4 when more than " + share + " of the bin's samples the test judged were flagged 4 or 9, 3 when "
                       "more than " + share + " were flagged 3 or worse, 2 when it judged none");
                // Each name is added with a space before it. That space separates the names after
                // "qc_flag" below, while substr(1) drops it where the list comes first; substr(1)
                // needs at least one test, since it throws on an empty string.
                tests += " qc_" + name;
            }
            f.text(qc_vars.front(), "ancillary_variables", tests.substr(1) + " qc_suspect_samples qc_fail_samples");
            f.text(vap, "ancillary_variables", "qc_flag" + tests);
            f.text(vcp, "ancillary_variables", "qc_flag" + tests);
            vqs = f.var("qc_suspect_samples", {dt}, chunk, NC_INT, coord);
            f.describe(vqs, "1", "samples of the bin flagged 3 (suspect)");
            vqf = f.var("qc_fail_samples", {dt}, chunk, NC_INT, coord);
            f.describe(vqf, "1", "samples of the bin flagged 4 (fail) or 9 (missing)");
        }
        // Filtered periods have their own dimension because their number is unrelated to the
        // number of bins.
        const int vtf = f.var("time_filtered", {dtf}, chunk, NC_DOUBLE, coord);
        f.describe(vtf, utc_units, "UTC of the filtered period's mid time (half way between its first and last sample kept)");
        f.text(vtf, "calendar", "standard");
        const int vfs = f.var("time_filtered_start", {dtf}, chunk, NC_DOUBLE, coord);
        f.describe(vfs, utc_units, "UTC of the switch to filtered water");
        f.text(vfs, "calendar", "standard");
        const int vfe = f.var("time_filtered_end", {dtf}, chunk, NC_DOUBLE, coord);
        f.describe(vfe, utc_units, "UTC of the switch back to total water");
        f.text(vfe, "calendar", "standard");
        const int vfn = f.var("count_filtered", {dtf}, chunk, NC_INT, coord);
        f.describe(vfn, "1", "filtered samples kept after the flush");
        // Completes the long names of ag and cg, which end in a comma for this purpose. The
        // wording depends on whether the job carries a water blank.
        const std::string dissolved_of = job.water.empty() ? " relative to the pure-water calibration" : " less the water blank";
        // Counterpart of spectral() on the filtered axis, with the period first and the wavelength
        // second to match rows().
        auto dissolved = [&](const char* name, int wdim, const std::string& long_name) {
            const int v = f.var(name, {dtf, wdim}, chunk);
            f.describe(v, "m-1", long_name + dissolved_of);
            f.text(v, "cell_methods", "time_filtered: median");
            return v;
        };
        const int vag = dissolved("ag", dwa, "dissolved absorption coefficient: median of the filtered period after its flush,");
        const int vcg = dissolved("cg", dwc, "dissolved beam attenuation coefficient: median of the filtered period after its flush,");

        // Global attributes: ACDD, then the choices.
        const int g = NC_GLOBAL;
        const std::string program = std::string("Veltrax ") + VELTRAX_VERSION;
        // A created time of 0 means now. Seconds become milliseconds, so 1700000000 gives
        // 1700000000000; a caller that sets it gets the same date in the file on each run.
        const std::string created = core::format_utc(static_cast<core::UtcMs>(o.created ? o.created : std::time(nullptr)) * 1000, false);
        f.text(g, "Conventions", "CF-1.8, ACDD-1.3");
        f.text(g, "featureType", "trajectory");
        f.text(g, "cdm_data_type", "Trajectory");
        f.text(g, "title", "Underway particulate absorption and attenuation (vx meter, flow-through)");
        f.text(g, "summary", "Particulate absorption (ap) and attenuation (cp) spectra of the sea water pumped through a vx "
                             "meter on a ship's underway line: the total water less the filtered (0.2 um) water, interpolated "
                             "in time between filtered periods, which removes the dissolved matter and the meter's drift; "
                             "binned in time with the median, standard deviation and count.");
        f.text(g, "keywords", "particulate absorption, beam attenuation, underway, flow-through, chlorophyll, inherent optical properties");
        const std::string instrument =
            "vx meter " + std::string(core::model_name(r.model)) + ", serial number " + std::to_string(r.serial_number);
        f.text(g, "instrument", instrument);
        f.text(g, "source", instrument + ", flow-through");
        f.text(g, "processing_level", "particulate spectra, corrected and binned in time");
        // A history given by the caller replaces the default phrase, but the creation time still
        // comes first.
        f.text(g, "history", created + " " + (o.history.empty() ? "written by " + program : o.history));
        f.text(g, "date_created", created);
        f.text(g, "software", program);
        f.text(g, "references",
               "Slade, Boss et al. 2010, J. Atmos. Oceanic Technol. 27, 1733-1746; IOCCG Protocol Series vol. 4 (2019); "
               "Dall'Olmo et al. 2017, Opt. Express 25, A1079; Boss et al. 2013, Methods in Oceanography 7, 52-62; "
               "Roesler and Barnard 2013, Methods in Oceanography 7, 79-94");
        // front() and back() need at least one bin, and they give the true coverage only if the
        // bins are in time order. A bin_s of 60 gives the ISO 8601 duration PT60S.
        if (nb) {
            f.text(g, "time_coverage_start", core::format_utc(r.bins.front().time, false));
            f.text(g, "time_coverage_end", core::format_utc(r.bins.back().time, false));
            f.text(g, "time_coverage_resolution", "PT" + fmt_g(job.options.bin_s) + "S");
        }
        // Kept in variables because the same arrays serve the range attributes here and the lat
        // and lon values later.
        const std::vector<double> lat = column(r.bins, &core::UnderwayBin::lat), lon = column(r.bins, &core::UnderwayBin::lon);
        double lo = 0, hi = 0;
        min_max(lat, lo, hi);
        if (lo <= hi) {
            f.number(g, "geospatial_lat_min", lo);
            f.number(g, "geospatial_lat_max", hi);
            f.text(g, "geospatial_lat_units", "degrees_north");
        }
        min_max(lon, lo, hi);
        if (lo <= hi) {
            f.number(g, "geospatial_lon_min", lo);
            f.number(g, "geospatial_lon_max", hi);
            f.text(g, "geospatial_lon_units", "degrees_east");
        }
        f.number(g, "factory_calibration_temperature", r.factory_cal_temp);
        for (const auto& [k, v] : core::underway_choices(job, r)) f.text(g, k.c_str(), v);
        // The user's own, over the program's.
        for (const auto& [key, value] : o.meta.entries) f.text(g, key.c_str(), value);
        // Storage settings such as chunking, deflate and fill values must be settled before the
        // first value is written, so new variables belong above this line.
        f.end_definitions();

        const int one = 1;
        f.check(library().nc_put_var_int(f.id(), traj, &one));
        // With no bins this stays empty and put() skips the library call, as it does for the other
        // double arrays.
        std::vector<double> t;
        for (const auto& b : r.bins) t.push_back(static_cast<double>(b.time));
        f.put(vt, t);
        f.put(vlat, lat);
        f.put(vlon, lon);
        f.put(vwa, r.a_wl);
        f.put(vwc, r.c_wl);
        f.put(vap, matrix(r.bins, &core::UnderwayBin::ap, na));
        f.put(vcp, matrix(r.bins, &core::UnderwayBin::cp, nc));
        f.put(vaps, matrix(r.bins, &core::UnderwayBin::ap_sd, na));
        f.put(vcps, matrix(r.bins, &core::UnderwayBin::cp_sd, nc));
        std::vector<int> counts;
        // The variable is a 32-bit NC_INT, so the count is capped before the cast: 3000000000
        // would be stored as 2147483647.
        for (const auto& b : r.bins) counts.push_back(static_cast<int>(std::min<std::size_t>(b.count, INT32_MAX)));
        // This call bypasses put(), so it needs its own test for an empty array.
        if (nb) f.check(library().nc_put_var_int(f.id(), vn, counts.data()));
        if (vchl >= 0) f.put(vchl, column(r.bins, &core::UnderwayBin::chl_lh));
        if (vgamma >= 0) f.put(vgamma, column(r.bins, &core::UnderwayBin::gamma));
        if (vr2 >= 0) f.put(vr2, column(r.bins, &core::UnderwayBin::gamma_r2));
        if (vpoc >= 0) f.put(vpoc, column(r.bins, &core::UnderwayBin::poc));
        if (r.has_tsg) {
            f.put(vT, column(r.bins, &core::UnderwayBin::temperature));
            f.put(vS, column(r.bins, &core::UnderwayBin::salinity));
        }
        if (vfit >= 0) {
            f.put(vfit, column(r.bins, &core::UnderwayBin::t_fit));
            f.put(vres, column(r.bins, &core::UnderwayBin::t_fit_res));
            std::vector<int> fitted;
            for (const auto& b : r.bins) fitted.push_back(static_cast<int>(std::min<std::size_t>(b.fit_count, INT32_MAX)));
            if (nb) f.check(library().nc_put_var_int(f.id(), vfn_fit, fitted.data()));
        }
        if (!qc_vars.empty() && nb) {
            std::vector<signed char> flags(nb);
            // One buffer is refilled for each flag variable. Entry 0 takes the aggregate and entry
            // v takes test v - 1, following the order in which the variables were defined.
            for (std::size_t v = 0; v < qc_vars.size(); ++v) {
                for (std::size_t n = 0; n < nb; ++n)
                    flags[n] = static_cast<signed char>(v == 0 ? r.bins[n].qc.aggregate : r.bins[n].qc.tests[v - 1]);
                f.check(library().nc_put_var_schar(f.id(), qc_vars[v], flags.data()));
            }
            std::vector<int> suspect, fail;
            for (const auto& b : r.bins) {
                suspect.push_back(static_cast<int>(std::min<std::size_t>(b.qc.suspect_samples, INT32_MAX)));
                fail.push_back(static_cast<int>(std::min<std::size_t>(b.qc.fail_samples, INT32_MAX)));
            }
            f.check(library().nc_put_var_int(f.id(), vqs, suspect.data()));
            f.check(library().nc_put_var_int(f.id(), vqf, fail.data()));
        }
        std::vector<double> mid, start, end;
        std::vector<int> fcount;
        // Builds the four arrays in one pass so that index i means the same filtered period in
        // each, and the same row in ag and cg.
        for (const auto& m : r.filtered) {
            mid.push_back(static_cast<double>(m.mid));
            start.push_back(static_cast<double>(m.start));
            end.push_back(static_cast<double>(m.end));
            fcount.push_back(static_cast<int>(std::min<std::size_t>(m.count, INT32_MAX)));
        }
        f.put(vtf, mid);
        f.put(vfs, start);
        f.put(vfe, end);
        if (nf) f.check(library().nc_put_var_int(f.id(), vfn, fcount.data()));
        // The widths must be those of the wavelength dimensions used in the definitions: na for ag
        // and nc for cg.
        f.put(vag, rows(r.ag, na));
        f.put(vcg, rows(r.cg, nc));
        // Closed explicitly because buffered data may only reach the disk here: close() throws on
        // a failure, while the destructor ignores the status.
        f.close();
    }
    // Reached only when nothing above threw, and after the library has let go of the file. On an
    // exception the rename is skipped and the target is not replaced.
    target.commit();
}

}  // namespace vx::netcdf
