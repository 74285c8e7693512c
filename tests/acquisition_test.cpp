// Live acquisition on the real main window: the built-in simulated meter (port 0) or a meter
// on a pseudo-terminal, scripted dialogs, real files, and a clock the test moves.

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidgetAction>
#include <QStatusBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <deque>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/resource.h>

#include "acquisition_dialogs.h"
#include "acquisition_panel.h"
#include "numfmt.h"
#include "plot.h"
#include "plot_windows.h"
#include "postprocess_frame.h"
#include "pty.h"
#include "realtime_frame.h"
#include "recovery_capture.h"
#include "replay.h"
#include "schedule_window.h"
#include "serial.h"
#include "settings.h"
#include "shell_support.h"
#include "simulator.h"
#include "spectral_view.h"
#include "time_view.h"
#include "utc_time.h"
#include "view_test_host.h"
#include "vxh_reader.h"
#include "vxn_reader.h"
#include "workspace.h"
#include "fdata_window.h"
#include "linked_port.h"
#include "held_pipe.h"
#include "nc_read.h"
#include "run_command.h"

namespace {

// Runs acquisitions from Start to Stop and compares the samples in memory, the texts shown and the
// files written, which are loaded back with VXH_Data::load. Two clocks are under test control:
// clock gives the controller its time for timeouts, and meter_seconds paces the simulated meter.
// Answers to dialogs are queued before the step that asks for them, and ticks then bring bytes
// from the meter to the reader and samples to the data set. SerialAcquisitionTest sends the
// packets itself over a pseudo-terminal, and a last kind of test runs the controller with a
// recording panel in place of the window.
const QString meter = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/vxh_meter.dev");
const QString nine_meter = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/vxn_meter.dev");

// Both lists of samples: a data set's, or the simulated meter's truth.
template <class Got, class Want>
void expect_spectra(const Got& got, const Want& want, double tolerance) {
    // got may be shorter, because the meter's truth can include a packet that is not decoded yet;
    // a caller that needs equal lengths checks them itself. An ASSERT here leaves this helper but
    // not the test that called it.
    ASSERT_LE(got.size(), want.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
        ASSERT_EQ(got[n].a.size(), want[n].a.size()) << n;
        for (std::size_t k = 0; k < got[n].a.size(); ++k) {
            EXPECT_NEAR(got[n].a[k], want[n].a[k], tolerance) << n << " a" << k;
            EXPECT_NEAR(got[n].c[k], want[n].c[k], tolerance) << n << " c" << k;
        }
    }
}

using vxtest::Pty;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

class AcquisitionTest : public ShellTest {
protected:
    // Whole seconds, moved by the tests alone, so a timeout can be tried exactly at its limit and
    // one second past it.
    std::time_t clock = 1'000'000;
    double meter_seconds = 0;  // the simulated meter's own clock

    static StartOptions demo_options() {
        StartOptions options;
        options.demo = true;
        return options;
    }

    StartOptions on_test_clock(StartOptions options = {}) {
        // The lambda reads the member at each call, so later steps of meter_seconds reach a meter
        // that was opened before them.
        options.meter_clock = [this] { return meter_seconds; };
        return options;
    }

    // The computer's clock as UTC, running with the simulated meter's.
    static constexpr vx::core::UtcMs utc_base = 1'798'000'000'000;
    vx::core::UtcMs utc_of_meter_clock() const { return utc_base + std::llround(meter_seconds * 1000.0); }

    void start_with(const QString& device, int port, const std::string& settings = "", StartOptions options = {}) {
        start(settings, on_test_clock(std::move(options)));
        main->acquisition->now = [this] { return clock; };
        main->acquisition->utc_clock = [this] { return utc_of_meter_clock(); };
        main->Fr_RealTime1->E_Device->setText(device);
        main->Fr_RealTime1->UD_Port->set_position(port);
    }

    bool running() const { return main->acquisition->acq_state() == AcquisitionController::running; }

    // Ticks as the window's timer does, the simulated meter's clock a tenth of a second on at
    // each, until done(). Bytes on a pseudo-terminal arrive when the kernel hands them over, so
    // the loop yields between ticks; a run that never gets there fails after many ticks.
    template <class Done>
    bool tick_until(Done done) {
        // 20000 ticks of 0.1 s are 2000 s of the meter's time but no time at all on clock, so this
        // loop cannot set off a timeout of the controller by itself.
        for (int i = 0; i < 20000 && !done(); ++i) {
            meter_seconds += 0.1;
            QCoreApplication::processEvents();
            main->acquisition->Timer1Timer();
            std::this_thread::yield();
        }
        // Asked once more, since the last tick allowed may be the one that got there.
        return done();
    }
};

TEST_F(AcquisitionTest, RunSavesEverySampleAndStopKeepsTheMetersCalibration) {
    start_with(meter, 0);
    const QString raw = QString::fromStdString(dir.path("run.dat"));
    dialogs.answer_save(raw);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    EXPECT_FALSE(main->commands->A_Start->isEnabled());
    EXPECT_FALSE(main->PageControl1->isTabEnabled(TF_Main::tab_post_processing));
    EXPECT_EQ(main->Fr_RealTime1->L_FacCalTemp->text(), "Device File Calibration Temp: 21.3");
    const vx::core::UtcMs started = utc_of_meter_clock();
    ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 30; }));
    // The meter sends its first packet one interval after Start. The reader takes a packet once
    // the next one begins, and the tick that reads that comes at most 0.1 s later: the first
    // sample is dated by the clock to within an interval and a tick, never before it was sent.
    ASSERT_TRUE(main->data->start_utc);
    const auto interval = static_cast<vx::core::UtcMs>(main->data->samples[1].time_ms - main->data->samples[0].time_ms);
    EXPECT_GE(*main->data->start_utc, started + interval);
    EXPECT_LE(*main->data->start_utc, started + 2 * interval + 100);

    // The proposed name: model letter, serial number and the clock as it reads.
    const auto& save = dialogs.shown().back();
    EXPECT_TRUE(QRegularExpression("^vxh_291_\\d{14}\\.dat$").match(save.detail).hasMatch()) << save.detail.toStdString();
    EXPECT_EQ(main->acquisition->save_file_name(), raw);
    EXPECT_EQ(main->windowTitle(), "SIMULATED METER - " + raw);
    EXPECT_TRUE(main->Fr_RealTime1->L_SizeOfFile->text().startsWith("File size: "));
    // The recovery capture sits beside the file and holds every byte read so far.
    const std::string capture = dir.path("run.recovery.bin");
    EXPECT_EQ(std::filesystem::file_size(capture), main->reader->received.size());

    main->commands->A_Stop->trigger();
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
    EXPECT_EQ(main->Fr_PostProcess1->E_VXHFile->text(), raw);
    const VXH_Data& d = *main->data;
    EXPECT_EQ(d.samples.size(), main->reader->samples.size());
    EXPECT_FLOAT_EQ(static_cast<float>(d.factory_cal_temp), 21.3f);
    EXPECT_EQ(d.serial_number, 291);
    EXPECT_FALSE(std::filesystem::exists(capture));  // saved whole: no longer needed

    VXH_Data back;
    back.load(raw.toStdString(), false);
    ASSERT_EQ(back.samples.size(), d.samples.size());
    EXPECT_EQ(back.samples.back().time_ms, d.samples.back().time_ms);
    EXPECT_EQ(back.start_utc, d.start_utc);
}

// A capture already beside the chosen name is an earlier run's that never ended: the new run's
// capture takes a number and the earlier one is left as it was.
TEST_F(AcquisitionTest, AnEarlierRunsCaptureBesideTheFileIsKept) {
    const std::string earlier = dir.write("run.recovery.bin", std::string(5000, 'e'));
    const QString raw = QString::fromStdString(dir.path("run.dat"));
    start_with(meter, 0);
    dialogs.answer_save(raw);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return main->work.run_state() == vx::app::RunState::recording; }));
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() >= 20; }));
    EXPECT_EQ(vxtest::read_file(earlier), std::string(5000, 'e'));
    const std::string capture = dir.path("run.recovery-2.bin");
    ASSERT_TRUE(std::filesystem::exists(capture));
    EXPECT_EQ(std::filesystem::file_size(capture), main->reader->received.size());
    main->commands->A_Stop->trigger();
    EXPECT_FALSE(std::filesystem::exists(capture));  // saved whole: no longer needed
    EXPECT_EQ(vxtest::read_file(earlier), std::string(5000, 'e'));
}

// The run's raw text file is made beside its name under a name no one can guess, through no
// link planted at the old guessed name, and takes its name at Stop, whole, with the mode of the
// file it replaces; a link put in its place during the run is replaced, not followed.
TEST_F(AcquisitionTest, TheRawFileTakesItsNameAtStopWholeAndThroughNoLink) {
    namespace fs = std::filesystem;
    const std::string raw = dir.path("run.dat");
    const std::string victim = dir.write("victim", "precious"), victim2 = dir.write("victim2", "precious too");
    { std::ofstream(raw) << "an earlier run"; }
    fs::permissions(raw, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(victim, raw + ".part");

    start_with(meter, 0);
    dialogs.answer_save(QString::fromStdString(raw));  // the dialog asks, the earlier run's file may be replaced
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 30; }));
    const std::vector<std::string> partial = vxtest::partial_files(raw);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(main->acquisition->recording_path().toStdString(), partial[0]);
    EXPECT_FALSE(fs::is_symlink(partial[0]));
    EXPECT_EQ(vxtest::read_file(raw), "an earlier run");  // until Stop, the earlier file stays
    EXPECT_GT(vxtest::read_lines(partial[0]).size(), 30u);  // each tick's lines are on the disk

    // Someone swaps the name for a link while the run goes on.
    fs::remove(raw);
    fs::create_symlink(victim2, raw);
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() >= 60; }));
    main->commands->A_Stop->trigger();
    // Asked once, by the save dialog: the run does not ask again.
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].replace_asked);

    EXPECT_EQ(vxtest::read_file(victim), "precious");
    EXPECT_EQ(vxtest::read_file(victim2), "precious too");
    EXPECT_EQ(fs::read_symlink(raw + ".part"), victim);
    ASSERT_FALSE(fs::is_symlink(raw));
    EXPECT_TRUE(vxtest::partial_files(raw).empty());
    EXPECT_EQ(fs::status(raw).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    VXH_Data back;
    back.load(raw, false);
    ASSERT_EQ(back.samples.size(), main->data->samples.size());
    EXPECT_EQ(back.samples.back().time_ms, main->data->samples.back().time_ms);
}

// Closing the window during a run ends the program as Stop ends the run: the raw text file and
// the UTC index beside it take their names, nothing is left beside them, and the index read
// back with the file dates every sample by the UTC at which it decoded.
TEST_F(AcquisitionTest, ClosingTheWindowDuringARunFinishesTheRawFileAndItsUtcIndex) {
    const std::string raw = dir.path("run.dat"), index = dir.path("run.utc");
    start_with(meter, 0);
    dialogs.answer_save(QString::fromStdString(raw));
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    std::vector<vx::core::UtcMs> received;  // the UTC of the tick at which each sample decoded
    ASSERT_TRUE(tick_until([&] {
        while (received.size() < main->data->samples.size()) received.push_back(utc_of_meter_clock());
        return running() && main->data->samples.size() >= 40;
    }));
    std::vector<double> meter_ms;
    for (std::size_t n = 0; n < main->data->samples.size(); ++n) meter_ms.push_back(main->data->samples[n].time_ms);
    ASSERT_EQ(vxtest::partial_files(index).size(), 1u);  // being written beside its name
    ASSERT_FALSE(std::filesystem::exists(index));
    // What the port delivered, decoded whole by a reader of its own: every sample is in the file.
    std::vector<std::uint8_t> stream;
    main->reader->received.for_each_piece(0, [&](const std::uint8_t* b, std::size_t n) { stream.insert(stream.end(), b, b + n); });
    vxh_reader whole;
    whole.load_devfile(meter.toStdString());
    whole.decode_whole(stream.data(), stream.size(), 1);

    main->close();
    EXPECT_FALSE(main->isVisible());
    main = nullptr;
    app.reset();  // what the program does once its event loop returns

    EXPECT_TRUE(vxtest::partial_files(raw).empty());
    EXPECT_TRUE(vxtest::partial_files(index).empty());
    ASSERT_TRUE(std::filesystem::is_regular_file(index));
    VXH_Data back;
    back.load(raw, false);
    // The samples of the last tick, and the last packet if it arrived whole: it decodes as the
    // run ends, as at Stop.
    ASSERT_EQ(back.samples.size(), whole.samples.size());
    ASSERT_GE(back.samples.size(), meter_ms.size());
    const std::vector<vx::core::UtcPoint> points = vx::core::parse_utc_index(vxtest::read_file(index));
    ASSERT_GE(points.size(), 3u);
    for (const vx::core::UtcPoint& p : points) {
        const auto at = std::find(meter_ms.begin(), meter_ms.end(), p.meter_ms);
        ASSERT_NE(at, meter_ms.end()) << p.meter_ms;
        // The first line may come a tick or two late: a run's first samples decode before it runs.
        const vx::core::UtcMs decoded = received[static_cast<std::size_t>(at - meter_ms.begin())];
        EXPECT_GE(p.utc, decoded) << p.meter_ms;
        EXPECT_LT(p.utc, decoded + 1000) << p.meter_ms;
    }
    ASSERT_FALSE(back.utc_index.empty());
    for (std::size_t n = 0; n < back.samples.size(); ++n) {
        const std::optional<vx::core::UtcMs> utc = back.utc_index.at(back.samples[n].time_ms);
        ASSERT_TRUE(utc) << n;
        EXPECT_EQ(back.samples[n].time_ms, whole.samples[n].time_ms) << n;
        if (n == meter_ms.size()) break;  // the last packet, decoded at the end
        EXPECT_EQ(back.samples[n].time_ms, meter_ms[n]) << n;
        EXPECT_NEAR(static_cast<double>(*utc), static_cast<double>(received[n]), 1000.0) << n;
    }
}

