/*
 * Carries the user's correction choices from the rows of the tab shown into the data set's
 * CorrectionSettings, then tells the workspace they changed. Edits arrive as CorrectionRows
 * signals and lead to ApplyCorrectionSettings; a source choice first shows or hides the constant's
 * edit, and a reference step first rewrites the wavelength's text. read_corrections does the
 * copying and can be called without the notification. Two flags steer the apply: held_ drops it
 * while a Hold lives, and waiting_ lets one apply stand for all the edits made while the data set
 * is leased.
 */
#include "correction_controls.h"

#include <QLineEdit>

#include <algorithm>

#include "command_guard.h"
#include "correction_choices.h"
#include "number_field.h"
#include "numfmt.h"
#include "settings.h"
#include "vxh_data.h"
#include "workspace.h"

namespace {

QString wavelength_text(double wl) { return QString::fromStdString(vx::fmt_g(wl, 15)); }

}  // namespace

using vx::views::guarded;
using vx::views::run_command;

using Tab = vx::app::CorrectionRows::Tab;
using Env = vx::app::CorrectionRows::Env;

CorrectionControls::CorrectionControls(vx::app::Workspace& work, Dialogs& dialogs, vx::app::CorrectionRows& rows,
                                       CorrectionChoices& choices, vx::app::PostProcessPanel& panel)
    : work_(work), dialogs_(dialogs), rows_(rows), choices_(choices), panel_(panel) {}

void CorrectionControls::connect_controls() {
    using vx::app::CorrectionRows;
    Dialogs* dialogs = &dialogs_;
    // The tab the signal carries is not used: the apply reads whichever tab is shown.
    QObject::connect(&rows_, &CorrectionRows::rowEdited, &rows_, guarded([this] { ApplyCorrectionSettings(); }, dialogs));
    QObject::connect(&rows_, &CorrectionRows::sourceEdited, &rows_, [this, dialogs](Tab tab, Env env) {
        if (tab != Tab::post_processing) return;
        run_command([&] { env == Env::temperature ? PD_TempClick() : PD_SalnClick(); }, dialogs);
    });
    QObject::connect(&rows_, &CorrectionRows::referenceStepped, &rows_, [this, dialogs](Tab tab, bool up) {
        run_command([&] { step_reference(tab, up ? UpDown::Button::up : UpDown::Button::down); }, dialogs);
    });
    QObject::connect(&rows_, &CorrectionRows::referenceKey, &rows_,
                     [this, dialogs](Tab tab, int key) { run_command([&] { enter_reference(tab, key); }, dialogs); });
}

double CorrectionControls::number(const QLineEdit* edit) { return NumberField::value_of(edit); }

vx::core::ScatMethod CorrectionControls::method_of_item(int item) {
    using vx::core::ScatMethod;
    return item == 0 ? ScatMethod::proportional : item == 1 ? ScatMethod::baseline
                   : item == 2                   ? ScatMethod::fraction
                                                 : ScatMethod::none;
}

// The inverse of method_of_item, so the two must change together; -1 goes back to none there.
int CorrectionControls::item_of_method(vx::core::ScatMethod method) {
    switch (method) {
    case vx::core::ScatMethod::proportional: return 0;
    case vx::core::ScatMethod::baseline: return 1;
    case vx::core::ScatMethod::fraction: return 2;
    case vx::core::ScatMethod::none: break;
    }
    return -1;
}

void CorrectionControls::fit_reference_ranges(const VXH_Data& data) {
    const auto& wl = data.a_wavelengths;
    // On an empty list minmax_element returns the end iterator, which must not be dereferenced, so
    // the fields keep the range they had.
    if (wl.empty()) return;
    const auto [lo, hi] = std::minmax_element(wl.begin(), wl.end());
    rows_.show_reference_range(*lo, *hi);
}

void CorrectionControls::read_reference(VXH_Data& data, Tab tab) {
    // The range goes to the fields before row.reference is read, so the wavelength is taken under
    // the limits of this data set and not of an earlier one.
    fit_reference_ranges(data);
    const vx::app::CorrectionRows::Row& row = rows_.row(tab);
    const double chosen = data.set_scat_ref(row.reference);
    // What the user typed and the field refused stays as typed, marked, while the last good
    // wavelength is used; the program's own text (a wavelength of earlier data) is replaced.
    if (!row.reference_refused || !row.reference_typed) rows_.show_reference(tab, wavelength_text(chosen));
}

