/*
 * Turns the options for underway processing, and for a synthetic underway record, into jobs for
 * the core library and writes the results. The parser fills UnderwayArgs, partly straight into its
 * job; run_underway completes that job, checks how the options fit together, processes the record
 * and writes one file or one per UTC day. Checks that need no data come before processing, so a
 * wrong option fails early. The generating side is shorter: it binds its options, copies the
 * settings and calls the writer.
 */
#include "underway_command.h"

#include <cstdio>
#include <filesystem>

#include "conventions.h"
#include "nc_trajectory.h"
#include "nc_writer.h"
#include "numfmt.h"

namespace vx::cli {

namespace {

// The whole text must be a number: "715nm" leaves "nm" unread and is refused with the option's
// name. Options read this way are kept as text, so empty can mean not given and the default in the
// job stands.
double number(const std::string& option, const std::string& text) {
    std::string_view s = text;
    double v = 0;
    if (!vx::scan_double(s, v) || !s.empty()) throw CLI::ValidationError(option, "\"" + text + "\" is not a number");
    return v;
}

// The length is tested first, because size() - 4 is unsigned and would wrap on a shorter name.
// "run.CSV" passes, since case is ignored; "csv" does not.
bool csv_path(const std::string& path) {
    return path.size() >= 4 && vx::starts_with_nocase(std::string_view(path).substr(path.size() - 4), ".csv");
}

// history and meta reach the NetCDF file alone, which is why run_underway refuses metadata for a
// CSV table.
void write(const core::UnderwayJob& job, const core::UnderwayResult& r, const std::string& path, bool netcdf,
           const std::string& history, const core::DatasetMeta& meta) {
    if (netcdf) {
        netcdf::Options o;
        o.history = history;
        o.meta = meta;
        netcdf::write_underway(job, r, path, o);
    } else {
        core::write_underway_csv(job, r, path);
    }
}

}  // namespace

// The options refer into a, which must outlive the parse. Values bound as text, such as --scat-wl
// and --products, are not parsed here but in run_underway.
CLI::App* add_underway_command(CLI::App& app, UnderwayArgs& a) {
    auto* u = app.add_subcommand("underway",
                                 "Flow-through processing: particulate ap and cp from the total and filtered periods of a "
                                 "ship's underway record, binned in time, as a NetCDF trajectory or a CSV table.");
    u->add_option("INPUT", a.inputs, "data files of one record, in time order (text files of either model, logged files)")
        ->required();
    auto* out = u->add_option("-o,--output", a.output, "file to write: NAME.nc (NetCDF trajectory) or NAME.csv (table)");
    auto* dir = u->add_option("--outdir", a.outdir, "folder for one file per UTC day (underway_YYYYMMDD.nc)")->excludes(out);
    u->add_option("--split", a.split, "with --outdir: day (the default), one file per UTC day")
        ->check(CLI::IsMember({"day"}))
        ->needs(dir);
    add_meta_options(u, a.meta);
    u->add_option("--format", a.format, "netcdf or csv (default: by the output's name; with --outdir, netcdf)")
        ->check(CLI::IsMember({"netcdf", "csv"}));
    u->add_option("--start-time", a.start_time,
                  "UTC of the first sample of the first input, ISO 8601 (such as 2027-01-04T06:15:00Z), over what the "
                  "file records")
        ->type_name("ISO8601");
    auto* log = u->add_option("--switch-log", a.job.switch_log,
                              "valve log: CSV lines UTC,state (total or filtered, or 0/1), one per change");
    // A log and a schedule are alternatives. This option excludes the log, and the next two need
    // this one, so no part of a schedule can be combined with a log.
    auto* every = u->add_option("--filtered-every", a.every, "schedule instead of a log: a filtered period every MIN minutes")
                      ->type_name("MIN")
                      ->excludes(log);
    u->add_option("--filtered-for", a.for_min, "with --filtered-every: each lasting MIN minutes")->type_name("MIN")->needs(every);
    u->add_option("--filtered-at", a.at, "with --filtered-every: starting at minute MIN of the hour (default 0)")
        ->type_name("MIN")
        ->needs(every);
    u->add_option("--flush", a.job.options.flush_s, "seconds dropped after every switch while the tubes flush (default 120)")
        ->check(CLI::Range(0.0, 3600.0));
    u->add_option("--water", a.job.water, "water blank (.wcf or a data file) subtracted from the dissolved ag and cg");
    u->add_option("--scat", a.scat, "scattering correction of ap: baseline, proportional (default), fraction or none")
        ->check(CLI::IsMember({"baseline", "proportional", "fraction", "none"}));
    u->add_option("--scat-wl", a.scat_wl, "scattering reference wavelength in nm (default 715)");
    u->add_option("--scat-fraction", a.scat_fraction, "with --scat fraction: percentage of bp subtracted, 5 to 30 (default 14)");
    u->add_option("--temp", a.temp, "fit: the residual temperature fit on ap and bp")->check(CLI::IsMember({"fit"}));
    u->add_option("--bin", a.job.options.bin_s, "bin size in seconds, bins centred on its multiples in UTC (default 60)")
        ->check(CLI::Range(0.001, 86400.0));
    u->add_option("--min-count", a.job.options.min_count, "bins with fewer total samples are left out (default 10)");
    u->add_option("--nmea", a.job.nmea, "NMEA 0183 log (RMC and GGA) of the ship's position");
    u->add_option("--max-gps-gap", a.job.max_gps_gap_s,
                  "no position (nor TSG value) across gaps longer than this, in seconds (default 60)")
        ->check(CLI::Range(0.0, 1e9));
    u->add_option("--tsg", a.job.tsg, "thermosalinograph CSV with columns UTC, temperature and salinity");
    u->add_option("--chl-scale", a.chl_scale, "line-height chlorophyll: chl = SCALE x aLH^EXPONENT, SCALE (default 157)");
    u->add_option("--chl-exponent", a.chl_exponent, "line-height chlorophyll: EXPONENT (default 1.22)");
    u->add_option("--products", a.products,
                  "products at every bin (default all): chl_lh, gamma (power-law slope of cp, with gamma_r2), poc")
        ->type_name("LIST");
    u->add_option("--poc-slope", a.poc_slope, "POC = SLOPE x cp(660), mg m-3 per m-1 (default 381)")->type_name("SLOPE");
    add_qc_options(u, a.qc, true);
    return u;
}

// job refers into a, so what the parser has already stored there, such as the flush time and bin
// size, is kept while the rest is filled in. Success returns 0; failures leave as exceptions.
int run_underway(UnderwayArgs& a, const std::string& history, const vx::Progress& progress) {
    core::UnderwayJob& job = a.job;
    job.inputs = expand_inputs(a.inputs);
    // The parser refuses --output and --outdir together, so after this test exactly one of them is
    // set.
    if (a.output.empty() && a.outdir.empty()) throw CLI::ValidationError("--output", "give -o OUT, or --outdir DIR");
    if (!a.start_time.empty()) {
        job.start_time = core::parse_utc(a.start_time);
        if (!job.start_time)
            throw CLI::ValidationError("--start-time", "\"" + a.start_time + "\" is not an ISO 8601 date and time, such as 2027-01-04T06:15:00Z");
    }
    if (job.switch_log.empty()) {
        // Zero or less counts as not given, for the period here and for its length below.
        if (a.every <= 0.0)
            throw CLI::ValidationError("--switch-log", "give the valve's log (--switch-log FILE) or its schedule "
                                                       "(--filtered-every MIN --filtered-for MIN)");
        if (a.for_min <= 0.0) throw CLI::ValidationError("--filtered-for", "give the minutes of each filtered period");
        // The order is period, length and starting minute: 60, 10 and 0 ask for ten filtered
        // minutes from the start of every hour.
        job.schedule = {a.every, a.for_min, a.at};
        core::schedule_changes(job.schedule, 0, 0);  // refuses a schedule that makes no sense, before reading
    }
    auto& o = job.options;
    // Text other than the three named here, empty text included, gives proportional. This must
    // come before the --scat-fraction test, which depends on the choice.
    o.scat = a.scat == "baseline" ? core::UnderwayScat::baseline
             : a.scat == "fraction" ? core::UnderwayScat::fraction
             : a.scat == "none"     ? core::UnderwayScat::none
                                    : core::UnderwayScat::proportional;
    if (!a.scat_wl.empty()) o.scat_ref_nm = number("--scat-wl", a.scat_wl);
    if (!a.scat_fraction.empty()) {
        if (o.scat != core::UnderwayScat::fraction) throw CLI::ValidationError("--scat-fraction", "goes with --scat fraction");
        // Percent to fraction: 14 becomes 0.14, and it is the fraction that is then tested against
        // the allowed range.
        o.scat_fraction = number("--scat-fraction", a.scat_fraction) / 100.0;
        if (!core::scat_fraction_allowed(o.scat_fraction)) throw CLI::ValidationError("--scat-fraction", core::scat_fraction_refused);
    }
    o.temp_fit = a.temp == "fit";
    if (!a.chl_scale.empty()) o.chl.scale = number("--chl-scale", a.chl_scale);
    if (!a.chl_exponent.empty()) o.chl.exponent = number("--chl-exponent", a.chl_exponent);
    if (!a.poc_slope.empty()) o.poc.slope = number("--poc-slope", a.poc_slope);
    if (!a.products.empty()) {
        try {
            job.products = core::parse_products(a.products);
        } catch (const vx::Error& e) {
            // Thrown again as a ValidationError, so a bad product list is reported against its
            // option like the other wrong values.
            throw CLI::ValidationError("--products", e.what());
        }
    }
    // --format decides when it is given. Otherwise --outdir means NetCDF, and a single output is
    // CSV if its name ends in .csv. Any other name counts as NetCDF at first, and the next test
    // refuses it unless is_netcdf_path accepts it.
    const bool netcdf = a.format.empty() ? (a.outdir.empty() ? !csv_path(a.output) : true) : a.format == "netcdf";
    if (!a.output.empty() && netcdf && !netcdf::is_netcdf_path(a.output) && a.format.empty())
        throw CLI::ValidationError("--output", "name the output NAME.nc (NetCDF) or NAME.csv (table), or give --format");

    if (a.meta.given() && !netcdf) throw CLI::ValidationError("--meta and --attr", "describe a NetCDF file, not a CSV table");
    const core::DatasetMeta meta = read_meta(a.meta);
    if (a.qc.on) {
        // The thresholds are read before the data, so an unreadable file stops the run early. o.qc
        // is assigned only with --qc, and is tested after processing to decide whether counts are
        // printed.
        o.qc = a.qc.config.empty() ? core::QcConfig{} : core::QcConfig::read(a.qc.config);
        o.qc_drop = a.qc.drop;
        job.qc_config_file = a.qc.config;
    }
    // A single name is known by now and can be checked before any processing. The names of daily
    // files depend on the result, so they are checked further down.
    if (!a.output.empty()) check_new_output(a.output, a.force);
    const core::UnderwayResult r = core::process_underway(job, progress);
    for (const std::string& w : r.warnings) std::fprintf(stderr, "Warning: %s\n", w.c_str());
    if (o.qc) {
        std::fprintf(stderr, "Quality flags: %zu of %zu samples fail, %zu suspect, %zu missing\n", r.qc.aggregate_fail,
                     r.counts.samples, r.qc.aggregate_suspect, r.qc.aggregate_missing);
        // The first number is the sum of the other two: 120 total and 30 filtered samples are
        // reported as 150.
        if (o.qc_drop)
            std::fprintf(stderr, "Binning leaves out %zu samples flagged %s: %zu total and %zu filtered\n",
                         r.counts.qc_left_out_total + r.counts.qc_left_out_filtered, core::left_out_flags(o.qc_drop),
                         r.counts.qc_left_out_total, r.counts.qc_left_out_filtered);
    }
    if (a.outdir.empty()) {
        write(job, r, a.output, netcdf, history, meta);
        std::printf("%s: %zu bins, %zu filtered periods\n", a.output.c_str(), r.bins.size(), r.filtered.size());
        return 0;
    }
    std::error_code ec;
    // With ec the failure comes back as a code, so the error thrown below can name the folder. A
    // folder that already exists is not an error.
    std::filesystem::create_directories(a.outdir, ec);
    if (ec) throw vx::Error("Unable to make the folder " + a.outdir + ": " + ec.message());
    // Day 20270104 gives underway_20270104.nc in the folder, or .csv for a table. Both loops below
    // take their names from here, so the name checked is the name written.
    auto day_path = [&](const std::string& day) {
        return (std::filesystem::path(a.outdir) / ("underway_" + day + (netcdf ? ".nc" : ".csv"))).string();
    };
    const auto days = core::split_by_day(r);
    // Every day's name is checked before the first is written: all of the cruise, or none of it.
    for (const auto& [day, part] : days)
        if (!part.bins.empty()) check_new_output(day_path(day), a.force);
    for (const auto& [day, part] : days) {
        // Must skip the same days as the check above, or a file could be written whose name was
        // not checked.
        if (part.bins.empty()) continue;
        const std::string path = day_path(day);
        write(job, part, path, netcdf, history, meta);
        std::printf("%s: %zu bins, %zu filtered periods\n", path.c_str(), part.bins.size(), part.filtered.size());
    }
    return 0;
}

// Each option needs --underway. Drift and bubbles go straight into a.u, so when they are not given
// its own values stand.
void add_generate_underway_options(CLI::App* g, GenerateUnderwayArgs& a) {
    auto* on = g->add_flag("--underway", a.on, "an underway (flow-through) record instead of a cast");
    g->add_option("--switch-log", a.switch_log, "with --underway: also write the valve's switch log")->needs(on);
    g->add_option("--nmea", a.nmea, "with --underway: also write the ship's NMEA log")->needs(on);
    g->add_option("--tsg", a.tsg, "with --underway: also write a thermosalinograph file")->needs(on);
    g->add_option("--start-time", a.start_time, "with --underway: UTC of the first sample (default 2027-01-01T00:00:00Z)")
        ->type_name("ISO8601")
        ->needs(on);
    g->add_option("--duration", a.duration, "with --underway: seconds of record (default 11520, ending after a filtered period)")
        ->check(CLI::Range(1.0, 1e8))
        ->needs(on);
    g->add_option("--drift", a.u.drift, "with --underway: calibration drift at the end of the record, m^-1 (default 0.03)")->needs(on);
    g->add_option("--bubbles", a.u.bubbles, "with --underway: chance per total sample of a bubble (default 0.01)")
        ->check(CLI::Range(0.0, 1.0))
        ->needs(on);
}

void run_generate_underway(const GenerateUnderwayArgs& a, const std::string& output, const synth::Meter& m, double rate,
                           std::uint64_t seed, const vx::Progress& progress) {
    // a is const, so the changes go into a copy. The rate passed by the caller replaces the one in
    // a.u.
    synth::Underway u = a.u;
    u.rate_hz = rate;
    // Zero or less keeps the duration already in u; the parser accepts nothing below 1.
    if (a.duration > 0) u.duration_s = a.duration;
    if (!a.start_time.empty()) {
        const auto t = core::parse_utc(a.start_time);
        if (!t) throw CLI::ValidationError("--start-time", "\"" + a.start_time + "\" is not an ISO 8601 date and time");
        u.start = *t;
    }
    // The paths go by position: record, switch log, NMEA log, thermosalinograph file. A changed
    // order would put the contents under the wrong names.
    synth::write_underway({output, a.switch_log, a.nmea, a.tsg}, m, u, seed, progress);
}

}  // namespace vx::cli
