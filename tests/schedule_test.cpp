// The schedule dialog: sample length, Set and Stop, the due test, the scheduled names and the
// save-and-forget of one sample, on a clock the tests set.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "event_wait.h"
#include "scripted_dialogs.h"
#include "raw_text_stream.h"
#include "replay.h"
#include "schedule_window.h"
#include "settings.h"
#include "simulator.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_data.h"
#include "vxh_reader.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Takes calendar numbers and turns them into what std::tm counts: years from 1900 and months from
// 0, so 2026 and 3 become 126 and 2. The result is in the time zone of the process, the same zone
// in which file names and stop times are expected below.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Minus one leaves it to mktime to find out whether summer time applies on that date; a fixed
    // 0 would shift summer dates by an hour in zones that have it.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Scripted answers, and a folder browser that takes the activation away while it is open, as a
// real one does.
class BrowsingDialogs : public ScriptedDialogs {
public:
    using ScriptedDialogs::ScriptedDialogs;
    // Runs inside choose_folder when set; left empty, the browser only gives its scripted answer.
    std::function<void()> while_choosing;
    std::optional<QString> choose_folder(const QString& caption, const QString& dir) override {
        // The hook comes before the answer, so any change of activation has begun by the time the
        // dialog receives the folder.
        if (while_choosing) while_choosing();
        return ScriptedDialogs::choose_folder(caption, dir);
    }
};

// Activation comes through the event loop, so the call waits until the window really has it. A
// failed ASSERT_TRUE in a void helper leaves only the helper: the test goes on, with the failure
// recorded.
void activate(QWidget* w) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(process_events_until([w] { return window_active(w); })) << w->metaObject()->className();
}

// Each test gets a new window, scripted dialogs and a clock it can move. The members the window
// works with stand before form, so they are built earlier and destroyed later than it.
class ScheduleTest : public ::testing::Test {
protected:
    vxtest::TempDir dir;
    QStringList failures;
    // Text handed to this callback is only collected here; TearDown turns a non-empty list into a
    // failure of the test. The list is declared before dialogs because the callback writes to it.
    BrowsingDialogs dialogs{[this](const QString& text) { failures << text; }};
    // Month, day, hour, minute and second all have one digit, so names and texts built from this
    // time show whether padding is right.
    std::time_t now = local_time(2026, 3, 5, 9, 7, 3);
    std::unique_ptr<TF_Schedule> form;

    void SetUp() override {
        form = std::make_unique<TF_Schedule>(dialogs);
        // The window calls this function whenever it needs the time, so assigning to now is enough
        // to move its clock.
        form->clock = [this] { return now; };
    }

    // The window goes first, while the dialogs it was given still exist. The list of failures is
    // looked at last, so that it takes in whatever was reported while the window closed and during
    // verify().
    void TearDown() override {
        form.reset();
        dialogs.verify();
        EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    }

    // A pointer, because a QSettings can be neither copied nor moved, and because reset() then
    // lets a test write the file and close the store at a chosen moment.
    std::unique_ptr<QSettings> ini(const std::string& path) {
        return std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
    }

    // Fills in the two controls only. The period and the stop time follow at the next tick or the
    // next click on Set, so a test has to cause one of them.
    void set_length(const char* text, int units) {
        form->PD_TimeUnits->setCurrentIndex(units);
        form->E_RunFor->setText(QString::fromLatin1(text));
    }

    // Builds the expected path with exactly one separator between folder and file, in the
    // platform's notation.
    QString in_folder(const std::string& folder, const char* file) {
        return QDir::toNativeSeparators(QString::fromStdString(folder + "/" + file));
    }
};

