/*
 * Previews a CTD file and takes four column numbers from the user. FormShow has to run before the
 * dialog is shown: it fills the edits, loads the preview and remembers where the settings live.
 * B_OKClick checks the numbers against the columns found in the preview text, not in the file
 * itself, and stores them only when all four fit.
 */
#include "load_ctd_dialog.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <algorithm>
#include <climits>
#include <string_view>
#include <fstream>
#include <string>

#include "command_guard.h"
#include "dialogs.h"
#include "error.h"
#include "numfmt.h"
#include "settings.h"

namespace {

// atoi's reading: leading blanks, a sign and digits; anything else gives 0.
int leading_int(const QLineEdit* edit) {
    const std::string text = edit->text().toStdString();
    std::string_view rest = text;
    long v = 0;
    if (!vx::scan_long(rest, v, 10)) return 0;
    // A long can be wider than an int, so a very large number is clamped rather than cut to some
    // other value that might look valid.
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// Counts the starts of fields, so a run of separators acts as one: "1.0, 2.0" has two fields, and
// "1,,2" has two as well, because an empty field is not counted.
unsigned count_fields(const QString& line) {
    unsigned n = 0;
    bool in_field = false;
    for (QChar ch : line) {
        const bool sep = ch == ' ' || ch == '\t' || ch == ',';
        if (!sep && !in_field) ++n;
        in_field = !sep;
    }
    return n;
}

}  // namespace

TF_LoadCTD::TF_LoadCTD(Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("F_LoadCTD"));
    setWindowTitle(QStringLiteral("Choose CTD columns"));
    resize(720, 420);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* columns = new QGridLayout;
    auto add = [&](int row, const char* caption, const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(edit);
        columns->addWidget(label, row, 0);
        columns->addWidget(edit, row, 1);
        return edit;
    };
    E_timecol = add(0, "Time Column", "E_timecol");
    E_prescol = add(1, "Pressure Column", "E_prescol");
    E_tempcol = add(2, "Temperature Column", "E_tempcol");
    E_salncol = add(3, "Salinity Column", "E_salncol");
    B_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));
    B_OK = new QPushButton(QStringLiteral("OK"), this);
    B_OK->setObjectName(QStringLiteral("B_OK"));
    B_OK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(B_Cancel);
    buttons->addWidget(B_OK);
    columns->addLayout(buttons, 4, 0, 1, 2);
    columns->setRowStretch(5, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(RichEdit1, 1);
    layout->addLayout(columns);

    connect(B_OK, &QPushButton::clicked, this, vx::views::guarded(this, &TF_LoadCTD::B_OKClick));
    connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TF_LoadCTD::FormShow(const QString& path, reg& settings) {
    // The address is kept until OK is clicked, so the settings object has to outlive the dialog's
    // use.
    settings_ = &settings;
    RichEdit1->clear();
    E_timecol->setText(QString::number(settings.ctd_time));
    E_prescol->setText(QString::number(settings.ctd_pres));
    E_tempcol->setText(QString::number(settings.ctd_temp));
    E_salncol->setText(QString::number(settings.ctd_saln));
    // The edits are filled and the old preview cleared before this, so a failed open leaves no
    // lines of an earlier file. Binary mode passes line ends through unchanged, which is why a
    // trailing carriage return is removed below.
    std::ifstream in(path.toStdString(), std::ios::binary);
    if (!in) throw vx::Error("Unable to open file.");
    QStringList lines;
    std::string line;
    // The size is tested first, so no line is read past the hundredth.
    while (lines.size() < 100 && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines << QString::fromLocal8Bit(line);
    }
    RichEdit1->setPlainText(lines.join('\n'));
}

void TF_LoadCTD::B_OKClick() {
    const int time = leading_int(E_timecol), pres = leading_int(E_prescol);
    const int temp = leading_int(E_tempcol), saln = leading_int(E_salncol);
    // The columns are counted on the fourth line, past a line or two of titles. A shorter file
    // is counted on its last line rather than refused for having no fourth.
    const QTextDocument* doc = RichEdit1->document();
    // Blocks are numbered from 0: ten lines give min(3, 9) = 3, the fourth line, and two lines
    // give 1, the second. An empty preview still has one block, whose count of 0 refuses every
    // column.
    const int counted = std::min(3, doc->blockCount() - 1);
    const unsigned count = counted >= 0 ? count_fields(doc->findBlockByNumber(counted).text()) : 0;
    const char* invalid = nullptr;
    const std::pair<const char*, int> checks[] = {
        {"Temperature", temp}, {"Pressure", pres}, {"Salinity", saln}, {"Time", time}};
    // The loop does not stop at the first bad column, so the last one in the list is named: with
    // all four wrong, the message speaks of Time.
    for (const auto& [name, column] : checks)
        if (column <= 0 || static_cast<unsigned>(column) > count) invalid = name;
    if (invalid) {
        dialogs_.message(QString::asprintf("The %s column has an invalid value.  I find only %u columns.", invalid, count),
                         QString());
        // Returning without accept() keeps the dialog open, with the typed numbers still there to
        // correct.
        return;
    }
    if (settings_) {
        settings_->ctd_time = time;
        settings_->ctd_pres = pres;
        settings_->ctd_temp = temp;
        settings_->ctd_saln = saln;
        settings_->save();
    }
    accept();
}
