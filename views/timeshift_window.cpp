/*
 * Lays two chosen series, from the meter or the CTD, over one time axis and lets the user move the
 * CTD curve until both agree. lag_ is the one value behind it all: the scroll bar, the edit and
 * the estimate change it, and shift_drawn then moves the curves already drawn. draw_set rebuilds a
 * curve when its source, variable or wavelength changes. The window merges nothing itself; "Apply
 * lag" emits lagApplied with the lag. Because the data can change while the window is in the
 * background, sync compares it with what was last drawn on show, on activation and before Apply or
 * Estimate.
 */
#include "timeshift_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "command_guard.h"
#include "ctd_lag.h"
#include "error.h"
#include "number_field.h"
#include "plot.h"
#include "vxh_data.h"

namespace {

// selected is a position in items, and later code compares currentIndex() with the same constants,
// so the order of the lists and the constants must change together.
QComboBox* box(const char* name, const QStringList& items, int selected) {
    auto* b = named<QComboBox>(name);
    b->addItems(items);
    b->setCurrentIndex(selected);
    return b;
}

// A day either way is more than any clock drifts; the field only guards against typing slips.
constexpr double kLagLimit = 86400000.0;

}  // namespace

// Qt::Window gives it a frame of its own even with a parent. The signals are connected near the
// end, so setting the starting values runs no handler on a half-built window.
TF_TimeShift::TF_TimeShift(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("F_TimeShift"));
    setWindowTitle(QStringLiteral("Align CTD Time"));
    resize(1121, 751);

    const QStringList sources{QStringLiteral("vx data"), QStringLiteral("CTD data")};
    const QStringList variables{QStringLiteral("Temperature"), QStringLiteral("Salinity"), QStringLiteral("Depth")};
    const QStringList channels{QStringLiteral("a"), QStringLiteral("c")};

    ComboBox1 = box("ComboBox1", sources, source_vx);
    ComboBox2 = box("ComboBox2", variables, var_temperature);
    ComboBox3 = box("ComboBox3", channels, 0);
    E1_wl = named<QLineEdit>("E1_wl", QStringLiteral("0"));
    UpDown1 = named<UpDown>("UpDown1", 0, 100, 0);
    ComboBox4 = box("ComboBox4", sources, source_ctd);
    ComboBox5 = box("ComboBox5", variables, var_temperature);
    ComboBox6 = box("ComboBox6", channels, 0);
    E2_wl = named<QLineEdit>("E2_wl", QStringLiteral("0"));
    UpDown2 = named<UpDown>("UpDown2", 0, 100, 0);
    CheckBox1 = named<QCheckBox>("CheckBox1", QStringLiteral("Use points instead of lines"));
    CheckBox2 = named<QCheckBox>("CheckBox2", QStringLiteral("Invert Var 2"));

    iPlot1 = named<Plot>("iPlot1");
    iPlot1->set_title(QStringLiteral("The meter's data and the CTD's, the CTD shifted by the lag"));
    iPlot1->add_channel(QStringLiteral("Channel 1"));
    iPlot1->add_channel(QStringLiteral("Channel 2"), Qt::blue);
    // The second series has its own value axis, so that quantities of different size and unit,
    // such as 1/m and degrees, can be compared by shape.
    iPlot1->set_on_second_axis(1, true);
    iPlot1->set_legend_visible(true);
    iPlot1->set_tracking_style(Plot::Axis::x, Plot::Tracking::scale_min_max);
    iPlot1->set_cursor_button_visible(false);
    iPlot1->set_axis_label(Plot::Axis::x, QStringLiteral("Time (ms)"));
    for (int ch = 0; ch < 2; ++ch) iPlot1->set_lines(ch, true);

    Edit5 = named<QLineEdit>("Edit5", QStringLiteral("-2000"));
    ScrollBar1 = named<QScrollBar>("ScrollBar1", Qt::Horizontal);
    // The same limits as the starting texts of Edit5 and Edit6; RangeExit and set_lag keep the
    // three in step afterwards.
    ScrollBar1->setRange(-2000, 2000);
    ScrollBar1->setSingleStep(10);
    // A click beside the handle moves nothing; the arrows move the lag by 10 ms.
    ScrollBar1->setPageStep(0);
    ScrollBar1->setValue(0);
    ScrollBar1->setToolTip(QStringLiteral("The CTD time lag (ms): CTD time t belongs to meter time t + lag."));
    Edit6 = named<QLineEdit>("Edit6", QStringLiteral("2000"));
    Edit4 = named<QLineEdit>("Edit4", QStringLiteral("0"));
    Edit4->setToolTip(QStringLiteral("The CTD time lag in ms; type one, or move the scroll bar."));
    {
        // Lags run to thousands of ms, often typed as the estimate prints them: "-3,500".
        NumberField::Rule lag{QStringLiteral("lag"), QStringLiteral("ms"), -kLagLimit, kLagLimit};
        lag.grouped = true;
        new NumberField(Edit4, lag, 0);
    }
    new NumberField(Edit5, {QStringLiteral("smallest lag"), QStringLiteral("ms"), -kLagLimit, kLagLimit, true}, -2000);
    new NumberField(Edit6, {QStringLiteral("largest lag"), QStringLiteral("ms"), -kLagLimit, kLagLimit, true}, 2000);
    Button1 = named<QPushButton>("Button1", QStringLiteral("Apply lag"));
    Button1->setToolTip(QStringLiteral("Merge the CTD data again with this lag; every view redraws."));
    B_Estimate = named<QPushButton>("B_Estimate", QStringLiteral("Estimate"));
    B_Estimate->setToolTip(QStringLiteral("Estimate the lag from the data: the meter's pressure against the CTD's, or "
                                          "the attenuation against the CTD temperature."));
    E_LagRange = named<QLineEdit>("E_LagRange", QStringLiteral("120"));
    E_LagRange->setToolTip(QStringLiteral("Estimate searches lags from -S to +S seconds; a best lag at the edge is "
                                          "refused."));
    // In seconds, up to one day like kLagLimit, and above zero so that there is a range to search;
    // B_EstimateClick converts it to milliseconds.
    new NumberField(E_LagRange, {QStringLiteral("search range"), QStringLiteral("s"), 0.001, 86400.0}, 120);
    B_UseEstimate = named<QPushButton>("B_UseEstimate", QStringLiteral("Use this lag"));
    B_UseEstimate->setToolTip(QStringLiteral("Take the estimate of low confidence as the lag shown."));
    // Appears only while an estimate of low confidence waits for the user's decision.
    B_UseEstimate->hide();
    L_Estimate = named<QLabel>("L_Estimate");
    L_Estimate->setWordWrap(true);
    L_Estimate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    L_Hint = named<QLabel>("L_Hint");
    L_Hint->setWordWrap(true);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("First Data Set")));
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox1, ComboBox2, ComboBox3}) left->addWidget(w);
    auto* wl1 = new QHBoxLayout;
    wl1->addWidget(E1_wl);
    wl1->addWidget(UpDown1);
    left->addLayout(wl1);
    left->addWidget(new QLabel(QStringLiteral("Second Data Set")));
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox4, ComboBox5, ComboBox6}) left->addWidget(w);
    auto* wl2 = new QHBoxLayout;
    wl2->addWidget(E2_wl);
    wl2->addWidget(UpDown2);
    left->addLayout(wl2);
    left->addWidget(CheckBox1);
    left->addWidget(CheckBox2);
    left->addStretch();

    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("Min")));
    range->addWidget(Edit5);
    range->addWidget(ScrollBar1, 1);
    range->addWidget(Edit6);
    range->addWidget(new QLabel(QStringLiteral("Max")));
    auto* lag_row = new QHBoxLayout;
    lag_row->addWidget(new QLabel(QStringLiteral("Lag (ms)")));
    lag_row->addWidget(Edit4);
    lag_row->addWidget(new QLabel(QStringLiteral("Search \u00b1 (s)")));
    lag_row->addWidget(E_LagRange);
    lag_row->addWidget(B_Estimate);
    lag_row->addWidget(B_UseEstimate);
    lag_row->addWidget(Button1);
    lag_row->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(L_Hint);
    right->addWidget(iPlot1, 1);
    right->addLayout(range);
    right->addLayout(lag_row);
    right->addWidget(L_Estimate);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TF_TimeShift::ScrollBar1Change);
    connect(Edit4, &QLineEdit::editingFinished, this, &TF_TimeShift::Edit4Exit);
    connect(Edit5, &QLineEdit::editingFinished, this, &TF_TimeShift::RangeExit);
    connect(Edit6, &QLineEdit::editingFinished, this, &TF_TimeShift::RangeExit);
    connect(Button1, &QPushButton::clicked, this, vx::views::guarded(this, &TF_TimeShift::Button1Click));
    connect(B_Estimate, &QPushButton::clicked, this, vx::views::guarded(this, &TF_TimeShift::B_EstimateClick));
    connect(B_UseEstimate, &QPushButton::clicked, this, &TF_TimeShift::B_UseEstimateClick);
    // A change in one set redraws that set alone, and the zoom is left as it is.
    for (QComboBox* b : {ComboBox1, ComboBox2, ComboBox3})
        connect(b, &QComboBox::currentIndexChanged, this, [this] { draw_set(0); });
    for (QComboBox* b : {ComboBox4, ComboBox5, ComboBox6})
        connect(b, &QComboBox::currentIndexChanged, this, [this] { draw_set(1); });
    // The arrows move through the list of wavelengths by position, not by nanometres.
    connect(UpDown1, &UpDown::clicked, this,
            [this](UpDown::Button b) { step_wavelength(0, b == UpDown::Button::up ? 1 : -1); });
    connect(UpDown2, &UpDown::clicked, this,
            [this](UpDown::Button b) { step_wavelength(1, b == UpDown::Button::up ? 1 : -1); });
    connect(E1_wl, &QLineEdit::editingFinished, this, [this] { wavelength_typed(0); });
    connect(E2_wl, &QLineEdit::editingFinished, this, [this] { wavelength_typed(1); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool points) {
        for (int ch = 0; ch < 2; ++ch) iPlot1->set_dots(ch, points);
    });
    // Inverting turns the second axis over; the values of the series stay as they are.
    connect(CheckBox2, &QCheckBox::toggled, iPlot1, &Plot::set_second_axis_reversed);
    update_enabled();
}

