// Writing: processed files, raw text files, excerpts, water calibration files and the
// continuous raw stream.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "task_pool.h"
#include "corrector.h"
#include "numfmt.h"
#include "out_file.h"
#include "platform.h"

#include "vxh_data.h"

using vx::Error;


namespace {

// Written where a sample lacks a value, so every data line keeps as many columns as the header has
// labels. In an average it carries through, so a channel that one sample lacks gives no plausible
// but wrong number.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
const char* const release_line = "Veltrax Release Candidate 1";
// Both marks are on lines every reader skips, so the files stay readable as they were.
const char* const simulated_note = ": these data come from the simulated meter on port 0, not from a measurement";

// A file's name as a header line holds it: a line end or another control character in the name
// would cut the header, whose lines are counted, so these are written as \n, \t, \r or \xHH.
std::string escaped_name(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    // The byte is taken as unsigned because a signed char above 0x7F would be negative: it would
    // fail the test against 0x20 and give a negative index into hex. As it is, the bytes of UTF-8
    // names pass through unchanged.
    for (unsigned char ch : name) {
        if (ch >= 0x20 && ch != 0x7F) {
            out += static_cast<char>(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\r') {
            out += "\\r";
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            // The high four bits come first, then the low four: 0x1B gives 1 and 11, written as
            // \x1B.
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

void put_g10(std::string& out, double v) {
    char buf[vx::num_buf];
    // format_g10 returns the end of what it wrote, so the text is appended as a range and needs no
    // terminator.
    out.append(buf, vx::format_g10(buf, v));
    out.push_back('\t');
}

// The number and its tab written at p, which has room for them; gives the end.
char* put_g10(char* p, double v) {
    p = vx::format_g10(p, v);
    *p = '\t';
    return p + 1;
}

// The aggregate quality flag of sample n and then each test's, as whole numbers.
char* put_flags(char* p, const vx::core::QcResult& qc, std::size_t n) {
    auto put = [&p](vx::core::QcFlag f) {
        const int v = static_cast<int>(f);
        // Writes one or two digits, so a flag must lie between 0 and 99: 12 gives '1' then '2', 4
        // gives just '4'. Either way it fits the room that line_room counts for a column.
        if (v >= 10) *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
        *p++ = '\t';
    };
    put(qc.aggregate[n]);
    for (vx::core::QcFlag f : qc.tests[n]) put(f);
    return p;
}

// Text of a block of lines; grows only when a line might not fit, and is never cleared, so
// only the pages written to are ever touched.
struct TextBlock {
    std::unique_ptr<char[]> data;
    std::size_t size = 0, used = 0;
    // Gives a place with at least this many bytes free; the caller writes there and then moves
    // used on itself. Growth may move the text, so a pointer from an earlier call must not be kept
    // across this one.
    char* room(std::size_t bytes) {
        if (size - used < bytes) {
            // Doubling keeps the total copying in proportion to the text, while the second term
            // covers a first use or a very long line. An empty block asked for 1000 bytes takes
            // 66536.
            std::size_t grown = std::max(2 * size, used + bytes + (std::size_t{1} << 16));
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            if (used) std::memcpy(bigger.get(), data.get(), used);
            data = std::move(bigger);
            size = grown;
        }
        return data.get() + used;
    }
};

// About what the data lines of every sample take as text, to take the file's room at once: a
// value in ten significant digits and its tab come to about thirteen characters.
std::uint64_t text_bytes(const VXH_Data& d) {
    // The cast comes first so that the whole product is worked out in 64 bits. 100 samples of 80 a
    // and 80 c channels give 100 * 165 * 13 = 214500. Headers and optional columns are not counted
    // exactly, so this is an estimate and not a limit.
    return static_cast<std::uint64_t>(d.samples.size()) * (d.a_wavelengths.size() + d.c_wavelengths.size() + 5) * 13;
}

void put_labels(std::string& h, const std::vector<double>& wavelengths, char letter) {
    for (double w : wavelengths) {
        h += letter;
        h += vx::fmt_g(w);
        h += '\t';
    }
}

// With the right length, no entry out of range and none repeated, each index from 0 to n - 1 must
// occur exactly once: {2, 0, 1} passes for n = 3, {0, 0, 1} fails at its second entry.
// output_columns uses the entries as places to write to, so it must ask this first.
bool valid_permutation(const std::vector<int>& order, std::size_t n) {
    if (order.size() != n) return false;
    std::vector<bool> seen(n, false);
    for (int k : order) {
        if (k < 0 || static_cast<std::size_t>(k) >= n || seen[static_cast<std::size_t>(k)]) return false;
        seen[static_cast<std::size_t>(k)] = true;
    }
    return true;
}

}  // namespace

// Chooses which spectrum value goes into each output column. Instrument order is used just for
// file type 2 and when the channel counts and both orders agree with the wavelengths; otherwise
// the columns are all c and then all a. That second way also rewrites column_is_a to match, which
// is why this method, and those that call it, cannot be const.
std::vector<VXH_Data::Column> VXH_Data::output_columns(bool instrument_order) {
    std::vector<Column> cols;
    if (instrument_order && file_type == 2) {
        std::size_t na = static_cast<std::size_t>(std::count(column_is_a.begin(), column_is_a.end(), true));
        std::size_t nc = column_is_a.size() - na;
        if (na == a_wavelengths.size() && nc == c_wavelengths.size() && valid_permutation(vxn_a_order, na) &&
            valid_permutation(vxn_c_order, nc)) {
            std::vector<std::size_t> inv_a(na), inv_c(nc);
            // The inverse is needed because the orders map a stored position to an instrument
            // channel, while the columns are walked by channel. With vxn_a_order {2, 0, 1} the
            // inverse is {1, 2, 0}, so the first a column takes stored value 1, the next 2 and the
            // last 0.
            for (std::size_t p = 0; p < na; ++p) inv_a[static_cast<std::size_t>(vxn_a_order[p])] = p;
            for (std::size_t p = 0; p < nc; ++p) inv_c[static_cast<std::size_t>(vxn_c_order[p])] = p;
            std::size_t ka = 0, kc = 0;
            // Two counters run separately since a and c channels may be interleaved. Neither can
            // pass its end: na and nc were counted from this same column_is_a.
            for (bool is_a : column_is_a) cols.push_back(is_a ? Column{true, inv_a[ka++]} : Column{false, inv_c[kc++]});
            return cols;
        }
    }
    column_is_a.assign(c_wavelengths.size(), false);
    column_is_a.resize(c_wavelengths.size() + a_wavelengths.size(), true);
    for (std::size_t i = 0; i < c_wavelengths.size(); ++i) cols.push_back({false, i});
    for (std::size_t i = 0; i < a_wavelengths.size(); ++i) cols.push_back({true, i});
    return cols;
}

// Writes one line for each entry of rows, which must be valid sample numbers; qc must cover those
// samples and carried must index history.columns. The column order here has to stay the same as
// the label order in processed_header. A failed stream ends the writing without an exception, so
// the caller has to look at the stream; a progress callback that returns false ends it with
// vx::Cancelled.
void VXH_Data::write_data(std::ostream& out, const std::vector<std::size_t>& rows, bool apply_corrections,
                          bool ctd_columns, const std::vector<Column>& cols, bool chl_column,
                          const vx::Progress& progress, bool fit_column, const vx::core::QcResult* qc,
                          const vx::core::ProductColumns* products, const std::vector<std::size_t>* carried) const {
    if (rows.empty()) return;
    std::optional<Corrector> corr;
    if (apply_corrections) corr.emplace(*this, false);
    const auto& ctd = ctd_per_sample.records;
    const auto& fitted = fitted_per_sample.records;
    const auto& residual = fit_state.residual;

    // Formatting dominates; blocks of lines are formatted on every core and written in order.
    // Each number goes straight into the block's buffer, which has room for a whole line
    // before the line starts.
    // Time, the spectra, temp, saln and pres, Chl_a, T_fit and T_fit_res, and the flags.
    const std::size_t line_room =
        (cols.size() + 7 + (qc ? 1 + vx::core::qc_test_count : 0) + (products ? products->names.size() : 0) +
         (carried ? carried->size() : 0)) *
            (vx::num_buf + 1) +
        1;
    auto format_block = [&](std::size_t from, std::size_t to, TextBlock& buf) {
        // Only the length is reset; the memory is kept, so a buffer soon stops growing as blocks
        // pass through it.
        buf.used = 0;
        // Each call has its own scratch sample because several threads share the one Corrector.
        // The view s points into it and holds just until the next sample is corrected.
        vxh_data scratch;
        for (std::size_t r = from; r < to; ++r) {
            std::size_t n = rows[r];
            if (corr) corr->correct(n, scratch);
            const vx::core::SampleView s = corr ? vx::core::SampleView(scratch) : samples[n];
            char* p = buf.room(line_room);
            p = put_g10(p, s.time_ms);
            const std::size_t na = s.a.size(), nc = s.c.size();
            for (const Column& col : cols) {
                const bool has = col.index < (col.is_a ? na : nc);
                p = put_g10(p, has ? (col.is_a ? s.a : s.c)[col.index] : nan_v);
            }
            if (ctd_columns) {
                bool has = n < ctd.size();
                p = put_g10(p, has ? ctd[n].temperature : nan_v);
                p = put_g10(p, has ? ctd[n].salinity : nan_v);
                p = put_g10(p, has ? ctd[n].pressure : nan_v);
            }
            if (chl_column) p = put_g10(p, chl_a(n));
            if (fit_column) {
                p = put_g10(p, n < fitted.size() ? fitted[n].temperature : nan_v);
                p = put_g10(p, n < residual.size() ? residual[n] : nan_v);
            }
            if (products)
                for (const auto& column : products->values) p = put_g10(p, n < column.size() ? column[n] : nan_v);
            // The flags are indexed by sample number with no bounds test, unlike the other
            // per-sample lists; write_processed compares the sizes before it comes here.
            if (qc) p = put_flags(p, *qc, n);
            if (carried)
                for (std::size_t k : *carried) {
                    const std::vector<double>& v = history.columns[k].values;
                    p = put_g10(p, n < v.size() ? v[n] : nan_v);
                }
            *p++ = '\n';
            // Stored as an offset after every finished line, so that if room moves the buffer for
            // the next line, this one is copied along.
            buf.used = static_cast<std::size_t>(p - buf.data.get());
        }
    };

    const std::size_t block = 512;
    // Rounds up so that a part block counts: 1300 rows make (1300 + 511) / 512 = 3 blocks, the
    // last being rows 1024 to 1299.
    const std::size_t blocks = (rows.size() + block - 1) / block;
    auto block_rows = [&](std::size_t b) { return std::pair(b * block, std::min(rows.size(), (b + 1) * block)); };
    // This thread's copy of the text into the file slows as more threads use the memory beside
    // it, and the file is done only when the copy is: about three fifths of the cores format
    // (nine of fifteen here wrote the bench cast 10 ms sooner than eight, and fourteen 20 ms
    // later).
    // Within the thread limit: one thread formats here alone, two have one worker beside the writer.
    const std::size_t hw = vx::core::thread_limit();
    // Up to 2048 rows fill at most four blocks and are formatted on this thread alone. Beyond
    // that, a limit of 15 gives 9 workers, 32 gives 19 cut to 12, and 2 gives 1 raised to 2 and
    // then held to 1 by hw - 1, which leaves a thread for the writer.
    const std::size_t workers = blocks > 4 && hw > 1 ? std::min(std::clamp<std::size_t>(hw * 3 / 5, 2, 12), hw - 1) : 0;
    if (workers == 0) {
        TextBlock buf;
        for (std::size_t b = 0; b < blocks; ++b) {
            auto [from, to] = block_rows(b);
            format_block(from, to, buf);
            out.write(buf.data.get(), static_cast<std::streamsize>(buf.used));
            if (!out) return;
            if (progress && !progress(to, rows.size())) throw vx::Cancelled();
        }
        return;
    }

    // The workers take the next block as they come free and format it into a ring of buffers;
    // this thread writes the buffers in file order as they fill, while the workers go on. No
    // worker waits for another, and none is started more than once.
    const std::size_t ring = 2 * workers + 2;
    std::vector<TextBlock> bufs(ring);
    // SIZE_MAX is no block's number. Starting from zero would make buffer 0 look as if it already
    // held block 0, and the writer would take it empty.
    std::vector<std::size_t> filled(ring, SIZE_MAX);  // which block each buffer holds, once formatted
    std::mutex m;
    std::condition_variable changed;
    // Both counts, stop, error and filled are shared between the threads and are changed under m.
    // claimed is the next block to hand out; written is the number of blocks already passed to the
    // stream.
    std::size_t claimed = 0, written = 0;
    bool stop = false;
    std::exception_ptr error;
    auto work = [&] {
        for (;;) {
            std::size_t b;
            {
                std::unique_lock lock(m);
                // A buffer is free again once the block it held is written.
                changed.wait(lock, [&] { return stop || claimed == blocks || claimed < written + ring; });
                // Tested again after the wait because the same condition also wakes a worker that
                // has nothing left to do, either at the end or after a failure.
                if (stop || claimed == blocks) return;
                b = claimed++;
            }
            try {
                auto [from, to] = block_rows(b);
                // Formatting runs without the lock, which is what lets the workers run side by
                // side. The claim makes this buffer the worker's own until filled names the block.
                format_block(from, to, bufs[b % ring]);
            } catch (...) {
                std::lock_guard lock(m);
                // The first exception is kept for the writing thread to throw again. Setting stop
                // wakes the other workers, which would otherwise wait for buffers that are never
                // freed.
                if (!error) error = std::current_exception();
                stop = true;
                changed.notify_all();
                return;
            }
            std::lock_guard lock(m);
            // Setting this under the lock is also what makes the finished text visible to the
            // writing thread, which reads filled under the same lock.
            filled[b % ring] = b;
            changed.notify_all();
        }
    };
    vx::core::TaskPool pool(workers);
    std::vector<std::future<void>> running;
    // Must run on every way out once workers may have started, since they hold references to this
    // function's locals. It waits without collecting results, because a worker's failure travels
    // through error instead.
    auto finish = [&] {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        changed.notify_all();
        for (auto& r : running) r.wait();
        running.clear();
    };
    try {
        // Inside the try so that if a submit throws, the workers already started are stopped and
        // waited for before the exception leaves.
        for (std::size_t w = 0; w < workers; ++w) running.push_back(pool.submit(work));
        for (std::size_t b = 0; b < blocks; ++b) {
            {
                std::unique_lock lock(m);
                // Waits for this very block and not for whichever is ready first, which keeps the
                // file in row order even when later blocks are formatted sooner. An error also
                // ends the wait, as the block may then never come.
                changed.wait(lock, [&] { return error || filled[b % ring] == b; });
                if (error) break;
            }
            const TextBlock& text = bufs[b % ring];
            out.write(text.data.get(), static_cast<std::streamsize>(text.used));
            if (!out) break;
            {
                std::lock_guard lock(m);
                // Moved on only after the write, because from here a worker may overwrite the
                // buffer.
                written = b + 1;
            }
            changed.notify_all();
            // Called on this thread with the lock released, so a slow callback does not hold up
            // workers that still have free buffers.
            if (progress && !progress(block_rows(b).second, rows.size())) throw vx::Cancelled();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // Read without the lock, since finish has waited for all the workers. Blocks before the
    // failure may already have been passed to the stream.
    if (error) std::rethrow_exception(error);
}

// An empty selection means every sample. Otherwise the order and any repeats are kept, so a sample
// listed twice is written, or averaged, twice. With 10 samples, number 10 is refused.
std::vector<std::size_t> VXH_Data::selected_rows(const std::vector<std::size_t>& selection) const {
    std::vector<std::size_t> rows = selection;
    if (rows.empty()) {
        rows.resize(samples.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    }
    for (std::size_t n : rows)
        if (n >= samples.size())
            throw Error("Sample " + std::to_string(n) + " does not exist; the data hold " +
                        std::to_string(samples.size()) + " samples.");
    return rows;
}

// Averages each channel over the chosen samples, uncorrected: 0.10 and 0.14 give 0.12. One sample
// with a NaN or too short a spectrum makes that channel's mean NaN, while the other channels keep
// theirs. No samples at all is an error, which also avoids dividing by zero.
VXH_Data::vxh_data VXH_Data::blank_mean(const std::vector<std::size_t>& selection) const {
    const std::vector<std::size_t> rows = selected_rows(selection);
    if (rows.empty()) throw Error("No samples were selected to average.");
    vxh_data mean;
    mean.a.assign(a_wavelengths.size(), 0.0);
    mean.c.assign(c_wavelengths.size(), 0.0);
    for (std::size_t n : rows) {
        const vx::core::SampleView s = samples[n];
        for (std::size_t i = 0; i < mean.a.size(); ++i) mean.a[i] += i < s.a.size() ? s.a[i] : nan_v;
        for (std::size_t i = 0; i < mean.c.size(); ++i) mean.c[i] += i < s.c.size() ? s.c[i] : nan_v;
    }
    const double count = static_cast<double>(rows.size());
    for (double& v : mean.a) v /= count;
    for (double& v : mean.c) v /= count;
    return mean;
}

void VXH_Data::write_lines(std::ostream& out, const std::vector<std::size_t>& selection,
                           const vx::core::LineOptions& options, const vx::Progress& progress) {
    const std::vector<std::size_t> rows = selected_rows(selection);
    std::vector<Column> cols = output_columns(options.instrument_order);
    write_data(out, rows, options.apply_corrections, options.ctd_columns, cols, options.chl_column, progress,
               options.fit_column, options.qc, options.products, options.carried);
}

std::optional<vx::core::UtcMs> VXH_Data::utc_at(double time_ms) const {
    if (!utc_index.empty()) return utc_index.at(time_ms);
    // The finite test has to come before llround, whose result is unspecified for NaN or infinity,
    // and the empty test before samples[0] is read.
    if (!start_utc || samples.empty() || !std::isfinite(time_ms)) return std::nullopt;
    // With no index, time is counted from the first sample: if that is at 1000 ms, a time of
    // 3500.4 ms lies 2500 ms after start_utc. A time before the first sample gives an earlier
    // moment.
    return *start_utc + static_cast<vx::core::UtcMs>(std::llround(time_ms - samples[0].time_ms));
}

void VXH_Data::write_raw_header(std::ostream& out, std::optional<double> first_time_ms) {
    std::string h = release_line;
    if (simulated) h = h + "; " + simulated_mark + simulated_note;
    // With a first time given, the mark is that sample's moment; if it can't be worked out the
    // mark is left off, and the start of the whole data is not put in its place.
    if (const auto utc = first_time_ms ? utc_at(*first_time_ms) : start_utc)
        h = h + "; " + start_utc_mark + vx::core::format_utc(*utc);
    h += '\n';
    std::size_t keep = header_lines.size();
    // For file type 1 the last two held lines are dropped because the bin size line and the label
    // line are written anew below. The guard keeps a header of fewer than two lines from wrapping
    // round to a huge count.
    if (file_type == 1) keep = keep >= 2 ? keep - 2 : 0;
    for (std::size_t i = 0; i < keep; ++i) {
        h += header_lines[i];
        h += '\n';
    }
    std::vector<Column> cols = output_columns(true);
    // A nine-wavelength header from a text file has no channel lines; without them the file
    // could not be read back.
    if (file_type == 2 && header_lines.size() < 9 + 18) {
        for (const Column& col : cols) {
            h += col.is_a ? 'a' : 'c';
            h += vx::fmt_g((col.is_a ? a_wavelengths : c_wavelengths)[col.index]);
            h += "\t\n";
        }
    }
    h += "1\t\t\t; acquisition bin size\n";
    if (file_type == 1) {
        h += "Time(ms)\t";
        for (const Column& col : cols) {
            h += col.is_a ? 'A' : 'C';
            h += vx::fmt_g((col.is_a ? a_wavelengths : c_wavelengths)[col.index]);
            h += '\t';
        }
        h += '\n';
    }
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
}

// Returns positions in history.columns, and the header and the data lines must be given the same
// list. The names built here have to match the labels in processed_header exactly: with a file
// holding Chl_a and one other column, a save that computes Chl_a keeps just the other, but a label
// spelled differently would appear twice.
std::vector<std::size_t> VXH_Data::carried_columns(bool chl_column, bool fit_column, bool qc_columns,
                                                   const std::vector<std::string>& product_columns) const {
    // A column this save writes anew replaces the file's own of that name.
    std::vector<std::string> anew = product_columns;
    if (chl_column) anew.emplace_back("Chl_a");
    if (fit_column) anew.insert(anew.end(), {"T_fit", "T_fit_res"});
    if (qc_columns) {
        anew.emplace_back("qc_flag");
        for (std::size_t t = 0; t < vx::core::qc_test_count; ++t)
            anew.push_back(std::string("qc_") + vx::core::qc_test_name(static_cast<vx::core::QcTest>(t)));
    }
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < history.columns.size(); ++k)
        if (std::find(anew.begin(), anew.end(), history.columns[k].label) == anew.end()) kept.push_back(k);
    return kept;
}

std::string VXH_Data::first_label() const {
    return history.first_label.empty() ? std::string("Time(ms)") : history.first_label;
}

// A file's own environment labels bring the columns back even when the caller did not ask for
// them.
bool VXH_Data::env_columns(bool ctd_columns) const {
    return (ctd_columns && ctd_merged) || !history.env_labels.empty();
}

// Builds the header with one line for each fact, in fixed places: a correction that is off or a
// file that was not used leaves an empty or a "No ... file" line, never a line fewer. Code added
// here must keep that count, twenty before the label line.
std::string VXH_Data::processed_header(bool ctd, bool chl_column, std::string_view binning,
                                       std::string_view first_label, bool fit_column,
                                       std::optional<double> first_time_ms,
                                       std::optional<std::size_t> small_b, bool qc_columns,
                                       const std::vector<std::string>& product_columns,
                                       std::string_view env_labels,
                                       const std::vector<std::size_t>* carried) const {
    const vx::core::CorrectionSettings& s = corrections;
    std::vector<std::string> lines;
    lines.reserve(20);
    auto line = [&](std::string text) { lines.push_back(std::move(text)); };
    line("Output of vxh/vxn data");
    line(release_line);
    line("This file was created from the following files:");
    // Readers skip the header by its count of lines; the label names the model of the data.
    line((model() == vx::core::MeterModel::vxn ? "VXN file: " : "VXH file: ") + escaped_name(data_path));
    line(ctd_merged ? "CTD file: " + escaped_name(ctd_raw.path) : std::string("No CTD file used."));
    line(water_loaded ? "Water file: " + escaped_name(water_path) : std::string("No Water file used."));
    // Line 7: the CTD time lag, and the mark of data from the simulated meter.
    std::string line7 = ctd_merged && ctd_lag_ms ? "CTD time lag: " + vx::fmt_g(*ctd_lag_ms, 10) + " ms" : std::string();
    if (ctd_merged && ctd_merge == vx::core::CtdMerge::linear)
        line7 += (line7.empty() ? "" : "; ") + std::string("CTD values interpolated linearly, gaps over ") +
                 vx::fmt_g(ctd_max_gap_ms / 1000.0) + " s left out.";
    if (simulated) line7 += (line7.empty() ? "" : "; ") + std::string(simulated_mark) + simulated_note + ".";
    line(line7);
    line(std::string(binning));
    line("Factory Calibration temperature: " + vx::fmt_g(factory_cal_temp));
    line(s.apply_water ? "Field Water Calibration temperature: " + vx::fmt_g(water_cal_temp) : std::string());
    using vx::core::EnvSource;
    using vx::core::ScatMethod;
    switch (vx::core::checked(s.temp_source, vx::core::temp_source_refused)) {
    case EnvSource::constant: line("Using constant temperature " + vx::fmt_f(s.const_temp, 1) + " degrees."); break;
    case EnvSource::ctd: line("Using CTD file for temperature."); break;
    case EnvSource::onboard: line("Using onboard sensors for temperature."); break;
    case EnvSource::fitted: line("Using fitted temperature."); break;
    }
    switch (vx::core::checked(s.saln_source, vx::core::saln_source_refused)) {
    case EnvSource::constant: line("Using constant salinity " + vx::fmt_f(s.const_saln, 1) + " psu."); break;
    case EnvSource::ctd: line("Using CTD file for salinity."); break;
    case EnvSource::onboard: line("Using onboard sensors for salinity."); break;
    case EnvSource::fitted: line("Using fitted salinity."); break;
    }
    line(s.apply_temp ? "Temperature correction applied." : "");
    line(s.apply_saln ? "Salinity correction applied." : "");
    line(s.apply_water ? "Water file subtraction applied." : "");
    std::string scat;
    if (s.apply_scat) {
        vx::core::checked(s.scat_method, vx::core::scat_method_refused);
        std::string at = vx::fmt_f(scat_ref_wl_a(), 1);
        if (s.scat_method == ScatMethod::baseline) scat = "Scattering correction by baseline subtraction applied at " + at + " nm";
        else if (s.scat_method == ScatMethod::proportional) {
            scat = "Scattering correction by proportional subtraction applied at " + at + " nm";
            // The caller passes the count when it writes only some samples, so that the sentence
            // is true of that file; otherwise all the data are counted.
            const std::size_t left = small_b ? *small_b : small_b_samples(*this);
            if (left)
                scat += ", except to " + std::to_string(left) + (left == 1 ? " sample" : " samples") +
                        " with |b| there below " + vx::fmt_g(min_b) + " m-1";
        }
        else if (s.scat_method == ScatMethod::fraction)
            scat = "Scattering correction by fixed fraction (" + vx::fmt_g(s.scat_fraction * 100.0) + "%) of b applied.";
    }
    line(scat);
    line(s.apply_scat && s.scat_skip_negative ? "Scattering corrections resulting in negative values not applied." : "");
    line(std::to_string(a_wavelengths.size()) + "\t\t ; number of wavelengths");
    // Both lists must hold something because the result of nearest_index is used at once as an
    // index.
    if (chl_column && !a_wavelengths.empty() && !c_wavelengths.empty()) {
        line("Calculated ChlA by ( a(" + vx::fmt_g(a_wavelengths[nearest_index(chl_wavelengths[2], a_wavelengths)]) +
             ") - a(" + vx::fmt_g(a_wavelengths[nearest_index(chl_wavelengths[1], a_wavelengths)]) + ") ) / c(" +
             vx::fmt_g(c_wavelengths[nearest_index(chl_wavelengths[3], c_wavelengths)]) + ")");
    } else {
        line("");
    }
    const auto utc = first_time_ms ? utc_at(*first_time_ms) : start_utc;
    line(utc ? start_utc_mark + vx::core::format_utc(*utc) : std::string());

    // A processed file's samples saved again: its own record first, then what this save did.
    const bool own_ctd = ctd_merged && !ctd_raw.records.empty();
    if (history.present()) {
        bool chl_carried = false;
        if (carried)
            for (std::size_t k : *carried) chl_carried = chl_carried || history.columns[k].label == "Chl_a";
        // Its values are never corrected again (Corrector leaves a processed file's samples as
        // they are): the corrections ticked now are not claimed.
        const bool corrects = !is_processed;
        const vx::core::SaveDid did{.ctd = own_ctd, .water = water_loaded, .temp = corrects && s.apply_temp,
                                    .saln = corrects && s.apply_saln, .water_applied = corrects && s.apply_water,
                                    .scat = corrects && s.apply_scat, .chl = chl_column};
        lines = vx::core::merged_header(history, lines, did, escaped_name(data_path), chl_carried);
    }
    std::string h;
    for (const std::string& l : lines) h.append(l).append("\n");
    h.append(first_label).append("\t");
    put_labels(h, c_wavelengths, 'c');
    put_labels(h, a_wavelengths, 'a');
    if (ctd) {
        // The caller's labels come first, then the file's own if no CTD data were merged over
        // them, then the default names. Whichever is taken must name three columns, as write_data
        // puts three values there.
        if (!env_labels.empty()) h += env_labels;
        else if (!own_ctd && !history.env_labels.empty()) h += history.env_labels;
        else h += "temp\tsaln\tpres\t";
    }
    if (chl_column) h += "Chl_a\t";
    if (fit_column) h += "T_fit\tT_fit_res\t";
    for (const std::string& name : product_columns) h.append(name).append("\t");
    if (qc_columns) {
        h += "qc_flag\t";
        for (std::size_t t = 0; t < vx::core::qc_test_count; ++t)
            h.append("qc_").append(vx::core::qc_test_name(static_cast<vx::core::QcTest>(t))).append("\t");
    }
    // Last in the line, as in write_data; moving it in one place alone would put values under the
    // wrong labels.
    if (carried)
        for (std::size_t k : *carried) h.append(history.columns[k].label).append("\t");
    h += '\n';
    return h;
}

void VXH_Data::write_processed(const std::string& path, bool ctd_columns, bool chl_column,
                               const vx::Progress& progress, const vx::core::QcResult* qc,
                               const vx::core::ProductColumns* products) {
    // Checked before the file is opened, and needed because write_data looks up flags by sample
    // number without a test.
    if (qc && qc->aggregate.size() != samples.size())
        throw Error("The quality flags are of " + std::to_string(qc->aggregate.size()) + " samples, the data of " +
                    std::to_string(samples.size()) + ".");
    vx::OutFile file(path);
    const bool ctd = env_columns(ctd_columns);
    // The temperature each sample was corrected with, when the spectra chose it.
    const bool fit_column = corrections.temp_source == vx::core::EnvSource::fitted && !is_processed;
    const std::vector<std::string> names = products ? products->names : std::vector<std::string>{};
    const std::vector<std::size_t> carried = carried_columns(chl_column, fit_column, qc != nullptr, names);
    std::string h = processed_header(ctd, chl_column, {}, first_label(), fit_column, {}, std::nullopt, qc != nullptr,
                                     names, {}, &carried);
    file.stream().write(h.data(), static_cast<std::streamsize>(h.size()));
    file.expect(text_bytes(*this));
    // The empty selection stands for all samples. The options repeat what the header was built
    // from, so each label has its column; commit is reached only if nothing has thrown.
    write_lines(file.stream(), {},
                {.apply_corrections = true, .ctd_columns = ctd, .chl_column = chl_column, .fit_column = fit_column,
                 .products = products, .qc = qc, .carried = &carried},
                progress);
    file.commit();
}

void VXH_Data::save_raw_text(const std::string& path, const vx::Progress& progress) {
    vx::OutFile file(path);
    write_raw_header(file.stream());
    file.expect(text_bytes(*this));
    write_lines(file.stream(), {}, {.instrument_order = true}, progress);
    file.commit();
}

void VXH_Data::write_selected(const std::string& path, const std::vector<std::size_t>& selection) {
    std::optional<double> first;
    // The time of the first row written, which need not be the earliest. A number out of range is
    // left for selected_rows to report.
    if (!selection.empty() && selection.front() < samples.size()) first = samples[selection.front()].time_ms;
    if (history.present()) {
        // A processed file has no meter header to write a raw file with: its chosen samples
        // are a processed file again, with its columns and its record.
        const std::vector<std::size_t> rows = selected_rows(selection);
        vx::OutFile file(path);
        const bool ctd = env_columns(true);
        const bool fit_column = corrections.temp_source == vx::core::EnvSource::fitted && !is_processed;
        const std::vector<std::size_t> carried = carried_columns(false, fit_column, false, {});
        const std::string h = processed_header(ctd, false, {}, first_label(), fit_column, first,
                                               small_b_samples(*this, &rows), false, {}, {}, &carried);
        file.stream().write(h.data(), static_cast<std::streamsize>(h.size()));
        write_lines(file.stream(), rows,
                    {.apply_corrections = true, .ctd_columns = ctd, .fit_column = fit_column, .carried = &carried});
        file.commit();
        return;
    }
    vx::OutFile file(path);
    write_raw_header(file.stream(), first);
    write_lines(file.stream(), selection, {.apply_corrections = true, .instrument_order = true});
    file.commit();
}

void VXH_Data::write_water_file(const std::string& path, const std::vector<std::size_t>& selection,
                                double water_temp) {
    vx::OutFile file(path);
    std::string h = release_line;
    h += "\nWater Calibration File: 1.0\n";
    h += "This file was created on ";
    h += vx::clock_text(vx::local_time(std::time(nullptr)));
    h += "Serial Number: " + std::to_string(serial_number) + "\n";
    h += "Water Calibration Temperature: " + vx::fmt_g(water_temp) + "\n";
    h += "Number of wavelengths: " + std::to_string(a_wavelengths.size()) + "\n";
    h += "0\t";
    put_labels(h, c_wavelengths, 'c');
    put_labels(h, a_wavelengths, 'a');
    h += '\n';
    // An average of no samples throws here, before commit.
    const vxh_data mean = blank_mean(selection);
    h += "0\t";
    // Asks for the plain order, all c and then all a, to match the two put_labels calls above.
    for (const Column& col : output_columns(false)) put_g10(h, (col.is_a ? mean.a : mean.c)[col.index]);
    file.stream().write(h.data(), static_cast<std::streamsize>(h.size()));
    file.commit();
}

// Made to be called again and again as samples arrive: the return value is the next call's from.
// With 130 samples and from = 100 it writes samples 100 to 129 and returns 130; with nothing new
// it writes nothing.
std::size_t VXH_Data::write_raw_lines(std::ostream& out, std::size_t from) {
    if (from >= samples.size()) return samples.size();
    std::vector<std::size_t> rows(samples.size() - from);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = from + i;
    write_data(out, rows, false, false, output_columns(true), false, {});
    // write_data returns quietly when the stream fails, so without this test the caller would
    // count the lines as written and go on past them.
    if (!out) vx::throw_write_failed("the raw data file");
    return samples.size();
}
