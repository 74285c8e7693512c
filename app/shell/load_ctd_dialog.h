#pragma once
// "Choose CTD columns": shows the start of a CTD file and lets the user confirm which columns
// hold time, pressure, temperature and salinity (by number, or by the names its header gives),
// the time's unit, the bad flag and how samples are merged; OK stores them in the settings.

#include <QDialog>

#include <string>
#include <vector>

class Dialogs;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class reg;

class TF_LoadCTD : public QDialog {
    Q_OBJECT
public:
    explicit TF_LoadCTD(Dialogs& dialogs, QWidget* parent = nullptr);

    // Before showing: the columns from the settings and the first 100 lines of the file.
    // Throws vx::Error "Unable to open file." when the file cannot be read.
    void FormShow(const QString& path, reg& settings);

    QPlainTextEdit* RichEdit1;
    QLineEdit* E_timecol;
    QLineEdit* E_prescol;
    QLineEdit* E_tempcol;
    QLineEdit* E_salncol;
    QLabel* L_Names;          // the columns the file's header names, when it names them
    QComboBox* PD_TimeUnit;   // "ms", "s"
    QLineEdit* E_BadFlag;     // a value equal to it is missing
    QComboBox* PD_Merge;      // "Nearest record", "Linear between records"
    QLineEdit* E_MaxGap;      // s; records further apart leave the samples between without values
    QPushButton* B_Cancel;
    QPushButton* B_OK;

public Q_SLOTS:
    void B_OKClick();

private:
    Dialogs& dialogs_;
    reg* settings_ = nullptr;
    std::vector<std::string> names_;
    int data_fields_ = 0;  // of the file's first data line
};
