#include "scattering_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "panel_widgets.h"

namespace {

// Plain text keeps the double spaces between sentences.
QLabel* text(const QString& s) {
    auto* l = new QLabel(s);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

QFrame* bevel() {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

void add_assumptions(QVBoxLayout* layout, std::initializer_list<const char*> items) {
    layout->addWidget(text(QStringLiteral("Assumptions:")));
    for (const char* item : items) layout->addWidget(text(QStringLiteral("  \u2022 ") + QString::fromUtf8(item)));
}

QHBoxLayout* value_row(const QString& label, QLineEdit* edit, const QString& unit) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(edit);
    row->addWidget(new QLabel(unit));
    row->addStretch();
    return row;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("F_Scattering"));
    resize(736, 665);

    const QString no_negative =
        QStringLiteral("Do not subtract scattering error for cases where the result would be less than zero");
    RB_Baseline = named<QRadioButton>("RB_Baseline", QStringLiteral("Baseline Subtraction"));
    RB_Proportion = named<QRadioButton>("RB_Proportion", QStringLiteral("Proportion of scattering"));
    RB_Proportional = named<QRadioButton>("RB_Proportional", QStringLiteral("Proportional Subtraction"));
    methods = new QButtonGroup(this);
    for (auto* rb : {RB_Baseline, RB_Proportion, RB_Proportional}) methods->addButton(rb);
    Edit1 = named<QLineEdit>("Edit1", QStringLiteral("715"));
    CheckBox1 = named<QCheckBox>("CheckBox1", no_negative);
    Button1 = named<QPushButton>("Button1", QStringLiteral("Plot subtraction"));
    Edit3 = named<QLineEdit>("Edit3", QStringLiteral("14"));
    Edit2 = named<QLineEdit>("Edit2", QStringLiteral("715"));
    CheckBox2 = named<QCheckBox>("CheckBox2", no_negative);
    Button2 = named<QPushButton>("Button2", QStringLiteral("Plot subtraction"));

    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    auto* heading = text(QStringLiteral("Reflective Tube Scattering"));
    QFont big = heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    heading->setFont(big);
    v->addWidget(heading);
    v->addWidget(text(QStringLiteral(
        "Reflecting tube absorption meters (and spectrophotometers in general) do not collect all of the light "
        "scattered from the source beam.  The uncollected scattered light, also known as \"scattering error\", and "
        "nominally comprised of the light scattered from ~41 to 180 degrees when using a quartz tube, causes the "
        "instrumentation to overestimate the absorption coefficient.")));
    v->addWidget(text(QStringLiteral(
        "There are different ways to correct for this error, and each way makes different assumptions and comes "
        "with different caveats.")));

    v->addWidget(bevel());
    v->addWidget(RB_Baseline);
    v->addLayout(value_row(QStringLiteral("Reference Wavelength:"), Edit1, QStringLiteral("nm")));
    v->addWidget(CheckBox1);
    v->addWidget(Button1);
    v->addWidget(text(QStringLiteral(
        "If we make the assumption that there is no absorption  in the near infrared, and further we assume that "
        "there scattering is the same for all wavelength channels, then we can do  a simple subtraction of the "
        "scattering error.  Choose a reference wavelength where it is assumed that there is no absorption, just "
        "scattering error.  One advantage of this method is that we only use data from the absorption channel, so "
        "noisy signal does not propogate.")));
    v->addWidget(text(QStringLiteral(
        "In very clear water, noise and/or calibration may cause the vx meter to report values less than zero in "
        "the near infrared.  It is advised not to subtract values less than zero in these cases.")));
    add_assumptions(v, {"The shape and magnitude of the scattering function is independent of wavelength",
                        "No absorption by any materials in the near infrared",
                        "Scattering error is the same for all wavelengths"});

    v->addWidget(bevel());
    v->addWidget(RB_Proportion);
    v->addLayout(value_row(QStringLiteral("Amount to remove:"), Edit3, QStringLiteral("%")));
    v->addWidget(text(QStringLiteral(
        "If near infrared signal is unavailable, yet it is still possible to assume that the scattering error is "
        "the same across all wavelengths, then we can attempt to remove a fixed percentage of scattering.  If you "
        "have any IR signal you'll notice immediately that it won't remove all the absorption seen at those "
        "wavelengths. The amount to remove can vary from about 0.14 for predominately biological particles (open "
        "ocean) to 0.18 in waters where scattering is dominated by suspended particles (case 2 waters).")));
    v->addWidget(text(QStringLiteral(
        "Note that this method is more susceptible to noise in the measurements, since we use both absorption and "
        "attenuation in our calculations.  Also note that in an vxh meter, the a and c channels do not align "
        "exactly, so we use the closest neighbor to the absorption in determining scattering (using b = c - a).")));
    add_assumptions(v, {"The shape of the scattering function is independent of wavelength and type of particles"});

    v->addWidget(bevel());
    v->addWidget(RB_Proportional);
    v->addLayout(value_row(QStringLiteral("Reference Wavelength:"), Edit2, QStringLiteral("nm")));
    v->addWidget(CheckBox2);
    v->addWidget(Button2);
    v->addWidget(text(QStringLiteral(
        "This method contains a combination of the previous two techniques.  We start with a reference wavelength "
        "and assume that is zero.  For the rest of the spectrum, we compare the b with the reference b, and scale "
        "it by that amount.  This causes this method to have the most possible propogating error due to the "
        "several variables we use (two attenuation values, two absorption values) but if the assumptions are "
        "correct, is the most accurate of techniques.")));
    add_assumptions(v, {"The shape of the scattering function is independent of wavelength",
                        "The data is smooth in the NIR.  It may be necessary to smooth the data before applying."});
    v->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}
