/*
 * Builds two questions from plain Qt widgets and hands each answer back as the dialog's result
 * code. The temperature question stays open until its field yields an acceptable number, which is
 * stored in value before the dialog ends with entered. The saving question maps its two buttons
 * onto the stock accept and reject results and carries no data of its own.
 */
#include "acquisition_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "command_guard.h"
#include "dialogs.h"
#include "number_field.h"

namespace {

QLabel* wrapped(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const char* caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

TF_FacCalQuery::TF_FacCalQuery(Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("F_FacCalQuery"));
    setWindowTitle(QStringLiteral("Who made that devfile, anyway?"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped("Unable to parse factory calibration temperature.  This value is required to be correctly "
                              "make temperature corrections.  You may be able to edit the device file to prevent this "
                              "from occuring in the future.",
                              this));
    // Made without a parent because addLayout below hands it to the outer layout, which then owns
    // it.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Factory Temperature Calibration:  "), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    temperature_field(Edit1, true);
    row->addWidget(Edit1);
    row->addWidget(new QLabel(QStringLiteral("C"), this));
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    B_OK = button("OK", "B_OK", this);
    B_Cancel = button("Cancel", "B_Cancel", this);
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    layout->addLayout(buttons);
    connect(B_OK, &QPushButton::clicked, this, vx::views::guarded(this, &TF_FacCalQuery::B_OKClick));
    // Escape does not come through here: it goes to QDialog::reject and ends with Rejected, which
    // is 0. So entered is the one result that says value was set, and a caller should test for
    // that.
    connect(B_Cancel, &QPushButton::clicked, this, [this] { done(cancelled); });
}

// Takes the number and closes, or explains what is wrong and leaves the dialog open for another
// try. The field is used without a null check, so Edit1 must already have its NumberField when OK
// can be clicked.
void TF_FacCalQuery::B_OKClick() {
    const NumberField* field = NumberField::of(Edit1);
    if (const auto v = field->current()) {
        // Set before done(), which ends the dialog and lets the caller read it.
        value = *v;
        done(entered);
        return;
    }
    // A number outside the plausible range says so; anything else is no number at all.
    const bool number = NumberField::parse(Edit1->text()).has_value();
    dialogs_.message(number ? field->problem() + QLatin1Char(' ') + field->wanted()
                            : QStringLiteral("Unable to parse value entered"),
                     QStringLiteral("What number is that?"));
}

TF_ContSaving::TF_ContSaving(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_ContSaving"));
    setWindowTitle(QStringLiteral("Continue Saving?"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped("You are not currently saving the data as it is read.", this));
    layout->addWidget(wrapped("Do you wish to save the data as it is read from the device, or just save what you have "
                              "so far?",
                              this));
    auto* buttons = new QHBoxLayout;
    B_JustSave = button("Just save what has been read", "B_JustSave", this);
    B_ContinueSave = button("Save and continuing saving to file", "B_ContinueSave", this);
    buttons->addWidget(B_JustSave);
    buttons->addWidget(B_ContinueSave);
    layout->addLayout(buttons);
    // Saving once is the reject result, so Escape or closing the window also means that saving
    // does not continue.
    connect(B_JustSave, &QPushButton::clicked, this, &QDialog::reject);
    connect(B_ContinueSave, &QPushButton::clicked, this, &QDialog::accept);
}