// A restart never truncates what a run that never ended left: its unfinished files are set aside
// under the UTC they were last written, and said so. A finished recording under the chosen name
// is replaced only when the user agrees, asked once; refused, the run goes on in memory.
TEST_F(AcquisitionTest, ARunSetsAsideWhatAnEarlierRunLeftAndAsksBeforeReplacingARecording) {
    namespace fs = std::filesystem;
    const auto written_at = [](const std::string& path, const char* utc) {
        const auto when = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(*vx::core::parse_utc(utc)));
        fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
    };
    const std::string raw = dir.path("run.dat");
    const std::string part = dir.write("run.dat.Q3x9TbW2kLm0.part", "the earlier run's samples");
    const std::string index_part = dir.write("run.utc.part", "the earlier run's index");
    written_at(part, "2027-01-04T06:15:00Z");
    written_at(index_part, "2027-01-04T06:15:01Z");
    const std::string other = dir.write("other.dat.Q3x9TbW2kLm0.part", "another recording's");

    start_with(meter, 0);
    dialogs.answer_save(QString::fromStdString(raw));
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return main->work.run_state() == vx::app::RunState::recording; }));
    const std::string kept = dir.path("run.20270104T061500Z.recovered.dat"), kept_index = dir.path("run.20270104T061501Z.recovered.utc");
    EXPECT_EQ(vxtest::read_file(kept), "the earlier run's samples");
    EXPECT_EQ(vxtest::read_file(kept_index), "the earlier run's index");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(index_part));
    EXPECT_EQ(vxtest::read_file(other), "another recording's");  // of another name: not this run's to touch
    const auto& log = main->acquisition->run_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "An earlier run left " + part + " unfinished; it is kept as " + kept + ".");
    EXPECT_EQ(log[1], "An earlier run left " + index_part + " unfinished; it is kept as " + kept_index + ".");
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() >= 20; }));
    main->commands->A_Stop->trigger();
    VXH_Data first;
    first.load(raw, false);
    const std::size_t recorded = first.samples.size();
    ASSERT_GE(recorded, 20u);

    // Started again with the same name: the finished recording is replaced only when the user
    // agrees, and asked once. The save dialog asks before it returns a name that exists; a name it
    // did not ask about (the recording was finished by another program after it closed) is asked
    // about by the run.
    using Shown = ScriptedDialogs::Shown;
    const auto questions = [&] {
        return std::count_if(dialogs.shown().begin(), dialogs.shown().end(), [](const Shown& s) {
            return s.replace_asked || s.kind == ScriptedDialogs::Kind::message;
        });
    };
    enum class Chosen { in_the_dialog, cancelled, finished_after_the_dialog };
    const struct {
        const char* what;
        Chosen chosen;
        QMessageBox::StandardButton answer;  // to the run's own question
        std::ptrdiff_t asked;
        bool replaced;
    } cases[] = {
        {"replaced through the save dialog", Chosen::in_the_dialog, QMessageBox::NoButton, 1, true},
        {"save dialog cancelled", Chosen::cancelled, QMessageBox::NoButton, 0, false},
        {"not asked in the dialog, refused", Chosen::finished_after_the_dialog, QMessageBox::Cancel, 1, false},
        {"not asked in the dialog, agreed", Chosen::finished_after_the_dialog, QMessageBox::Ok, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromStdString(raw);
        std::string before = vxtest::read_file(raw);
        switch (c.chosen) {
        case Chosen::in_the_dialog: dialogs.answer_save(name); break;
        case Chosen::cancelled: dialogs.answer_save(std::nullopt); break;
        case Chosen::finished_after_the_dialog:
            fs::remove(raw);
            before = "a recording finished meanwhile";
            dialogs.answer_save_then(name, [&] { std::ofstream(raw) << before; });
            dialogs.answer_message(c.answer);
            break;
        }
        const std::ptrdiff_t asked_before = questions();
        const std::size_t shown_before = dialogs.shown().size();
        QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
        ASSERT_TRUE(tick_until([&] { return dialogs.pending() == 0 && running() && main->data->samples.size() >= 5; }));
        EXPECT_EQ(questions() - asked_before, c.asked);
        if (c.chosen == Chosen::finished_after_the_dialog) {
            ASSERT_EQ(dialogs.shown().size(), shown_before + 2);
            EXPECT_EQ(dialogs.shown().back().text.toStdString(), raw + " holds a finished recording.  Replace it with this run?");
        }
        EXPECT_EQ(main->work.run_state(), c.replaced ? vx::app::RunState::recording : vx::app::RunState::acquiring);
        main->commands->A_Stop->trigger();
        if (c.replaced)
            EXPECT_NE(vxtest::read_file(raw), before);
        else
            EXPECT_EQ(vxtest::read_file(raw), before);
        EXPECT_TRUE(vxtest::partial_files(raw).empty());
    }
    dialogs.verify();
}

TEST_F(AcquisitionTest, NothingReplacesTheDataSetOrTheReaderDuringARun) {
    start_with(meter, 0);
    const QString raw = QString::fromStdString(dir.path("run4.txt"));
    dialogs.answer_save(raw);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 10; }));
    const VXH_Data* data = main->data.get();
    const parent_reader* reader = main->reader.get();
    MainCommands& c = *main->commands;
    for (QAction* a : {c.M_OpenData, c.M_OpenBinary, c.A_LoadBinary, c.A_LoadCTD})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(main->Fr_PostProcess1->B_OpenVXH->isEnabled());

    // The key, and a trigger that would still reach the commands, open nothing (no dialog is
    // scripted: one shown fails the test).
    QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
    c.M_OpenData->trigger();
    c.M_OpenBinary->trigger();
    main->FileOpen1Execute();
    main->M_OpenBinaryClick();
    main->B_OpenVXHClick();
    EXPECT_EQ(main->data.get(), data);
    EXPECT_EQ(main->reader.get(), reader);
    EXPECT_EQ(main->acquisition->save_file_name(), raw);

    const std::size_t before = main->data->samples.size();
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() > before + 10; }));
    c.A_Stop->trigger();
    for (QAction* a : {c.M_OpenData, c.M_OpenBinary, c.A_LoadBinary}) EXPECT_TRUE(a->isEnabled());
    // The file holds what Stop says it saved.
    VXH_Data back;
    back.load(raw.toStdString(), false);
    EXPECT_EQ(back.samples.size(), main->data->samples.size());
    EXPECT_EQ(main->statusBar()->currentMessage(),
              QStringLiteral("Saved %1: %2 samples, raw (no corrections)").arg(raw).arg(back.samples.size()));
}

// A crash while the run's save dialog is open must not lose what the meter sent meanwhile. The
// dialog opens from a tick of the window's own timer, and that timer goes on firing in the
// dialog's event loop: every byte read reaches the capture.
TEST_F(AcquisitionTest, TheRecoveryCaptureIsFedWhileTheSaveDialogIsOpen) {
    start_with(meter, 0);
    main->Timer1->setInterval(1);  // the real timer, fast; the meter's clock moves at each firing
    QObject::connect(main->Timer1, &QTimer::timeout, main, [this] { meter_seconds += 0.1; });
    // A pass of the event loop waits for an event; this one comes at every pass, so a timer that
    // stands still makes the bounded loops below end at once instead of waiting.
    QTimer beat;
    beat.start(0);
    const auto pass = [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); };
    std::vector<std::uintmax_t> sizes;
    std::size_t received_in_dialog = 0;
    dialogs.answer_save(
        [&] {
            std::vector<std::filesystem::path> captures;
            for (const auto& e : std::filesystem::directory_iterator(dir.path("recovery")))
                if (e.path().extension() == ".bin") captures.push_back(e.path());
            ASSERT_EQ(captures.size(), 1u);
            const std::uintmax_t at_open = std::filesystem::file_size(captures[0]);
            for (int i = 0; i < 2000 && sizes.size() < 20; ++i) {
                pass();
                if (const auto size = std::filesystem::file_size(captures[0]); size > at_open) sizes.push_back(size);
            }
            received_in_dialog = main->reader->received.size();
        },
        QString::fromStdString(dir.path("run.dat")));
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    for (int i = 0; i < 20000 && dialogs.pending() > 0; ++i) pass();
    ASSERT_EQ(dialogs.pending(), 0u);
    ASSERT_EQ(sizes.size(), 20u) << "the capture stood still while the dialog was open";
    EXPECT_EQ(sizes.back(), received_in_dialog);
    main->commands->A_Stop->trigger();
}

TEST_F(AcquisitionTest, ADemonstrationStoresNothingAndNamesTheSimulatedMeter) {
    // Settings that differ from what the demonstration shows: port 4 is stored while the window
    // starts on port 0. The steps below change port and tab, and the store must still hold 4, this
    // device file and tab 0 after them.
    start(std::string("ctd_time=1\nctd_pres=2\nctd_temp=3\nctd_saln=5\ncommport=4\ntab_index=0\n") +
              "devfile=/m/a.dev\n",
          on_test_clock(demo_options()));
    main->acquisition->now = [this] { return clock; };
    // The list of keys would show a setting added during the demonstration; the three values
    // checked further down would show one that was overwritten.
    const QStringList stored_before = store->allKeys();
    TFr_RealTime* rt = main->Fr_RealTime1;
    ASSERT_EQ(rt->UD_Port->position(), 0);
    EXPECT_FALSE(rt->L_Simulated->isHidden());
    EXPECT_TRUE(rt->L_Simulated->text().startsWith("SIMULATED METER"));

    const QString raw = QString::fromStdString(dir.path("demo.txt"));
    dialogs.answer_save(raw);
    QTest::mouseClick(rt->B_Start, Qt::LeftButton);
    EXPECT_EQ(main->windowTitle(), "SIMULATED METER");
    ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 5; }));
    EXPECT_EQ(main->windowTitle(), "SIMULATED METER - " + raw);
    main->commands->A_Stop->trigger();
    EXPECT_EQ(main->windowTitle(), "SIMULATED METER - " + raw);

    // What would be stored in a plain run is kept in memory only.
    click_tab(TF_Main::tab_post_processing);
    click_tab(TF_Main::tab_acquisition);
    // Port 0 goes to 1 and back to 0, and the label of the simulated meter follows the port both
    // times. In a plain run the step to 1 would be stored.
    QTest::mouseClick(rt->UD_Port->up_button(), Qt::LeftButton);
    EXPECT_TRUE(rt->L_Simulated->isHidden());
    QTest::mouseClick(rt->UD_Port->down_button(), Qt::LeftButton);
    EXPECT_FALSE(rt->L_Simulated->isHidden());
    EXPECT_EQ(store->allKeys(), stored_before);
    EXPECT_EQ(store->value("commport").toInt(), 4);
    EXPECT_EQ(store->value("devfile").toString(), "/m/a.dev");
    EXPECT_EQ(store->value("tab_index").toInt(), 0);

    // The raw text says so on its first line, which readers skip; read back, it is marked again.
    const auto lines = vxtest::read_lines(raw.toStdString());
    ASSERT_GT(lines.size(), 2u);
    // rfind with start position 0 can match at the beginning alone, so this tests for a prefix and
    // leaves the rest of the line open.
    EXPECT_EQ(lines[0].rfind("Veltrax Release Candidate 1; SIMULATED METER", 0), 0u) << lines[0];
    VXH_Data back;
    back.load(raw.toStdString(), false);
    EXPECT_TRUE(back.simulated);
    EXPECT_EQ(back.samples.size(), main->data->samples.size());

    // Data that are measured are not marked.
    const QString cast = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt");
    // The same window goes from simulated to measured data here, so the title must lose the mark
    // that the demonstration gave it and show the path alone.
    click_tab(TF_Main::tab_post_processing);
    dialogs.answer_open(cast);
    QTest::mouseClick(main->Fr_PostProcess1->B_OpenVXH, Qt::LeftButton);
    EXPECT_EQ(main->windowTitle(), cast);
}

TEST_F(AcquisitionTest, APortChosenByHandAsTheSimulatedMeterIsNotStored) {
    start_with(meter, 3);
    // The three clicks go from 3 to 2, 1 and 0. Ports 2 and 1 are stored on the way and 0 is not,
    // so the store is left at 1.
    QTest::mouseClick(main->Fr_RealTime1->UD_Port->down_button(), Qt::LeftButton);
    QTest::mouseClick(main->Fr_RealTime1->UD_Port->down_button(), Qt::LeftButton);
    QTest::mouseClick(main->Fr_RealTime1->UD_Port->down_button(), Qt::LeftButton);
    ASSERT_EQ(main->Fr_RealTime1->UD_Port->position(), 0);
    EXPECT_EQ(store->value("commport").toInt(), 1);
    // An empty answer stands for a question that was cancelled: the run has no file of its own but
    // still goes on to the running state.
    dialogs.answer_save(std::nullopt);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return running(); }));
    main->commands->A_Stop->trigger();
    click_tab(TF_Main::tab_post_processing);  // saves the settings
    // The changed tab proves that the settings were written at this point, so the port below
    // stayed at 1 by choice and not because nothing was saved.
    EXPECT_EQ(store->value("tab_index").toInt(), 1);
    EXPECT_EQ(store->value("commport").toInt(), 1);
}

