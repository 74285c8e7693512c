/*
 * Builds the controls of the tab, lays them out and passes their events on by connecting widget
 * signals straight to the class's own signals, so no event is handled here. The correction rows
 * belong to a CorrectionPanel, and the tab keeps copies of its pointers so that callers reach
 * those rows like the other controls. The show_ methods put the controls in the state that follows
 * a load; they compute nothing and keep no record beyond what the widgets display. The source
 * boxes rely on a fixed item order, which add_fitted_items restores after their items are
 * replaced.
 */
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

#include "correction_panel.h"
#include "number_field.h"

TFr_PostProcess::TFr_PostProcess(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Fr_PostProcess1"));
    const QString no_file = QStringLiteral("(no file loaded)");

    B_OpenVXH = named<QPushButton>("B_OpenVXH", QStringLiteral("Load vx Data"));
    E_VXHFile = named<QLineEdit>("E_VXHFile", no_file);

    P_Water = named<QWidget>("P_Water");
    B_LoadWater = named<QPushButton>("B_LoadWater", QStringLiteral("Load Water"));
    // Starts disabled, and nothing in this class enables it: whoever drives the tab must do that.
    B_LoadWater->setEnabled(false);
    E_Water = named<QLineEdit>("E_Water");
    L_WaterTemp = named<QLabel>("L_WaterTemp", QStringLiteral("Water calibration temperature:"));
    L_WaterTemp->hide();
    CB_Water = named<QCheckBox>("CB_Water", QStringLiteral("Apply Water Calibration"));
    CB_Water->hide();
    // The four water controls live inside P_Water, so hiding or showing that one widget takes them
    // all along while each keeps its own hidden state.
    auto* water = new QVBoxLayout(P_Water);
    water->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{B_LoadWater, E_Water, L_WaterTemp, CB_Water}) water->addWidget(w);
    P_Water->hide();

    B_LoadCTD = named<QPushButton>("B_LoadCTD", QStringLiteral("Load CTD Data"));
    E_CTDFile = named<QLineEdit>("E_CTDFile", no_file);
    Corrections = new CorrectionPanel({.sources = true, .third_method = true,
                                       .scattering_caption = QStringLiteral("Scattering Correction")});
    // These copies must be set before add_fitted_items and the connections below, which go through
    // them. They stay valid as long as the panel keeps its widgets.
    L_Source = Corrections->L_Source;
    CB_Temp = Corrections->CB_Temp;
    PD_Temp = Corrections->PD_Temp;
    E_Temp = Corrections->E_Temp;
    CB_Saln = Corrections->CB_Saln;
    PD_Saln = Corrections->PD_Saln;
    E_Saln = Corrections->E_Saln;
    CB_ScatCorr = Corrections->CB_ScatCorr;
    PD_ScatType = Corrections->PD_ScatType;
    Label1 = Corrections->Label1;
    E_ScatWL = Corrections->E_ScatWL;
    UpDown1 = Corrections->UpDown1;
    E_ScatFraction = Corrections->E_ScatFraction;
    add_fitted_items();

    CB_QC = named<QCheckBox>("CB_QC", QStringLiteral("Quality flags"));
    CB_QC->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    E_QcConfig = named<QLineEdit>("E_QcConfig", QString());
    E_QcConfig->setPlaceholderText(QStringLiteral("default thresholds"));
    B_QcConfig = named<QPushButton>("B_QcConfig", QStringLiteral("Thresholds..."));
    L_PocSlope = named<QLabel>("L_PocSlope", QStringLiteral("POC slope (mg m-3 per m-1):"));
    E_PocSlope = named<QLineEdit>("E_PocSlope", QStringLiteral("381"));
    poc_slope_field(E_PocSlope);

    B_Save = named<QPushButton>("B_Save", QStringLiteral("Save"));
    B_SaveBinned = named<QPushButton>("B_SaveBinned", QStringLiteral("Save Binned..."));
    // Offered once there are samples to save.
    B_Save->setEnabled(false);
    B_SaveBinned->setEnabled(false);
    // Works from files: offered whatever is loaded.
    B_Underway = named<QPushButton>("B_Underway", QStringLiteral("Process Underway..."));

    L_Unsaved = named<QLabel>("L_Unsaved", QStringLiteral("Unsaved"));
    CB_Bin = named<QCheckBox>("CB_Bin", QStringLiteral("Bin (average) data every so many points:"));
    E_Bin = named<QLineEdit>("E_Bin", QStringLiteral("6"));
    CB_TimeLag = named<QCheckBox>("CB_TimeLag", QStringLiteral("Time Lag"));
    E_TimeLag = named<QLineEdit>("E_TimeLag", QStringLiteral("0"));
    L_TimeLagUnit = named<QLabel>("L_TimeLagUnit", QStringLiteral("ms"));
    B_TimeLag = named<QPushButton>("B_TimeLag", QStringLiteral("Launch Time Lag Utility"));

    // Four columns: the file name spans columns 1 to 3 beside its button, the thresholds field
    // spans 1 and 2 to leave column 3 for its button, and the POC row is split in halves.
    auto* panel2 = new QGridLayout;
    panel2->setHorizontalSpacing(4);
    panel2->addWidget(B_LoadCTD, 0, 0);
    panel2->addWidget(E_CTDFile, 0, 1, 1, 3);
    panel2->addWidget(Corrections, 1, 0, 1, 4);
    panel2->addWidget(CB_QC, 2, 0);
    panel2->addWidget(E_QcConfig, 2, 1, 1, 2);
    panel2->addWidget(B_QcConfig, 2, 3);
    panel2->addWidget(L_PocSlope, 3, 0, 1, 2);
    panel2->addWidget(E_PocSlope, 3, 2, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(B_OpenVXH);
    layout->addWidget(E_VXHFile);
    layout->addWidget(P_Water);
    layout->addLayout(panel2);
    for (QWidget* hidden : std::initializer_list<QWidget*>{L_Unsaved, CB_Bin, E_Bin, CB_TimeLag, E_TimeLag,
                                                           L_TimeLagUnit, B_TimeLag}) {
        // Being in the layout makes the tab the parent of these widgets, and a hidden widget takes
        // no room there, so Save follows directly below the grid.
        layout->addWidget(hidden);
        hidden->hide();
    }
    layout->addWidget(B_Save);
    layout->addWidget(B_SaveBinned);
    layout->addWidget(B_Underway);
    // Takes up the spare height, which keeps the controls together at the top of a tall tab.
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
        // clicked comes from the user and not from setChecked, so the show_ methods can tick these
        // boxes without raising CheckBoxClick through them.
        connect(cb, &QCheckBox::clicked, this, &TFr_PostProcess::CheckBoxClick);
        // Only the box and its caption take clicks; a box as wide as its column would look
        // clickable where it is not.
        cb->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    // Shares CheckBoxClick with the boxes above and the fields below: the signal carries no
    // argument, so a receiver has to read the controls to learn what changed.
    connect(PD_ScatType, &QComboBox::activated, this, &TFr_PostProcess::CheckBoxClick);
    // Unlike clicked and activated, textChanged also fires when code changes the text, so filling
    // one of these fields from the program raises CheckBoxClick too.
    connect(E_Temp, &QLineEdit::textChanged, this, &TFr_PostProcess::CheckBoxClick);
    connect(E_Saln, &QLineEdit::textChanged, this, &TFr_PostProcess::CheckBoxClick);
    connect(E_ScatFraction, &QLineEdit::textChanged, this, &TFr_PostProcess::CheckBoxClick);
    connect(PD_Temp, &QComboBox::activated, this, &TFr_PostProcess::PD_TempClick);
    connect(CB_QC, &QCheckBox::clicked, this, &TFr_PostProcess::CB_QCClick);
    connect(B_QcConfig, &QPushButton::clicked, this, &TFr_PostProcess::B_QcConfigClick);
    // editingFinished waits for Return or the loss of focus, so a half-typed path is not reported
    // at each key.
    connect(E_QcConfig, &QLineEdit::editingFinished, this, &TFr_PostProcess::E_QcConfigChange);
    connect(PD_Saln, &QComboBox::activated, this, &TFr_PostProcess::PD_SalnClick);
}

