/*
 * Builds the controls of a tab for choosing a port and device file, starting and stopping,
 * previewing corrections and reading status lines. The constructor creates the widgets group by
 * group, then lays out the groups, and connects the relayed signals last. The port number lives in
 * UD_Port, which the text field and the arrows both drive, and the simulated-meter warning follows
 * its position. Clicks and choices among the corrections leave through one signal and text changes
 * through another, neither naming the control.
 */
#include "realtime_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "correction_panel.h"
#include "number_field.h"

TFr_RealTime::TFr_RealTime(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Fr_RealTime1"));

    L_CommPort = named<QLabel>("L_CommPort", QStringLiteral("Com Port"));
    E_CommPort = named<QLineEdit>("E_CommPort", QStringLiteral("1"));
    UD_Port = named<UpDown>("UD_Port", 0, 255, 1);
    UD_Port->associate(E_CommPort);
    // The same limits of 0 to 255 as the arrows, so that a number typed and accepted is one the
    // arrows can hold.
    auto* port = new NumberField(E_CommPort, {QStringLiteral("port number"), {}, 0, 255, true}, 1);
    // A typed number moves the arrows' position, leaving the text as typed; refused text puts
    // back the number in use.
    const auto follow = [this, port] { UD_Port->set_position(int(port->value()), false); };
    connect(port, &NumberField::accepted, this, follow);
    // One handler serves both cases because it takes the field's number, not the text on screen.
    connect(port, &NumberField::refused, this, follow);
    PD_Ports = named<PortBox>("PD_Ports");
    PD_Ports->setPlaceholderText(QStringLiteral("Choose a port of this computer"));
    PD_Ports->setToolTip(QStringLiteral("The serial ports of this computer, found afresh each time the list opens. "
                                        "Choosing one sets the port number."));
    // Keeps the width of the box independent of its items, so a long port name does not widen the
    // tab.
    PD_Ports->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    L_Device = named<QLabel>("L_Device", QStringLiteral("Device File"));
    B_Device = named<QPushButton>("B_Device", QStringLiteral("Select Device File"));
    E_Device = named<QLineEdit>("E_Device", QStringLiteral("C:\\Path\\To\\Somewhere"));
    B_Start = named<QPushButton>("B_Start", QStringLiteral("Start (F1)"));
    B_Stop = named<QPushButton>("B_Stop", QStringLiteral("Stop (F2)"));

    GroupBox1 = named<QGroupBox>("GroupBox1", QStringLiteral("Preview Corrections"));
    // This panel is asked for without source boxes, so only its plain temperature and salinity
    // fields are taken over. The members below point to the panel's own widgets and stay valid
    // only as long as it does.
    Corrections = new CorrectionPanel({.sources = false, .third_method = false,
                                       .scattering_caption = QStringLiteral("Scattering Error")});
    CB_Temp = Corrections->CB_Temp;
    E_Temp = Corrections->E_Temp;
    CB_Saln = Corrections->CB_Saln;
    E_Saln = Corrections->E_Saln;
    CB_ScatCorr = Corrections->CB_ScatCorr;
    PD_ScatType = Corrections->PD_ScatType;
    Label1 = Corrections->Label1;
    E_ScatWL = Corrections->E_ScatWL;
    UpDown1 = Corrections->UpDown1;
    E_ScatFraction = Corrections->E_ScatFraction;
    auto* preview = new QVBoxLayout(GroupBox1);
    preview->addWidget(Corrections);

    GB_Info = named<QGroupBox>("GB_Info", QStringLiteral("Information and Statistics"));
    auto* info = new QVBoxLayout(GB_Info);
    // Lines of text, set close: the panel keeps the window at its designed height.
    info->setSpacing(2);
    L_Clock = named<QLabel>("L_Clock");
    L_Clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    L_TimeStamp = named<QLabel>("L_TimeStamp");
    L_Serial = named<QLabel>("L_Serial");
    L_FacCalTemp = named<QLabel>("L_FacCalTemp");
    L_Progress = named<QLabel>("L_Progress");
    L_InternalTemp = named<QLabel>("L_InternalTemp");
    L_ExternalTemp = named<QLabel>("L_ExternalTemp");
    L_DevFileTempCal = named<QLabel>("L_DevFileTempCal");
    L_SizeOfFile = named<QLabel>("L_SizeOfFile");
    // The order of this list is the order of the lines from top to bottom, and each starts empty.
    for (auto* l : {L_Clock, L_TimeStamp, L_Serial, L_FacCalTemp, L_Progress, L_InternalTemp, L_ExternalTemp,
                    L_DevFileTempCal, L_SizeOfFile}) {
        l->clear();
        info->addWidget(l);
    }
    // Data of the simulated meter must never pass for measured data.
    L_Simulated = named<QLabel>("L_Simulated", QStringLiteral("SIMULATED METER (port 0)"));
    L_Simulated->setToolTip(QStringLiteral("Port 0 is the built-in simulated meter: what it sends is not measured."));
    L_Simulated->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    // The signal connected below reports only later changes, so the starting state is set by hand:
    // port 1 keeps the label hidden, port 0 shows it.
    L_Simulated->setVisible(UD_Port->position() == 0);
    // Index 0 puts it above the nine lines already in the layout.
    info->insertWidget(0, L_Simulated);
    // L_Simulated is the context object, so the connection ends when the label is destroyed.
    connect(UD_Port, &UpDown::positionChanged, L_Simulated, [this](int chosen) { L_Simulated->setVisible(chosen == 0); });

    CB_Water = named<QCheckBox>("CB_Water", QStringLiteral("Water Correction"));
    B_SaveRaw = named<QPushButton>("B_SaveRaw", QStringLiteral("Save Raw Data"));
    B_WaterFile = named<QPushButton>("B_WaterFile", QStringLiteral("Water File"));
    B_SaveCorrected = named<QPushButton>("B_SaveCorrected", QStringLiteral("Save Corrected Data"));
    B_Blank1 = named<QPushButton>("B_Blank1");
    B_Blank2 = named<QPushButton>("B_Blank2");

    auto* top = new QGridLayout;
    top->addWidget(L_CommPort, 0, 0);
    top->addWidget(E_CommPort, 0, 1);
    top->addWidget(UD_Port, 0, 2);
    top->addWidget(PD_Ports, 1, 0, 1, 3);
    top->addWidget(L_Device, 2, 0);
    top->addWidget(B_Device, 2, 1, 1, 2);
    top->addWidget(E_Device, 3, 0, 1, 3);
    top->addWidget(B_Start, 4, 0);
    top->addWidget(B_Stop, 4, 1, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(GroupBox1);
    layout->addWidget(GB_Info);
    // Hidden widgets take up no room; being in the layout gives them this frame as parent, which
    // deletes them with it.
    for (QWidget* hidden : std::initializer_list<QWidget*>{CB_Water, B_SaveRaw, B_WaterFile, B_SaveCorrected,
                                                           B_Blank1, B_Blank2}) {
        layout->addWidget(hidden);
        hidden->hide();
    }
    layout->addStretch();

    connect(B_Device, &QPushButton::clicked, this, &TFr_RealTime::B_DeviceClick);
    connect(UD_Port, &UpDown::clicked, this, &TFr_RealTime::UD_PortClick);
    connect(B_SaveRaw, &QPushButton::clicked, this, &TFr_RealTime::B_SaveRawClick);
    connect(UpDown1, &UpDown::clicked, this, &TFr_RealTime::UpDown1Click);
    connect(E_ScatWL, &KeyEdit::keyDown, this, &TFr_RealTime::E_ScatWLKeyDown);
    // clicked comes from the user and not from setChecked, so the program can set these boxes
    // without raising CB_GenericClick.
    for (auto* cb : {CB_Temp, CB_Saln, CB_ScatCorr, CB_Water})
    {
        connect(cb, &QCheckBox::clicked, this, &TFr_RealTime::CB_GenericClick);
        // Only the box and its caption take clicks; a box as wide as its column would look
        // clickable where it is not.
        cb->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    // activated likewise skips changes made by setCurrentIndex.
    connect(PD_ScatType, &QComboBox::activated, this, &TFr_RealTime::CB_GenericClick);
    // Every change, also one the program makes (the automatic temperature writes E_Temp).
    connect(E_Temp, &QLineEdit::textChanged, this, &TFr_RealTime::E_GenericChange);
    connect(E_Saln, &QLineEdit::textChanged, this, &TFr_RealTime::E_GenericChange);
}
