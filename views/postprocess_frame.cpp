#include "postprocess_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "number_field.h"

namespace {

QComboBox* source_box(const char* name) {
    auto* box = named<QComboBox>(name);
    // The main window replaces the items once a CTD file is loaded; typed text is never added.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems({QStringLiteral("Constant"), QStringLiteral("CTD Not Loaded")});
    // As wide as "CTD File" needs, leaving the constant edit beside it room for its value.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    return box;
}

}  // namespace

TFr_PostProcess::TFr_PostProcess(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Fr_PostProcess1"));
    const QString no_file = QStringLiteral("(no file loaded)");

    B_OpenVXH = named<QPushButton>("B_OpenVXH", QStringLiteral("Load vx Data"));
    E_VXHFile = named<QLineEdit>("E_VXHFile", no_file);

    P_Water = named<QWidget>("P_Water");
    B_LoadWater = named<QPushButton>("B_LoadWater", QStringLiteral("Load Water"));
    B_LoadWater->setEnabled(false);
    E_Water = named<QLineEdit>("E_Water");
    L_WaterTemp = named<QLabel>("L_WaterTemp", QStringLiteral("Water calibration temperature:"));
    L_WaterTemp->hide();
    CB_Water = named<QCheckBox>("CB_Water", QStringLiteral("Apply Water Calibration"));
    CB_Water->hide();
    auto* water = new QVBoxLayout(P_Water);
    water->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{B_LoadWater, E_Water, L_WaterTemp, CB_Water}) water->addWidget(w);
    P_Water->hide();

    B_LoadCTD = named<QPushButton>("B_LoadCTD", QStringLiteral("Load CTD Data"));
    E_CTDFile = named<QLineEdit>("E_CTDFile", no_file);
    L_Source = named<QLabel>("L_Source", QStringLiteral("Source of Value"));
    CB_Temp = named<QCheckBox>("CB_Temp", QStringLiteral("Temperature"));
    PD_Temp = source_box("PD_Temp");
    E_Temp = named<QLineEdit>("E_Temp", QStringLiteral("21"));
    CB_Saln = named<QCheckBox>("CB_Saln", QStringLiteral("Salinity"));
    PD_Saln = source_box("PD_Saln");
    // The salinity and scattering method the acquisition tab starts with.
    E_Saln = named<QLineEdit>("E_Saln", QStringLiteral("34"));
    CB_ScatCorr = named<QCheckBox>("CB_ScatCorr", QStringLiteral("Scattering Correction"));
    PD_ScatType = named<QComboBox>("PD_ScatType");
    PD_ScatType->addItems({QStringLiteral("Proportional Correction"), QStringLiteral("Baseline Correction"),
                           QStringLiteral("Percentage of b (14%)")});
    E_ScatFraction = named<QLineEdit>("E_ScatFraction", QStringLiteral("14"));
    fraction_field(E_ScatFraction);
    show_characters(E_ScatFraction, 4);
    Label1 = named<QLabel>("Label1", QStringLiteral("reference wavelength:"));
    E_ScatWL = named<KeyEdit>("E_ScatWL", QStringLiteral("715"));
    UpDown1 = named<UpDown>("UpDown1", -32676, 32676, 0);
    check_correction_edits(E_Temp, E_Saln, E_ScatWL);
    add_fitted_items();

    B_Save = named<QPushButton>("B_Save", QStringLiteral("Save"));
    B_SaveBinned = named<QPushButton>("B_SaveBinned", QStringLiteral("Save Binned..."));

    L_Unsaved = named<QLabel>("L_Unsaved", QStringLiteral("Unsaved"));
    CB_Bin = named<QCheckBox>("CB_Bin", QStringLiteral("Bin (average) data every so many points:"));
    E_Bin = named<QLineEdit>("E_Bin", QStringLiteral("6"));
    CB_TimeLag = named<QCheckBox>("CB_TimeLag", QStringLiteral("Time Lag"));
    E_TimeLag = named<QLineEdit>("E_TimeLag", QStringLiteral("0"));
    L_TimeLagUnit = named<QLabel>("L_TimeLagUnit", QStringLiteral("ms"));
    B_TimeLag = named<QPushButton>("B_TimeLag", QStringLiteral("Launch Time Lag Utility"));

    auto* panel2 = new QGridLayout;
    panel2->setHorizontalSpacing(4);
    panel2->addWidget(B_LoadCTD, 0, 0);
    panel2->addWidget(E_CTDFile, 0, 1, 1, 3);
    panel2->addWidget(L_Source, 1, 1);
    panel2->addWidget(CB_Temp, 2, 0);
    panel2->addWidget(PD_Temp, 2, 1);
    panel2->addWidget(E_Temp, 2, 2);
    panel2->addWidget(new QLabel(QStringLiteral("C")), 2, 3);
    panel2->addWidget(CB_Saln, 3, 0);
    panel2->addWidget(PD_Saln, 3, 1);
    panel2->addWidget(E_Saln, 3, 2);
    panel2->addWidget(new QLabel(QStringLiteral("psu")), 3, 3);
    // The scattering captions are long for the panel's width: each gets a row of its own.
    panel2->addWidget(CB_ScatCorr, 4, 0, 1, 4);
    auto* method_row = new QHBoxLayout;
    method_row->setSpacing(4);
    method_row->addWidget(PD_ScatType, 1);
    method_row->addWidget(E_ScatFraction);
    method_row->addWidget(new QLabel(QStringLiteral("%")));
    panel2->addLayout(method_row, 5, 0, 1, 4);
    panel2->addLayout(reference_row(Label1, E_ScatWL, UpDown1), 6, 0, 1, 4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(B_OpenVXH);
    layout->addWidget(E_VXHFile);
    layout->addWidget(P_Water);
    layout->addLayout(panel2);
    for (QWidget* hidden : std::initializer_list<QWidget*>{L_Unsaved, CB_Bin, E_Bin, CB_TimeLag, E_TimeLag,
                                                           L_TimeLagUnit, B_TimeLag}) {
        layout->addWidget(hidden);
        hidden->hide();
    }
    layout->addWidget(B_Save);
    layout->addWidget(B_SaveBinned);
    layout->addStretch();

    PD_Temp->setCurrentIndex(0);
    PD_Saln->setCurrentIndex(0);
    PD_ScatType->setCurrentIndex(1);

    connect(B_OpenVXH, &QPushButton::clicked, this, &TFr_PostProcess::B_OpenVXHClick);
    connect(B_Save, &QPushButton::clicked, this, &TFr_PostProcess::B_SaveClick);
    connect(B_LoadWater, &QPushButton::clicked, this, &TFr_PostProcess::B_LoadWaterClick);
    connect(UpDown1, &UpDown::clicked, this, &TFr_PostProcess::UpDown1Click);
    connect(E_ScatWL, &KeyEdit::keyDown, this, &TFr_PostProcess::E_ScatWLKeyDown);
    for (auto* cb : {CB_Water, CB_Temp, CB_Saln, CB_ScatCorr})
    {
        connect(cb, &QCheckBox::clicked, this, &TFr_PostProcess::CheckBoxClick);
        // Only the box and its caption take clicks; a box as wide as its column would look
        // clickable where it is not.
        cb->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    connect(PD_ScatType, &QComboBox::activated, this, &TFr_PostProcess::CheckBoxClick);
    connect(E_Temp, &QLineEdit::textChanged, this, &TFr_PostProcess::CheckBoxClick);
    connect(E_Saln, &QLineEdit::textChanged, this, &TFr_PostProcess::CheckBoxClick);
    connect(E_ScatFraction, &QLineEdit::textChanged, this, &TFr_PostProcess::CheckBoxClick);
    connect(PD_Temp, &QComboBox::activated, this, &TFr_PostProcess::PD_TempClick);
    connect(PD_Saln, &QComboBox::activated, this, &TFr_PostProcess::PD_SalnClick);
}

void TFr_PostProcess::add_fitted_items() {
    for (QComboBox* box : {PD_Temp, PD_Saln}) {
        while (box->count() > fitted_item) box->removeItem(box->count() - 1);
        box->addItem(QStringLiteral("Fitted"));
    }
    PD_Temp->setItemData(fitted_item,
                         QStringLiteral("The temperature of the water in the meter, fitted to each sample's near-infrared "
                                        "spectrum (hyperspectral data only). Samples that cannot be fitted keep the CTD's "
                                        "temperature, or else the constant."),
                         Qt::ToolTipRole);
    if (auto* model = qobject_cast<QStandardItemModel*>(PD_Saln->model()))
        if (QStandardItem* item = model->item(fitted_item)) item->setEnabled(false);
    PD_Saln->setItemData(fitted_item, QStringLiteral("Salinity cannot be fitted: the spectrum does not determine it."),
                         Qt::ToolTipRole);
}
