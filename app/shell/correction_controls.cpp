#include "correction_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

#include "command_guard.h"
#include "correction_choices.h"
#include "number_field.h"
#include "numfmt.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "settings.h"
#include "vxh_data.h"
#include "workspace.h"

namespace {

QString wavelength_text(double wl) { return QString::fromStdString(vx::fmt_g(wl, 15)); }

}  // namespace

using vx::views::guarded;
using vx::views::run_command;

CorrectionControls::CorrectionControls(vx::app::Workspace& work, Dialogs& dialogs,
                                       vx::app::CorrectionTabs tabs, CorrectionChoices& choices,
                                       vx::app::PostProcessPanel& panel)
    : work_(work), dialogs_(dialogs), tabs_(tabs), choices_(choices), panel_(panel) {}

void CorrectionControls::connect_controls() {
    TFr_RealTime* rt = &tabs_.acquisition;
    TFr_PostProcess* pp = &tabs_.post_processing;
    Dialogs* dialogs = &dialogs_;
    auto apply = guarded([this] { ApplyCorrectionSettings(); }, dialogs);
    const auto step_rt = [this, dialogs](UpDown::Button b) { run_command([&] { UpDown2Click(b); }, dialogs); };
    const auto key_rt = [this, dialogs](int key) { run_command([&] { E_ScatWLKeyDown2(key); }, dialogs); };
    const auto step_pp = [this, dialogs](UpDown::Button b) { run_command([&] { UpDown1Click(b); }, dialogs); };
    const auto key_pp = [this, dialogs](int key) { run_command([&] { E_ScatWLKeyDown1(key); }, dialogs); };
    QObject::connect(rt, &TFr_RealTime::CB_GenericClick, rt, apply);
    QObject::connect(rt, &TFr_RealTime::E_GenericChange, rt, apply);
    QObject::connect(rt, &TFr_RealTime::UpDown1Click, rt, step_rt);
    QObject::connect(rt, &TFr_RealTime::E_ScatWLKeyDown, rt, key_rt);
    QObject::connect(pp, &TFr_PostProcess::CheckBoxClick, pp, apply);
    QObject::connect(pp, &TFr_PostProcess::PD_TempClick, pp, guarded([this] { PD_TempClick(); }, dialogs));
    QObject::connect(pp, &TFr_PostProcess::PD_SalnClick, pp, guarded([this] { PD_SalnClick(); }, dialogs));
    QObject::connect(pp, &TFr_PostProcess::UpDown1Click, pp, step_pp);
    QObject::connect(pp, &TFr_PostProcess::E_ScatWLKeyDown, pp, key_pp);
}

double CorrectionControls::number(const QLineEdit* edit) { return NumberField::value_of(edit); }

vx::core::ScatMethod CorrectionControls::method_of_item(int item) {
    using vx::core::ScatMethod;
    return item == 0 ? ScatMethod::proportional : item == 1 ? ScatMethod::baseline
                   : item == 2                   ? ScatMethod::fraction
                                                 : ScatMethod::none;
}

int CorrectionControls::item_of_method(vx::core::ScatMethod method) {
    switch (method) {
    case vx::core::ScatMethod::proportional: return 0;
    case vx::core::ScatMethod::baseline: return 1;
    case vx::core::ScatMethod::fraction: return 2;
    case vx::core::ScatMethod::none: break;
    }
    return -1;
}

void CorrectionControls::read_scat_method(VXH_Data& data, const QComboBox* box) {
    const vx::core::ScatMethod m = method_of_item(box->currentIndex());
    if (m != vx::core::ScatMethod::none) data.corrections.scat_method = m;
}

vx::core::EnvSource CorrectionControls::read_source(QComboBox* box, QLineEdit* constant, bool ctd_merged) {
    const int i = box->currentIndex();
    const bool typed_over = i < 0 || box->currentText() != box->itemText(i);
    if (!typed_over && i == 0) return vx::core::EnvSource::constant;
    if (!typed_over && i == 1 && ctd_merged) return vx::core::EnvSource::ctd;
    if (!typed_over) box->setCurrentIndex(0);
    constant->setVisible(true);
    return vx::core::EnvSource::constant;
}

void CorrectionControls::fit_reference_ranges(const VXH_Data& data) {
    const auto& wl = data.a_wavelengths;
    if (wl.empty()) return;
    const auto [lo, hi] = std::minmax_element(wl.begin(), wl.end());
    for (QLineEdit* edit : {static_cast<QLineEdit*>(tabs_.acquisition.E_ScatWL),
                            static_cast<QLineEdit*>(tabs_.post_processing.E_ScatWL)})
        if (NumberField* f = NumberField::of(edit)) f->set_range(*lo, *hi);
}