// Safe to call repeatedly: items from index 2 up are removed first, so a box that already holds
// three items drops the last and gets it back instead of growing to four. Both boxes must hold
// their two other sources beforehand, or "Fitted" would land below fitted_item and the item data
// set here would miss it.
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
    // The cast succeeds for the model a QComboBox creates by itself; with another kind of model
    // the item would stay selectable. Disabling keeps the user from choosing it, but
    // setCurrentIndex could still select it from code.
    if (auto* model = qobject_cast<QStandardItemModel*>(PD_Saln->model()))
        if (QStandardItem* item = model->item(fitted_item)) item->setEnabled(false);
    PD_Saln->setItemData(fitted_item, QStringLiteral("Salinity cannot be fitted: the spectrum does not determine it."),
                         Qt::ToolTipRole);
}

// The CTD field ends up empty here, not with the "(no file loaded)" text it is created with.
// Hiding CB_Water as well as unticking it leaves no way to apply a blank until show_water brings
// the box back.
void TFr_PostProcess::show_no_corrections() {
    Corrections->show_defaults();
    E_CTDFile->clear();
    CB_Water->setChecked(false);
    CB_Water->hide();
    E_Water->clear();
    L_WaterTemp->clear();
}

void TFr_PostProcess::show_ctd_merged(const QString& path) {
    E_CTDFile->setText(path);
    const QStringList sources{QStringLiteral("Constant"), QStringLiteral("CTD File")};
    for (QComboBox* box : {PD_Temp, PD_Saln}) {
        // clear also drops the "Fitted" item with its tool tip and disabled state, which is why
        // add_fitted_items has to run after this loop.
        box->clear();
        box->addItems(sources);
        // Index 1 is "CTD File". setCurrentIndex does not emit activated, so the caller gets no
        // PD_TempClick or PD_SalnClick from it and has to act on the new source itself.
        box->setCurrentIndex(1);
    }
    // Each box has exactly two items now, so nothing is removed and "Fitted" is appended at index
    // 2, leaving the selection on 1.
    add_fitted_items();
    // The fields for constant values are hidden while the CTD file is the source.
    E_Temp->hide();
    E_Saln->hide();
    CB_Temp->setChecked(true);
    CB_Saln->setChecked(true);
}

void TFr_PostProcess::show_water(const QString& path, double cal_temp) {
    // One decimal is shown: 21.26 reads as 21.3.
    L_WaterTemp->setText(QString::asprintf("Water Calibration Temperature: %.1f", cal_temp));
    L_WaterTemp->show();
    E_Water->setText(path);
    // Shows within P_Water, so the box stays out of sight while that panel is hidden.
    CB_Water->show();
    CB_Water->setChecked(true);
}
