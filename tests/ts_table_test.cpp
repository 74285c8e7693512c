/*
 * Checks the table of temperature and salinity coefficients and how a data set picks rows from it.
 * A test sets file_type and the a and c wavelengths, calls build_ts_rows, then reads the chosen
 * rows from ts_a and ts_c, which run parallel to the wavelength lists. File type 1 takes its
 * coefficients from the table as they stand; file type 2 gets temperature coefficients of its own.
 * The last test covers sharing: data sets start from the same built-in rows, and changes to one
 * must not reach another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vxh_data.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(CoefficientTable, HasEveryRowOnTheGridWithTheReferenceValues) {
    VXH_Data d;
    // 400.0 to 755.0 nm in steps of 0.1 makes 3550 steps and so 3551 rows. The loop below looks at
    // every 50th, 5 nm apart, and ends exactly on the last row.
    ASSERT_EQ(d.ts_table.size(), 3551u);
    for (std::size_t k = 0; k < d.ts_table.size(); k += 50)
        EXPECT_NEAR(d.ts_table[k].wavelength, 400.0 + 0.1 * static_cast<double>(k), 1e-9);
    // One t serves both psi_t_a and psi_t_c, whereas salinity has separate values for a and c.
    struct Row {
        double wl, sa, sc, t;
    } rows[] = {{400.0, -0.000012, 0.000033, 0.0001},        {450.0, -0.000038, 0.000021, -0.00002},
                {500.0, -0.000043, 0.000008, 0.00003},       {600.0, -0.000034, 0.000001, 0.00098},
                {650.0, -0.000009, 0.000026, 0.00001},       {676.0, -0.000038, -0.000004, -0.00005},
                {700.0, -0.000181, -0.000151, 0.0007},       {715.0, -0.000232, -0.000206, 0.00416},
                {740.0, 0.000216, 0.000262, 0.01359},        {750.0, 0.000621, 0.000671, 0.010729636},
                {755.0, 0.000772901, 0.000818, 0.008529636}};
    for (const Row& r : rows) {
        // Row number from wavelength: 676.0 gives (676 - 400) * 10 = 2760. Rounding matters
        // because the product may land just below a whole number, and truncation would then take
        // the row before.
        const auto& t = d.ts_table[static_cast<std::size_t>(std::lround((r.wl - 400.0) * 10))];
        EXPECT_DOUBLE_EQ(t.wavelength, r.wl);
        EXPECT_DOUBLE_EQ(t.psi_s_a, r.sa) << r.wl;
        EXPECT_DOUBLE_EQ(t.psi_s_c, r.sc) << r.wl;
        EXPECT_DOUBLE_EQ(t.psi_t_a, r.t) << r.wl;
        EXPECT_DOUBLE_EQ(t.psi_t_c, r.t) << r.wl;
    }
    // Start values outside the table's range, so the first row replaces both.
    double lo_t = 1, hi_t = -1;
    for (const auto& t : d.ts_table) {
        EXPECT_EQ(t.psi_t_a, t.psi_t_c);
        lo_t = std::min(lo_t, t.psi_t_a);
        hi_t = std::max(hi_t, t.psi_t_a);
    }
    EXPECT_DOUBLE_EQ(lo_t, -0.00009);
    EXPECT_DOUBLE_EQ(hi_t, 0.01364);
}

TEST(CoefficientRows, TakeTheLastRowAtOrBelowEachWavelength) {
    VXH_Data d;
    d.file_type = 1;
    // Covers both ends and the gaps: 399.9 lies below the table and gets the first row, 800 lies
    // above it and gets the last, and 532.68 gets 532.6 although 532.7 is nearer.
    d.a_wavelengths = {399.9, 532.68, 532.7, 715.04, 800.0, std::nan("")};
    d.c_wavelengths = {400.0, 532.6, 600.05, 715.0, 755.0, 400.05};
    d.build_ts_rows();
    ASSERT_EQ(d.ts_a.size(), 6u);
    // A wavelength that is not a number has no row at or below it: the first row.
    const double expect_a[] = {400.0, 532.6, 532.7, 715.0, 755.0, 400.0};
    const double expect_c[] = {400.0, 532.6, 600.0, 715.0, 755.0, 400.0};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(d.ts_a[i].wavelength, expect_a[i], 1e-9) << i;
        EXPECT_NEAR(d.ts_c[i].wavelength, expect_c[i], 1e-9) << i;
    }
    // 715.04 carries the coefficient of the 715.0 row unchanged, with no interpolation towards
    // 715.1.
    EXPECT_DOUBLE_EQ(d.ts_a[3].psi_t_a, 0.00416);
}

// A table edited out of order is still read as the rule says: the last row, in table order,
// at or below the wavelength.
TEST(CoefficientRows, TableOutOfOrderIsWalkedInItsOwnOrder) {
    VXH_Data d;
    d.file_type = 1;
    // For 560 the rows at or below are 500, 450 and 550, so 550 wins as the last of them. For 700
    // all four qualify and 550 wins again, though 600 is closer. For 440 none does, which leaves
    // the first row, 500. A binary search would need sorted rows and could miss these answers.
    d.ts_table = {{500.0, 1, 1, 1, 1}, {450.0, 2, 2, 2, 2}, {600.0, 3, 3, 3, 3}, {550.0, 4, 4, 4, 4}};
    d.a_wavelengths = {440.0, 470.0, 560.0, 700.0};
    d.c_wavelengths = {520.0, 580.0, 610.0, 450.0};
    d.build_ts_rows();
    const double expect_a[] = {500.0, 450.0, 550.0, 550.0};
    const double expect_c[] = {450.0, 550.0, 550.0, 450.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d.ts_a[i].wavelength, expect_a[i]) << i;
        EXPECT_EQ(d.ts_c[i].wavelength, expect_c[i]) << i;
    }
}

TEST(CoefficientRows, NineWavelengthMeterUsesItsOwnTemperatureCoefficients) {
    VXH_Data d;
    d.file_type = 2;
    d.a_wavelengths = {412, 440, 488, 510, 532, 555, 650, 676, 715};
    d.c_wavelengths = d.a_wavelengths;
    d.build_ts_rows();
    // These differ from the table: at 715 the table has 0.00416, here 0.0029 is expected, for a
    // and c alike.
    const double expect[] = {0.0001, 0, 0, 0.0002, 0.0001, 0.0001, -0.0001, -0.0001, 0.0029};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(d.ts_a[i].psi_t_a, expect[i]) << i;
        EXPECT_DOUBLE_EQ(d.ts_c[i].psi_t_c, expect[i]) << i;
        // Salinity stays the table's.
        EXPECT_DOUBLE_EQ(d.ts_a[i].psi_s_a, d.ts_table[static_cast<std::size_t>(std::lround((d.a_wavelengths[i] - 400) * 10))].psi_s_a);
    }
}

TEST(CoefficientRows, NineWavelengthGaussianSumAndMismatch) {
    VXH_Data d;
    d.file_type = 2;
    // 600 is not among the nine wavelengths of the test above; its expected value is the sum
    // worked out below.
    d.a_wavelengths = {600, 412, 440, 488, 510, 532, 555, 650, 676};
    d.c_wavelengths = d.a_wavelengths;
    d.build_ts_rows();
    double sum = 0;
    const double A[] = {0.18, 0.17, 0.52, 1.4, 4.6, 2.1, 4.3, 9.6, 1.6, 34, 18, 42};
    const double sg[] = {18, 15, 14, 20, 17.5, 15, 17, 22, 6, 18, 20, 25};
    const double mu[] = {453, 485, 517, 558, 610, 638, 661, 697, 740, 744, 775, 795};
    const double s[] = {0.0045, 0.002, 0.0045, 0.002, 0.0045, -0.004, 0.002, -0.001, 0.0045, 0.0062, -0.001, -0.001};
    // Each term is a Gaussian centred on mu with width sg, scaled by A / sg * s. The one at 610
    // counts most here: 4.6 / 17.5 * 0.0045 * exp(-100 / 612.5), about 0.0010.
    for (int k = 0; k < 12; ++k) sum += A[k] / sg[k] * s[k] * std::exp(-(600 - mu[k]) * (600 - mu[k]) / (2 * sg[k] * sg[k]));
    EXPECT_NEAR(d.ts_a[0].psi_t_a, sum, 1e-15);
    // Not a value of the sum: at 850 the nearest term, centred on 795, gives only about -0.00015.
    EXPECT_EQ(mts::vxn_temperature_coefficient(850), -0.0065);

    VXH_Data bad;
    bad.file_type = 2;
    // Only the first pair differs, 412.55 against 412.0, so the error must come from that pair.
    // The whole message has to match.
    bad.a_wavelengths = {412.55, 440, 488, 510, 532, 555, 650, 676, 715};
    bad.c_wavelengths = {412.0, 440, 488, 510, 532, 555, 650, 676, 715};
    EXPECT_THAT([&] { bad.build_ts_rows(); },
                ThrowsMessage<vx::Error>(StrEq("grumble grumble")));
}

// Data sets read the built-in rows in place; a data set whose rows are edited or replaced
// changes no other data set's, and its own coefficients follow its rows.
TEST(CoefficientTable, EditingOneDataSetsRowsLeavesEveryOtherDataSetsAlone) {
    VXH_Data one, two;
    const auto builtin = mts::builtin_ts_table();
    ASSERT_EQ(one.ts_table.size(), builtin.size());
    // Compares the rows byte for byte, so a difference in any field of any row fails.
    EXPECT_EQ(0, std::memcmp(one.ts_table.data(), builtin.data(), builtin.size() * sizeof(mts::tsc_data)));
    EXPECT_EQ(0, std::memcmp(two.ts_table.data(), builtin.data(), builtin.size() * sizeof(mts::tsc_data)));
    EXPECT_TRUE(mts::ts_table_built());
    EXPECT_EQ(one.corrections.scat_ref_idx_a, 999999);
    EXPECT_EQ(one.corrections.scat_ref_idx_c, 999999);
    EXPECT_EQ(one.water_cal_temp, -1.0);

    // (532.0 - 400.0) * 10 = 1320; the assertion on the wavelength below guards this index.
    const std::size_t row_532 = 1320;  // 532.0 nm
    const double builtin_psi = builtin[row_532].psi_t_a;
    ASSERT_DOUBLE_EQ(builtin[row_532].wavelength, 532.0);
    // Writing goes through edit(). The checks that follow look at the edited set, at a set made
    // before the edit, at the built-in rows, and at a set made afterwards.
    one.ts_table.edit()[row_532].psi_t_a = 0.5;
    EXPECT_EQ(one.ts_table[row_532].psi_t_a, 0.5);
    EXPECT_EQ(one.ts_table.size(), builtin.size());
    EXPECT_EQ(two.ts_table[row_532].psi_t_a, builtin_psi);
    EXPECT_EQ(builtin[row_532].psi_t_a, builtin_psi);
    VXH_Data three;
    EXPECT_EQ(three.ts_table[row_532].psi_t_a, builtin_psi);

    // The same wavelength and file type in both sets, so a difference in ts_a can come only from
    // their rows.
    for (VXH_Data* d : {&one, &two}) {
        d->file_type = 1;
        d->a_wavelengths = {532.0};
        d->c_wavelengths = {532.0};
        d->build_ts_rows();
    }
    EXPECT_EQ(one.ts_a[0].psi_t_a, 0.5);
    EXPECT_EQ(two.ts_a[0].psi_t_a, builtin_psi);

    // Rows replaced whole are the data set's own too.
    two.ts_table = {{400.0, 1, 1, 1, 1}, {500.0, 2, 2, 2, 2}};
    ASSERT_EQ(two.ts_table.size(), 2u);
    EXPECT_EQ(one.ts_table.size(), builtin.size());
    EXPECT_EQ(one.ts_table[row_532].psi_t_a, 0.5);
    // ts_a still holds the row picked from the earlier table, so it is built again. 532 now lies
    // above both rows and takes the last, 500, with coefficient 2.
    two.build_ts_rows();
    EXPECT_EQ(two.ts_a[0].psi_t_a, 2.0);
    EXPECT_EQ(mts::builtin_ts_table()[row_532].psi_t_a, builtin_psi);
}

}  // namespace
