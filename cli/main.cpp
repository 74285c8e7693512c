// veltrax-cli: the processing of the desktop program, without a display.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "batch.h"
#include "conventions.h"
#include "dataset_options.h"
#include "instrument_commands.h"
#include "nc_writer.h"
#include "numfmt.h"
#include "out_file.h"
#include "platform.h"
#include "profile_commands.h"
#include "qc_commands.h"
#include "sample_list.h"
#include "synth.h"
#include "task_pool.h"
#include "underway_command.h"
#include "vxh_data.h"

namespace {

// --quiet: nothing but errors and warnings; --verbose: what the command does, step by step, on
// standard error.
bool quiet = false, verbose = false;
// Standard input's copy, when the input is "-"; its header then names "-".
std::string stdin_copy;

// Says that the command line itself is wrong. main catches it ahead of std::exception, from which
// it derives, and exits with 2 where other failures give 1, so errors found in option values after
// the parse are rethrown as this type.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Progress on standard error, only when a person is watching it.
class ProgressLine {
public:
    // Whether to draw is decided once, here, so --quiet must have been parsed before a
    // ProgressLine is made. File descriptor 2 is standard error; when it goes to a file or pipe
    // nothing is drawn, nor erased at the end.
    explicit ProgressLine(std::string what) : what_(std::move(what)), on_(!quiet && vx::is_terminal(2)) {}
    ~ProgressLine() {
        // Overwrites the line with blanks and returns to its start, so that the next message
        // begins on a clean line. The width is the label, a space, three digits and the percent
        // sign: "Loading" is 7 + 5 = 12 columns.
        if (on_ && shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(what_.size() + 5), "");
    }
    // The returned callback holds `this`, so the ProgressLine must outlive the work that calls it.
    // When nothing is to be drawn the result is an empty callback, not one that does nothing.
    vx::Progress callback() {
        if (!on_) return {};
        return [this](std::uint64_t done, std::uint64_t total) {
            // A total of 0 shows as 0% instead of dividing by zero. The fraction is cut, not
            // rounded: 2 of 3 gives 66, and 100 appears only when done reaches total. Output
            // happens only when this whole number changes, which keeps a loop of millions of
            // samples from flooding the terminal.
            int pct = total ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)) : 0;
            if (pct != last_) {
                std::fprintf(stderr, "\r%s %3d%%", what_.c_str(), pct);
                std::fflush(stderr);
                last_ = pct;
                shown_ = true;
            }
            return true;
        };
    }

private:
    std::string what_;
    bool on_;
    bool shown_ = false;
    // No percentage is -1, so the first call prints even at 0%.
    int last_ = -1;
};

// The correction options as typed, one object for each command that takes them. The values that
// may be a word or a number stay text here; check_options turns them into Choices and refuses bad
// combinations, and apply carries them out on loaded data.
struct Corrections {
    // An empty string means that the option was not given, which apply and check_options rely on
    // to tell "absent" from a value such as 0. Only ctd_columns starts with a usable default.
    std::string ctd, ctd_columns = "1,2,3,5", water, temp, saln, scat, scat_wl, scat_fraction, min_b;
    std::string ctd_dir;  // process: each input's CTD file is found here by its name
    std::string ctd_merge = "nearest";
    double ctd_max_gap = 5.0;  // s
    std::string start_time;  // process, excerpt, replay: --start-time
    std::string ctd_time_unit = "ms";
    double ctd_bad_flag = vx::core::ctd_bad_flag_default;
    bool skip_negative = false;
    LagArgs lag;

    // The parser keeps references to these members and fills them in app.parse, so the object must
    // stay where it is until then. Members whose option is not given keep their defaults.
    // --start-time and --ctd-dir are not added here because only some of the commands have them.
    void add_to(CLI::App* cmd) {
        cmd->add_option("--ctd", ctd, "CTD file to merge by time");
        cmd->add_option("--ctd-columns", ctd_columns,
                        "columns TIME,PRES,TEMP,SALN, by number from 1 or by the names the file's header gives them "
                        "(default 1,2,3,5)");
        cmd->add_option("--ctd-time-unit", ctd_time_unit,
                        "unit of the CTD time column: ms (default) or s; a time in ISO 8601 UTC is read as such")
            ->check(CLI::IsMember({"ms", "s"}));
        cmd->add_option("--ctd-bad-flag", ctd_bad_flag,
                        "a CTD value equal to this is missing (default -9.990e-29)")
            ->type_name("VALUE");
        auto* merge = cmd->add_option("--ctd-merge", ctd_merge,
                                      "how a sample gets its CTD values: the nearest record (default) or linear "
                                      "between the two around it")
                          ->check(CLI::IsMember({"nearest", "linear"}));
        // `needs` asks only that --ctd-merge is present, whatever its value; check_options does
        // the rest and refuses a changed gap with `nearest`.
        cmd->add_option("--ctd-max-gap", ctd_max_gap,
                        "with --ctd-merge linear: records further apart than S seconds leave the samples between "
                        "them without CTD values (default 5)")
            ->type_name("S")
            ->check(CLI::PositiveNumber)
            ->needs(merge);
        cmd->add_option("--water", water, "water blank to subtract (.wcf, or a data file)");
        cmd->add_option("--temp", temp, "temperature correction: a constant in deg C, 'ctd', or 'fit' (fitted per sample)");
        cmd->add_option("--saln", saln, "salinity correction: a constant in psu, or 'ctd'");
        cmd->add_option("--scat", scat, "scattering correction")
            ->check(CLI::IsMember({"baseline", "proportional", "fraction"}));
        cmd->add_option("--scat-wl", scat_wl, "scattering reference wavelength in nm (default 715)");
        cmd->add_option("--scat-fraction", scat_fraction, "with --scat fraction: percentage of b subtracted, 5 to 30 (default 14)");
        cmd->add_option("--min-b", min_b,
                        "with --scat proportional and --temp fit: samples whose |b| at the reference is below "
                        "this, m-1, are not corrected for scattering nor fitted (default 0.01)")
            ->type_name("M-1");
        cmd->add_flag("--skip-negative", skip_negative,
                      "leave the scattering term out of samples where it is negative");
        add_lag_options(cmd, lag);
    }
};

