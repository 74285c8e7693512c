#pragma once
// The one data set of a run of work: wavelengths, samples, water blank, per-sample
// environmental records, coefficient rows and every correction setting.

#include <array>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "correction_settings.h"
#include "ctd_data.h"
#include "products.h"
#include "qc.h"
#include "error.h"
#include "meter_model.h"
#include "processed_history.h"
#include "sample_store.h"
#include "temperature_fit.h"
#include "ts_table.h"
#include "utc_index.h"
#include "utc_time.h"

class LineReader;

namespace vx::core {
// What VXH_Data::write_lines writes for each sample.
struct LineOptions {
    bool apply_corrections = false;  // corrected with the data set's settings, or as measured
    bool ctd_columns = false;        // pressure, temperature and salinity, once CTD data is merged
    bool instrument_order = false;   // the meter's own column order, not wavelength order
    bool chl_column = false;         // chlorophyll a from the line height
    bool fit_column = false;         // the fitted temperature (T_fit) and its residual (T_fit_res)
    const ProductColumns* products = nullptr;  // per-sample products, in columns after the data
    const QcResult* qc = nullptr;    // quality flags, in columns after the data (and the products)
    // Columns of a processed file's own (VXH_Data::history), by their place there, after all others.
    const std::vector<std::size_t>* carried = nullptr;
};
}  // namespace vx::core

// Trace sink for progress texts of the core; they are shown nowhere.
class GenHelper {
public:
    void trace(std::string_view) {}
};

class VXH_Data {
public:
    // One sample that owns its values; `samples` holds views of the samples it stores.
    using vxh_data = vx::core::Sample;

    enum Channel { channel_c = 0, channel_a = 1 };

    std::string data_path;
    std::string water_path;
    // How the samples are corrected: every switch, source and method, as one value.
    vx::core::CorrectionSettings corrections;
    double factory_cal_temp = 0.0;
    double water_cal_temp = -1.0;
    double min_b = vx::core::min_b_default;  // m^-1, method 2 and the fitted temperature
    bool is_processed = false;
    // The samples came from the simulated meter (port 0), not from a measurement. The raw text
    // header says so on its first line and the processed header on its line 7, both lines the
    // readers skip; loading such a file sets it again.
    bool simulated = false;
    // The UTC of the first sample, when known: the meter's clock carries no date. Written on the
    // raw header's first line and on the processed header's line 20, both lines the readers skip;
    // without it every file is as it always was.
    std::optional<vx::core::UtcMs> start_utc;
    // The logger's index of the meter's clock against UTC, read from beside a raw text file
    // (run.txt -> run.utc) when there is one: over a long run the meter's clock drifts, and
    // utc_at follows the index instead of counting on from the first sample.
    vx::core::UtcIndex utc_index;
    // Data lines of a file at least this large are read on every core at once, each core
    // reading its own part of the file; smaller ones go through in blocks. Tests lower it.
    std::uint64_t read_whole_from = std::uint64_t{32} << 20;
    bool ctd_merged = false;
    bool water_loaded = false;
    std::vector<double> a_wavelengths;
    std::vector<double> c_wavelengths;
    // The a wavelengths' count, which is the data's wavelength count.
    int num_wavelengths() const { return static_cast<int>(a_wavelengths.size()); }
    // The kind of file loaded, by its code on disk: 1 hyperspectral, 2 nine-wavelength, 3 water
    // calibration, 4 processed. model() and set_model() speak the meter model.
    int file_type = 0;
    long serial_number = 0;
    std::vector<std::string> header_lines;
    // During acquisition and after a replay, the store the meter's reader decodes into.
    vx::core::SampleStore samples;
    std::vector<vxh_data> water_samples;
    CTD_Data ctd_raw;
    CTD_Data ctd_per_sample;
    CTD_Data onboard_per_sample;
    CTD_Data fitted_per_sample;
    vx::core::FitState fit_state;  // what fitted_per_sample was fitted from
    std::vector<vxh_data> corrected_samples;
    std::vector<mts::tsc_data> ts_a;
    std::vector<mts::tsc_data> ts_c;
    mts::TsTable ts_table;
    vxh_data water_mean;
    GenHelper helper;
    std::vector<int> vxn_a_order;
    std::vector<int> vxn_c_order;
    std::vector<bool> column_is_a;
    std::array<int, 4> chl_wavelengths{715, 650, 676, 650};
    // A processed file's header and its columns after the spectra, kept for its next save.
    vx::core::ProcessedHistory history;

    // The words that mark simulated data in a file's header.
    static constexpr const char* simulated_mark = "SIMULATED METER";
    // The words before the first sample's UTC in a file's header.
    static constexpr const char* start_utc_mark = "First sample UTC: ";

    // The UTC of a time on the meter's clock: by the index when there is one, else from the first
    // sample's; nothing without a UTC or samples.
    std::optional<vx::core::UtcMs> utc_at(double time_ms) const;

