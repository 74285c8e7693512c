/*
 * Turns NMEA log text into a sorted track of dated fixes and interpolates a position from it.
 * parse_nmea takes the text line by line: a sentence must pass its checksum before its fields are
 * split and converted, and each sentence that yields no fix is tallied under one reason, from
 * which warning builds its message. GGA carries no date, so the day of the latest RMC is carried
 * from line to line. position_at relies on the order and the unique times that parse_nmea
 * establishes at its end.
 */
#include "nmea.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "error.h"
#include "numfmt.h"

namespace vx::core {

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// Empty fields are kept, so positions stay fixed: "a,,b" gives three fields and an empty string
// gives one. The result therefore has at least one element. The views point into s and must not
// outlive it.
std::vector<std::string_view> fields_of(std::string_view s) {
    std::vector<std::string_view> f;
    for (std::size_t p = 0;;) {
        std::size_t e = s.find(',', p);
        f.push_back(s.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p));
        if (e == std::string_view::npos) break;
        p = e + 1;
    }
    return f;
}

// XORs the characters between '$' and '*' and compares the result with the two hex digits after
// the star; anything after those two is ignored.
bool checksum_ok(std::string_view body, std::string_view hex) {
    if (hex.size() < 2) return false;
    unsigned want = 0;
    auto r = std::from_chars(hex.data(), hex.data() + 2, want, 16);
    // A second character that is not a hex digit stops the conversion early, as in "4G".
    if (r.ptr != hex.data() + 2) return false;
    unsigned x = 0;
    for (char ch : body) x ^= static_cast<unsigned char>(ch);
    return x == want;
}

bool number(std::string_view s, double& v) {
    if (s.empty()) return false;
    double out = 0;
    std::string_view t = s;
    // The whole field must be one finite number: scan_double advances t, so leftover text rejects
    // it, and v is written only on success.
    if (!scan_double(t, out) || !t.empty() || !std::isfinite(out)) return false;
    v = out;
    return true;
}

// hhmmss[.sss] as ms since midnight.
bool time_of_day(std::string_view s, std::int64_t& ms) {
    double v = 0;
    if (s.size() < 6 || !number(s, v) || v < 0) return false;
    const double hh = std::floor(v / 10000.0), mm = std::floor((v - hh * 10000.0) / 100.0);
    const double ss = v - hh * 10000.0 - mm * 100.0;
    // Seconds up to just under 61 admit a leap second; 235960 gives 86400000, the next midnight.
    if (hh > 23 || mm > 59 || ss >= 61.0) return false;
    ms = static_cast<std::int64_t>(std::llround(((hh * 60.0 + mm) * 60.0 + ss) * 1000.0));
    return true;
}

// ddmm.mmmm (or dddmm.mmmm) and the hemisphere letter.
bool angle(std::string_view value, std::string_view hemi, char pos, char neg, double limit, double& deg) {
    double v = 0;
    if (!number(value, v) || v < 0 || hemi.size() != 1) return false;
    // 4807.038 gives d = 48 and m = 7.038, so 48 + 7.038 / 60 = 48.1173 degrees.
    const double d = std::floor(v / 100.0), m = v - d * 100.0;
    if (m >= 60.0) return false;
    deg = d + m / 60.0;
    if (hemi[0] == neg) deg = -deg;
    else if (hemi[0] != pos) return false;
    return std::fabs(deg) <= limit;
}

bool date_ddmmyy(std::string_view s, std::int64_t& day) {
    if (s.size() != 6 || !std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return false;
    const int dd = (s[0] - '0') * 10 + (s[1] - '0'), mo = (s[2] - '0') * 10 + (s[3] - '0');
    const int yy = (s[4] - '0') * 10 + (s[5] - '0');
    if (dd < 1 || dd > 31 || mo < 1 || mo > 12) return false;
    // Two-digit years: 1980 to 2079, the span GPS receivers report.
    day = days_from_civil(yy < 80 ? 2000 + yy : 1900 + yy, mo, dd);
    return true;
}

}  // namespace

std::string NmeaTrack::warning() const {
    // Sentences counted in other are no reason to warn, though they are part of the line total.
    if (bad_checksum + invalid + undated == 0) return {};
    std::string w = "NMEA: " + std::to_string(fixes.size()) + " fixes read from " + std::to_string(lines) + " lines";
    if (bad_checksum) w += "; " + std::to_string(bad_checksum) + " with a wrong or missing checksum skipped";
    if (invalid) w += "; " + std::to_string(invalid) + " invalid fixes skipped";
    if (undated) w += "; " + std::to_string(undated) + " GGA fixes before the first RMC (no date) skipped";
    return w + ".";
}

