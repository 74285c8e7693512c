#include "schedule_window.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QShowEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "command_guard.h"
#include "dialogs.h"
#include "error.h"
#include "file_names.h"
#include "number_field.h"
#include "numfmt.h"
#include "panel_widgets.h"
#include "reader.h"
#include "settings.h"
#include "vxh_data.h"

namespace {

const char* const stop_at_text = "Set the schedule now for the next save at:";
const char* const save_next_text = "The timer will save next at:";

// Sample lengths from one minute (shorter ones would write a file pair every few seconds, and
// saves within one second overwrite each other) to a year.
constexpr double kShortestMinutes = 1;
constexpr double kLongestHours = 24 * 365;

NumberField::Rule length_rule(bool hours) {
    NumberField::Rule rule{QStringLiteral("sample length"), hours ? QStringLiteral("hours") : QStringLiteral("minutes"),
                           hours ? kShortestMinutes / 60 : kShortestMinutes,
                           hours ? kLongestHours : kLongestHours * 60};
    rule.range_text = hours ? QStringLiteral("1 minute to %1 hours").arg(kLongestHours)
                            : QStringLiteral("1 to %1 minutes").arg(kLongestHours * 60);
    return rule;
}

// The sample length in whole seconds.
std::int32_t period_of(double length, bool hours) {
    return static_cast<std::int32_t>(std::llround(length * (hours ? 3600 : 60)));
}

QLabel* label(const char* text, QWidget* parent) { return new QLabel(QString::fromLatin1(text), parent); }

// The folder the edit starts with. The meter's own machines save to the system drive; elsewhere
// there is no such drive, and the user's home folder is the nearest equivalent.
QString initial_folder() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\");
#else
    return QDir::toNativeSeparators(QDir::homePath());
#endif
}

}  // namespace

