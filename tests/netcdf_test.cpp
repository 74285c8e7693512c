/*
 * Tests the NetCDF output of processed and binned meter data against the numbers the correction
 * and binning code gives in memory. A synthetic instrument cast is written to a temporary folder,
 * loaded with a chosen set of corrections, saved as NetCDF and read back through NcRead. Expected
 * columns are rebuilt from the loaded data, and large parts are also checked against the text
 * writers or ncdump. Values are compared by bit pattern, except where they have passed through
 * decimal text or come from arithmetic on bin bounds. Further tests cover attributes, time units,
 * chunk compression, locale, cancelled writes and input without samples.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include <netcdf.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <locale>
#include <map>
#include <random>

#include "binning.h"
#include "chunk_store.h"
#include "corrector.h"
#include "nc_read.h"
#include "data_products.h"
#include "data_qc.h"
#include "nc_writer.h"
#include "numfmt.h"
#include "processed_text.h"
#include "run_command.h"
#include "synth.h"
#include "temperature_fit.h"
#include "utc_time.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using vx::core::EnvSource;
using vx::core::ScatMethod;
using vxtest::NcRead;
using vxtest::TempDir;

// Equal to the last bit; every NaN counts as the same missing value.
bool same_bits(double x, double y) {
    // Plain == would accept 0.0 for -0.0 and would reject a NaN against itself. The bit comparison
    // tells the two zeros apart, and the isnan branch lets NaNs with different payloads match.
    return (std::isnan(x) && std::isnan(y)) || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// Compares a whole column; reports the first few differences only.
void expect_bits(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    // A fatal assertion in a helper returns from the helper, not from the test that called it. It
    // keeps the loop below from indexing past the shorter vector, but a caller that goes on to
    // index the same data needs its own size check.
    ASSERT_EQ(got.size(), want.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i < got.size() && reported < 5; ++i)
        if (!same_bits(got[i], want[i])) {
            ADD_FAILURE() << what << "[" << i << "] = " << got[i] << ", want " << want[i];
            ++reported;
        }
}

// a and c of every sample as the correction pipeline gives them, row-major; NaN where short.
std::pair<std::vector<double>, std::vector<double>> corrected(const VXH_Data& d) {
    // This recomputes the values straight from the loaded data, so neither output file serves as
    // its own reference.
    const Corrector corr(d, false);
    const std::size_t na = d.a_wavelengths.size(), nc = d.c_wavelengths.size();
    std::vector<double> a, c;
    // One scratch sample serves the whole loop. Its a and c sizes are looked at again after each
    // correct call, because a sample may hold fewer values than there are wavelengths.
    VXH_Data::vxh_data s;
    for (std::size_t n = 0; n < d.samples.size(); ++n) {
        corr.correct(n, s);
        // Padding keeps the rows equally long, so sample n, wavelength k sits at n * na + k. With
        // two a wavelengths and a sample holding one value, the row becomes that value and NaN,
        // and the next row still starts at an even index.
        for (std::size_t k = 0; k < na; ++k) a.push_back(k < s.a.size() ? s.a[k] : std::nan(""));
        for (std::size_t k = 0; k < nc; ++k) c.push_back(k < s.c.size() ? s.c[k] : std::nan(""));
    }
    return {a, c};
}

// A synthetic cast of either model with its CTD file and water blank, and the options a
// command line would give, applied as veltrax-cli applies them.
struct Settings {
    // Stem of the files made for this setup. Tests that load several setups share one folder, so
    // two setups with the same name would overwrite each other's files.
    std::string name;
    int model = 1;  // 1 hyperspectral, 2 nine-wavelength
    std::size_t samples = 240;
    bool ctd = false, water = false, chl = false;
    // Takes effect only together with ctd, since load sets it just before the merge. The write
    // test expects time_offset exactly when this has a value, so a setup with a lag needs a CTD
    // file too.
    std::optional<double> lag = std::nullopt;
    std::optional<EnvSource> temp = std::nullopt, saln = std::nullopt;  // none: that correction off
    ScatMethod scat = ScatMethod::none;     // none: off
    // A ratio, while the attribute holds a percentage: 0.18 is expected back as 18. It matters for
    // ScatMethod::fraction.
    double fraction = 0.14;
    bool skip_negative = false;
    // With 240 samples this makes 34 full chunks and a last one of 2 rows; with 300 samples, 42
    // full chunks and a last one of 6.
    std::size_t chunk_rows = 7;  // many chunks, the last one short, so every core takes several
};

// Owns the loaded data and remembers the paths of its source files, which the attribute test
// expects to find in the output. The data sit behind a pointer, so their address stays the same
// when a Loaded is moved.
struct Loaded {
    std::unique_ptr<VXH_Data> d = std::make_unique<VXH_Data>();
    std::string data, ctd, water;
};

// Writes the input files and loads them in a fixed order: instrument data, CTD merge, water blank,
// correction settings, then the steps computed from those settings. The water blank file is made
// for each setup, whether or not the setup applies it.
Loaded load(const TempDir& dir, const Settings& s) {
    Loaded l;
    const auto meter = s.model == 1 ? vx::synth::hyperspectral_meter(24) : vx::synth::nine_wavelength_meter();
    vx::synth::Cast cast;
    // The duration follows from the 4.0 passed to write_instrument_file below: 240 samples give a
    // cast of 60 s. Change both together.
    cast.duration_s = static_cast<double>(s.samples) / 4.0;
    l.data = dir.path(s.name + ".txt");
    l.ctd = dir.path(s.name + "_ctd.csv");
    l.water = dir.path(s.name + ".wcf");
    vx::synth::write_instrument_file(l.data, meter, cast, s.samples, 4.0, 31);
    vx::synth::write_ctd_file(l.ctd, cast, 2.0, 32);
    const std::string clean = dir.path(s.name + "_clean.txt");
    vx::synth::write_clean_water_file(clean, meter, 20, 17.5, 33);
    {
        // A separate object turns the blank measurement into a water file, so its samples do not
        // end up among those of the cast. The 17.5 given here is what
        // water_calibration_temperature is later expected to hold.
        VXH_Data w;
        w.load(clean, false);
        w.write_water_file(l.water, {}, 17.5);
    }
    VXH_Data& d = *l.d;
    // The samples have to be there before merge_ctd, which fills one CTD record per sample; the
    // tests index ctd_per_sample.records with the sample number.
    d.load(l.data, false);
    if (s.ctd) {
        d.ctd_raw.load_ctd(l.ctd, 1, 3, 5, 2);
        // Set ahead of the merge, because the lag decides which CTD records the samples are paired
        // with.
        d.ctd_lag_ms = s.lag;
        d.merge_ctd();
    }
    if (s.water) {
        d.load(l.water, true);
        d.corrections.apply_water = true;
    }
    // An empty option switches the correction off, yet the source still needs a valid value, so it
    // falls back to constant. The flag and the source are therefore independent: a constant source
    // alone does not mean that a correction is applied.
    d.corrections.apply_temp = s.temp.has_value();
    d.corrections.temp_source = s.temp.value_or(EnvSource::constant);
    // An empty option compares unequal to fitted, so setups without a temperature correction get
    // 12.5 as well. For a fitted setup the constant is the factory calibration temperature
    // instead.
    d.corrections.const_temp = s.temp == EnvSource::fitted ? d.factory_cal_temp : 12.5;
    d.corrections.apply_saln = s.saln.has_value();
    d.corrections.saln_source = s.saln.value_or(EnvSource::constant);
    d.corrections.const_saln = 34.5;
    d.corrections.apply_scat = s.scat != ScatMethod::none;
    d.corrections.scat_method = s.scat;
    d.corrections.scat_fraction = s.fraction;
    d.corrections.scat_skip_negative = s.skip_negative;
    // Done after loading, since 715 is matched to the nearest a wavelength of the loaded meter. It
    // is set even when scattering correction is off.
    d.set_scat_ref(715);
    // The fit comes after the settings above are complete, so it sees the same salinity, water and
    // scattering choices that the writers will use.
    if (s.temp == EnvSource::fitted) vx::core::update_fitted_temperature(d);
    if (s.chl) d.fill_corrected_samples();
    return l;
}

// Other tests pick entries by position: 0 for no corrections, 1 for CTD, water and baseline, 3 for
// the nine-wavelength meter with constants and chlorophyll. Add new setups at the end, or those
// tests will quietly run on different data.
const Settings setups[] = {
    {.name = "plain"},
    {.name = "ctd_water_baseline", .ctd = true, .water = true, .lag = -1500.0, .temp = EnvSource::ctd,
     .saln = EnvSource::ctd, .scat = ScatMethod::baseline},
    {.name = "fitted_proportional", .ctd = true, .temp = EnvSource::fitted, .saln = EnvSource::ctd,
     .scat = ScatMethod::proportional},
    {.name = "nine_fraction_chl", .model = 2, .samples = 300, .water = true, .chl = true, .temp = EnvSource::constant,
     .saln = EnvSource::constant, .scat = ScatMethod::fraction, .fraction = 0.18, .skip_negative = true},
    // Chunks of the usual size: their noisy low bytes go into stored blocks, the rest is deflated.
    {.name = "long", .samples = 3000, .ctd = true, .temp = EnvSource::ctd, .saln = EnvSource::ctd,
     .scat = ScatMethod::baseline, .chunk_rows = 0},
};

// The text file's data lines and the NetCDF file hold the same doubles: the NetCDF value is the
// corrected double, and the text is that double formatted.
TEST(NetcdfWrite, EveryValueIsTheCorrectedDoubleToTheLastBit) {
    // Each setup goes through both writers from the same loaded object. The NetCDF columns are
    // checked against recomputed values first, and the text lines are then checked against the
    // columns read back.
    TempDir dir;
    for (const Settings& s : setups) {
        SCOPED_TRACE(s.name);
        Loaded l = load(dir, s);
        VXH_Data& d = *l.d;
        const std::string nc = dir.path(s.name + ".nc"), text = dir.path(s.name + ".dat");
        vx::netcdf::Options o;
        o.chl_column = s.chl;
        o.chunk_rows = s.chunk_rows;
        vx::netcdf::write_processed(d, nc, o);
        d.write_processed(text, true, s.chl);

        NcRead f(nc);
        const std::size_t rows = d.samples.size(), na = d.a_wavelengths.size(), ncw = d.c_wavelengths.size();
        // The dimension checks are fatal because the comparisons further down index the columns by
        // rows, na and ncw. A failure here also ends the test for the setups that follow.
        ASSERT_EQ(f.dim("time"), rows);
        ASSERT_EQ(f.dim("wavelength_a"), na);
        ASSERT_EQ(f.dim("wavelength_c"), ncw);
        expect_bits(f.doubles("wavelength_a"), d.a_wavelengths, "wavelength_a");
        expect_bits(f.doubles("wavelength_c"), d.c_wavelengths, "wavelength_c");
        const auto [a, c] = corrected(d);
        const std::vector<double> got_a = f.doubles("a"), got_c = f.doubles("c");
        expect_bits(got_a, a, "a");
        expect_bits(got_c, c, "c");
        std::vector<double> time, temp, saln, pres, tfit, tres, chl;
        std::vector<int> tstatus;
        for (std::size_t n = 0; n < rows; ++n) {
            // No start UTC is set by load, so the file is expected to hold the raw meter clock
            // with nothing subtracted.
            time.push_back(d.samples[n].time_ms);
            if (s.ctd) {
                temp.push_back(d.ctd_per_sample.records[n].temperature);
                saln.push_back(d.ctd_per_sample.records[n].salinity);
                pres.push_back(d.ctd_per_sample.records[n].pressure);
            }
            if (s.temp == EnvSource::fitted) {
                tfit.push_back(d.fitted_per_sample.records[n].temperature);
                tres.push_back(d.fit_state.residual[n]);
                // The outcome enumerator is compared by its integer value, so reordering the
                // enumeration would alter the codes in the file as well as their meanings.
                tstatus.push_back(static_cast<int>(d.fit_state.outcome[n]));
            }
            if (s.chl) chl.push_back(d.chl_a(n));
        }
        expect_bits(f.doubles("time"), time, "time");
        // Presence is compared with the setup in both directions: a column must exist when its
        // source was used and must be missing otherwise.
        EXPECT_EQ(f.has("temperature"), s.ctd);
        EXPECT_EQ(f.has("salinity"), s.ctd);
        EXPECT_EQ(f.has("pressure"), s.ctd);
        EXPECT_EQ(f.has("T_fit"), s.temp == EnvSource::fitted);
        EXPECT_EQ(f.has("chl_a"), s.chl);
        EXPECT_EQ(f.has("time_offset"), s.lag.has_value());
        if (s.ctd) {
            expect_bits(f.doubles("temperature"), temp, "temperature");
            expect_bits(f.doubles("salinity"), saln, "salinity");
            expect_bits(f.doubles("pressure"), pres, "pressure");
        }
        // A single number for the whole file, not one per sample: the second setup expects just
        // -1500.
        if (s.lag) expect_bits(f.doubles("time_offset"), {*s.lag}, "time_offset");
        if (s.temp == EnvSource::fitted) {
            expect_bits(f.doubles("T_fit"), tfit, "T_fit");
            // The fit moved away from the CTD's temperature, so T_fit carries something of its own.
            EXPECT_NE(tfit, temp);
            expect_bits(f.doubles("T_fit_res"), tres, "T_fit_res");
            EXPECT_EQ(f.text("T_fit_res", "units"), "m-1");
            EXPECT_EQ(f.ints("T_fit_status"), tstatus);
            // The values and the words in flag_meanings pair up by position, as the CF conventions
            // define them: 0 is fitted, 2 is flat_cost, 4 is b_too_small. A new outcome needs an
            // entry in both lists.
            EXPECT_EQ(f.doubles_att("T_fit_status", "flag_values"), (std::vector<double>{0, 1, 2, 3, 4}));
            EXPECT_EQ(f.text("T_fit_status", "flag_meanings"),
                      "fitted no_nir_wavelengths flat_cost bracket_edge b_too_small");
            EXPECT_EQ(f.text("T_fit", "ancillary_variables"), "T_fit_res T_fit_status");
        }
        EXPECT_EQ(f.has("T_fit_res"), s.temp == EnvSource::fitted);
        EXPECT_EQ(f.has("T_fit_status"), s.temp == EnvSource::fitted);
        if (s.chl) expect_bits(f.doubles("chl_a"), chl, "chl_a");

        // Each line of the text file is these doubles, formatted: time, c, a, then the rest.
        std::vector<std::string> lines = vxtest::read_lines(text);
        // The header takes 21 lines and each sample one more, so 240 samples make 261 lines. The
        // check is fatal because the loop indexes lines directly.
        ASSERT_EQ(lines.size(), 21 + rows);
        for (std::size_t n = 0; n < rows; ++n) {
            std::vector<std::string> want{vxtest::g10(time[n])};
            // c comes before a in the text, although the two are separate variables in the NetCDF
            // file. With nine wavelengths, the fourth c value of sample 2 is element 2 * 9 + 3 =
            // 21 of the flat column.
            for (std::size_t k = 0; k < ncw; ++k) want.push_back(vxtest::g10(got_c[n * ncw + k]));
            for (std::size_t k = 0; k < na; ++k) want.push_back(vxtest::g10(got_a[n * na + k]));
            if (s.ctd) {
                want.push_back(vxtest::g10(temp[n]));
                want.push_back(vxtest::g10(saln[n]));
                want.push_back(vxtest::g10(pres[n]));
            }
            if (s.chl) want.push_back(vxtest::g10(chl[n]));
            // The text gets the fitted temperature and its residual but no status column, so
            // tstatus has no counterpart here.
            if (s.temp == EnvSource::fitted) {
                want.push_back(vxtest::g10(tfit[n]));
                want.push_back(vxtest::g10(tres[n]));
            }
            ASSERT_EQ(vxtest::tab_cells(lines[21 + n]), want) << "line " << 22 + n;
        }
    }
}

// The deflate stream inflates to its input whatever the input; noise is stored, not deflated.
TEST(NetcdfChunks, DeflateStreamsInflateToTheirInput) {
    // The fixed seed repeats the same engine output on each run. The C++ standard pins down that
    // sequence but not how normal_distribution uses it, so the measured values may differ between
    // standard libraries.
    std::mt19937_64 rng(5);
    std::vector<double> measured(65536);
    std::normal_distribution<double> noise(0.3, 0.0015);
    for (double& x : measured) x = noise(rng);
    // Shuffling rearranges bytes without changing their number: 65536 doubles need 524288 bytes.
    std::vector<unsigned char> shuffled(8 * measured.size());
    vx::netcdf::shuffle8(measured.data(), measured.size(), shuffled.data());
    std::vector<unsigned char> random_bytes(100000);
    for (auto& b : random_bytes) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> mixed = random_bytes;
    // The first 100000 bytes stay random and the added 100000 are equal. The limit of 0.51 allows
    // 102064 bytes, so the noise must cost about its own size and the run next to nothing.
    mixed.resize(200000, 7);  // noise, then a long run
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        // For the random bytes the limit is 1.001 * 100000 + 64 = 100164. Stored deflate blocks
        // hold at most 65535 bytes and add five bytes each, so two blocks and zlib's header and
        // checksum fit easily.
        double at_most;  // of the input's size, plus a little for the stream's framing
    } cases[] = {
        {"zeros", std::vector<unsigned char>(100000, 0), 0.01},
        {"random bytes", random_bytes, 1.001},
        {"noise then a run", mixed, 0.51},
        {"shuffled measurements", shuffled, 0.85},
        {"one byte", {42}, 1.0},
        {"nothing", {}, 1.0},
    };
    // One compressor serves the cases in turn, so state left over from a previous input would show
    // up as a wrong stream in the next.
    vx::netcdf::Deflater deflater(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The five old bytes must be overwritten from the start. Had compress appended instead,
        // the stream would open with 0xee, which is no valid zlib header, and uncompress would
        // reject it. The returned length then trims whatever the buffer holds beyond the stream.
        std::vector<unsigned char> stream(5, 0xee);  // a buffer in use before
        stream.resize(deflater.compress(k.bytes.data(), k.bytes.size(), stream));
        EXPECT_LE(static_cast<double>(stream.size()), k.at_most * static_cast<double>(k.bytes.size()) + 64);
        // The spare byte gives empty input a buffer of nonzero size, and lets a stream that
        // inflates to one byte too many show up as a length difference. For uncompress, len is the
        // capacity going in and the actual length coming out.
        std::vector<unsigned char> back(k.bytes.size() + 1);
        uLongf len = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(back.data(), &len, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
        back.resize(len);
        EXPECT_EQ(back, k.bytes);
    }
}

// A sample the meter cut short reads as the fill value where its values are missing.
TEST(NetcdfWrite, ShortSampleReadsAsFillValue) {
    TempDir dir;
    VXH_Data d;
    // Each pair is one channel, c wavelength first: c at 500 and 600, a at 501 and 601. A data row
    // holds the time, then the c values, then the a values, so the second row lacks its a at 601.
    d.load(dir.write("short.txt", vxtest::vxh_text({{500, 501}, {600, 601}},
                                                   {"1000\t0.1\t0.2\t0.01\t0.02", "1250\t0.3\t0.4\t0.03"})),
           false);
    // Makes sure the loader kept the row short instead of padding it; otherwise the writer's own
    // filling would go untested.
    ASSERT_EQ(d.samples[1].a.size(), 1u);
    vx::netcdf::write_processed(d, dir.path("short.nc"));
    NcRead f(dir.path("short.nc"));
    const std::vector<double> a = f.doubles("a"), c = f.doubles("c");
    // Four cells for two samples of two wavelengths. The gap stays in its own place at the end of
    // the second row, and expect_bits accepts whatever NaN pattern stands there.
    expect_bits(a, {0.01, 0.02, 0.03, std::nan("")}, "a");
    expect_bits(c, {0.1, 0.2, 0.3, 0.4}, "c");
    for (const char* v : {"a", "c"}) EXPECT_TRUE(std::isnan(f.number(v, "_FillValue"))) << v;
    EXPECT_EQ(f.text("a", "units"), "m-1");
    // Coordinates have every value: no fill value.
    EXPECT_FALSE(f.has_att("time", "_FillValue"));
    EXPECT_FALSE(f.has_att("wavelength_a", "_FillValue"));
    EXPECT_EQ(f.text("wavelength_a", "units"), "nm");
}

// A processed file saved as NetCDF records how its values were corrected, as its header says:
// the corrections ticked for the new save, never applied to it, are not claimed.
TEST(NetcdfWrite, AProcessedFileRecordsItsOwnCorrections) {
    TempDir dir;
    // These cover a file without corrections, one corrected from a CTD file, and one corrected
    // with constants. The braced list holds copies that live as long as the loop.
    for (const Settings& s : {setups[0], setups[1], setups[3]}) {
        SCOPED_TRACE(s.name);
        Loaded l = load(dir, s);
        const std::string text = dir.path(s.name + "_once.dat"), direct = dir.path(s.name + "_direct.nc"),
                          again = dir.path(s.name + "_again.nc");
        l.d->write_processed(text, true, s.chl);
        // Written from the original data, this file is the reference. The second one comes from
        // the text, so its correction attributes can come from nowhere but the text's header.
        vx::netcdf::write_processed(*l.d, direct, {});
        VXH_Data d;
        d.load(text, false);
        vx::core::CorrectionSettings& c = d.corrections;
        // The new settings are chosen to contradict the header. For the CTD setup, temperature and
        // scattering are switched off; for the others they are switched on with 3.0 and baseline.
        // If they leaked, the third case would report a constant of 3 instead of 12.5.
        c.apply_temp = c.apply_scat = !s.ctd;
        c.apply_saln = s.ctd;
        c.temp_source = c.saln_source = vx::core::EnvSource::constant;
        c.scat_method = vx::core::ScatMethod::baseline;
        c.const_temp = 3.0;
        vx::netcdf::write_processed(d, again, {});
        // Collects the global attributes as name and value. Lines starting with -1: are the global
        // ones, -1 being netCDF's NC_GLOBAL. The line -1:ctd_file=none gives ctd_file and none;
        // the split is at the first equals sign, so a value may contain more of them.
        auto globals = [](const std::string& path) {
            std::map<std::string, std::string> out;
            std::istringstream in(NcRead(path).all_attributes());
            for (std::string line; std::getline(in, line);)
                if (line.starts_with("-1:")) out[line.substr(3, line.find('=') - 3)] = line.substr(line.find('=') + 1);
            return out;
        };
        const auto want = globals(direct), got = globals(again);
        for (const char* name : {"ctd_file", "ctd_time_lag_ms", "ctd_merge", "water_file", "factory_calibration_temperature",
                                 "water_calibration_temperature", "temperature_correction", "temperature_source",
                                 "temperature_constant", "salinity_correction", "salinity_source", "salinity_constant",
                                 "water_subtraction", "scattering_correction", "scattering_reference_wavelength",
                                 "scattering_fraction_percent", "scattering_skip_negative"}) {
            const auto a = want.find(name), b = got.find(name);
            // Presence must agree before values are compared. An attribute missing from both files
            // passes, and the fatal check guarantees that b can be dereferenced once a is found.
            ASSERT_EQ(b != got.end(), a != want.end()) << name;
            if (a != want.end()) {
                EXPECT_EQ(b->second, a->second) << name;
            }
        }
    }
}

// A processed file's own products and quality flags go into its NetCDF file as the variables the
// file they were made for has.
TEST(NetcdfWrite, AProcessedFileKeepsItsProductsAndFlags) {
    TempDir dir;
    Loaded l = load(dir, setups[1]);
    // Flags and products are computed once and handed to both writers. The options keep pointers
    // to them, so these locals have to outlive the write calls.
    const vx::core::QcResult qc = vx::core::run_qc(*l.d);
    const vx::core::ProductColumns products = vx::core::products_of(*l.d, vx::core::parse_products("gamma,poc"));
    const std::string text = dir.path("flagged.dat"), direct = dir.path("flagged_direct.nc"),
                      again = dir.path("flagged_again.nc");
    l.d->write_processed(text, true, false, {}, &qc, &products);
    vx::netcdf::Options o;
    o.qc = &qc;
    o.products = &products;
    vx::netcdf::write_processed(*l.d, direct, o);
    VXH_Data d;
    d.load(text, false);
    // Empty options: the flag and product columns must come from the loaded text file, not from
    // the caller.
    vx::netcdf::write_processed(d, again, {});
    NcRead want(direct), got(again);
    std::vector<std::string> names = {"gamma", "gamma_r2", "poc", "qc_flag"};
    // Names are taken from the enumeration, so a quality test added there is checked here without
    // touching this list.
    for (std::size_t t = 0; t < vx::core::qc_test_count; ++t)
        names.push_back(std::string("qc_") + vx::core::qc_test_name(static_cast<vx::core::QcTest>(t)));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<double> a = want.doubles(name.c_str()), b = got.doubles(name.c_str());
        ASSERT_EQ(b.size(), a.size());
        for (std::size_t n = 0; n < a.size(); ++n) {
            // These values went through decimal text, so the bits may differ. The tolerance is
            // relative with a floor: 4e-9 for a value of 3, and 1e-9 for 0, where a purely
            // relative bound would leave no room.
            if (std::isnan(a[n])) EXPECT_TRUE(std::isnan(b[n])) << n;
            else EXPECT_NEAR(b[n], a[n], 1e-9 * (1 + std::fabs(a[n]))) << n;
        }
        EXPECT_EQ(got.has_att(name.c_str(), "flag_meanings"), want.has_att(name.c_str(), "flag_meanings"));
    }
}

// A CTD profile merged linearly says so, with its largest gap.
TEST(NetcdfWrite, ALinearCtdMergeIsRecorded) {
    TempDir dir;
    Loaded l = load(dir, setups[1]);
    // load has already merged the profile with the default method. Changing these fields does
    // nothing to the merged records by itself, so merge_ctd has to run again before writing.
    l.d->ctd_merge = vx::core::CtdMerge::linear;
    l.d->ctd_max_gap_ms = 2500;
    l.d->merge_ctd();
    const std::string path = dir.path("linear.nc");
    vx::netcdf::write_processed(*l.d, path, {});
    NcRead f(path);
    EXPECT_EQ(f.text(nullptr, "ctd_merge"), "linear between records");
    // Set in milliseconds but recorded in seconds: 2500 becomes 2.5.
    EXPECT_EQ(f.number(nullptr, "ctd_max_gap_s"), 2.5);
}

// Everything the 21-line header records is an attribute, with the CF ones beside it.
TEST(NetcdfWrite, AttributesRecordEveryFileAndCorrection) {
    TempDir dir;
    struct Case {
        Settings setup;
        // Some expected texts are known only after loading, so CTD, WATER, DATA and REF are
        // placeholders that the loop replaces with the real path or wavelength.
        std::map<std::string, std::string> text;
        // Here -1 is a placeholder for the reference wavelength, so a case cannot use it to expect
        // an actual -1.
        std::map<std::string, double> numbers;
        std::vector<std::string> absent;
    } cases[] = {
        {setups[1],
         {{"ctd_file", "CTD"}, {"water_file", "WATER"}, {"data_file", "DATA"}, {"temperature_correction", "applied"},
          {"temperature_source", "CTD file"}, {"salinity_source", "CTD file"}, {"water_subtraction", "applied"},
          {"scattering_correction", "baseline subtraction"}, {"scattering_skip_negative", "no"},
          {"instrument_model", "VXH"},
          {"corrections", "temperature (CTD), salinity (CTD), water blank, scattering (baseline at REF nm)"}},
         {{"ctd_time_lag_ms", -1500}, {"water_calibration_temperature", 17.5}, {"scattering_reference_wavelength", -1}},
         {"temperature_constant", "salinity_constant", "scattering_fraction_percent", "chl_a_method", "ctd_merge",
          "ctd_max_gap_s"}},
        {setups[3],
         {{"ctd_file", "none"}, {"water_file", "WATER"}, {"temperature_source", "constant"},
          {"salinity_correction", "applied"}, {"scattering_correction", "fixed fraction of b"},
          {"scattering_skip_negative", "yes"}, {"instrument_model", "VXN"}, {"chl_a_method", "( a(676) - a(650) ) / c(650)"},
          {"corrections", "temperature (12.5 \u00b0C), salinity (34.5 psu), water blank, scattering (18% of b)"}},
         {{"temperature_constant", 12.5}, {"salinity_constant", 34.5}, {"scattering_fraction_percent", 18}},
         {"ctd_time_lag_ms", "scattering_reference_wavelength"}},
        {setups[0],
         {{"ctd_file", "none"}, {"water_file", "none"}, {"temperature_correction", "not applied"},
          {"water_subtraction", "not applied"}, {"scattering_correction", "none"}, {"corrections", "no corrections"}},
         {},
         // No source nor constant for a correction not applied.
         {"water_calibration_temperature", "scattering_skip_negative", "ctd_time_lag_ms", "temperature_source",
          "temperature_constant", "salinity_source", "salinity_constant"}},
    };
    // Taken by non-const reference because the placeholders are replaced inside the case itself,
    // before the comparisons at the end of the loop body.
    for (Case& k : cases) {
        SCOPED_TRACE(k.setup.name);
        Loaded l = load(dir, k.setup);
        for (auto& [name, value] : k.text) {
            if (value == "CTD") value = l.ctd;
            if (value == "WATER") value = l.water;
            if (value == "DATA") value = l.data;
            // The reference is the a wavelength nearest 715 nm.
            if (auto at = value.find("REF"); at != std::string::npos)
                value.replace(at, 3, vx::fmt_f(l.d->scat_ref_wl_a(), 1));
        }
        for (auto& [name, value] : k.numbers)
            if (value == -1) value = l.d->scat_ref_wl_a();
        // The creation time is fixed so that date_created and the history can be compared as exact
        // strings. The writer puts that time and a space in front of the history given here.
        vx::netcdf::Options o;
        o.chl_column = k.setup.chl;
        o.history = "veltrax-cli process " + l.data;
        o.created = 1614834367;  // 2021-03-04 05:06:07 UTC
        const std::string path = dir.path(k.setup.name + "_att.nc");
        vx::netcdf::write_processed(*l.d, path, o);
        NcRead f(path);
        EXPECT_EQ(f.text(nullptr, "Conventions"), "CF-1.8, ACDD-1.3");
        EXPECT_EQ(f.text(nullptr, "date_created"), "2021-03-04T05:06:07Z");
        EXPECT_EQ(f.text(nullptr, "history"), "2021-03-04T05:06:07Z veltrax-cli process " + l.data);
        EXPECT_EQ(f.text(nullptr, "software"), std::string("Veltrax ") + VELTRAX_VERSION);
        EXPECT_EQ(f.number(nullptr, "factory_calibration_temperature"), l.d->factory_cal_temp);
        EXPECT_EQ(f.number(nullptr, "instrument_serial_number"), static_cast<double>(l.d->serial_number));
        for (const auto& [name, value] : k.text) EXPECT_EQ(f.text(nullptr, name.c_str()), value) << name;
        for (const auto& [name, value] : k.numbers) EXPECT_EQ(f.number(nullptr, name.c_str()), value) << name;
        for (const std::string& name : k.absent) EXPECT_FALSE(f.has_att(nullptr, name.c_str())) << name;
    }
}

// A binned file holds the bins, their standard deviations and counts: the very doubles binning
// gave, which the two text files print.
TEST(NetcdfWrite, BinnedFileHoldsTheBinsTheirSpreadAndCounts) {
    TempDir dir;
    Settings s{.name = "binned", .samples = 400, .ctd = true, .water = true, .lag = -500.0, .temp = EnvSource::ctd,
               .saln = EnvSource::ctd, .scat = ScatMethod::baseline};
    Loaded l = load(dir, s);
    const VXH_Data& d = *l.d;
    // The same bin options and cast choice go to bin_cast and to both writers; the comparison
    // holds only while the calls agree.
    const vx::core::BinOptions bin{vx::core::BinOptions::By::pressure, 2.0, vx::core::BinOptions::Stat::median};
    const vx::core::Binned b = vx::core::bin_cast(d, bin, vx::core::CastChoice::down);
    vx::netcdf::Options o;
    o.chunk_rows = 3;
    const std::size_t bins = vx::netcdf::write_binned(d, dir.path("b.nc"), bin, vx::core::CastChoice::down, {}, o);
    ASSERT_EQ(bins, b.value.size());
    // With three rows per chunk, at least five bins mean at least two chunks, so the seam between
    // chunks is covered as well.
    ASSERT_GT(bins, 4u);

    NcRead f(dir.path("b.nc"));
    ASSERT_EQ(f.dim("pressure"), bins);
    std::vector<double> time, a, c, a_sd, c_sd, temp, pres, pres_sd;
    std::vector<int> count;
    // Flattens the bins in row order, the layout of the NetCDF variables. The value of a bin is
    // the chosen statistic, here the median, while its spread is a standard deviation.
    for (std::size_t r = 0; r < bins; ++r) {
        time.push_back(b.value[r].time_ms);
        a.insert(a.end(), b.value[r].a.begin(), b.value[r].a.end());
        c.insert(c.end(), b.value[r].c.begin(), b.value[r].c.end());
        a_sd.insert(a_sd.end(), b.spread[r].a.begin(), b.spread[r].a.end());
        c_sd.insert(c_sd.end(), b.spread[r].c.begin(), b.spread[r].c.end());
        temp.push_back(b.env[r].temperature);
        pres.push_back(b.env[r].pressure);
        pres_sd.push_back(b.env_spread[r].pressure);
        count.push_back(static_cast<int>(b.count[r]));
    }
    expect_bits(f.doubles("time"), time, "time");
    expect_bits(f.doubles("a"), a, "a");
    expect_bits(f.doubles("c"), c, "c");
    expect_bits(f.doubles("a_sd"), a_sd, "a_sd");
    expect_bits(f.doubles("c_sd"), c_sd, "c_sd");
    expect_bits(f.doubles("temperature"), temp, "temperature");
    expect_bits(f.doubles("pressure"), pres, "pressure");
    expect_bits(f.doubles("pressure_sd"), pres_sd, "pressure_sd");
    EXPECT_EQ(f.ints("count"), count);
    EXPECT_EQ(f.text(nullptr, "bin_by"), "pressure");
    EXPECT_EQ(f.number(nullptr, "bin_size"), 2.0);
    EXPECT_EQ(f.text(nullptr, "bin_statistic"), "median");
    EXPECT_EQ(f.text(nullptr, "bin_cast"), "down");
    EXPECT_EQ(f.text(nullptr, "binning"),
              "Binned by pressure in 2 dbar bins: median of the down cast; standard deviations and counts in the "
              "variables a_sd, c_sd and count");
    EXPECT_EQ(f.text("a", "ancillary_variables"), "a_sd count");

    // The text files print the same doubles: the binned file's first c value, the _sd file's count.
    vx::core::write_binned(d, dir.path("b.dat"), bin, vx::core::CastChoice::down);
    // The single text write makes both files, the second named after the first with _sd added.
    const auto lines = vxtest::read_lines(dir.path("b.dat")), sd = vxtest::read_lines(dir.path("b_sd.dat"));
    ASSERT_EQ(lines.size(), 21 + bins);
    for (std::size_t r = 0; r < bins; ++r) {
        // Cell 0 of a binned line is the time, so cell 1 is the first c value, found at r * ncw in
        // the flat column. In the _sd file the first cell holds the count instead.
        EXPECT_EQ(vxtest::tab_cells(lines[21 + r])[1], vxtest::g10(c[r * d.c_wavelengths.size()]));
        EXPECT_EQ(vxtest::tab_cells(sd[21 + r])[0], vxtest::g10(count[r]));
    }
}

// Binned without a CTD file, the temperature is the meter's internal temperature or the constant
// used, the salinity the constant used or nothing: never a sea water property nobody measured.
TEST(NetcdfWrite, BinnedWithoutACtdLabelsTemperatureAndSalinityForWhatTheyAre) {
    TempDir dir;
    struct Case {
        const char* name;
        std::optional<EnvSource> temp, saln;  // a constant (12.5 deg C, 34.5), or none
    } cases[] = {{"internal", std::nullopt, std::nullopt},
                 {"constants", EnvSource::constant, EnvSource::constant},
                 {"constant salinity", std::nullopt, EnvSource::constant}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // ctd stays false in these cases, yet binning by pressure still works: bin_cast gives a
        // pressure and a temperature for each bin without a CTD file.
        Settings s{.name = k.name, .samples = 200, .temp = k.temp, .saln = k.saln};
        Loaded l = load(dir, s);
        const VXH_Data& d = *l.d;
        const vx::core::BinOptions bin{vx::core::BinOptions::By::pressure, 5.0, vx::core::BinOptions::Stat::median};
        // A depth-binned NetCDF file is one cast.
        const vx::core::Binned b = vx::core::bin_cast(d, bin, vx::core::CastChoice::down);
        const std::string path = dir.path(std::string(k.name) + ".nc");
        vx::netcdf::write_binned(d, path, bin, vx::core::CastChoice::down);
        NcRead f(path);
        std::vector<double> pres, itemp, itemp_sd;
        for (std::size_t r = 0; r < b.env.size(); ++r) {
            pres.push_back(b.env[r].pressure);
            itemp.push_back(b.env[r].temperature);
            itemp_sd.push_back(b.env_spread[r].temperature);
        }
        expect_bits(f.doubles("pressure"), pres, "pressure");
        EXPECT_FALSE(f.has("temperature_sd"));
        EXPECT_FALSE(f.has("salinity_sd"));
        if (k.temp.has_value()) {
            EXPECT_FALSE(f.has("internal_temperature"));
            // The constant is stored once, not repeated per bin, so the vector has a single
            // element. It also has no _sd companion, as nothing varied.
            EXPECT_EQ(f.doubles("temperature"), std::vector<double>{12.5});
            EXPECT_FALSE(f.has_att("temperature", "standard_name"));
            EXPECT_EQ(f.text("temperature", "long_name"), "constant temperature used for the temperature correction");
        } else {
            EXPECT_FALSE(f.has("temperature"));
            expect_bits(f.doubles("internal_temperature"), itemp, "internal_temperature");
            expect_bits(f.doubles("internal_temperature_sd"), itemp_sd, "internal_temperature_sd");
            EXPECT_FALSE(f.has_att("internal_temperature", "standard_name"));
        }
        EXPECT_EQ(f.has("salinity"), k.saln.has_value());
        if (k.saln.has_value()) {
            EXPECT_EQ(f.doubles("salinity"), std::vector<double>{34.5});
            EXPECT_FALSE(f.has_att("salinity", "standard_name"));
        }
        // No variable claims to be the sea water's temperature or salinity.
        EXPECT_EQ(f.all_attributes().find("sea_water_temperature"), std::string::npos);
        EXPECT_EQ(f.all_attributes().find("sea_water_practical_salinity"), std::string::npos);
    }
}

// The numbers of the file and its attributes are binary: a comma-decimal locale changes none.
TEST(NetcdfWrite, GermanLocaleChangesNothing) {
    TempDir dir;
    Loaded l = load(dir, setups[1]);
    vx::netcdf::Options o;
    // A fixed creation time lets the attributes of the two files be compared whole; otherwise the
    // clock could make them differ.
    o.created = 1614834367;
    vx::netcdf::write_processed(*l.d, dir.path("c.nc"), o);
    // A null argument asks for the current locale without changing it. The result is copied
    // because later setlocale calls may overwrite the returned string.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_FAIL() << "de_DE.UTF-8 is missing: run scripts/setup.sh";
    // The C locale governs printf-style formatting and the C++ global locale governs newly made
    // streams. Both are switched, so either way of formatting a number would reveal a decimal
    // comma.
    std::locale::global(std::locale("de_DE.UTF-8"));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    vx::netcdf::write_processed(*l.d, dir.path("de.nc"), o);
    // Order matters: setting the global C++ locale to the classic one also resets the C locale, so
    // restoring the saved C locale has to come last.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(probe, "0,5");  // the locale really was active

    NcRead c(dir.path("c.nc")), de(dir.path("de.nc"));
    EXPECT_EQ(c.all_attributes(), de.all_attributes());
    // Confirms that at least one attribute really has a number written as text with a decimal
    // point, so the equality above is not about texts without numbers.
    EXPECT_NE(c.all_attributes().find(vx::fmt_f(l.d->scat_ref_wl_a(), 1) + " nm"), std::string::npos);
    for (const char* v : {"time", "a", "c", "temperature", "salinity", "pressure", "wavelength_a", "time_offset"})
        expect_bits(de.doubles(v), c.doubles(v), v);
}

// A write that fails or is cancelled leaves no file and the old one as it was.
TEST(NetcdfWrite, FailureLeavesTheTargetAsItWas) {
    TempDir dir;
    Loaded l = load(dir, setups[0]);
    VXH_Data& d = *l.d;
    const std::string target = dir.write("old.nc", "old contents");
    vx::netcdf::Options o;
    // 240 samples in chunks of 10 give 24 chunks, enough for the progress callback to be called
    // well before the write is done.
    o.chunk_rows = 10;
    int calls = 0;
    EXPECT_THROW(vx::netcdf::write_processed(d, target, o, [&](std::uint64_t, std::uint64_t) { return ++calls < 3; }),
                 vx::Cancelled);
    // The callback answers true twice and false on its third call. A count of exactly 3 shows that
    // the writer stopped there and did not ask again.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(vxtest::read_file(target), "old contents");
    EXPECT_TRUE(vxtest::partial_files(target).empty());

    try {
        // Reaching the line after the call means nothing was thrown, which is recorded as a
        // failure. An exception of another type would pass the handler and fail the test as well.
        vx::netcdf::write_processed(d, dir.path("no/such/folder/x.nc"));
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const vx::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open file for saving.  Is this file opened in another program?\n" +
                                             dir.path("no/such/folder/x.nc") + ": No such file or directory");
    }

    // A number cast into the type is refused, not written as some source.
    d.corrections.temp_source = static_cast<EnvSource>(9);
    // This setup has the temperature correction switched off, so the source is validated whether
    // or not it is used.
    try {
        vx::netcdf::write_processed(d, target);
        ADD_FAILURE() << "wrote with an unknown temperature source";
    } catch (const vx::Error& e) {
        EXPECT_STREQ(e.what(), "Temperature source not recognized.");
    }
    EXPECT_EQ(vxtest::read_file(target), "old contents");
    EXPECT_TRUE(vxtest::partial_files(target).empty());
}

// Data with no sample at all still make a file that opens, with an empty time dimension.
TEST(NetcdfWrite, NoSamplesMakeAnEmptyFile) {
    TempDir dir;
    VXH_Data d;
    // A header without data rows: the wavelengths are known although no sample is, which is why
    // the wavelength dimensions below keep their size of 2.
    d.load(dir.write("empty.txt", vxtest::vxh_text({{500, 501}, {600, 601}}, {})), false);
    ASSERT_TRUE(d.samples.empty());
    vx::netcdf::write_processed(d, dir.path("empty.nc"));
    NcRead f(dir.path("empty.nc"));
    EXPECT_EQ(f.dim("time"), 0u);
    EXPECT_EQ(f.dim("wavelength_a"), 2u);
    EXPECT_TRUE(f.doubles("a").empty());
    // The first number of each pair is the c wavelength, giving 500 and 600.
    expect_bits(f.doubles("wavelength_c"), {500, 600}, "wavelength_c");
}

// ncdump, the reference reader, finds the same doubles: printed with 17 digits, each reads back
// to the corrected value's very bits.
TEST(NetcdfWrite, NcdumpReadsTheSameDoubles) {
    const std::string ncdump = VELTRAX_NCDUMP;
    if (ncdump.empty() || ncdump.find("NOTFOUND") != std::string::npos)
        GTEST_FAIL() << "ncdump is missing: run scripts/setup.sh (netcdf-bin)";
    TempDir dir;
    Settings s = setups[1];
    s.samples = 60;
    Loaded l = load(dir, s);
    vx::netcdf::write_processed(*l.d, dir.path("d.nc"));
    // The two numbers after -p are the significant digits for floats and doubles; 17 are enough to
    // restore a double exactly. -v limits the data section to the three variables, while the
    // header with its attributes is still printed.
    const vxtest::CommandRun run = vxtest::run_command(dir, ncdump, {"-p", "9,17", "-v", "a,c,time", dir.path("d.nc")}, "LC_ALL=C");
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string& dump = run.out;
    EXPECT_NE(dump.find(":Conventions = \"CF-1.8, ACDD-1.3\" ;"), std::string::npos);
    EXPECT_NE(dump.find(":scattering_correction = \"baseline subtraction\" ;"), std::string::npos);

    // The values of one variable in the data section: "name = v, v, ... ;".
    auto values = [&](const std::string& name) {
        // The search begins at the data section because the header names the same variables. The
        // newline and space before the name keep a from matching inside wavelength_a.
        const std::size_t data = dump.find("\ndata:");
        std::size_t at = dump.find("\n " + name + " =", data);
        // A fatal assertion cannot be used in a lambda that returns a value, so a variable not
        // found is reported here and yields an empty list, which expect_bits then reports as a
        // size difference.
        EXPECT_NE(at, std::string::npos) << name;
        std::vector<double> out_values;
        if (at == std::string::npos) return out_values;
        at = dump.find('=', at) + 1;
        const std::size_t end = dump.find(';', at);
        // A view into the dump, without a copy; the text belongs to run, which outlives the calls.
        std::string_view rest(dump.data() + at, end - at);
        // Splits at spaces, commas and newlines: "0.5, _, 0.25" gives 0.5, NaN and 0.25.
        while (!rest.empty()) {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',' || rest.front() == '\n')) rest.remove_prefix(1);
            if (rest.empty()) break;
            std::size_t len = rest.find_first_of(" ,\n");
            if (len == std::string_view::npos) len = rest.size();
            const std::string_view token = rest.substr(0, len);
            double v = 0;
            // ncdump prints an underscore for a cell equal to the fill value.
            if (token == "_" || token == "NaN") v = std::nan("");
            else {
                // from_chars ignores the locale and rounds to the nearest double. Comparing the
                // end pointer rejects a token that is only partly a number.
                auto r = std::from_chars(token.data(), token.data() + token.size(), v);
                EXPECT_TRUE(r.ec == std::errc() && r.ptr == token.data() + token.size()) << token;
            }
            out_values.push_back(v);
            rest.remove_prefix(len);
        }
        return out_values;
    };
    const auto [a, c] = corrected(*l.d);
    std::vector<double> time;
    for (const auto& sample : l.d->samples) time.push_back(sample.time_ms);
    expect_bits(values("a"), a, "ncdump a");
    expect_bits(values("c"), c, "ncdump c");
    expect_bits(values("time"), time, "ncdump time");
}

// With the first sample's UTC the times count from it and decode to dates; without one they are
// the meter's clock and say so. In every kind of file.
TEST(NetcdfTime, DatesFromTheFirstSamplesUtcOrTheMetersClock) {
    TempDir dir;
    Loaded l = load(dir, {.name = "timed", .ctd = true, .temp = EnvSource::ctd, .saln = EnvSource::ctd});
    VXH_Data& d = *l.d;
    const double t0 = d.samples[0].time_ms;
    // Were t0 zero, subtracting it would change nothing and the dated case could not tell the two
    // clocks apart.
    ASSERT_GT(t0, 0.0);  // the meter's clock does not start at the first sample
    const vx::core::UtcMs start = *vx::core::parse_utc("2027-01-04T06:15:00.250Z");
    using vx::core::BinOptions;
    // The write functions capture the data by reference, so they see the start_utc set in the
    // inner loop. The dimension expected for time is the binning axis, not always time itself.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        const char* along;
        std::vector<double> meter_times;  // of the rows, on the meter's clock
    } cases[] = {
        {"processed", [&](const std::string& p) { vx::netcdf::write_processed(d, p); }, "time", {}},
        {"binned by time",
         [&](const std::string& p) { vx::netcdf::write_binned(d, p, {BinOptions::By::time, 5.0, BinOptions::Stat::mean}); },
         "time", {}},
        {"binned by pressure",
         [&](const std::string& p) {
             vx::netcdf::write_binned(d, p, {BinOptions::By::pressure, 5.0, BinOptions::Stat::median},
                                      vx::core::CastChoice::down);
         },
         "pressure", {}},
    };
    // The expected times are gathered before a start time is set, with the same bin options as the
    // writers above. Change the options in both places.
    for (const auto& s : d.samples) cases[0].meter_times.push_back(s.time_ms);
    for (const auto& v : vx::core::bin_cast(d, {BinOptions::By::time, 5.0, BinOptions::Stat::mean}).value)
        cases[1].meter_times.push_back(v.time_ms);
    for (const auto& v :
         vx::core::bin_cast(d, {BinOptions::By::pressure, 5.0, BinOptions::Stat::median}, vx::core::CastChoice::down).value)
        cases[2].meter_times.push_back(v.time_ms);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // By the CF conventions, a variable is a coordinate when it shares its dimension's name.
        // Indexed by pressure, time is an ordinary variable and must not claim an axis.
        const bool coordinate = std::string(c.along) == "time";
        for (const bool dated : {false, true}) {
            // Set anew in each round, so a dated file does not carry its start time over to the
            // next case, which begins undated.
            d.start_utc = dated ? std::optional(start) : std::nullopt;
            const std::string path = dir.path(std::string(c.name) + (dated ? " dated.nc" : ".nc"));
            c.write(path);
            NcRead f(path);
            EXPECT_EQ(f.dims_of("time"), std::vector<std::string>{c.along});
            std::vector<double> want = c.meter_times;
            if (!dated) {
                EXPECT_EQ(f.text("time", "units"), "ms");
                EXPECT_EQ(f.text("time", "long_name").rfind("time on the meter's clock", 0), 0u);
                for (const char* att : {"standard_name", "calendar", "axis"}) EXPECT_FALSE(f.has_att("time", att)) << att;
                EXPECT_FALSE(f.has_att(nullptr, "time_coverage_start"));
                expect_bits(f.doubles("time"), want, "time");
                continue;
            }
            // Times become offsets from the first sample: with t0 at 5000, a row at 7500 is
            // expected as 2500. For bins, t0 is still the first sample of the cast, not the first
            // bin.
            for (double& t : want) t -= t0;
            EXPECT_EQ(f.text("time", "units"), "milliseconds since 2027-01-04T06:15:00.250Z");
            EXPECT_EQ(f.text("time", "standard_name"), "time");
            EXPECT_EQ(f.text("time", "calendar"), "standard");
            EXPECT_EQ(f.has_att("time", "axis"), coordinate);
            if (coordinate) {
                EXPECT_EQ(f.text("time", "axis"), "T");
            }
            expect_bits(f.doubles("time"), want, "time");
            // The earliest and latest times are searched for, not read from the ends, because rows
            // ordered by pressure need not be in time order.
            const auto [first, last] = std::minmax_element(want.begin(), want.end());
            // Offsets are rounded to whole milliseconds before being added: 1499.6 after a start
            // at 06:15:00.250 gives 06:15:01.750.
            EXPECT_EQ(f.text(nullptr, "time_coverage_start"), vx::core::format_utc(start + std::llround(*first)));
            EXPECT_EQ(f.text(nullptr, "time_coverage_end"), vx::core::format_utc(start + std::llround(*last)));
        }
    }
}

// What a data centre reads first: CF and ACDD globals the program knows, the user's own over
// them; a and c described as relative to pure water, the CTD's pressure as sea pressure.
TEST(NetcdfMetadata, GlobalsOfTheProgramAndTheUsersOwn) {
    TempDir dir;
    Loaded l = load(dir, setups[1]);
    const VXH_Data& d = *l.d;
    vx::netcdf::Options o;
    // The title contains a comma and must arrive whole, so a value runs to the end of its line.
    o.meta = vx::core::read_meta_text("title = Station 12, cast 3\ninstitution = Brenvik Marine Lab\n", "meta");
    struct Case {
        const char* name;
        bool one_cast;
        const char* feature_type;
    } cases[] = {{"series", false, "timeSeries"}, {"cast", true, "profile"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loaded data and the metadata are the same in both rounds; this flag alone decides
        // between a time series and a profile.
        o.one_cast = c.one_cast;
        const std::string path = dir.path(std::string(c.name) + ".nc");
        vx::netcdf::write_processed(d, path, o);
        NcRead f(path);
        EXPECT_EQ(f.text(nullptr, "Conventions"), "CF-1.8, ACDD-1.3");
        EXPECT_EQ(f.text(nullptr, "featureType"), c.feature_type);
        EXPECT_EQ(f.text(nullptr, "title"), "Station 12, cast 3");
        EXPECT_EQ(f.text(nullptr, "institution"), "Brenvik Marine Lab");
        EXPECT_EQ(f.text(nullptr, "instrument"), "vx meter VXH, serial number 291");
        EXPECT_EQ(f.text(nullptr, "processing_level"), "corrected: " + corrections_summary(d));
        EXPECT_NE(f.text(nullptr, "summary").find("relative to pure water"), std::string::npos);
        // The starting limits lie far outside real pressures, so the first record replaces both. A
        // NaN pressure would be skipped, since min and max keep their first argument when the
        // comparison is false.
        double least = 1e300, most = -1e300;
        for (const auto& r : d.ctd_per_sample.records) least = std::min(least, r.pressure), most = std::max(most, r.pressure);
        EXPECT_EQ(f.number(nullptr, "geospatial_vertical_min"), least);
        EXPECT_EQ(f.number(nullptr, "geospatial_vertical_max"), most);
        EXPECT_EQ(f.text(nullptr, "geospatial_vertical_positive"), "down");
        for (const char* v : {"a", "c"}) {
            EXPECT_NE(f.text(v, "long_name").find("relative to pure water"), std::string::npos) << v;
            EXPECT_FALSE(f.has_att(v, "standard_name")) << v;
        }
        EXPECT_EQ(f.text("pressure", "standard_name"), "sea_water_pressure_due_to_sea_water");
    }
    // Without a title of the user's the program names the data itself.
    vx::netcdf::write_processed(d, dir.path("untitled.nc"));
    // Written with default options, so the title from the metadata above must not linger, and no
    // institution is made up in its place.
    EXPECT_EQ(NcRead(dir.path("untitled.nc")).text(nullptr, "title"), "vx meter absorption and attenuation, corrected");
    EXPECT_FALSE(NcRead(dir.path("untitled.nc")).has_att(nullptr, "institution"));
}

// Binned by pressure, the file is one profile indexed by the bins' pressures: they rise from bin
// to bin, each within its bounds, and every statistic says what it is of.
TEST(NetcdfWrite, DepthBinnedFileIsOneProfileIndexedByPressure) {
    TempDir dir;
    Loaded l = load(dir, {.name = "profile", .samples = 400, .ctd = true, .temp = EnvSource::ctd,
                          .saln = EnvSource::ctd, .scat = ScatMethod::baseline});
    const VXH_Data& d = *l.d;
    using vx::core::BinOptions;
    using vx::core::CastChoice;
    // The cases separate two choices: the binning axis sets the dimension and the cell methods,
    // while the cast sets the feature type. A down cast binned by time is therefore still a
    // profile, though indexed by time.
    struct Case {
        const char* name;
        BinOptions bin;
        CastChoice cast;
        const char* along;
        const char* feature_type;
        const char* statistic;
    } cases[] = {
        {"down, median", {BinOptions::By::pressure, 2.0, BinOptions::Stat::median}, CastChoice::down, "pressure",
         "profile", "pressure: median"},
        {"up, mean", {BinOptions::By::pressure, 5.0, BinOptions::Stat::mean}, CastChoice::up, "pressure", "profile",
         "pressure: mean"},
        {"all by time", {BinOptions::By::time, 10.0, BinOptions::Stat::median}, CastChoice::all, "time", "timeSeries",
         "time: median"},
        {"down by time", {BinOptions::By::time, 10.0, BinOptions::Stat::mean}, CastChoice::down, "time", "profile",
         "time: mean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(std::string(c.name) + ".nc");
        const std::size_t bins = vx::netcdf::write_binned(d, path, c.bin, c.cast);
        // At least four bins, so the check for rising pressures has several neighbours to compare.
        ASSERT_GT(bins, 3u);
        NcRead f(path);
        const std::string along = c.along;
        EXPECT_EQ(f.dim(c.along), bins);
        EXPECT_EQ(f.text(nullptr, "featureType"), c.feature_type);
        EXPECT_EQ(f.dims_of("a"), (std::vector<std::string>{along, "wavelength_a"}));
        // The spread is a standard deviation in all cases, also where the value itself is a
        // median.
        const std::string sd = along + ": standard_deviation";
        for (const char* v : {"a", "c", "temperature", "salinity"}) EXPECT_EQ(f.text(v, "cell_methods"), c.statistic) << v;
        for (const char* v : {"a_sd", "c_sd", "temperature_sd", "salinity_sd", "pressure_sd"})
            EXPECT_EQ(f.text(v, "cell_methods"), sd) << v;
        const std::vector<double> p = f.doubles("pressure");
        // Binned by time, pressure is an averaged quantity like temperature: it has cell methods
        // and no bounds, and the checks for a vertical coordinate below do not apply.
        if (along == "time") {
            EXPECT_EQ(f.text("pressure", "cell_methods"), c.statistic);
            EXPECT_FALSE(f.has("pressure_bnds"));
            continue;
        }
        EXPECT_EQ(f.text("pressure", "positive"), "down");
        EXPECT_EQ(f.text("pressure", "axis"), "Z");
        EXPECT_EQ(f.text("pressure", "standard_name"), "sea_water_pressure_due_to_sea_water");
        EXPECT_FALSE(f.has_att("pressure", "_FillValue"));
        EXPECT_EQ(f.text("time", "cell_methods"), c.statistic);
        const std::vector<double> bounds = f.doubles("pressure_bnds");
        // Bounds lie in pairs, the lower at 2 * r and the upper at 2 * r + 1. The size is checked
        // fatally because the loop indexes them.
        ASSERT_EQ(bounds.size(), 2 * bins);
        for (std::size_t r = 0; r < bins; ++r) {
            // Holds for the up cast as well, where the meter met the deep bins first: rows are
            // ordered by pressure, not by time.
            if (r > 0) {
                EXPECT_GT(p[r], p[r - 1]) << r;
            }
            EXPECT_LE(bounds[2 * r], p[r]);
            EXPECT_GE(bounds[2 * r + 1], p[r]);
            // With a size of 2, bounds of 3 and 5 have the width 2 and the centre 4.
            // std::remainder measures the distance to the nearest multiple, so a centre a hair
            // below 4 gives nearly 0, where fmod would give nearly 2.
            EXPECT_NEAR(bounds[2 * r + 1] - bounds[2 * r], c.bin.size, 1e-9);
            // Bins are centred on multiples of their size.
            EXPECT_NEAR(std::remainder(bounds[2 * r] + c.bin.size / 2, c.bin.size), 0.0, 1e-9);
        }
        // Because the pressures rise strictly, the first and last are the extremes.
        EXPECT_EQ(f.number(nullptr, "geospatial_vertical_min"), p.front());
        EXPECT_EQ(f.number(nullptr, "geospatial_vertical_max"), p.back());
    }
    // Down and up together would share every pressure bin: refused, and no file is made.
    const std::string both = dir.path("both.nc");
    // No cast choice is given, so the default applies, which takes the down and up casts together.
    EXPECT_THAT([&] { vx::netcdf::write_binned(d, both, {BinOptions::By::pressure, 2.0, BinOptions::Stat::median}); },
                testing::ThrowsMessage<vx::Error>(testing::StrEq(vx::netcdf::one_profile_refusal)));
    EXPECT_FALSE(std::filesystem::exists(both));
}

}  // namespace
