#pragma once
// The depth plot: a profile of the corrected absorption and attenuation at one a and one c
// wavelength against the pressure of each sample's environmental record, pressure growing
// downwards. Samples without a record (acquired data before a CTD merge) are not drawn.
// Clicking a point hands that sample to the selected-data view; the two cursors stand at
// pressures, and "Grab" hands it the samples between them.

#include <QSize>

#include "wavelength_frame.h"

class TFr_Depth : public WavelengthFrame {
    Q_OBJECT
public:
    explicit TFr_Depth(QWidget* parent = nullptr);

    QCheckBox* CB_Zoom;

    void AttachData(VXH_Data* d) override;

    QSize sizeHint() const override { return {451, 304}; }

protected:
    std::size_t drawn_samples() const override;
    void sample_keys(std::size_t first, std::span<double> out) const override;
    void place(int channel, std::span<const double> keys, std::span<const double> values, std::size_t first,
               bool extend) override;
    void channels_updated() override;
    double grab_coordinate(std::size_t sample) const override;
    Plot::Axis values_axis() const override { return Plot::Axis::x; }
};
