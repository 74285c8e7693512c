#include "scattering_controller.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "command_guard.h"
#include "commands.h"
#include "correction_choices.h"
#include "correction_controls.h"
#include "main_window.h"
#include "number_field.h"
#include "postprocess_frame.h"
#include "scattering_window.h"
#include "spectral_view.h"
#include "temperature_fit.h"
#include "vxh_data.h"

namespace {

// The post-processing box's items by method, and back.
int item_of(int method) { return method == 1 ? 1 : method == 2 ? 0 : 2; }
int method_of(int item) { return item == 0 ? 2 : item == 1 ? 1 : item == 2 ? 3 : 0; }

bool good(const QLineEdit* edit) {
    const NumberField* f = NumberField::of(edit);
    return f == nullptr || f->acceptable();
}

void set_text(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

ScatteringController::ScatteringController(TF_Main& main, TForm1& window) : main_(main), window_(window) {
    M_Scattering = new QAction(QStringLiteral("Scattering Corrections..."), &main_);
    M_Scattering->setObjectName(QStringLiteral("M_Scattering"));
    main_.commands->M_Options->addAction(M_Scattering);
    QObject::connect(M_Scattering, &QAction::triggered, &main_,
                     vx::views::guarded([this] { M_ScatteringClick(); }, &main_.dialogs));
    reference_field(window_.Edit1);
    reference_field(window_.Edit2);
    fraction_field(window_.Edit3);
    connect_window();
    show_panel_settings();
}

void ScatteringController::connect_window() {
    TFr_PostProcess* pp = main_.Fr_PostProcess1;
    TForm1& w = window_;
    QObject::connect(w.methods, &QButtonGroup::buttonClicked, &main_,
                     [this](QAbstractButton* b) {
                         vx::views::run_command([&] { method_clicked(window_.button_method(b)); }, &main_.dialogs);
                     });
    for (QLineEdit* edit : {w.Edit1, w.Edit2}) {
        QObject::connect(edit, &QLineEdit::returnPressed, &main_, [this, edit] { reference_entered(edit); });
        // The two sections' edits are one setting.
        QObject::connect(edit, &QLineEdit::textEdited, &main_, [this, edit](const QString& text) {
            set_text(edit == window_.Edit1 ? window_.Edit2 : window_.Edit1, text);
        });
    }
    // Once the window's own field has taken the text.
    QObject::connect(NumberField::of(w.Edit3), &NumberField::accepted, &main_, [this] {
        if (!syncing_) fraction_edited(window_.Edit3->text());
    });
    for (QCheckBox* box : {w.CheckBox1, w.CheckBox2})
        QObject::connect(box, &QCheckBox::clicked, &main_, [this](bool on) { skip_negative_clicked(on); });
    for (QPushButton* button : {w.Button1, w.Button2})
        QObject::connect(button, &QPushButton::clicked, &main_,
                         vx::views::guarded([this] { PlotSubtraction(); }, &main_.dialogs));

    // The panel's changes, after the correction controls have applied them.
    auto changed = vx::views::guarded(
        [this] {
            show_panel_settings();
            follow();
        },
        &main_.dialogs);
    QObject::connect(pp, &TFr_PostProcess::CheckBoxClick, &main_, changed);
    QObject::connect(pp, &TFr_PostProcess::PD_TempClick, &main_, changed);
    QObject::connect(pp, &TFr_PostProcess::PD_SalnClick, &main_, changed);
    QObject::connect(pp, &TFr_PostProcess::UpDown1Click, &main_, changed);
    QObject::connect(pp, &TFr_PostProcess::E_ScatWLKeyDown, &main_, changed);
    QObject::connect(pp->PD_ScatType, &QComboBox::currentIndexChanged, &main_, [this] { show_panel_settings(); });
    QObject::connect(pp->E_ScatWL, &QLineEdit::textChanged, &main_, [this] { show_panel_settings(); });
    QObject::connect(pp->E_ScatFraction, &QLineEdit::textChanged, &main_, [this] { show_panel_settings(); });
    // The spectrum view is made at the first activation.
    QObject::connect(&main_, &TF_Main::firstActivation, &main_, [this] {
        if (auto* spectral = main_.findChild<TFr_Spectral*>(QStringLiteral("BuiltinGraph1")))
            QObject::connect(spectral->SB_Number, &QScrollBar::valueChanged, &main_,
                             vx::views::guarded([this] { follow(); }, &main_.dialogs));
    });
}

void ScatteringController::show_panel_settings() {
    if (syncing_) return;
    syncing_ = true;
    TFr_PostProcess* pp = main_.Fr_PostProcess1;
    if (QRadioButton* b = window_.method_button(method_of(pp->PD_ScatType->currentIndex()))) b->setChecked(true);
    set_text(window_.Edit1, pp->E_ScatWL->text());
    set_text(window_.Edit2, pp->E_ScatWL->text());
    set_text(window_.Edit3, pp->E_ScatFraction->text());
    const bool skip = main_.correction_choices->skip_negative;
    window_.CheckBox1->setChecked(skip);
    window_.CheckBox2->setChecked(skip);
    syncing_ = false;
}

void ScatteringController::M_ScatteringClick() {
    show_panel_settings();
    window_.show();
    window_.raise();
    window_.activateWindow();
}

void ScatteringController::method_clicked(int method) {
    if (method == 0) return;
    QComboBox* box = main_.Fr_PostProcess1->PD_ScatType;
    const int item = item_of(method);
    box->setCurrentIndex(item);
    // As the user's choice in the box: the panel applies it, and the plot follows.
    Q_EMIT box->activated(item);
}

void ScatteringController::reference_entered(QLineEdit* edit) {
    if (!good(edit)) return;
    TFr_PostProcess* pp = main_.Fr_PostProcess1;
    pp->E_ScatWL->setText(edit->text());
    // As Enter in the panel's own edit: the nearest a wavelength is taken and shown everywhere.
    Q_EMIT pp->E_ScatWLKeyDown(Qt::Key_Return, Qt::NoModifier);
}

void ScatteringController::fraction_edited(const QString& text) {
    // The panel's edit applies it, keeps it in the settings and in the other tab's edit.
    main_.Fr_PostProcess1->E_ScatFraction->setText(text);
    follow();
}

void ScatteringController::skip_negative_clicked(bool on) {
    main_.correction_choices->skip_negative = on;
    show_panel_settings();
    main_.ApplyCorrectionSettings();
    follow();
}

std::size_t ScatteringController::current_sample() const {
    const auto* spectral = main_.findChild<const TFr_Spectral*>(QStringLiteral("BuiltinGraph1"));
    if (!spectral || spectral->SB_Number->value() < 1) return 0;
    return std::size_t(spectral->SB_Number->value() - 1);
}

void ScatteringController::follow() {
    if (plotted_ && window_.isVisible()) PlotSubtraction();
}

void ScatteringController::PlotSubtraction() {
    plotted_ = true;
    VXH_Data* d = main_.data.get();
    if (!d || d->samples.empty() || d->a_wavelengths.empty()) {
        window_.show_no_subtraction(QStringLiteral("No data to plot: load a data file first."));
        return;
    }
    const std::size_t n = std::min(current_sample(), d->samples.size() - 1);
    ScatteringSubtraction curves;
    try {
        curves = scattering_subtraction(*d, n);
    } catch (const vx::Error& e) {
        window_.show_no_subtraction(QString::fromStdString(e.what()));
        return;
    }
    QString note;
    if (d->is_processed) {
        note = QStringLiteral("processed data, already corrected");
    } else if (d->temp_source == 4 && n < d->fitted_per_sample.records.size()) {
        const double t = d->fitted_per_sample.records[n].temperature;
        const bool fitted = n < d->fit_state.outcome.size() && d->fit_state.outcome[n] == vx::core::FitOutcome::fitted;
        note = fitted ? QStringLiteral("fitted temperature %1 °C").arg(QString::number(t, 'f', 3))
                      : QStringLiteral("temperature not fitted, kept %1 °C").arg(QString::number(t, 'f', 3));
    }
    window_.show_subtraction(curves, method_of(main_.Fr_PostProcess1->PD_ScatType->currentIndex()), n, note);
}