    VXH_Data();

    vx::core::MeterModel model() const {
        return file_type == 1 ? vx::core::MeterModel::vxh
               : file_type == 2 ? vx::core::MeterModel::vxn
                                : vx::core::MeterModel::unknown;
    }
    void set_model(vx::core::MeterModel m) {
        file_type = m == vx::core::MeterModel::vxh ? 1 : m == vx::core::MeterModel::vxn ? 2 : 0;
    }
    VXH_Data(const VXH_Data&) = delete;
    VXH_Data& operator=(const VXH_Data&) = delete;

    // Reading (text files).
    void load(const std::string& path, bool as_water, const vx::Progress& progress = {});
    // The same for a file's bytes already in memory; path is what the data set records as the
    // file's name.
    void load_text(std::string_view text, const std::string& path, bool as_water);

    // Coefficient rows and the scattering reference.
    void build_ts_rows();
    double set_scat_ref(double wavelength);
    // The wavelengths (nm) at the scattering reference's indices, whichever way the settings were
    // set; 0 where an index names none of them.
    double scat_ref_wl_a() const;
    double scat_ref_wl_c() const;

    // CTD merge: every sample gets the CTD values at its time (ctd_merge says how); a sample
    // outside the profile gets none (NaN), counted in ctd_unmatched.
    void merge_ctd();
    // The pressure of every sample, to plot against: the CTD's once merged, else the meter's own
    // when it recorded one that changes over the samples; null when there is neither.
    const CTD_Data* sample_pressures() const;

    // Corrections.
    vxh_data correct_one_line(std::size_t n) const;
    // From sample `first` on (the samples appended since a view last drew), or all of them.
    std::vector<double> corrected_series(Channel channel, std::size_t k, std::size_t first = 0) const;

    // Writers.
    // products and qc: the samples' products and quality flags, written in columns after the data.
    void write_processed(const std::string& path, bool ctd_columns, bool chl_column,
                         const vx::Progress& progress = {}, const vx::core::QcResult* qc = nullptr,
                         const vx::core::ProductColumns* products = nullptr);
    // The selected samples (every one for an empty selection) as data lines.
    void write_lines(std::ostream& out, const std::vector<std::size_t>& selection,
                     const vx::core::LineOptions& options, const vx::Progress& progress = {});
    // first_time_ms: the meter time of the first line that follows, when not the first sample's.
    void write_raw_header(std::ostream& out, std::optional<double> first_time_ms = {});
    void save_raw_text(const std::string& path, const vx::Progress& progress = {});
    void write_selected(const std::string& path, const std::vector<std::size_t>& selection);
    // The mean of blank_mean(selection) as a water calibration file at water_temp.
    void write_water_file(const std::string& path, const std::vector<std::size_t>& selection,
                          double water_temp);
    // The mean of the selected samples (every one for an empty selection) as the meter measured
    // them, one value per wavelength, NaN where a sample lacks one: what a water calibration
    // file holds, whatever the correction settings. A blank is never corrected: its temperature
    // goes with it and is allowed for when it is subtracted, and an earlier blank subtracted
    // from it would leave nothing. Throws for a sample that does not exist.
    vxh_data blank_mean(const std::vector<std::size_t>& selection) const;

    // The samples from `from` on as raw data lines, to a stream that began with write_raw_header
    // (a run's raw text file, core/raw_text_stream.h); the samples written, so far as the next
    // call's `from`. Throws vx::Error when the stream fails.
    std::size_t write_raw_lines(std::ostream& out, std::size_t from);

    // Fills corrected_samples with every sample corrected by the current settings.
    void fill_corrected_samples(const vx::Progress& progress = {});

    double chl_a(std::size_t index) const;

    // Added to every CTD time before the merge, in ms: the CTD's clock is rarely the meter's.
    // Empty when no lag was given, which leaves processed files as they always were.
    std::optional<double> ctd_lag_ms;
    // Nearest record, or linear between the two around the sample; with linear, a gap between
    // records longer than ctd_max_gap_ms counts as outside the profile.
    vx::core::CtdMerge ctd_merge = vx::core::CtdMerge::nearest;
    double ctd_max_gap_ms = 5000.0;
    // Samples the last merge left without CTD values: before the profile, after it, or in a gap.
    std::size_t ctd_unmatched = 0;

