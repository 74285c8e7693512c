/*
 * Checks two comparisons of correction settings: plain equality, which must notice a change to any
 * single member, and equality of in_effect(), which must match whether the corrected numbers
 * differ. The first test runs a table of one-member changes against default settings. The second
 * is parameterized: each case prepares settings, copies them, changes the copy, then compares the
 * two both through in_effect() and by correcting the same samples with each. Agreement of the two
 * answers is what lets in_effect() stand in for recomputing the values.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "correction_settings.h"
#include "five_wavelengths.h"
#include "vxh_data.h"

namespace {

using vx::core::CorrectionSettings;

// With the CTD merged, so that every source has values.
void fill(VXH_Data& d) {
    vxtest::fill_five_wavelengths(d);
    d.ctd_merged = true;
}

struct Change {
    std::string name;
    std::function<void(CorrectionSettings&)> apply;
};

// One change of each setting; every one of them is a different value.
const std::vector<Change>& every_change() {
    // The toggles and additions differ from any ordinary starting value, but the rows that assign
    // a fixed value count on the default being something else. If a default becomes 0.18 or index
    // 2, for example, that row changes nothing and the EXPECT_NE in the test fails.
    static const std::vector<Change> changes = {
        {"apply_temp", [](CorrectionSettings& s) { s.apply_temp = !s.apply_temp; }},
        {"apply_saln", [](CorrectionSettings& s) { s.apply_saln = !s.apply_saln; }},
        {"apply_scat", [](CorrectionSettings& s) { s.apply_scat = !s.apply_scat; }},
        {"apply_water", [](CorrectionSettings& s) { s.apply_water = !s.apply_water; }},
        {"temp_source", [](CorrectionSettings& s) { s.temp_source = vx::core::EnvSource::ctd; }},
        {"saln_source", [](CorrectionSettings& s) { s.saln_source = vx::core::EnvSource::ctd; }},
        {"const_temp", [](CorrectionSettings& s) { s.const_temp += 0.5; }},
        {"const_saln", [](CorrectionSettings& s) { s.const_saln += 0.5; }},
        {"scat_method", [](CorrectionSettings& s) { s.scat_method = vx::core::ScatMethod::fraction; }},
        {"scat_fraction", [](CorrectionSettings& s) { s.scat_fraction = 0.18; }},
        {"scat_ref_idx_a", [](CorrectionSettings& s) { s.scat_ref_idx_a = 2; }},
        {"scat_ref_idx_c", [](CorrectionSettings& s) { s.scat_ref_idx_c = 2; }},
        {"scat_skip_negative", [](CorrectionSettings& s) { s.scat_skip_negative = !s.scat_skip_negative; }},
    };
    return changes;
}

// The number of members the table above changes. The structured binding stops compiling when a
// member is added or removed, so a new setting cannot be left out of the table, and through it
// out of the comparison checked below.
constexpr std::size_t settings_members = 13;
void every_member_is_in_the_table(const CorrectionSettings& s) {
    // The number of names must equal the number of members exactly. After adding a member, add a
    // name here, raise settings_members and give the table a row; the size check in the test ties
    // the last two together.
    [[maybe_unused]] const auto& [m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13] = s;
}

TEST(CorrectionSettingsValue, EverySettingTakesPartInTheComparison) {
    every_member_is_in_the_table(CorrectionSettings{});
    ASSERT_EQ(every_change().size(), settings_members);
    const CorrectionSettings base;
    for (const Change& c : every_change()) {
        // Starting afresh from base keeps each change alone, so a failure points to the one member
        // named in the message.
        CorrectionSettings changed = base;
        c.apply(changed);
        EXPECT_NE(changed, base) << c.name;
        CorrectionSettings copy = changed;
        EXPECT_EQ(copy, changed) << c.name;
        EXPECT_NE(copy, base) << c.name;
    }
}

struct InEffectCase {
    std::string name;
    std::function<void(CorrectionSettings&)> setup;  // the switches of the case
    std::function<void(CorrectionSettings&)> change;
    // The expected answer for both checks: true if the change must alter at least one corrected
    // value.
    bool changes_values;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// object's raw bytes.
void PrintTo(const InEffectCase& c, std::ostream* os) { *os << c.name; }

class InEffect : public ::testing::TestWithParam<InEffectCase> {};

// Settings that compare equal in effect correct every sample to the same numbers; those that do
// not, correct at least one value differently.
TEST_P(InEffect, ComparesEqualExactlyWhenTheCorrectedValuesAreTheSame) {
    const InEffectCase& c = GetParam();
    VXH_Data d;
    fill(d);
    CorrectionSettings before = d.corrections;
    // Starting values that the cases move away from: 14 becomes 3, and 33 becomes 20.
    before.const_temp = 14.0;
    before.const_saln = 33.0;
    c.setup(before);
    CorrectionSettings after = before;
    // Applied after the setup and to the copy alone, so the two settings differ by just this
    // change.
    c.change(after);

    EXPECT_EQ(before.in_effect() == after.in_effect(), !c.changes_values) << c.name;

    // Replaces the settings in d whole and returns its own copies of the results, so the second
    // run neither inherits from the first nor overwrites it.
    auto corrected = [&d](const CorrectionSettings& s) {
        d.corrections = s;
        std::vector<VXH_Data::vxh_data> out;
        for (std::size_t n = 0; n < d.samples.size(); ++n) out.push_back(d.correct_one_line(n));
        return out;
    };
    const auto a = corrected(before);
    const auto b = corrected(after);
    bool same = true;
    // Exact comparison is intended, since equal in effect means identical numbers. A NaN in either
    // result would count as a difference.
    for (std::size_t n = 0; n < a.size(); ++n) same = same && a[n].a == b[n].a && a[n].c == b[n].c;
    EXPECT_EQ(same, !c.changes_values) << c.name;
}

const auto temp_on = [](CorrectionSettings& s) { s.apply_temp = true; };
const auto saln_on = [](CorrectionSettings& s) { s.apply_saln = true; };
// The method is fixed to baseline so that switching to fraction is a real change and the reference
// index matters.
const auto scat_on = [](CorrectionSettings& s) {
    s.apply_scat = true;
    s.scat_method = vx::core::ScatMethod::baseline;
};
const auto none_on = [](CorrectionSettings&) {};

// Most changes come in pairs, once with their correction off, expecting no effect, and once with
// it on.
INSTANTIATE_TEST_SUITE_P(
    Cases, InEffect,
    ::testing::Values(
        InEffectCase{"temperature constant, correction off", none_on, [](CorrectionSettings& s) { s.const_temp = 3; }, false},
        InEffectCase{"temperature constant, correction on", temp_on, [](CorrectionSettings& s) { s.const_temp = 3; }, true},
        InEffectCase{"temperature from the CTD, correction off", none_on, [](CorrectionSettings& s) { s.temp_source = vx::core::EnvSource::ctd; }, false},
        InEffectCase{"temperature from the CTD, correction on", temp_on, [](CorrectionSettings& s) { s.temp_source = vx::core::EnvSource::ctd; }, true},
        InEffectCase{"salinity constant, correction off", none_on, [](CorrectionSettings& s) { s.const_saln = 20; }, false},
        InEffectCase{"salinity constant, correction on", saln_on, [](CorrectionSettings& s) { s.const_saln = 20; }, true},
        InEffectCase{"scattering method, correction off", none_on, [](CorrectionSettings& s) { s.scat_method = vx::core::ScatMethod::fraction; }, false},
        InEffectCase{"scattering method, correction on", scat_on, [](CorrectionSettings& s) { s.scat_method = vx::core::ScatMethod::fraction; }, true},
        InEffectCase{"scattering reference, correction off", none_on,
                     [](CorrectionSettings& s) { s.scat_ref_idx_a = s.scat_ref_idx_c = 2; }, false},
        InEffectCase{"scattering reference, correction on", scat_on,
                     [](CorrectionSettings& s) { s.scat_ref_idx_a = s.scat_ref_idx_c = 2; }, true},
        InEffectCase{"fraction of b, correction off", none_on, [](CorrectionSettings& s) { s.scat_fraction = 0.2; }, false},
        InEffectCase{"fraction of b, method 3 on",
                     [](CorrectionSettings& s) {
                         s.apply_scat = true;
                         // The fraction is read by this method alone; under baseline the same
                         // change would alter nothing.
                         s.scat_method = vx::core::ScatMethod::fraction;
                     },
                     [](CorrectionSettings& s) { s.scat_fraction = 0.2; }, true},
        InEffectCase{"temperature switched on", none_on, temp_on, true}),
    [](const ::testing::TestParamInfo<InEffectCase>& param) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique: "fraction of b, method 3 on" becomes "fraction_of_b__method_3_on". Names
        // differing only in punctuation would collide. The cast is needed because isalnum is
        // undefined for negative char values.
        for (char ch : param.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

}  // namespace
