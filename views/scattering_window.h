#pragma once
// The scattering help window: created hidden at start-up and never shown by any command. It
// explains three ways of correcting the scattering error; none of its controls does anything.

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QButtonGroup* methods;  // the three radio buttons; none is chosen at start
    QRadioButton* RB_Baseline;
    QRadioButton* RB_Proportion;
    QRadioButton* RB_Proportional;
    QLineEdit* Edit1;
    QCheckBox* CheckBox1;
    QPushButton* Button1;
    QLineEdit* Edit3;
    QLineEdit* Edit2;
    QCheckBox* CheckBox2;
    QPushButton* Button2;
};
