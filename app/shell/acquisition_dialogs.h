#pragma once
// The two questions acquisition may ask: the factory calibration temperature a device file did
// not give, and whether to go on saving what is read after a save during acquisition.

#include <QDialog>

class Dialogs;
class QLineEdit;
class QPushButton;

class TF_FacCalQuery : public QDialog {
    Q_OBJECT
public:
    static constexpr int entered = -998;
    static constexpr int cancelled = -999;

    explicit TF_FacCalQuery(Dialogs& dialogs, QWidget* parent = nullptr);

    double value = 0.0;  // the temperature entered, once OK took it
    QLineEdit* Edit1;
    QPushButton* B_OK;
    QPushButton* B_Cancel;

public Q_SLOTS:
    void B_OKClick();

private:
    Dialogs& dialogs_;
};

class TF_ContSaving : public QDialog {
    Q_OBJECT
public:
    explicit TF_ContSaving(QWidget* parent = nullptr);

    QPushButton* B_JustSave;      // cancel result
    QPushButton* B_ContinueSave;  // OK result
};