// --start-time: the UTC of the input's first sample, which the meter's clock does not give.
constexpr const char* start_time_help =
    "UTC of the first sample, ISO 8601 (such as 2027-01-04T06:15:00Z; no zone: UTC); recorded in the outputs";

// No text gives no time, which leaves the UTC the data may already have. check_options calls this
// only for its error, apply calls it again for the value.
std::optional<vx::core::UtcMs> start_time_option(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto t = vx::core::parse_utc(text);
    if (!t) throw UsageError("--start-time: \"" + text + "\" is not an ISO 8601 date and time, such as 2027-01-04T06:15:00Z");
    return t;
}

// The scan moves the view past what it has read, so anything left over means that the text was not
// a number as a whole: "20C" leaves "C" and is refused rather than taken as 20. `name` is the
// option the message blames.
double number_option(const std::string& name, const std::string& text) {
    std::string_view s = text;
    double v = 0;
    if (!vx::scan_double(s, v) || !s.empty()) throw UsageError(name + ": \"" + text + "\" is not a number");
    return v;
}

// The four columns as given, each a number from 1 on or a name.
std::vector<std::string> parse_columns(const std::string& text) {
    std::vector<std::string> cols;
    // Cuts at each comma and keeps empty fields, so that they can be refused below. "1,2,3,5"
    // gives four fields; "1,2,3," also gives four, the last one empty; "1,2,3" gives three and
    // fails the count.
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        cols.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    bool ok = cols.size() == 4;
    for (const std::string& c : cols) {
        std::string_view s = c;
        long v = 0;
        // Only a field that is a number from end to end is held to the range 1 to 100000. A name
        // such as t090C passes and is looked up later in the file's header. 0 has to be refused,
        // since ctd_column returns 0 for a column it cannot find.
        if (c.empty() || c.find_first_of(" \t") != std::string::npos) ok = false;
        else if (vx::scan_long(s, v, 10) && s.empty() && (v < 1 || v > 100000)) ok = false;
    }
    if (!ok)
        throw UsageError("--ctd-columns: give four columns, by number from 1 on or by name, such as 1,2,3,5 or "
                         "timeS,prDM,t090C,sal00");
    return cols;
}

// The columns to read a CTD file by: names looked up in its header.
vx::core::CtdRead ctd_read(const std::string& file, const std::vector<std::string>& cols, const Corrections& o,
                           const VXH_Data& d) {
    // The header is read only when a column does not resolve without names, that is, when it was
    // given by name. With the default 1,2,3,5 this list stays empty and the file is not opened
    // here.
    std::vector<std::string> names;
    if (std::any_of(cols.begin(), cols.end(), [](const std::string& c) { return vx::core::ctd_column(c, {}) == 0; }))
        names = vx::core::ctd_column_names(file);
    // Holds the column numbers in the fixed order TIME, PRES, TEMP, SALN. The first one that
    // cannot be found ends the loop with an error that lists the names the header does have, so
    // past the loop all four are nonzero.
    int found[4];
    for (int k = 0; k < 4; ++k) {
        found[k] = vx::core::ctd_column(cols[static_cast<std::size_t>(k)], names);
        if (found[k] != 0) continue;
        std::string have;
        for (const std::string& n : names) have += (have.empty() ? "" : ", ") + n;
        throw vx::Error("--ctd-columns: " + std::filesystem::path(file).filename().string() + " has no column named \"" +
                        cols[static_cast<std::size_t>(k)] + "\"" +
                        (have.empty() ? std::string("; its header names none.") : "; its columns: " + have + "."));
    }
    vx::core::CtdRead how;
    how.time_col = found[0];
    how.pres_col = found[1];
    how.temp_col = found[2];
    how.saln_col = found[3];
    // The meter's times are in milliseconds, so a CTD time of 12.5 in seconds is scaled to 12500,
    // and one in ms is taken as it is.
    how.ms_per_time_unit = o.ctd_time_unit == "s" ? 1000.0 : 1.0;
    how.bad_flag = o.ctd_bad_flag;
    // A calendar time column is put on the meter's clock through the data's UTC.
    if (const auto zero = d.utc_at(0.0)) how.meter_zero_utc = *zero;
    return how;
}

// The numbers and choices of the options, checked before any file is read.
struct Choices {
    // Each is set only when its option gave a number; an empty one leaves the data's own setting
    // alone in apply. `fraction` is a part of 1, not the percentage that was typed.
    std::optional<double> temp, saln, wl, fraction, min_b;
    // These have no initial value: check_options sets all three before anything else. At most one
    // of temp_ctd, temp_fit and the number in `temp` holds, since all come from the one --temp
    // text.
    bool temp_ctd, saln_ctd, temp_fit;
    std::vector<std::string> cols;
};

// Looks at the options alone and reads no data. process and replay call it early and drop the
// result, so a bad option ends the run with status 2 before any loading, and before a batch could
// fail on each input in turn. apply calls it again to get the values.
Choices check_options(const Corrections& o) {
    Choices c;
    c.temp_ctd = o.temp == "ctd";
    c.saln_ctd = o.saln == "ctd";
    c.temp_fit = o.temp == "fit";
    // Refused ahead of the number check below, which would otherwise only say that "fit" is not a
    // number.
    if (o.saln == "fit") throw UsageError(std::string("--saln fit: ") + vx::core::fitted_salinity_refused);
    if (!o.temp.empty() && !c.temp_ctd && !c.temp_fit) c.temp = number_option("--temp", o.temp);
    if (!o.saln.empty() && !c.saln_ctd) c.saln = number_option("--saln", o.saln);
    if (!o.scat_wl.empty()) c.wl = number_option("--scat-wl", o.scat_wl);
    if (!o.scat_fraction.empty()) {
        if (o.scat != "fraction") throw UsageError("--scat-fraction goes with --scat fraction");
        // Typed as a percentage, kept as a fraction: 14 becomes 0.14, and it is the fraction that
        // is checked against the allowed range.
        c.fraction = number_option("--scat-fraction", o.scat_fraction) / 100.0;
        if (!vx::core::scat_fraction_allowed(*c.fraction))
            throw UsageError(std::string("--scat-fraction: ") + vx::core::scat_fraction_refused);
    }
    if (!o.min_b.empty()) {
        c.min_b = number_option("--min-b", o.min_b);
        // Written as "not at least 0" because a NaN fails every comparison: `< 0.0` would let it
        // through. isfinite then also refuses infinity.
        if (!(*c.min_b >= 0.0) || !std::isfinite(*c.min_b))
            throw UsageError("--min-b: give |b| in m-1, 0 or more, such as 0.01");
    }
    // A CTD folder is enough here: process_file fills in the CTD file of each input later, before
    // apply runs.
    if ((c.temp_ctd || c.saln_ctd) && o.ctd.empty() && o.ctd_dir.empty())
        throw UsageError("--temp ctd and --saln ctd need --ctd FILE");
    c.cols = parse_columns(o.ctd_columns);
    // A plain double cannot tell "not given" from its default, so any value other than 5 counts as
    // given. `--ctd-merge nearest --ctd-max-gap 3` passes the parser and is stopped here.
    if (o.ctd_max_gap != 5.0 && o.ctd_merge != "linear") throw UsageError("--ctd-max-gap goes with --ctd-merge linear");
    // Called for its error alone; the value is read again where it is used.
    start_time_option(o.start_time);
    return c;
}

