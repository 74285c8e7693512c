#pragma once
// The time plot: the corrected absorption and attenuation of every sample at one a and one c
// wavelength against the sample's time. Clicking a point hands that sample to the selected-data
// view; the two data cursors and "Grab" hand it the samples between them.
//
// During acquisition only the new samples' points are added (NewData); Redraw computes both
// series over all samples again. Over a long run a and c are drawn from their min/max envelopes
// with every point of the newest samples, and every point of a stretch zoomed into.

#include <QSize>

#include <array>

#include "long_series.h"
#include "wavelength_frame.h"

class TFr_Time : public WavelengthFrame {
    Q_OBJECT
public:
    explicit TFr_Time(QWidget* parent = nullptr);

    QCheckBox* CB_StupidCheckBox;  // "Scroll Data", hidden
    QCheckBox* CB_Orientation;     // "Switch Axes", hidden: time up the side

    void AttachData(VXH_Data* d) override;
    void NewData() override;

    void CB_GenericClick();

    // a (0) and c (1) over a long run: drawn from their envelopes past a number of samples.
    vx::views::LongSeries& long_series(int channel) { return long_[std::size_t(channel)]; }
    // The stretch of the run shown, zoomed or panned into, drawn with every sample read back.
    void show_zoomed();
    std::size_t sample_of_point(int channel, int index) const override;

    QSize sizeHint() const override { return {796, 485}; }

protected:
    std::size_t drawn_samples() const override;
    void sample_keys(std::size_t first, std::span<double> out) const override;
    void place(int channel, std::span<const double> keys, std::span<const double> values, std::size_t first,
               bool extend) override;
    double grab_coordinate(std::size_t sample) const override;
    // Whole milliseconds, truncated toward zero.
    double cursor_position(int cursor) const override;
    Plot::Axis values_axis() const override;

private:
    std::array<vx::views::LongSeries, 2> long_;
    bool zoom_pending_ = false;

    void reset_axes();
    // The plot keyed on the time axis the orientation gives (emptied when that changes).
    void orient();
    // Titles and the time scale (seconds from the first sample) on the axes the orientation
    // gives them.
    void label_axes();
};
