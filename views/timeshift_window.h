#pragma once
// The time-shift window (Options > "Align CTD Time..."): two series against time on one plot,
// the second on its own axis, and the CTD time lag set by hand with the scroll bar or estimated
// from the data, then applied to the merge. CTD series are drawn at their time plus the lag, so
// moving the lag slides them along the meter's clock.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "panel_widgets.h"

class Plot;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class VXH_Data;

class TF_TimeShift : public QWidget {
    Q_OBJECT
public:
    static constexpr int source_vx = 0;
    static constexpr int source_ctd = 1;
    static constexpr int var_temperature = 0;
    static constexpr int var_salinity = 1;
    static constexpr int var_depth = 2;

    explicit TF_TimeShift(QWidget* parent = nullptr);

    // Where the data set the views show is found (not owned; it is replaced by every load).
    void set_data_source(std::function<VXH_Data*()> source) { source_ = std::move(source); }
    // Follows a data set loaded or a CTD file merged since the window last looked: done when the
    // window is shown or activated, as the user comes back to it.
    void sync();
    // The data set to align (not owned; null for none): the lag starts at the one in use.
    void AttachData(VXH_Data* data);
    // Both series drawn afresh from the data set.
    void Redraw();
    // The lag shown, ms.
    double lag_ms() const { return lag_; }
    // Sets the lag, widening the Min/Max range when it lies outside; the CTD series move.
    void set_lag(double ms);
    // The index of the wavelength each set shows, in its channel's list.
    int wavelength_index(int set) const { return wl_[set == 0 ? 0 : 1]; }

    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QComboBox* ComboBox3;
    QLineEdit* E1_wl;
    UpDown* UpDown1;
    QComboBox* ComboBox4;
    QComboBox* ComboBox5;
    QComboBox* ComboBox6;
    QLineEdit* E2_wl;
    UpDown* UpDown2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    Plot* iPlot1;  // channel 0 the first set (left axis), channel 1 the second (right axis)
    QLineEdit* Edit5;
    QScrollBar* ScrollBar1;
    QLineEdit* Edit6;
    QLineEdit* Edit4;
    QPushButton* Button1;     // "Apply lag"
    QPushButton* B_Estimate;  // "Estimate"
    QLineEdit* E_LagRange;    // the estimate searches +-this many seconds
    QPushButton* B_UseEstimate;  // "Use this lag": shown for an estimate of low confidence
    QLabel* L_Estimate;       // the estimate and its correlation, or why it is not used
    QLabel* L_Hint;           // what to do while there is nothing to align

public Q_SLOTS:
    void ScrollBar1Change(int value);
    void Edit4Exit();
    void RangeExit();
    void Button1Click();
    void B_EstimateClick();
    void B_UseEstimateClick();

Q_SIGNALS:
    // "Apply lag": merge the CTD data again with this lag.
    void lagApplied(double lag_ms);

protected:
    bool event(QEvent* e) override;

private:
    struct Series {
        std::vector<double> t, y;
        bool ctd = false;
        QString label;
    };
    Series series(int set) const;
    void draw_set(int set);
    // Only the CTD series move with the lag; the meter's stay.
    void shift_drawn();
    void step_wavelength(int set, int step);
    void wavelength_typed(int set);
    void show_wavelength(int set);
    void update_enabled();
    void show_lag();
    const std::vector<double>* wavelengths(int set) const;

    std::function<VXH_Data*()> source_;
    VXH_Data* data_ = nullptr;
    // What sync() compares: the CTD records and samples the curves were drawn from.
    std::size_t seen_records_ = 0, seen_samples_ = 0;
    double lag_ = 0.0;
    double offered_lag_ = 0.0;  // the low-confidence estimate B_UseEstimate would take
    int wl_[2] = {0, 0};
    Series drawn_[2];
    double drawn_lag_[2] = {0.0, 0.0};  // the lag each CTD curve is drawn at
    std::vector<double> shifted_;
};
