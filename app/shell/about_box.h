#pragma once
// The About box, shown modally from the About menu.

#include <QDialog>

class QPushButton;

class TAboutBox1 : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox1(QWidget* parent = nullptr);

    QPushButton* OKButton;
};