TEST_F(ScheduleTest, StartsNotScheduledWithTheDesignedControls) {
    EXPECT_EQ(form->objectName(), "F_Schedule");
    EXPECT_EQ(form->windowTitle(), "Set Schedule");
    EXPECT_TRUE(form->isHidden());
    EXPECT_FALSE(form->scheduled);
    EXPECT_EQ(form->E_RunFor->text(), "1");
    ASSERT_EQ(form->PD_TimeUnits->count(), 2);
    EXPECT_EQ(form->PD_TimeUnits->itemText(0), "hours");
    EXPECT_EQ(form->PD_TimeUnits->itemText(1), "minutes");
    EXPECT_EQ(form->PD_TimeUnits->currentIndex(), 0);
    EXPECT_EQ(form->E_SaveDir->text(), QDir::toNativeSeparators(QDir::homePath()));
    EXPECT_EQ(form->B_ChooseDir->text(), "...");
    EXPECT_EQ(form->B_SetSchedule->text(), "Set Schedule");
    EXPECT_EQ(form->B_StopSchedule->text(), "Stop Schedule");
    EXPECT_EQ(form->B_Cancel->text(), "Cancel");
    // isHidden() tells what was set on the button itself. isVisible() would be false for every
    // control here, since the window has not been shown.
    EXPECT_FALSE(form->B_SetSchedule->isHidden());
    EXPECT_TRUE(form->B_StopSchedule->isHidden());
    EXPECT_TRUE(form->L_Set->isHidden());
    EXPECT_TRUE(form->L_TimeStopped->isHidden());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 1000);
    QStringList texts;
    // The notes are searched for among all labels of the window, so the test depends neither on
    // their order nor on their names.
    for (const QLabel* l : form->findChildren<QLabel*>()) texts << l->text();
    for (const char* note : {"Create schedule for repeated data acquisition", "Sample Length", "Save file location:",
                             "Filenames will be automatically generated.", "There will be some delay between samples.",
                             "Only the most recent sample will be held in memory."})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(note))) << note;
}

TEST_F(ScheduleTest, PeriodFollowsTheLengthAndItsUnits) {
    struct Case {
        const char* text;
        int units;  // 0 hours, 1 minutes, -1 nothing selected
        std::int32_t period;
        bool refused;  // the length before it stays in use
    };
    // In order: each refused length keeps the one before it.
    const Case cases[] = {
        {"2", 1, 120, false},
        {"2", 0, 7200, false},
        {"abc", 0, 7200, true},
        {"", 0, 7200, true},
        {" 15 min", 0, 7200, true},
        {"1.5", 0, 5400, false},
        {"1,25", 1, 75, false},
        {"+3", -1, 180, false},
        // Shorter than a minute would write a file pair every few seconds.
        {"0", -1, 180, true},
        {"0.25", 1, 180, true},
        {"0,5", 1, 180, true},
        {"-3", 1, 180, true},
        {"1", 1, 60, false},
        {"0,02", 0, 72, false},
        {"99999999999999999999", 0, 72, true},
        {"8760", 0, 8760 * 3600, false},
    };
    // Either mark works as the decimal sign: "1.5" hours is 1.5 * 3600 = 5400 s and "1,25" minutes
    // is 75 s. With no unit selected the number counts as minutes, so "+3" gives 180. A quarter of
    // a minute would be 15 s, under the least period of 60, so 180 stays; "0,02" hours is 72 s and
    // passes. The last case, 8760 hours, equals 525600 minutes, the top of the range.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.units));
        set_length(c.text, c.units);
        // Calls the tick's handler directly, so no second has to pass between cases.
        form->Timer1Timer();
        EXPECT_EQ(form->period, c.period);
        // The mark on the edit has to go away again with the next accepted length, which is why it
        // is compared in the accepted cases too.
        EXPECT_EQ(form->E_RunFor->property("invalid").toBool(), c.refused);
        // A refused length does not stop the recomputation: the stop time is still set from the
        // clock, with the period kept from before.
        EXPECT_EQ(form->next_time, now + c.period);
        EXPECT_FALSE(form->L_Set->isHidden());
        EXPECT_FALSE(form->L_TimeStopped->isHidden());
    }
}

