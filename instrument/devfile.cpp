// Loading and writing device files.

#include "devfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string_view>

#include "error.h"
#include "line_reader.h"
#include "numfmt.h"
#include "out_file.h"
#include "vxh_data.h"

using vx::Error;

namespace {

// The two table texts differ only in the closing full stop, so the text thrown tells which model's
// table failed.
const char* const bins_misidentified = "Number of temperature bins misidentified in devfile.";
const char* const vxh_table_error = "Unexpected error in devfile.";
const char* const vxn_table_error = "Unexpected error in devfile";

// Tokens separated by runs of tabs (strtok with a tab as the only delimiter).
class TabFields {
public:
    explicit TabFields(std::string_view s) : s_(s) {}
    // A run of tabs counts as one separator, so no field comes out empty: "\tA\t\tB" gives A, then
    // B, then false. tok is a view into the caller's text, which must outlive it, and it is left
    // as it was when false is returned.
    bool next(std::string_view& tok) {
        std::size_t i = 0, n = s_.size();
        while (i < n && s_[i] == '\t') ++i;
        if (i == n) {
            s_ = {};
            return false;
        }
        std::size_t j = i;
        while (j < n && s_[j] != '\t') ++j;
        tok = s_.substr(i, j - i);
        // The tab that ended the field stays at the front; the next call skips it with the rest of
        // its run.
        s_ = s_.substr(j);
        return true;
    }
    std::string_view rest() const { return s_; }

private:
    std::string_view s_;
};

// 1e39 becomes infinity instead of an undefined cast. A NaN fails both comparisons and goes
// through the cast as a NaN.
float to_float(double v) {
    // A double beyond float's range has no float value; saturate as the C library does.
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

// The letter at the front of a field, after leading blanks, followed directly by a number.
bool lettered_number(std::string_view field, char letter, double& out) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    if (i == field.size() || field[i] != letter) return false;
    // With letter 'C', "C412.5" gives 412.5 and "c412.5" is refused, since the case must match.
    // The scan works on a local view, so whatever follows the number is not looked at.
    std::string_view rest = field.substr(i + 1);
    return vx::scan_double(rest, out);
}

// The bins line: the first value ends at a space or tab, the later ones at tabs only. Stops
// after `wanted` values, so a huge bin count costs no more than the line holds.
std::size_t read_bins(std::string_view line, std::uint32_t wanted, std::vector<double>& bins) {
    std::size_t i = 0, n = line.size();
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A blank line counts as no value at all, which the caller refuses even for a bin count of 0.
    if (i == n) return 0;
    std::size_t j = i;
    while (j < n && line[j] != ' ' && line[j] != '\t') ++j;
    // The first value is counted before it is known to be wanted: with `wanted` 0 the result is 1
    // and bins stays empty.
    std::size_t found = 1;
    std::string_view first = line.substr(i, j - i);
    // Each value needs at least one character and one separator.
    bins.reserve(std::min<std::size_t>(wanted, n / 2 + 1));
    if (wanted > 0) bins.push_back(vx::token_value(first));
    // Starts just past the separator that ended the first value: "10 12.5\t15" leaves "12.5\t15",
    // so three wanted values give 10, 12.5 and 15.
    TabFields rest(j < n ? line.substr(j + 1) : std::string_view{});
    std::string_view tok;
    while (found < wanted && rest.next(tok)) {
        bins.push_back(vx::token_value(tok));
        ++found;
    }
    return found;
}

}  // namespace

