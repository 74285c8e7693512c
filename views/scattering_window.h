#pragma once
// The scattering window (Options > "Scattering Corrections..."): explains three ways of
// correcting the scattering error, one section each, and plots what each does to one sample.
// Its radio buttons, edits and check boxes stand for the post-processing panel's own settings;
// the shell keeps them in step with the panel.

#include <QWidget>

#include <cstddef>

#include "scattering_subtraction.h"

class Plot;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QAbstractButton;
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
    // Proportional subtraction: the least |b| at the reference a sample is corrected with.
    QLineEdit* E_MinB;
    QPushButton* Button2;

    // Under the texts, shown from the first "Plot subtraction" on.
    QWidget* P_Subtraction;
    Plot* iPlot1;
    QLabel* L_Subtraction;  // the sample, and its fitted temperature when that is the source

    // Radio button of a method; null for none.
    QRadioButton* method_button(vx::core::ScatMethod method) const;
    // The method of a radio button; none for another button.
    vx::core::ScatMethod button_method(const QAbstractButton* button) const;

    // Plots sample `sample` (0-based) of the curves: a without the scattering correction, the
    // chosen method's term and a after it, the other two methods' results faint. note goes
    // into the plot's title (and so into exported pictures) and beside it.
    // With none chosen, baseline subtraction is the one drawn strong.
    void show_subtraction(const ScatteringSubtraction& curves, vx::core::ScatMethod chosen, std::size_t sample,
                          const QString& note);
    // Nothing to plot, and why.
    void show_no_subtraction(const QString& why);

    // Channels of iPlot1.
    enum : int { ch_uncorrected = 0, ch_term, ch_after, ch_other1, ch_other2 };
};