TEST_F(ScheduleTest, StopTimeIsShownAsAsctimeWritesIt) {
    struct Case {
        std::time_t clock;
        const char* length;
        int units;
        const char* shown;
    };
    // The day is padded with a space and the text ends with a line break, as asctime gives it. The
    // second case crosses midnight: 23:30 on 13 December plus 3600 s is 00:30 on the 14th, so
    // weekday and date must change as well.
    const Case cases[] = {
        {local_time(2026, 3, 5, 9, 7, 3), "2", 1, "Thu Mar  5 09:09:03 2026\n"},
        {local_time(2026, 12, 13, 23, 30, 0), "1", 0, "Mon Dec 14 00:30:00 2026\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The clock has to be set before the tick, which adds the period to the time it reads at
        // that moment.
        now = c.clock;
        set_length(c.length, c.units);
        form->Timer1Timer();
        EXPECT_EQ(form->L_TimeStopped->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(form->L_Set->text(), "Set the schedule now for the next save at:");
    }
}

TEST_F(ScheduleTest, TimerRecomputesOnItsOwn) {
    // The window's own timer, running every second, drives the recomputation: its tick is fired
    // here as the event loop would, on the test's clock, without waiting for the second to pass.
    ASSERT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 1000);
    set_length("2", 1);
    ASSERT_TRUE(form->L_TimeStopped->isHidden());
    // The signal is fired by its name because QTimer keeps timeout private and outside code cannot
    // emit it. The slot connected to it runs within this call, so the labels can be checked right
    // after.
    ASSERT_TRUE(QMetaObject::invokeMethod(form->Timer1, "timeout"));
    EXPECT_FALSE(form->L_TimeStopped->isHidden());
    EXPECT_EQ(form->period, 120);
    EXPECT_EQ(form->next_time, now + 120);
    // As long as nothing is scheduled the stop time moves along with the clock: 30 s later it is
    // again 120 s ahead, not 90.
    now += 30;
    ASSERT_TRUE(QMetaObject::invokeMethod(form->Timer1, "timeout"));
    EXPECT_EQ(form->next_time, now + 120);
}

// Setting the schedule stops Timer1, whose ticks would otherwise keep pushing the stop time ahead
// of the clock so that it was never reached. Stopping the schedule starts the timer again.
TEST_F(ScheduleTest, SetFreezesTheTimeAndStopStartsItAgain) {
    set_length("5", 0);
    form->Timer1Timer();
    // Typed after the last tick: Set takes it as the edit holds it.
    set_length("2", 1);
    // The folder is still the home folder shown at the start, and Set accepts only a folder that
    // exists.
    form->B_SetSchedule->click();
    EXPECT_TRUE(form->scheduled);
    EXPECT_FALSE(form->Timer1->isActive());
    // The tick had made the period 18000 s from 5 hours; 120 proves that Set reads the edits once
    // more.
    EXPECT_EQ(form->period, 120);
    EXPECT_EQ(form->next_time, now + 120);
    EXPECT_TRUE(form->B_SetSchedule->isHidden());
    EXPECT_FALSE(form->B_StopSchedule->isHidden());
    EXPECT_EQ(form->L_Set->text(), "The timer will save next at:");
    EXPECT_FALSE(form->L_Set->isHidden());
    EXPECT_EQ(form->L_TimeStopped->text(), asctime_text(now + 120));

    form->B_StopSchedule->click();
    EXPECT_FALSE(form->scheduled);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_FALSE(form->B_SetSchedule->isHidden());
    EXPECT_TRUE(form->B_StopSchedule->isHidden());
    EXPECT_EQ(form->L_Set->text(), "Set the schedule now for the next save at:");
}

TEST_F(ScheduleTest, SetStoresTheFolderInTheSettings) {
    const std::string path = dir.write("v.ini", "[General]\n");
    const std::string casts = dir.path("casts");
    // Set refuses a folder that is not there, so it is made first.
    std::filesystem::create_directory(casts);
    auto store = ini(path);
    reg settings(store.get());
    settings.load();
    form->set_settings(&settings);
    form->E_SaveDir->setText(QString::fromStdString(casts));
    form->B_SetSchedule->click();
    EXPECT_TRUE(form->scheduled);
    EXPECT_EQ(settings.repeatdir, casts);
    // Destroying the store writes it to disk. Reading the file through a new store and a new reg
    // shows that the folder was kept in the file and not just in the field.
    store.reset();
    auto again = ini(path);
    reg back(again.get());
    back.load();
    EXPECT_EQ(back.repeatdir, casts);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ScheduleTest, SetRefusesAFolderThatIsNotThereAndALengthThatIsRefused) {
    const std::string path = dir.write("v.ini", "[General]\n");
    auto store = ini(path);
    reg settings(store.get());
    settings.load();
    form->set_settings(&settings);
    form->E_SaveDir->setText(QString::fromStdString(dir.path("no_such_folder")));
    // One answer for each of the two refused clicks below, in the order of the clicks.
    dialogs.answer_message(QMessageBox::Ok).answer_message(QMessageBox::Ok);
    form->B_SetSchedule->click();
    // The folder is a good one now, so the second refusal can come only from the length: "0,5"
    // minutes is 30 s.
    form->E_SaveDir->setText(QString::fromStdString(dir.path("")));
    set_length("0,5", 1);
    form->B_SetSchedule->click();
    EXPECT_FALSE(form->scheduled);
    EXPECT_FALSE(form->B_SetSchedule->isHidden());
    // The second click had a usable folder, and still nothing was stored: a refused Set leaves the
    // settings alone, whichever of its checks fails.
    EXPECT_FALSE(store->contains("repeatdir"));
    // Stops the test here when a message is missing, because the lines below index the list.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(dialogs.messages()[0].text.contains("no_such_folder\" does not exist"))
        << dialogs.messages()[0].text.toStdString();
    EXPECT_EQ(dialogs.messages()[1].text,
              "0,5 is outside 1 to 525600 minutes. Type a sample length from 1 to 525600 minutes.");
}

TEST_F(ScheduleTest, SettingsThatCannotBeWrittenAreReportedAndTheScheduleIsSetAnyway) {
    // A folder that is a file cannot hold the store, whoever runs the test.
    auto store = ini(dir.write("not_a_folder", "x") + "/v.ini");
    reg settings(store.get());
    settings.load();
    form->set_settings(&settings);
    const QString casts = QString::fromStdString(dir.path(""));
    form->E_SaveDir->setText(casts);
    // Set reports the failed write in a message box, which needs its scripted answer.
    dialogs.answer_message(QMessageBox::Ok);
    form->B_SetSchedule->click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Unable to write to registry!");
    EXPECT_EQ(dialogs.messages()[0].caption, "Error writing file");
    EXPECT_TRUE(form->scheduled);
    EXPECT_FALSE(form->B_StopSchedule->isHidden());
    // The chosen folder stays in the settings object even though the store could not take it.
    EXPECT_EQ(settings.repeatdir, casts.toStdString());
}

TEST_F(ScheduleTest, DueTestSavesOnlyOncePastTheStopTime) {
    set_length("2", 1);
    form->Timer1Timer();
    // Clicking Set works the stop time out anew, but the test's clock stands still, so this value
    // holds after the click too.
    const std::time_t stop = form->next_time;
    // Well past the stop time, yet without a schedule nothing is due, and the call must not move
    // next_time either.
    EXPECT_FALSE(form->due(stop + 500)) << "not scheduled";
    EXPECT_EQ(form->next_time, stop);

    form->B_SetSchedule->click();
    EXPECT_FALSE(form->due(stop - 1));
    // The comparison is strict: at the stop time itself nothing is saved, one second later it is.
    EXPECT_FALSE(form->due(stop)) << "due only once the stop time is earlier than now";
    EXPECT_EQ(form->next_time, stop);
    EXPECT_EQ(form->L_TimeStopped->text(), asctime_text(stop));

    // Long after the stop time (acquisition was off): one save, and the next a period from now.
    const std::time_t late = stop + 1000;
    // A true result also moves the stop time to the given time plus the period. 1000 s late is
    // more than eight periods of 120 s, yet the missed ones are not made up for: the next stop is
    // late + 120, so asking again at the same time gives false.
    EXPECT_TRUE(form->due(late));
    EXPECT_EQ(form->next_time, late + 120);
    EXPECT_EQ(form->L_TimeStopped->text(), asctime_text(late + 120));
    EXPECT_FALSE(form->due(late));
    EXPECT_FALSE(form->due(late + 120));
    EXPECT_TRUE(form->due(late + 121));
    EXPECT_TRUE(form->scheduled);
}

// With a period of 0, or of the 15 s that "0.25" minutes would make, saves would follow each other
// almost without pause. The valid length set before has to stay in force instead.
TEST_F(ScheduleTest, ARefusedLengthNeverMakesASaveEverySecond) {
    for (const char* text : {"none", "0", "0.25"}) {
        SCOPED_TRACE(text);
        set_length("2", 1);
        form->Timer1Timer();
        set_length(text, 1);
        form->Timer1Timer();
        EXPECT_EQ(form->period, 120);
        // Called as a plain method, with no schedule set; the next round then begins again with a
        // valid length of two minutes.
        form->A_StopScheduleExecute();
    }
    form->E_SaveDir->setText(QString::fromStdString(dir.path("")));
    set_length("1", 1);
    form->B_SetSchedule->click();
    ASSERT_TRUE(form->scheduled);
    // With one minute the stop time is now + 60. At +60 it is only reached, at +61 it is past, and
    // that save moves it to +121, so +62 is quiet again.
    const std::vector<std::pair<std::time_t, bool>> ticks = {
        {now, false}, {now + 1, false}, {now + 2, false}, {now + 60, false}, {now + 61, true}, {now + 62, false}};
    // The ticks have to run in this order, since a true result of due() changes what the later
    // ones are compared with.
    for (const auto& [t, saves] : ticks) EXPECT_EQ(form->due(t), saves) << "at +" << t - now;
}

TEST_F(ScheduleTest, NamesCarryModelSerialAndTheClockTime) {
    const std::string folder = dir.path("casts");
    struct Case {
        int file_type;
        std::int32_t serial;
        std::time_t clock;
        const char* extension;
        const char* file;
    };
    // The file type picks the prefix: 1 gives vxh, 2 gives vxn, and the other values tried, 0 and
    // 5, give vxx. The serial number is filled with zeros to three digits, so 7 becomes 007, while
    // 1234 keeps its four. Year, month, day, hour, minute and second follow without separators.
    const Case cases[] = {
        {1, 7, local_time(2026, 3, 5, 9, 7, 3), "bin", "vxh007_20260305090703.bin"},
        {2, 1234, local_time(2026, 3, 5, 9, 7, 3), "dat", "vxn1234_20260305090703.dat"},
        {0, 42, local_time(2026, 11, 30, 10, 59, 59), "dat", "vxx042_20261130105959.dat"},
        {5, 0, local_time(2027, 1, 1, 0, 0, 0), "bin", "vxx000_20270101000000.bin"},
    };
    // A folder typed with a slash at its end must give the same path as one without, not a doubled
    // slash.
    for (const std::string& shown : {folder, folder + "/"}) {
        form->E_SaveDir->setText(QString::fromStdString(shown));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " in " + shown);
            VXH_Data data;
            data.file_type = c.file_type;
            parent_reader reader;
            reader.device->serial_number = c.serial;
            now = c.clock;
            EXPECT_EQ(form->scheduled_name(data, reader, c.extension), in_folder(folder, c.file));
        }
    }
}