// The file is read by position: a header line whose number does not parse still uses up its place,
// so the lines after it stay aligned. The tables depend on the bin count read before them. A throw
// part-way leaves the object partly filled; file_path is set last, once the rest has been read.
void devfile::load(const std::string& path) {
    devfile_lines.clear();
    // Everything a load appends to starts empty: a devfile loaded twice holds the second file's
    // wavelengths only.
    c_wavelengths.clear();
    a_wavelengths.clear();
    raw_a_wavelengths.clear();
    raw_c_wavelengths.clear();
    line_is_a.clear();
    c_offsets.clear();
    a_offsets.clear();
    raw_a_offsets.clear();
    raw_c_offsets.clear();
    temp_adjustments_a.clear();
    temp_adjustments_c.clear();
    raw_temp_adjustments_a.clear();
    raw_temp_adjustments_c.clear();

    std::unique_ptr<LineReader> in;
    try {
        in = std::make_unique<LineReader>(path);
    } catch (const std::exception&) {
        throw Error("Unable to open device file");
    }
    if (!in->is_open()) throw Error("Unable to open devfile.\n" + in->open_problem());

    // A line past the end of the file reads as empty and is not recorded.
    auto next_line = [&]() -> std::string_view {
        std::string_view l;
        if (!in->next(l)) return {};
        devfile_lines.emplace_back(l);
        // The view points into the stored string. The next call may make the vector grow and move
        // its strings, and a short string's characters move with it, so a line has to be used up
        // before the next one is asked for.
        return devfile_lines.back();
    };

    std::string_view l = next_line();
    {
        std::string_view s = l;
        vx::skip_space(s);
        std::size_t e = 0;
        while (e < s.size() && s[e] != ' ' && s[e] != '\t') ++e;
        model_word.assign(s.substr(0, e));
    }
    // Compared with case from the line's very first character, not with model_word, which skips
    // leading blanks. An empty file gives an empty line here and ends in the throw.
    if (l.substr(0, 3) == "VXH") model = vx::core::MeterModel::vxh;
    else if (l.substr(0, 3) == "VXN") model = vx::core::MeterModel::vxn;
    else throw Error("This file does not seem to be an VXN or VXH devfile.");
    const bool vxh = model == vx::core::MeterModel::vxh;

    long v = 0;
    double d = 0;
    std::string_view s = next_line();
    // The first model's number is hexadecimal with a fixed offset taken off: 53000141 gives 0x141,
    // which is 321. The other model's is plain decimal.
    if (vxh) {
        // Wrapping arithmetic: a number past what a long holds reads as the largest one, which
        // the offset must not overflow.
        if (vx::scan_long(s, v, 16))
            serial_number = static_cast<std::int32_t>(static_cast<unsigned long>(v) - 0x53000000UL);
    } else if (vx::scan_long(s, v, 10)) {
        serial_number = static_cast<std::int32_t>(v);
    }

    s = next_line();
    if (vx::scan_long(s, v, 0)) third_line_value = static_cast<std::int32_t>(v);

    s = next_line();
    // The number is the line's second word. Both branches set both fields, so a second load cannot
    // keep the first file's temperature or flag.
    if (vx::skip_word(s) && vx::scan_double(s, d)) {
        factory_cal_temp = to_float(d);
        factory_cal_missing = false;
    } else {
        factory_cal_temp = 0.0f;
        factory_cal_missing = true;
    }

    s = next_line();
    // The first scan moves s past its number, so the second scan finds the next one; it is tried
    // only when the first succeeded.
    if (vx::scan_double(s, d)) {
        fifth_line_values[0] = to_float(d);
        if (vx::scan_double(s, d)) fifth_line_values[1] = to_float(d);
    }

    s = next_line();
    if (vx::scan_long(s, v, 10)) baud_rate = static_cast<std::int32_t>(v);

    s = next_line();
    if (vx::scan_double(s, d)) path_length = d;

    // The nine-wavelength file has no count line. Reading one there would shift the bin count and
    // everything below it by a line.
    long wavelengths = 9;
    if (vxh) {
        wavelengths = 0;
        s = next_line();
        if (vx::scan_long(s, v, 10)) wavelengths = static_cast<std::int32_t>(v);
    }

    s = next_line();
    // A negative count wraps to a huge one (-1 becomes 4294967295), which the bins line cannot
    // satisfy, so the load fails there.
    if (vx::scan_long(s, v, 10)) num_tempbins = static_cast<std::uint32_t>(v);
    const std::uint32_t nb = num_tempbins;

    temp_bins.clear();
    if (read_bins(next_line(), nb, temp_bins) < std::max<std::uint32_t>(nb, 1))
        throw Error(bins_misidentified);

    // Reads nb values from the fields, or fails with the table's text.
    auto read_row = [&](TabFields& f, std::vector<double>& out, const char* failure) {
        // Takes up the fields where the caller left them, so two calls in a row on the same
        // TabFields read two neighbouring rows. Appending exactly nb values per wavelength is what
        // lets row w be found at w * nb.
        std::string_view tok;
        for (std::uint32_t b = 0; b < nb; ++b) {
            if (!f.next(tok)) throw Error(failure);
            out.push_back(vx::token_value(tok));
        }
    };

    if (vxh) {
        for (long w = 0; w < wavelengths; ++w) {
            std::string_view line = next_line();
            TabFields f(line);
            std::string_view c_field, a_field, any, c_off, a_off;
            double cw = 0, aw = 0;
            // Five fields come before the adjustments, then nb for c and nb for a: with 3 bins a
            // line needs 11 fields. The third is stepped over, and the fields must be taken in
            // this order.
            if (!f.next(c_field) || !f.next(a_field) || !f.next(any) || !f.next(c_off) || !f.next(a_off) ||
                !lettered_number(c_field, 'C', cw) || !lettered_number(a_field, 'A', aw))
                throw Error(vxh_table_error);
            c_wavelengths.push_back(cw);
            a_wavelengths.push_back(aw);
            c_offsets.push_back(vx::token_value(c_off));
            a_offsets.push_back(vx::token_value(a_off));
            read_row(f, temp_adjustments_c, vxh_table_error);
            read_row(f, temp_adjustments_a, vxh_table_error);
        }
    } else {
        for (int k = 0; k < 18; ++k) {
            std::string_view line = next_line();
            if (line.empty()) throw Error(vxn_table_error);
            char letter = line[0];
            bool is_a = letter == 'a' || letter == 'A';
            if (!is_a && letter != 'c' && letter != 'C') throw Error(vxn_table_error);
            std::string_view after = line.substr(1);
            double w = 0;
            if (!vx::scan_double(after, w)) throw Error(vxn_table_error);
            TabFields f(line);
            std::string_view first, any, off;
            if (!f.next(first) || !f.next(any) || !f.next(off)) throw Error(vxn_table_error);
            // A tenth line for one channel is refused. With 18 lines and at most nine per channel,
            // both end with exactly nine, which the reordering below relies on.
            if ((is_a ? raw_a_wavelengths : raw_c_wavelengths).size() == 9) throw Error(vxn_table_error);
            (is_a ? raw_a_wavelengths : raw_c_wavelengths).push_back(w);
            (is_a ? raw_a_offsets : raw_c_offsets).push_back(vx::token_value(off));
            read_row(f, is_a ? raw_temp_adjustments_a : raw_temp_adjustments_c, vxn_table_error);
            line_is_a.push_back(is_a);
        }
        // Gives positions, not values: result[k] is the place in the file of the k-th smallest
        // wavelength. 650, 412, 510 gives 1, 2, 0. The stable sort keeps equal wavelengths in file
        // order.
        auto ascending = [](const std::vector<double>& raw) {
            std::vector<std::int32_t> order(raw.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::int32_t x, std::int32_t y) {
                return raw[static_cast<std::size_t>(x)] < raw[static_cast<std::size_t>(y)];
            });
            return order;
        };
        a_order = ascending(raw_a_wavelengths);
        c_order = ascending(raw_c_wavelengths);
        // One order moves a channel's wavelengths, offsets and adjustment rows together, so
        // position k means the same wavelength in each of them. The raw lists keep the file's
        // order.
        for (std::size_t k = 0; k < 9; ++k) {
            auto i = static_cast<std::size_t>(a_order[k]);
            auto j = static_cast<std::size_t>(c_order[k]);
            a_wavelengths.push_back(raw_a_wavelengths[i]);
            c_wavelengths.push_back(raw_c_wavelengths[j]);
            a_offsets.push_back(raw_a_offsets[i]);
            c_offsets.push_back(raw_c_offsets[j]);
            for (std::uint32_t b = 0; b < nb; ++b) {
                // Row i starts at i * nb: with 4 bins, row 2 is values 8 to 11.
                temp_adjustments_a.push_back(raw_temp_adjustments_a[i * nb + b]);
                temp_adjustments_c.push_back(raw_temp_adjustments_c[j * nb + b]);
            }
        }
    }

    // Nothing is parsed from the two lines after the table; reading them puts them in
    // devfile_lines when the file has them.
    next_line();
    next_line();
    file_path = path;
}

