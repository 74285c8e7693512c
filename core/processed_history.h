#pragma once
// What a processed file loaded as data brings beyond its spectra: its header's record of how it
// was made, and the columns after the spectra. Saving its samples again keeps both, so a file
// re-saved, cut down or binned still says which CTD file, lag, binning and corrections made it,
// and still holds its CTD, flag and product columns.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vx::core {

struct CarriedColumn {
    std::string label;
    std::vector<double> values;  // one per sample
};

struct ProcessedHistory {
    // Lines 1 to 20 of the file's header as it holds them; empty for any other kind of file.
    std::vector<std::string> header;
    // The label of its first column: "Time(ms)", or "Count" in a file of a binning's spread.
    std::string first_label;
    // The labels of its temperature, salinity and pressure columns, each with its tab
    // ("temp\tsaln\tpres\t", or a binned file's "temp_internal\tsaln_none\tpres\t"); empty when
    // it has none. Their values are the samples' per-sample records.
    std::string env_labels;
    // Every column after those, in the file's order.
    std::vector<CarriedColumn> columns;

    bool present() const { return !header.empty(); }
    // The file's header line (1 to 20), empty when there is none.
    std::string_view line(std::size_t number) const {
        return number >= 1 && number <= header.size() ? std::string_view(header[number - 1]) : std::string_view();
    }
    // Keeps the columns' values of these samples (in order), as the samples are kept.
    void keep_rows(const std::vector<std::size_t>& rows, std::size_t samples);
};

// What a save did beside what the file it saves records, for the lines of its header.
struct SaveDid {
    bool ctd = false;    // merged a CTD file of its own
    bool water = false;  // loaded a water file of its own
    bool temp = false, saln = false, water_applied = false, scat = false;
    bool chl = false;    // computes the Chl_a column
};

// The header's lines 1 to 20 of a save of a processed file's samples: `now`, the lines this save
// would write for a file of its own, merged with the file's record, so that the header keeps the
// file's history and adds what this save did. data_name: the processed file the samples came from.
std::vector<std::string> merged_header(const ProcessedHistory& history, const std::vector<std::string>& now,
                                       const SaveDid& did, std::string_view data_name, bool chl_carried);

}  // namespace vx::core
