#include "ctd_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "error.h"
#include "line_reader.h"
#include "numfmt.h"
#include "task_pool.h"

namespace {

bool is_letter(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; }

// A field read as a number: all of it, and finite.
bool number_field(std::string_view field, double& v) {
    if (field.empty()) return false;
    std::string_view rest = field;
    return vx::scan_double(rest, v) && rest.empty() && std::isfinite(v);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A letter outside the fields that are numbers (an exponent, as in the bad flag -9.990e-29) or
// calendar times (ISO 8601 has its T and Z): words.
bool has_letter(std::string_view line) {
    if (std::none_of(line.begin(), line.end(), is_letter)) return false;
    bool letter = false;
    vx::core::for_each_ctd_field(line, [&](int, std::string_view f) {
        double v = 0;
        if (!letter && std::any_of(f.begin(), f.end(), is_letter) && !number_field(f, v) && !vx::core::parse_utc(f))
            letter = true;
    });
    return letter;
}

// Every field of the line that holds something is a number or a calendar time, and there is one.
bool numbers_only(std::string_view line) {
    bool any = false, other = false;
    vx::core::for_each_ctd_field(line, [&](int, std::string_view f) {
        if (f.empty()) return;
        double v = 0;
        if (number_field(f, v) || vx::core::parse_utc(f)) any = true;
        else other = true;
    });
    return any && !other;
}

// Which lines are the header: those beginning with * or # (a converted CTD file's, up to its
// *END*), and before the first data line every line with a letter. After it every line is data.
class CtdHeader {
public:
    // True for a header line.
    bool header(std::string_view line) {
        if (data_) return false;
        const std::string_view t = trim(line);
        if (t == "*END*") {
            data_ = true;
            return true;
        }
        if (!t.empty() && (t.front() == '*' || t.front() == '#')) {
            name_line(t);
            last_ = t;
            return true;
        }
        if (has_letter(line)) {
            last_ = t;
            return true;
        }
        data_ = true;
        return false;
    }
    // The column names of "# name N = short: description" lines, by N.
    std::vector<std::pair<long, std::string>> named;
    std::string last_;  // the last header line, for names in a plain file

private:
    void name_line(std::string_view t) {
        t.remove_prefix(1);
        t = trim(t);
        if (!vx::starts_with_nocase(t, "name ")) return;
        t.remove_prefix(5);
        long n = 0;
        if (!vx::scan_long(t, n, 10)) return;
        t = trim(t);
        if (t.empty() || t.front() != '=') return;
        t.remove_prefix(1);
        const std::string_view short_name = trim(t.substr(0, t.find(':')));
        if (!short_name.empty()) named.emplace_back(n, std::string(short_name));
    }
    bool data_ = false;
};

}  // namespace

namespace vx::core {

std::vector<std::string> ctd_column_names(const std::string& file) { return ctd_layout(file).names; }

CtdLayout ctd_layout(const std::string& file) {
    LineReader in(file);
    if (!in.is_open()) return {};
    CtdHeader h;
    std::string_view line;
    int fields = 0;
    for (std::uint64_t n = 0; in.next(line) && n < 100000; ++n) {
        if (h.header(line)) continue;
        fields = for_each_ctd_field(line, [](int, std::string_view) {});
        if (fields > 0) break;
    }
    CtdLayout layout;
    layout.fields = fields;
    std::vector<std::string>& names = layout.names;
    if (!h.named.empty()) {
        // Numbered from whatever the file counts from: the first is column 1.
        long first = h.named.front().first, last = first;
        for (const auto& [k, name] : h.named) first = std::min(first, k), last = std::max(last, k);
        if (last - first > 100000) return {{}, fields};
        names.resize(static_cast<std::size_t>(last - first + 1));
        for (const auto& [k, name] : h.named) names[static_cast<std::size_t>(k - first)] = name;
        return layout;
    }
    std::string_view titles = h.last_;
    while (!titles.empty() && (titles.front() == '#' || titles.front() == '*')) titles.remove_prefix(1);
    for_each_ctd_field(titles, [&](int, std::string_view f) { names.emplace_back(f); });
    if (fields == 0 || static_cast<int>(names.size()) != fields) names.clear();
    return layout;
}

int ctd_column(std::string_view text, const std::vector<std::string>& names) {
    text = trim(text);
    std::string_view rest = text;
    long v = 0;
    if (vx::scan_long(rest, v, 10) && rest.empty()) return v >= 1 && v <= 100000 ? static_cast<int>(v) : 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!text.empty() && names[i] == text) return static_cast<int>(i + 1);
    return 0;
}

}  // namespace vx::core