QString asctime_text(std::time_t t) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime when = QDateTime::fromSecsSinceEpoch(t);
    const QDate d = when.date();
    return QStringLiteral("%1 %2 %3 %4 %5\n")
        .arg(QLatin1String(days[d.dayOfWeek() - 1]), QLatin1String(months[d.month() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char(' '))
        .arg(when.toString(QStringLiteral("HH:mm:ss")))
        .arg(d.year());
}

TF_Schedule::TF_Schedule(Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("F_Schedule"));
    setWindowTitle(QStringLiteral("Set Schedule"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label("Create schedule for repeated data acquisition", this));

    auto* length = new QHBoxLayout;
    length->addWidget(label("Sample Length", this));
    E_RunFor = named<QLineEdit>("E_RunFor", QStringLiteral("1"), this);
    length->addWidget(E_RunFor);
    PD_TimeUnits = named<QComboBox>("PD_TimeUnits", this);
    PD_TimeUnits->addItems({QStringLiteral("hours"), QStringLiteral("minutes")});
    PD_TimeUnits->setCurrentIndex(0);
    length->addWidget(PD_TimeUnits);
    length_ = new NumberField(E_RunFor, length_rule(true), 1);
    connect(PD_TimeUnits, &QComboBox::currentIndexChanged, this,
            [this] { length_->set_rule(length_rule(in_hours())); });
    layout->addLayout(length);

    layout->addWidget(label("Save file location:", this));
    auto* folder = new QHBoxLayout;
    E_SaveDir = named<QLineEdit>("E_SaveDir", initial_folder(), this);
    folder->addWidget(E_SaveDir);
    B_ChooseDir = named<QPushButton>("B_ChooseDir", QStringLiteral("..."), this);
    folder->addWidget(B_ChooseDir);
    layout->addLayout(folder);

    layout->addWidget(label("Filenames will be automatically generated.", this));
    layout->addWidget(label("There will be some delay between samples.", this));
    layout->addWidget(label("Only the most recent sample will be held in memory.", this));

    L_Set = named<QLabel>("L_Set", QString::fromLatin1(stop_at_text), this);
    L_TimeStopped = named<QLabel>("L_TimeStopped", this);
    L_Set->hide();
    L_TimeStopped->hide();
    layout->addWidget(L_Set);
    layout->addWidget(L_TimeStopped);

    // Set and Stop share one place; only one of them is ever shown. Cancel closes the dialog
    // and puts back what it showed when it was opened.
    auto* place = new QGridLayout;
    B_SetSchedule = named<QPushButton>("B_SetSchedule", QStringLiteral("Set Schedule"), this);
    B_StopSchedule = named<QPushButton>("B_StopSchedule", QStringLiteral("Stop Schedule"), this);
    B_Cancel = named<QPushButton>("B_Cancel", QStringLiteral("Cancel"), this);
    B_StopSchedule->hide();
    place->addWidget(B_SetSchedule, 0, 0);
    place->addWidget(B_StopSchedule, 0, 0);
    place->addWidget(B_Cancel, 0, 1);
    layout->addLayout(place);
    layout->addStretch();
    // Enter in an edit must not press a button (least of all open the folder browser).
    for (QPushButton* b : {B_ChooseDir, B_SetSchedule, B_StopSchedule, B_Cancel}) b->setAutoDefault(false);

    resize(269, 259);

    connect(B_ChooseDir, &QPushButton::clicked, this, vx::views::guarded(this, &TF_Schedule::A_ChooseDirExecute));
    connect(B_SetSchedule, &QPushButton::clicked, this, vx::views::guarded(this, &TF_Schedule::A_SetScheduleExecute));
    connect(B_StopSchedule, &QPushButton::clicked, this, vx::views::guarded(this, &TF_Schedule::A_StopScheduleExecute));
    connect(B_Cancel, &QPushButton::clicked, this, vx::views::guarded(this, &TF_Schedule::B_CancelClick));

    Timer1 = named<QTimer>("Timer1", this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, vx::views::guarded(this, &TF_Schedule::Timer1Timer));
    Timer1->start();
}

void TF_Schedule::showEvent(QShowEvent* e) {
    // Opening the dialog shows the stored folder; later activations (back from the folder
    // browser or another window) leave what the user typed or chose.
    if (!e->spontaneous()) {
        FormActivate();
        shown_ = {E_RunFor->text(), PD_TimeUnits->currentIndex(), E_SaveDir->text()};
    }
    QDialog::showEvent(e);
}

void TF_Schedule::B_CancelClick() {
    E_RunFor->setText(shown_.length);
    PD_TimeUnits->setCurrentIndex(shown_.units);
    E_SaveDir->setText(shown_.folder);
    recompute(clock());
    hide();
}

bool TF_Schedule::in_hours() const { return PD_TimeUnits->currentIndex() == 0; }

void TF_Schedule::FormActivate() {
    if (settings_ == nullptr) return;
    // "0" is what the settings hold when no folder was ever stored; the edit keeps its own then.
    const std::string& dir = settings_->repeatdir;
    if (dir.empty() || dir == "0") return;
    E_SaveDir->setText(QString::fromStdString(dir));
}

void TF_Schedule::Timer1Timer() { recompute(clock()); }

void TF_Schedule::recompute(std::time_t now) {
    period = period_of(length_->value(), in_hours());
    next_time = now + period;
    L_TimeStopped->setText(asctime_text(next_time));
    L_Set->show();
    L_TimeStopped->show();
}

void TF_Schedule::A_ChooseDirExecute() {
    const std::optional<QString> folder = dialogs_.choose_folder(QStringLiteral("Select Directory"));
    if (folder) E_SaveDir->setText(QDir::toNativeSeparators(*folder));
}

void TF_Schedule::A_SetScheduleExecute() {
    // Every save would fail at sea, hours later: the folder must be there now.
    const QString folder = E_SaveDir->text().trimmed();
    if (!QFileInfo(folder).isDir()) {
        dialogs_.message(QStringLiteral("The folder \"%1\" does not exist. Type or choose (\"...\") the folder the "
                                        "scheduled files are to be saved in.")
                             .arg(folder),
                         QStringLiteral("Set Schedule"));
        return;
    }
    if (!length_->acceptable()) {
        dialogs_.message(length_->problem() + QStringLiteral(" Type a sample length from ") +
                             length_rule(in_hours()).range_text + QLatin1Char('.'),
                         QStringLiteral("Set Schedule"));
        return;
    }
    if (settings_ != nullptr) {
        settings_->repeatdir = E_SaveDir->text().toStdString();
        try {
            settings_->save();
        } catch (const vx::Error& e) {
            dialogs_.message(QString::fromStdString(e.what()), QStringLiteral("Error writing file"));
        }
    }
    // The length as the edit holds it now: one typed less than a second ago would otherwise be
    // missed, as the timer stops here.
    recompute(clock());
    scheduled = true;
    Timer1->stop();
    B_SetSchedule->hide();
    B_StopSchedule->show();
    B_StopSchedule->raise();
    L_Set->setText(QString::fromLatin1(save_next_text));
}

void TF_Schedule::A_StopScheduleExecute() {
    Timer1->start();
    scheduled = false;
    B_SetSchedule->show();
    B_SetSchedule->raise();
    B_StopSchedule->hide();
    L_Set->setText(QString::fromLatin1(stop_at_text));
}

bool TF_Schedule::due(std::time_t now) {
    if (!scheduled || !(next_time < now)) return false;
    // The next sample ends one period from now, however late this test came.
    recompute(now);
    return true;
}

QString TF_Schedule::scheduled_name(const VXH_Data& data_set, const parent_reader& reader, const char* extension) const {
    const QString file =
        vx::app::meter_file_name(data_set.model(), reader.device ? reader.device->serial_number : 0,
                                 QDateTime::fromSecsSinceEpoch(clock()), QLatin1String(extension),
                                 vx::app::MeterNameForm::scheduled);
    const QString path = QDir::toNativeSeparators(QDir(E_SaveDir->text()).filePath(file));
    if (path.size() > max_name_length)
        throw vx::Error("The scheduled file name would be longer than " + std::to_string(max_name_length) +
                        " characters; choose a save folder with a shorter path.");
    return path;
}

std::pair<QString, QString> TF_Schedule::ScheduledSave(parent_reader& reader, VXH_Data& data_set,
                                                       const Worker& on_worker) {
    const auto write = [&](const std::function<void()>& w) { on_worker ? on_worker(w) : w(); };
    // Each name reads the clock itself, so the two may differ by a second.
    const QString bin = scheduled_name(data_set, reader, "bin");
    write([&] { reader.save_binary(bin.toStdString()); });
    const QString dat = scheduled_name(data_set, reader, "dat");
    write([&] { data_set.write_processed(dat.toStdString(), false, false); });
    return {bin, dat};
}

void TF_Schedule::ClearAcquired(parent_reader& reader, VXH_Data& data_set) {
    reader.clear_received();
    // Emptied in place: during acquisition these are the reader's samples, still shared.
    data_set.samples.clear();
    data_set.corrected_samples = {};
    // Continuous raw saving (the acquisition's RawTextStream) goes on from the list's first sample.
}