// Applies the options to loaded data, as the program's post-processing panel does.
void apply(VXH_Data& d, const Corrections& o) {
    const Choices ch = check_options(o);
    const std::optional<double>&temp = ch.temp, &saln = ch.saln, &wl = ch.wl, &fraction = ch.fraction;
    const bool temp_ctd = ch.temp_ctd, saln_ctd = ch.saln_ctd, temp_fit = ch.temp_fit;
    // Comes before the CTD file is read, because ctd_read asks the data for the UTC of meter time
    // zero in order to place a calendar time column. Without the option, a start time read from
    // the input stays.
    if (const auto utc = start_time_option(o.start_time)) d.start_utc = utc;
    if (!o.ctd.empty()) {
        if (const std::string why = ctd_file_problem(o.ctd); !why.empty()) throw vx::Error(why);
        d.ctd_raw.load_ctd(o.ctd, ctd_read(o.ctd, ch.cols, o, d));
        // The lag has to be in place before the overlap is judged, which takes it as an argument
        // (0 when none is set): a CTD clock that is far off may overlap the samples only once it
        // has been shifted.
        apply_ctd_lag(d, o.lag);
        // A profile in seconds, or on another clock, would give every sample its last record.
        const CtdOverlap overlap = ctd_overlap(d.samples, d.ctd_raw.records, d.ctd_lag_ms.value_or(0.0));
        if (!overlap.enough()) throw vx::Error(ctd_overlap_text(overlap) + "\nNothing was written.");
        // The way of merging and the longest gap are set ahead of merge_ctd, which takes no
        // arguments and finds them in the data. The option is in seconds and the field in ms: the
        // default 5 becomes 5000.
        d.ctd_merge = o.ctd_merge == "linear" ? vx::core::CtdMerge::linear : vx::core::CtdMerge::nearest;
        d.ctd_max_gap_ms = 1000.0 * o.ctd_max_gap;
        d.merge_ctd();
        if (d.ctd_unmatched > 0) std::fprintf(stderr, "Warning: %s\n", ctd_unmatched_text(d).c_str());
    }
    using vx::core::EnvSource;
    using vx::core::ScatMethod;
    // A reference into the data, so what is set below takes effect on `d` itself. Each block
    // touches only the settings of its own option; a correction that was not asked for keeps the
    // state it had.
    vx::core::CorrectionSettings& s = d.corrections;
    if (!o.water.empty()) {
        d.load(o.water, true);
        s.apply_water = true;
    }
    if (!o.temp.empty()) {
        s.apply_temp = true;
        s.temp_source = temp_ctd ? EnvSource::ctd : temp_fit ? EnvSource::fitted : EnvSource::constant;
        if (temp) s.const_temp = *temp;
        // A sample that cannot be fitted keeps the CTD's temperature, or else gets no
        // temperature correction.
        if (temp_fit) s.const_temp = d.factory_cal_temp;
    }
    if (!o.saln.empty()) {
        s.apply_saln = true;
        s.saln_source = saln_ctd ? EnvSource::ctd : EnvSource::constant;
        if (saln) s.const_saln = *saln;
    }
    if (!o.scat.empty()) {
        s.apply_scat = true;
        // The last branch needs no test of its own: the parser lets only baseline, proportional
        // and fraction through.
        s.scat_method = o.scat == "baseline"       ? ScatMethod::baseline
                        : o.scat == "proportional" ? ScatMethod::proportional
                                                   : ScatMethod::fraction;
        s.scat_skip_negative = o.skip_negative;
        if (fraction) s.scat_fraction = *fraction;
    }
    // Set before the fit and before the small-|b| warning further down, since both go by this
    // limit.
    if (ch.min_b) d.min_b = *ch.min_b;
    // As the panel does: its reference is 715 nm until the user chooses another, whatever the
    // file (a processed file does not record one).
    if (wl) d.set_scat_ref(*wl);
    else if (!d.a_wavelengths.empty()) d.set_scat_ref(715);
    // Runs after the merge, the blank and the scattering settings, so that the fit sees the data
    // as the other options leave it. Moved further up, it would work from settings that are
    // changed afterwards.
    if (temp_fit) {
        vx::core::FitReport report;
        {
            // The inner block ends this object's life before the warning is printed: its
            // destructor wipes the progress line, which would otherwise be left in front of the
            // warning.
            ProgressLine p("Fitting temperature");
            report = vx::core::update_fitted_temperature(d, p.callback());
        }
        std::string warning = report.warning();
        if (!warning.empty()) std::fprintf(stderr, "Warning: %s\n", warning.c_str());
    }
    if (d.is_processed &&
        (d.corrections.apply_temp || d.corrections.apply_saln || d.corrections.apply_scat || d.corrections.apply_water))
        std::fprintf(stderr, "Note: %s is a processed file, whose values are corrected already; they are not "
                             "corrected again, and its header keeps its own corrections.\n",
                     d.data_path.c_str());
    const std::string small_b = small_b_warning(d, small_b_samples(d));
    if (!small_b.empty()) std::fprintf(stderr, "Warning: %s  --min-b sets the limit.\n", small_b.c_str());
}

