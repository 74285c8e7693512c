#include "correction_choices.h"

#include <QComboBox>
#include <QLineEdit>

#include "correction_controls.h"
#include "dialogs.h"
#include "number_field.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "settings.h"
#include "temperature_fit.h"
#include "work_progress.h"
#include "workspace.h"

namespace {

QString method_caption(double percent) {
    return QStringLiteral("Percentage of b (%1%)").arg(NumberField::format(percent));
}

}  // namespace

CorrectionChoices::CorrectionChoices(vx::app::Workspace& work, Dialogs& dialogs, vx::app::CorrectionTabs tabs,
                                     vx::app::PostProcessPanel& panel)
    : work_(work), dialogs_(dialogs), tabs_(tabs), panel_(panel) {}

void CorrectionChoices::connect_controls() {
    for (QLineEdit* edit : {tabs_.post_processing.E_ScatFraction, tabs_.acquisition.E_ScatFraction}) {
        edit->setToolTip(QStringLiteral("Percent of b that \"Percentage of b\" subtracts, 5 to 30 % (about 14 for "
                                        "open-ocean particles, 18 where mineral particles dominate); the same on "
                                        "both tabs."));
        if (NumberField* field = NumberField::of(edit))
            QObject::connect(field, &NumberField::accepted, field,
                             [this, edit](double percent) { fraction_edited(edit, percent); });
    }
}

void CorrectionChoices::show_stored_fraction() {
    if (!work_.settings) return;
    const double percent = work_.settings->scat_fraction_percent;
    // The post-processing edit's own change applies it; the other follows.
    tabs_.post_processing.E_ScatFraction->setText(NumberField::format(percent));
}

void CorrectionChoices::fraction_edited(QLineEdit* from, double percent) {
    if (syncing_) return;
    syncing_ = true;
    for (QLineEdit* edit : {tabs_.post_processing.E_ScatFraction, tabs_.acquisition.E_ScatFraction})
        if (edit != from && NumberField::value_of(edit) != percent) edit->setText(NumberField::format(percent));
    syncing_ = false;
    tabs_.post_processing.PD_ScatType->setItemText(2, method_caption(percent));
    if (work_.settings && work_.settings->scat_fraction_percent != percent) {
        work_.settings->scat_fraction_percent = percent;
        try {
            work_.settings->save();
        } catch (const vx::Error& e) {
            panel_.show_note(QString::fromStdString(e.what()), 10000);
        }
    }
}

bool CorrectionChoices::fitted_chosen() const {
    const QComboBox* box = tabs_.post_processing.PD_Temp;
    const int i = box->currentIndex();
    return i == TFr_PostProcess::fitted_item && box->currentText() == box->itemText(i);
}

void CorrectionChoices::fall_back(VXH_Data& data) {
    TFr_PostProcess* f = &tabs_.post_processing;
    f->PD_Temp->setCurrentIndex(last_temp_item_);
    f->E_Temp->setVisible(last_temp_item_ != 1);
    data.corrections.temp_source = CorrectionControls::read_source(f->PD_Temp, f->E_Temp, data.ctd_merged);
}

void CorrectionChoices::read(VXH_Data& data, bool post_tab) {
    const QLineEdit* fraction = post_tab ? tabs_.post_processing.E_ScatFraction : tabs_.acquisition.E_ScatFraction;
    data.corrections.scat_fraction = NumberField::value_of(fraction) / 100.0;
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
    if (&data == small_b_of_ && count == small_b_) return;
    small_b_of_ = &data;
    small_b_ = count;
    if (count) panel_.show_note(QString::fromStdString(small_b_warning(data, count)), 10000);
}

void CorrectionChoices::read_fit(VXH_Data& data) {
    TFr_PostProcess* f = &tabs_.post_processing;
    if (!fitted_chosen()) {
        if (f->PD_Temp->currentIndex() == 0 || f->PD_Temp->currentIndex() == 1)
            last_temp_item_ = f->PD_Temp->currentIndex();
        return;
    }
    // Samples that cannot be fitted keep the CTD's temperature, or else the constant.
    f->E_Temp->setVisible(!data.ctd_merged);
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
    if (!report.refitted) return;
    const std::string warning = report.warning();
    panel_.show_note(warning.empty()
                                       ? QStringLiteral("Fitted temperature: all %1 samples fitted.").arg(report.samples)
                                       : QString::fromStdString(warning));
}
