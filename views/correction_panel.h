#pragma once
// The correction rows both tabs show: temperature and salinity with their values, scattering
// correction with its method and reference wavelength. Post processing adds the source of each
// value (constant or CTD) and the third scattering method; acquisition previews with constants.
// The tabs keep their own names for these controls, which point into the panel.

#include <QString>
#include <QWidget>

class KeyEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class UpDown;

class CorrectionPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool sources = false;       // a "Source of Value" box before each value
        bool third_method = false;  // "Percentage of b (14%)" after the two scattering methods
        QString scattering_caption;
    };

    explicit CorrectionPanel(const Options& options, QWidget* parent = nullptr);

    // The constants both tabs start with, and a newly loaded file starts from.
    static constexpr double default_temperature = 21;
    static constexpr double default_salinity = 34;
    // Every correction off, the sources constant and the constants at their defaults; the
    // method and reference wavelength stay as chosen.
    void show_defaults();

    QLabel* L_Source = nullptr;  // with sources only
    QCheckBox* CB_Temp;
    QComboBox* PD_Temp = nullptr;  // with sources only
    QLineEdit* E_Temp;
    QCheckBox* CB_Saln;
    QComboBox* PD_Saln = nullptr;  // with sources only
    QLineEdit* E_Saln;
    QCheckBox* CB_ScatCorr;
    QComboBox* PD_ScatType;
    QLineEdit* E_ScatFraction;  // percent of b the third method subtracts; one value for both tabs
    QLabel* Label1;
    KeyEdit* E_ScatWL;
    UpDown* UpDown1;
};