TEST_F(ScheduleTest, NamesLongerThan1023CharactersAreRefused) {
    VXH_Data data;
    data.file_type = 1;
    parent_reader reader;
    reader.device->serial_number = 7;
    const QString file = QStringLiteral("vxh007_20260305090703.bin");
    // "/" + folder + "/" + file
    const QString fits = QLatin1Char('/') + QString(1023 - 2 - file.size(), u'd');
    // The file name has 25 characters, so the folder is a slash and 1023 - 2 - 25 = 996 letters.
    // Folder 997, separator 1 and name 25 add up to exactly 1023. The folder need not exist, as
    // only the text is built.
    form->E_SaveDir->setText(fits);
    EXPECT_EQ(form->scheduled_name(data, reader, "bin").size(), 1023);
    // One letter more makes 1024, and the name is refused instead of being cut short.
    form->E_SaveDir->setText(fits + u'd');
    EXPECT_THAT([&] { form->scheduled_name(data, reader, "bin"); },
                ThrowsMessage<vx::Error>(StrEq("The scheduled file name would be longer than 1023 characters; choose a "
                                               "save folder with a shorter path.")));
}

// A hyperspectral meter's reader with a few packets of the simulated meter fed to it, and a data
// set sharing its samples as the acquisition loop does.
struct Acquired {
    vxh_reader reader;
    VXH_Data data;
    // A copy of everything fed so far, from the first packet on: the expected content of
    // reader.received and of the saved stream.
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<MeterSimulator> sim;