// The data may have been replaced or reloaded while another window was in front. The event still
// goes on to QWidget, which does the normal handling.
bool TF_TimeShift::event(QEvent* e) {
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) sync();
    return QWidget::event(e);
}

// Another data set is attached afresh; the same one is redrawn when its number of CTD records or
// samples differs from what Redraw noted. Only these counts are compared, so a change that keeps
// both has to call Redraw itself. Without source_ the current data set is compared with itself.
void TF_TimeShift::sync() {
    VXH_Data* now = source_ ? source_() : data_;
    if (now != data_) {
        AttachData(now);
        return;
    }
    if (data_ && (data_->ctd_raw.records.size() != seen_records_ || data_->samples.size() != seen_samples_)) Redraw();
}

// The old estimate and its button go first, so that a lag offered for the previous data set cannot
// be taken for this one. Without data the lag stays as it was and the curves are emptied.
void TF_TimeShift::AttachData(VXH_Data* d) {
    data_ = d;
    L_Estimate->clear();
    B_UseEstimate->hide();
    if (data_ != nullptr) {
        // The attenuation of pure water changes most with temperature near 740 nm: the default
        // wavelength shows the signal the estimate falls back on.
        const double nm = vx::core::LagOptions{}.lag_wavelength;
        for (int set = 0; set < 2; ++set)
            if (const auto* list = wavelengths(set); list && !list->empty())
                wl_[set] = int(nearest_index(nm, *list));
        // A data set that already has a lag opens with it, others with 0.
        lag_ = data_->ctd_lag_ms.value_or(0.0);
    }
    // Not idle although it passes lag_ itself: it widens the scroll bar when the stored lag lies
    // outside and shows the lag in the edit. Redraw then builds the curves with it.
    set_lag(lag_);
    Redraw();
}

