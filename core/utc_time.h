#pragma once
// Calendar time as the files carry it: milliseconds since 1970-01-01T00:00:00Z (UTC, no leap
// seconds), written and read as ISO 8601. Pure arithmetic, so it is the same on every platform
// and in every time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::core {

using UtcMs = std::int64_t;  // milliseconds since the Unix epoch, UTC

// Reads "2027-01-04T06:15:00Z", "2027-01-04 06:15:00.250", "2027-01-04T06:15Z",
// "2027-01-04T06:15:00+02:00", "20270104T061500Z" and a bare date "2027-01-04" (midnight).
// Without a zone the time is taken as UTC. Fractions of a second beyond milliseconds are rounded.
// Anything else, or a field out of range (month 13, 25:00, Feb 30), gives nothing.
std::optional<UtcMs> parse_utc(std::string_view text);

// "2027-01-04T06:15:00.250Z"; with_ms false drops the fraction ("2027-01-04T06:15:00Z").
std::string format_utc(UtcMs t, bool with_ms = true);
// The compact form for file names: "20270104T061500Z".
std::string format_utc_compact(UtcMs t);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(int year, int month, int day);
void civil_from_days(std::int64_t days, int& year, int& month, int& day);

// The computer's clock now, as UTC.
UtcMs utc_now();

}  // namespace vx::core