devfile::BinSpan devfile::bin_span(double t) const {
    BinSpan span;
    const std::size_t nb = num_tempbins;
    // The second test keeps the loop inside temp_bins if the public count and list disagree. The
    // span returned has valid false, which makes span_rows 0.
    if (nb == 0 || temp_bins.size() < nb) return span;
    span.valid = true;
    bool below = false;
    std::size_t k = 0;
    for (std::size_t b = 0; b < nb; ++b) {
        // An exact match needs no interpolation and returns at once, so the bins left for the
        // division below differ from t.
        if (temp_bins[b] == t) {
            span.lo = span.hi = b;
            return span;
        }
        // k ends as the last bin below t. With bins 10, 15, 20 and t = 17, k is 1 and f is (17 -
        // 15) / (20 - 15) = 0.4.
        if (temp_bins[b] < t) {
            k = b;
            below = true;
        }
    }
    if (!below) {
        // Colder than every bin (or no temperature at all): the first bin's value.
        span.lo = span.hi = 0;
    } else if (k + 1 < nb) {
        // Every bin after k is warmer than t, so the interval is never empty.
        span.lo = k;
        span.hi = k + 1;
        span.f = (t - temp_bins[k]) / (temp_bins[k + 1] - temp_bins[k]);
    } else {
        // Warmer than the last bin: its value is held, not extrapolated.
        span.lo = span.hi = nb - 1;
    }
    return span;
}

