/*
 * Reads CTD records from delimited text and, as a separate step, judges from the head of a file
 * whether it can be such text. Both pass over leading lines that hold a letter, and after the
 * first line without one, a letter no longer makes a line part of the header. The check tests
 * every token of a line, while the loader stores the value of each wanted token without a test of
 * its own, so the check is meant to run before loading.
 */
#include "ctd_data.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "error.h"
#include "line_reader.h"
#include "numfmt.h"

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
        // Anything the scan leaves in the token also refuses the line, so a number with text stuck
        // to it does not count.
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
        // Tested before the letter test below, which would otherwise skip such a line as header.
        if (line.find('\0') != std::string_view::npos) return not_ctd + "it holds binary data, not lines of text.";
        if (n == 1 && (vx::starts_with_nocase(line, "VXH") || vx::starts_with_nocase(line, "VXN")))
            return not_ctd + "it is a device file of the vx meter.";
        if (n == 2) {
            if (vx::starts_with_nocase(line, "VXH") || vx::starts_with_nocase(line, "VXN"))
                return not_ctd + "it is a data file of the vx meter.";
            if (vx::starts_with_nocase(line, "Veltrax")) return not_ctd + "it is a processed vx data file.";
            if (vx::starts_with_nocase(line, "Water")) return not_ctd + "it is a water calibration file.";
        }
        // A blank line holds no letter either, so it ends the header and uses up one of the tries
        // counted below.
        if (!in_data) {
            if (has_letter(line)) continue;
            in_data = true;
        }
        if (numbers_only(line)) return {};
        // Ends the search at the twentieth line that is not all numbers. The header has no such
        // limit: a file with letters in every line is read to its end.
        if (++data_lines == 20) break;
    }
    return not_ctd + "no line of numbers follows its header. A CTD file's data lines hold numbers only, "
                     "separated by spaces, tabs or commas: time, pressure, temperature, salinity.";
}

void CTD_Data::load_ctd(const std::string& file, int time_col, int temp_col, int saln_col,
                        int pres_col) {
    LineReader in(file);
    if (!in.is_open()) throw vx::Error("Unable to open file.");
    // Lines are collected here and appended after the last one, so a failure while reading leaves
    // records and path as they were.
    std::vector<ctd_struct> read;
    ctd_struct rec{};
    bool in_data = false;
    std::string_view line;
    while (in.next(line)) {
        if (!in_data) {
            bool letter = false;
            for (char ch : line)
                if (std::isalpha(static_cast<unsigned char>(ch))) {
                    letter = true;
                    break;
                }
            if (letter) continue;
            in_data = true;
        }
        int k = 0;
        std::size_t i = 0, n = line.size();
        auto sep = [](char ch) { return ch == ' ' || ch == '\t' || ch == ','; };
        while (true) {
            while (i < n && sep(line[i])) ++i;
            if (i == n) break;
            std::size_t j = i;
            while (j < n && !sep(line[j])) ++j;
            // Counts tokens, not separators: in "1,,3" the 3 is column 2. A column number that no
            // token reaches, such as 0, leaves its field at the initial 0.
            ++k;
            double v = vx::token_value(line.substr(i, j - i));
            if (k == time_col) rec.time = v;
            if (k == temp_col) rec.temperature = v;
            if (k == saln_col) rec.salinity = v;
            if (k == pres_col) rec.pressure = v;
            i = j;
        }
        if (k == 0) continue;
        rec.spare = 0.0;
        read.push_back(rec);
    }
    records.insert(records.end(), read.begin(), read.end());
    path = file;
}
