/*
 * Keeps the scattering window in step with the post-processing row and plots the subtraction for
 * one sample. What the user does in the window goes into the rows or the choices, and
 * CorrectionControls applies it. The signals settingsChanged and rowChanged bring the result back
 * through show_panel_settings, with syncing_ set so that the refresh is not applied as if it were
 * an edit. The plot is redrawn only after it was first asked for and while the window is visible.
 */
#include "scattering_controller.h"

#include "panel_widgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "command_guard.h"
#include "correction_choices.h"
#include "correction_controls.h"
#include "number_field.h"
#include "scattering_window.h"
#include "spectral_view.h"
#include "temperature_fit.h"
#include "vxh_data.h"
#include "workspace.h"

namespace {

// An edit without a NumberField has no rule to break and counts as good.
bool good(const QLineEdit* edit) {
    const NumberField* f = NumberField::of(edit);
    return f == nullptr || f->acceptable();
}

// Setting an equal text would still move the cursor to the end, which would disturb someone typing
// in the edit.
void set_text(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

using Tab = vx::app::CorrectionRows::Tab;

ScatteringController::ScatteringController(vx::app::Workspace& work, Dialogs& dialogs, vx::app::CorrectionRows& rows,
                                           CorrectionControls& corrections, CorrectionChoices& choices, TForm1& window,
                                           QWidget* over)
    : work_(work),
      dialogs_(dialogs),
      rows_(rows),
      corrections_(corrections),
      choices_(choices),
      window_(window),
      over_(over) {
    // The window owns the action and is the context of each connection made here, so they end with
    // the window. The lambdas capture this, so the controller must stay alive as long as the
    // window can send signals.
    M_Scattering = new QAction(QStringLiteral("Scattering Corrections..."), &window_);
    M_Scattering->setObjectName(QStringLiteral("M_Scattering"));
    QObject::connect(M_Scattering, &QAction::triggered, &window_,
                     vx::views::guarded([this] { M_ScatteringClick(); }, &dialogs_));
    reference_field(window_.Edit1);
    reference_field(window_.Edit2);
    fraction_field(window_.Edit3);
    new NumberField(window_.E_MinB, {QStringLiteral("least |b|"), QStringLiteral("m-1"), 0, 1}, vx::core::min_b_default);
    // Must follow the creation of the fields above: it looks up those of Edit3 and E_MinB to
    // connect to their accepted signals.
    connect_window();
    show_panel_settings();
}

void ScatteringController::connect_window() {
    TForm1& w = window_;
    QObject::connect(w.methods, &QButtonGroup::buttonClicked, &window_,
                     [this](QAbstractButton* b) {
                         vx::views::run_command([&] { method_clicked(window_.button_method(b)); }, &dialogs_);
                     });
    for (QLineEdit* edit : {w.Edit1, w.Edit2}) {
        QObject::connect(edit, &QLineEdit::returnPressed, &window_, [this, edit] { reference_entered(edit); });
        // The two sections' edits are one setting.
        QObject::connect(edit, &QLineEdit::textEdited, &window_, [this, edit](const QString& text) {
            // textEdited comes only from the user's typing, not from setText, so the two edits do
            // not set each other off in turn.
            set_text(edit == window_.Edit1 ? window_.Edit2 : window_.Edit1, text);
        });
    }
    // Once the window's own field has taken the text.
    QObject::connect(NumberField::of(w.Edit3), &NumberField::accepted, &window_, [this] {
        // Unlike textEdited, this signal may also follow a text set by show_panel_settings, hence
        // the test of syncing_.
        if (!syncing_) fraction_edited(window_.Edit3->text());
    });
    QObject::connect(NumberField::of(w.E_MinB), &NumberField::accepted, &window_, [this](double value) {
        // An unchanged value would only cause the corrections to be applied again for nothing.
        if (syncing_ || value == choices_.min_b) return;
        vx::views::run_command(
            [&] {
                choices_.min_b = value;
                corrections_.ApplyCorrectionSettings();
                follow();
            },
            &dialogs_);
    });
    for (QCheckBox* box : {w.CheckBox1, w.CheckBox2})
        QObject::connect(box, &QCheckBox::clicked, &window_, [this](bool on) { skip_negative_clicked(on); });
    for (QPushButton* button : {w.Button1, w.Button2})
        QObject::connect(button, &QPushButton::clicked, &window_,
                         vx::views::guarded([this] { PlotSubtraction(); }, &dialogs_));

    // Every change of the corrections, once applied; and whatever changes the rows shown.
    QObject::connect(&work_, &vx::app::Workspace::settingsChanged, &window_,
                     vx::views::guarded(
                         [this] {
                             // The controls are brought up to date first, then the plot is drawn
                             // from the corrections now in force.
                             show_panel_settings();
                             follow();
                         },
                         &dialogs_));
    QObject::connect(&rows_, &vx::app::CorrectionRows::rowChanged, &window_, [this](Tab tab) {
        if (tab == Tab::post_processing) show_panel_settings();
    });
}

// Null is allowed, and current_sample then gives 0. Call it once per view, as each call adds a
// connection and removes none.
void ScatteringController::follow_spectrum(const TFr_Spectral* spectral) {
    spectral_ = spectral;
    if (spectral)
        QObject::connect(spectral, &TFr_Spectral::sampleChanged, &window_,
                         vx::views::guarded([this] { follow(); }, &dialogs_));
}

// The flag also stops a nested call, should one of the setters below lead back here.
void ScatteringController::show_panel_settings() {
    if (syncing_) return;
    syncing_ = true;
    const vx::app::CorrectionRows::Row& row = rows_.post_processing;
    // A method without a button in this window leaves the radio buttons as they are.
    if (QRadioButton* b = window_.method_button(row.scat_method)) b->setChecked(true);
    set_text(window_.Edit1, row.reference_text);
    set_text(window_.Edit2, row.reference_text);
    set_text(window_.Edit3, row.fraction_text);
    const bool skip = choices_.skip_negative;
    window_.CheckBox1->setChecked(skip);
    window_.CheckBox2->setChecked(skip);
    syncing_ = false;
}

void ScatteringController::M_ScatteringClick() {
    show_panel_settings();
    show_on_screen(window_, over_);
}

// The plot is not redrawn here: that happens through settingsChanged, once the corrections have
// been applied.
void ScatteringController::method_clicked(vx::core::ScatMethod method) {
    if (method == vx::core::ScatMethod::none) return;
    // As the user's choice in the box: applied, and the plot follows.
    rows_.show_method(Tab::post_processing, method);
    corrections_.ApplyCorrectionSettings();
}

void ScatteringController::reference_entered(QLineEdit* edit) {
    if (!good(edit)) return;
    // As Enter in the panel's own edit: the nearest a wavelength is taken and shown everywhere.
    vx::views::run_command(
        [&] {
            // The row must hold the text before the key handler runs, as the handler is given only
            // the key.
            rows_.show_reference(Tab::post_processing, edit->text());
            corrections_.E_ScatWLKeyDown1(Qt::Key_Return);
        },
        &dialogs_);
}

void ScatteringController::fraction_edited(const QString& text) {
    // The panel's edit applies it, keeps it in the settings and in the other tab's edit.
    rows_.show_fraction_text(Tab::post_processing, text);
    follow();
}

void ScatteringController::skip_negative_clicked(bool on) {
    choices_.skip_negative = on;
    // Brings the other section's box in line with the one just clicked, before the corrections are
    // applied.
    show_panel_settings();
    corrections_.ApplyCorrectionSettings();
    follow();
}

std::size_t ScatteringController::current_sample() const {
    return spectral_ ? spectral_->current_sample() : 0;
}

void ScatteringController::follow() {
    if (plotted_ && window_.isVisible()) PlotSubtraction();
}

void ScatteringController::PlotSubtraction() {
    // Set before the data are checked: a plot asked for with nothing loaded is then drawn at the
    // next change that calls follow.
    plotted_ = true;
    VXH_Data* d = work_.data.get();
    if (!d || d->samples.empty() || d->a_wavelengths.empty()) {
        window_.show_no_subtraction(QStringLiteral("No data to plot: load a data file first."));
        return;
    }
    // The view's index may lie beyond the present data: sample 120 of 50 becomes 49. The test for
    // empty samples above keeps size() - 1 from wrapping around.
    const std::size_t n = std::min(current_sample(), d->samples.size() - 1);
    ScatteringSubtraction curves;
    try {
        curves = scattering_subtraction(*d, n);
    } catch (const vx::Error& e) {
        // Shown in the window in place of the curves, so following the samples does not open a
        // message box for each one that fails.
        window_.show_no_subtraction(QString::fromStdString(e.what()));
        return;
    }
    QString note;
    if (d->is_processed) {
        note = QStringLiteral("processed data, already corrected");
    } else if (d->corrections.temp_source == vx::core::EnvSource::fitted && n < d->fitted_per_sample.records.size()) {
        const double t = d->fitted_per_sample.records[n].temperature;
        // A sample beyond the end of outcome counts as not fitted, and its recorded temperature is
        // shown as kept. With no record for the sample at all, the note stays empty.
        const bool fitted = n < d->fit_state.outcome.size() && d->fit_state.outcome[n] == vx::core::FitOutcome::fitted;
        note = fitted ? QStringLiteral("fitted temperature %1 °C").arg(QString::number(t, 'f', 3))
                      : QStringLiteral("temperature not fitted, kept %1 °C").arg(QString::number(t, 'f', 3));
    }
    window_.show_subtraction(curves, rows_.post_processing.scat_method, n, note);
}
