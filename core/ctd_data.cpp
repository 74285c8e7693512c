#include "ctd_data.h"

#include <algorithm>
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

bool has_letter(std::string_view line) {
    for (char ch : line)
        if (std::isalpha(static_cast<unsigned char>(ch))) return true;
    return false;
}

// Every token of the line is a number, and there is one.
bool numbers_only(std::string_view line) {
    auto sep = [](char ch) { return ch == ' ' || ch == '\t' || ch == ','; };
    bool any = false;
    std::size_t i = 0, n = line.size();
    while (true) {
        while (i < n && sep(line[i])) ++i;
        if (i == n) return any;
        std::size_t j = i;
        while (j < n && !sep(line[j])) ++j;
        std::string_view tok = line.substr(i, j - i);
        double v = 0;
        if (!vx::scan_double(tok, v) || !tok.empty()) return false;
        any = true;
        i = j;
    }
}

}  // namespace

std::string ctd_file_problem(const std::string& file) {
    LineReader in(file);
    if (!in.is_open()) return {};
    const std::string name = std::filesystem::path(file).filename().string();
    const std::string not_ctd = name + " is not a CTD file: ";
    std::string_view line;
    std::uint64_t n = 0;
    bool in_data = false;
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
            if (has_letter(line)) continue;
            in_data = true;
        }
        if (numbers_only(line)) return {};
        if (++data_lines == 20) break;
    }
    return not_ctd + "no line of numbers follows its header. A CTD file's data lines hold numbers only, "
                     "separated by spaces, tabs or commas: time, pressure, temperature, salinity.";
}

namespace {

// One data line: what it gives of each field (the bits of `set`), and how many tokens it has.
struct CtdLine {
    CTD_Data::ctd_struct rec{};
    unsigned set = 0;
    int tokens = 0;
};
enum : unsigned { set_time = 1, set_temp = 2, set_saln = 4, set_pres = 8 };

CtdLine parse_ctd_line(std::string_view line, int time_col, int temp_col, int saln_col, int pres_col) {
    CtdLine out;
    int& k = out.tokens;
    std::size_t i = 0, n = line.size();
    auto sep = [](char ch) { return ch == ' ' || ch == '\t' || ch == ','; };
    while (true) {
        while (i < n && sep(line[i])) ++i;
        if (i == n) break;
        std::size_t j = i;
        while (j < n && !sep(line[j])) ++j;
        ++k;
        const double v = vx::token_value(line.substr(i, j - i));
        if (k == time_col) out.rec.time = v, out.set |= set_time;
        if (k == temp_col) out.rec.temperature = v, out.set |= set_temp;
        if (k == saln_col) out.rec.salinity = v, out.set |= set_saln;
        if (k == pres_col) out.rec.pressure = v, out.set |= set_pres;
        i = j;
    }
    return out;
}

}  // namespace

void CTD_Data::load_ctd(const std::string& file, int time_col, int temp_col, int saln_col,
                        int pres_col) {
    LineReader in(file);
    if (!in.is_open()) throw vx::Error("Unable to open file.");
    auto parse = [&](std::string_view line) { return parse_ctd_line(line, time_col, temp_col, saln_col, pres_col); };
    // The lines up to the first without a letter are the header.
    std::vector<std::vector<CtdLine>> pieces(1);
    std::string_view line;
    while (in.next(line)) {
        if (has_letter(line)) continue;
        pieces[0].push_back(parse(line));
        break;
    }
    // A long profile is parsed on every core, each its own piece of the file read by position.
    const std::uint64_t from = in.consumed(), to = in.size();
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 32);
    if (!pieces[0].empty() && in.reads_file() && workers > 1 && to > from && to - from >= (std::uint64_t{1} << 20)) {
        in.skip_rest();
        pieces.resize(workers + 1);
        vx::core::TaskPool pool(workers - 1);
        vx::core::run_split(pool, workers, [&](std::size_t w) {
            std::vector<char> buf(std::size_t{1} << 16);
            std::vector<CtdLine>& piece = pieces[w + 1];
            piece.reserve((to - from) / workers / 24 + 16);
            for_each_line_at(in, piece_start(in, from, to, w, workers), piece_start(in, from, to, w + 1, workers), buf,
                             [&](std::string_view l) {
                piece.push_back(parse(l));
                return true;
            }, [](std::size_t) { return true; });
        });
    } else {
        while (in.next(line)) pieces[0].push_back(parse(line));
    }
    // A line that stops short, or has empty fields, keeps the values of the line before; an
    // empty line gives no record.
    std::size_t count = 0;
    for (const auto& piece : pieces) count += piece.size();
    records.reserve(records.size() + count);
    ctd_struct rec{};
    for (const auto& piece : pieces) {
        for (const CtdLine& l : piece) {
            if (l.tokens == 0) continue;
            if (l.set & set_time) rec.time = l.rec.time;
            if (l.set & set_temp) rec.temperature = l.rec.temperature;
            if (l.set & set_saln) rec.salinity = l.rec.salinity;
            if (l.set & set_pres) rec.pressure = l.rec.pressure;
            rec.spare = 0.0;
            records.push_back(rec);
        }
    }
    path = file;
}
