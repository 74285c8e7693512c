#pragma once
// Ship positions from an NMEA 0183 log: RMC sentences give date, time and position, GGA time and
// position (the date is the last RMC's). Lines whose checksum is wrong or missing and fixes the
// receiver marks invalid are counted and skipped. A line may begin with the UTC it was received
// at ("2027-01-04T06:15:00.250Z $GPRMC,..."), which is kept beside the fix's own time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "utc_time.h"

namespace vx::core {

struct Fix {
    UtcMs time = 0;      // the sentence's own UTC
    UtcMs received = 0;  // the UTC before the sentence on its line; 0 when there is none
    double lat = 0.0, lon = 0.0;  // degrees north, east
};

struct NmeaTrack {
    std::vector<Fix> fixes;  // in time order, one per time
    std::size_t lines = 0, bad_checksum = 0, invalid = 0, undated = 0, other = 0;
    // One sentence on what was skipped, or empty.
    std::string warning() const;
};

NmeaTrack parse_nmea(std::string_view text);
// Throws vx::Error when the file cannot be read.
NmeaTrack read_nmea(const std::string& path);

// Latitude and longitude at t, linear between the fixes either side; NaN when t lies outside
// the track or the fixes either side are more than max_gap_ms apart. A fix exactly at t is used
// whatever the gap.
struct LatLon {
    double lat, lon;
};
LatLon position_at(const std::vector<Fix>& fixes, UtcMs t, double max_gap_ms);

}  // namespace vx::core