NmeaTrack parse_nmea(std::string_view text) {
    NmeaTrack track;
    constexpr std::int64_t day_ms = 86400000;
    std::int64_t date = -1, date_tod = 0;  // the last RMC's day and time of day
    for (std::size_t p = 0; p < text.size();) {
        std::size_t e = text.find('\n', p);
        if (e == std::string_view::npos) e = text.size();
        std::string_view line = text.substr(p, e - p);
        p = e + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        // Text before '$' may be a reception time; a line without '$' is not counted at all.
        const std::size_t dollar = line.find('$');
        if (dollar == std::string_view::npos) continue;
        ++track.lines;
        Fix fix;
        std::string_view prefix = line.substr(0, dollar);
        while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t' || prefix.back() == ',')) prefix.remove_suffix(1);
        if (!prefix.empty())
            if (auto r = parse_utc(prefix)) fix.received = *r;
        std::string_view sentence = line.substr(dollar + 1);
        const std::size_t star = sentence.rfind('*');
        if (star == std::string_view::npos || !checksum_ok(sentence.substr(0, star), sentence.substr(star + 1))) {
            ++track.bad_checksum;
            continue;
        }
        const auto f = fields_of(sentence.substr(0, star));
        // Two characters of talker and three of type, so GPRMC and GNRMC are both read as RMC.
        if (f[0].size() != 5) {
            ++track.other;
            continue;
        }
        const std::string_view kind = f[0].substr(2);
        std::int64_t tod = 0;
        if (kind == "RMC") {
            std::int64_t day = 0;
            if (f.size() < 10 || !time_of_day(f[1], tod) || !date_ddmmyy(f[9], day)) {
                ++track.invalid;
                continue;
            }
            // Stored before the status and position are checked: an RMC without a valid position
            // still dates the GGA sentences after it.
            date = day;
            date_tod = tod;
            if (f[2] != "A" || !angle(f[3], f[4], 'N', 'S', 90.0, fix.lat) || !angle(f[5], f[6], 'E', 'W', 180.0, fix.lon)) {
                ++track.invalid;
                continue;
            }
            fix.time = day * day_ms + tod;
        } else if (kind == "GGA") {
            // The size test must come first, as f[6] is read next. An empty or 0 quality field
            // means no fix.
            if (f.size() < 7 || !time_of_day(f[1], tod) || f[6].empty() || f[6] == "0" ||
                !angle(f[2], f[3], 'N', 'S', 90.0, fix.lat) || !angle(f[4], f[5], 'E', 'W', 180.0, fix.lon)) {
                ++track.invalid;
                continue;
            }
            if (date < 0) {
                ++track.undated;
                continue;
            }
            // With the last RMC at 23:59:59 (86399000 ms), a GGA at 00:00:00 gives 0 + 43200000 <
            // 86399000 and gets the next day. The half-day margin keeps a GGA slightly earlier
            // than its RMC on the same day.
            std::int64_t day = date;
            // Past midnight before the next RMC has given the new date.
            if (tod + day_ms / 2 < date_tod) ++day;
            fix.time = day * day_ms + tod;
        } else {
            ++track.other;
            continue;
        }
        track.fixes.push_back(fix);
    }
    // Stable, so of several fixes with one time the first in the log survives unique, along with
    // its reception time.
    std::stable_sort(track.fixes.begin(), track.fixes.end(), [](const Fix& a, const Fix& b) { return a.time < b.time; });
    track.fixes.erase(std::unique(track.fixes.begin(), track.fixes.end(),
                                  [](const Fix& a, const Fix& b) { return a.time == b.time; }),
                      track.fixes.end());
    return track;
}

NmeaTrack read_nmea(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Unable to open the NMEA file " + path + ".");
    std::ostringstream s;
    s << in.rdbuf();
    // The temporary string lasts until parse_nmea returns, and the track holds no views into it.
    return parse_nmea(s.str());
}

LatLon position_at(const std::vector<Fix>& fixes, UtcMs t, double max_gap_ms) {
    auto it = std::lower_bound(fixes.begin(), fixes.end(), t, [](const Fix& f, UtcMs x) { return f.time < x; });
    if (it != fixes.end() && it->time == t) return {it->lat, it->lon};
    // Covers an empty track, a time before the first fix and one after the last; past here both
    // neighbours exist.
    if (it == fixes.begin() || it == fixes.end()) return {nan_v, nan_v};
    const Fix& b = *it;
    const Fix& a = *(it - 1);
    const double gap = static_cast<double>(b.time - a.time);
    if (gap > max_gap_ms) return {nan_v, nan_v};
    // The gap cannot be zero, since times in the track are unique.
    const double f = static_cast<double>(t - a.time) / gap;
    double dlon = b.lon - a.lon;
    // The short way across the date line.
    if (dlon > 180.0) dlon -= 360.0;
    if (dlon < -180.0) dlon += 360.0;
    // From 179.5 to -179.5 the difference -359 becomes 1; three quarters of the way gives 180.25,
    // brought back to -179.75 below.
    double lon = a.lon + f * dlon;
    if (lon > 180.0) lon -= 360.0;
    if (lon < -180.0) lon += 360.0;
    return {a.lat + f * (b.lat - a.lat), lon};
}

}  // namespace vx::core
