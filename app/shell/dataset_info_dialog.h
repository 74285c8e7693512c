#pragma once
// "Dataset information": the global attributes every NetCDF file the program saves carries
// (title, institution, creator_name, project, license, ...), as "key = value" lines kept in
// the settings, as --meta gives them to veltrax-cli.

#include <QDialog>

class Dialogs;
class QPlainTextEdit;
class QPushButton;
class reg;

class TF_DatasetInfo : public QDialog {
    Q_OBJECT
public:
    explicit TF_DatasetInfo(Dialogs& dialogs, QWidget* parent = nullptr);

    // Before showing: the lines the settings keep.
    void FormShow(reg& settings);

    QPlainTextEdit* E_Attributes;
    QPushButton* B_Cancel;
    QPushButton* B_OK;

public Q_SLOTS:
    // Keeps the lines when every one reads; otherwise says which does not, and stays open.
    void B_OKClick();

private:
    Dialogs& dialogs_;
    reg* settings_ = nullptr;
};