void TF_TimeShift::Redraw() {
    // Noted before drawing, so the next sync finds nothing new and does not draw again.
    seen_records_ = data_ ? data_->ctd_raw.records.size() : 0;
    seen_samples_ = data_ ? data_->samples.size() : 0;
    update_enabled();
    draw_set(0);
    draw_set(1);
    iPlot1->fit_all();
}

// Points into the data set, which keeps ownership; null without data. The list follows the a/c
// box, so wl_ may be past its end after a switch, and users of the index clamp it first.
const std::vector<double>* TF_TimeShift::wavelengths(int set) const {
    if (data_ == nullptr) return nullptr;
    const QComboBox* channel = set == 0 ? ComboBox3 : ComboBox6;
    return channel->currentIndex() == 0 ? &data_->a_wavelengths : &data_->c_wavelengths;
}

// Reads the chosen variable with the clock times as recorded; draw_set adds the lag to CTD times.
// Without data or wavelengths the result is empty, and the channel is drawn empty with no title.
TF_TimeShift::Series TF_TimeShift::series(int set) const {
    Series s;
    if (data_ == nullptr) return s;
    const QComboBox* source = set == 0 ? ComboBox1 : ComboBox4;
    const QComboBox* variable = set == 0 ? ComboBox2 : ComboBox5;
    const QComboBox* channel = set == 0 ? ComboBox3 : ComboBox6;
    if (source->currentIndex() == source_ctd) {
        s.ctd = true;
        const auto& records = data_->ctd_raw.records;
        s.t.reserve(records.size());
        s.y.reserve(records.size());
        const int v = variable->currentIndex();
        for (const CTD_Data::ctd_struct& r : records) {
            s.t.push_back(r.time);
            // The last choice, listed as "Depth", draws the recorded pressure in dbar with no
            // conversion to metres.
            s.y.push_back(v == var_temperature ? r.temperature : v == var_salinity ? r.salinity : r.pressure);
        }
        s.label = v == var_temperature ? QStringLiteral("CTD temperature (°C)")
                  : v == var_salinity  ? QStringLiteral("CTD salinity (psu)")
                                       : QStringLiteral("CTD pressure (dbar)");
        return s;
    }
    const std::vector<double>* list = wavelengths(set);
    if (list == nullptr || list->empty()) return s;
    // An index of 82 in a list of 80 wavelengths becomes 79.
    const std::size_t k = std::size_t(std::clamp(wl_[set == 0 ? 0 : 1], 0, int(list->size()) - 1));
    const bool a = channel->currentIndex() == 0;
    s.t.reserve(data_->samples.size());
    s.y.reserve(data_->samples.size());
    for (const auto& sample : data_->samples) {
        const auto& values = a ? sample.a : sample.c;
        s.t.push_back(sample.time_ms);
        // A sample with fewer values than there are wavelengths gets NaN, which keeps t and y
        // equally long.
        s.y.push_back(k < values.size() ? values[k] : std::numeric_limits<double>::quiet_NaN());
    }
    s.label = QStringLiteral("%1 at %2 nm (1/m)").arg(a ? QStringLiteral("a") : QStringLiteral("c"),
                                                       NumberField::format((*list)[k]));
    return s;
}

