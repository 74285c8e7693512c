#pragma once
// Options > "Align CTD Time...": shows the time-shift window on the data set the views show, and
// applies the lag chosen there: the CTD data are merged again with it and every view redraws.

#include <QObject>

#include "post_process_panel.h"

class CorrectionControls;
class Dialogs;
class QAction;
class TF_TimeShift;

namespace vx::app {
class Workspace;
}

class CtdLagCommand : public QObject {
    Q_OBJECT
public:
    // The window follows the data set the views show; the composition root owns the command.
    CtdLagCommand(vx::app::Workspace& work, Dialogs& dialogs, CorrectionControls& corrections,
                  vx::app::PostProcessPanel& panel, TF_TimeShift& window);

    QAction* A_AlignCtd;  // for the Options menu

public Q_SLOTS:
    void A_AlignCtdExecute();
    void ApplyLag(double lag_ms);

private:
    vx::app::Workspace& work_;
    CorrectionControls& corrections_;
    vx::app::PostProcessPanel& panel_;
    TF_TimeShift& window_;
};
