// A processed or binned file loaded and saved again keeps its columns and the record of how it
// was made, and adds what the new save did.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "binning.h"
#include "casts.h"
#include "data_products.h"
#include "data_qc.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using vx::core::BinOptions;
using vxtest::TempDir;

std::vector<std::string> tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find('\t', from)) != std::string::npos; from = at + 1)
        out.push_back(line.substr(from, at - from));
    if (from < line.size()) out.push_back(line.substr(from));
    return out;
}

// A cast with its CTD profile, processed with the CTD's temperature and salinity, a lag,
// proportional scattering, quality flags and products: the file a user re-opens later.
struct Processed {
    std::string raw, ctd, processed, binned;
    vx::synth::Cast cast;
};

void correct_with_ctd(VXH_Data& d, const std::string& ctd) {
    d.ctd_raw.load_ctd(ctd, 1, 3, 5, 2);
    d.ctd_lag_ms = 250.0;
    d.merge_ctd();
    d.corrections.apply_temp = d.corrections.apply_saln = true;
    d.corrections.temp_source = d.corrections.saln_source = vx::core::EnvSource::ctd;
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::proportional;
}

Processed processed_cast(const TempDir& dir) {
    Processed p{dir.path("cast.txt"), dir.path("cast.ctd"), dir.path("cast_proc.dat"), dir.path("cast_bin.dat"), {}};
    vx::synth::Cast& cast = p.cast;
    cast.duration_s = 120;
    cast.max_pressure = 30;
    vx::synth::write_instrument_file(p.raw, vx::synth::hyperspectral_meter(24), cast, 480, 4.0, 7);
    vx::synth::write_ctd_file(p.ctd, cast, 2.0, 8);
    VXH_Data d;
    d.load(p.raw, false);
    correct_with_ctd(d, p.ctd);
    const vx::core::QcResult qc = vx::core::run_qc(d);
    vx::core::ProductChoice choice = vx::core::parse_products("gamma,poc");
    const vx::core::ProductColumns products = vx::core::products_of(d, choice);
    d.write_processed(p.processed, true, false, {}, &qc, &products);
    vx::core::write_binned(d, p.binned, {BinOptions::By::pressure, 2.0, BinOptions::Stat::median},
                           vx::core::CastChoice::down);
    return p;
}

// Line 4 of a file saved again names the file it came from after its own source.
void expect_same_but_line4(const std::string& was_path, const std::string& now_path) {
    const auto was = vxtest::read_lines(was_path), now = vxtest::read_lines(now_path);
    ASSERT_EQ(now.size(), was.size());
    EXPECT_EQ(now[3], was[3] + "; saved again from " + was_path);
    for (std::size_t k = 0; k < was.size(); ++k)
        if (k != 3) {
            EXPECT_EQ(now[k], was[k]) << "line " << k + 1;
        }
}

// Saved with no correction of its own, each file comes out as it went in: every column, every
// value, every line of its header but the fourth, which adds the file it came from.
TEST(ResavedProcessedFile, KeepsEveryColumnAndTheFilesOwnHeader) {
    TempDir dir;
    const Processed p = processed_cast(dir);
    for (const std::string& input : {p.processed, p.binned, vx::core::sd_path(p.binned)}) {
        SCOPED_TRACE(input);
        VXH_Data d;
        d.load(input, false);
        const std::string again = input + ".again";
        d.write_processed(again, true, false);
        expect_same_but_line4(input, again);
    }
    // What the header records is what the file had: the CTD file, its lag, the factory
    // temperature, the corrections.
    const auto lines = vxtest::read_lines(p.processed + ".again");
    EXPECT_EQ(lines[4], "CTD file: " + p.ctd);
    EXPECT_EQ(lines[6], "CTD time lag: 250 ms");
    EXPECT_EQ(lines[8], "Factory Calibration temperature: 21.3");
    EXPECT_EQ(lines[12], "Temperature correction applied.");
    EXPECT_THAT(lines[20], testing::HasSubstr("\ttemp\tsaln\tpres\tgamma\tgamma_r2\tpoc\tqc_flag\t"));
    EXPECT_THAT(vxtest::read_lines(p.binned + ".again")[7], testing::StartsWith("Binned by pressure in 2 dbar bins"));
}

