#include "timeshift_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "plot.h"

namespace {

QComboBox* box(const char* name, const QStringList& items, int selected) {
    auto* b = named<QComboBox>(name);
    b->addItems(items);
    b->setCurrentIndex(selected);
    return b;
}

}  // namespace

TF_TimeShift::TF_TimeShift(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("F_TimeShift"));
    setWindowTitle(QStringLiteral("F_TimeShift"));
    resize(1121, 751);

    const QStringList sources{QStringLiteral("vx data"), QStringLiteral("CTD data")};
    const QStringList variables{QStringLiteral("Temperature"), QStringLiteral("Salinity"), QStringLiteral("Depth")};
    const QStringList channels{QStringLiteral("a"), QStringLiteral("c")};

    ComboBox1 = box("ComboBox1", sources, 0);
    ComboBox2 = box("ComboBox2", variables, 0);
    ComboBox3 = box("ComboBox3", channels, 0);
    E1_wl = named<QLineEdit>("E1_wl", QStringLiteral("0"));
    UpDown1 = named<UpDown>("UpDown1", 0, 100, 0);
    UpDown1->associate(E1_wl);
    ComboBox4 = box("ComboBox4", sources, 1);
    ComboBox5 = box("ComboBox5", variables, 0);
    ComboBox6 = box("ComboBox6", channels, 0);
    E2_wl = named<QLineEdit>("E2_wl", QStringLiteral("0"));
    UpDown2 = named<UpDown>("UpDown2", 0, 100, 0);
    UpDown2->associate(E2_wl);
    CheckBox1 = named<QCheckBox>("CheckBox1", QStringLiteral("Use points instead of lines"));
    CheckBox2 = named<QCheckBox>("CheckBox2", QStringLiteral("Invert Var 2"));

    iPlot1 = named<Plot>("iPlot1");
    iPlot1->set_title(QStringLiteral("Untitled"));
    iPlot1->add_channel(QStringLiteral("Channel 1"));

    Edit5 = named<QLineEdit>("Edit5", QStringLiteral("-2000"));
    ScrollBar1 = named<QScrollBar>("ScrollBar1", Qt::Horizontal);
    ScrollBar1->setValue(50);
    ScrollBar1->setPageStep(0);
    Edit6 = named<QLineEdit>("Edit6", QStringLiteral("2000"));
    Edit4 = named<QLineEdit>("Edit4", QStringLiteral("Edit4"));
    Button1 = named<QPushButton>("Button1", QStringLiteral("Button1"));

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("First Data Set")));
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox1, ComboBox2, ComboBox3}) left->addWidget(w);
    auto* wl1 = new QHBoxLayout;
    wl1->addWidget(E1_wl);
    wl1->addWidget(UpDown1);
    left->addLayout(wl1);
    left->addWidget(new QLabel(QStringLiteral("Second Data Set")));
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox4, ComboBox5, ComboBox6}) left->addWidget(w);
    auto* wl2 = new QHBoxLayout;
    wl2->addWidget(E2_wl);
    wl2->addWidget(UpDown2);
    left->addLayout(wl2);
    left->addWidget(CheckBox1);
    left->addWidget(CheckBox2);
    left->addStretch();

    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("Min")));
    range->addWidget(Edit5);
    range->addWidget(ScrollBar1, 1);
    range->addWidget(Edit6);
    range->addWidget(new QLabel(QStringLiteral("Max")));
    auto* right = new QVBoxLayout;
    right->addWidget(iPlot1, 1);
    right->addLayout(range);
    right->addWidget(Edit4);
    right->addWidget(Button1);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);
}