TEST_F(AcquisitionTest, AFullDiskStopsTheSavingButNotTheReading) {
    start_with(meter, 0);
    // On Linux /dev/full can be opened like a file but fails each write with "no space left", so
    // the error comes up while saving and not when the file is chosen.
    dialogs.answer_save(QStringLiteral("/dev/full"));
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.messages()[0].caption, "Saving stopped");
    EXPECT_TRUE(main->acquisition->save_file_name().isEmpty());
    // Counted after the message, so ten samples more than this must have been read after the
    // saving had stopped.
    const std::size_t before = main->data->samples.size();
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() > before + 10; }));
    EXPECT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    main->commands->A_Stop->trigger();
    EXPECT_EQ(main->Fr_PostProcess1->E_VXHFile->text(), "(data not saved)");
}

// The raw text file on a full disk stops alone (its header cannot be written): the log and the
// status bar say which file stopped, with the UTC, and the recovery capture goes on taking every
// byte the meter sends.
TEST_F(AcquisitionTest, AFullDiskStopsOnlyTheFileOnItAndSaysWhich) {
    namespace fs = std::filesystem;
    start_with(meter, 0);
    dialogs.answer_save(QStringLiteral("/dev/full"));
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return !dialogs.messages().empty(); }));
    ASSERT_EQ(dialogs.messages()[0].caption, "Saving stopped");
    const std::string stopped = "Nothing is recorded to /dev/full; the other files go on.";
    const auto said = [&](const std::string& text) {
        return std::count_if(main->acquisition->run_log().begin(), main->acquisition->run_log().end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(said(stopped), 1) << ::testing::PrintToString(main->acquisition->run_log());
    const std::string line = *std::find_if(main->acquisition->run_log().begin(), main->acquisition->run_log().end(),
                                           [&](const std::string& l) { return l.find(stopped) != std::string::npos; });
    EXPECT_TRUE(line.starts_with(vx::core::format_utc(utc_of_meter_clock(), false).substr(0, 13))) << line;
    EXPECT_TRUE(main->statusBar()->currentMessage().toStdString().ends_with(stopped))
        << main->statusBar()->currentMessage().toStdString();

    // The capture goes on: after more samples it holds every byte read.
    const std::size_t before = main->data->samples.size();
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() > before + 10; }));
    EXPECT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    std::vector<fs::path> captures;
    for (const auto& e : fs::directory_iterator(dir.path("recovery")))
        if (e.path().extension() == ".bin") captures.push_back(e.path());
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(fs::file_size(captures[0]), main->reader->received.size());
    EXPECT_EQ(said(stopped), 1);  // said once, not at every tick
    main->commands->A_Stop->trigger();
}

// A disk that fills during the run, made small for this process (a limit on the size of any file
// it writes): the raw text file, which grows fastest, stops with its index, and the log and the
// status bar say which and where what they hold is, while the capture takes every byte.
TEST_F(AcquisitionTest, ADiskThatFillsStopsTheRawTextFileAndItsIndexAndSaysWhere) {
    namespace fs = std::filesystem;
    const QString raw = QString::fromStdString(dir.path("run.dat"));
    start_with(meter, 0);
    dialogs.answer_save(raw);
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return main->work.run_state() == vx::app::RunState::recording; }));
    const std::string written = main->acquisition->recording_path().toStdString();
    const auto text_size = fs::file_size(written);
    const std::string capture = dir.path("run.recovery.bin");
    ASSERT_LT(fs::file_size(capture), text_size + 20000);

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = static_cast<rlim_t>(text_size + 20000);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool stopped = tick_until([&] { return !dialogs.messages().empty(); });
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_signal);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(dialogs.messages()[0].caption, "Saving stopped");

    const std::string index = vx::core::utc_index_path(raw.toStdString());
    std::vector<std::string> said;
    for (const std::string& line : main->acquisition->run_log())
        if (line.find(" stopped; what it holds is in ") != std::string::npos) said.push_back(line);
    ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(main->acquisition->run_log());
    EXPECT_THAT(said[0], ::testing::HasSubstr("Recording to " + raw.toStdString() + " stopped; what it holds is in "));
    EXPECT_THAT(said[1], ::testing::HasSubstr("The UTC index stops with the raw text file. Recording to " + index + " stopped"));
    EXPECT_EQ(main->statusBar()->currentMessage().toStdString(), said[1]);
    // What the text file holds stays, a whole number of lines short of the limit.
    const std::string kept = said[0].substr(said[0].find(" what it holds is in ") + 21);
    const std::string kept_path = kept.substr(0, kept.find(". The other files go on."));
    ASSERT_TRUE(fs::exists(kept_path)) << kept_path;
    EXPECT_LE(fs::file_size(kept_path), static_cast<std::uintmax_t>(small.rlim_cur));

    // The capture goes on and holds every byte read.
    const std::size_t samples = main->data->samples.size();
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() > samples + 10; }));
    EXPECT_EQ(fs::file_size(capture), main->reader->received.size());
    main->commands->A_Stop->trigger();
}

// The disks of the run's files are looked at once a minute of the run's clock: under the
// setting's threshold the log and the status bar warn once for each folder, naming the file.
TEST_F(AcquisitionTest, LowRoomOnARunsDiskIsWarnedOnceAMinuteCheckFindsIt) {
    struct Case {
        double min_free_mb;
        std::size_t warnings;
    } cases[] = {{1e12, 2}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min_free_mb);
        start_with(meter, 0);
        main->settings->min_free_mb = c.min_free_mb;
        const QString raw = QString::fromStdString(dir.path("run" + std::to_string(c.warnings) + ".dat"));
        dialogs.answer_save(raw);
        QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
        const auto warnings = [&] {
            std::vector<std::string> found;
            for (const std::string& line : main->acquisition->run_log())
                if (line.find(" MB free on the disk of ") != std::string::npos) found.push_back(line);
            return found;
        };
        // The first tick looks at once: the capture, in the data folder, is all there is yet.
        main->acquisition->Timer1Timer();
        ASSERT_EQ(warnings().size(), c.warnings ? 1u : 0u);
        if (c.warnings) {
            EXPECT_THAT(warnings()[0], ::testing::HasSubstr(" MB free on the disk of " + dir.path("recovery") + "/"));
            EXPECT_THAT(warnings()[0], ::testing::EndsWith(" (warning below 1000000000000 MB)."));
            EXPECT_TRUE(main->statusBar()->currentMessage().contains(" MB free on the disk of "));
        }
        ASSERT_TRUE(tick_until([&] { return main->work.run_state() == vx::app::RunState::recording; }));
        ASSERT_EQ(warnings().size(), c.warnings ? 1u : 0u);  // within the minute: not looked at
        // Two more minutes, a second a tick: the raw text file's folder is new and said once.
        for (int s = 0; s < 130; ++s) {
            ++clock;
            meter_seconds += 1;
            QCoreApplication::processEvents();
            main->acquisition->Timer1Timer();
        }
        ASSERT_EQ(warnings().size(), c.warnings);
        if (c.warnings) {
            EXPECT_THAT(warnings()[1], ::testing::HasSubstr(" MB free on the disk of " + raw.toStdString() + " ("));
        }
        main->commands->A_Stop->trigger();
    }
}

TEST_F(AcquisitionTest, SilentMeterTimesOutAfterTwentySeconds) {
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    // Port 7 now stands for the terminal's slave end. This has to come before Start, which opens
    // the port, while the test keeps the other end and here sends nothing on it.
    Serial::map_port(7, pty.slave());
    start_with(meter, 7);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    main->acquisition->Timer1Timer();
    EXPECT_EQ(main->Fr_RealTime1->L_Progress->text(), "Waiting for data...");
    // Start was at 1000000. At 1000020 the wait is 20 s and nothing is asked; at 1000021 it is 21
    // s and the question comes. OK begins a new wait there, so 1000041 is quiet again and 1000042
    // asks the second time.
    clock += 20;
    main->acquisition->Timer1Timer();
    EXPECT_TRUE(dialogs.messages().empty());  // 20 s is not more than 20
    // OK waits another full 20 seconds; Cancel stops.
    dialogs.answer_message(QMessageBox::Ok);
    clock += 1;
    main->acquisition->Timer1Timer();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Device timed out.  Continue waiting?");
    EXPECT_EQ(main->acquisition->acq_state(), AcquisitionController::waiting);
    clock += 20;
    main->acquisition->Timer1Timer();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    dialogs.answer_message(QMessageBox::Cancel);
    clock += 1;
    main->acquisition->Timer1Timer();
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
    EXPECT_FALSE(main->Timer1->isActive());
}

TEST_F(AcquisitionTest, AnotherMetersSerialNumberStopsAcquisition) {
    Pty pty;
    Serial::map_port(7, pty.slave());
    start_with(meter, 7);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    SimOptions options;
    // The message names 555, so the serial number is in the low part of this value and the top
    // byte does not count towards it. The device file says 291.
    options.serial_override = 0x53000000 + 555;
    // Built from the device file that Start has just loaded, so the stream agrees with it in
    // everything but the serial number, and no other check can be what stops the run.
    MeterSimulator sim(*main->reader->device, options);
    std::vector<std::uint8_t> bytes;
    // next_packet appends to bytes. A packet is decoded during a run once the sync of the next has
    // arrived, so three in a row give the reader more than it needs to see the serial number.
    for (int i = 0; i < 3; ++i) sim.next_packet(bytes);
    ASSERT_TRUE(pty.send(bytes));
    dialogs.answer_message(QMessageBox::Ok);
    ASSERT_TRUE(tick_until([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.messages()[0].text,
              "The serial number of the device, 555, does not match the serial number of the device file, 291");
    EXPECT_EQ(dialogs.messages()[0].caption, "Serial number mismatch");
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
}

TEST_F(AcquisitionTest, ScheduleSavesAndClearsWhileAcquisitionGoesOn) {
    EXPECT_TRUE(parse_start_options({"veltrax", "--schedule"}).schedule);
    StartOptions options;
    options.schedule = true;
    start("", on_test_clock(options));
    main->acquisition->now = [this] { return clock; };
    main->acquisition->utc_clock = [this] { return utc_of_meter_clock(); };
    main->Fr_RealTime1->E_Device->setText(meter);
    main->Fr_RealTime1->UD_Port->set_position(0);
    ASSERT_TRUE(main->commands->A_SetSchedule->isVisible());
    main->commands->A_SetSchedule->trigger();
    TF_Schedule& schedule = *app->F_Schedule;
    EXPECT_TRUE(schedule.isVisible());
    schedule.clock = [this] { return clock; };
    schedule.E_RunFor->setText("1");
    schedule.PD_TimeUnits->setCurrentIndex(1);  // minutes
    const QString folder = QString::fromStdString(dir.path(""));
    schedule.E_SaveDir->setText(folder);
    QTest::mouseClick(schedule.B_SetSchedule, Qt::LeftButton);
    ASSERT_TRUE(schedule.scheduled);
    EXPECT_EQ(store->value("repeatdir").toString(), folder);

    dialogs.answer_save(std::nullopt);  // not saving continuously
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 10; }));
    const std::size_t bytes = main->reader->received.size();
    QList<bool> leases;
    QObject::connect(&main->work, &vx::app::Workspace::leaseChanged, main, [&](bool held) { leases << held; });
    clock += 61;
    main->acquisition->Timer1Timer();
    // Written on the worker, the data set leased meanwhile and given back after.
    EXPECT_EQ(leases, (QList<bool>{true, false}));
    EXPECT_FALSE(main->work.leased());
    std::vector<std::string> saved;
    std::optional<vx::core::UtcMs> saved_start;
    std::size_t saved_samples = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path("")))
        if (e.path().filename().string().rfind("vxh291_", 0) == 0) {
            saved.push_back(e.path().extension().string());
            if (e.path().extension() == ".dat") {
                VXH_Data file;
                file.load(e.path().string(), false);
                saved_start = file.start_utc;
                saved_samples = file.samples.size();
            }
        }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{".bin", ".dat"}));
    EXPECT_TRUE(QRegularExpression("^Saved .*/vxh291_\\d{14}\\.bin and .*/vxh291_\\d{14}\\.dat: \\d+ samples; no "
                                   "corrections$")
                    .match(main->statusBar()->currentMessage())
                    .hasMatch())
        << main->statusBar()->currentMessage().toStdString();
    // What was saved is dropped; reading goes on.
    EXPECT_LT(main->reader->received.size(), bytes);
    const std::size_t after = main->data->samples.size();
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() > after + 5; }));
    // The saved file is dated from its first sample; what follows from the first sample after it.
    ASSERT_TRUE(saved_start && main->data->start_utc);
    EXPECT_GT(*main->data->start_utc, *saved_start);
    main->commands->A_Stop->trigger();
    // The run's counts go on over the save: every sample decoded, the saved ones too.
    ASSERT_GE(saved_samples, 10u);
    EXPECT_THAT(main->acquisition->run_log().back(),
                ::testing::StartsWith("Run ended: samples " + std::to_string(saved_samples + main->data->samples.size()) + "  bytes "));
}

