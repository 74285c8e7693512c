#include "ctd_lag_command.h"

#include <QAction>
#include <QMenu>

#include "command_guard.h"
#include "commands.h"
#include "main_window.h"
#include "number_field.h"
#include "timeshift_window.h"
#include "vxh_data.h"

CtdLagCommand::CtdLagCommand(TF_Main& main, TF_TimeShift& window) : QObject(&main), main_(main), window_(window) {
    A_AlignCtd = new QAction(QStringLiteral("Align CTD Time..."), &main);
    A_AlignCtd->setObjectName(QStringLiteral("A_AlignCtd"));
    A_AlignCtd->setStatusTip(QStringLiteral("Find and apply the time lag between the CTD's clock and the meter's"));
    main.commands->M_Options->addAction(A_AlignCtd);
    connect(A_AlignCtd, &QAction::triggered, this, vx::views::guarded(this, &CtdLagCommand::A_AlignCtdExecute, &main.dialogs));
    connect(&window, &TF_TimeShift::lagApplied, this, vx::views::guarded(this, &CtdLagCommand::ApplyLag, &main.dialogs));
    window.set_data_source([this] { return main_.data.get(); });
}

void CtdLagCommand::A_AlignCtdExecute() {
    window_.show();
    window_.raise();
    window_.activateWindow();
    window_.sync();
}

void CtdLagCommand::ApplyLag(double lag_ms) {
    VXH_Data* d = main_.data.get();
    if (d == nullptr || d->ctd_raw.records.empty()) return;
    d->ctd_lag_ms = lag_ms;
    d->merge_ctd();
    main_.ApplyCorrectionSettings();
    main_.report_saved(QStringLiteral("CTD data merged again with a time lag of %1 ms")
                           .arg(NumberField::format(lag_ms)));
}
