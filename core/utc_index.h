#pragma once
// The logger's index of the meter's clock against UTC: beside each raw text file (run.txt ->
// run.utc), once a second, the meter's time of a sample and the computer's UTC when its packet
// was complete. The meter's clock drifts by seconds a day, so over a long run the index, not
// the first sample's UTC alone, dates the samples.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utc_time.h"

namespace vx::core {

struct UtcPoint {
    double meter_ms = 0;
    UtcMs utc = 0;
};

// The clock's offset (UTC minus meter time) along a run, from the index's points. A packet is
// received some time after it is sent, never before: the least offset over a stretch of
// minutes is the one of the packets that came at once, so the estimate takes the least offset
// of each stretch and runs straight between them.
class UtcIndex {
public:
    UtcIndex() = default;
    // Points in the order of the meter's clock; a clock that goes back (a meter restarted)
    // leaves the index empty, since its times no longer name one sample each.
    explicit UtcIndex(std::vector<UtcPoint> points, double stretch_ms = 300'000);

    bool empty() const { return knots_.empty(); }
    // The UTC of a time on the meter's clock; beyond the ends, the offset of the nearest end.
    std::optional<UtcMs> at(double meter_ms) const;

private:
    std::vector<UtcPoint> knots_;  // the least offset of each stretch, at the stretch's middle
};

// The points of an index file's text: a first line of labels, then "meter ms<TAB>UTC" lines;
// lines that are not such are left out.
std::vector<UtcPoint> parse_utc_index(std::string_view text);
// The index file beside a raw text file: the same name with the extension ".utc".
std::string utc_index_path(const std::string& data_path);
// The index file's first line, and one of its lines: a sample's meter time and the UTC when its
// packet was complete.
std::string utc_index_header();
std::string utc_index_line(double meter_ms, UtcMs utc);

// The meter's clock against UTC between two points of a run: "meter clock against UTC: +0.120 s
// over 3600 s (+33 ppm)"; empty when the points span no time. The rate is given only over ten
// minutes or more: receipt times are late by up to a read, which swamps it over less.
std::string clock_drift_text(const UtcPoint& first, const UtcPoint& last);

}  // namespace vx::core