// A meter on a serial line: the test sends its packets one per tick.
class SerialAcquisitionTest : public AcquisitionTest {
protected:
    Pty pty;
    // Exists after start_on_line, because it is built from the device file that Start loads into
    // the reader.
    std::unique_ptr<MeterSimulator> sim;

    void start_on_line(const QString& device, SimOptions options = {}) {
        ASSERT_FALSE(pty.slave().empty());
        Serial::map_port(7, pty.slave());
        start_with(device, 7);
        QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
        // A Start that failed leaves the timer off. The helper then returns with sim unset, so a
        // test must not go on to send packets.
        ASSERT_TRUE(main->Timer1->isActive());
        // With the window's timer running, processEvents could add ticks of its own between those
        // of the test, and the state after a given packet would no longer be certain.
        main->Timer1->stop();  // the test ticks
        sim = std::make_unique<MeterSimulator>(*main->reader->device, options);
    }
    // One packet per second of the window's clock, each ticked in once the reader has it.
    void send_and_tick(int packets) {
        for (int i = 0; i < packets; ++i) {
            std::vector<std::uint8_t> bytes;
            sim->next_packet(bytes);
            // The terminal may hand over a packet in pieces, so the goal is the number of bytes
            // held now plus the whole length of this one. Waiting for a sample instead would hang,
            // since the newest packet is not decoded until another follows.
            const std::size_t want = main->reader->received.size() + bytes.size();
            ASSERT_TRUE(pty.send(bytes));
            ASSERT_TRUE(tick_until([&] { return main->reader->received.size() >= want; }));
            // Stepped after the packet has been read, so each packet gets its own second and the
            // time of the last data stays one second behind the clock at the end.
            ++clock;
        }
        // The loop's last step of the clock comes after its last tick; this one lets the
        // controller run at the new time with nothing new to read.
        main->acquisition->Timer1Timer();
    }
};

TEST_F(SerialAcquisitionTest, EachModelRunsFromStartToStopAndItsFileLoadsBack) {
    for (const QString& device : {meter, nine_meter}) {
        SCOPED_TRACE(device.toStdString());
        const QString raw = QString::fromStdString(dir.path(device == meter ? "vxh.dat" : "vxn.dat"));
        // Start is pressed inside start_on_line, so the answer has to be queued before that call.
        dialogs.answer_save(raw);
        start_on_line(device);
        send_and_tick(12);
        ASSERT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
        main->commands->A_Stop->trigger();
        const VXH_Data& d = *main->data;
        // The bounds count eleven of the twelve packets sent: eleven samples for the first meter,
        // and 110 for the nine-wavelength one, which gives ten samples in a packet.
        ASSERT_GE(d.samples.size(), device == meter ? 11u : 110u);
        // The truth went through the meter's packets and the decoding, which costs some precision,
        // so 3e-4 is allowed. Between the data set and its text file just the digits not printed
        // are lost, and 1e-6 is enough.
        expect_spectra(d.samples, sim->truth(), 3e-4);
        VXH_Data back;
        back.load(raw.toStdString(), false);
        expect_spectra(back.samples, d.samples, 1e-6);
        // expect_spectra accepts a shorter list, so a file that ended early would pass it; this
        // line is what rules that out.
        EXPECT_EQ(back.samples.size(), d.samples.size());
        app.reset();  // the next model starts a window of its own
        dialogs.verify();
    }
}

// Closing the window during a run reads to the end as Stop does: the samples decoded since the
// last tick, and a last packet that arrived whole, are in the raw text file once it has its name.
TEST_F(SerialAcquisitionTest, ClosingTheWindowDuringARunWritesTheSamplesDecodedSinceTheLastTick) {
    const std::string raw = dir.path("run.dat");
    dialogs.answer_save(QString::fromStdString(raw));
    start_on_line(meter);
    send_and_tick(12);
    ASSERT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    const std::size_t ticked = main->data->samples.size();
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 5; ++i) sim->next_packet(bytes);
    main->reader->feed(bytes.data(), static_cast<long>(bytes.size()));
    ASSERT_GT(main->data->samples.size(), ticked);  // decoded after the last tick
    const auto truth = sim->truth();

    main->close();
    main = nullptr;
    app.reset();  // what the program does once its event loop returns

    EXPECT_TRUE(vxtest::partial_files(raw).empty());
    VXH_Data back;
    back.load(raw, false);
    EXPECT_EQ(back.samples.size(), truth.size());  // every packet sent, the last one too
    expect_spectra(back.samples, truth, 3e-4);
}

