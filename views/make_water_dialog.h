#pragma once
// "Make Water Cal": shows the mean spectra of the samples picked for a new water calibration
// file and asks for the temperature of that water. The selected-data view fills it, shows it
// modally and reads the temperature edit afterwards.

#include <QDialog>

class Dialogs;
class Plot;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TF_MakeWater : public QDialog {
    Q_OBJECT
public:
    // dialogs: where the message about a missing temperature goes; null takes default_dialogs().
    explicit TF_MakeWater(Dialogs* dialogs = nullptr, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* E_Temp;
    QLabel* Label3;
    // Built but never shown: the blank is made without a scattering correction.
    QLabel* Label4;
    QComboBox* PD_Scattering;
    QLabel* Label5;
    QLineEdit* E_ScatWL;
    Plot* iPlot1;  // channels 0 "Absorption" and 1 "Attenuation"
    QPushButton* B_OK;
    QPushButton* B_Cancel;

    QSize sizeHint() const override { return {851, 413}; }

    // The temperature typed, once OK took it.
    double temperature() const;

public Q_SLOTS:
    // Closes with Accepted once a plausible temperature is typed (a decimal comma or point).
    void B_OKClick();
    void B_CancelClick();

private:
    Dialogs* dialogs_;
};