// Loads one input and corrects it; the commands that read a data file from disk all come through
// here. `label` goes in front of the progress text, so that a batch can show which file it is at.
void prepare(VXH_Data& d, const std::string& input, const Corrections& o, const std::string& label = {}) {
    {
        if (verbose) std::fprintf(stderr, "Loading %s on %zu threads\n", input.c_str(), vx::core::thread_limit());
        ProgressLine p(label + "Loading");
        d.load(input, false, p.callback());
    }
    // For standard input the file that was loaded is a copy under a name of its own. The path is
    // put back to "-" before apply, whose messages print it, and before any header is written from
    // it.
    if (!stdin_copy.empty() && input == stdin_copy) d.data_path = "-";
    if (verbose) std::fprintf(stderr, "%zu samples; applying the corrections\n", d.samples.size());
    apply(d, o);
}

// The command as typed, for the history of a NetCDF file.
std::string command_line(int argc, char** argv) {
    // Starts from a fixed name instead of argv[0], which may carry a path, so the same options
    // give the same history wherever the program is installed.
    std::string line = "veltrax-cli";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An empty argument is quoted too; unquoted it would vanish from the line and the option
        // before it would seem to take the next word.
        const bool plain = !a.empty() && a.find_first_of(" \t\n'\"\\$`") == std::string::npos;
        line += ' ';
        if (plain) {
            line += a;
            continue;
        }
        line += '\'';
        // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
        // escaped quote and opens them again: it's becomes 'it'\''s'.
        for (char ch : a) line += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        line += '\'';
    }
    return line;
}

// What stays the same for all the inputs of one process run. It holds references and pointers to
// main's option objects and does not own them, so they must outlive it. main fills it by position,
// so a change in the order of the fields has to be made there as well.
struct ProcessJob {
    const Corrections& corr;
    const ProfileArgs& profile;
    bool chl = false, netcdf = false;
    std::string history;
    const QcArgs* qc = nullptr;
    const ProductArgs* products = nullptr;
    vx::core::DatasetMeta meta;  // the NetCDF file's global attributes
};

constexpr const char* meta_needs_netcdf =
    "--meta and --attr describe a NetCDF file: give an output ending in .nc, or --format netcdf";

// process: one input to one output; the samples read.
std::size_t process_file(const ProcessJob& job, const std::string& input, const std::string& output,
                         const std::string& label = {}) {
    // A copy, because the job is shared by the whole batch while the CTD file found through
    // --ctd-dir belongs to this input alone.
    Corrections corr = job.corr;
    if (!corr.ctd_dir.empty()) corr.ctd = ctd_for(input, corr.ctd_dir);
    VXH_Data d;
    prepare(d, input, corr, label);
    // Counted before run_profile is handed the data, so that the result is the number of samples
    // read, whatever the choice of a cast does to them.
    const std::size_t samples = d.samples.size();
    vx::netcdf::Options nc;
    nc.chl_column = job.chl;
    nc.history = job.history;
    nc.meta = job.meta;
    nc.one_cast = job.profile.cast == "down" || job.profile.cast == "up";
    const QcArgs no_qc;
    // Without QC options a default object stands in, so the calls below need no null check. The
    // reference points at a local and is good only until this function returns.
    const QcArgs& qc_args = job.qc ? *job.qc : no_qc;
    if (profile_is_binned(job.profile)) {
        // Flags of every sample, before the cast is chosen: binning leaves out those it is told to.
        std::vector<bool> leave_out;
        // When no QC was asked for there is no result and leave_out stays empty. run_profile gets
        // the output's name and writes the binned files itself, which is why this branch returns
        // without reaching the writers below.
        if (const auto qc = run_qc_for(d, qc_args, label)) leave_out = flagged_to_leave_out(*qc, qc_args.drop, label);
        run_profile(d, job.profile, output, job.netcdf ? &nc : nullptr, leave_out);
        return samples;
    }
    // Here the order is the reverse of the binned case: the profile step comes first, so the flags
    // and products that follow are worked out for the same samples that get written.
    run_profile(d, job.profile, output, job.netcdf ? &nc : nullptr);
    const auto qc = run_qc_for(d, qc_args, label);
    const auto products = job.products ? products_for(d, *job.products) : std::nullopt;
    if (job.chl) d.fill_corrected_samples();
    if (verbose) std::fprintf(stderr, "Writing %s\n", output.c_str());
    ProgressLine p(label + "Writing");
    // `nc` only points at the two results, which live in this function until the write is over.
    // The text writer takes the same pointers, null when there is nothing to add, so both formats
    // get the same flags and products.
    nc.qc = qc ? &*qc : nullptr;
    nc.products = products ? &*products : nullptr;
    if (job.netcdf) vx::netcdf::write_processed(d, output, nc, p.callback());
    else d.write_processed(output, true, job.chl, p.callback(), nc.qc, nc.products);
    return samples;
}

// Ends the text with exactly one newline if it has none, since some messages bring their own.
// fputs prints it as it is; as a printf format, a % in a file name would be taken for a
// conversion.
void print_error(const char* text) {
    std::string t = text;
    if (t.empty() || t.back() != '\n') t += '\n';
    std::fputs(t.c_str(), stderr);
}

// Letters to change, add or drop to make one word the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the usual table is enough. Before pass i, row[j] is the distance from the first i
    // - 1 letters of `a` to the first j of `b`; after it, from the first i. It starts as 0, 1, 2,
    // ..., the cost of building `b` from nothing.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left, saved before row[0] is overwritten; `up` does the same for
        // the next column. For "ab" against "b" the row goes from 0 1 to 1 1 to 2 1, and the
        // answer is 1.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The three choices are dropping a letter of `a`, adding one of `b`, and changing one
            // into the other, which costs nothing when they are equal. row[j] still holds the
            // previous pass, while row[j - 1] is already from this one.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The name nearest `word`, when it is near enough to be what was meant.
std::string nearest(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    // One more than the largest distance accepted, since the test below is `<`. Up to 8 letters
    // allow 2 changes; a word of 12 allows 4. When no name is that near, the result is empty and
    // no hint is given.
    std::size_t best_d = std::max<std::size_t>(2, word.size() / 3) + 1;
    for (const std::string& n : names) {
        const std::size_t d = edit_distance(word, n);
        // Of equally near names the first stays, unless a later one begins with the word as typed:
        // for "rat", "rate" replaces an earlier "rot", both at distance 1. A best name must exist
        // already, or a name just beyond the limit would slip in through the tie.
        if (d < best_d || (d == best_d && !best.empty() && n.rfind(word, 0) == 0)) {
            best = n;
            best_d = d;
        }
    }
    return best;
}

