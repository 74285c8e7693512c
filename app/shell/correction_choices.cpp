#include "correction_choices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>

#include "correction_controls.h"
#include "dialogs.h"
#include "main_window.h"
#include "number_field.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "settings.h"
#include "temperature_fit.h"
#include "work_progress.h"

namespace {

QString method_caption(double percent) {
    return QStringLiteral("Percentage of b (%1%)").arg(NumberField::format(percent));
}

}  // namespace

CorrectionChoices::CorrectionChoices(TF_Main& main) : main_(main) {}

void CorrectionChoices::connect_controls() {
    for (QLineEdit* edit : {main_.Fr_PostProcess1->E_ScatFraction, main_.Fr_RealTime1->E_ScatFraction}) {
        edit->setToolTip(QStringLiteral("Percent of b that \"Percentage of b\" subtracts, 5 to 30 % (about 14 for "
                                        "open-ocean particles, 18 where mineral particles dominate); the same on "
                                        "both tabs."));
        if (NumberField* field = NumberField::of(edit))
            QObject::connect(field, &NumberField::accepted, &main_,
                             [this, edit](double percent) { fraction_edited(edit, percent); });
    }
}

void CorrectionChoices::show_stored_fraction() {
    if (!main_.settings) return;
    const double percent = main_.settings->scat_fraction_percent;
    // The post-processing edit's own change applies it; the other follows.
    main_.Fr_PostProcess1->E_ScatFraction->setText(NumberField::format(percent));
}

void CorrectionChoices::fraction_edited(QLineEdit* from, double percent) {
    if (syncing_) return;
    syncing_ = true;
    for (QLineEdit* edit : {main_.Fr_PostProcess1->E_ScatFraction, main_.Fr_RealTime1->E_ScatFraction})
        if (edit != from && NumberField::value_of(edit) != percent) edit->setText(NumberField::format(percent));
    syncing_ = false;
    main_.Fr_PostProcess1->PD_ScatType->setItemText(2, method_caption(percent));
    if (main_.settings && main_.settings->scat_fraction_percent != percent) {
        main_.settings->scat_fraction_percent = percent;
        try {
            main_.settings->save();
        } catch (const vx::Error& e) {
            main_.statusBar()->showMessage(QString::fromStdString(e.what()), 10000);
        }
    }
}

bool CorrectionChoices::fitted_chosen() const {
    const QComboBox* box = main_.Fr_PostProcess1->PD_Temp;
    const int i = box->currentIndex();
    return i == TFr_PostProcess::fitted_item && box->currentText() == box->itemText(i);
}

void CorrectionChoices::fall_back(VXH_Data& data) {
    TFr_PostProcess* f = main_.Fr_PostProcess1;
    f->PD_Temp->setCurrentIndex(last_temp_item_);
    f->E_Temp->setVisible(last_temp_item_ != 1);
    data.temp_source = CorrectionControls::read_source(f->PD_Temp, f->E_Temp, data.ctd_merged);
}

void CorrectionChoices::read(VXH_Data& data, bool post_tab) {
    const QLineEdit* fraction = post_tab ? main_.Fr_PostProcess1->E_ScatFraction : main_.Fr_RealTime1->E_ScatFraction;
    data.scat_fraction = NumberField::value_of(fraction) / 100.0;
    data.scat_skip_negative = skip_negative;
    if (!post_tab) return;

    TFr_PostProcess* f = main_.Fr_PostProcess1;
    if (!fitted_chosen()) {
        if (f->PD_Temp->currentIndex() == 0 || f->PD_Temp->currentIndex() == 1)
            last_temp_item_ = f->PD_Temp->currentIndex();
        return;
    }
    // Samples that cannot be fitted keep the CTD's temperature, or else the constant.
    f->E_Temp->setVisible(!data.ctd_merged);
    data.temp_source = 4;
    vx::core::FitReport report;
    try {
        WorkProgress work(&main_, QStringLiteral("Fitting the temperature of %1 samples").arg(data.samples.size()));
        work.run([&](const vx::Progress& progress) { report = vx::core::update_fitted_temperature(data, progress); });
    } catch (const vx::Cancelled&) {
        fall_back(data);
        main_.statusBar()->showMessage(QStringLiteral("Fitting the temperature was cancelled."), 10000);
        return;
    } catch (const vx::Error& e) {
        fall_back(data);
        main_.dialogs.message(QString::fromStdString(e.what()), QStringLiteral("Fitted temperature"),
                              QMessageBox::Ok, QMessageBox::Information);
        return;
    }
    if (!report.refitted) return;
    const std::string warning = report.warning();
    main_.statusBar()->showMessage(warning.empty()
                                       ? QStringLiteral("Fitted temperature: all %1 samples fitted.").arg(report.samples)
                                       : QString::fromStdString(warning));
}