std::string ctd_file_problem(const std::string& file) {
    LineReader in(file);
    if (!in.is_open()) return {};
    const std::string name = std::filesystem::path(file).filename().string();
    const std::string not_ctd = name + " is not a CTD file: ";
    std::string_view line;
    std::uint64_t n = 0;
    bool in_data = false;
    CtdHeader header;
    // Lines of numbers are looked for a little way past the header: a CTD file has them at once.
    std::uint64_t data_lines = 0;
    while (in.next(line)) {
        ++n;
        if (line.find('\0') != std::string_view::npos) return not_ctd + "it holds binary data, not lines of text.";
        if (n == 1 && (vx::starts_with_nocase(line, "VXH") || vx::starts_with_nocase(line, "VXN")))
            return not_ctd + "it is a device file of the vx meter.";
        if (n == 2) {
            if (vx::starts_with_nocase(line, "VXH") || vx::starts_with_nocase(line, "VXN"))
                return not_ctd + "it is a data file of the vx meter.";
            if (vx::starts_with_nocase(line, "Veltrax")) return not_ctd + "it is a processed vx data file.";
            if (vx::starts_with_nocase(line, "Water")) return not_ctd + "it is a water calibration file.";
        }
        if (!in_data) {
            if (header.header(line)) continue;
            in_data = true;
        }
        if (numbers_only(line)) return {};
        if (++data_lines == 20) break;
    }
    return not_ctd + "no line of numbers follows its header. A CTD file's data lines hold numbers only, "
                     "separated by spaces, tabs or commas: time, pressure, temperature, salinity.";
}

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// One data line: its record (NaN for what it lacks), how many fields it has values in, and
// what is wrong with its time, if anything.
struct CtdLine {
    CTD_Data::ctd_struct rec{nan_v, nan_v, nan_v, nan_v, 0.0};
    int values = 0;
    enum class Time : std::uint8_t { ok, missing, not_number, calendar } time = Time::missing;
};

struct LineProblem {
    std::size_t index;  // of the line among the data lines
    std::string text;   // the time field
};

CtdLine parse_ctd_line(std::string_view line, const vx::core::CtdRead& how, std::string* time_text) {
    CtdLine out;
    const double flag_tolerance = std::fabs(how.bad_flag) * 1e-6;
    vx::core::for_each_ctd_field(line, [&](int k, std::string_view f) {
        if (f.empty()) return;
        ++out.values;
        double v = nan_v;
        const bool number = number_field(f, v) && !(std::fabs(v - how.bad_flag) <= flag_tolerance);
        if (!number) v = nan_v;
        if (k == how.time_col) {
            if (number) {
                out.rec.time = v * how.ms_per_time_unit;
                out.time = CtdLine::Time::ok;
            } else if (const auto utc = vx::core::parse_utc(f)) {
                if (how.meter_zero_utc) {
                    out.rec.time = static_cast<double>(*utc - *how.meter_zero_utc);
                    out.time = CtdLine::Time::ok;
                } else {
                    out.time = CtdLine::Time::calendar;
                }
            } else {
                out.time = CtdLine::Time::not_number;
            }
            if (out.time != CtdLine::Time::ok && time_text) *time_text = std::string(f);
        }
        if (k == how.temp_col) out.rec.temperature = v;
        if (k == how.saln_col) out.rec.salinity = v;
        if (k == how.pres_col) out.rec.pressure = v;
    });
    return out;
}

}  // namespace

void CTD_Data::load_ctd(const std::string& file, int time_col, int temp_col, int saln_col, int pres_col) {
    vx::core::CtdRead how;
    how.time_col = time_col;
    how.temp_col = temp_col;
    how.saln_col = saln_col;
    how.pres_col = pres_col;
    load_ctd(file, how);
}