    // Lines 1 to 21 of a processed file; the data lines that follow must match ctd_columns,
    // chl_column and fit_column (T_fit). binning says how binned lines were made (line 8);
    // first_label names the first column; first_time_ms is the meter time of the first data line
    // when it is not the first sample's (a bin's), for the UTC on line 20. small_b: the samples of
    // the file left uncorrected for scattering by min_b; by default those of the whole data set.
    // env_labels: those of the temperature, salinity and pressure columns, when not the usual;
    // carried: the processed file's own columns written after all others. A processed file's
    // samples keep its header's record, with what this save did added.
    std::string processed_header(bool ctd_columns, bool chl_column, std::string_view binning = {},
                                 std::string_view first_label = "Time(ms)", bool fit_column = false,
                                 std::optional<double> first_time_ms = {},
                                 std::optional<std::size_t> small_b = std::nullopt, bool qc_columns = false,
                                 const std::vector<std::string>& product_columns = {},
                                 std::string_view env_labels = {},
                                 const std::vector<std::size_t>* carried = nullptr) const;
    // Of a processed file's own columns (history.columns), those a save keeps: every one this
    // save does not write anew.
    std::vector<std::size_t> carried_columns(bool chl_column, bool fit_column, bool qc_columns,
                                             const std::vector<std::string>& product_columns) const;
    // Whether a save writes temperature, salinity and pressure: asked for with a CTD merged, or
    // the processed file saved had them.
    bool env_columns(bool ctd_columns) const;
    // The label of the first column of a processed file: the loaded file's own, else "Time(ms)".
    std::string first_label() const;

private:
    struct Taker;
    // tail_out: as many lists as values to keep after the spectra of each line, which go there.
    void read_standard_lines(LineReader& in, std::size_t n, bool stop_at_empty, bool keep_env, Taker& take,
                             const vx::Progress& progress, std::vector<std::vector<double>>* tail_out = nullptr);
    void load_from(LineReader& in, const std::string& path, bool as_water, const vx::Progress& progress);
    void load_instrument(LineReader& in, int kind, bool as_water, const vx::Progress& progress);
    // The index of the meter's clock against UTC beside a raw text file, when there is one.
    void read_utc_index(const std::string& path);
    void load_processed(LineReader& in, bool as_water, const vx::Progress& progress);
    // The settings a processed file's header gives: its factory temperature, its merged CTD.
    void read_history_facts();
    void load_water_file(LineReader& in);
    void finish_water(std::vector<vxh_data>&& water, std::size_t wavelengths);
    struct Column {
        bool is_a;
        std::size_t index;
    };
    std::vector<Column> output_columns(bool instrument_order);
    void write_data(std::ostream& out, const std::vector<std::size_t>& rows,
                    bool apply_corrections, bool ctd_columns, const std::vector<Column>& cols,
                    bool chl_column, const vx::Progress& progress, bool fit_column = false,
                    const vx::core::QcResult* qc = nullptr, const vx::core::ProductColumns* products = nullptr,
                    const std::vector<std::size_t>* carried = nullptr) const;
    // The rows of a selection: every sample for an empty one; throws for one that does not exist.
    std::vector<std::size_t> selected_rows(const std::vector<std::size_t>& selection) const;
    friend class Corrector;
};

// Index of the entry nearest target; the first of equally near entries wins. The list must
// not be empty.
std::size_t nearest_index(double target, const std::vector<double>& list);

// How a CTD profile's times meet the samples'. The merge gives every sample the nearest record,
// so the samples outside the profile's time span all get its first or last record: a profile in
// another unit or on another clock merges without a sign unless this is looked at first.
struct CtdOverlap {
    std::size_t samples = 0;  // samples compared
    std::size_t within = 0;   // of them, those inside the profile's time span
    double data_first = 0.0, data_last = 0.0;  // the samples' time span, ms
    double ctd_first = 0.0, ctd_last = 0.0;    // the profile's, in its own unit
    bool ctd_empty = true;
    // At least half of the samples lie within the profile; nothing to merge counts as enough.
    bool enough() const { return samples == 0 || 2 * within >= samples; }
};
// lag_ms: added to every CTD time before the merge (VXH_Data::ctd_lag_ms).
CtdOverlap ctd_overlap(const vx::core::SampleStore& samples,
                       const std::vector<CTD_Data::ctd_struct>& records, double lag_ms = 0.0);
// The report of an overlap that is not enough: how many samples lie within, both time spans,
// and what the CTD time must be.
std::string ctd_overlap_text(const CtdOverlap& overlap);

// The samples the merge left without CTD values, for a warning: how many, and what that means.
std::string ctd_unmatched_text(const VXH_Data& data);

// The samples (of rows, or all) that proportional scattering leaves uncorrected because |b| at
// the reference is below d.min_b; 0 for any other method.
std::size_t small_b_samples(const VXH_Data& d, const std::vector<std::size_t>* rows = nullptr);
// The warning about them, empty when there are none.
std::string small_b_warning(const VXH_Data& d, std::size_t count);

// The corrections the data set's settings apply, for a confirmation: "temperature (CTD),
// salinity (35.0 psu), water blank, scattering (baseline at 715.0 nm)", or "no corrections".
std::string corrections_summary(const VXH_Data& data);
