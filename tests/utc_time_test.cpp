/*
 * Checks the UTC time parser and formatter against each other and against independent answers.
 * Fixed texts go through parse_utc and must give known millisecond counts since 1970, or no value
 * at all when they are malformed. Random instants then go through format_utc and back through
 * parse_utc, and the text is also held against gmtime_r, so a mistake that the two functions share
 * would still show.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <random>

#include "utc_time.h"

using vx::core::format_utc;
using vx::core::parse_utc;

namespace {

TEST(UtcTime, ReadsTheFormsFilesCarry) {
    // Expected values worked out independently (seconds since the epoch of each instant).
    struct Case {
        const char* text;
        std::int64_t ms;
    } cases[] = {
        {"2027-01-04T06:15:00Z", 1799043300000},
        {"2027-01-04 06:15:00", 1799043300000},
        {"2027-01-04T06:15Z", 1799043300000},
        {"20270104T061500Z", 1799043300000},
        {"2027-01-04T08:15:00+02:00", 1799043300000},
        {"2027-01-04T04:45:00-0130", 1799043300000},
        {"2027-01-04T06:15:00.250Z", 1799043300250},
        {"2027-01-04T06:15:00,5", 1799043300500},
        {"2000-02-29T23:59:59.999Z", 951868799999},
        {"1969-12-31T23:59:59Z", -1000},
        {"1900-03-01", -2203891200000},
        {"  2027-01-04T06:15:00Z\r\n", 1799043300000},
    };
    // An offset is taken off the clock time, so 08:15 at +02:00 and 04:45 at -0130 both come to
    // 06:15 UTC. A text without a zone counts as UTC, and a bare date as its midnight.
    for (const auto& c : cases) {
        auto t = parse_utc(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(*t, c.ms) << c.text;
    }
}

TEST(UtcTime, RefusesWhatIsNotACalendarTime) {
    for (const char* bad : {"", "2027", "2027-13-01", "2027-02-29", "2027-01-32", "2027-01-04T25:00Z",
                            "2027-01-04T06:60Z", "2027-01-04T06:15:00Q", "2027-01-04T06:15:00.Z",
                            "3500", "2027/01/04 06:15", "2027-01-04T06:15:00+25:00"})
        EXPECT_FALSE(parse_utc(bad).has_value()) << bad;
}

TEST(UtcTime, FormatsAndReadsBackAgreeWithTheSystemCalendar) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<std::int64_t> when(-2'000'000'000'000LL, 4'000'000'000'000LL);
    for (int i = 0; i < 20000; ++i) {
        std::int64_t ms = when(rng);
        std::string text = format_utc(ms);
        auto back = parse_utc(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, ms) << text;
        // The system's own calendar, for whole seconds.
        std::int64_t sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        // The seconds are rounded down, also before 1970: -1500 ms gives -(2499 / 1000) = -2,
        // where plain division would give -1 and the wrong second.
        std::time_t tt = static_cast<std::time_t>(sec);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
        EXPECT_EQ(text.substr(0, 19), buf) << ms;
    }
    EXPECT_EQ(format_utc(1799043300250, false), "2027-01-04T06:15:00Z");
    EXPECT_EQ(vx::core::format_utc_compact(1799043300250), "20270104T061500Z");
}

}  // namespace
