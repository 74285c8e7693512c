/*
 * Builds a window of explanatory texts and settings with a plot panel under them, and fills that
 * plot from curves computed elsewhere. The constructor puts the three method sections in a scroll
 * area and the plot in the lower half of a splitter, hidden at first. show_subtraction() and
 * show_no_subtraction() reveal it, the first with five curves, the second with only a reason.
 * method_button() and button_method() translate between the radio buttons and the ScatMethod
 * values. The plot's channels are created in the order of the ch_ constants, and the drawing code
 * relies on that order.
 */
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
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include "panel_widgets.h"
#include "plot.h"

namespace {

// Plain text keeps the double spaces between sentences.
QLabel* text(const QString& s) {
    // Created without a parent; the layout it is added to hands it to the widget that owns that
    // layout.
    auto* l = new QLabel(s);
    l->setTextFormat(Qt::PlainText);
    // Lets the long paragraphs follow the width of the window instead of forcing it wide.
    l->setWordWrap(true);
    return l;
}

// The sunken line that sets one method's section off from what stands above it.
QFrame* bevel() {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

void add_assumptions(QVBoxLayout* layout, std::initializer_list<const char*> items) {
    layout->addWidget(text(QStringLiteral("Assumptions:")));
    // One label per item, so a long assumption wraps by itself and the next still starts on its
    // own line with a bullet.
    for (const char* item : items) layout->addWidget(text(QStringLiteral("  \u2022 ") + QString::fromUtf8(item)));
}

// A label, an edit and its unit on one line. The stretch at the end takes the spare width, so the
// unit stays next to the edit. The row has no parent until the caller adds it to a layout.
QHBoxLayout* value_row(const QString& label, QLineEdit* edit, const QString& unit) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(edit);
    row->addWidget(new QLabel(unit));
    row->addStretch();
    return row;
}

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent, which still owns it.
TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Scattering Corrections"));
    resize(736, 665);

    // Shared by CheckBox1 and CheckBox2, as the baseline and proportional sections each offer this
    // choice.
    const QString no_negative =
        QStringLiteral("Do not subtract scattering error for cases where the result would be less than zero");
    RB_Baseline = named<QRadioButton>("RB_Baseline", QStringLiteral("Baseline Subtraction"));
    RB_Proportion = named<QRadioButton>("RB_Proportion", QStringLiteral("Proportion of scattering"));
    RB_Proportional = named<QRadioButton>("RB_Proportional", QStringLiteral("Proportional Subtraction"));
    // A button group is exclusive by default, so choosing one method releases the others. The
    // buttons are added without ids, and Qt then assigns negative ones, so button_method() goes by
    // the button's pointer and not by its id.
    methods = new QButtonGroup(this);
    for (auto* rb : {RB_Baseline, RB_Proportion, RB_Proportional}) methods->addButton(rb);
    Edit1 = named<QLineEdit>("Edit1", QStringLiteral("715"));
    CheckBox1 = named<QCheckBox>("CheckBox1", no_negative);
    Button1 = named<QPushButton>("Button1", QStringLiteral("Plot subtraction"));
    // In percent: 14 here is the 0.14 that the section's text speaks of.
    Edit3 = named<QLineEdit>("Edit3", QStringLiteral("14"));
    Edit2 = named<QLineEdit>("Edit2", QStringLiteral("715"));
    CheckBox2 = named<QCheckBox>("CheckBox2", no_negative);
    E_MinB = named<QLineEdit>("E_MinB", QStringLiteral("0.01"));
    Button2 = named<QPushButton>("Button2", QStringLiteral("Plot subtraction"));

    auto* content = new QWidget;
    // v is the layout of content, so each widget added to it becomes a child of content and
    // scrolls with the texts.
    auto* v = new QVBoxLayout(content);
    auto* heading = text(QStringLiteral("Reflective Tube Scattering"));
    QFont big = heading->font();
    // Works on a copy of the label's font, at one and a half times its size: 10 points become 15.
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

