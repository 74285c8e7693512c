#pragma once
// One sample of the data set as two spectra: corrected absorption against the a wavelengths and
// corrected attenuation against the c wavelengths. A scroll bar steps through the samples, or
// the view follows the newest sample while "Update automatically" is checked. A binned file
// with its file of standard deviations beside it shows +-1 standard deviation as a band.

#include <cstddef>
#include <memory>
#include <string>

#include "parent_frame.h"

class Plot;
class QCheckBox;
class QLabel;
class QScrollBar;

class TFr_Spectral : public TFr_ParentFrame {
    Q_OBJECT
public:
    explicit TFr_Spectral(QWidget* parent = nullptr);
    ~TFr_Spectral() override;

    // Back to the first sample; the plot is drawn afresh and its Y axis fitted.
    void AttachData(VXH_Data* data) override;
    void Redraw() override;
    // Live acquisition checks "Update automatically"; anything else unchecks it.
    void SetRealTime(bool live) override;
    // While following the newest sample, show it at once.
    void NewData() override;

    QSize sizeHint() const override { return {451, 304}; }

    // The sample chosen on the scroll bar, counted from 0. sampleChanged tells when the scroll
    // bar moves to another one; a new data set starting again at the first does not.
    std::size_t current_sample() const;

    VXH_Data* data = nullptr;  // not owned
    // The standard deviations of a binned file (its _sd.dat), row for row; null without them.
    std::unique_ptr<VXH_Data> spread;
    std::string spread_path;

    // The file of standard deviations a binned processed file names on its line 8, when it lies
    // beside it; empty otherwise.
    static std::string spread_file_of(const std::string& data_path);

    // Channels 0 "Absorption" and 1 "Attenuation"; 2 and 3 the a band (+1 and -1 standard
    // deviation), 4 and 5 the c band.
    Plot* iPlot1;
    QScrollBar* SB_Number;  // 1-based sample number; its maximum is the number of samples
    QLabel* L_xofxxx;
    QLabel* L_Temp;
    QLabel* L_Saln;
    QCheckBox* CB_Zoom;
    QCheckBox* CB_RealTime;

Q_SIGNALS:
    void sampleChanged(std::size_t sample);

public Q_SLOTS:
    void SB_NumberChange();
    void CB_RealTimeClick();
};