TEST_F(SerialAcquisitionTest, AMeterWithOtherWavelengthsIsRefused) {
    // The meter sends ten wavelengths fewer than its device file lists.
    {
        vxh_reader r;
        r.load_devfile(meter.toStdString());
        // A copy, from which ten wavelengths are cut in both lists so that a and c still fit
        // together. The window loads the file itself and keeps the full lists.
        devfile d = *r.device;
        d.a_wavelengths.resize(d.a_wavelengths.size() - 10);
        d.c_wavelengths.resize(d.c_wavelengths.size() - 10);
        MeterSimulator other(d, SimOptions{});
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 3; ++i) other.next_packet(bytes);
        // The line must be open before the bytes are sent. The simulator that this call builds
        // from the full device file goes unused, as the packets come from the cut one.
        start_on_line(meter);
        ASSERT_TRUE(pty.send(bytes));
    }
    dialogs.answer_message(QMessageBox::Ok);
    ASSERT_TRUE(tick_until([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.messages()[0].caption, "Odds are it's a device file mismatch");
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
}

// The device file of one model on a meter of the other: within a few seconds a message names the
// meter the stream holds, and the run stops.
TEST_F(SerialAcquisitionTest, AStreamOfTheOtherModelIsNamedWithinSeconds) {
    const struct {
        QString device, meter_device;
        const char* text;
    } cases[] = {
        {meter, nine_meter,
         "The meter on this port sends the packets of a nine-wavelength (VXN) meter, serial number 1742, but the device "
         "file vxh_meter.dev is for a hyperspectral (VXH) meter.\n\nChoose the device file of VXN meter 1742 under "
         "\"Device File\" on the Data Acquisition tab, then start again."},
        {nine_meter, meter,
         "The meter on this port sends the packets of a hyperspectral (VXH) meter, serial number 291, but the device "
         "file vxn_meter.dev is for a nine-wavelength (VXN) meter.\n\nChoose the device file of VXH meter 291 under "
         "\"Device File\" on the Data Acquisition tab, then start again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.toStdString());
        vxh_reader other_reader;
        vxn_reader nine_reader;
        parent_reader& other = c.meter_device == meter ? static_cast<parent_reader&>(other_reader) : nine_reader;
        other.load_devfile(c.meter_device.toStdString());
        MeterSimulator other_meter(*other.device, SimOptions{});
        start_on_line(c.device);
        const std::time_t started = clock;
        const std::size_t said = dialogs.messages().size();
        const auto told = [&] { return dialogs.messages().size() > said; };
        dialogs.answer_message(QMessageBox::Ok);
        for (int second = 0; second < 4 && !told(); ++second) {
            std::vector<std::uint8_t> bytes;
            other_meter.next_packet(bytes);
            const std::size_t want = main->reader->received.size() + bytes.size();
            ASSERT_TRUE(pty.send(bytes));
            ASSERT_TRUE(tick_until([&] { return main->reader->received.size() >= want || told(); }));
            ++clock;
            main->acquisition->Timer1Timer();
        }
        ASSERT_EQ(dialogs.messages().size(), said + 1);
        EXPECT_LE(clock - started, 4);
        EXPECT_EQ(dialogs.messages().back().caption, "Wrong device file");
        EXPECT_EQ(dialogs.messages().back().text.toStdString(), c.text);
        EXPECT_TRUE(main->commands->A_Start->isEnabled());
        app.reset();
        dialogs.verify();
    }
}

// Asked for in the settings, a meter silent for ten seconds asks "Keep trying?"; Cancel stops the
// run, which keeps every sample read.
TEST_F(SerialAcquisitionTest, AStalledMeterAsksToKeepTryingWhenWantedAndCancelStops) {
    dialogs.answer_save(std::nullopt);  // and nothing is saved continuously
    start_on_line(meter);
    main->commands->M_AskKeepTrying->trigger();
    ASSERT_TRUE(main->settings->ask_keep_trying);
    send_and_tick(5);
    ASSERT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    using S = vx::app::RunState;
    EXPECT_EQ(main->work.run_state(), S::acquiring);  // in memory only: no file was chosen
    std::vector<S> states;
    bool open_offered_during_question = true;
    QObject::connect(&main->work, &vx::app::Workspace::runStateChanged, main, [&](S, S to) {
        states.push_back(to);
        if (to == S::paused)
            open_offered_during_question = main->commands->M_OpenData->isEnabled() ||
                                           main->Fr_PostProcess1->B_OpenVXH->isEnabled() ||
                                           main->commands->M_OpenBinary->isEnabled();
    });
    EXPECT_TRUE(main->Fr_RealTime1->L_SizeOfFile->text().isEmpty());
    const std::size_t held = main->data->samples.size();
    EXPECT_GE(held, 4u);
    const std::time_t last = main->acquisition->last_data_time();
    clock = last + 10;
    main->acquisition->Timer1Timer();
    EXPECT_TRUE(dialogs.messages().empty());
    // Keep trying: the run goes on, and asks again after ten more seconds of silence.
    dialogs.answer_message(QMessageBox::Ok);
    clock = last + 11;
    main->acquisition->Timer1Timer();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Device timed out.  Did it get disconnected?\n\nKeep trying?");
    EXPECT_EQ(dialogs.messages()[0].caption, "It stopped giving me data....");
    EXPECT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    clock = last + 21;
    main->acquisition->Timer1Timer();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    dialogs.answer_message(QMessageBox::Cancel);
    clock = last + 22;
    main->acquisition->Timer1Timer();
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(main->acquisition->acq_state(), AcquisitionController::stop_requested);
    main->acquisition->Timer1Timer();
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
    EXPECT_EQ(main->Fr_PostProcess1->E_VXHFile->text(), "(data not saved)");
    // The meter's last packet, which no next sync followed, is decoded at the stop.
    EXPECT_EQ(main->data->samples.size(), held + 1);
    // Each question paused the run, which then went on until its stop; nothing could open a
    // file over it meanwhile.
    EXPECT_EQ(states, (std::vector<S>{S::paused, S::acquiring, S::paused, S::acquiring, S::stopping, S::idle}));
    EXPECT_FALSE(open_offered_during_question);
}

// The status bar's counts show from the Start: while the run waits for the first packet and
// while it checks which meter speaks, not only once it runs.
TEST_F(SerialAcquisitionTest, TheCountsShowFromTheStartOfARun) {
    start_on_line(meter);
    const std::string none_yet = "bytes 0  decoded 0  lost 0  checksum 0  gaps 0  last packet none yet";
    EXPECT_EQ(main->L_Link->text().toStdString(), none_yet);
    clock += 5;
    main->acquisition->Timer1Timer();
    ASSERT_EQ(main->acquisition->acq_state(), AcquisitionController::waiting);
    EXPECT_EQ(main->L_Link->text().toStdString(), none_yet);

    // Half a packet: the meter is being checked, its bytes counted.
    std::vector<std::uint8_t> packet;
    sim->next_packet(packet);
    const std::vector<std::uint8_t> half(packet.begin(), packet.begin() + std::ptrdiff_t(packet.size() / 2));
    ASSERT_TRUE(pty.send(half));
    ASSERT_TRUE(tick_until([&] { return main->reader->received.size() >= half.size(); }));
    ASSERT_EQ(main->acquisition->acq_state(), AcquisitionController::receiving);
    EXPECT_EQ(main->L_Link->text().toStdString(),
              "bytes " + std::to_string(half.size()) + "  decoded 0  lost 0  checksum 0  gaps 0  last packet none yet");

    // Running, the counts go on; at Stop the summary stays.
    dialogs.answer_save(std::nullopt);
    ASSERT_TRUE(pty.send(std::vector<std::uint8_t>(packet.begin() + std::ptrdiff_t(half.size()), packet.end())));
    send_and_tick(3);
    ASSERT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    EXPECT_THAT(main->L_Link->text().toStdString(), ::testing::StartsWith("bytes " + std::to_string(main->reader->received.size()) + "  decoded "));
    main->commands->A_Stop->trigger();
    EXPECT_THAT(main->L_Link->text().toStdString(), ::testing::StartsWith("Run ended: samples "));
}

// By default silence never ends a run: it is said once, with its UTC, in the run's log and the
// status bar; the run waits, and when the meter speaks again the gap is counted.
TEST_F(SerialAcquisitionTest, AStalledMeterIsWaitedForAndTheGapCounted) {
    const std::string raw = dir.path("stall.dat");
    dialogs.answer_save(QString::fromStdString(raw));
    start_on_line(meter);
    ASSERT_FALSE(main->settings->ask_keep_trying);
    EXPECT_FALSE(main->commands->M_AskKeepTrying->isChecked());
    send_and_tick(5);
    ASSERT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    const std::time_t last = main->acquisition->last_data_time();
    for (int s = 1; s <= 600; ++s) {
        clock = last + s;
        main->acquisition->Timer1Timer();
    }
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    EXPECT_EQ(main->work.run_state(), vx::app::RunState::recording);
    const auto& log = main->acquisition->run_log();
    ASSERT_EQ(log.size(), 1u);
    const std::string when = vx::core::format_utc(utc_of_meter_clock(), false);
    EXPECT_EQ(log[0], when + ": no data from " + pty.slave() + " for 11 s; waiting for it, the files stay open.");
    EXPECT_EQ(main->statusBar()->currentMessage().toStdString(), log[0]);
    EXPECT_THAT(main->L_Link->text().toStdString(), ::testing::HasSubstr("  gaps 0  last packet 600.0 s ago"));
    send_and_tick(4);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[1], ::testing::EndsWith(": data again from " + pty.slave() + "; gap 1 recorded."));
    EXPECT_THAT(main->L_Link->text().toStdString(), ::testing::HasSubstr("  gaps 1  last packet "));
    main->commands->A_Stop->trigger();
    // Every sample, before the gap and after it, is in the file.
    VXH_Data back;
    back.load(raw, false);
    EXPECT_EQ(back.samples.size(), 9u);
    expect_spectra(back.samples, sim->truth(), 3e-4);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_THAT(log[2], ::testing::StartsWith("Run ended: samples 9  bytes "));
    EXPECT_THAT(log[2], ::testing::HasSubstr("  lost records 0  checksum failures 0  missing packets 0  gaps 1"));
    EXPECT_EQ(main->L_Link->text().toStdString(), log[2]);
    // The long summary is whole in the label's tooltip too.
    EXPECT_EQ(main->L_Link->toolTip().toStdString(), log[2]);
}

// The meter's port vanishes mid-run and comes back under the same name (a USB adapter unplugged,
// a meter power-cycled): the window says so with the time, keeps its file open, opens the port
// again once a second until it answers and goes on; both halves are in the file and the gap is
// counted.
TEST_F(AcquisitionTest, APortThatVanishesAndComesBackKeepsBothHalvesInTheFile) {
    const std::string link = dir.path("meter"), raw = dir.path("run.dat");
    auto port = std::make_unique<vxtest::LinkedPort>(dir, link);
    ASSERT_TRUE(port->up());
    Serial::map_port(8, link);
    start_with(meter, 8);
    dialogs.answer_save(QString::fromStdString(raw));
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    main->Timer1->stop();  // the test ticks
    ASSERT_TRUE(main->work.running());
    MeterSimulator sim(*main->reader->device, SimOptions{});
    const auto send_half = [&] {
        for (int i = 0; i < 12; ++i) {
            std::vector<std::uint8_t> bytes;
            sim.next_packet(bytes);
            const std::size_t want = main->reader->received.size() + bytes.size();
            port->send(bytes);
            ASSERT_TRUE(tick_until([&] { return main->reader->received.size() >= want; }));
            ++clock;
        }
    };
    const auto said = [&](const std::string& text) {
        for (const std::string& line : main->acquisition->run_log())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    send_half();
    ASSERT_EQ(main->work.run_state(), vx::app::RunState::recording);
    const std::size_t first_half = main->data->samples.size();
    EXPECT_EQ(first_half, 11u);  // the last packet waits for the next sync

    ASSERT_TRUE(port->vanish());
    // The hang-up is read, or the link is seen gone, whichever the window meets first.
    ASSERT_TRUE(tick_until([&] { return said("Retrying every second; the files stay open."); }));
    const std::string gone = main->acquisition->run_log().back();
    EXPECT_THAT(gone, ::testing::StartsWith(vx::core::format_utc(utc_of_meter_clock(), false) + ": " + link + " "));
    EXPECT_THAT(gone, ::testing::AnyOf(::testing::HasSubstr(" went away. "),
                                       ::testing::HasSubstr(" is no longer the device that was opened. ")));
    // Retried every second while it is away, and the failure said once.
    for (int s = 0; s < 5; ++s) {
        ++clock;
        main->acquisition->Timer1Timer();
    }
    const auto& log = main->acquisition->run_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[1], ::testing::HasSubstr(": Reopening " + link + " failed (No such device: " + link + "); still trying every second."));
    EXPECT_TRUE(main->work.running());
    EXPECT_TRUE(dialogs.messages().empty());

    port = std::make_unique<vxtest::LinkedPort>(dir, link);
    ASSERT_TRUE(port->up());
    ++clock;
    main->acquisition->Timer1Timer();
    ASSERT_TRUE(said(link + " is open again."));
    send_half();
    main->commands->A_Stop->trigger();

    EXPECT_TRUE(said("data again from " + link + "; gap 1 recorded."));
    EXPECT_THAT(log.back(), ::testing::HasSubstr("  gaps 1"));
    EXPECT_THAT(main->L_Link->text().toStdString(), ::testing::HasSubstr("  gaps 1"));
    // Both halves, every packet of them, are in the file as the meter sent them.
    VXH_Data back;
    back.load(raw, false);
    ASSERT_EQ(back.samples.size(), 24u);
    expect_spectra(back.samples, sim.truth(), 3e-4);
    EXPECT_EQ(back.samples.size(), sim.truth().size());
    dialogs.verify();
}

// Every sample's receipt time is kept as the logger keeps it: the raw file's first line and the
// index beside it (run.dat -> run.utc). Here the meter's clock runs 0.2 % slow against UTC over
// twenty minutes; the command line's NetCDF file, made without a start time, dates each sample
// from the index within a second of when its packet was complete, where counting on from the
// first sample would be seconds off by the end. The drift is said at the end of the run.
TEST_F(SerialAcquisitionTest, EverySamplesUtcIsKeptAndTheCommandLineDatesTheRecordedFile) {
    const std::string raw = dir.path("run.dat");
    dialogs.answer_save(QString::fromStdString(raw));
    SimOptions options;
    options.rate_hz = 0.5;
    start_on_line(meter, options);
    constexpr vx::core::UtcMs utc_start = 1'830'000'000'000;
    vx::core::UtcMs utc_now = utc_start;
    main->acquisition->utc_clock = [&] { return utc_now; };
    std::vector<vx::core::UtcMs> received;  // the UTC at which each sample decoded
    for (int i = 0; i < 600; ++i) {
        std::vector<std::uint8_t> bytes;
        sim->next_packet(bytes);
        // The packet arrives 0.2 s after the meter stamped it, on a clock 0.2 % faster than the meter's.
        utc_now = utc_start + std::llround(sim->truth().back().time_ms * 1.002) + 200;
        const std::size_t want = main->reader->received.size() + bytes.size();
        ASSERT_TRUE(pty.send(bytes));
        ASSERT_TRUE(tick_until([&] { return main->reader->received.size() >= want; }));
        while (received.size() < main->data->samples.size()) received.push_back(utc_now);
        ++clock;
    }
    main->commands->A_Stop->trigger();
    ASSERT_EQ(main->data->samples.size(), 600u);
    received.resize(599);  // the last decoded at the stop, after the index's last line

    // The index pairs samples' meter times with their receipt, at least once every two ticks.
    const std::vector<vx::core::UtcPoint> index = vx::core::parse_utc_index(vxtest::read_file(dir.path("run.utc")));
    EXPECT_GE(index.size(), 590u);
    for (const vx::core::UtcPoint& p : index) {
        const std::size_t n = static_cast<std::size_t>(std::llround((p.meter_ms - main->data->samples[0].time_ms) / 2000.0));
        ASSERT_LT(n, received.size());
        EXPECT_EQ(p.meter_ms, main->data->samples[n].time_ms);
        EXPECT_EQ(p.utc, received[n]) << n;
    }
    const vxtest::CommandRun processed = vxtest::run_command(dir, VELTRAX_CLI, {"process", raw, "-o", dir.path("run.nc"), "--temp", "15"});
    ASSERT_EQ(processed.code, 0) << processed.err;
    const std::vector<double> t = vxtest::NcRead(dir.path("run.nc")).utc_times();
    ASSERT_EQ(t.size(), 600u);
    double worst = 0;
    for (std::size_t n = 0; n < received.size(); ++n) worst = std::max(worst, std::abs(t[n] - static_cast<double>(received[n])));
    EXPECT_LT(worst, 1000.0);
    // Counting on from the first sample's UTC on the meter's clock misses the last by seconds.
    const VXH_Data& d = *main->data;
    ASSERT_TRUE(d.start_utc);
    const double counted_on = static_cast<double>(*d.start_utc) + d.samples[598].time_ms - d.samples[0].time_ms;
    EXPECT_GT(std::abs(counted_on - static_cast<double>(received[598])), 2000.0);

    const std::string& summary = main->acquisition->run_log().back();
    EXPECT_THAT(summary, ::testing::MatchesRegex(".*; meter clock against UTC: -2\\.[0-9]{3} s over 119[0-9] s \\(-199[0-9] ppm\\)"));
    EXPECT_EQ(main->L_Link->text().toStdString(), summary);
}

// The status bar counts what the meter sent as it was: every packet that did not decode is lost,
// checksum failures among them, as the simulated meter's own record of its faults says.
TEST_F(SerialAcquisitionTest, TheStatusBarCountsEveryPacketThatDidNotDecode) {
    dialogs.answer_save(std::nullopt);
    SimOptions options;
    options.faults.bad_checksum = 0.25;
    options.seed = 7;
    start_on_line(meter, options);
    send_and_tick(40);
    ASSERT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    // The last packet waits for the next one's sync: the 39 before it are decided.
    const std::vector<bool>& intact = sim->intact();
    ASSERT_EQ(intact.size(), 40u);
    const auto bad = static_cast<std::size_t>(std::count(intact.begin(), intact.end() - 1, false));
    ASSERT_GE(bad, 5u);
    ASSERT_LE(bad, 20u);
    const std::string expected = "bytes " + std::to_string(main->reader->received.size()) + "  decoded " +
                                 std::to_string(39 - bad) + "  lost " + std::to_string(bad) + "  checksum " +
                                 std::to_string(bad) + "  gaps 0  last packet 1.0 s ago";
    EXPECT_EQ(main->L_Link->text().toStdString(), expected);
    main->commands->A_Stop->trigger();
}

TEST_F(SerialAcquisitionTest, ACaptureSavedDuringARunReplaysToTheSameSamples) {
    dialogs.answer_save(std::nullopt);
    start_on_line(meter);
    send_and_tick(8);
    // The run is held once: the data set reads the reader's samples, and of the packets only the
    // newest is kept, while every byte stays for the capture.
    EXPECT_TRUE(main->data->samples.shares_with(main->reader->samples));
    EXPECT_EQ(main->data->samples.size(), main->reader->samples.size());
    EXPECT_LE(main->reader->packets.size(), 1u);
    const QString capture = QString::fromStdString(dir.path("run.bin"));
    // The first answer was for the run's own file; this one is for the capture saved from the
    // menu, which must not disturb the run.
    dialogs.answer_save(capture);
    main->commands->A_SaveBinary->trigger();
    // Opening the capture later replaces the window's data, so the samples decoded by now are kept
    // apart for the comparison.
    const vx::core::SampleStore at_save = main->data->samples;  // a copy
    // These three packets come after the save and must not turn up in the capture. If seven of the
    // first eight were decoded at the save, the replay gives eight samples and not eleven.
    send_and_tick(3);  // the run goes on
    main->commands->A_Stop->trigger();

    dialogs.answer_open(capture);
    main->commands->M_OpenBinary->trigger();
    // The capture ends with a whole packet that the run was still waiting to decode.
    ASSERT_EQ(main->data->samples.size(), at_save.size() + 1);
    for (std::size_t n = 0; n < at_save.size(); ++n) {
        // Compared for equality without a tolerance: the replay decodes the same bytes with the
        // same device file, so each number must come out the same to the last bit.
        EXPECT_EQ(main->data->samples[n].time_ms, at_save[n].time_ms);
        EXPECT_EQ(main->data->samples[n].a, at_save[n].a);
        EXPECT_EQ(main->data->samples[n].c, at_save[n].c);
    }
}

TEST_F(AcquisitionTest, FileSizeLabelHasThreeForms) {
    // Values are cut and not rounded: 1048575 bytes are 1023.999 KB and show as 1023 KB. The unit
    // changes at 1024 and at 1048576 bytes, and the largest unit has one decimal.
    const std::pair<long long, const char*> cases[] = {{1023, "File size: 1023 bytes"},
                                                      {1024, "File size: 1 KB"},
                                                      {1048575, "File size: 1023 KB"},
                                                      {1048576, "File size: 1.0 MB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(AcquisitionController::file_size_text(bytes), text) << bytes;
}

TEST_F(AcquisitionTest, ARunThatNeverEndedIsOfferedAndSaved) {
    // The capture of a run whose program died: bytes on disk, the marker left behind.
    vxh_reader reader;
    reader.load_devfile(meter.toStdString());
    MeterSimulator sim(*reader.device, SimOptions{});
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 20; ++i) sim.next_packet(bytes);
    {
        RecoveryCapture capture;
        capture.open(dir.path("recovery"), meter.toStdString(), 1'700'000'000);
        vx::instrument::ByteRecord received;
        received.append(bytes.data(), bytes.size());
        capture.write_new(received);
    }
    ASSERT_EQ(RecoveryCapture::find_pending(dir.path("recovery")).size(), 1u);
    const QString saved = QString::fromStdString(dir.path("recovered.dat"));
    dialogs.answer_message(QMessageBox::Yes);
    dialogs.answer_save(saved);
    start();
    // The offer comes from the event loop once the window is up.
    for (int i = 0; i < 1000 && dialogs.pending() > 0; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.pending(), 0u);
    EXPECT_EQ(dialogs.messages()[0].caption, "Recover acquisition");
    EXPECT_TRUE(main->work.holds_data());
    VXH_Data back;
    back.load(saved.toStdString(), false);
    EXPECT_GE(back.samples.size(), 19u);
    EXPECT_TRUE(RecoveryCapture::find_pending(dir.path("recovery")).empty());
}

// The example cast loaded for post processing, then the acquisition tab shown.
void load_cast_then_acquisition(TF_Main* main, ScriptedDialogs& dialogs) {
    // The open button is on this tab, so the tab is shown before the click. The acquisition tab
    // comes back at the end, ready for a press of Start.
    main->PageControl1->setCurrentIndex(TF_Main::tab_post_processing);
    dialogs.answer_open(QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt"));
    QTest::mouseClick(main->Fr_PostProcess1->B_OpenVXH, Qt::LeftButton);
    main->PageControl1->setCurrentIndex(TF_Main::tab_acquisition);
}

// What the window shows of the data it holds.
auto shown_state(TF_Main* main) {
    return std::make_tuple(main->windowTitle(), main->Fr_PostProcess1->E_VXHFile->text(),
                           main->findChild<TFr_Spectral*>("BuiltinGraph1")->L_xofxxx->text(),
                           main->findChild<TFr_Time*>("BuiltinGraph2")->iXYPlot1->point_count(0),
                           main->Fr_RealTime1->L_FacCalTemp->text(), main->work.holds_data(),
                           main->commands->A_Start->isEnabled());
}

// A Start that fails, on a port with no device or with a file that is no device file, leaves the
// loaded cast, its views and labels, and what Save writes, as they were.
TEST_F(AcquisitionTest, AFailedStartLeavesTheLoadedDataAsItWas) {
    const QString cast = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt");
    // The name lies in the test's own folder, where nothing of that name exists, so opening port 9
    // fails on any machine.
    Serial::map_port(9, dir.path("no-such-port"));
    start_with(meter, 9);
    load_cast_then_acquisition(main, dialogs);
    ASSERT_EQ(main->data->samples.size(), 240u);
    // Kept for comparing addresses, not for reading. A failed Start has to leave the very same
    // objects in place; new ones with equal contents would not do.
    const VXH_Data* data = main->data.get();
    const parent_reader* reader = main->reader.get();
    const auto shown = shown_state(main);
    EXPECT_EQ(std::get<2>(shown), "Line number 1 of 240");
    // Switches to the tab with the save button and back again, so that the tab shown is the same
    // before and after a save and Start can be pressed next.
    auto save = [&](const std::string& path) {
        main->PageControl1->setCurrentIndex(TF_Main::tab_post_processing);
        dialogs.answer_save(QString::fromStdString(path));
        QTest::mouseClick(main->Fr_PostProcess1->B_Save, Qt::LeftButton);
        main->PageControl1->setCurrentIndex(TF_Main::tab_acquisition);
    };
    save(dir.path("before.dat"));

    const struct {
        QString device;
        int port;
        const char* caption;
    } cases[] = {{meter, 9, "Comm Error"}, {cast, 0, ""}};
    // The first case fails on the port with a good device file. The second has a port that works,
    // the simulated meter, and fails on the device file, so both ways out of Start are covered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        main->Fr_RealTime1->E_Device->setText(c.device);
        main->Fr_RealTime1->UD_Port->set_position(c.port);
        dialogs.answer_message(QMessageBox::Ok);
        QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().caption, c.caption);
        EXPECT_EQ(main->data.get(), data);
        EXPECT_EQ(main->reader.get(), reader);
        EXPECT_EQ(main->data->samples.size(), 240u);
        EXPECT_EQ(shown_state(main), shown);
        EXPECT_FALSE(main->Timer1->isActive());
    }
    save(dir.path("after.dat"));
    // Compared byte for byte, so a changed header line counts as well as a changed sample.
    EXPECT_EQ(vxtest::read_file(dir.path("after.dat")), vxtest::read_file(dir.path("before.dat")));
    // The mapping does not belong to the window and would outlast it, so the name is emptied for
    // tests that run later in the same process.
    Serial::map_port(9, "");
}

// After a run saved to run.dat, another capture is opened: everything that names the data names
// the capture.
TEST_F(AcquisitionTest, OpeningACaptureNamesItInTheWindowTheProposedNameAndTheHeader) {
    start_with(meter, 0);
    dialogs.answer_save(QString::fromStdString(dir.path("run.dat")));
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 5; }));
    main->commands->A_Stop->trigger();
    EXPECT_EQ(main->statusBar()->currentMessage().toStdString(),
              "Saved " + dir.path("run.dat") + ": " + std::to_string(main->data->samples.size()) +
                  " samples, raw (no corrections)");

    vxh_reader reader;
    reader.load_devfile(meter.toStdString());
    // A second meter, apart from the one the window ran, so that the capture differs from the run
    // in name and in length. It uses the same device file, hence the serial number 291 on the
    // label below.
    MeterSimulator sim(*reader.device, SimOptions{});
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 12; ++i) sim.next_packet(bytes);
    const std::string capture = dir.write("other.bin", std::string(bytes.begin(), bytes.end()));
    const QString qcapture = QString::fromStdString(capture);
    dialogs.answer_open(qcapture);
    main->commands->M_OpenBinary->trigger();
    ASSERT_EQ(main->data->samples.size(), 12u);  // the last packet too, decoded at the capture's end
    EXPECT_EQ(main->windowTitle(), qcapture);
    EXPECT_EQ(main->Fr_PostProcess1->E_VXHFile->text(), qcapture);
    const TFr_RealTime& rt = *main->Fr_RealTime1;
    // The counts come from the replay: twelve packets give twelve samples, and nothing in between
    // was unreadable.
    EXPECT_EQ(rt.L_Progress->text(), "12 samples read from other.bin, 0 records lost");
    EXPECT_EQ(rt.L_Serial->text(), "vxh291");
    EXPECT_EQ(rt.L_SizeOfFile->text(), AcquisitionController::file_size_text(static_cast<long long>(bytes.size())));
    EXPECT_EQ(rt.L_FacCalTemp->text(), "Device File Calibration Temp: 21.3");

    main->PageControl1->setCurrentIndex(TF_Main::tab_post_processing);
    const std::string out = dir.path("out.dat");
    dialogs.answer_save(QString::fromStdString(out));
    QTest::mouseClick(main->Fr_PostProcess1->B_Save, Qt::LeftButton);
    // The proposed name is made from that of the data: other.bin gives other_corrected_ and an
    // ending. A name left over from the run would begin with run instead.
    EXPECT_TRUE(dialogs.shown().back().detail.startsWith(QString::fromStdString(dir.path("other_corrected_"))))
        << dialogs.shown().back().detail.toStdString();
    // The header's fourth line names the source of the data, and it must be the capture and not
    // run.dat.
    EXPECT_EQ(vxtest::read_lines(out)[3], "VXH file: " + capture);
}

