// The names proposed for a meter's files come from one function, in two forms.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <ostream>

#include "file_names.h"

namespace {

using vx::app::MeterNameForm;
using vx::core::MeterModel;

// One row of the table: the inputs, then the exact name they must give.
struct NameCase {
    MeterModel model;
    long serial;
    const char* extension;
    MeterNameForm form;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row is shown by its expected
// name rather than as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class MeterFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(MeterFileName, CarriesModelSerialAndTheClockAsItReads) {
    const NameCase& c = GetParam();
    // Month 5 and day 3 must come out padded, as 05 and 03.
    const QDateTime when(QDate(2010, 5, 3), QTime(10, 59, 59));
    EXPECT_EQ(vx::app::meter_file_name(c.model, c.serial, when, QString::fromLatin1(c.extension), c.form).toStdString(),
              c.name);
}

// In the raw form underscores part model and serial, and the serial is not padded: vxn_7. The
// scheduled form joins the two and pads the serial to at least three digits, so 7 gives 007 while
// 1234 keeps all four.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeterFileName,
    ::testing::Values(NameCase{MeterModel::vxh, 102, "dat", MeterNameForm::raw_data, "vxh_102_20100503105959.dat"},
                      NameCase{MeterModel::vxn, 7, "dat", MeterNameForm::raw_data, "vxn_7_20100503105959.dat"},
                      NameCase{MeterModel::unknown, 291, "dat", MeterNameForm::raw_data, "vxx_291_20100503105959.dat"},
                      NameCase{MeterModel::vxh, 7, "bin", MeterNameForm::scheduled, "vxh007_20100503105959.bin"},
                      NameCase{MeterModel::vxn, 1234, "dat", MeterNameForm::scheduled, "vxn1234_20100503105959.dat"},
                      NameCase{MeterModel::unknown, 0, "bin", MeterNameForm::scheduled, "vxx000_20100503105959.bin"}));

TEST(ClockStamp, LastSecondOfTheYearKeepsItsOwnFields) {
    EXPECT_EQ(clock_stamp(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))).toStdString(), "20261231235959");
}

}  // namespace