// Enables the controls that suit the source, reads the series and hands it to the plot. drawn_
// keeps the unshifted times, and drawn_lag_ the shift the plot has, from which shift_drawn works
// out later moves.
void TF_TimeShift::draw_set(int set) {
    const int i = set == 0 ? 0 : 1;
    const QComboBox* source = i == 0 ? ComboBox1 : ComboBox4;
    const bool ctd = source->currentIndex() == source_ctd;
    (i == 0 ? ComboBox2 : ComboBox5)->setEnabled(ctd);
    for (QWidget* w : {static_cast<QWidget*>(i == 0 ? ComboBox3 : ComboBox6),
                       static_cast<QWidget*>(i == 0 ? E1_wl : E2_wl), static_cast<QWidget*>(i == 0 ? UpDown1 : UpDown2)})
        w->setEnabled(!ctd);
    // Before series(), because it clamps the stored index; the edit and the curve's label then
    // name the same wavelength.
    show_wavelength(i);
    drawn_[i] = series(i);
    const Series& s = drawn_[i];
    iPlot1->set_channel_title(i, s.label);
    if (i == 0) iPlot1->set_axis_label(Plot::Axis::y, s.label);
    else iPlot1->set_second_axis_label(s.label);
    // The meter's clock is the reference, so its times are never shifted.
    if (!s.ctd) {
        iPlot1->set_points(i, s.t, s.y);
        return;
    }
    shifted_.resize(s.t.size());
    // A CTD record at 10000 ms with a lag of -3500 is drawn at 6500 ms.
    for (std::size_t k = 0; k < s.t.size(); ++k) shifted_[k] = s.t[k] + lag_;
    iPlot1->set_points(i, shifted_, s.y);
    drawn_lag_[i] = lag_;
}

// Moves a CTD curve by the difference between the wanted lag and the drawn one: drawn with 500,
// now 750, it goes 250 ms to the right. This spares reading the series again at each step of the
// scroll bar. Meter curves and curves already in place are skipped, and the plot is repainted once
// for both.
void TF_TimeShift::shift_drawn() {
    bool moved = false;
    for (int i = 0; i < 2; ++i) {
        if (!drawn_[i].ctd || drawn_lag_[i] == lag_) continue;
        iPlot1->shift_x(i, lag_ - drawn_lag_[i]);
        drawn_lag_[i] = lag_;
        moved = true;
    }
    if (moved) iPlot1->replot();
}