// A capture of the nine-wavelength meter opened with the hyperspectral meter's device file says
// which meter it is and which device file to choose, and changes nothing.
TEST_F(AcquisitionTest, ACaptureOfTheOtherModelNamesItsMeterAndDeviceFile) {
    start_with(meter, 0);
    // Gives the window data to lose: the capture that is refused must leave this cast in place.
    load_cast_then_acquisition(main, dialogs);
    const VXH_Data* data = main->data.get();
    const auto shown = shown_state(main);
    // The stream is made with the other meter's device file, outside the window, so the window
    // sees nothing of that meter but the bytes in the capture.
    vxn_reader reader;
    reader.load_devfile(nine_meter.toStdString());
    MeterSimulator sim(*reader.device, SimOptions{});
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i) sim.next_packet(bytes);
    dialogs.answer_open(QString::fromStdString(dir.write("nine.bin", std::string(bytes.begin(), bytes.end()))));
    dialogs.answer_message(QMessageBox::Ok);
    main->commands->M_OpenBinary->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The kind of meter and the number 1742 must come from the stream itself, as the window has
    // loaded neither. The path suggested is that of the very device file which made the capture.
    EXPECT_EQ(dialogs.messages()[0].text,
              "This capture holds the stream of a nine-wavelength (VXN) meter, serial number 1742, but the device "
              "file vxh_meter.dev is for a hyperspectral (VXH) meter. Read it with the device file of VXN meter 1742, "
              "such as " +
                  nine_meter +
                  ".\n\nChoose it under \"Device File\" on the Data Acquisition tab, then open the capture again.");
    EXPECT_EQ(dialogs.messages()[0].caption, "Unable to collect data from file");
    EXPECT_EQ(main->data.get(), data);
    EXPECT_EQ(shown_state(main), shown);
}

// The example meter's device file without its factory calibration temperature.
std::string meter_without_calibration(vxtest::TempDir& dir) {
    std::string text = vxtest::read_file(meter.toStdString());
    const std::string line = "tcal: 21.3 C, factory calibration";
    const auto at = text.find(line);
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. If the text
    // were not found, replace would throw std::out_of_range, so no unchanged file could be passed
    // on.
    EXPECT_NE(at, std::string::npos);
    text.replace(at, line.size(), "no calibration here");
    return dir.write("uncalibrated.dev", text);
}

// The question of the missing factory calibration temperature, answered as a user does: the
// temperature entered is the run's, a cancel starts nothing, a closed box keeps the file's 0.
TEST_F(AcquisitionTest, AMissingFactoryCalibrationIsAskedForAtStart) {
    const struct {
        const char* name;
        std::function<void(QDialog&)> act;
        bool started;
        const char* label;
        float calibration;
    } cases[] = {
        {"entered",
         [](QDialog& d) {
             auto& q = dynamic_cast<TF_FacCalQuery&>(d);
             q.Edit1->setText("18.5");
             QTest::mouseClick(q.B_OK, Qt::LeftButton);
         },
         true, "Device File Calibration Temp: 18.5", 18.5f},
        {"cancelled",
         [](QDialog& d) { QTest::mouseClick(dynamic_cast<TF_FacCalQuery&>(d).B_Cancel, Qt::LeftButton); }, false,
         "before", 0.0f},
        {"closed", [](QDialog& d) { d.reject(); }, true, "Device File Calibration Temp: 0.0", 0.0f},
    };
    start_with(QString::fromStdString(meter_without_calibration(dir)), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What the label showed before, as the panel put it there.
        main->acquisition_panel.show_factory_calibration("before");
        ASSERT_EQ(main->Fr_RealTime1->L_FacCalTemp->text(), "before");
        const VXH_Data* before = main->data.get();
        dialogs.answer_exec(c.act);
        QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
        ASSERT_EQ(dialogs.pending(), 0u);
        EXPECT_EQ(main->Fr_RealTime1->L_FacCalTemp->text(), c.label);
        EXPECT_EQ(main->Timer1->isActive(), c.started);
        EXPECT_EQ(main->commands->A_Start->isEnabled(), !c.started);
        if (!c.started) {
            EXPECT_EQ(main->data.get(), before);
            continue;
        }
        EXPECT_NE(main->data.get(), before);
        EXPECT_FLOAT_EQ(static_cast<float>(main->data->factory_cal_temp), c.calibration);
        EXPECT_FLOAT_EQ(main->reader->device->factory_cal_temp, c.calibration);
        main->commands->A_Stop->trigger();
    }
}

// "Save Raw Data From Device" during a run that saves nothing: "Save and continuing saving to
// file" makes the file follow the run to its end; "Just save what has been read" writes it once.
TEST_F(AcquisitionTest, SavingFromTheDeviceDuringARunCanFollowTheRun) {
    for (const bool keep_saving : {true, false}) {
        SCOPED_TRACE(keep_saving ? "continue" : "just save");
        start_with(meter, 0);
        dialogs.answer_save(std::nullopt);  // the run's own file: none
        QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
        ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 5; }));

        const QString raw = QString::fromStdString(dir.path(keep_saving ? "followed.dat" : "once.dat"));
        dialogs.answer_exec([keep_saving](QDialog& d) {
            auto& q = dynamic_cast<TF_ContSaving&>(d);
            QTest::mouseClick(keep_saving ? q.B_ContinueSave : q.B_JustSave, Qt::LeftButton);
        });
        dialogs.answer_save(raw);
        main->commands->A_SaveFromDevice->trigger();
        ASSERT_EQ(dialogs.pending(), 0u);
        EXPECT_EQ(main->windowTitle(), "SIMULATED METER - " + raw);
        EXPECT_EQ(main->acquisition->save_file_name(), keep_saving ? raw : QString());
        std::size_t at_save = 0;
        {
            // A file the run goes on writing is beside its name until the run ends.
            const QString now_in = keep_saving ? main->acquisition->recording_path() : raw;
            EXPECT_EQ(std::filesystem::exists(raw.toStdString()), !keep_saving);
            VXH_Data back;
            back.load(now_in.toStdString(), false);
            at_save = back.samples.size();
        }
        EXPECT_EQ(at_save, main->data->samples.size());
        ASSERT_TRUE(tick_until([&] { return main->data->samples.size() > at_save + 5; }));
        main->commands->A_Stop->trigger();

        EXPECT_EQ(main->Fr_PostProcess1->E_VXHFile->text(), keep_saving ? raw : QStringLiteral("(data not saved)"));
        VXH_Data back;
        back.load(raw.toStdString(), false);
        EXPECT_EQ(back.samples.size(), keep_saving ? main->data->samples.size() : at_save);
        app.reset();
        dialogs.verify();
    }
}

