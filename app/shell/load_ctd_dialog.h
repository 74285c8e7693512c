#pragma once
// "Choose CTD columns": shows the start of a CTD file and lets the user confirm which columns
// hold time, pressure, temperature and salinity; OK stores them in the settings.

#include <QDialog>

class Dialogs;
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
    QPushButton* B_Cancel;
    QPushButton* B_OK;

public Q_SLOTS:
    void B_OKClick();

private:
    Dialogs& dialogs_;
    reg* settings_ = nullptr;
};
