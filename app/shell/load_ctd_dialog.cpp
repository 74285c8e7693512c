/*
 * Asks which columns of a CTD file hold time, pressure, temperature and salinity, and how its
 * records are to be read and merged. FormShow fills the fields from the settings, takes the column
 * names and field count from ctd_layout, and previews the start of the file. B_OKClick resolves
 * each entry to a column number counted from 1, using those names, and checks it against the field
 * count. It writes the settings only after every check has passed, so FormShow must run before the
 * dialog is shown.
 */
#include "load_ctd_dialog.h"

#include <QComboBox>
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
#include <cmath>
#include <string_view>
#include <fstream>
#include <string>

#include "command_guard.h"
#include "ctd_data.h"
#include "dialogs.h"
#include "error.h"
#include "numfmt.h"
#include "settings.h"

namespace {

// A column's name as the file's header gives it, or atoi's reading: leading blanks, a sign and
// digits; anything else gives 0.
int leading_int(const QLineEdit* edit, const std::vector<std::string>& names = {}) {
    const std::string text = edit->text().trimmed().toStdString();
    // A header name wins over a number: if the fifth column is named "2", typing 2 gives column 5.
    // Of two equal names the first is taken, and an empty entry matches no name.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!text.empty() && names[i] == text) return static_cast<int>(i + 1);
    std::string_view rest = text;
    long v = 0;
    // 0 is no column, since they count from 1, so B_OKClick refuses it.
    if (!vx::scan_long(rest, v, 10)) return 0;
    // Where long has 64 bits, a plain cast could turn 4294967297 into 1, a column that looks
    // valid; clamped, it stays too large and is refused.
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

unsigned count_fields(const QString& line) {
    unsigned n = 0;
    bool in_field = false;
    for (QChar ch : line) {
        const bool sep = ch == ' ' || ch == '\t' || ch == ',';
        // A field is counted at its first character, so a run of separators counts as one: "1.0,
        // 2.0  3.0" gives 3.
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
    L_Names = new QLabel(this);
    L_Names->setObjectName(QStringLiteral("L_Names"));
    L_Names->setWordWrap(true);
    L_Names->setTextInteractionFlags(Qt::TextSelectableByMouse);
    columns->addWidget(L_Names, 4, 0, 1, 2);
    auto pick = [&](int row, const char* caption, const char* name, const QStringList& items) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->addItems(items);
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(box);
        columns->addWidget(label, row, 0);
        columns->addWidget(box, row, 1);
        return box;
    };
    // The order of the items matters: FormShow and B_OKClick take index 1 as seconds here, and as
    // linear in the Merge box.
    PD_TimeUnit = pick(5, "Time Unit", "PD_TimeUnit", {QStringLiteral("ms"), QStringLiteral("s")});
    PD_TimeUnit->setToolTip(QStringLiteral("The unit of the time column; a time in ISO 8601 UTC is read as such."));
    E_BadFlag = add(6, "Bad Flag", "E_BadFlag");
    E_BadFlag->setToolTip(QStringLiteral("A value equal to this is missing, as are empty fields and words."));
    PD_Merge = pick(7, "Merge", "PD_Merge", {QStringLiteral("Nearest record"), QStringLiteral("Linear between records")});
    PD_Merge->setToolTip(QStringLiteral("Each sample gets the nearest CTD record, or the values between the two around "
                                        "it; samples outside the profile get none."));
    E_MaxGap = add(8, "Max Gap (s)", "E_MaxGap");
    E_MaxGap->setToolTip(QStringLiteral("Linear: records further apart than this leave the samples between them without "
                                        "CTD values."));
    connect(PD_Merge, &QComboBox::currentIndexChanged, this, [this](int i) { E_MaxGap->setEnabled(i == 1); });
    B_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));
    B_OK = new QPushButton(QStringLiteral("OK"), this);
    B_OK->setObjectName(QStringLiteral("B_OK"));
    B_OK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(B_Cancel);
    buttons->addWidget(B_OK);
    columns->addLayout(buttons, 9, 0, 1, 2);
    // Row 10 holds nothing and takes the spare height, which keeps the rows above it together at
    // the top.
    columns->setRowStretch(10, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(RichEdit1, 1);
    layout->addLayout(columns);

    connect(B_OK, &QPushButton::clicked, this, vx::views::guarded(this, &TF_LoadCTD::B_OKClick));
    connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Throws vx::Error when the file cannot be opened, so the caller must be ready to catch it before
// showing the dialog.
void TF_LoadCTD::FormShow(const QString& path, reg& settings) {
    settings_ = &settings;
    RichEdit1->clear();
    E_timecol->setText(QString::number(settings.ctd_time));
    E_prescol->setText(QString::number(settings.ctd_pres));
    E_tempcol->setText(QString::number(settings.ctd_temp));
    E_salncol->setText(QString::number(settings.ctd_saln));
    PD_TimeUnit->setCurrentIndex(settings.ctd_time_seconds ? 1 : 0);
    // Six significant digits in the shorter form: a flag of -9.990e-29 appears as -9.99e-29.
    E_BadFlag->setText(QString::number(settings.ctd_bad_flag, 'g', 6));
    PD_Merge->setCurrentIndex(settings.ctd_linear ? 1 : 0);
    E_MaxGap->setText(QString::number(settings.ctd_max_gap_s, 'g', 6));
    // Set here as well because currentIndexChanged is not emitted when the index stays the same: a
    // new dialog already stands at index 0, and the gap would stay enabled for a nearest-record
    // merge.
    E_MaxGap->setEnabled(settings.ctd_linear);
    const vx::core::CtdLayout layout = vx::core::ctd_layout(path.toStdString());
    names_ = layout.names;
    data_fields_ = layout.fields;
    QStringList listed;
    // Numbered from 1, as the column edits expect, for example "1 Time, 2 Pressure".
    for (std::size_t i = 0; i < names_.size(); ++i)
        listed << QStringLiteral("%1 %2").arg(i + 1).arg(QString::fromStdString(names_[i]));
    L_Names->setText(listed.isEmpty() ? QString() : QStringLiteral("Columns: ") + listed.join(QStringLiteral(", ")));
    L_Names->setVisible(!listed.isEmpty());
    // Binary mode leaves line ends untouched on every platform; the carriage return of a CRLF file
    // is removed below.
    std::ifstream in(path.toStdString(), std::ios::binary);
    if (!in) throw vx::Error("Unable to open file.");
    QStringList lines;
    std::string line;
    // The preview stops at 100 lines, so a long file is not read whole; the size is tested first
    // so that no further line is fetched.
    while (lines.size() < 100 && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines << QString::fromLocal8Bit(line);
    }
    RichEdit1->setPlainText(lines.join('\n'));
}

void TF_LoadCTD::B_OKClick() {
    const int time = leading_int(E_timecol, names_), pres = leading_int(E_prescol, names_);
    const int temp = leading_int(E_tempcol, names_), saln = leading_int(E_salncol, names_);
    // The columns are counted on the first data line; without one, on the fourth line, past a
    // line or two of titles, and a shorter file on its last line rather than refused for having
    // no fourth.
    const QTextDocument* doc = RichEdit1->document();
    // Blocks count from 0: a preview of ten lines gives 3, the fourth line, and one of two lines
    // gives 1, its last. An empty preview still has one block, whose count of 0 fields makes the
    // check below refuse every column.
    const int counted = std::min(3, doc->blockCount() - 1);
    const unsigned count = data_fields_ > 0                 ? static_cast<unsigned>(data_fields_)
                           : counted >= 0 ? count_fields(doc->findBlockByNumber(counted).text())
                                          : 0;
    const char* invalid = nullptr;
    const std::pair<const char*, int> checks[] = {
        {"Temperature", temp}, {"Pressure", pres}, {"Salinity", saln}, {"Time", time}};
    // The loop does not stop at the first failure, so the last one in the list is named: with both
    // temperature and time wrong, the message is about time. Zero needs its own test because it is
    // never above count.
    for (const auto& [name, column] : checks)
        if (column <= 0 || static_cast<unsigned>(column) > count) invalid = name;
    if (invalid) {
        dialogs_.message(QString::asprintf("The %s column has an invalid value.  I find only %u columns.", invalid, count),
                         QString());
        return;
    }
    bool flag_ok = false, gap_ok = false;
    const double flag = E_BadFlag->text().trimmed().toDouble(&flag_ok);
    const double gap = E_MaxGap->text().trimmed().toDouble(&gap_ok);
    if (!flag_ok || !std::isfinite(flag)) {
        dialogs_.message(QStringLiteral("The bad flag must be a number, such as -9.990e-29."), QString());
        return;
    }
    // The gap matters only for a linear merge; with the nearest record its disabled field may hold
    // anything.
    if (PD_Merge->currentIndex() == 1 && !(gap_ok && gap > 0.0 && std::isfinite(gap))) {
        dialogs_.message(QStringLiteral("The largest gap between CTD records must be a number of seconds above zero."),
                         QString());
        return;
    }
    // All checks are behind this point, so a refused entry leaves the settings as they were.
    if (settings_) {
        settings_->ctd_time_seconds = PD_TimeUnit->currentIndex() == 1;
        settings_->ctd_bad_flag = flag;
        settings_->ctd_linear = PD_Merge->currentIndex() == 1;
        // For a nearest-record merge the gap was not checked, so the stored one is kept.
        if (settings_->ctd_linear) settings_->ctd_max_gap_s = gap;
        // Columns are kept as numbers even when typed as names: a name found in third place is
        // stored as 3 and appears as 3 the next time.
        settings_->ctd_time = time;
        settings_->ctd_pres = pres;
        settings_->ctd_temp = temp;
        settings_->ctd_saln = saln;
        settings_->save();
    }
    accept();
}