void TF_TimeShift::show_wavelength(int set) {
    QLineEdit* edit = set == 0 ? E1_wl : E2_wl;
    const std::vector<double>* list = wavelengths(set);
    if (list == nullptr || list->empty()) return;
    // A reference, so the clamped index is stored as well as shown.
    int& k = wl_[set];
    k = std::clamp(k, 0, int(list->size()) - 1);
    edit->setText(NumberField::format((*list)[std::size_t(k)]));
}

void TF_TimeShift::step_wavelength(int set, int step) {
    const std::vector<double>* list = wavelengths(set);
    if (list == nullptr || list->empty()) return;
    // Stops at either end of the list instead of wrapping round.
    wl_[set] = std::clamp(wl_[set] + step, 0, int(list->size()) - 1);
    draw_set(set);
}

void TF_TimeShift::wavelength_typed(int set) {
    const std::vector<double>* list = wavelengths(set);
    if (list == nullptr || list->empty()) return;
    const auto nm = NumberField::parse((set == 0 ? E1_wl : E2_wl)->text());
    // The choice is kept as a position in the list, so the edit comes back with a listed
    // wavelength: 405 typed where the list has 404 and 408 becomes 404. Text that is not a number
    // leaves the choice alone, and draw_set writes the wavelength in use over it.
    if (nm) wl_[set] = int(nearest_index(*nm, *list));
    draw_set(set);
}

// The lag controls need both samples and CTD records, as a lag has no meaning without two clocks.
// The hint names the first thing still to be loaded and is hidden once both are there.
void TF_TimeShift::update_enabled() {
    const bool loaded = data_ != nullptr && !data_->samples.empty();
    const bool ctd = loaded && !data_->ctd_raw.records.empty();
    if (!loaded)
        L_Hint->setText(QStringLiteral("No data to align: open a vx file (File > Open vx File For Post Processing), "
                                       "then Load CTD Data."));
    else if (!ctd)
        L_Hint->setText(QStringLiteral("No CTD data: Load CTD Data on the Post Processing tab to merge a CTD file; "
                                       "the lag then aligns its clock with the meter's."));
    L_Hint->setVisible(!ctd);
    for (QWidget* w : std::initializer_list<QWidget*>{ScrollBar1, Edit4, Edit5, Edit6, Button1, B_Estimate, E_LagRange})
        w->setEnabled(ctd);
}

void TF_TimeShift::show_lag() {
    Edit4->setText(NumberField::format(lag_));
    // The bar holds whole milliseconds. Unblocked, a lag of 1234.6 would come back through
    // ScrollBar1Change as 1235 and overwrite the exact one.
    const QSignalBlocker quiet(ScrollBar1);
    ScrollBar1->setValue(int(std::lround(lag_)));
}

// The way in for a lag that may lie outside the scroll bar: it widens the bar, stores the lag,
// shows it and moves the curves. A lag that is not finite changes nothing.
void TF_TimeShift::set_lag(double ms) {
    if (!std::isfinite(ms)) return;
    // The bar would clamp a value outside its range, so the range grows first. For 3500 half is
    // 4000 + 1000, giving -5000 to 5000; a limit that is already wider is kept.
    if (ms < ScrollBar1->minimum() || ms > ScrollBar1->maximum()) {
        // Symmetric about zero, in whole seconds, with a second to spare.
        const double half = std::ceil(std::abs(ms) / 1000.0) * 1000.0 + 1000.0;
        const int lo = std::min(ScrollBar1->minimum(), int(-half));
        const int hi = std::max(ScrollBar1->maximum(), int(half));
        // setText does not emit editingFinished, so RangeExit is not called from here.
        Edit5->setText(QString::number(lo));
        Edit6->setText(QString::number(hi));
        const QSignalBlocker quiet(ScrollBar1);
        ScrollBar1->setRange(lo, hi);
    }
    lag_ = ms;
    show_lag();
    shift_drawn();
}

// The value comes from the bar and is inside its range, so set_lag is not needed; the bar must not
// be set again while it is being dragged.
void TF_TimeShift::ScrollBar1Change(int value) {
    lag_ = value;
    Edit4->setText(NumberField::format(lag_));
    shift_drawn();
}

// Text that is not an acceptable number leaves the lag as it is. A typed lag beyond the bar is
// allowed, since set_lag widens the range for it.
void TF_TimeShift::Edit4Exit() {
    const NumberField* field = NumberField::of(Edit4);
    if (field == nullptr || !field->acceptable()) return;
    if (field->value() != lag_) set_lag(field->value());
}