    // The order matters: the device file fills reader.device, from which both the data set and the
    // simulator are set up, and the sample list is shared before the first packets are fed, so
    // that data sees what the reader decodes.
    Acquired(const vxtest::TempDir& dir, long serial) {
        auto meter = vx::synth::hyperspectral_meter(6);
        meter.serial = serial;
        reader.load_devfile(dir.write("meter.dev", vx::synth::devfile_text(meter)));
        adopt_device(data, *reader.device);
        data.samples.share(reader.samples);
        sim = std::make_unique<MeterSimulator>(*reader.device, SimOptions{});
        feed(5);
    }
    // Gathers the packets into one block and hands it over in a single call, so the reader has to
    // find the packet borders itself.
    void feed(int packets) {
        std::vector<std::uint8_t> more;
        for (int i = 0; i < packets; ++i) sim->next_packet(more);
        reader.feed(more.data(), static_cast<long>(more.size()));
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
};

TEST_F(ScheduleTest, ScheduledSaveWritesTheStreamAndTheProcessedText) {
    Acquired run(dir, 7);
    ASSERT_EQ(run.data.samples.size(), 4u);  // the last packet waits for the next sync
    const std::string folder = dir.path("casts");
    std::filesystem::create_directory(folder);
    form->E_SaveDir->setText(QString::fromStdString(folder));
    // The clock passes a second boundary between the two names.
    const std::time_t first = now;
    int reads = 0;
    // Each reading of the clock is one second later than the one before. The first names the .bin
    // file, ending in 03, the second the .dat file, ending in 04, so each name must carry its own
    // time.
    form->clock = [&] { return first + reads++; };

    const auto written = form->ScheduledSave(run.reader, run.data);

    const std::string bin = folder + "/vxh007_20260305090703.bin";
    const std::string dat = folder + "/vxh007_20260305090704.dat";
    EXPECT_EQ(written.first.toStdString(), bin);
    EXPECT_EQ(written.second.toStdString(), dat);
    const std::string stream = vxtest::read_file(bin);
    // The stream file has to match the received bytes one for one, including the last packet,
    // which is not a sample yet.
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.end()), run.bytes);
    EXPECT_EQ(vxtest::read_lines(dat).at(0), "Output of vxh/vxn data");
    VXH_Data back;
    back.load(dat, false);
    ASSERT_EQ(back.samples.size(), run.data.samples.size());
    for (std::size_t n = 0; n < back.samples.size(); ++n) {
        EXPECT_EQ(back.samples[n].time_ms, run.data.samples[n].time_ms);
        ASSERT_EQ(back.samples[n].a.size(), run.data.samples[n].a.size());
        // The values went through decimal text, so they are compared within 1e-8, while the times
        // above must come back exactly.
        for (std::size_t i = 0; i < back.samples[n].a.size(); ++i)
            EXPECT_NEAR(back.samples[n].a[i], run.data.samples[n].a[i], 1e-8) << n << " " << i;
    }
    EXPECT_EQ(run.reader.received.size(), run.bytes.size()) << "saving forgets nothing";
}

