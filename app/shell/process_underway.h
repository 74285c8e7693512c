#pragma once
// "Process Underway..." of the post-processing panel: a dialog takes the files of a ship's
// flow-through record and the choices of veltrax-cli underway, the record is processed on a
// worker (progress and Cancel), the NetCDF trajectory or CSV table is written as the command line
// writes it, and a window plots the filtered periods and the particulate result over time.

#include <QDialog>

#include "post_process_panel.h"
#include "underway_job.h"

class Dialogs;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class ProductConstants;
class QualityFlags;
class TF_Underway;

namespace vx::app {
class Workspace;
}

class TF_ProcessUnderway : public QDialog {
    Q_OBJECT
public:
    explicit TF_ProcessUnderway(Dialogs& dialogs, QWidget* parent = nullptr);

    // The job the fields give; throws vx::Error naming the field whose text is refused.
    vx::core::UnderwayJob job() const;

    QLineEdit* E_Inputs;  // data files of one record in time order, separated by ";"
    QPushButton* B_AddInput;
    QLineEdit* E_StartTime;  // empty: the files' own UTC
    QComboBox* PD_Periods;   // switch log, or schedule
    QLineEdit* E_SwitchLog;
    QPushButton* B_SwitchLog;
    QLineEdit* E_Every;
    QLineEdit* E_For;
    QLineEdit* E_At;
    QLineEdit* E_Flush;
    QComboBox* PD_Scat;  // baseline, proportional, fraction, none
    QLineEdit* E_ScatWL;
    QLineEdit* E_ScatFraction;
    QCheckBox* CB_TempFit;
    QLineEdit* E_BinSize;
    QLineEdit* E_MinCount;
    QLineEdit* E_Nmea;
    QPushButton* B_Nmea;
    QLineEdit* E_MaxGap;
    QLineEdit* E_Tsg;
    QPushButton* B_Tsg;
    QLineEdit* E_Water;
    QPushButton* B_Water;
    QLineEdit* E_PocSlope;  // POC = slope x cp(660), mg m-3 per m-1: the POC slope of the post-processing tab
    // With "Quality flags" checked on the tab: "Keep every sample" (item 0), or leave out of the
    // bins and filtered medians the samples flagged 4 and 9 (item 1), or 3 and worse (item 2).
    QComboBox* PD_QcDrop;
    QPushButton* B_OK;
    QPushButton* B_Cancel;

private:
    void browse(QLineEdit* edit, const QString& title, const QString& filter, bool append);
    Dialogs& dialogs_;
};

class UnderwayCommand : public QObject {
    Q_OBJECT
public:
    // The dialog and the result window show over dialog_parent (their Qt parent); the
    // composition root owns the command and binds the tab's "Process Underway..." button to
    // B_UnderwayClick.
    // constants: the products' constants the dialog starts from and gives back what it was given.
    // flags: with "Quality flags" checked, the file carries them as veltrax-cli underway --qc
    // writes them, with the same thresholds.
    UnderwayCommand(vx::app::Workspace& work, Dialogs& dialogs, vx::app::PostProcessPanel& panel, QWidget* dialog_parent, ProductConstants* constants = nullptr,
                    const QualityFlags* flags = nullptr);

    TF_ProcessUnderway* dialog;
    TF_Underway* window;

public Q_SLOTS:
    void B_UnderwayClick();

private:
    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    vx::app::PostProcessPanel& panel_;
    ProductConstants* constants_;
    const QualityFlags* flags_;
};
