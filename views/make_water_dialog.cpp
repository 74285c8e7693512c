/*
 * Asks for the water temperature beside a plot of two spectra that the caller fills. The
 * constructor builds the widgets and hands the temperature edit to temperature_field(), whose
 * NumberField checks the text as it changes. OK then asks that field whether the text stands as a
 * good value: if so the dialog closes as accepted and temperature() returns the number, otherwise
 * a message says what is wanted and the dialog stays open.
 */
#include "make_water_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "command_guard.h"
#include "dialogs.h"
#include "number_field.h"
#include "panel_widgets.h"
#include "plot.h"

TF_MakeWater::TF_MakeWater(Dialogs* dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("F_MakeWater"));
    setWindowTitle(QStringLiteral("Make Water Cal"));
    resize(851, 413);

    Label1 = named<QLabel>("Label1", QStringLiteral("These values came from your previous selections."));
    Label1->setWordWrap(true);
    Label2 = named<QLabel>("Label2", QStringLiteral("Temperature:"));
    E_Temp = named<QLineEdit>("E_Temp");
    // With true, a blank edit is not marked when the dialog opens, yet it holds no current value,
    // so OK still refuses it.
    temperature_field(E_Temp, true);
    Label3 = named<QLabel>("Label3", QStringLiteral("C"));
    Label4 = named<QLabel>("Label4", QStringLiteral("Scattering Correction:"));
    PD_Scattering = named<QComboBox>("PD_Scattering");
    PD_Scattering->addItems({QStringLiteral("Proportional Correction"), QStringLiteral("Baseline Correction")});
    Label5 = named<QLabel>("Label5", QStringLiteral("At wavelength:"));
    E_ScatWL = named<QLineEdit>("E_ScatWL");
    // Hidden widgets take no room in the grid, so rows 2 to 4 close up.
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, PD_Scattering, Label5, E_ScatWL}) w->hide();

    iPlot1 = named<Plot>("iPlot1");
    iPlot1->set_title(QStringLiteral("Potential Water File"));
    iPlot1->add_channel(QStringLiteral("Absorption"));
    iPlot1->add_channel(QStringLiteral("Attenuation"));
    iPlot1->set_cursor_button_visible(false);
    iPlot1->set_resume_button_visible(false);
    iPlot1->set_axis_label(Plot::Axis::x, QStringLiteral("Wavelength (nm)"));
    iPlot1->set_axis_label(Plot::Axis::y, QStringLiteral("a, c (1/m)"));

    B_OK = named<QPushButton>("B_OK", QStringLiteral("Make Water Cal File"));
    B_Cancel = named<QPushButton>("B_Cancel", QStringLiteral("Cancel"));
    // Enter in the edit must not close the dialog past the temperature check.
    B_OK->setAutoDefault(false);
    B_Cancel->setAutoDefault(false);
    connect(B_OK, &QPushButton::clicked, this, vx::views::guarded(this, &TF_MakeWater::B_OKClick));
    connect(B_Cancel, &QPushButton::clicked, this, &TF_MakeWater::B_CancelClick);

    auto* left = new QGridLayout;
    left->addWidget(Label1, 0, 0, 1, 3);
    left->addWidget(Label2, 1, 0);
    left->addWidget(E_Temp, 1, 1);
    left->addWidget(Label3, 1, 2);
    left->addWidget(Label4, 2, 0, 1, 3);
    left->addWidget(PD_Scattering, 3, 0, 1, 3);
    left->addWidget(Label5, 4, 0);
    left->addWidget(E_ScatWL, 4, 1);
    // The empty row 5 takes the spare height and keeps the buttons at the bottom.
    left->setRowStretch(5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    left->addLayout(buttons, 6, 0, 1, 3);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(iPlot1, 1);
}

void TF_MakeWater::B_OKClick() {
    const NumberField* field = NumberField::of(E_Temp);
    if (field->acceptable()) {
        accept();
        return;
    }
    // A blank edit leaves problem() empty, so it needs a text of its own. Typing 50 instead gives
    // "50 is outside -5 to 45 °C." followed by what the field wants.
    const QString text = E_Temp->text().trimmed().isEmpty()
                             ? QStringLiteral("You must provide a temperature to create a water calibration file.")
                             : field->problem() + QLatin1Char(' ') + field->wanted();
    if (Dialogs* d = dialogs_ ? dialogs_ : default_dialogs()) d->message(text, QStringLiteral("How warm was it?"));
}

// Gives 0, the field's initial value, while no good temperature has been typed.
double TF_MakeWater::temperature() const { return NumberField::value_of(E_Temp); }

void TF_MakeWater::B_CancelClick() { reject(); }