    // The sections stand in the order baseline, fraction, proportional, which is not the order of
    // scattering_methods. This one removes a fixed share of the scattering, so it asks for a
    // percentage and not for a reference wavelength.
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

    // The section for ScatMethod::proportional. It has a reference wavelength of its own in Edit2,
    // apart from Edit1 of the baseline section.
    v->addWidget(bevel());
    v->addWidget(RB_Proportional);
    v->addLayout(value_row(QStringLiteral("Reference Wavelength:"), Edit2, QStringLiteral("nm")));
    v->addWidget(CheckBox2);
    v->addLayout(value_row(QStringLiteral("Least |b| at the reference:"), E_MinB, QStringLiteral("m-1")));
    v->addWidget(Button2);
    v->addWidget(text(QStringLiteral(
        "This method contains a combination of the previous two techniques.  We start with a reference wavelength "
        "and assume that is zero.  For the rest of the spectrum, we compare the b with the reference b, and scale "
        "it by that amount.  This causes this method to have the most possible propogating error due to the "
        "several variables we use (two attenuation values, two absorption values) but if the assumptions are "
        "correct, is the most accurate of techniques.")));
    v->addWidget(text(QStringLiteral(
        "Where b at the reference is about as small as the meter's noise, dividing by it turns that noise into "
        "errors of whole m-1: a sample whose |b| at the reference is below the least |b| above is not corrected "
        "for scattering, and the status bar counts such samples.  The fitted temperature leaves them out too.")));
    add_assumptions(v, {"The shape of the scattering function is independent of wavelength",
                        "The data is smooth in the NIR.  It may be necessary to smooth the data before applying."});
    // Takes up spare height below the last section, so the sections stay together at the top.
    v->addStretch();

    auto* scroll = new QScrollArea;
    // Gives content the width of the viewport, which the wrapped labels need. Without it content
    // would keep its own preferred size when the window is resized.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    P_Subtraction = named<QWidget>("P_Subtraction");
    iPlot1 = named<Plot>("iPlot1");
    iPlot1->set_title(QStringLiteral("Plot subtraction"));
    iPlot1->set_axis_label(Plot::Axis::x, QStringLiteral("Wavelength (nm)"));
    iPlot1->set_axis_label(Plot::Axis::y, QStringLiteral("a (1/m)"));
    iPlot1->set_axis_scale(Plot::Axis::y, 0, 1, QStringLiteral("1/m"));
    iPlot1->set_axis_scale(Plot::Axis::x, 0, 1, QStringLiteral("nm"));
    iPlot1->set_tracking_style(Plot::Axis::x, Plot::Tracking::scale_min_max);
    iPlot1->set_tracking_style(Plot::Axis::y, Plot::Tracking::scale_min_max);
    iPlot1->set_resume_button_visible(false);
    iPlot1->set_legend_visible(true);
    // The chosen method strong, the other two faint behind it.
    const QColor colours[] = {Qt::black, QColor(230, 120, 0), QColor(0, 70, 200), QColor(110, 110, 110, 90),
                              QColor(180, 0, 180, 90)};
    // Channel numbers follow the order of adding, so the colours must stand in the order of the
    // ch_ constants: black for the uncorrected a, orange for the term, blue for the result. An
    // alpha of 90 out of 255 makes the last two faint.
    for (const QColor& colour : colours) iPlot1->add_channel({}, colour);
    L_Subtraction = named<QLabel>("L_Subtraction");
    L_Subtraction->setWordWrap(true);
    auto* sub = new QVBoxLayout(P_Subtraction);
    sub->setContentsMargins(4, 0, 4, 4);
    sub->addWidget(iPlot1, 1);
    sub->addWidget(L_Subtraction);
    P_Subtraction->setMinimumHeight(300);
    // A hidden widget takes no room in the splitter, so the texts have the whole window until
    // there is something to show.
    P_Subtraction->hide();

    auto* split = named<QSplitter>("Splitter1", Qt::Vertical);
    split->addWidget(scroll);
    split->addWidget(P_Subtraction);
    // Extra height goes to the plot panel when the window grows; the texts have a stretch factor
    // of 0.
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
}