// A processed file's values are never corrected again: the corrections ticked for its save are
// not claimed, its spectra stay as they are. What the save did do is added after the file's own
// record: a CTD file merged anew (its values in the CTD's columns) and flags made anew (in place of
// the file's).
TEST(ResavedProcessedFile, AddsWhatTheNewSaveDidAndClaimsNoCorrectionItDidNot) {
    TempDir dir;
    const Processed p = processed_cast(dir);
    VXH_Data d;
    d.load(p.processed, false);
    EXPECT_TRUE(d.ctd_merged);
    d.corrections.apply_temp = d.corrections.apply_scat = true;
    d.corrections.temp_source = vx::core::EnvSource::constant;
    d.corrections.scat_method = vx::core::ScatMethod::baseline;
    d.corrections.const_temp = 25.0;
    const std::string ctd2 = dir.path("cast2.ctd");
    vx::synth::write_ctd_file(ctd2, p.cast, 2.0, 9, 500.0);
    d.ctd_raw = CTD_Data{};
    d.ctd_raw.load_ctd(ctd2, 1, 3, 5, 2);
    d.ctd_lag_ms = 500.0;
    d.merge_ctd();
    const vx::core::QcResult qc = vx::core::run_qc(d);
    const std::string again = dir.path("again.dat");
    d.write_processed(again, true, false, {}, &qc);
    const auto was = vxtest::read_lines(p.processed), now = vxtest::read_lines(again);
    ASSERT_EQ(now.size(), was.size());
    EXPECT_EQ(now[4], "CTD file: " + p.ctd + "; then " + ctd2);
    EXPECT_EQ(now[6], "CTD time lag: 250 ms; then CTD time lag: 500 ms");
    for (std::size_t k = 7; k < 20; ++k) EXPECT_EQ(now[k], was[k]) << "line " << k + 1;
    const auto labels = tabs(now[20]), was_labels = tabs(was[20]);
    // The spectra and the CTD's columns, then this save's flags, then the file's products.
    std::vector<std::string> want(was_labels.begin(), was_labels.begin() + 1 + 24 + 24 + 3);
    for (const std::string& l : was_labels)
        if (l.starts_with("qc_")) want.push_back(l);
    want.insert(want.end(), {"gamma", "gamma_r2", "poc"});
    ASSERT_EQ(labels, want);
    const std::size_t qc_at = 52;
    for (std::size_t n = 0; n < d.samples.size(); ++n) {
        const auto a = tabs(was[21 + n]), b = tabs(now[21 + n]);
        SCOPED_TRACE(n);
        ASSERT_EQ(b.size(), a.size());
        for (std::size_t k = 0; k < 49; ++k) ASSERT_EQ(b[k], a[k]) << labels[k];
        const CTD_Data::ctd_struct& ctd = d.ctd_per_sample.records[n];
        for (auto [k, v] : {std::pair{49, ctd.temperature}, {50, ctd.salinity}, {51, ctd.pressure}}) {
            if (std::isnan(v)) EXPECT_EQ(b[static_cast<std::size_t>(k)], "nan");
            else EXPECT_NEAR(std::stod(b[static_cast<std::size_t>(k)]), v, 1e-9 * (1 + std::fabs(v)));
        }
        EXPECT_EQ(b[qc_at], std::to_string(static_cast<int>(qc.aggregate[n])));
        // The file's products, by name.
        for (const char* name : {"gamma", "gamma_r2", "poc"}) {
            const auto at_a = std::find(was_labels.begin(), was_labels.end(), name) - was_labels.begin();
            const auto at_b = std::find(labels.begin(), labels.end(), name) - labels.begin();
            EXPECT_EQ(b[static_cast<std::size_t>(at_b)], a[static_cast<std::size_t>(at_a)]) << name;
        }
    }
}

// Chosen samples of a processed file are a processed file of those samples, with its columns and
// its record; a raw header cannot be made from it.
TEST(ResavedProcessedFile, SelectedSamplesAreAProcessedFileOfThose) {
    TempDir dir;
    const Processed p = processed_cast(dir);
    VXH_Data d;
    d.load(p.processed, false);
    const std::string excerpt = dir.path("excerpt.dat");
    d.write_selected(excerpt, {10, 11, 12, 200});
    const auto was = vxtest::read_lines(p.processed), now = vxtest::read_lines(excerpt);
    ASSERT_EQ(now.size(), 21u + 4u);
    for (std::size_t k = 0; k < 21; ++k)
        if (k != 3 && k != 15) {
            EXPECT_EQ(now[k], was[k]) << "line " << k + 1;
        }
    EXPECT_THAT(now[15], testing::StartsWith("Scattering correction by proportional subtraction applied at"));
    const std::size_t rows[] = {10, 11, 12, 200};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(now[21 + k], was[21 + rows[k]]);
    VXH_Data back;
    back.load(excerpt, false);
    EXPECT_EQ(back.samples.size(), 4u);
    EXPECT_EQ(back.history.columns.size(), d.history.columns.size());
}