void CorrectionControls::ApplyCorrectionSettings() {
    // A held apply is dropped, not queued: whoever holds must call this again after the Hold has
    // ended.
    if (held_) return;
    // A worker holds the data set: the rows are read into it once it is given back, as they
    // stand then.
    if (work_.leased()) {
        // One callback is enough for several edits, because it reads the rows only when it runs.
        if (waiting_) return;
        waiting_ = true;
        work_.when_free(&rows_, [this] {
            // Cleared before the apply, so that if the data set is leased again by then, the apply
            // can register a new wait instead of returning at the test above.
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
    const bool post = panel_.post_processing_shown();
    const Tab tab = post ? Tab::post_processing : Tab::acquisition;
    const vx::app::CorrectionRows::Row& row = rows_.row(tab);
    s.apply_temp = row.apply_temp;
    s.apply_saln = row.apply_saln;
    s.apply_scat = row.apply_scat;
    s.const_temp = row.const_temp;
    s.const_saln = row.const_saln;
    // No method chosen keeps the method.
    if (row.scat_method != vx::core::ScatMethod::none) s.scat_method = row.scat_method;
    // The acquisition tab has no water box, so an apply from there leaves the data set's water
    // setting as it was.
    if (post) s.apply_water = row.apply_water;
    read_reference(*data, tab);
    if (!post) {
        s.temp_source = vx::core::EnvSource::constant;
        s.saln_source = vx::core::EnvSource::constant;
    } else {
        // The fitted choice is tested first because read_source knows only constant and CTD: given
        // a fitted choice, it would put the box back to the constant.
        s.temp_source = choices_.fitted_chosen() ? vx::core::EnvSource::fitted
                                                 : rows_.read_source(tab, Env::temperature, data->ctd_merged);
        s.saln_source = rows_.read_source(tab, Env::salinity, data->ctd_merged);
    }
    choices_.read(*data, post);
    return true;
}

void CorrectionControls::PD_TempClick() {
    // The constant's edit hides only for a CTD choice; a fitted source or a box with no item shows
    // it.
    rows_.show_constant(Tab::post_processing, Env::temperature,
                        rows_.post_processing.temp_source != vx::core::EnvSource::ctd);
    ApplyCorrectionSettings();
}

void CorrectionControls::PD_SalnClick() {
    rows_.show_constant(Tab::post_processing, Env::salinity,
                        rows_.post_processing.saln_source != vx::core::EnvSource::ctd);
    ApplyCorrectionSettings();
}

void CorrectionControls::step_reference(Tab tab, UpDown::Button button) {
    VXH_Data* data = work_.data.get();
    if (!work_.holds_data() || !data) return;
    const auto& wl = data->a_wavelengths;
    int i = data->corrections.scat_ref_idx_a;
    // No reference chosen yet (no wavelengths): nothing to step from.
    if (i < 0 || static_cast<std::size_t>(i) >= wl.size()) return;
    // The index stops at both ends. With wavelengths 412, 440 and 488 and index 1, up gives index
    // 2 and the text 488; another up stays at 2 and applies the same wavelength again.
    if (button == UpDown::Button::down && i > 0) --i;
    if (button == UpDown::Button::up && static_cast<std::size_t>(i) + 1 < wl.size()) ++i;
    rows_.show_reference(tab, wavelength_text(wl[static_cast<std::size_t>(i)]));
    ApplyCorrectionSettings();
}

void CorrectionControls::UpDown1Click(UpDown::Button button) { step_reference(Tab::post_processing, button); }

void CorrectionControls::UpDown2Click(UpDown::Button button) { step_reference(Tab::acquisition, button); }

void CorrectionControls::enter_reference(Tab tab, int key) {
    if (!KeyEdit::is_enter(key) || !work_.holds_data() || !work_.data) return;
    fit_reference_ranges(*work_.data);
    // Written here from the tab where Enter was pressed, since the apply reads the tab shown.
    // During a lease the data set must not be written, so the wavelength is left to the waiting
    // apply.
    if (!work_.leased()) work_.data->set_scat_ref(rows_.row(tab).reference);
    ApplyCorrectionSettings();
}

void CorrectionControls::E_ScatWLKeyDown1(int key) { enter_reference(Tab::post_processing, key); }

void CorrectionControls::E_ScatWLKeyDown2(int key) { enter_reference(Tab::acquisition, key); }

void CorrectionControls::M_WaterCorrectionsClick(bool checked) { rows_.show_water_row(checked); }

void CorrectionControls::M_AutoTempClick(bool checked) {
    if (!work_.settings) return;
    work_.settings->autotemp = checked ? 1 : 0;
    work_.settings->save();
}