std::vector<std::string> command_names(CLI::App& app) {
    std::vector<std::string> names;
    // With a filter, get_subcommands looks at all the declared commands; without one it returns
    // only those found on the command line. Hence the filter that accepts everything.
    for (const CLI::App* sc : app.get_subcommands([](const CLI::App*) { return true; })) names.push_back(sc->get_name());
    return names;
}

// "Unknown command "proces". Did you mean "process"?" when no command was given but a word that
// is none stands where it goes; empty otherwise.
std::string unknown_command(CLI::App& app, int argc, char** argv) {
    // A command was recognised, so the parser's error is about something else and its own message
    // serves better.
    if (!app.get_subcommands().empty()) return {};
    const std::vector<std::string> names = command_names(app);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.empty() || a[0] == '-') {
            // The value of an option of the program's own (--threads 4) is no command.
            const CLI::Option* o = a.find('=') == std::string::npos ? app.get_option_no_throw(a) : nullptr;
            // Steps over the option's value as well: in `--threads 4 proces` the 4 must not be
            // reported as the unknown command. A flag such as --force takes no value, and
            // `--threads=4` carries its own, so for these nothing more is skipped.
            if (o && o->get_items_expected_max() > 0) ++i;
            continue;
        }
        if (std::find(names.begin(), names.end(), a) != names.end()) return {};
        // Only the first word that stands in the command's place is judged; what follows it would
        // be arguments of that command.
        const std::string near = nearest(a, names);
        std::string text = "Unknown command \"" + a + "\".";
        if (!near.empty()) return text + " Did you mean \"" + near + "\"?";
        text += " The commands are:";
        for (const std::string& n : names) text += " " + n;
        return text + ".";
    }
    return {};
}

// "Did you mean --temp?" for the first long option that the command does not have.
std::string option_hint(CLI::App& app, int argc, char** argv) {
    // The long names, without their dashes, of the program's own options and of the command that
    // was given. Options of other commands are left out, so a hint does not name one that would be
    // refused again.
    std::vector<std::string> known;
    auto add = [&](const CLI::App* a) {
        for (const CLI::Option* o : a->get_options())
            for (const std::string& n : o->get_lnames()) known.push_back(n);
    };
    add(&app);
    for (const CLI::App* sc : app.get_subcommands()) add(sc);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Passes over values, short options and a bare "--", which has no name to compare.
        if (a.rfind("--", 0) != 0 || a.size() < 3) continue;
        // The name ends at an equals sign, if there is one: "--tmep=20" has it at position 6, so 4
        // letters from position 2 give "tmep".
        const std::string name = a.substr(2, a.find('=') == std::string::npos ? std::string::npos : a.find('=') - 2);
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        const std::string near = nearest(name, known);
        if (!near.empty()) return "Did you mean --" + near + "?";
    }
    return {};
}

}  // namespace