// Binning a processed file bins what it holds: the same bins as binning its source with the same
// corrections, and a header that keeps the corrections and adds the binning. Its own columns are
// binned too: a product as the bin's mean, a quality flag as the bin's flag from its samples'
// (a bin whose samples all failed fails).
TEST(ResavedProcessedFile, BinnedAgainKeepsItsCorrectionsAndItsColumns) {
    TempDir dir;
    const Processed p = processed_cast(dir);
    const BinOptions by{BinOptions::By::pressure, 2.0, BinOptions::Stat::mean};
    VXH_Data source;
    source.load(p.raw, false);
    correct_with_ctd(source, p.ctd);
    const std::string direct = dir.path("direct.dat");
    vx::core::write_binned(source, direct, by);

    // The samples of one bin failed every test.
    auto was = vxtest::read_lines(p.processed);
    const auto labels = tabs(was[20]);
    const std::size_t pres = 51, first_flag = static_cast<std::size_t>(
                                         std::find(labels.begin(), labels.end(), "qc_flag") - labels.begin());
    ASSERT_EQ(labels[pres], "pres");
    ASSERT_LT(first_flag, labels.size());
    const double failed_bin = 10;  // 19 to 21 dbar
    auto bin_of = [&](const std::string& line) { return std::floor(std::stod(tabs(line)[pres]) / 2.0 + 0.5); };
    {
        std::ofstream out(p.processed, std::ios::binary | std::ios::trunc);
        for (std::size_t n = 0; n < was.size(); ++n) {
            std::string line = was[n];
            if (n >= 21 && bin_of(line) == failed_bin) {
                auto cells = tabs(line);
                for (std::size_t k = first_flag; k < cells.size(); ++k) cells[k] = "4";
                line.clear();
                for (const std::string& c : cells) line += c + "\t";
                was[n] = line;
            }
            out << line << "\n";
        }
    }

    VXH_Data d;
    d.load(p.processed, false);
    const std::string again = dir.path("again_bin.dat");
    vx::core::write_binned(d, again, by);
    const auto want = vxtest::read_lines(direct), got = vxtest::read_lines(again);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[3], was[3] + "; saved again from " + p.processed);
    EXPECT_EQ(got[7], vx::core::binning_text(by, vx::core::CastChoice::all, "again_bin_sd.dat"));
    for (std::size_t k : {4, 6, 8, 10, 11, 12, 13}) EXPECT_EQ(got[k], want[k]) << "line " << k + 1;
    // The spectra and the CTD's columns, then the file's products and flags in its order.
    const auto got_labels = tabs(got[20]);
    std::vector<std::string> want_labels = tabs(want[20]);
    want_labels.insert(want_labels.end(), labels.begin() + 52, labels.end());
    ASSERT_EQ(got_labels, want_labels);
    const std::size_t poc = static_cast<std::size_t>(std::find(labels.begin(), labels.end(), "poc") - labels.begin());
    bool saw_failed = false, saw_clean = false;
    for (std::size_t n = 21; n < got.size(); ++n) {
        const auto a = tabs(want[n]), b = tabs(got[n]);
        ASSERT_EQ(b.size(), labels.size()) << n;
        for (std::size_t k = 0; k < a.size(); ++k) {
            const double x = std::stod(a[k]), y = std::stod(b[k]);
            if (std::isnan(x)) EXPECT_TRUE(std::isnan(y));
            else EXPECT_NEAR(y, x, 1e-8 * (1 + std::fabs(x))) << n << " " << k;
        }
        // The bin's samples, by their pressure, as the bin's own pressure places them.
        const double bin = std::floor(std::stod(b[pres]) / 2.0 + 0.5);
        double poc_sum = 0;
        std::size_t count = 0;
        bool all_pass = true;
        for (std::size_t r = 21; r < was.size(); ++r) {
            if (bin_of(was[r]) != bin) continue;
            const auto cells = tabs(was[r]);
            poc_sum += std::stod(cells[poc]);
            ++count;
            all_pass = all_pass && cells[first_flag] == "1";
        }
        ASSERT_GT(count, 0u) << n;
        EXPECT_NEAR(std::stod(b[poc]), poc_sum / static_cast<double>(count), 1e-6) << n;
        if (bin == failed_bin) {
            saw_failed = true;
            for (std::size_t k = first_flag; k < b.size(); ++k) EXPECT_EQ(b[k], "4") << labels[k];
        } else if (all_pass) {
            saw_clean = true;
            EXPECT_EQ(b[first_flag], "1") << n;
        }
    }
    EXPECT_TRUE(saw_failed);
    EXPECT_TRUE(saw_clean);
    // The spread file has the products' spreads, and no flags.
    const auto sd_labels = tabs(vxtest::read_lines(vx::core::sd_path(again))[20]);
    EXPECT_EQ(sd_labels.back(), "poc");
    EXPECT_EQ(std::count_if(sd_labels.begin(), sd_labels.end(), [](const std::string& l) { return l.starts_with("qc_"); }), 0);
}

// Keeping one cast of a processed file keeps its own columns in step with the samples.
TEST(ResavedProcessedFile, KeepingSamplesKeepsTheirColumns) {
    TempDir dir;
    const Processed p = processed_cast(dir);
    VXH_Data d;
    d.load(p.processed, false);
    const std::vector<std::size_t> rows = {3, 50, 51, 300};
    vx::core::keep_samples(d, rows);
    const std::string kept = dir.path("kept.dat");
    d.write_processed(kept, true, false);
    const auto was = vxtest::read_lines(p.processed), now = vxtest::read_lines(kept);
    ASSERT_EQ(now.size(), 21u + rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(now[21 + k], was[21 + rows[k]]);
}

}  // namespace
