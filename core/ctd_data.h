#pragma once
// Environmental records: a CTD profile as read, or one record per sample.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utc_time.h"

namespace vx::core {
enum class CtdMerge { nearest, linear };

// The bad-flag value common in CTD exports: a value equal to it is missing.
inline constexpr double ctd_bad_flag_default = -9.990e-29;

// How a CTD file is read: the four 1-based columns, the time's unit, the bad flag, and, for a
// time column in ISO 8601 UTC, the UTC of time 0 on the meter's clock.
struct CtdRead {
    int time_col = 1, pres_col = 2, temp_col = 3, saln_col = 5;
    double ms_per_time_unit = 1.0;  // 1000 for a time in seconds
    double bad_flag = ctd_bad_flag_default;
    std::optional<UtcMs> meter_zero_utc;
};

// Calls field(k, text) for every field of a data line, k from 1, and returns how many there
// are. Runs of spaces separate fields; a comma or a tab is one separator with any spaces around
// it, so that two of them with nothing between leave an empty field, which keeps its column.
// Separators at the end of the line end it.
template <class Field>
int for_each_ctd_field(std::string_view line, Field&& field) {
    auto space = [](char ch) { return ch == ' ' || ch == '\r'; };
    auto strong = [](char ch) { return ch == ',' || ch == '\t'; };
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && space(line[i])) ++i;
    if (i == n) return 0;
    int k = 0;
    while (true) {
        std::size_t j = i;
        while (j < n && !space(line[j]) && !strong(line[j])) ++j;
        field(++k, line.substr(i, j - i));
        int strongs = 0;
        while (j < n && (space(line[j]) || strong(line[j]))) strongs += strong(line[j++]) ? 1 : 0;
        if (j == n) return k;
        for (int e = 1; e < strongs; ++e) field(++k, std::string_view());
        i = j;
    }
}

// The names of a CTD file's columns, first column first, from its header: the lines
// "# name N = short: description" of a converted CTD file, otherwise the last header line when
// it has as many fields as the first data line. Empty when the file has none (or cannot be read).
std::vector<std::string> ctd_column_names(const std::string& file);
// The names, and how many fields the first data line has (0 when there is none).
struct CtdLayout {
    std::vector<std::string> names;
    int fields = 0;
};
CtdLayout ctd_layout(const std::string& file);

// The 1-based column of a name or a number; 0 when it is neither a number from 1 on nor one of
// the names.
int ctd_column(std::string_view name_or_number, const std::vector<std::string>& names);

}  // namespace vx::core

class CTD_Data {
public:
    struct ctd_struct {
        double time = 0.0;  // same unit and origin as the samples' time_ms
        double pressure = 0.0;
        double salinity = 0.0;     // psu
        double temperature = 0.0;  // deg C
        double spare = 0.0;
    };

    std::vector<ctd_struct> records;
    std::string path;

    // Appends the data lines of a CTD text file; columns are 1-based. A field that is empty, not a
    // number, the bad flag or past the end of its line is missing: NaN in its record. Throws
    // vx::Error naming the file and the line for a line whose time is missing or not a number, or
    // earlier than the line's before; records read before stay as they were.
    void load_ctd(const std::string& file, const vx::core::CtdRead& how);
    void load_ctd(const std::string& file, int time_col, int temp_col, int saln_col, int pres_col);
};

// Why a file cannot be a CTD file, read from its head: a file of the meter or of this program
// (its first or second line names it), binary data, or no line of numbers after the header.
// Empty when it may be one, and for a file that cannot be opened (load_ctd says so).
std::string ctd_file_problem(const std::string& file);
