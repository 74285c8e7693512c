#pragma once
// Options > "Align CTD Time...": shows the time-shift window on the data set the views show, and
// applies the lag chosen there: the CTD data are merged again with it and every view redraws.

#include <QObject>

class QAction;
class TF_Main;
class TF_TimeShift;

class CtdLagCommand : public QObject {
    Q_OBJECT
public:
    // Adds the menu item; the window follows the data set the views show.
    CtdLagCommand(TF_Main& main, TF_TimeShift& window);

    QAction* A_AlignCtd;

public Q_SLOTS:
    void A_AlignCtdExecute();
    void ApplyLag(double lag_ms);

private:
    TF_Main& main_;
    TF_TimeShift& window_;
};