TEST_F(ScheduleTest, ScheduledSaveFailuresReachTheCaller) {
    Acquired run(dir, 1234);
    struct Case {
        QString folder;
        const char* text;
        const char* reason;  // after the file's name on the second line; null: no second line
    };
    // The two cases fail at different stages. In the first the name is built and opening the file
    // fails, so a second line gives the path and the system's reason. In the second 1100 letters
    // are already too many for a name, and no file is tried.
    const Case cases[] = {
        {QString::fromStdString(dir.path("no-such-folder")), "Unable to open file for saving.", ": No such file or directory"},
        {QLatin1Char('/') + QString(1100, u'd'),
         "The scheduled file name would be longer than 1023 characters; choose a save folder with a shorter path.",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        form->E_SaveDir->setText(c.folder);
        if (c.reason)
            EXPECT_THAT([&] { form->ScheduledSave(run.reader, run.data); },
                        ThrowsMessage<vx::Error>(::testing::AllOf(
                            ::testing::StartsWith(std::string(c.text) + "\n" + dir.path("no-such-folder/")),
                            ::testing::EndsWith(c.reason))));
        else
            EXPECT_THAT([&] { form->ScheduledSave(run.reader, run.data); },
                        ThrowsMessage<vx::Error>(StrEq(c.text)));
        // A failed save must leave the sample as it was, the raw bytes as well as the decoded
        // list, so that nothing acquired is lost.
        EXPECT_EQ(run.reader.received.size(), run.bytes.size());
        EXPECT_EQ(run.data.samples.size(), 4u);
    }
}

TEST_F(ScheduleTest, ClearAcquiredForgetsTheSampleAndAcquisitionGoesOn) {
    Acquired run(dir, 7);
    const std::string raw = dir.path("raw.txt");
    // Writes the first samples before the clearing, so the stream has already counted lines of a
    // list that is about to become empty.
    vx::core::RawTextStream raw_file(raw, run.data);
    raw_file.append(run.data);
    // Gives the corrected list some content, without which its clearing below would prove nothing.
    run.data.fill_corrected_samples();
    ASSERT_FALSE(run.data.corrected_samples.empty());
    // Before commit() the lines are found under written_path(); the count at the end reads raw
    // itself, after the commit.
    const std::size_t lines_before = vxtest::read_lines(raw_file.written_path()).size();

    TF_Schedule::ClearAcquired(run.reader, run.data);
    EXPECT_TRUE(run.reader.received.empty());
    EXPECT_TRUE(run.reader.packets.empty());
    EXPECT_TRUE(run.reader.samples.empty());
    EXPECT_EQ(run.reader.lost_count, 0);
    EXPECT_TRUE(run.data.samples.empty());
    EXPECT_TRUE(run.data.corrected_samples.empty());
    // Still one list: what the reader decodes next, the data set holds.
    EXPECT_TRUE(run.data.samples.shares_with(run.reader.samples));

    // The framing starts afresh mid-stream: the next packets decode, and continuous raw saving
    // writes them although the list is shorter than before.
    const std::size_t fed = run.bytes.size();
    run.feed(3);
    EXPECT_EQ(run.reader.received.size(), run.bytes.size() - fed);
    EXPECT_EQ(run.reader.lost_count, 0);
    // Three packets give two samples, since the last one again waits for the sync after it.
    ASSERT_EQ(run.data.samples.size(), 2u);
    raw_file.append(run.data);
    raw_file.commit();
    // Exactly the two new samples are added: the earlier lines stay, and none is written twice.
    EXPECT_EQ(vxtest::read_lines(raw).size(), lines_before + 2);
}

TEST_F(ScheduleTest, OpeningShowsTheStoredFolderAndATypedOneStays) {
    struct Case {
        const char* stored;  // null: no value in the store
        QString shown;
    };
    const Case cases[] = {
        {"/data/casts", QStringLiteral("/data/casts")},
        // A folder never stored reads as "0"; the edit keeps its own text then.
        {nullptr, QStringLiteral("/kept")},
        {"0", QStringLiteral("/kept")},
    };
    QWidget other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        auto store = ini(dir.write("v.ini", c.stored ? std::string("[General]\nrepeatdir=") + c.stored + "\n" : ""));
        reg settings(store.get());
        settings.load();
        form->set_settings(&settings);
        // Set before the window opens, so that a case without a usable stored folder shows that
        // this text was left alone.
        form->E_SaveDir->setText("/kept");
        activate(form.get());
        EXPECT_EQ(form->E_SaveDir->text(), c.shown);
        // What the user types stays when another window takes the activation and gives it back.
        form->E_SaveDir->clear();
        QTest::keyClicks(form->E_SaveDir, "/typed/here");
        // Takes the activation away and gives it back while the dialog stays open. Only the
        // opening may load the stored folder, not every activation.
        activate(&other);
        activate(form.get());
        EXPECT_EQ(form->E_SaveDir->text(), "/typed/here");
        // Hiding ends this opening, so the next round's activation counts as a new one and loads
        // its folder. The settings are detached because store and settings are destroyed at the
        // end of the round while the window lives on.
        form->hide();
        form->set_settings(nullptr);
    }
}