void TF_TimeShift::RangeExit() {
    const NumberField* lo = NumberField::of(Edit5);
    const NumberField* hi = NumberField::of(Edit6);
    // Equal limits are refused too, as they would leave the bar nowhere to go.
    if (!lo->acceptable() || !hi->acceptable() || !(lo->value() < hi->value())) {
        // The range in use stays, and the edits show it again.
        Edit5->setText(QString::number(ScrollBar1->minimum()));
        Edit6->setText(QString::number(ScrollBar1->maximum()));
        return;
    }
    {
        // A narrower range can move the bar's value, and its signal would change lag_ before the
        // code below has compared it with the new limits.
        const QSignalBlocker quiet(ScrollBar1);
        ScrollBar1->setRange(int(lo->value()), int(hi->value()));
    }
    // A lag outside the new range is brought inside it.
    const double clamped = std::clamp(lag_, lo->value(), hi->value());
    // With a lag of 1800 and a new range of -1000 to 1000 the lag becomes 1000, and the CTD curve
    // moves with it.
    if (clamped != lag_) set_lag(clamped);
}

void TF_TimeShift::Button1Click() {
    // First, because it may attach another data set and with it another lag; the edit is read only
    // afterwards.
    sync();
    if (data_ == nullptr || data_->ctd_raw.records.empty()) return;
    // A refused lag is not what the user reads in the edit: nothing is applied in its place.
    if (const NumberField* field = NumberField::of(Edit4); field && !field->acceptable()) {
        L_Estimate->setText(QStringLiteral("The lag was not applied: %1 %2").arg(field->problem(), field->wanted()));
        return;
    }
    // Takes over a lag that was typed but not yet committed by leaving the edit.
    Edit4Exit();
    emit lagApplied(lag_);
}

void TF_TimeShift::B_EstimateClick() {
    sync();
    // An earlier offer ends here, whatever the new estimate brings.
    B_UseEstimate->hide();
    if (data_ == nullptr || data_->ctd_raw.records.empty()) return;
    const NumberField* range = NumberField::of(E_LagRange);
    if (!range->acceptable()) {
        L_Estimate->setText(QStringLiteral("The search range is not a number of seconds above zero."));
        return;
    }
    vx::core::LagOptions options;
    // Seconds to milliseconds: the starting 120 searches up to 120000 ms either way.
    options.max_lag_ms = 1000.0 * range->value();
    // Override cursors are stacked, so this one needs its own restore, both after the estimate and
    // in the handler when it throws.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const vx::core::LagEstimate estimate = vx::core::estimate_ctd_lag(*data_, options);
        QApplication::restoreOverrideCursor();
        // Three outcomes: an unreliable estimate shows only its refusal and leaves the lag alone,
        // one of low confidence is kept in offered_lag_ until the user takes it, and any other
        // moves the curve at once. In none of them is the CTD data merged; that waits for "Apply
        // lag".
        if (!estimate.reliable()) {
            L_Estimate->setText(QString::fromStdString(estimate.refusal("the search range")));
        } else if (estimate.low_confidence()) {
            // Shown, and used only when the user says so.
            offered_lag_ = estimate.fit.lag_ms;
            L_Estimate->setText(QString::fromStdString(estimate.describe()) +
                                QStringLiteral(". Use this lag? Compare the curves first; \"Use this lag\" moves "
                                               "the CTD curve there."));
            B_UseEstimate->show();
        } else {
            set_lag(estimate.fit.lag_ms);
            L_Estimate->setText(QString::fromStdString(estimate.describe()) +
                                QStringLiteral(". \"Apply lag\" merges the CTD data with it."));
        }
    } catch (const vx::Error& e) {
        // The estimate threw before the cursor was restored above. The lag and the curves are as
        // they were, and the message takes the place of the result.
        QApplication::restoreOverrideCursor();
        L_Estimate->setText(QString::fromStdString(e.what()));
    }
}

void TF_TimeShift::B_UseEstimateClick() {
    // Hidden at once, so an offer is taken only once. offered_lag_ is set just before the button
    // is shown and means nothing while it is hidden.
    B_UseEstimate->hide();
    set_lag(offered_lag_);
    L_Estimate->setText(L_Estimate->text() + QStringLiteral(" Taken: \"Apply lag\" merges the CTD data with it."));
}
