/*
 * Lets the user edit the global attributes as plain text and keeps them in the settings once they
 * parse. FormShow must run before the dialog is used: it fills the edit and stores the settings
 * pointer that B_OKClick writes through. Cancel rejects without touching the settings.
 */
#include "dataset_info_dialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dataset_meta.h"
#include "dialogs.h"
#include "error.h"
#include "settings.h"

namespace {
const QString caption = QStringLiteral("Dataset information");
}

TF_DatasetInfo::TF_DatasetInfo(Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("F_DatasetInfo"));
    setWindowTitle(caption);
    resize(560, 360);
    auto* help = new QLabel(
        QStringLiteral("Global attributes of every NetCDF file saved, one \"key = value\" line each, such as\n"
                       "institution = Brenvik Marine Lab, creator_name, creator_email, project, platform,\n"
                       "keywords, license, references. A title given here replaces the program's. "
                       "Lines beginning with # are comments."),
        this);
    help->setWordWrap(true);
    E_Attributes = new QPlainTextEdit(this);
    E_Attributes->setObjectName(QStringLiteral("E_Attributes"));
    E_Attributes->setLineWrapMode(QPlainTextEdit::NoWrap);
    E_Attributes->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    B_OK = new QPushButton(QStringLiteral("OK"), this);
    B_OK->setObjectName(QStringLiteral("B_OK"));
    B_OK->setDefault(true);
    B_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(help);
    layout->addWidget(E_Attributes, 1);
    layout->addLayout(buttons);
    connect(B_OK, &QPushButton::clicked, this, &TF_DatasetInfo::B_OKClick);
    connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TF_DatasetInfo::FormShow(reg& settings) {
    // Only the address is kept, so the settings object must outlive the dialog's use.
    settings_ = &settings;
    E_Attributes->setPlainText(QString::fromStdString(settings.dataset_info));
}

void TF_DatasetInfo::B_OKClick() {
    // Without a FormShow there is nowhere to keep the lines, and OK does nothing.
    if (!settings_) return;
    const std::string text = E_Attributes->toPlainText().toStdString();
    try {
        // Called only for its check: the parsed result is dropped, and a line that does not read
        // throws, which leaves the settings unchanged and the dialog open.
        vx::core::read_meta_text(text, "Dataset information");
    } catch (const vx::Error& e) {
        dialogs_.message(QString::fromStdString(e.what()), caption, QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    // Kept as typed, comments too: the user's own notes stay with the lines.
    settings_->dataset_info = text;
    try {
        // A failed save is reported but does not keep the dialog open; the settings object already
        // holds the new lines.
        settings_->save_dataset_info();
    } catch (const vx::Error& e) {
        dialogs_.message(QString::fromStdString(e.what()), caption, QMessageBox::Ok, QMessageBox::Warning);
    }
    accept();
}
