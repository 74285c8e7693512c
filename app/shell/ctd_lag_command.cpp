/*
 * Provides the menu action that opens the time-shift window, and merges the CTD data again when
 * that window announces a lag. The new merge then passes through ApplyCorrectionSettings, so the
 * corrections follow the moved values, and the panel reports the result.
 */
#include "ctd_lag_command.h"

#include "panel_widgets.h"

#include <QAction>

#include "command_guard.h"
#include "correction_controls.h"
#include "number_field.h"
#include "timeshift_window.h"
#include "vxh_data.h"
#include "workspace.h"

CtdLagCommand::CtdLagCommand(vx::app::Workspace& work, Dialogs& dialogs, CorrectionControls& corrections,
                             vx::app::PostProcessPanel& panel, TF_TimeShift& window)
    : work_(work), corrections_(corrections), panel_(panel), window_(window) {
    A_AlignCtd = new QAction(QStringLiteral("Align CTD Time..."), this);
    A_AlignCtd->setObjectName(QStringLiteral("A_AlignCtd"));
    A_AlignCtd->setStatusTip(QStringLiteral("Find and apply the time lag between the CTD's clock and the meter's"));
    connect(A_AlignCtd, &QAction::triggered, this, vx::views::guarded(this, &CtdLagCommand::A_AlignCtdExecute, &dialogs));
    connect(&window, &TF_TimeShift::lagApplied, this, vx::views::guarded(this, &CtdLagCommand::ApplyLag, &dialogs));
    // A function and not a pointer, so the window gets the data set current at each call, or null.
    window.set_data_source([this] { return work_.data.get(); });
}

void CtdLagCommand::A_AlignCtdExecute() {
    show_on_screen(window_, panel_.progress_parent());
    window_.sync();
}

void CtdLagCommand::ApplyLag(double lag_ms) {
    VXH_Data* d = work_.data.get();
    if (d == nullptr || d->ctd_raw.records.empty()) return;
    // merge_ctd takes no argument, so the lag is stored first. The apply comes last because it
    // accepts a CTD source only if ctd_merged is set.
    d->ctd_lag_ms = lag_ms;
    d->merge_ctd();
    corrections_.ApplyCorrectionSettings();
    QString done = QStringLiteral("CTD data merged again with a time lag of %1 ms").arg(NumberField::format(lag_ms));
    // The samples the moved profile no longer reaches have no CTD values now.
    if (d->ctd_unmatched > 0) done += QStringLiteral("; ") + QString::fromStdString(ctd_unmatched_text(*d));
    panel_.report_saved(done);
}
