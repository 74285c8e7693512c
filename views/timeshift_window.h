#pragma once
// The time-shift window: created hidden at start-up and never shown by any command. It has no
// handlers; its controls are kept as they were laid out.

#include <QWidget>

#include "panel_widgets.h"

class Plot;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

class TF_TimeShift : public QWidget {
    Q_OBJECT
public:
    explicit TF_TimeShift(QWidget* parent = nullptr);

    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QComboBox* ComboBox3;
    QLineEdit* E1_wl;
    UpDown* UpDown1;
    QComboBox* ComboBox4;
    QComboBox* ComboBox5;
    QComboBox* ComboBox6;
    QLineEdit* E2_wl;
    UpDown* UpDown2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    Plot* iPlot1;
    QLineEdit* Edit5;
    QScrollBar* ScrollBar1;
    QLineEdit* Edit6;
    QLineEdit* Edit4;
    QPushButton* Button1;
};
