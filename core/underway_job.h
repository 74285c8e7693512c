#pragma once
// One underway processing job from files to results, the same for the command line and the
// desktop program: the inputs are read one at a time (a cruise's daily files never all in
// memory), the filtered periods gathered over all of them, then every input read again and
// binned. A single input is read once.

#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "meter_model.h"
#include "underway.h"

namespace vx::core {

struct UnderwayJob {
    std::vector<std::string> inputs;  // text files of either model, in time order
    // UTC of the first sample of the first input, over what the file records; an input without a
    // UTC of its own continues the meter's clock of the one before.
    std::optional<UtcMs> start_time;
    std::string switch_log;           // or, when empty, the schedule
    FilterSchedule schedule;
    std::string nmea, tsg, water;     // optional
    double max_gps_gap_s = 60.0;      // also the longest gap the TSG is interpolated across
    UnderwayOptions options;
    // The products written at every bin: all of them unless the user chose.
    ProductChoice products{.chl_lh = true, .gamma = true, .poc = true};
    // With quality flags (options.qc): the file of thresholds they came from, for the headers, and
    // whether the result keeps every sample's flags (its counts it keeps always).
    std::string qc_config_file;
    bool keep_sample_flags = false;
};

struct UnderwayResult {
    std::vector<double> a_wl, c_wl;
    MeterModel model = MeterModel::unknown;
    long serial_number = 0;
    double factory_cal_temp = 0.0;
    std::vector<FilteredMedian> filtered;
    // Dissolved ag and cg per filtered period: the medians less the water blank when one is given.
    std::vector<std::vector<double>> ag, cg;
    std::vector<UnderwayBin> bins;
    UnderwayCounts counts;
    std::vector<std::string> warnings;
    UtcMs first = 0, last = 0;        // the samples' UTC span
    double scat_ref_wl = 0.0;         // the a wavelength of the scattering reference
    std::string chl_method;           // how chl_lh is made, for headers
    std::string poc_method;           // how poc is made
    bool has_position = false, has_tsg = false;
    std::size_t fixes = 0;
    // With quality flags: their counts over every sample; with keep_sample_flags also each
    // sample's flags, input after input, each input's samples in time order.
    QcResult qc;
};

// Throws vx::Error with a text for the user (nothing is written by it), vx::Cancelled when
// progress says stop.
UnderwayResult process_underway(const UnderwayJob& job, const vx::Progress& progress = {});

// The choices of a job, one "key: value" per entry, for the headers of the files written.
std::vector<std::pair<std::string, std::string>> underway_choices(const UnderwayJob& job, const UnderwayResult& r);

// The result split into UTC days (bins by their time, filtered periods by their mid time), in
// order; each day keeps the whole result's other facts.
std::vector<std::pair<std::string, UnderwayResult>> split_by_day(const UnderwayResult& r);

// The bins as a table: "#" lines with the choices, then a header line of named columns and one
// line per bin. Written beside the target and renamed into place when complete.
void write_underway_csv(const UnderwayJob& job, const UnderwayResult& r, const std::string& path);

}  // namespace vx::core