// The acquisition panel without a window: what the controller shows is kept in it, what it
// asks comes through the host's scripted dialogs.
struct RecordingPanel {
    explicit RecordingPanel(Dialogs& dialogs) : panel(dialogs) {
        QObject::connect(&panel, &vx::app::AcquisitionPanel::textShown, &panel,
                         [this](vx::app::AcquisitionPanel::Text which, const QString& text) {
                             if (which == vx::app::AcquisitionPanel::Text::saved) saved << text;
                         });
        panel.questions.factory_calibration = [] {
            ADD_FAILURE() << "the example meter's device file gives its calibration";
            return vx::app::AcquisitionPanel::CalibrationAnswer{true, std::nullopt};
        };
    }
    vx::app::AcquisitionPanel panel;
    QStringList saved;
};

// The controller needs no main window: given a workspace, views, a panel and the factories, it
// runs the simulated meter from Start to Stop, feeds the views and saves every sample.
TEST(AcquisitionControllerAlone, RunsAndSavesARunThroughItsPanel) {
    vxtest::TempDir dir;
    vx::app::Workspace work;
    work.reader = std::make_unique<parent_reader>();
    work.data = std::make_unique<VXH_Data>();
    TestViewHost host;
    QWidget owner;
    // The views follow the workspace; the controller never reaches them.
    PlotWindows views(owner, host, work);
    auto* time = new TFr_Time(&owner);
    views.register_view(time);
    RecordingPanel recorded(host.dialogs);
    vx::app::AcquisitionPanel& panel = recorded.panel;
    panel.choices.device_path = meter;
    panel.choices.corrections = {true, false, 12.5, 0};
    panel.choices.auto_temperature = true;
    const QString raw = QString::fromStdString(dir.path("alone.dat"));
    host.dialogs.answer_save(raw);
    using Text = vx::app::AcquisitionPanel::Text;

    int data_sets_made = 0;
    const VXH_Data* made = nullptr;
    int corrections_read = 0;
    AcquisitionController acquisition(
        work, [&] { ++corrections_read; }, host.dialogs, panel, [&] {
            ++data_sets_made;
            auto fresh = std::make_unique<VXH_Data>();
            made = fresh.get();
            return fresh;
        });
    double meter_seconds = 0;
    std::time_t clock = 1'000'000;
    acquisition.reader_factory = [&](vx::core::MeterModel model) {
        return make_reader(model, meter_ports([&] { return meter_seconds; }));
    };
    acquisition.now = [&] { return clock; };
    acquisition.recovery_folder = dir.path("recovery");
    std::vector<vx::app::RunState> states;
    QObject::connect(&work, &vx::app::Workspace::runStateChanged,
                     [&](vx::app::RunState, vx::app::RunState to) { states.push_back(to); });

    acquisition.B_StartClick();
    EXPECT_EQ(data_sets_made, 1);
    EXPECT_EQ(work.data.get(), made);
    EXPECT_TRUE(work.holds_data());
    EXPECT_EQ(work.run_state(), vx::app::RunState::waiting_for_data);
    EXPECT_TRUE(panel.ticking());
    EXPECT_FALSE(panel.reference_spectra_offered());
    EXPECT_EQ(panel.text(Text::factory_calibration), "Device File Calibration Temp: 21.3");
    EXPECT_EQ(panel.text(Text::data_file), "(Collecting data--please don't use until finished)");
    EXPECT_EQ(acquisition.acq_start_time(), clock);
    EXPECT_TRUE(work.data->simulated);

    for (int i = 0; i < 2000 && !(acquisition.acq_state() == AcquisitionController::running &&
                                  work.data->samples.size() >= 10);
         ++i) {
        meter_seconds += 0.1;
        acquisition.Timer1Timer();
    }
    ASSERT_EQ(acquisition.acq_state(), AcquisitionController::running);
    EXPECT_EQ(work.run_state(), vx::app::RunState::recording);
    EXPECT_EQ(acquisition.save_file_name(), raw);
    EXPECT_EQ(panel.text(Text::title), raw);
    EXPECT_TRUE(panel.text(Text::file_size).startsWith("File size: ")) << panel.text(Text::file_size).toStdString();
    // Every tick copies the tab's corrections; a running tick with new data reads the rest and
    // feeds the views.
    EXPECT_TRUE(work.data->corrections.apply_temp);
    EXPECT_FALSE(work.data->corrections.apply_saln);
    EXPECT_EQ(work.data->corrections.const_temp, 12.5);
    EXPECT_GT(corrections_read, 0);
    ASSERT_FALSE(work.reader->packets.empty());
    EXPECT_EQ(panel.text(Text::meter_temperature), QString::fromStdString(vx::fmt_g(work.reader->packets.back().ext_temp)));
    EXPECT_GT(time->iXYPlot1->point_count(0), 0);

    acquisition.B_StopClick();
    using S = vx::app::RunState;
    // Through every state of a run that saves to a file, each once, in order.
    EXPECT_EQ(states, (std::vector<S>{S::starting, S::waiting_for_data, S::acquiring, S::recording, S::stopping, S::idle}));
    EXPECT_FALSE(panel.ticking());
    EXPECT_EQ(acquisition.acq_state(), AcquisitionController::waiting);
    EXPECT_TRUE(acquisition.save_file_name().isEmpty());
    EXPECT_EQ(panel.text(Text::data_file), raw);
    const std::size_t n = work.data->samples.size();
    ASSERT_FALSE(recorded.saved.isEmpty());
    EXPECT_EQ(recorded.saved.back(), QStringLiteral("Saved %1: %2 samples, raw (no corrections)").arg(raw).arg(n));
    VXH_Data back;
    back.load(raw.toStdString(), false);
    EXPECT_EQ(back.samples.size(), n);
    EXPECT_EQ(data_sets_made, 1);
}

// The largest step in time between two samples that follow each other, in ms.
double widest_gap(const VXH_Data& d) {
    // Stays 0 with fewer than two samples, which is why a caller that uses the gap as a measure
    // first checks that it is above 0.
    double gap = 0;
    for (std::size_t n = 1; n < d.samples.size(); ++n)
        gap = std::max(gap, d.samples[n].time_ms - d.samples[n - 1].time_ms);
    return gap;
}

// A save on a worker holds the data set: the window's acquisition tick leaves it alone (no
// sample added under the writer), and the first tick after the save reads what waited, with no
// sample lost.
TEST_F(AcquisitionTest, ATickWaitsWhileASaveHoldsTheDataSetAndLosesNothing) {
    start_with(meter, 0);
    dialogs.answer_save(QString::fromStdString(dir.path("run.dat")));
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() >= 10; }));
    const double step = widest_gap(*main->data);
    ASSERT_GT(step, 0);

    std::size_t held = 0;
    {
        const vx::app::DataLease lease(main->work);
        held = main->data->samples.size();
        for (int i = 0; i < 50; ++i) {
            meter_seconds += 0.1;
            main->Timer1Timer();
        }
        EXPECT_EQ(main->data->samples.size(), held);
    }
    EXPECT_FALSE(main->work.leased());
    // Five seconds of the meter's packets, four a second, are read over the next ticks, the
    // meter's clock standing still.
    for (int i = 0; i < 20; ++i) main->Timer1Timer();
    EXPECT_GE(main->data->samples.size(), held + 19);
    EXPECT_EQ(widest_gap(*main->data), step);
    main->commands->A_Stop->trigger();
}

// A raw save of a run is written on the worker and holds the data set meanwhile: a tick and a
// correction asked during it wait and run once it has ended, nothing replaces the data set
// under it, and the file holds the samples of its moment. The save writes into a pipe the test
// drains only after it has looked, so the save is still going on then.
TEST_F(AcquisitionTest, ALongRawSaveHoldsTheDataSetAndWhatWaitedRunsAfterIt) {
    start_with(meter, 0);
    dialogs.answer_save(QString::fromStdString(dir.path("run.dat")));
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() >= 20; }));
    const std::string long_save = dir.path("long.dat");
    HeldPipe pipe(long_save);
    ASSERT_TRUE(pipe.ready());

    QStringList changes;  // what reached the data set, in order
    QObject::connect(&main->work, &vx::app::Workspace::samplesAppended, main, [&] { changes << "samples"; });
    QObject::connect(&main->work, &vx::app::Workspace::settingsChanged, main, [&] { changes << "settings"; });
    QObject::connect(&main->work, &vx::app::Workspace::dataReplaced, main, [&] { changes << "replaced"; });
    std::size_t held = 0;
    // Runs while the save waits for its worker, on the window's thread.
    const auto looked = look_while_leased(main->work, main, [&] {
        held = main->data->samples.size();
        for (int i = 0; i < 30; ++i) {
            meter_seconds += 0.1;
            main->Timer1Timer();
        }
        QTest::mouseClick(main->Fr_RealTime1->CB_Saln, Qt::LeftButton);
        EXPECT_THAT([&] { main->work.replace_data(std::make_unique<VXH_Data>()); },
                    ThrowsMessage<vx::Error>(HasSubstr("cannot be replaced while work on it goes on")));
        EXPECT_EQ(main->data->samples.size(), held);
        EXPECT_FALSE(main->data->corrections.apply_saln);
        EXPECT_TRUE(changes.isEmpty()) << changes.join(' ').toStdString();
        pipe.drain();
    });
    dialogs.answer_message(QMessageBox::Ok).answer_save(QString::fromStdString(long_save));
    main->commands->A_SaveFromDevice->trigger();
    ASSERT_TRUE(*looked);
    EXPECT_FALSE(main->work.leased());
    EXPECT_EQ(main->data->samples.size(), held);

    // Far more than the pipe's room: the save was held by it while the test looked.
    const std::string saved = pipe.bytes();
    EXPECT_GT(saved.size(), static_cast<std::size_t>(pipe.room()) * 2);
    const std::string copy = dir.write("long_copy.dat", saved);
    VXH_Data back;
    back.load(copy, false);
    EXPECT_EQ(back.samples.size(), held);

    // Once the lease is given back, one tick reads what the meter sent meanwhile and the
    // correction is applied.
    ASSERT_TRUE(process_events_until([&] { return main->data->samples.size() > held && main->data->corrections.apply_saln; }));
    EXPECT_TRUE(changes.contains("samples"));
    EXPECT_TRUE(changes.contains("settings"));
    EXPECT_FALSE(changes.contains("replaced"));
    main->commands->A_Stop->trigger();
}

// The selected-data window saves during a run; the run reads on after it.
TEST_F(AcquisitionTest, SelectedSamplesAreSavedDuringARunAndTheRunGoesOn) {
    start_with(meter, 0);
    dialogs.answer_save(QString::fromStdString(dir.path("run.dat")));
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() >= 10; }));

    app->plot_host->ShowSelectedLine(true, 3);
    TFr_Data& selected = *main->F_FData->Fr_Data1;
    selected.SG_List->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 2), true);
    const std::string out = dir.path("chunk.dat");
    dialogs.answer_save(QString::fromStdString(out));
    selected.B_SaveSelected->click();
    EXPECT_TRUE(main->statusBar()->currentMessage().startsWith(QString::fromStdString("Saved " + out + ": 1 sample")))
        << main->statusBar()->currentMessage().toStdString();
    EXPECT_FALSE(main->work.leased());
    VXH_Data back;
    back.load(out, false);
    ASSERT_EQ(back.samples.size(), 1u);
    EXPECT_EQ(back.samples[0].time_ms, main->data->samples[3].time_ms);

    const std::size_t before = main->data->samples.size();
    meter_seconds += 1;
    main->Timer1Timer();
    EXPECT_GT(main->data->samples.size(), before);
    main->commands->A_Stop->trigger();
}

}  // namespace

