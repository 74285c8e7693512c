/*
 * Carries the correction choices between the two tabs, the settings and a data set. An edit of the
 * fraction on one tab goes to the other tab, the captions and the settings; read() then copies the
 * choices into a data set and, for the post-processing tab, also fits the temperature and counts
 * the samples with a small b. Failures of the fit end in a fall back to the last source that was
 * not the fit.
 */
#include "correction_choices.h"

#include "dialogs.h"
#include "number_field.h"
#include "settings.h"
#include "temperature_fit.h"
#include "work_progress.h"
#include "workspace.h"

namespace {

QString method_caption(double percent) {
    return QStringLiteral("Percentage of b (%1%)").arg(NumberField::format(percent));
}

}  // namespace

using Tab = vx::app::CorrectionRows::Tab;
using Env = vx::app::CorrectionRows::Env;

CorrectionChoices::CorrectionChoices(vx::app::Workspace& work, Dialogs& dialogs, vx::app::CorrectionRows& rows,
                                     vx::app::PostProcessPanel& panel)
    : work_(work), dialogs_(dialogs), rows_(rows), panel_(panel) {}

void CorrectionChoices::connect_controls() {
    QObject::connect(&rows_, &vx::app::CorrectionRows::fractionEdited, &rows_,
                     [this](Tab from, double percent) { fraction_edited(from, percent); });
}

void CorrectionChoices::show_stored_fraction() {
    if (!work_.settings) return;
    // The post-processing edit's own change applies it; the other follows.
    rows_.show_fraction(Tab::post_processing, work_.settings->scat_fraction_percent);
}

void CorrectionChoices::fraction_edited(Tab from, double percent) {
    // Showing the fraction on the other tab can raise fractionEdited again. The flag makes that
    // inner call return at once, so one edit is handled once.
    if (syncing_) return;
    syncing_ = true;
    for (const Tab tab : {Tab::post_processing, Tab::acquisition})
        if (tab != from && rows_.row(tab).fraction_percent != percent) rows_.show_fraction(tab, percent);
    syncing_ = false;
    rows_.show_fraction_caption(method_caption(percent));
    // A fraction equal to the stored one is not saved, so showing the stored value at the start
    // writes nothing.
    if (work_.settings && work_.settings->scat_fraction_percent != percent) {
        work_.settings->scat_fraction_percent = percent;
        try {
            work_.settings->save();
        } catch (const vx::Error& e) {
            // The new fraction is already in the settings object and on both tabs, so a failed
            // save costs only its storage.
            panel_.show_note(QString::fromStdString(e.what()), 10000);
        }
    }
}

bool CorrectionChoices::fitted_chosen() const {
    return rows_.post_processing.temp_source == vx::core::EnvSource::fitted;
}

void CorrectionChoices::fall_back(VXH_Data& data) {
    rows_.show_source(Tab::post_processing, Env::temperature, last_temp_source_);
    rows_.show_constant(Tab::post_processing, Env::temperature, last_temp_source_ != vx::core::EnvSource::ctd);
    // read_fit had set the source to fitted; it is read again from the box so that the data set
    // agrees with what is shown.
    data.corrections.temp_source = rows_.read_source(Tab::post_processing, Env::temperature, data.ctd_merged);
}

void CorrectionChoices::read(VXH_Data& data, bool post_tab) {
    // The edits hold percent and the data set a fraction: 1.5 becomes 0.015.
    data.corrections.scat_fraction = rows_.row(post_tab ? Tab::post_processing : Tab::acquisition).fraction_percent / 100.0;
    data.corrections.scat_skip_negative = skip_negative;
    data.min_b = min_b;
    if (!post_tab) return;
    read_fit(data);
    note_small_b(data);
}

void CorrectionChoices::note_small_b(const VXH_Data& data) {
    std::size_t count = 0;
    try {
        count = small_b_samples(data);
    } catch (const vx::Error&) {
        return;  // settings the corrections refuse say so where they are used
    }
    // Speaks only when the set or the count changes: 3 samples are noted once, a later 5 again. A
    // count of 0 is remembered silently, so 5 after it is noted anew.
    if (&data == small_b_of_ && count == small_b_) return;
    small_b_of_ = &data;
    small_b_ = count;
    if (count) panel_.show_note(QString::fromStdString(small_b_warning(data, count)), 10000);
}

void CorrectionChoices::read_fit(VXH_Data& data) {
    const std::optional<vx::core::EnvSource> chosen = rows_.post_processing.temp_source;
    if (!fitted_chosen()) {
        // Only the constant or the CTD is remembered, never "Fitted", so a fall back cannot lead
        // to the fit that just failed.
        if (chosen == vx::core::EnvSource::constant || chosen == vx::core::EnvSource::ctd) last_temp_source_ = *chosen;
        return;
    }
    // Samples that cannot be fitted keep the CTD's temperature, or else the constant.
    rows_.show_constant(Tab::post_processing, Env::temperature, !data.ctd_merged);
    // Set before the fit; both handlers below take it back through fall_back.
    data.corrections.temp_source = vx::core::EnvSource::fitted;
    vx::core::FitReport report;
    try {
        const vx::app::DataLease lease(work_);
        WorkProgress work(panel_.progress_parent(), QStringLiteral("Fitting the temperature of %1 samples").arg(data.samples.size()));
        work.run([&](const vx::Progress& progress) { report = vx::core::update_fitted_temperature(data, progress); });
    } catch (const vx::Cancelled&) {
        fall_back(data);
        panel_.show_note(QStringLiteral("Fitting the temperature was cancelled."), 10000);
        return;
    } catch (const vx::Error& e) {
        fall_back(data);
        dialogs_.message(QString::fromStdString(e.what()), QStringLiteral("Fitted temperature"),
                              QMessageBox::Ok, QMessageBox::Information);
        return;
    }
    // Nothing was fitted anew, so repeated reads of the same data don't repeat the note.
    if (!report.refitted) return;
    const std::string warning = report.warning();
    panel_.show_note(warning.empty()
                                       ? QStringLiteral("Fitted temperature: all %1 samples fitted.").arg(report.samples)
                                       : QString::fromStdString(warning));
}