double devfile::temp_adjustment(bool channel_a, std::size_t w, double t) const {
    const BinSpan span = bin_span(t);
    // Covers both a position the table has no row for and a device file without bins, since
    // span_rows is 0 then. The row address below is formed only after this test.
    if (w >= span_rows(span, channel_a)) return 0.0;
    return span_value(span, (channel_a ? temp_adjustments_a : temp_adjustments_c).data() + w * num_tempbins);
}

namespace {

// Reached only before the writer's stream gets a byte and before commit(), which come at the very
// end.
[[noreturn]] void refuse(const std::string& why) { throw Error(why + ", so no device file was written."); }

// Nine values from 0 to 8 with no repeat. The writer uses them as indexes into arrays of nine and
// needs each place filled once.
bool is_permutation_of_9(const std::vector<int>& order) {
    if (order.size() != 9) return false;
    bool seen[9] = {};
    for (int k : order) {
        if (k < 0 || k > 8 || seen[k]) return false;
        seen[k] = true;
    }
    return true;
}

// One table line as the writer reads it: the words before the offsets are skipped except the
// last, which is kept as it stands; the rest is copied from the first value after the offsets.
struct TableLine {
    // word and rest are views into the header line parsed, which must stay in place while they are
    // used.
    std::string_view word;
    double offsets[2] = {0, 0};
    std::string_view rest;
};

// For "C412\tA412\t7\t0.31\t0.05\t\t1\t2" with 2 skipped and 2 offsets, word is "7", the offsets
// are 0.31 and 0.05, and rest is "1\t2". False means a word or an offset was missing; out may be
// partly filled by then.
bool parse_table_line(std::string_view s, int skipped, int offsets, TableLine& out) {
    for (int i = 0; i < skipped; ++i)
        if (!vx::skip_word(s)) return false;
    vx::skip_space(s);
    std::size_t e = 0;
    while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != '\r' && s[e] != '\n') ++e;
    if (e == 0) return false;
    out.word = s.substr(0, e);
    s.remove_prefix(e);
    for (int i = 0; i < offsets; ++i)
        if (!vx::scan_double(s, out.offsets[i])) return false;
    vx::skip_space(s);
    // Without a newline, find gives npos and substr keeps the whole remainder.
    std::size_t nl = s.find('\n');
    out.rest = s.substr(0, nl);
    return true;
}

}  // namespace