void CTD_Data::load_ctd(const std::string& file, const vx::core::CtdRead& how) {
    LineReader in(file);
    if (!in.is_open()) throw vx::Error("Unable to open file.\n" + in.open_problem());
    // Each piece: its lines, and the problems of its lines' times (rare), with their texts.
    struct Piece {
        std::vector<CtdLine> lines;
        std::vector<LineProblem> problems;
        void add(std::string_view l, const vx::core::CtdRead& h) {
            std::string text;
            lines.push_back(parse_ctd_line(l, h, &text));
            const CtdLine& got = lines.back();
            if (got.values > 0 && got.time != CtdLine::Time::ok) problems.push_back({lines.size() - 1, std::move(text)});
        }
    };
    std::vector<Piece> pieces(1);
    std::uint64_t header_lines = 0;
    std::string_view line;
    CtdHeader header;
    while (in.next(line)) {
        if (header.header(line)) {
            ++header_lines;
            continue;
        }
        pieces[0].add(line, how);
        break;
    }
    // A long profile is parsed on every core, each its own piece of the file read by position.
    const std::uint64_t from = in.consumed(), to = in.size();
    const std::size_t workers = std::clamp<std::size_t>(vx::core::thread_limit(), 1, 32);
    if (!pieces[0].lines.empty() && in.reads_file() && workers > 1 && to > from && to - from >= (std::uint64_t{1} << 20)) {
        in.skip_rest();
        pieces.resize(workers + 1);
        vx::core::TaskPool pool(workers - 1);
        vx::core::run_split(pool, workers, [&](std::size_t w) {
            std::vector<char> buf(std::size_t{1} << 16);
            Piece& piece = pieces[w + 1];
            piece.lines.reserve((to - from) / workers / 24 + 16);
            for_each_line_at(in, piece_start(in, from, to, w, workers), piece_start(in, from, to, w + 1, workers), buf,
                             [&](std::string_view l) {
                piece.add(l, how);
                return true;
            }, [](std::size_t) { return true; });
        });
    } else {
        while (in.next(line)) pieces[0].add(line, how);
    }
    // A line without values gives no record. A line whose time cannot be placed, or that goes
    // back in time, fails the file: the merge would give its values to the wrong samples.
    const std::string name = std::filesystem::path(file).filename().string();
    std::size_t count = 0, before = 0;
    for (const Piece& piece : pieces) count += piece.lines.size();
    // Appended in place; a failure takes them off again.
    const std::size_t kept = records.size();
    struct Undo {
        std::vector<ctd_struct>& list;
        std::size_t size;
        bool done = false;
        ~Undo() {
            if (!done) list.resize(size);
        }
    } undo{records, kept};
    records.reserve(kept + count);
    for (const Piece& piece : pieces) {
        const auto problem = piece.problems.begin();
        for (std::size_t i = 0; i < piece.lines.size(); ++i) {
            const CtdLine& l = piece.lines[i];
            const std::uint64_t line_no = header_lines + before + i + 1;
            if (l.values == 0) continue;
            auto at = [&] { return name + " line " + std::to_string(line_no) + ": "; };
            if (l.time != CtdLine::Time::ok) {
                const std::string text = problem != piece.problems.end() && problem->index == i ? problem->text : "";
                switch (l.time) {
                case CtdLine::Time::missing:
                    throw vx::Error(at() + "there is no time in column " + std::to_string(how.time_col) + ".");
                case CtdLine::Time::calendar:
                    throw vx::Error(at() + "the time \"" + text + "\" is a calendar time (UTC), and the data's start "
                                    "time is not known, so it cannot be put on the meter's clock.");
                default:
                    throw vx::Error(at() + "the time \"" + text + "\" in column " + std::to_string(how.time_col) +
                                    " is not a number.");
                }
            }
            if (records.size() > kept && l.rec.time < records.back().time)
                throw vx::Error(at() + "the time " + vx::fmt_g(l.rec.time, 10) + " ms comes before the " +
                                vx::fmt_g(records.back().time, 10) + " ms of the line before; a CTD file's records "
                                "must be in time order.");
            records.push_back(l.rec);
        }
        before += piece.lines.size();
    }
    undo.done = true;
    path = file;
}
