/*
 * Checks that the structured facts taken from a data set agree with the text header written for
 * it. The main test loads small files, applies one case's settings, then builds both the 21 header
 * lines and the facts from the same object and compares them, so a change to the wording or to the
 * facts alone shows up. A second test feeds both paths enumeration values out of range and expects
 * identical errors. The last checks how the one-line corrections summary prints a fraction.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "five_wavelengths.h"
#include "header_facts.h"
#include "numfmt.h"
#include "test_support.h"
#include "vxh_data.h"

namespace {

using vx::core::EnvSource;
using vx::core::ScatMethod;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using vxtest::TempDir;

// Splits the header at each newline, dropping the newline itself. Text after the last newline
// would be left out, so a count of 21 means 21 terminated lines. Empty lines are kept, which lets
// the tests address a line by its fixed index from zero.
std::vector<std::string> header_lines(const VXH_Data& d, bool chl) {
    std::vector<std::string> lines;
    const std::string h = d.processed_header(d.ctd_merged, chl);
    for (std::size_t from = 0, nl; (nl = h.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(h.substr(from, nl - from));
    return lines;
}

// The facts are what the 21 header lines say, setting by setting.
TEST(HeaderFacts, SayWhatTheProcessedHeaderSays) {
    TempDir dir;
    // Each pair holds the c wavelength first and the a wavelength second: the Chl_a case below
    // reads a at 676.5 and 650.5 but c at 650. The half nanometre between them reveals a mix-up of
    // the two lists.
    const std::string data = dir.write("run.txt", vxtest::vxh_text({{650, 650.5}, {676, 676.5}, {715, 715.5}},
                                                                 {"1000\t0.1\t0.2\t0.3\t0.01\t0.02\t0.03\t10\tx\t1"}));
    const std::string ctd = dir.write("run_ctd.csv", "1000 1 10 0 35\n2000 2 11 0 35\n");
    const std::string water = dir.write("water.txt", vxtest::vxh_text({{650, 650.5}, {676, 676.5}, {715, 715.5}},
                                                                    {"0\t0.1\t0.1\t0.1\t0.01\t0.01\t0.01"}));
    // set changes the freshly loaded data and check compares the facts with the header lines. Both
    // are std::function because some of the lambdas capture the file paths above. chl stays false
    // unless a case ends with true.
    struct Case {
        const char* name;
        std::function<void(VXH_Data&)> set;
        std::function<void(const vx::core::HeaderFacts&, const std::vector<std::string>&)> check;
        bool chl = false;
    } cases[] = {
        {"nothing applied",
         [](VXH_Data&) {},
         [&](const vx::core::HeaderFacts& f, const std::vector<std::string>& h) {
             EXPECT_EQ(f.data_file, data);
             EXPECT_EQ(h[3], "VXH file: " + f.data_file);
             EXPECT_TRUE(f.ctd_file.empty());
             EXPECT_EQ(h[4], "No CTD file used.");
             EXPECT_TRUE(f.water_file.empty());
             EXPECT_EQ(h[5], "No Water file used.");
             EXPECT_FALSE(f.water_cal_temp);
             EXPECT_EQ(f.temp_source, EnvSource::constant);
             EXPECT_EQ(h[10], "Using constant temperature " + vx::fmt_f(f.const_temp, 1) + " degrees.");
             EXPECT_FALSE(f.temp_applied || f.saln_applied || f.water_applied);
             EXPECT_EQ(f.scattering, ScatMethod::none);
             // With no scattering correction the line is still there but empty, so the lines after
             // it keep their indexes and the total stays 21.
             EXPECT_EQ(h[15], "");
             EXPECT_EQ(f.wavelengths, 3u);
             EXPECT_FALSE(f.chl);
             EXPECT_EQ(f.model, vx::core::MeterModel::vxh);
             EXPECT_EQ(f.serial_number, 291);
         }},
        {"CTD with a lag, water, baseline, skip negative",
         [&](VXH_Data& d) {
             d.ctd_raw.load_ctd(ctd, 1, 3, 5, 2);
             d.ctd_lag_ms = -250.0;
             // The merge comes after the load and the lag, and before the header is built, because
             // header_lines passes ctd_merged on to it.
             d.merge_ctd();
             d.load(water, true);
             d.corrections.apply_water = d.corrections.apply_temp = d.corrections.apply_saln = d.corrections.apply_scat = true;
             d.corrections.temp_source = d.corrections.saln_source = vx::core::EnvSource::ctd;
             d.corrections.scat_method = vx::core::ScatMethod::baseline;
             d.corrections.scat_skip_negative = true;
             // The request is 676, but the facts and the header give 676.5, the a wavelength of
             // that channel.
             d.set_scat_ref(676);
         },
         [&](const vx::core::HeaderFacts& f, const std::vector<std::string>& h) {
             EXPECT_EQ(f.ctd_file, ctd);
             EXPECT_EQ(h[4], "CTD file: " + ctd);
             // The lag is optional, so it is checked before it is dereferenced. A failed ASSERT
             // leaves only this lambda, and the loop goes on with the next case.
             ASSERT_TRUE(f.ctd_lag_ms);
             EXPECT_EQ(*f.ctd_lag_ms, -250.0);
             EXPECT_EQ(h[6], "CTD time lag: -250 ms");
             EXPECT_EQ(f.water_file, water);
             EXPECT_EQ(h[5], "Water file: " + water);
             ASSERT_TRUE(f.water_cal_temp);
             EXPECT_EQ(h[9], "Field Water Calibration temperature: " + vx::fmt_g(*f.water_cal_temp));
             EXPECT_EQ(f.temp_source, EnvSource::ctd);
             EXPECT_EQ(f.saln_source, EnvSource::ctd);
             EXPECT_EQ(h[10], "Using CTD file for temperature.");
             EXPECT_TRUE(f.temp_applied && f.saln_applied && f.water_applied);
             EXPECT_EQ(f.scattering, ScatMethod::baseline);
             EXPECT_EQ(f.scat_ref_wl, 676.5);
             EXPECT_EQ(h[15], "Scattering correction by baseline subtraction applied at 676.5 nm");
             EXPECT_TRUE(f.scat_skip_negative);
             EXPECT_EQ(h[16], "Scattering corrections resulting in negative values not applied.");
         }},
        {"fitted temperature, fraction, Chl_a",
         [](VXH_Data& d) {
             d.corrections.apply_temp = d.corrections.apply_scat = true;
             d.corrections.temp_source = vx::core::EnvSource::fitted;
             d.corrections.saln_source = vx::core::EnvSource::constant;
             d.corrections.const_saln = 33.25;
             d.corrections.scat_method = vx::core::ScatMethod::fraction;
             d.corrections.scat_fraction = 0.18;
         },
         [](const vx::core::HeaderFacts& f, const std::vector<std::string>& h) {
             EXPECT_EQ(f.temp_source, EnvSource::fitted);
             EXPECT_EQ(h[10], "Using fitted temperature.");
             EXPECT_EQ(f.saln_source, EnvSource::constant);
             EXPECT_EQ(f.const_saln, 33.25);
             // The header rounds to one decimal while the fact keeps 33.25. That value is exact in
             // binary, so the tie goes to the even digit and prints 33.2, not 33.3.
             EXPECT_EQ(h[11], "Using constant salinity 33.2 psu.");
             EXPECT_EQ(f.scattering, ScatMethod::fraction);
             EXPECT_EQ(f.scat_fraction, 0.18);
             EXPECT_EQ(h[15], "Scattering correction by fixed fraction (18%) of b applied.");
             EXPECT_FALSE(f.ctd_lag_ms);
             ASSERT_TRUE(f.chl);
             EXPECT_EQ(f.chl->a_peak, 676.5);
             EXPECT_EQ(f.chl->a_base, 650.5);
             EXPECT_EQ(f.chl->c_ref, 650);
             EXPECT_EQ(h[18], "Calculated ChlA by ( a(676.5) - a(650.5) ) / c(650)");
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new object for each case keeps the settings and loaded files of one case out of the
        // next.
        VXH_Data d;
        d.load(data, false);
        k.set(d);
        const std::vector<std::string> h = header_lines(d, k.chl);
        // This has to stop the test before check runs, since the checks index h directly and a
        // shorter header would be read past its end.
        ASSERT_EQ(h.size(), 21u);
        const vx::core::HeaderFacts f = vx::core::header_facts(d, k.chl);
        EXPECT_EQ(h[8], "Factory Calibration temperature: " + vx::fmt_g(f.factory_cal_temp));
        k.check(f, h);
    }
}

// A source or method outside its enumeration (a number cast into it) is refused with the
// header's own words, by the facts and by the header alike, never written as another.
TEST(HeaderFacts, RefuseTheSourcesAndMethodsTheHeaderRefuses) {
    using vx::core::CorrectionSettings;
    // These lambdas capture nothing, so a plain function pointer is enough. The text must match
    // the whole message, not a part of it.
    struct Case {
        const char* text;
        void (*set)(CorrectionSettings&);
    } cases[] = {
        {"Temperature source not recognized.", [](CorrectionSettings& s) { s.temp_source = static_cast<EnvSource>(7); }},
        {"Temperature source not recognized.", [](CorrectionSettings& s) { s.temp_source = static_cast<EnvSource>(-1); }},
        {"Salinity source not recognized.", [](CorrectionSettings& s) { s.saln_source = static_cast<EnvSource>(4); }},
        {"Scattering method not recognized.",
         [](CorrectionSettings& s) {
             // The method is only examined when scattering is switched on. The source cases above
             // need no such switch: their values are refused without the case turning a correction
             // on.
             s.apply_scat = true;
             s.scat_method = static_cast<ScatMethod>(4);
         }},
    };
    for (const Case& c : cases) {
        VXH_Data d;
        vxtest::fill_five_wavelengths(d);
        c.set(d.corrections);
        EXPECT_THAT([&] { vx::core::header_facts(d, false); }, ThrowsMessage<vx::Error>(StrEq(c.text)));
        EXPECT_THAT([&] { d.processed_header(false, false); }, ThrowsMessage<vx::Error>(StrEq(c.text)));
    }
    // Switched off, the method is not looked at.
    VXH_Data d;
    vxtest::fill_five_wavelengths(d);
    d.corrections.scat_method = static_cast<ScatMethod>(4);
    // The invalid number is still stored, yet the call must not throw and must report none instead
    // of passing the number through.
    EXPECT_EQ(vx::core::header_facts(d, false).scattering, ScatMethod::none);
}

// The summary names the fraction actually subtracted.
TEST(HeaderFacts, CorrectionsSummaryNamesTheChosenFraction) {
    // No file or wavelengths are loaded, as the summary is expected from the settings alone.
    VXH_Data d;
    d.corrections.apply_scat = true;
    d.corrections.scat_method = vx::core::ScatMethod::fraction;
    d.corrections.scat_fraction = 0.18;
    EXPECT_EQ(corrections_summary(d), "scattering (18% of b)");
    // A fraction that is not a whole percentage: 0.075 must give 7.5%, while 0.18 above gives 18%
    // with no decimals, so rounding to whole percents would fail here.
    d.corrections.scat_fraction = 0.075;
    EXPECT_EQ(corrections_summary(d), "scattering (7.5% of b)");
}

}  // namespace
