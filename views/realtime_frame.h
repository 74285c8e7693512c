#pragma once
// The "Data Acquisition" tab: port and device file, Start and Stop, the "Preview Corrections"
// group and the information labels. It forwards every control event through its signals (named
// after the handlers); the main window reads and writes the controls directly.

#include <QWidget>

#include "panel_widgets.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class CorrectionPanel;
class QLabel;
class QLineEdit;
class QPushButton;

class TFr_RealTime : public QWidget {
    Q_OBJECT
public:
    explicit TFr_RealTime(QWidget* parent = nullptr);

    QLabel* L_CommPort;
    QLineEdit* E_CommPort;
    UpDown* UD_Port;
    // The serial ports of this computer (and the simulated meter); the main window fills it.
    PortBox* PD_Ports;
    QLabel* L_Device;
    QPushButton* B_Device;
    QLineEdit* E_Device;
    QPushButton* B_Start;
    QPushButton* B_Stop;

    QGroupBox* GroupBox1;
    CorrectionPanel* Corrections;  // the correction rows; the names below point into it
    QCheckBox* CB_Temp;
    QLineEdit* E_Temp;
    QCheckBox* CB_Saln;
    QLineEdit* E_Saln;
    QCheckBox* CB_ScatCorr;
    QComboBox* PD_ScatType;
    // Percent of b the fixed-fraction method subtracts; the same setting as the other tab's.
    QLineEdit* E_ScatFraction;
    QLabel* Label1;
    KeyEdit* E_ScatWL;
    UpDown* UpDown1;

    QGroupBox* GB_Info;
    QLabel* L_Clock;
    QLabel* L_TimeStamp;
    QLabel* L_Serial;
    QLabel* L_FacCalTemp;
    QLabel* L_Progress;
    QLabel* L_InternalTemp;
    QLabel* L_ExternalTemp;
    QLabel* L_DevFileTempCal;
    QLabel* L_SizeOfFile;
    // Shown while port 0, the simulated meter, is chosen.
    QLabel* L_Simulated;

    // Created hidden; nothing shows them.
    QCheckBox* CB_Water;
    QPushButton* B_SaveRaw;
    QPushButton* B_WaterFile;
    QPushButton* B_SaveCorrected;
    QPushButton* B_Blank1;
    QPushButton* B_Blank2;

Q_SIGNALS:
    void B_DeviceClick();
    void UD_PortClick();
    void B_SaveRawClick();
    void UpDown1Click(UpDown::Button button);
    void E_ScatWLKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void CB_GenericClick();
    void E_GenericChange();
};