void write_dev_file(VXH_Data& data, const std::string& path, const std::vector<std::size_t>& selection) {
    vx::OutFile file(path);
    using vx::core::MeterModel;
    const MeterModel model = data.model();
    if (model == MeterModel::unknown) throw Error("Unable to determine file type!  This should not happen.");

    const std::size_t n = data.a_wavelengths.size();
    if (n == 0) refuse("The data set has no wavelengths");
    if (data.c_wavelengths.size() != n) refuse("The data set's a and c wavelength lists differ in length");
    if (selection.empty()) refuse("No sample is selected");
    for (std::size_t idx : selection)
        if (idx >= data.samples.size())
            refuse("Sample " + std::to_string(idx) + " is not in the data set (it holds " +
                   std::to_string(data.samples.size()) + ")");

    // The lines copied or rewritten below: 10 before the table, n wavelength lines and 1 after it,
    // or 9 + 18 + 2 = 29 for the nine-wavelength model. With n = 80 the first comes to 91.
    const std::size_t needed = model == MeterModel::vxh ? 10 + n + 1 : 29;
    const auto& lines = data.header_lines;
    if (lines.size() < needed) {
        std::string why = "The data set holds " + std::to_string(lines.size()) + " of the " +
                          std::to_string(needed) + " device-file lines a new device file is made from";
        if (model == MeterModel::vxn) why += " (a nine-wavelength text file does not keep its channel lines; they are kept during acquisition)";
        refuse(why);
    }
    if (model == MeterModel::vxn) {
        // Nine a columns out of 18 leave nine for c, so the counters ia and ic below stay within
        // the inverse arrays.
        std::size_t na = static_cast<std::size_t>(std::count(data.column_is_a.begin(), data.column_is_a.end(), true));
        if (n != 9 || data.column_is_a.size() != 18 || na != 9 || !is_permutation_of_9(data.vxn_a_order) ||
            !is_permutation_of_9(data.vxn_c_order))
            refuse("The data set does not record the nine-wavelength meter's channel order");
    }

    std::vector<double> mean_a(n, 0.0), mean_c(n, 0.0);
    for (std::size_t idx : selection) {
        VXH_Data::vxh_data s = data.correct_one_line(idx);
        if (s.a.size() < n || s.c.size() < n)
            refuse("Sample " + std::to_string(idx) + " does not have a value at every wavelength");
        // A NaN (a correction that needed a CTD value the sample has none of) would be an offset.
        for (std::size_t w = 0; w < n; ++w)
            if (!std::isfinite(s.a[w]) || !std::isfinite(s.c[w]))
                refuse("Sample " + std::to_string(idx) + " has a value that is not a number after the corrections (a "
                       "missing value, or a correction from the CTD where it has none at the sample's time)");
        for (std::size_t w = 0; w < n; ++w) {
            mean_a[w] += s.a[w];
            mean_c[w] += s.c[w];
        }
    }
    // Not zero, as an empty selection was refused above. A sample listed twice weighs twice in the
    // mean.
    const auto count = static_cast<double>(selection.size());
    for (std::size_t w = 0; w < n; ++w) {
        mean_a[w] /= count;
        mean_c[w] /= count;
    }

    std::string out;
    auto end_line = [&] { out += "\r\n"; };
    auto copy_line = [&](std::size_t i) {
        out += lines[i];
        end_line();
    };
    auto table_line = [&](std::size_t i, int skipped, int offsets, TableLine& t) {
        if (!parse_table_line(lines[i], skipped, offsets, t))
            refuse("Device-file line " + std::to_string(i + 1) + " of the data set (\"" + lines[i] +
                   "\") is not a wavelength line");
    };

    if (model == MeterModel::vxh) {
        for (std::size_t i = 0; i < 10; ++i) copy_line(i);
        for (std::size_t w = 0; w < n; ++w) {
            TableLine t;
            table_line(10 + w, 2, 2, t);
            out += "C" + vx::fmt_g(data.c_wavelengths[w]) + "\tA" + vx::fmt_g(data.a_wavelengths[w]) + "\t";
            out += t.word;
            // The corrected samples already include the old offset, so what is left of their mean
            // is taken from it: 0.31 with a mean of 0.04 becomes 0.27. c comes before a, as the
            // loader reads them; it takes the double tab as one separator.
            out += "\t" + vx::fmt_g(t.offsets[0] - mean_c[w]) + "\t" + vx::fmt_g(t.offsets[1] - mean_a[w]) + "\t\t";
            out += t.rest;
            end_line();
        }
        copy_line(10 + n);
    } else {
        // The orders give the file place of sorted position k; these turn that round, giving the
        // sorted position of a file place. An order starting 1, 2, 0 has an inverse starting 2, 0,
        // 1.
        std::size_t inv_a[9], inv_c[9];
        for (std::size_t k = 0; k < 9; ++k) {
            inv_a[data.vxn_a_order[k]] = k;
            inv_c[data.vxn_c_order[k]] = k;
        }
        for (std::size_t i = 0; i < 9; ++i) copy_line(i);
        std::size_t ia = 0, ic = 0;
        for (std::size_t j = 0; j < 18; ++j) {
            TableLine t;
            table_line(9 + j, 1, 1, t);
            const bool is_a = data.column_is_a[j];
            // The lines keep their order in the file, with the channels possibly mixed, so a and c
            // are counted apart. The count is the place within the channel, and the inverse turns
            // it into the index of the sorted wavelengths and means.
            const std::size_t k = is_a ? inv_a[ia++] : inv_c[ic++];
            out += is_a ? "A" + vx::fmt_g(data.a_wavelengths[k]) : "C" + vx::fmt_g(data.c_wavelengths[k]);
            out += "\t";
            out += t.word;
            out += "\t" + vx::fmt_g(t.offsets[0] - (is_a ? mean_a[k] : mean_c[k])) + "\t\t";
            out += t.rest;
            end_line();
        }
        copy_line(27);
        copy_line(28);
    }
    // The text is complete in memory before the first byte goes to the stream, so a refused line
    // cannot leave half a table in it. commit() comes last, after the write.
    file.stream().write(out.data(), static_cast<std::streamsize>(out.size()));
    file.commit();
}

vx::core::MeterModel DetectModel(const std::string& path) {
    using vx::core::MeterModel;
    constexpr MeterModel unknown = MeterModel::unknown;
    // A pipe or a device would hold the program or never end.
    if (!vx::core::input_problem(path).empty()) return unknown;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return unknown;
    char head[3] = {0, 0, 0};
    // Three bytes are enough to tell the models apart, and a shorter file is unknown. The file is
    // closed before the bytes are judged, so no return below leaves it open.
    std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::string_view first(head, got);
    if (got < 3) return unknown;
    if (vx::starts_with_nocase(first, "VXH")) return MeterModel::vxh;
    if (vx::starts_with_nocase(first, "VXN")) return MeterModel::vxn;
    return unknown;
}