void CorrectionControls::read_reference(VXH_Data& data, QLineEdit* edit) {
    fit_reference_ranges(data);
    const double chosen = data.set_scat_ref(number(edit));
    // What the user typed and the field refused stays as typed, marked, while the last good
    // wavelength is used; the program's own text (a wavelength of earlier data) is replaced.
    const NumberField* f = NumberField::of(edit);
    if (!f || f->acceptable() || !edit->isModified()) edit->setText(wavelength_text(chosen));
}

void CorrectionControls::ApplyCorrectionSettings() {
    if (held_) return;
    // A worker holds the data set: the controls are read into it once it is given back, as
    // they stand then.
    if (work_.leased()) {
        if (waiting_) return;
        waiting_ = true;
        work_.when_free(&tabs_.acquisition, [this] {
            waiting_ = false;
            run_command([this] { ApplyCorrectionSettings(); }, &dialogs_);
        });
        return;
    }
    if (read_corrections()) work_.settings_changed();
}

bool CorrectionControls::read_corrections() {
    VXH_Data* data = work_.data.get();
    if (!data || data->samples.empty()) return false;
    vx::core::CorrectionSettings& s = data->corrections;
    if (!panel_.post_processing_shown()) {
        TFr_RealTime* f = &tabs_.acquisition;
        s.apply_temp = f->CB_Temp->isChecked();
        s.apply_saln = f->CB_Saln->isChecked();
        s.apply_scat = f->CB_ScatCorr->isChecked();
        s.const_temp = number(f->E_Temp);
        s.const_saln = number(f->E_Saln);
        s.temp_source = vx::core::EnvSource::constant;
        s.saln_source = vx::core::EnvSource::constant;
        read_scat_method(*data, f->PD_ScatType);
        read_reference(*data, f->E_ScatWL);
        choices_.read(*data, false);
    } else {
        TFr_PostProcess* f = &tabs_.post_processing;
        s.apply_temp = f->CB_Temp->isChecked();
        s.apply_saln = f->CB_Saln->isChecked();
        s.const_temp = number(f->E_Temp);
        s.const_saln = number(f->E_Saln);
        s.apply_scat = f->CB_ScatCorr->isChecked();
        read_scat_method(*data, f->PD_ScatType);
        s.apply_water = f->CB_Water->isChecked();
        read_reference(*data, f->E_ScatWL);
        s.temp_source = choices_.fitted_chosen() ? vx::core::EnvSource::fitted
                                                 : read_source(f->PD_Temp, f->E_Temp, data->ctd_merged);
        s.saln_source = read_source(f->PD_Saln, f->E_Saln, data->ctd_merged);
        choices_.read(*data, true);
    }
    return true;
}

void CorrectionControls::PD_TempClick() {
    TFr_PostProcess* f = &tabs_.post_processing;
    f->E_Temp->setVisible(f->PD_Temp->currentIndex() != 1);
    ApplyCorrectionSettings();
}

void CorrectionControls::PD_SalnClick() {
    TFr_PostProcess* f = &tabs_.post_processing;
    f->E_Saln->setVisible(f->PD_Saln->currentIndex() != 1);
    ApplyCorrectionSettings();
}

void CorrectionControls::step_reference(QLineEdit* edit, UpDown::Button button) {
    VXH_Data* data = work_.data.get();
    if (!work_.holds_data() || !data) return;
    const auto& wl = data->a_wavelengths;
    int i = data->corrections.scat_ref_idx_a;
    // No reference chosen yet (no wavelengths): nothing to step from.
    if (i < 0 || static_cast<std::size_t>(i) >= wl.size()) return;
    if (button == UpDown::Button::down && i > 0) --i;
    if (button == UpDown::Button::up && static_cast<std::size_t>(i) + 1 < wl.size()) ++i;
    edit->setText(wavelength_text(wl[static_cast<std::size_t>(i)]));
    ApplyCorrectionSettings();
}

void CorrectionControls::UpDown1Click(UpDown::Button button) { step_reference(tabs_.post_processing.E_ScatWL, button); }

void CorrectionControls::UpDown2Click(UpDown::Button button) { step_reference(tabs_.acquisition.E_ScatWL, button); }

void CorrectionControls::enter_reference(QLineEdit* edit, int key) {
    if (!KeyEdit::is_enter(key) || !work_.holds_data() || !work_.data) return;
    fit_reference_ranges(*work_.data);
    if (!work_.leased()) work_.data->set_scat_ref(number(edit));
    ApplyCorrectionSettings();
}

void CorrectionControls::E_ScatWLKeyDown1(int key) { enter_reference(tabs_.post_processing.E_ScatWL, key); }

void CorrectionControls::E_ScatWLKeyDown2(int key) { enter_reference(tabs_.acquisition.E_ScatWL, key); }

void CorrectionControls::M_WaterCorrectionsClick(bool checked) {
    tabs_.post_processing.P_Water->setVisible(checked);
}

void CorrectionControls::M_AutoTempClick(bool checked) {
    if (!work_.settings) return;
    work_.settings->autotemp = checked ? 1 : 0;
    work_.settings->save();
}
