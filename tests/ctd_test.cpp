#include <gtest/gtest.h>

#include "test_support.h"
#include "vxh_data.h"

namespace {

using vxtest::TempDir;

TEST(CtdFile, HeaderLinesAreThoseWithLettersAndSeparatorsRunTogether) {
    TempDir dir;
    auto path = dir.write("ctd.csv",
                          "Cast 7, station B\ntime,pres,temp,cond,saln\n"
                          "0,1.5,12.25,4.1,34.5\n"
                          "40\t\t2.5 ,, 12.5\t4.2\t34.6\n"
                          "\n"
                          "80,3.5,12.75\n"       // stops before salinity: keeps the previous value
                          "note: pump on\n"      // letters after the first data line are data
                          "1.5e3,9,9,9,9\n");
    CTD_Data c;
    c.load_ctd(path, 1, 3, 5, 2);
    ASSERT_EQ(c.records.size(), 5u);
    EXPECT_EQ(c.records[0].time, 0);
    EXPECT_EQ(c.records[0].pressure, 1.5);
    EXPECT_EQ(c.records[0].temperature, 12.25);
    EXPECT_EQ(c.records[0].salinity, 34.5);
    EXPECT_EQ(c.records[1].time, 40);
    EXPECT_EQ(c.records[1].salinity, 34.6);
    EXPECT_EQ(c.records[2].temperature, 12.75);
    EXPECT_EQ(c.records[2].salinity, 34.6);
    EXPECT_EQ(c.records[3].time, 0);  // "note:" reads as 0
    EXPECT_EQ(c.records[3].pressure, 0);
    EXPECT_EQ(c.records[4].time, 1500);
    EXPECT_EQ(c.path, path);

    // A first data line with an exponent has a letter and counts as a header.
    CTD_Data e;
    e.load_ctd(dir.write("exp.txt", "1.5e3 1 2 3 4\n2000 1 2 3 4\n"), 1, 3, 5, 2);
    ASSERT_EQ(e.records.size(), 1u);
    EXPECT_EQ(e.records[0].time, 2000);
}

TEST(CtdFile, UnreadableFileLeavesTheRecords) {
    TempDir dir;
    CTD_Data c;
    c.load_ctd(dir.write("a.txt", "1 2 3 4 5\n"), 1, 3, 5, 2);
    try {
        c.load_ctd(dir.path("missing.txt"), 1, 3, 5, 2);
        FAIL();
    } catch (const vx::Error& e) {
        EXPECT_STREQ(e.what(), "Unable to open file.");
    }
    EXPECT_EQ(c.records.size(), 1u);
    c.load_ctd(dir.path("a.txt"), 1, 3, 5, 2);  // a second file appends
    EXPECT_EQ(c.records.size(), 2u);
}

TEST(CtdMerge, NearestRecordInTimeWithTiesToTheEarlier) {
    VXH_Data d;
    for (double t : {-50.0, 0.0, 100.0, 200.0, 5000.0}) {
        VXH_Data::vxh_data s;
        s.time_ms = t;
        d.samples.push_back(s);
    }
    for (int k = 0; k <= 10; ++k) {
        CTD_Data::ctd_struct r{};
        r.time = 40.0 * k;
        r.temperature = k;
        d.ctd_raw.records.push_back(r);
    }
    d.merge_ctd();
    EXPECT_TRUE(d.ctd_merged);
    ASSERT_EQ(d.ctd_per_sample.records.size(), 5u);  // a meter-filled set gets its records here
    const double expect[] = {0, 0, 2, 5, 10};  // 100 ms: 80 and 120 tie, 80 wins
    for (std::size_t n = 0; n < 5; ++n) {
        EXPECT_EQ(d.ctd_per_sample.records[n].temperature, expect[n]) << n;
        EXPECT_EQ(d.ctd_per_sample.records[n].time, d.samples[n].time_ms);
    }
}

TEST(CtdMerge, NothingToMergeChangesNothing) {
    VXH_Data d;
    d.merge_ctd();
    EXPECT_FALSE(d.ctd_merged);
    VXH_Data::vxh_data s;
    d.samples.push_back(s);
    d.merge_ctd();
    EXPECT_FALSE(d.ctd_merged);
    EXPECT_TRUE(d.ctd_per_sample.records.empty());
}

}  // namespace