// The single place that pairs methods with buttons. The names are easily mixed up: fraction
// belongs to RB_Proportion and proportional to RB_Proportional.
QRadioButton* TForm1::method_button(vx::core::ScatMethod method) const {
    switch (method) {
    case vx::core::ScatMethod::baseline: return RB_Baseline;
    case vx::core::ScatMethod::proportional: return RB_Proportional;
    case vx::core::ScatMethod::fraction: return RB_Proportion;
    case vx::core::ScatMethod::none: break;
    }
    return nullptr;
}

// Searches through method_button() instead of keeping a second table, so the two directions cannot
// disagree. A null button, such as a group's checked button when nothing is chosen, gives none.
vx::core::ScatMethod TForm1::button_method(const QAbstractButton* button) const {
    for (const vx::core::ScatMethod m : scattering_methods)
        if (button != nullptr && method_button(m) == button) return m;
    return vx::core::ScatMethod::none;
}

void TForm1::show_subtraction(const ScatteringSubtraction& curves, vx::core::ScatMethod chosen, std::size_t sample,
                              const QString& note) {
    // isHidden() tells whether the panel itself was hidden, whatever the state of the window
    // around it. The window therefore grows only when the panel is revealed here: a height of 665
    // becomes 980, one of 1100 stays, and later plots leave the user's size alone.
    if (P_Subtraction->isHidden()) {
        P_Subtraction->show();
        // Room for the plot below the texts, within the screen.
        resize(width(), std::max(height(), 980));
    }
    const QString name = QString::fromLatin1(scattering_method_name(chosen));
    // Samples count from 0 in the code and from 1 on screen, so sample 4 is titled "Sample 5".
    QString title = QStringLiteral("Sample %1: %2").arg(sample + 1).arg(name);
    // The note is appended and not passed through arg(), so a percent sign in it is left as it is.
    if (!note.isEmpty()) title += QStringLiteral(", ") + note;
    iPlot1->set_title(title);
    L_Subtraction->setText(title);
    // One set of wavelengths serves all five curves, since each is an a spectrum or a difference
    // of two.
    const std::span<const double> x = curves.wavelengths;
    // Sets a channel's title and points together, so the legend matches the curve drawn.
    auto put = [&](int ch, const QString& label, const std::vector<double>& y) {
        iPlot1->set_channel_title(ch, label);
        iPlot1->set_points(ch, x, y);
    };
    if (method_button(chosen) == nullptr) chosen = vx::core::ScatMethod::baseline;
    // The curves are indexed by the method's enum value, and slot 0, for none, is never filled, so
    // chosen has to be one of the three methods by now.
    const auto c = static_cast<std::size_t>(chosen);
    put(ch_uncorrected, QStringLiteral("a without scattering correction"), curves.uncorrected);
    put(ch_term, QStringLiteral("scattering term, %1").arg(name), curves.term[c]);
    put(ch_after, QStringLiteral("a after subtraction, %1").arg(name), curves.after[c]);
    // Leaving out the chosen method leaves two, which fill ch_other1 and ch_other2. With
    // proportional chosen, baseline goes to channel 3 and fraction to channel 4. A faint colour
    // therefore belongs to a place in this order and not to a fixed method.
    int ch = ch_other1;
    for (const vx::core::ScatMethod m : scattering_methods) {
        if (m == chosen) continue;
        put(ch++, QStringLiteral("a after %1").arg(QString::fromLatin1(scattering_method_name(m))),
            curves.after[static_cast<std::size_t>(m)]);
    }
    // Fitted after all five channels have their points, so that the axes take in each curve.
    iPlot1->fit_all();
    iPlot1->replot();
}

void TForm1::show_no_subtraction(const QString& why) {
    // Clears every channel, so that no curve of an earlier sample is left above the reason given
    // in the label.
    for (int ch = 0; ch < iPlot1->channel_count(); ++ch) iPlot1->clear(ch);
    iPlot1->set_title(QStringLiteral("Plot subtraction"));
    L_Subtraction->setText(why);
    P_Subtraction->show();
}
