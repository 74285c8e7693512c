/*
 * Converts between UTC milliseconds and ISO 8601 text by way of a day number and the milliseconds
 * within that day. parse_utc walks the text with one position that digits and take move forward,
 * checks the fields, and joins them through days_from_civil; format_utc splits a time again and
 * goes back through civil_from_days. Apart from utc_now, which reads the system clock, results
 * depend on the arguments alone.
 */
#include "utc_time.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace vx::core {

namespace {

constexpr std::int64_t ms_per_day = 86'400'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table, so it must be 1 to 12 before the call.
int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Reads exactly n digits at s[pos], moving pos past them.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    // On failure neither pos nor out is changed.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char ch = s[pos + i];
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    pos += n;
    return true;
}

bool take(std::string_view s, std::size_t& pos, char ch) {
    if (pos < s.size() && s[pos] == ch) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

// Howard Hinnant's civil calendar algorithms.
std::int64_t days_from_civil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    std::int64_t era = floor_div(y, 400);
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (month + 9) % 12;
    // Days before the month, counted from March: mp 0, 1 and 2 give 0, 31 and 61.
    std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 era is 4 and doe 135080, so 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    std::int64_t era = floor_div(days, 146097);
    std::int64_t doe = days - era * 146097;
    // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399, not 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::optional<UtcMs> parse_utc(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    std::size_t p = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!digits(s, p, 4, y)) return std::nullopt;
    // The first dash settles the form for the rest: "2027-0104" is refused, and so is a basic date
    // with colons in its time.
    const bool basic = !take(s, p, '-');
    if (!digits(s, p, 2, mo)) return std::nullopt;
    if (!basic && !take(s, p, '-')) return std::nullopt;
    if (!digits(s, p, 2, d)) return std::nullopt;
    // The month is tested first, since days_in_month is reached only when it is in range.
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) return std::nullopt;
    std::int64_t ms = 0;
    if (p < s.size()) {
        if (!take(s, p, 'T') && !take(s, p, 't') && !take(s, p, ' ')) return std::nullopt;
        if (!digits(s, p, 2, h)) return std::nullopt;
        if (!basic && !take(s, p, ':')) return std::nullopt;
        if (!digits(s, p, 2, mi)) return std::nullopt;
        // Seconds may be left out: in the basic form a digit announces them, in the other a colon.
        bool has_sec = basic ? (p < s.size() && s[p] >= '0' && s[p] <= '9') : take(s, p, ':');
        if (has_sec) {
            if (!digits(s, p, 2, sec)) return std::nullopt;
            if (take(s, p, '.') || take(s, p, ',')) {
                std::size_t start = p;
                double frac = 0, scale = 0.1;
                while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                    frac += (s[p] - '0') * scale;
                    scale /= 10;
                    ++p;
                }
                if (p == start) return std::nullopt;
                // A fraction of .9996 becomes 1000 ms, which the sum below carries into the next
                // second.
                ms = static_cast<std::int64_t>(frac * 1000.0 + 0.5);
            }
        }
        // Second 60 is accepted and counts as the first second of the next minute; 24:00:00 is
        // midnight of the next day, and nothing later in hour 24 passes.
        if (h > 24 || mi > 59 || sec > 60 || (h == 24 && (mi || sec || ms))) return std::nullopt;
        int offset_min = 0;
        if (take(s, p, 'Z') || take(s, p, 'z')) {
        } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
            int sign = s[p] == '-' ? -1 : 1;
            ++p;
            int oh = 0, om = 0;
            if (!digits(s, p, 2, oh)) return std::nullopt;
            // The colon and the minutes are optional: "+02", "+0200" and "+02:00" all mean 120
            // minutes.
            take(s, p, ':');
            if (p < s.size() && !digits(s, p, 2, om)) return std::nullopt;
            if (oh > 23 || om > 59) return std::nullopt;
            offset_min = sign * (oh * 60 + om);
        }
        // Text left over after the time or zone refuses the whole.
        if (p != s.size()) return std::nullopt;
        // The zone is subtracted: 06:15+02:00 is 375 - 120 = 255 minutes, or 04:15 UTC. A result
        // below zero or past the day's end moves the date through the sum with the days.
        ms += ((static_cast<std::int64_t>(h) * 60 + mi - offset_min) * 60 + sec) * 1000;
    }
    return days_from_civil(y, mo, d) * ms_per_day + ms;
}

std::string format_utc(UtcMs t, bool with_ms) {
    std::int64_t days = floor_div(t, ms_per_day);
    // Lies between 0 and 86399999 for times before 1970 too, because the day was rounded down.
    std::int64_t in_day = t - days * ms_per_day;
    int y, mo, d;
    civil_from_days(days, y, mo, d);
    int h = static_cast<int>(in_day / 3'600'000), mi = static_cast<int>(in_day / 60'000 % 60),
        s = static_cast<int>(in_day / 1000 % 60), ms = static_cast<int>(in_day % 1000);
    char buf[40];
    if (with_ms)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
    return buf;
}

std::string format_utc_compact(UtcMs t) {
    std::string full = format_utc(t, false);  // 2027-01-04T06:15:00Z
    std::string out;
    for (char ch : full)
        if (ch != '-' && ch != ':') out += ch;
    return out;
}

UtcMs utc_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vx::core
