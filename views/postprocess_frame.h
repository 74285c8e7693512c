#pragma once
// The "Post Processing" tab: load a data file, the water panel, CTD data and the correction
// settings a loaded file is shown and saved with, and Save. It forwards every control event
// through its signals (named after the handlers); the main window reads and writes the controls.

#include <QWidget>

#include "panel_widgets.h"

class QCheckBox;
class QComboBox;
class CorrectionPanel;
class QLabel;
class QLineEdit;
class QPushButton;

class TFr_PostProcess : public QWidget {
    Q_OBJECT
public:
    explicit TFr_PostProcess(QWidget* parent = nullptr);

    QPushButton* B_OpenVXH;
    QLineEdit* E_VXHFile;

    // Hidden until "Show Water Corrections" is checked.
    QWidget* P_Water;
    QPushButton* B_LoadWater;
    QLineEdit* E_Water;
    QLabel* L_WaterTemp;
    QCheckBox* CB_Water;

    QPushButton* B_LoadCTD;  // the main window binds it to its Load CTD Data command
    QLineEdit* E_CTDFile;
    QLabel* L_Source;
    CorrectionPanel* Corrections;  // the correction rows; the names below point into it
    QCheckBox* CB_Temp;
    QComboBox* PD_Temp;
    QLineEdit* E_Temp;
    QCheckBox* CB_Saln;
    QComboBox* PD_Saln;
    QLineEdit* E_Saln;
    QCheckBox* CB_ScatCorr;
    QComboBox* PD_ScatType;
    // Percent of b the fixed-fraction method subtracts, beside the method box.
    QLineEdit* E_ScatFraction;
    QLabel* Label1;
    KeyEdit* E_ScatWL;
    UpDown* UpDown1;

    // "Quality flags": the samples' flags, shown in the views and saved after the data, with
    // the thresholds of the key = value file in E_QcConfig (the defaults when it is empty),
    // chosen with B_QcConfig ("Thresholds...").
    QCheckBox* CB_QC;
    QLineEdit* E_QcConfig;
    QPushButton* B_QcConfig;
    // "POC slope": POC = slope x cp(660) in the products the views show and Process Underway
    // writes, mg m-3 per m-1 (a checked number field, 381 by default).
    QLabel* L_PocSlope;
    QLineEdit* E_PocSlope;

    QPushButton* B_Save;
    QPushButton* B_SaveBinned;  // "Save Binned...": a profile or time series in bins, with its spread
    QPushButton* B_Underway;    // "Process Underway...": a ship's flow-through record, from its files

    // Created hidden; nothing shows them and they do nothing.
    QLabel* L_Unsaved;
    QCheckBox* CB_Bin;
    QLineEdit* E_Bin;
    QCheckBox* CB_TimeLag;
    QLineEdit* E_TimeLag;
    QLabel* L_TimeLagUnit;
    QPushButton* B_TimeLag;

    // Item 2 of the temperature and salinity source boxes: the temperature fitted from the
    // spectrum. Salinity shows it disabled (the spectrum does not determine salinity). Added
    // again whenever the boxes' items are replaced.
    static constexpr int fitted_item = 2;
    void add_fitted_items();

    // A newly loaded file: every correction off at its defaults, no CTD file, no water blank.
    void show_no_corrections();
    // The CTD data of path were merged: both values come from them, applied.
    void show_ctd_merged(const QString& path);
    // The water blank of path, made at cal_temp degrees, is loaded and applied.
    void show_water(const QString& path, double cal_temp);

Q_SIGNALS:
    void B_OpenVXHClick();
    void B_SaveClick();
    void B_LoadWaterClick();
    void UpDown1Click(UpDown::Button button);
    void E_ScatWLKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void CheckBoxClick();
    void PD_TempClick();
    void PD_SalnClick();
    void CB_QCClick();
    void B_QcConfigClick();
    void E_QcConfigChange();
};