// Declares the commands with their options bound to locals, parses once, then runs the one command
// that was given. The exit status is 2 for a wrong command line and 1 when the work itself fails.
int main(int argc, char** argv) {
    // Ctrl-C, a kill or a closed terminal leave no half-written output and no room taken.
    vx::remove_partial_files_on_signals();
    CLI::App app{"Veltrax command line: process vx meter data files without the desktop program."};
    app.require_subcommand(1);
    app.set_version_flag("--version", "veltrax-cli " VELTRAX_VERSION);
    // Also after the command's name: `veltrax-cli process ... --force`.
    app.fallthrough(true);
    // 0 stands for "not given": the parser accepts only 1 to 4096, so it cannot be typed.
    std::size_t threads = 0;
    bool force = false;
    app.add_option("--threads", threads,
                   "threads the work may use (default: the CPUs this process may use, " +
                       std::to_string(vx::core::thread_limit()) + " now)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{4096}));
    app.add_flag("--force", force, "replace outputs that exist already (without it they are refused; in a batch, skipped)");
    auto* quiet_flag = app.add_flag("--quiet", quiet, "print nothing but errors and warnings");
    app.add_flag("--verbose", verbose, "say what is done, step by step, on standard error")->excludes(quiet_flag);

    // Several commands bind their options to these same variables. That works because exactly one
    // command is accepted per run.
    std::string input, output, samples_text, water_temp;
    bool chl = false;
    Corrections corr;

    std::vector<std::string> inputs;
    std::string outdir, suffix = "_corrected", format;
    auto* process = app.add_subcommand("process", "Correct data files and write the processed files.");
    process->add_option("INPUT", inputs, "instrument text files, processed files")->required();
    auto* process_out =
        process->add_option("-o,--output", output, "processed file to write (one INPUT); a name ending in .nc is NetCDF");
    auto* process_dir = process->add_option("--outdir", outdir, "folder of the outputs, each named after its input")
                            ->excludes(process_out);
    process->add_option("--suffix", suffix, "with --outdir: added to each input's name (default _corrected)")
        ->needs(process_dir);
    process->add_option("--format", format, "text (the processed text file) or netcdf (NetCDF-4, CF-1.8)")
        ->check(CLI::IsMember({"text", "netcdf"}));
    process->add_flag("--chl", chl, "add the Chl_a column");
    corr.add_to(process);
    // --ctd is looked up by name, so corr.add_to has to come first. The two exclude each other
    // because process_file overwrites the single CTD file with the one found in the folder.
    process->add_option("--ctd-dir", corr.ctd_dir,
                        "merge each input with the CTD file of its name in this folder: <name>.* or <name>_ctd.*")
        ->excludes(process->get_option("--ctd"));
    process->add_option("--start-time", corr.start_time, start_time_help)->type_name("ISO8601");
    ProfileArgs profile;
    add_profile_options(process, profile);
    QcArgs qc_args;
    add_qc_options(process, qc_args, true);
    ProductArgs product_args;
    add_product_options(process, product_args);
    MetaArgs meta_p;
    add_meta_options(process, meta_p);

    auto* excerpt = app.add_subcommand("excerpt", "Write chosen samples, corrected, as a raw text file.");
    excerpt->add_option("INPUT", input)->required();
    excerpt->add_option("--samples", samples_text, "0-based samples and ranges, such as 12,20-29")->required();
    excerpt->add_option("-o,--output", output)->required();
    Corrections corr_e;
    corr_e.add_to(excerpt);
    excerpt->add_option("--start-time", corr_e.start_time, start_time_help)->type_name("ISO8601");

    auto* water = app.add_subcommand("water", "Write the mean of chosen samples, as measured, as a water calibration file.");
    water->add_option("INPUT", input)->required();
    water->add_option("--samples", samples_text, "0-based samples and ranges, such as 12,20-29")->required();
    water->add_option("--water-temp", water_temp, "temperature of the water, deg C")->required();
    water->add_option("-o,--output", output)->required();
    Corrections corr_w;
    corr_w.add_to(water);

    std::string model = "vxh", ctd_out, dev_out, water_out;
    std::size_t count = 2000;
    int wavelengths = 86;
    double rate = 4.0, gen_water_temp = 18.0;
    std::uint64_t seed = 1;
    auto* generate = app.add_subcommand("generate", "Write a realistic example data set from a simulated cast, or an underway record (--underway).");
    generate->add_option("--model", model, "vxh (hyperspectral) or vxn (nine wavelengths)")
        ->check(CLI::IsMember({"vxh", "vxn"}));
    generate->add_option("-o,--output", output, "instrument text file to write")->required();
    generate->add_option("--samples", count, "number of samples")->check(CLI::Range(1, 100000000));
    generate->add_option("--rate", rate, "samples per second")->check(CLI::Range(0.01, 1000.0));
    generate->add_option("--wavelengths", wavelengths, "wavelengths per channel (vxh)")->check(CLI::Range(2, 400));
    generate->add_option("--seed", seed, "random seed");
    generate->add_option("--ctd", ctd_out, "also write a matching CTD file");
    int gen_casts = 1;
    generate->add_option("--casts", gen_casts, "down and up casts one after the other (default 1)")
        ->check(CLI::Range(1, 100000));
    double gen_ctd_lag = 0;
    generate->add_option("--ctd-lag", gen_ctd_lag, "the CTD file's clock runs MS ms behind the meter's (default 0)")
        ->type_name("MS")
        ->needs("--ctd");
    generate->add_option("--dev", dev_out, "also write the meter's device file");
    generate->add_option("--water", water_out, "also write a water calibration file for the meter");
    generate->add_option("--water-temp", gen_water_temp, "temperature of that water blank, deg C");
    // Most options below write straight into this object, and its own initial values are their
    // defaults. Its duration and number of casts are filled in after the parse, from --samples,
    // --rate and --casts.
    vx::synth::Cast cast;
    generate->add_option("--tube-warming", cast.tube_warming,
                         "the water in the meter is warmer than the CTD's by up to this, deg C, varying over the cast")
        ->check(CLI::Range(0.0, 20.0));
    generate->add_flag("--clear-nir", cast.clear_nir, "particles absorb nothing from 700 nm on");
    generate->add_option("--soak", cast.soak_s, "each cast first waits this long at the surface, s (default 0)")
        ->type_name("S")
        ->check(CLI::NonNegativeNumber);
    generate->add_option("--bottom-hold", cast.bottom_s, "and this long at the bottom before coming up, s (default 0)")
        ->type_name("S")
        ->check(CLI::NonNegativeNumber);
    generate->add_option("--heave", cast.heave_dbar, "the ship's heave lifts and drops the package by this, dbar (default 0)")
        ->type_name("DBAR")
        ->check(CLI::Range(0.0, 20.0));
    generate->add_option("--heave-period", cast.heave_period_s, "the period of the heave, s (default 8)")
        ->type_name("S")
        ->check(CLI::Range(1.0, 60.0));
    generate->add_option("--noise", cast.noise, "noise on every value, m^-1 (default 0.0015)")->check(CLI::Range(0.0, 1.0));
    vx::cli::GenerateUnderwayArgs gen_underway;
    vx::cli::add_generate_underway_options(generate, gen_underway);

    ReplayArgs rp;
    Corrections corr_r;
    auto* replay = app.add_subcommand("replay", "Decode a .bin capture of the meter's byte stream.");
    replay->add_option("CAPTURE", rp.capture, "capture file")->required();
    replay->add_option("--dev", rp.device, "the meter's device file")->required();
    replay->add_option("-o,--output", rp.raw_out, "raw text file to write");
    auto* replay_processed =
        replay->add_option("--processed", rp.processed_out, "processed file to write, with the correction options");
    add_qc_options(replay, rp.qc, false);
    // The flags go into the processed file, so --qc without --processed would have nowhere to put
    // them. add_qc_options must have run already, as the option is looked up by name.
    replay->get_option("--qc")->needs(replay_processed);
    corr_r.add_to(replay);
    replay->add_option("--start-time", corr_r.start_time, start_time_help)->type_name("ISO8601");
    MetaArgs meta_r;
    add_meta_options(replay, meta_r);

    std::string dev_input;
    Corrections corr_d;
    auto* devcmd = app.add_subcommand("devfile", "Write a device file whose offsets zero the chosen clean-water samples.");
    devcmd->add_option("INPUT", dev_input, "instrument text file")->required();
    devcmd->add_option("--samples", samples_text, "0-based samples and ranges, such as 12,20-29")->required();
    devcmd->add_option("-o,--output", output)->required();
    corr_d.add_to(devcmd);

    SimulateArgs sm;
    auto* simulate = app.add_subcommand("simulate", "Simulate a meter: write a capture, or stream on a pseudo-terminal.");
    simulate->add_option("--dev", sm.device, "device file of the simulated meter")->required();
    auto* sim_out = simulate->add_option("-o,--output", sm.output, "capture file to write at full speed");
    auto* sim_pty = simulate->add_flag("--pty", sm.pty, "stream at the meter's pace on a new pseudo-terminal (its path is printed)");
    sim_out->excludes(sim_pty);
    simulate->add_option("--rate", sm.rate, "packets per second (default: the meter's own)")->check(CLI::Range(0.01, 1000.0));
    auto* sim_packets = simulate->add_option("--packets", sm.packets, "number of packets");
    simulate->add_option("--duration", sm.duration, "seconds of data")->excludes(sim_packets)->check(CLI::Range(0.0, 1e7));
    simulate->add_option("--speed", sm.speed, "with --pty: send N times faster than the meter's pace (its own clock in the packets keeps the pace), waiting for room in the port instead of losing what does not fit; for tests of long runs")->check(CLI::Range(0.001, 1e6));
    simulate->add_option("--seed", sm.seed, "random seed");
    simulate->add_option("--serial", sm.serial, "serial number to send instead of the device file's")->check(CLI::Range(0L, 16777215L));
    simulate->add_option("--faults", sm.faults, "faults, such as noise=0.01,checksum=0.02 (noise, checksum, pad, truncate, count, drop)");

    AcquireArgs aq;
    auto* acquire = app.add_subcommand("acquire", "Record a meter on a serial port, written continuously.");
    acquire->add_option("--dev", aq.device, "the meter's device file")->required();
    acquire->add_option("--port", aq.port, "port number (0: the built-in simulated meter) or a device such as /dev/ttyUSB0")->required();
    acquire->add_option("-o,--output", aq.raw_out, "raw text file")->required();
    acquire->add_option("--bin", aq.capture_out, "also keep the byte stream in this capture file");
    acquire->add_option("--duration", aq.duration, "stop after this many seconds")->check(CLI::Range(0.0, 1e9));
    acquire->add_option("--rotate", aq.rotate, "new files at whole UTC intervals: seconds (20), 10m, 1h or 1d; named NAME_<UTC of the first sample>");
    acquire->add_option("--timeout", aq.timeout, "end with exit status 1 after this many seconds without a decoded packet (default: never)")->check(CLI::Range(0.0, 1e9));
    acquire->add_flag("--force", aq.force, "replace a finished recording of the same name");
    acquire->add_option("--min-free", aq.min_free_mb, "warn when a file's disk has less free room than this, MB (default 1024; checked every minute)")->check(CLI::Range(0.0, 1e9));

    vx::cli::UnderwayArgs uw;
    auto* underway = vx::cli::add_underway_command(app, uw);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A mistyped command is said as such, not as a missing one; a mistyped option gets the
        // option it is nearest to.
        if (e.get_exit_code() != 0) {
            // Only for real errors: --help and --version also arrive as a ParseError, with exit
            // code 0, and are left to app.exit to print.
            if (const std::string unknown = unknown_command(app, argc, argv); !unknown.empty()) {
                std::fprintf(stderr, "%s\nRun with --help for more information.\n", unknown.c_str());
                return 2;
            }
        }
        int rc = app.exit(e);
        if (rc != 0)
            if (const std::string hint = option_hint(app, argc, argv); !hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
        // The parser has a different code for each kind of error; callers see just 2 for all of
        // them.
        return rc == 0 ? 0 : 2;
    }

    if (threads > 0) vx::core::set_thread_limit(threads);
    // What a command prints on standard output is information; errors and warnings are on
    // standard error and stay.
    if (quiet && !std::freopen(vx::null_device(), "w", stdout)) std::fclose(stdout);
    // acquire has a --force of its own, so the flag can land in either place depending on whether
    // it stands before or after the command's name. Either one counts.
    aq.force = aq.force || force;

    // Turns a name of "-" into a file the commands can work with: input() gives the copy of
    // standard input, output() the name to write to. finish() comes after the write has succeeded;
    // an exception on the way skips it.
    vx::cli::StandardStreams streams;
    try {
        if (*process) {
            try {
                // A failure here is a fault in what was typed, so it becomes a UsageError and
                // exits with 2 instead of 1. The count of inputs is tested after this step, as it
                // can change it.
                inputs = vx::cli::expand_inputs(inputs);
            } catch (const vx::Error& e) {
                throw UsageError(e.what());
            }
            check_options(corr);
            if (!corr.start_time.empty() && inputs.size() != 1)
                throw UsageError("--start-time gives the UTC of one file's first sample: give one INPUT");
            if (!product_args.list.empty()) {
                try {
                    // The result is dropped: this is only to refuse a bad list once, before the
                    // first file is loaded.
                    vx::core::parse_products(product_args.list);
                } catch (const vx::Error& e) {
                    throw UsageError(std::string("--products: ") + e.what());
                }
            }
            ProcessJob job{corr, profile, chl, false, command_line(argc, argv), &qc_args, &product_args, {}};
            if (outdir.empty()) {
                if (inputs.size() != 1 || output.empty())
                    throw UsageError(inputs.size() == 1 ? "--output is required: give -o OUT, or --outdir DIR"
                                                        : "process: give --outdir DIR for more than one input");
                // An explicit --format wins over the name, so `-o x.nc --format text` writes text.
                // Only without --format does the ending .nc decide.
                job.netcdf = format.empty() ? vx::netcdf::is_netcdf_path(output) : format == "netcdf";
                vx::cli::check_new_output(output, force);
                if (output == "-" && profile_is_binned(profile))
                    throw UsageError("-o -: a binned profile is two files; give -o NAME");
                if (meta_p.given() && !job.netcdf) throw UsageError(meta_needs_netcdf);
                job.meta = read_meta(meta_p);
                const std::string in = streams.input(inputs.front());
                // Must be set before process_file, since prepare recognises standard input by
                // comparing its input with this name.
                if (inputs.front() == "-") stdin_copy = in;
                process_file(job, in, streams.output(output));
                streams.finish();
                return 0;
            }
            // With --outdir there is no output name to judge by, so the format comes from --format
            // alone and is text without it.
            job.netcdf = format == "netcdf";
            if (meta_p.given() && !job.netcdf) throw UsageError(meta_needs_netcdf);
            job.meta = read_meta(meta_p);
            std::vector<BatchJob> jobs;
            try {
                // The whole batch is planned before the folder is made, so a plan that is refused
                // leaves no empty folder behind.
                jobs = plan_batch(inputs, outdir, suffix, job.netcdf, !job.netcdf && profile_is_binned(profile));
            } catch (const vx::Error& e) {
                throw UsageError(e.what());
            }
            std::error_code ec;
            // A folder that exists already is not an error and leaves `ec` clear.
            std::filesystem::create_directories(outdir, ec);
            if (ec) throw vx::Error("Unable to make the folder " + outdir + ": " + ec.message());
            const BatchSummary s = run_batch(
                jobs, [&](const BatchJob& b, const std::string& label) { return process_file(job, b.input, b.output, label); },
                stdout, stderr, std::chrono::steady_clock::now, force);
            // One failed input is enough for status 1, even when the others were written.
            return s.failed ? 1 : 0;
        } else if (*excerpt || *water) {
            vx::cli::check_new_output(output, force);
            VXH_Data d;
            const std::string in = streams.input(input);
            if (input == "-") stdin_copy = in;
            prepare(d, in, *excerpt ? corr_e : corr_w);
            const std::string written = streams.output(output);
            std::vector<std::size_t> sel;
            try {
                // Can only be checked now, because the ranges are held against the number of
                // samples loaded. It is still the command line that is wrong, hence the
                // UsageError.
                sel = vx::parse_sample_list(samples_text, d.samples.size());
            } catch (const vx::Error& e) {
                throw UsageError(std::string("--samples: ") + e.what());
            }
            if (*excerpt) {
                d.write_selected(written, sel);
            } else {
                // The program's "Save As Water File" writes the same: a blank as it was measured.
                const vx::core::CorrectionSettings& s = d.corrections;
                if (s.apply_temp || s.apply_saln || s.apply_scat || s.apply_water)
                    std::fprintf(stderr, "Note: a water calibration file holds the samples as measured; the "
                                         "correction options are not applied to it.\n");
                // The temperature is converted while the arguments are evaluated, so a text that
                // is not a number throws before write_water_file is entered.
                d.write_water_file(written, sel, number_option("--water-temp", water_temp));
            }
            streams.finish();
        } else if (*replay) {
            check_options(corr_r);
            rp.start_utc = start_time_option(corr_r.start_time);
            for (const std::string* out : {&rp.raw_out, &rp.processed_out}) vx::cli::check_new_output(*out, force);
            if (meta_r.given() && !vx::netcdf::is_netcdf_path(rp.processed_out)) throw UsageError(meta_needs_netcdf);
            rp.meta = read_meta(meta_r);
            // The correction options reach the replay as a callback, since the data exist only
            // once the capture is decoded. It refers to corr_r, which outlives the call.
            return run_replay(rp, [&](VXH_Data& d) { apply(d, corr_r); });
        } else if (*devcmd) {
            vx::cli::check_new_output(output, force);
            VXH_Data d;
            const std::string in = streams.input(dev_input);
            if (dev_input == "-") stdin_copy = in;
            prepare(d, in, corr_d);
            try {
                // Parsed for the error alone, so that a bad list counts as a usage error;
                // run_devfile takes the text itself.
                vx::parse_sample_list(samples_text, d.samples.size());
            } catch (const vx::Error& e) {
                throw UsageError(std::string("--samples: ") + e.what());
            }
            run_devfile(d, samples_text, streams.output(output));
            streams.finish();
        } else if (*simulate) {
            // The parser already refuses both together; this refuses neither.
            if (sm.output.empty() && !sm.pty) throw UsageError("simulate: give -o FILE or --pty");
            vx::cli::check_new_output(sm.output, force);
            return run_simulate(sm);
        } else if (*acquire) {
            return run_acquire(aq);
        } else if (*underway) {
            uw.force = force;
            ProgressLine p("Processing");
            return vx::cli::run_underway(uw, command_line(argc, argv), p.callback());
        } else if (*generate) {
            // All the names are checked before the first file is written, so an output that is
            // refused does not leave half of a matching set behind.
            for (const std::string* out : {&output, &ctd_out, &dev_out, &water_out, &gen_underway.switch_log,
                                           &gen_underway.nmea, &gen_underway.tsg})
                vx::cli::check_new_output(*out, force);
            vx::synth::Meter m = model == "vxh" ? vx::synth::hyperspectral_meter(wavelengths)
                                                : vx::synth::nine_wavelength_meter();
            // With the defaults, 2000 samples at 4 per second last 500 s. That time is shared by
            // the casts: with --casts 5 each has 100 s, and a soak and bottom hold adding up to
            // 100 s or more are refused below.
            cast.duration_s = static_cast<double>(count) / rate;
            cast.casts = gen_casts;
            if (cast.soak_s + cast.bottom_s >= cast.duration_s / cast.casts)
                throw UsageError("--soak and --bottom-hold leave no time to go down and up: each cast lasts " +
                                 vx::fmt_g(cast.duration_s / cast.casts) + " s");
            if (gen_underway.on) {
                ProgressLine p("Writing");
                vx::cli::run_generate_underway(gen_underway, output, m, rate, seed, p.callback());
            } else {
                ProgressLine p("Writing");
                vx::synth::write_instrument_file(output, m, cast, count, rate, seed, p.callback());
            }
            // Made from the same cast as the instrument file, so the two match. The seeds are
            // shifted by 1 here and by 2 for the water file: each gets its own random numbers, and
            // one --seed still reproduces the whole set.
            if (!ctd_out.empty()) vx::synth::write_ctd_file(ctd_out, cast, 2.0, seed + 1, gen_ctd_lag);
            if (!dev_out.empty()) {
                vx::OutFile file(dev_out);
                const std::string text = vx::synth::devfile_text(m);
                file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
                file.commit();
            }
            if (!water_out.empty()) {
                // The blank is made the way a user would make it: a clean-water recording is
                // written beside the target, loaded as samples and saved as a water file. The
                // recording is removed as soon as it is loaded, or before a failed load is passed
                // on.
                std::string tmp = water_out + ".clean.part";
                vx::synth::write_clean_water_file(tmp, m, 40, gen_water_temp, seed + 2);
                VXH_Data d;
                try {
                    d.load(tmp, false);
                    std::filesystem::remove(tmp);
                } catch (...) {
                    std::filesystem::remove(tmp);
                    throw;
                }
                d.write_water_file(water_out, {}, gen_water_temp);
            }
        }
    } catch (const UsageError& e) {
        // This handler has to stand before the one for std::exception, which would also match and
        // give status 1.
        std::fprintf(stderr, "%s\nRun with --help for more information.\n", e.what());
        return 2;
    } catch (const CLI::Error& e) {
        std::fprintf(stderr, "%s\nRun with --help for more information.\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        print_error(e.what());
        return 1;
    }
    // Reached by the commands that do not return a status of their own: excerpt, water, devfile
    // and generate.
    return 0;
}
