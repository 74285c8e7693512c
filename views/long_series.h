#pragma once
// One channel of the time plot over a run of millions of samples. Its min/max envelope
// (core/envelope.h) is made when the series first passes a number of samples and then kept as
// the points come; past that number the channel is drawn
// from it, with every point of the newest samples after it, so the plot holds a few thousand
// points for the whole run and every point where a live run is followed. Zoomed in, the samples
// of the stretch shown are drawn whole in place of the envelope's points.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "envelope.h"

class Plot;

namespace vx::views {

class LongSeries {
public:
    // Up to this many samples every point is drawn, and the envelope is not.
    std::size_t every_point_up_to = 200000;
    // Past it, every point of at least this many of the newest samples.
    std::size_t newest = 50000;
    // Columns of the envelope: at least one per pixel of the widest plot.
    std::size_t columns = 4096;

    // Takes the points of samples first, first + 1, ... (keys: their times), after those taken
    // before with extend, else in place of them all. Once the series is past every_point_up_to
    // it draws channel ch of the plot itself and gives true; false: the caller draws them.
    bool place(Plot& plot, int ch, std::span<const double> keys, std::span<const double> values, std::size_t first,
               bool extend, bool swapped);
    // Draws every point of samples from, from + 1, ... (at keys, with values) in place of the
    // envelope's points among them; the rest stays as it is drawn. Nothing unless drawn from the
    // envelope.
    void show_detail(Plot& plot, int ch, std::size_t from, std::span<const double> keys,
                     std::span<const double> values, bool swapped);

    bool active() const { return active_; }
    // Every sample from this one on has its point (while active).
    std::size_t tail_from() const { return tail_from_; }
    // The sample of point `index` of the channel.
    std::size_t sample_of_point(std::size_t index) const {
        return active_ && index < samples_.size() ? samples_[index] : index;
    }
    // Empty until active.
    const vx::core::MinMaxEnvelope& envelope() const { return envelope_; }

private:
    struct Point {
        double key, value;
        std::size_t sample;
    };
    // The channel drawn afresh: the envelope before tail_from, every point after it, and the
    // detail's points in place of the envelope's among them.
    void draw(Plot& plot, int ch, bool swapped);
    // Moves tail_from to the start of the envelope's column that holds the first of the newest.
    void trim_tail();

    vx::core::MinMaxEnvelope envelope_{4096};
    bool active_ = false;
    std::size_t count_ = 0;      // samples taken
    std::size_t tail_from_ = 0;  // tail_ holds the points of samples from here on
    std::vector<std::pair<double, double>> tail_;
    std::vector<Point> detail_;  // every point of a stretch zoomed into
    std::vector<std::size_t> samples_;  // the sample of each point drawn
};

}  // namespace vx::views
