#include "quality_flags.h"

#include <QCheckBox>
#include <QLineEdit>

#include "command_guard.h"
#include "data_qc.h"
#include "dialogs.h"
#include "postprocess_frame.h"
#include "settings.h"
#include "workspace.h"

using vx::views::guarded;

QualityFlags::QualityFlags(vx::app::Workspace& work, Dialogs& dialogs, TFr_PostProcess& panel)
    : work_(work), dialogs_(dialogs), panel_(panel) {}

void QualityFlags::connect_controls() {
    Dialogs* dialogs = &dialogs_;
    TFr_PostProcess* p = &panel_;
    QObject::connect(p, &TFr_PostProcess::CB_QCClick, p, guarded([this] { store(); }, dialogs));
    QObject::connect(p, &TFr_PostProcess::E_QcConfigChange, p, guarded([this] { store(); }, dialogs));
    QObject::connect(p, &TFr_PostProcess::B_QcConfigClick, p, guarded([this] { choose_file(); }, dialogs));
}

void QualityFlags::show_stored() {
    if (!work_.settings) return;
    panel_.CB_QC->setChecked(work_.settings->qc_flags);
    panel_.E_QcConfig->setText(QString::fromStdString(work_.settings->qc_config));
    config_ = work_.settings->qc_config;
}

bool QualityFlags::on() const { return panel_.CB_QC->isChecked(); }

vx::core::QcResult QualityFlags::compute(const VXH_Data& d) const {
    const vx::core::QcConfig config = config_.empty() ? vx::core::QcConfig{} : vx::core::QcConfig::read(config_);
    return vx::core::run_qc(d, config);
}

void QualityFlags::store() {
    config_ = panel_.E_QcConfig->text().trimmed().toStdString();
    if (!work_.settings) return;
    work_.settings->qc_flags = on();
    work_.settings->qc_config = config_;
    work_.settings->save_qc();
}

void QualityFlags::choose_file() {
    const auto path = dialogs_.open_file(QStringLiteral("Quality Flag Thresholds"),
                                          qt_filter(QStringLiteral("Threshold Files|*.txt;*.cfg;*.conf|All Files|*.*")));
    if (!path) return;
    panel_.E_QcConfig->setText(*path);
    store();
}