// A run many times longer than a memory window of ten seconds of the meter's clock: memory holds
// no more than the window (and two blocks of samples, and a chunk or two of bytes), yet after
// Stop every sample reads back as it was decoded, the raw text file and a processed save hold all
// of them, and a capture saved afterwards holds every byte.
TEST_F(AcquisitionTest, ARunLongerThanTheMemoryWindowKeepsEverySample) {
    EXPECT_EQ(parse_start_options({"veltrax", "--memory-window", "0.5"}).memory_window_hours, 0.5);
    EXPECT_FALSE(parse_start_options({"veltrax"}).memory_window_hours);
    start_with(meter, 0);
    const double window_seconds = 10;
    main->acquisition->memory_window_hours = window_seconds / 3600;
    // The time view draws from envelopes past 100 samples, with every point of the newest 40.
    TFr_Time& time_view = *main->findChild<TFr_Time*>(QStringLiteral("BuiltinGraph2"));
    for (int ch = 0; ch < 2; ++ch) {
        time_view.long_series(ch).every_point_up_to = 100;
        time_view.long_series(ch).newest = 40;
        time_view.long_series(ch).columns = 16;
    }
    Plot& plot = *time_view.iXYPlot1;
    const QString raw = QString::fromStdString(dir.path("run.dat"));
    dialogs.answer_save(raw);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);

    // Each sample as the data set held it when it came.
    std::vector<vx::core::Sample> decoded;
    std::size_t most_held = 0, most_bytes_held = 0;
    int most_points = 0;
    const auto follow = [&] {
        most_points = std::max({most_points, plot.point_count(0), plot.point_count(1)});
        const vx::core::SampleStore& s = main->data->samples;
        for (std::size_t n = decoded.size(); n < s.size(); ++n) decoded.push_back(s[n].to_sample());
        most_held = std::max(most_held, s.held_in_memory());
        most_bytes_held = std::max(most_bytes_held, main->reader->received.held());
        return s.size();
    };
    ASSERT_TRUE(tick_until([&] { return running() && follow() >= 480; }));
    const vx::core::SampleStore& s = main->data->samples;
    const double per_second = static_cast<double>(s.size() - 1) / ((s.back().time_ms - s.front().time_ms) / 1000);
    const auto window = static_cast<std::size_t>(std::ceil(window_seconds * per_second));
    EXPECT_LE(most_held, window + 2 * s.samples_per_block());
    EXPECT_GT(s.spilled(), s.size() / 2);
    EXPECT_LE(most_bytes_held, std::size_t{2} << 20);
    EXPECT_LT(main->reader->received.held(), main->reader->received.size() / 2);
    // The view held the envelope's points and the newest, never a point per sample.
    EXPECT_LE(most_points, 4 * 16 + 2 * 40 + 40);
    main->commands->A_Stop->trigger();
    follow();

    // Every sample as decoded, those read back from the file included.
    ASSERT_EQ(s.size(), decoded.size());
    for (std::size_t n = 0; n < decoded.size(); ++n) {
        ASSERT_EQ(s[n].time_ms, decoded[n].time_ms) << n;
        ASSERT_EQ(s[n].a, decoded[n].a) << n;
        ASSERT_EQ(s[n].c, decoded[n].c) << n;
    }
    VXH_Data back;
    back.load(raw.toStdString(), false);
    ASSERT_EQ(back.samples.size(), decoded.size());
    EXPECT_EQ(back.samples.front().time_ms, decoded.front().time_ms);

    // The whole run in the time view: each envelope column holds the min and max of the samples
    // in its stretch of time, computed here from every sample; every point drawn is a sample's.
    const std::size_t k = std::size_t(time_view.SB_awl->value());
    const std::vector<double> a = main->data->corrected_series(VXH_Data::channel_a, k);
    const vx::views::LongSeries& series = time_view.long_series(0);
    ASSERT_TRUE(series.active());
    const auto& env = series.envelope();
    ASSERT_GE(env.columns().size(), 16u);
    ASSERT_LE(env.columns().size(), 32u);
    for (std::size_t col = 0; col < env.columns().size(); ++col) {
        const double lo = env.origin() + static_cast<double>(col) * env.column_width(), hi = lo + env.column_width();
        double want_min = INFINITY, want_max = -INFINITY;
        for (std::size_t n = 0; n < a.size(); ++n)
            if (s[n].time_ms >= lo && s[n].time_ms < hi) {
                want_min = std::min(want_min, a[n]);
                want_max = std::max(want_max, a[n]);
            }
        if (env.columns()[col].count == 0) continue;
        EXPECT_EQ(env.columns()[col].min, want_min) << col;
        EXPECT_EQ(env.columns()[col].max, want_max) << col;
    }
    const auto check_points = [&](const char* when) {
        double drawn_min = INFINITY, drawn_max = -INFINITY;
        for (int i = 0; i < plot.point_count(0); ++i) {
            const auto p = plot.sample_point(0, i);
            ASSERT_TRUE(p) << when << i;
            const std::size_t n = time_view.sample_of_point(0, i);
            ASSERT_LT(n, a.size()) << when;
            EXPECT_EQ(p->first, s[n].time_ms) << when << i;
            EXPECT_EQ(p->second, a[n]) << when << i;
            drawn_min = std::min(drawn_min, p->second);
            drawn_max = std::max(drawn_max, p->second);
        }
        EXPECT_EQ(drawn_min, *std::min_element(a.begin(), a.end())) << when;
        EXPECT_EQ(drawn_max, *std::max_element(a.begin(), a.end())) << when;
    };
    check_points("whole run ");
    EXPECT_LT(plot.point_count(0), static_cast<int>(a.size()) / 2);
    // Zoomed into a stretch of old samples, long in the file: every one of them is drawn.
    const std::size_t from = a.size() / 4, to = from + 50;
    plot.set_axis_min(Plot::Axis::x, s[from].time_ms - 1);
    plot.set_axis_span(Plot::Axis::x, s[to - 1].time_ms + 1 - (s[from].time_ms - 1));
    time_view.show_zoomed();
    std::size_t in_stretch = 0;
    for (int i = 0; i < plot.point_count(0); ++i) {
        const std::size_t n = time_view.sample_of_point(0, i);
        if (n >= from && n < to) ++in_stretch;
    }
    EXPECT_EQ(in_stretch, to - from);
    check_points("zoomed ");

    // Post processing reads the whole run.
    main->PageControl1->setCurrentIndex(TF_Main::tab_post_processing);
    const std::string processed = dir.path("processed.txt");
    dialogs.answer_save(QString::fromStdString(processed));
    QTest::mouseClick(main->Fr_PostProcess1->B_Save, Qt::LeftButton);
    VXH_Data processed_back;
    processed_back.load(processed, false);
    ASSERT_EQ(processed_back.samples.size(), decoded.size());
    for (std::size_t n : {std::size_t{0}, decoded.size() / 3, decoded.size() - 1})
        EXPECT_NEAR(processed_back.samples[n].a[5], decoded[n].a[5], 1e-8 * std::abs(decoded[n].a[5]) + 1e-12) << n;

    // The bytes read back from the recovery capture: a capture saved now replays to every sample.
    const QString capture = QString::fromStdString(dir.path("after.bin"));
    dialogs.answer_save(capture);
    main->commands->A_SaveBinary->trigger();
    EXPECT_EQ(std::filesystem::file_size(capture.toStdString()), main->reader->received.size());
    dialogs.answer_open(capture);
    main->commands->M_OpenBinary->trigger();
    ASSERT_GE(main->data->samples.size(), decoded.size());
    EXPECT_EQ(main->data->samples[decoded.size() - 1].a, decoded.back().a);
}

namespace {

class MemoryWindowTest : public AcquisitionTest {
protected:
    // As a user sets it: Options open, the field's text replaced, Enter.
    void type_memory_window(const QString& text) {
        QMenu* options = main->commands->M_Options;
        options->popup(main->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(process_events_until([&] { return main->commands->E_MemoryWindow->isVisible(); }));
        options->setActiveAction(main->commands->M_MemoryWindow);
        QLineEdit* edit = main->commands->E_MemoryWindow;
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        options->hide();
    }

    // The memory window in hours the settings file holds, as the next start reads it.
    double stored_window() {
        store->sync();
        QSettings again(QString::fromStdString(dir.path("v.ini")), QSettings::IniFormat);
        reg r(&again);
        r.load();
        return r.memory_window_hours;
    }

    // Starts a run in memory only and ticks until it holds `count` samples; the meter's pace.
    double run_until(std::size_t count) {
        dialogs.answer_save(std::nullopt);
        QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
        const vx::core::SampleStore& s = main->data->samples;
        EXPECT_TRUE(tick_until([&] { return running() && s.size() >= count; }));
        return static_cast<double>(s.size() - 1) / ((s.back().time_ms - s.front().time_ms) / 1000);
    }

    void stop() {
        main->commands->A_Stop->trigger();
        ASSERT_TRUE(main->commands->A_Start->isEnabled());
    }
};

// Options > the memory window: a checked field whose value is stored and holds from the next
// Start on; a change during a run leaves that run's window, and a refused text leaves the stored
// value in use.
TEST_F(MemoryWindowTest, TheOptionsMemoryWindowHoldsFromTheNextStartAndARefusedTextLeavesTheStoredOne) {
    start_with(meter, 0);
    QLineEdit* edit = main->commands->E_MemoryWindow;
    EXPECT_TRUE(main->commands->M_Options->actions().contains(main->commands->M_MemoryWindow));
    EXPECT_EQ(edit->text(), "6");
    EXPECT_THAT(main->commands->M_MemoryWindow->defaultWidget()->toolTip().toStdString(), HasSubstr("next Start"));

    type_memory_window(QStringLiteral("0,002"));  // 7.2 s, with a decimal comma
    EXPECT_EQ(main->settings->memory_window_hours, 0.002);
    EXPECT_EQ(stored_window(), 0.002);
    const double per_second = run_until(200);
    const vx::core::SampleStore& s = main->data->samples;
    const std::size_t window = main->acquisition->memory_window_samples();
    EXPECT_NEAR(static_cast<double>(window), 7.2 * per_second, 1.0);
    EXPECT_GT(s.spilled(), 0u);
    EXPECT_LE(s.held_in_memory(), window + 2 * s.samples_per_block());

    // The whole run from the next Start on; this run keeps its window.
    type_memory_window(QStringLiteral("0"));
    EXPECT_EQ(stored_window(), 0.0);
    const std::size_t spilled = s.spilled();
    ASSERT_TRUE(tick_until([&] { return s.size() >= 400; }));
    EXPECT_EQ(main->acquisition->memory_window_samples(), window);
    EXPECT_GT(s.spilled(), spilled);
    EXPECT_LE(s.held_in_memory(), window + 2 * s.samples_per_block());
    stop();

    // Refused texts are marked and leave 0 stored and in use.
    for (const QString& refused : {QStringLiteral("-1"), QStringLiteral("abc"), QStringLiteral("")}) {
        type_memory_window(refused);
        EXPECT_TRUE(edit->property("invalid").toBool()) << refused.toStdString();
        EXPECT_THAT(edit->toolTip().toStdString(), HasSubstr("0 hours stays in use")) << refused.toStdString();
        EXPECT_EQ(main->settings->memory_window_hours, 0.0) << refused.toStdString();
        EXPECT_EQ(stored_window(), 0.0) << refused.toStdString();
    }
    run_until(200);
    EXPECT_EQ(main->acquisition->memory_window_samples(), 0u);
    EXPECT_EQ(main->data->samples.spilled(), 0u);
    EXPECT_EQ(main->data->samples.held_in_memory(), main->data->samples.size());
    stop();

    // The next start shows what was stored.
    app.reset();
    start_with(meter, 0, "memory_window_hours=0\n");
    EXPECT_EQ(main->commands->E_MemoryWindow->text(), "0");
}

// --memory-window holds for its session whatever the field says, and the field's tooltip says so;
// the field still stores the setting for the sessions after.
TEST_F(MemoryWindowTest, TheCommandLinesMemoryWindowHoldsForItsSession) {
    StartOptions options;
    options.memory_window_hours = 0.002;
    start_with(meter, 0, "memory_window_hours=0\n", options);
    EXPECT_EQ(main->commands->E_MemoryWindow->text(), "0");
    EXPECT_THAT(main->commands->M_MemoryWindow->defaultWidget()->toolTip().toStdString(),
                HasSubstr("This session holds 0.002 hours, as --memory-window says."));
    type_memory_window(QStringLiteral("0.001"));
    EXPECT_EQ(stored_window(), 0.001);
    const double per_second = run_until(200);
    EXPECT_NEAR(static_cast<double>(main->acquisition->memory_window_samples()), 7.2 * per_second, 1.0);
    stop();
}

// With Options > "Auto Temp", the temperature edit of the acquisition tab follows the meter, and
// the temperature correction uses what it shows, not the constant typed before.
TEST_F(AcquisitionTest, AutomaticTemperatureCorrectsWithTheMetersTemperature) {
    start_with(meter, 0);
    main->commands->M_AutoTemp->trigger();
    ASSERT_TRUE(main->commands->M_AutoTemp->isChecked());
    main->Fr_RealTime1->CB_Temp->setChecked(true);
    main->Fr_RealTime1->E_Temp->setText(QStringLiteral("3"));
    dialogs.answer_save(std::nullopt);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 10; }));
    main->acquisition->Timer1Timer();
    ASSERT_FALSE(main->reader->packets.empty());
    const double meter_temperature = main->reader->packets.back().ext_temp;
    ASSERT_NE(meter_temperature, 3.0);
    EXPECT_EQ(main->Fr_RealTime1->E_Temp->text(), QString::fromStdString(vx::fmt_g(meter_temperature)));
    EXPECT_TRUE(main->data->corrections.apply_temp);
    EXPECT_DOUBLE_EQ(main->data->corrections.const_temp, QString::fromStdString(vx::fmt_g(meter_temperature)).toDouble());
    main->commands->A_Stop->trigger();
}

}  // namespace

// Where the older samples cannot go to disk, the run says so once and goes on with all of them in
// memory; nothing is lost.
TEST_F(AcquisitionTest, AMemoryWindowWithoutADiskSaysSoOnceAndKeepsEverySample) {
    start_with(meter, 0);
    main->acquisition->memory_window_hours = 2.0 / 3600;
    // A folder inside a file cannot be made: neither the recovery capture nor the store's file.
    main->acquisition->recovery_folder = dir.write("plain file", "x") + "/recovery";
    dialogs.answer_message(QMessageBox::Ok);  // no recovery capture
    dialogs.answer_save(std::nullopt);
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return running() && main->data->samples.size() >= 200; }));
    std::vector<QString> captions;
    for (const auto& m : dialogs.messages()) captions.push_back(m.caption);
    EXPECT_EQ(std::count(captions.begin(), captions.end(), QStringLiteral("Memory window")), 1);
    EXPECT_NE(main->data->samples.spill_error().find("plain file"), std::string::npos);
    EXPECT_EQ(main->data->samples.held_in_memory(), main->data->samples.size());
    EXPECT_EQ(main->acquisition->acq_state(), AcquisitionController::running);
    main->commands->A_Stop->trigger();
    EXPECT_EQ(main->data->samples.spilled(), 0u);
}