TEST_F(ScheduleTest, CancelClosesAndPutsBackWhatTheDialogShowedWhenOpened) {
    set_length("2", 1);
    form->E_SaveDir->setText("/data/casts");
    // The values set above are in place before this line because the opening is when the dialog
    // notes what Cancel has to restore.
    activate(form.get());
    form->E_RunFor->setText("7");
    form->PD_TimeUnits->setCurrentIndex(0);
    form->E_SaveDir->setText("/elsewhere");
    form->B_Cancel->click();
    EXPECT_TRUE(form->isHidden());
    EXPECT_FALSE(form->scheduled);
    EXPECT_EQ(form->E_RunFor->text(), "2");
    EXPECT_EQ(form->PD_TimeUnits->currentIndex(), 1);
    EXPECT_EQ(form->E_SaveDir->text(), "/data/casts");
    // The period goes back together with the edits: 2 minutes are 120 s, where the abandoned 7
    // hours would be 25200.
    EXPECT_EQ(form->period, 120);
}

TEST_F(ScheduleTest, ChosenFolderSurvivesTheReturnFromTheBrowser) {
    auto store = ini(dir.write("v.ini", "[General]\nrepeatdir=/data/casts\n"));
    reg settings(store.get());
    settings.load();
    form->set_settings(&settings);
    activate(form.get());
    ASSERT_EQ(form->E_SaveDir->text(), "/data/casts");

    QWidget browser;
    // The dialog is active again only after the browser has returned, as with a real one.
    dialogs.while_choosing = [&] {
        // Waits until the other window really is active, so the dialog has lost the activation
        // before the folder is returned.
        activate(&browser);
        browser.hide();
        // Only asks for the activation. It arrives when events are processed after the click, by
        // which time the picked folder is in the edit and must not be replaced by the stored
        // /data/casts.
        form->activateWindow();
    };
    dialogs.answer_folder(QStringLiteral("/data/picked"));
    form->B_ChooseDir->click();
    ASSERT_TRUE(process_events_until([&] { return window_active(form.get()); }));
    EXPECT_EQ(form->E_SaveDir->text(), QDir::toNativeSeparators("/data/picked"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, "Select Directory");
    EXPECT_EQ(dialogs.shown()[0].detail, QString());

    // Cancelled: the edit stays as it was.
    dialogs.while_choosing = nullptr;
    // No folder is the answer of a cancelled browser.
    dialogs.answer_folder(std::nullopt);
    form->B_ChooseDir->click();
    EXPECT_EQ(form->E_SaveDir->text(), QDir::toNativeSeparators("/data/picked"));
}

}  // namespace
