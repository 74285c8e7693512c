#include "correction_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "number_field.h"
#include "panel_widgets.h"

namespace {

QComboBox* source_box(const char* name) {
    auto* box = named<QComboBox>(name);
    // A list to choose from, never typed in: typed text would read as no source at all while
    // the box still seemed to show one. The main window replaces the items once a CTD file is
    // loaded.
    box->setEditable(false);
    box->addItems({QStringLiteral("Constant"), QStringLiteral("CTD Not Loaded")});
    // As wide as "CTD File" needs, leaving the constant edit beside it room for its value.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    return box;
}

}  // namespace

CorrectionPanel::CorrectionPanel(const Options& options, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CorrectionPanel"));
    CB_Temp = named<QCheckBox>("CB_Temp", QStringLiteral("Temperature"));
    E_Temp = named<QLineEdit>("E_Temp", NumberField::format(default_temperature));
    CB_Saln = named<QCheckBox>("CB_Saln", QStringLiteral("Salinity"));
    // The salinity and scattering method the acquisition tab starts with.
    E_Saln = named<QLineEdit>("E_Saln", NumberField::format(default_salinity));
    CB_ScatCorr = named<QCheckBox>("CB_ScatCorr", options.scattering_caption);
    PD_ScatType = named<QComboBox>("PD_ScatType");
    PD_ScatType->addItems({QStringLiteral("Proportional Correction"), QStringLiteral("Baseline Correction")});
    if (options.third_method) PD_ScatType->addItem(QStringLiteral("Percentage of b (14%)"));
    E_ScatFraction = named<QLineEdit>("E_ScatFraction", QStringLiteral("14"));
    fraction_field(E_ScatFraction);
    show_characters(E_ScatFraction, 4);
    Label1 = named<QLabel>("Label1", QStringLiteral("reference wavelength:"));
    E_ScatWL = named<KeyEdit>("E_ScatWL", QStringLiteral("715"));
    UpDown1 = named<UpDown>("UpDown1", -32767, 32767, 0);
    check_correction_edits(E_Temp, E_Saln, E_ScatWL);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    int row = 0;
    int value = 1;  // the column of the values
    if (options.sources) {
        L_Source = named<QLabel>("L_Source", QStringLiteral("Source of Value"));
        PD_Temp = source_box("PD_Temp");
        PD_Saln = source_box("PD_Saln");
        grid->addWidget(L_Source, row++, 1);
        value = 2;
    }
    const int columns = value + 2;
    grid->addWidget(CB_Temp, row, 0);
    if (PD_Temp) grid->addWidget(PD_Temp, row, 1);
    grid->addWidget(E_Temp, row, value);
    grid->addWidget(new QLabel(QStringLiteral("C")), row++, value + 1);
    grid->addWidget(CB_Saln, row, 0);
    if (PD_Saln) grid->addWidget(PD_Saln, row, 1);
    grid->addWidget(E_Saln, row, value);
    grid->addWidget(new QLabel(QStringLiteral("psu")), row++, value + 1);
    // The scattering captions are long for the panel's width: each gets a row of its own.
    grid->addWidget(CB_ScatCorr, row++, 0, 1, columns);
    auto* method_row = new QHBoxLayout;
    method_row->setSpacing(4);
    method_row->addWidget(PD_ScatType, 1);
    method_row->addWidget(E_ScatFraction);
    method_row->addWidget(new QLabel(QStringLiteral("%")));
    grid->addLayout(method_row, row++, 0, 1, columns);
    grid->addLayout(reference_row(Label1, E_ScatWL, UpDown1), row, 0, 1, columns);
}

void CorrectionPanel::show_defaults() {
    for (QCheckBox* box : {CB_Temp, CB_Saln, CB_ScatCorr}) box->setChecked(false);
    for (QComboBox* box : {PD_Temp, PD_Saln})
        if (box) box->setCurrentIndex(0);
    E_Temp->setText(NumberField::format(default_temperature));
    E_Saln->setText(NumberField::format(default_salinity));
    E_Temp->show();
    E_Saln->show();
}
