#pragma once
// Environmental records: a CTD profile as read, or one record per sample.

#include <string>
#include <vector>

namespace vx::core {
enum class CtdMerge { nearest, linear };
}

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

    // Appends the data lines of a CTD text file; columns are 1-based.
    void load_ctd(const std::string& file, int time_col, int temp_col, int saln_col, int pres_col);
};

// Why a file cannot be a CTD file, read from its head: a file of the meter or of this program
// (its first or second line names it), binary data, or no line of numbers after the header.
// Empty when it may be one, and for a file that cannot be opened (load_ctd says so).
std::string ctd_file_problem(const std::string& file);
