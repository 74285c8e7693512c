/*
 * Drives the main window with key presses, mouse clicks and direct handler calls, and checks what
 * becomes of its controls, stored settings, dialogs, run state and data set. A test either calls
 * start() or builds the application over its own settings file, then looks at the window, the
 * store and the record of dialogs. Answers to dialogs are queued before the action that opens
 * them, because the action takes them while it runs. The command tests share one table that ties a
 * command to its controls and its handler, and a hand-written rule for the states that allow it,
 * so the program is compared with a separate statement of what it should permit. Run states are
 * reached by the allowed steps, walked from idle.
 */
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "fdata_window.h"
#include "parent_frame.h"
#include "spectral_view.h"
#include "time_view.h"
#include "plot_window.h"
#include "plot_windows.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "run_state.h"
#include "schedule_window.h"
#include "settings.h"
#include "shell_support.h"

namespace {

// The text ends with a newline so that a case can append its own "key=value" lines directly behind
// it.
const char kAllIntegers[] = "ctd_time=1\nctd_pres=2\nctd_temp=3\nctd_saln=5\n";

// One start-up to try: settings is the text put in the store, and tab, port and device are what
// the controls must then show. The name becomes part of the test's name, so it must be unique in
// the suite and hold letters, digits and underscores alone.
struct StartCase {
    const char* name;
    std::string settings;
    int tab;
    // The position expected after clamping, which may differ from the stored number: commport=300
    // is expected to show as 255.
    int port;
    QString device;
};

class StartWithSettings : public ShellTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartWithSettings, ControlsShowTheStoredValuesAndNothingIsWritten) {
    const StartCase& c = GetParam();
    start(c.settings);
    EXPECT_EQ(main->PageControl1->currentIndex(), c.tab);
    EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), c.port);
    EXPECT_EQ(main->Fr_RealTime1->E_CommPort->text(), QString::number(c.port));
    EXPECT_EQ(main->Fr_RealTime1->E_Device->text(), c.device);
    // The case "stored" sets autotemp=1, so it is the one that would fail here if start-up took
    // the stored value over.
    EXPECT_FALSE(main->commands->M_AutoTemp->isChecked());  // whatever was stored
    EXPECT_EQ(main->Fr_RealTime1->PD_ScatType->currentIndex(), 1);
    // A run reads the acquisition panel's choices: what the stored settings put in the controls
    // (the tab shown without a change of tab).
    const vx::app::AcquisitionPanel::Choices& chosen = main->acquisition_panel.choices;
    EXPECT_EQ(chosen.tab_shown, c.tab == TF_Main::tab_acquisition);
    EXPECT_EQ(chosen.port, c.port);
    EXPECT_EQ(chosen.device_path, c.device);
    EXPECT_EQ(chosen.auto_temperature, main->commands->M_AutoTemp->isChecked());
    // Only a store that began without keys can show a write by this test: a key found in it now
    // must have come from start-up. The other cases put keys there themselves.
    if (c.settings.empty()) {
        EXPECT_TRUE(store->allKeys().isEmpty()) << "start-up wrote the settings";
    }
}

// The third case leaves out tab_index and devfile and so also covers their defaults, tab 0 and no
// device. The function at the end turns a case into its test name, which lets a single start-up be
// chosen by a filter such as "*stored".
INSTANTIATE_TEST_SUITE_P(
    Cases, StartWithSettings,
    ::testing::Values(StartCase{"first_run", "", 0, 1, ""},
                      StartCase{"stored", std::string(kAllIntegers) + "commport=7\ntab_index=1\nautotemp=1\ndevfile=/m/a.dev\n",
                                1, 7, "/m/a.dev"},
                      StartCase{"port_beyond_range_is_clamped", std::string(kAllIntegers) + "commport=300\n", 0, 255, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Reads each value back from the store straight after the change, with the window still open, so a
// save that came only at closing would fail here. The port starts at 1, and one click on the up
// arrow makes it 2.
TEST_F(ShellTest, TabPortAndDeviceChangesAreSaved) {
    start();
    click_tab(TF_Main::tab_post_processing);
    EXPECT_EQ(store->value("tab_index").toInt(), 1);

    click_tab(TF_Main::tab_acquisition);
    QTest::mouseClick(main->Fr_RealTime1->UD_Port->up_button(), Qt::LeftButton);
    EXPECT_EQ(store->value("commport").toInt(), 2);
    EXPECT_EQ(main->Fr_RealTime1->E_CommPort->text(), "2");

    // The two answers are taken in the order they are queued: std::nullopt stands for a cancelled
    // dialog and serves the first click, the path serves the second.
    dialogs.answer_open(std::nullopt).answer_open(QStringLiteral("/meters/vxh.dev"));
    QTest::mouseClick(main->Fr_RealTime1->B_Device, Qt::LeftButton);  // cancelled: nothing changes
    EXPECT_EQ(main->Fr_RealTime1->E_Device->text(), "");
    QTest::mouseClick(main->Fr_RealTime1->B_Device, Qt::LeftButton);
    EXPECT_EQ(main->Fr_RealTime1->E_Device->text(), "/meters/vxh.dev");
    EXPECT_EQ(store->value("devfile").toString(), "/meters/vxh.dev");
    // A cancelled dialog is recorded too, so the two clicks leave two entries, and index 1 is the
    // one that was answered with a path.
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].text, "Choose Device File");
    EXPECT_EQ(dialogs.shown()[1].caption, "Device Files (*.DEV);;All Files (*.*)");
}

TEST_F(ShellTest, ATypedPortNumberIsCheckedAndKept) {
    start();
    QLineEdit* edit = main->Fr_RealTime1->E_CommPort;
    // The port is 1 at the start, so a position still at 1 means the text was refused. The texts
    // are no number, a number below the range, the first number above it (256), a fraction, and
    // nothing at all. The loop starts no new window, so each text also follows the refused one
    // before it.
    for (const char* typed : {"abc", "-5", "256", "2.5", ""}) {
        SCOPED_TRACE(typed);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        // Typing an empty text sends no key and would leave the selected number in place.
        // Backspace deletes the selection, so that Return is pressed on an empty field.
        if (*typed == '\0') QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), 1);
        EXPECT_TRUE(edit->property("invalid").toBool());
        EXPECT_TRUE(edit->toolTip().contains("0 to 255")) << edit->toolTip().toStdString();
        // Looks for the key itself and not for a value: a refused entry must not even store the
        // old port again.
        EXPECT_FALSE(store->contains("commport"));
    }
    edit->selectAll();
    QTest::keyClicks(edit, "12");
    QTest::keyClick(edit, Qt::Key_Return);
    // The mark set by the last refused text must go away once a valid number is entered, or the
    // field would still look wrong with 12 in it.
    EXPECT_FALSE(edit->property("invalid").toBool());
    EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), 12);
    EXPECT_EQ(store->value("commport").toInt(), 12);
    // The arrows go on from the number typed.
    QTest::mouseClick(main->Fr_RealTime1->UD_Port->up_button(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "13");
    EXPECT_EQ(store->value("commport").toInt(), 13);
}

// The composition root builds and wires everything before the window shows: a window never
// shown has the stored settings in its controls, every view registered and driven, and the
// selected-data window saving through the program's saves.
TEST_F(ShellTest, EverythingIsBuiltBeforeTheWindowShows) {
    // In an INI file QSettings keeps keys without a group under [General], so the header is what
    // lets the program read "commport" by its plain name.
    const std::string path = dir.write(
        "built.ini", "[General]\n" + std::string(kAllIntegers) + "commport=5\ntab_index=1\nscat_fraction=20\n");
    QSettings kept(QString::fromStdString(path), QSettings::IniFormat);
    // The application is built here without start(), so the test puts its own dialogs in place
    // first.
    set_default_dialogs(&dialogs);
    auto built = build_application(dialogs, &kept);
    TF_Main& window = *built->F_Main;
    // Stops the test if the window is already visible, because the checks after it are about a
    // window that was never shown.
    ASSERT_FALSE(window.isVisible());
    EXPECT_FALSE(window.activated());
    EXPECT_EQ(window.PageControl1->currentIndex(), TF_Main::tab_post_processing);
    EXPECT_EQ(window.Fr_RealTime1->UD_Port->position(), 5);
    EXPECT_EQ(window.Fr_PostProcess1->E_ScatFraction->text(), "20");
    EXPECT_TRUE(built->post_process_panel->choices.post_processing_shown);
    EXPECT_FALSE(built->acquisition_panel->choices.tab_shown);
    EXPECT_EQ(built->acquisition_panel->choices.port, 5);
    // The spectrum and time views of the window and the selected-data window's list.
    ASSERT_EQ(window.plot_registry->views.size(), 3u);
    // The order of registration matters to this check: the selected-data list must be the last of
    // the three views.
    EXPECT_EQ(window.plot_registry->views.back(), window.F_FData->Fr_Data1);
    EXPECT_EQ(window.F_FData->Fr_Data1->saves, built->selected_saves.get());
    for (TFr_ParentFrame* view : window.plot_registry->views) EXPECT_EQ(view->host, built->plot_host.get());
    // A loaded data set reaches every view at once, without a first activation.
    auto fresh = std::make_unique<VXH_Data>();
    fresh->load(VELTRAX_SOURCE_DIR "/examples/cast1.txt", false);
    // The plain pointer is taken before ownership moves into replace_data, as the checks below
    // need the address. They compare addresses, so a view that pointed at a copy or at the old
    // data set would fail even with equal contents.
    const VXH_Data* loaded = fresh.get();
    built->work->replace_data(std::move(fresh));
    EXPECT_EQ(window.findChild<TFr_Spectral*>("BuiltinGraph1")->data, loaded);
    EXPECT_EQ(window.findChild<TFr_Time*>("BuiltinGraph2")->data, loaded);
    EXPECT_EQ(window.F_FData->Fr_Data1->data, loaded);
}

// Runs two applications one after the other over the same INI file. The first changes the tab and
// clicks the port up once from its default 1, so the second must open on post-processing with port
// 2.
TEST_F(ShellTest, TheNextRunStartsOnTheSavedTab) {
    const std::string path = dir.path("kept.ini");
    {
        // The inner block makes the order certain. At its end the application is destroyed first
        // and the QSettings declared before it second, whose destructor writes pending changes to
        // disk. The second application then reads a finished file.
        QSettings kept(QString::fromStdString(path), QSettings::IniFormat);
        set_default_dialogs(&dialogs);
        auto first = build_application(dialogs, &kept);
        first->F_Main->FormActivate();
        first->F_Main->PageControl1->setCurrentIndex(TF_Main::tab_post_processing);
        first->F_Main->Fr_RealTime1->UD_Port->click(UpDown::Button::up);
    }
    QSettings kept(QString::fromStdString(path), QSettings::IniFormat);
    auto second = build_application(dialogs, &kept);
    second->F_Main->FormActivate();
    EXPECT_EQ(second->F_Main->PageControl1->currentIndex(), TF_Main::tab_post_processing);
    EXPECT_EQ(second->F_Main->Fr_RealTime1->UD_Port->position(), 2);
}

// What works on a loaded file waits for one: off at start (a trigger then does nothing and asks
// nothing), on once Ctrl+O has loaded a file, and then each does its work. Buttons and menu items
// follow their command's state, whichever changes it.
TEST_F(ShellTest, CommandsOnALoadedFileWaitForOneAndThenDoTheirWork) {
    start();
    MainCommands& c = *main->commands;
    TFr_PostProcess* pp = main->Fr_PostProcess1;
    const std::vector<QAction*> need_file = {c.A_LoadCTD, c.A_Depth};
    for (QAction* a : need_file) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
    }
    EXPECT_FALSE(main->B_Depth->isEnabled());
    EXPECT_FALSE(pp->B_LoadCTD->isEnabled());
    EXPECT_FALSE(pp->B_Save->isEnabled());
    EXPECT_FALSE(pp->B_SaveBinned->isEnabled());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(main->plot_registry->plot_windows.empty());

    // Ctrl+O asks for the file and loads it.
    click_tab(TF_Main::tab_post_processing);
    dialogs.answer_open(QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt"));
    QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
    // The number is the sample count of examples/cast1.txt, so a change to that example needs a
    // change here. The test stops if the load failed, since the commands checked below depend on
    // the data.
    ASSERT_EQ(main->data->samples.size(), 240u);
    for (QAction* a : need_file) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(main->B_Depth->isEnabled());
    EXPECT_TRUE(pp->B_LoadCTD->isEnabled());
    EXPECT_TRUE(pp->B_Save->isEnabled());
    EXPECT_TRUE(pp->B_SaveBinned->isEnabled());
    // The depth plot draws the meter's own pressures.
    QTest::mouseClick(main->B_Depth, Qt::LeftButton);
    ASSERT_EQ(main->plot_registry->plot_windows.size(), 1u);
    EXPECT_FALSE(main->plot_registry->plot_windows[0]->isHidden());

    // F2 stops only a run: without one it does nothing. A command's state moves its button and
    // its menu item with it.
    QSignalSpy stops(c.A_Stop, &QAction::triggered);
    QTest::keyClick(main, Qt::Key_F2);
    EXPECT_EQ(stops.count(), 0);
    // The actions are switched by hand while no run is going on, so this part tests only the link
    // from an action to its button and menu item. With A_Stop enabled the same key press that did
    // nothing before must now trigger it exactly once.
    c.A_Stop->setEnabled(true);
    c.A_Start->setEnabled(false);
    EXPECT_TRUE(main->Fr_RealTime1->B_Stop->isEnabled());
    EXPECT_TRUE(c.M_Stop->isEnabled());
    EXPECT_FALSE(main->Fr_RealTime1->B_Start->isEnabled());
    EXPECT_FALSE(c.M_Start->isEnabled());
    QTest::keyClick(main, Qt::Key_F2);
    EXPECT_EQ(stops.count(), 1);

    c.M_OpenData->showStatusText(main);
    EXPECT_EQ(main->statusBar()->currentMessage(), "Open a file");
}

using vx::app::Command;
using vx::app::RunState;

// How the test brings the workspace to each state, from idle, by allowed steps only.
std::vector<RunState> path_to(RunState s) {
    using S = RunState;
    // Each path ends with the state asked for and leaves out idle, where the walk begins. For
    // recording the steps are starting, waiting_for_data, acquiring, recording. For idle there is
    // no step to take. Paused and stopping branch off straight from waiting_for_data, which keeps
    // their paths short.
    switch (s) {
    case S::idle: return {};
    case S::starting: return {S::starting};
    case S::waiting_for_data: return {S::starting, S::waiting_for_data};
    case S::acquiring: return {S::starting, S::waiting_for_data, S::acquiring};
    case S::recording: return {S::starting, S::waiting_for_data, S::acquiring, S::recording};
    case S::paused: return {S::starting, S::waiting_for_data, S::paused};
    case S::stopping: return {S::starting, S::waiting_for_data, S::stopping};
    case S::replaying: return {S::replaying};
    case S::working: return {S::working};
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new state is added and has no path here.
    return {};
}

// Brings the workspace to idle from wherever a test left it. The detour through stopping is needed
// because move_to refuses a direct step such as waiting_for_data to idle. A recording run
// therefore takes two steps, to stopping and then to idle, while a state already at stopping or
// starting takes one.
void back_to_idle(vx::app::Workspace& work) {
    if (work.run_state() == RunState::idle) return;
    // A Start that has not opened the port goes straight back; a run stops first.
    if (work.running() && work.run_state() != RunState::stopping && work.run_state() != RunState::starting)
        work.move_to(RunState::stopping);
    work.move_to(RunState::idle);
}

// What each state lets run, written out by hand: in every state but idle nothing that replaces
// or changes the data set, its reader or the port (Start, File > Open, a replay, CTD, water,
// Save w/Corrections, the port and device file).
bool expected_enabled(Command c, RunState s) {
    using S = RunState;
    using C = Command;
    const auto in = [c](std::initializer_list<C> list) { return std::find(list.begin(), list.end(), c) != list.end(); };
    // Allowed in idle and in the states of a run, from starting to stopping. While a replay or
    // other work is going on, only about is left of them.
    const std::initializer_list<C> views = {C::plot_time, C::plot_spectra, C::plot_depth, C::plot_reference,
                                            C::set_schedule, C::about};
    switch (s) {
    case S::idle: return c != C::stop;
    case S::starting:
    case S::stopping: return in(views);
    case S::waiting_for_data:
    case S::acquiring:
    // Pausing withdraws the two saves. For save_binary the result is true in recording and false
    // in paused, while stop is allowed in both.
    case S::recording: return in(views) || in({C::stop, C::save_binary, C::save_from_device});
    case S::paused: return in(views) || c == C::stop;
    case S::replaying:
    // The post-processing tab is open in idle, while replaying and while working, but shut from
    // starting to stopping.
    case S::working: return in({C::about, C::post_processing_tab});
    }
    return false;
}

// One row of the command table. The controls are checked for being enabled or not, and the
// function then runs the command so that its effect, or the lack of one, can be seen.
struct CommandUnderTest {
    Command command;
    // May be empty, as for set_schedule. Such a command is judged by what it does when run.
    std::vector<QObject*> targets;  // the menu items, buttons and controls that run it
    // For most rows this calls the handler directly, past the controls that may be disabled. A
    // handler must therefore refuse by itself in a state that does not allow it, and a greyed
    // button alone does not pass the test.
    std::function<void()> run;      // as a stray key or a queued click reaches its handler
};

// The commands of a fresh window; Stop last, as it ends the run the test made up.
std::vector<CommandUnderTest> commands_of(TF_Main* w) {
    // The table holds pointers into this window, and its functions keep a copy of w. It is valid
    // only as long as the window, so it has to be built again after each start().
    MainCommands& c = *w->commands;
    TFr_RealTime& rt = *w->Fr_RealTime1;
    TFr_PostProcess& pp = *w->Fr_PostProcess1;
    return {
        {Command::start, {c.A_Start, c.M_Start, rt.B_Start}, [w] { w->B_StartClick(); }},
        {Command::open_data, {c.M_OpenData, pp.B_OpenVXH}, [w] { w->FileOpen1Execute(); }},
        {Command::open_binary, {c.M_OpenBinary, c.A_LoadBinary}, [w] { w->M_OpenBinaryClick(); }},
        {Command::load_ctd, {c.A_LoadCTD, pp.B_LoadCTD}, [w] { w->B_OpenCTDClick(); }},
        {Command::load_water, {pp.B_LoadWater}, [w] { w->B_LoadWaterClick(); }},
        {Command::save_post, {pp.B_Save, pp.B_SaveBinned}, [w] { w->B_SavePostClick(); }},
        {Command::save_w_corrections, {c.A_SaveWCorrections}, [w] { w->A_SaveWCorrectionsExecute(); }},
        {Command::save_binary, {c.A_SaveBinary, c.M_SaveBinary}, [w] { w->A_SaveBinaryClick(); }},
        {Command::save_from_device, {c.A_SaveFromDevice}, [w] { w->A_SaveFromDeviceExecute(); }},
        {Command::plot_time, {c.A_Time, w->B_Time}, [w] { w->A_GTimeClick(); }},
        {Command::plot_spectra, {c.A_Spectra, c.PlotSpectra1, w->B_Spectral}, [w] { w->A_GSpectralClick(); }},
        {Command::plot_depth, {c.A_Depth, w->B_Depth}, [w] { w->A_GDepthClick(); }},
        {Command::plot_reference, {c.A_ReferenceSpectra}, [w] { w->A_ReferenceSpectraExecute(); }},
        {Command::set_schedule, {}, [w] { w->A_SetScheduleExecute(); }},
        {Command::choose_port, {rt.B_Device, rt.UD_Port, rt.E_CommPort, rt.PD_Ports}, [w] { w->B_DeviceClick(); }},
        {Command::post_processing_tab, {}, [w] {
             // The tab has no handler to call, so its middle is clicked as a user would. Qt
             // ignores a click on a disabled tab, which makes the click harmless in the states
             // that shut it.
             QTabBar* bar = w->PageControl1->tabBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(TF_Main::tab_post_processing).center());
         }},
        {Command::about, {c.AboutVeltrax1}, [w] { w->AboutVeltrax1Click(); }},
        {Command::stop, {c.A_Stop, c.M_Stop, rt.B_Stop}, [w] { w->B_StopClick(); }},
    };
}

TEST_F(ShellTest, EveryCommandRunsOnlyInTheStatesThatAllowIt) {
    for (RunState state : vx::app::all_run_states) {
        // A window of its own for each state: what one state's commands did stays there.
        start();
        const std::vector<CommandUnderTest> commands = commands_of(main);
        // Every command of the table is under test, and no other.
        ASSERT_EQ(commands.size(), std::size(vx::app::all_commands));
        for (const CommandUnderTest& t : commands) {
            const std::string name = std::string(vx::app::state_name(state)) + ": " +
                                     std::string(vx::app::command_name(t.command));
            SCOPED_TRACE(name);
            // A cast loaded and everything offered that data can offer: only the state decides.
            back_to_idle(main->work);
            // Puts the tab back before each command, because a command run earlier may have
            // switched it. Otherwise the tab check further down could see an old change as a new
            // one.
            main->PageControl1->setCurrentIndex(TF_Main::tab_acquisition);
            load_cast();
            main->offer_post_processing();
            main->offer(Command::save_binary, true);
            main->offer(Command::save_from_device, true);
            main->acquisition_panel.offer_reference_spectra(true);
            main->offer_depth();
            for (RunState step : path_to(state)) main->work.move_to(step);
            ASSERT_EQ(main->work.run_state(), state);

            const bool expected = expected_enabled(t.command, state);
            for (QObject* target : t.targets) {
                SCOPED_TRACE(target->objectName().toStdString());
                // A target is either an action or a widget. Both have isEnabled() but no common
                // base class that declares it, so each kind is cast and checked by itself.
                if (auto* a = qobject_cast<QAction*>(target)) {
                    EXPECT_EQ(a->isEnabled(), expected);
                }
                if (auto* wgt = qobject_cast<QWidget*>(target)) {
                    EXPECT_EQ(wgt->isEnabled(), expected);
                }
            }
            if (t.command == Command::post_processing_tab) {
                EXPECT_EQ(main->PageControl1->isTabEnabled(TF_Main::tab_post_processing), expected);
            }

            // Run it: what it does first (a dialog, a state of the run, a view, a window) shows it ran.
            const VXH_Data* data_before = main->data.get();
            const std::size_t samples_before = main->data->samples.size();
            const std::size_t shown_before = dialogs.shown().size();
            const std::size_t views_before = main->plot_registry->views.size();
            std::vector<RunState> passed;
            const auto watch = QObject::connect(&main->work, &vx::app::Workspace::runStateChanged, main,
                                                [&passed](RunState, RunState to) { passed.push_back(to); });
            // Answers are queued only where the command is expected to run, so that none is left
            // over for the dialog of a later command.
            if (expected) {
                switch (t.command) {
                case Command::start: dialogs.answer_message(QMessageBox::Ok); break;
                case Command::open_data:
                case Command::open_binary:
                case Command::load_ctd:
                case Command::load_water:
                case Command::choose_port: dialogs.answer_open(std::nullopt); break;
                case Command::save_post:
                case Command::save_w_corrections: dialogs.answer_save(std::nullopt); break;
                case Command::save_from_device:
                    // During a run this command asks twice, first with a dialog that is rejected
                    // here and then for a file name. Otherwise only the file name is asked for.
                    if (main->work.running()) dialogs.answer_exec(QDialog::Rejected);
                    dialogs.answer_save(std::nullopt);
                    break;
                case Command::about: dialogs.answer_exec(QDialog::Rejected); break;
                default: break;
                }
            }
            // The schedule window may still be open from before. Hidden first, it can be visible
            // afterwards only if this command showed it.
            if (t.command == Command::set_schedule) main->F_Schedule->hide();
            t.run();
            // The connected function holds a reference to passed, which ends with this turn of the
            // loop. Left connected, it would write to a dead vector at the next change of state.
            QObject::disconnect(watch);
            const bool dialog = dialogs.shown().size() > shown_before;
            const bool view = main->plot_registry->views.size() > views_before;
            const bool schedule = main->F_Schedule->isVisible();
            const bool tab = main->PageControl1->currentIndex() == TF_Main::tab_post_processing;
            const bool moved = !passed.empty();
            if (!expected) {
                // The schedule window counts only for its own command, since it stays open while
                // the commands after it in the table are tried.
                EXPECT_FALSE(dialog || view || moved || tab || (t.command == Command::set_schedule && schedule));
                // The address shows whether the data set was replaced, the sample count whether it
                // grew or shrank in place.
                EXPECT_EQ(main->data.get(), data_before);
                EXPECT_EQ(main->data->samples.size(), samples_before);
                EXPECT_EQ(main->work.run_state(), state);
                continue;
            }
            switch (t.command) {
            case Command::plot_time:
            case Command::plot_spectra:
            case Command::plot_depth:
            case Command::plot_reference: EXPECT_TRUE(view); break;
            case Command::set_schedule: EXPECT_TRUE(schedule); break;
            case Command::post_processing_tab: EXPECT_TRUE(tab); break;
            // The handler must have finished the whole stop when it returns: the state is read
            // without processing events in between.
            case Command::stop:
                EXPECT_EQ(main->work.run_state(), RunState::idle);
                EXPECT_TRUE(moved);
                break;
            case Command::start:
                // The example has no device file: Start says so and leaves the run idle.
                EXPECT_EQ(passed, (std::vector<RunState>{RunState::starting, RunState::idle}));
                EXPECT_TRUE(dialog);
                break;
            // Although the file dialog was cancelled, the command passes through replaying and has
            // to come back to idle by itself.
            case Command::open_binary:
                EXPECT_EQ(passed, (std::vector<RunState>{RunState::replaying, RunState::idle}));
                EXPECT_TRUE(dialog);
                break;
            case Command::save_binary:
                // Nothing read from a meter: no dialog, but the data set was held meanwhile.
                if (state == RunState::idle) {
                    EXPECT_EQ(passed, (std::vector<RunState>{RunState::working, RunState::idle}));
                }
                break;
            default:
                EXPECT_TRUE(dialog);
                // In idle a command that changes data is held in working while it runs, even if
                // its dialog is cancelled. choose_port is left out because no such passage is
                // asked of it.
                if (state == RunState::idle && vx::app::changes_data(t.command) && t.command != Command::choose_port) {
                    EXPECT_EQ(passed, (std::vector<RunState>{RunState::working, RunState::idle}));
                }
                break;
            }
            // Apart from stop, a command must leave the state as it found it, whether it passed
            // through another one or not. A save made while recording ends in recording.
            if (t.command != Command::stop) {
                EXPECT_EQ(main->work.run_state(), state);
            }
        }
    }
    // The last state's window is still in use when the loops end, so it is returned to idle before
    // the fixture is taken down.
    back_to_idle(main->work);
}

// With a lease out (a worker writes the data set) the commands that would change or replace it,
// or end the run, wait: nothing of them happens until the lease is given back, and then each
// runs through its gate as it would have, the others waiting for it.
TEST_F(ShellTest, CommandsThatWouldChangeTheDataSetWaitForTheLeaseAndThenRun) {
    start();
    load_cast();
    main->offer_post_processing();
    for (const CommandUnderTest& t : commands_of(main)) {
        // The tab is only shown: what its controls change waits with the corrections.
        if (!vx::app::waits_for_lease(t.command) || t.command == Command::post_processing_tab) continue;
        SCOPED_TRACE(std::string(vx::app::command_name(t.command)));
        main->PageControl1->setCurrentIndex(TF_Main::tab_acquisition);
        const VXH_Data* data_before = main->data.get();
        const std::size_t shown_before = dialogs.shown().size();
        std::vector<RunState> passed;
        const auto watch = QObject::connect(&main->work, &vx::app::Workspace::runStateChanged, main,
                                            [&passed](RunState, RunState to) { passed.push_back(to); });
        {
            // The lease lasts to the end of this block. The answers are queued as the last thing
            // inside it, so they are ready when the lease is given back and the waiting command
            // gets its turn.
            const vx::app::DataLease lease(main->work);
            t.run();
            // Gives a command that was wrongly queued for the event loop, and not held for the
            // lease, the chance to run and be noticed.
            QCoreApplication::processEvents();
            EXPECT_EQ(dialogs.shown().size(), shown_before);
            EXPECT_TRUE(passed.empty());
            // Answered once it runs.
            if (t.command == Command::start) dialogs.answer_message(QMessageBox::Ok);
            else if (t.command == Command::save_w_corrections) dialogs.answer_save(std::nullopt);
            else if (t.command != Command::stop) dialogs.answer_open(std::nullopt);
        }
        // Stop needs its own check because the right outcome is that nothing happens, and there is
        // no event to wait for. The condition below never comes true, so events simply run until
        // the limit is used up.
        if (t.command == Command::stop) {
            // Its gate refuses it when it comes: no run is going on.
            process_events_until([] { return false; }, 10);
            EXPECT_EQ(dialogs.shown().size(), shown_before);
            EXPECT_TRUE(passed.empty());
        } else {
            ASSERT_TRUE(process_events_until([&] { return dialogs.shown().size() > shown_before; }));
        }
        if (t.command == Command::start) {
            EXPECT_EQ(passed, (std::vector<RunState>{RunState::starting, RunState::idle}));
        }
        if (t.command == Command::open_binary) {
            EXPECT_EQ(passed, (std::vector<RunState>{RunState::replaying, RunState::idle}));
        }
        QObject::disconnect(watch);
        EXPECT_EQ(main->data.get(), data_before);  // every dialog was cancelled
        EXPECT_EQ(main->work.run_state(), RunState::idle);
    }
}

TEST_F(ShellTest, ARunChangesOnlyByTheStepsOfItsDiagram) {
    start();
    vx::app::Workspace& work = main->work;
    using S = RunState;
    // The path is walked from idle and the step from its last state to the target must be refused.
    // An empty path means that the step is tried from idle itself.
    struct Refused {
        std::vector<S> path;
        S to;
    };
    // Steps that would lose or mix up data: a load beside a run, a file without a run, a
    // replay that becomes a run, a stop that resumes.
    const Refused refused[] = {
        {{}, S::recording},
        {{}, S::stopping},
        {{S::working}, S::starting},
        {{S::replaying}, S::recording},
        {{S::starting, S::waiting_for_data}, S::working},
        {{S::starting, S::waiting_for_data, S::acquiring}, S::replaying},
        {{S::starting, S::waiting_for_data, S::stopping}, S::recording},
        {{S::starting}, S::recording},
        {{S::starting, S::waiting_for_data}, S::idle},
    };
    for (const Refused& r : refused) {
        // A refused step leaves the workspace at the end of the last row's path, so each row has
        // to return to idle before it walks its own.
        back_to_idle(work);
        for (S step : r.path) work.move_to(step);
        const S at = work.run_state();
        SCOPED_TRACE(std::string(vx::app::state_name(at)) + " to " + std::string(vx::app::state_name(r.to)));
        // Created after the path has been walked, so its count covers the refused step alone.
        QSignalSpy changed(&work, &vx::app::Workspace::runStateChanged);
        EXPECT_THAT([&] { work.move_to(r.to); },
                    ::testing::ThrowsMessage<vx::Error>("The run cannot go from " + std::string(vx::app::state_name(at)) + " to " +
                                             std::string(vx::app::state_name(r.to)) + "."));
        // A refusal must leave no trace: the state is the one before the call, and no listener was
        // told of a change.
        EXPECT_EQ(work.run_state(), at);
        EXPECT_EQ(changed.count(), 0);
    }
    back_to_idle(work);
}

TEST_F(ShellTest, ARunTurnsItsCommandsAndTheirKeysOnAndOff) {
    start();
    MainCommands& c = *main->commands;
    // A run disables Start with its menu item and button, and enables Stop with theirs.
    main->work.move_to(RunState::starting);
    main->work.move_to(RunState::waiting_for_data);
    // The list mixes actions and buttons, which share only QObject as a base. Reading "enabled" as
    // a property works for both kinds.
    for (QObject* o : std::initializer_list<QObject*>{c.M_Start, main->Fr_RealTime1->B_Start, c.M_OpenData})
        EXPECT_FALSE(o->property("enabled").toBool()) << o->objectName().toStdString();
    for (QObject* o : std::initializer_list<QObject*>{c.M_Stop, main->Fr_RealTime1->B_Stop})
        EXPECT_TRUE(o->property("enabled").toBool()) << o->objectName().toStdString();
    // Ctrl+O during the run opens nothing.
    QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.shown().empty());
    // F2 stops it.
    QTest::keyClick(main, Qt::Key_F2);
    EXPECT_EQ(main->work.run_state(), RunState::idle);
    EXPECT_TRUE(c.M_Start->isEnabled());
    EXPECT_FALSE(c.M_Stop->isEnabled());
    // Ctrl+O opens a vx file on the post-processing tab.
    dialogs.answer_open(std::nullopt);
    QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, "Open vx file");
    // The tab changes even though the file dialog was cancelled.
    EXPECT_EQ(main->PageControl1->currentIndex(), TF_Main::tab_post_processing);
}

TEST_F(ShellTest, NoShortcutTakesAStandardEditingKey) {
    start();
    // Counts the requests to end the program. It would show a menu shortcut that took Ctrl+X away
    // from the edit field, and Ctrl+Q at the end confirms that the signal does arrive when it
    // should.
    QSignalSpy ended(main, &TF_Main::endRequested);
    QLineEdit* edit = main->Fr_RealTime1->E_Device;
    edit->setFocus();
    QTest::keyClicks(edit, "/m/a.dev");
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "");  // cut
    EXPECT_EQ(ended.count(), 0);
    // Pasting brings back the text that Ctrl+X removed, which shows that it was cut to the
    // clipboard and not just deleted.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "/m/a.dev");
    // Looks at every action that has a shortcut. keyBindings returns the keys of the platform the
    // test runs on, so a shortcut that is free on one system may clash on another.
    for (QAction* a : main->findChildren<QAction*>()) {
        if (a->shortcut().isEmpty()) continue;
        for (QKeySequence::StandardKey key : {QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
                                              QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
                                              QKeySequence::Delete})
            EXPECT_FALSE(QKeySequence::keyBindings(key).contains(a->shortcut()))
                << a->objectName().toStdString() << " " << a->shortcut().toString().toStdString();
    }
    QTest::keyClick(main, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(ShellTest, MainWindowLayout) {
    start();
    EXPECT_EQ(main->windowTitle(), "Veltrax");
    EXPECT_EQ(main->PageControl1->tabText(0), "Data Acquisition");
    EXPECT_EQ(main->PageControl1->tabText(1), "Post Processing");
    // The acquisition's tick every 100 ms, off until a run starts; the clock's every second.
    EXPECT_EQ(main->Timer1->interval(), 100);
    EXPECT_FALSE(main->Timer1->isActive());
    EXPECT_EQ(main->Timer2->interval(), 1000);
    EXPECT_TRUE(main->Timer2->isActive());
}

TEST_F(ShellTest, TheGraphsTakeTheRoomTheWindowGains) {
    start();
    const int left = main->Splitter1->sizes().front();
    const int upper = main->Panel_Graph1->height();
    const int lower = main->Panel_Graph2->height();
    main->resize(main->width() + 200, main->height() + 100);
    // Qt posts layout requests as events, so they have to be delivered before the new sizes can be
    // read.
    QApplication::sendPostedEvents();
    // The 200 pixels of width go to the right of the splitter and the 100 of height to the lower
    // graph. The left side and the upper graph keep their sizes.
    EXPECT_EQ(main->Splitter1->sizes().front(), left);
    EXPECT_EQ(main->Panel_Graph1->height(), upper);
    EXPECT_EQ(main->Panel_Graph2->height(), lower + 100);
}

struct ControlCase {
    const char* name;
    QString text;  // caption, edit text or group title
    // Compared with isHidden(), which tells whether the control itself was hidden. A control on
    // the tab that is not in front is not visible on screen but still counts as not hidden.
    bool hidden;
};

// A group box keeps its caption in "title" and has no "text" property, so it is handled first. A
// widget with neither gives an empty string.
QString text_of(QObject* o) {
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    return o->property("text").toString();
}

// Finds each control by its object name. The ASSERT returns from this function alone, so a missing
// control ends the rest of its list while the calling test goes on.
void expect_controls(QWidget* frame, std::initializer_list<ControlCase> cases) {
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = frame->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(text_of(w), c.text);
        EXPECT_EQ(w->isHidden(), c.hidden);
    }
}

TEST_F(ShellTest, PanelControlsStartWithTheirCaptionsValuesAndVisibility) {
    start();
    expect_controls(main->Fr_RealTime1,
                    {{"L_CommPort", "Com Port", false}, {"E_CommPort", "1", false}, {"L_Device", "Device File", false},
                     {"B_Device", "Select Device File", false}, {"E_Device", "", false},
                     {"GroupBox1", "Preview Corrections", false}, {"CB_Temp", "Temperature", false},
                     {"E_Temp", "21", false}, {"CB_Saln", "Salinity", false}, {"E_Saln", "34", false},
                     {"CB_ScatCorr", "Scattering Error", false}, {"Label1", "reference wavelength:", false},
                     {"E_ScatWL", "715", false}, {"GB_Info", "Information and Statistics", false},
                     {"L_Clock", "", false}, {"L_SizeOfFile", "", false}, {"CB_Water", "Water Correction", true},
                     {"B_SaveRaw", "Save Raw Data", true}});
    expect_controls(main->Fr_PostProcess1,
                    {{"B_OpenVXH", "Load vx Data", false}, {"E_VXHFile", "(no file loaded)", false},
                     {"P_Water", "", true}, {"B_LoadWater", "Load Water", false}, {"E_Water", "", false},
                     {"L_WaterTemp", "Water calibration temperature:", true},
                     {"CB_Water", "Apply Water Calibration", true}, {"E_CTDFile", "(no file loaded)", false},
                     {"L_Source", "Source of Value", false}, {"E_Temp", "21", false}, {"E_Saln", "34", false},
                     {"CB_ScatCorr", "Scattering Correction", false}, {"E_ScatWL", "715", false},
                     {"B_Save", "Save", false}, {"L_Unsaved", "Unsaved", true},
                     {"CB_Bin", "Bin (average) data every so many points:", true}, {"E_Bin", "6", true},
                     {"CB_TimeLag", "Time Lag", true}, {"E_TimeLag", "0", true},
                     {"B_TimeLag", "Launch Time Lag Utility", true}});
    TFr_PostProcess* pp = main->Fr_PostProcess1;
    EXPECT_FALSE(pp->B_LoadWater->isEnabled());
    EXPECT_EQ(pp->PD_Temp->currentText(), "Constant");
    EXPECT_EQ(pp->PD_Saln->itemText(1), "CTD Not Loaded");
    EXPECT_EQ(pp->PD_ScatType->count(), 3);
    EXPECT_EQ(pp->PD_ScatType->itemText(2), "Percentage of b (14%)");
    EXPECT_EQ(main->Fr_RealTime1->PD_ScatType->count(), 2);
    // One correction panel: the reference arrows of both tabs have the same range.
    EXPECT_EQ((std::pair{pp->UpDown1->minimum(), pp->UpDown1->maximum()}), (std::pair{-32767, 32767}));
    EXPECT_EQ((std::pair{main->Fr_RealTime1->UpDown1->minimum(), main->Fr_RealTime1->UpDown1->maximum()}),
              (std::pair{-32767, 32767}));
    // Sources of values only where a CTD file can be loaded.
    EXPECT_EQ(main->Fr_RealTime1->findChild<QComboBox*>("PD_Temp"), nullptr);
    EXPECT_EQ(main->Fr_RealTime1->findChild<QLabel*>("L_Source"), nullptr);

    // "Show Water Corrections" shows and hides the water panel.
    main->commands->M_WaterCorrections->trigger();
    EXPECT_FALSE(pp->P_Water->isHidden());
    main->commands->M_WaterCorrections->trigger();
    EXPECT_TRUE(pp->P_Water->isHidden());
}

TEST_F(ShellTest, F1StartsOnlyFromTheDataAcquisitionTab) {
    start();
    // Counts requests to start, not runs. Both attempts below are counted although neither gets
    // past the device file.
    QSignalSpy started(main, &TF_Main::acquisitionStartRequested);
    click_tab(TF_Main::tab_post_processing);
    QTest::keyClick(main, Qt::Key_F1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
    click_tab(TF_Main::tab_acquisition);
    // The device file edit still holds no device file: each Start says so and ends.
    dialogs.answer_message(QMessageBox::Ok).answer_message(QMessageBox::Ok);
    QTest::keyClick(main, Qt::Key_F1);
    EXPECT_EQ(started.count(), 1);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    EXPECT_EQ(started.count(), 2);
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, "Unable to open devfile.\nNo file was named.");
    EXPECT_EQ(dialogs.messages()[0].caption, "");
    // A start that failed must leave the window ready for another try, with Start enabled again
    // and the acquisition timer off.
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
    EXPECT_FALSE(main->Timer1->isActive());
}

// Each trigger flips the item, and the new value is stored at once as 1 or 0. The value is kept in
// the store only: the start-up test shows that a stored 1 does not check the item again.
TEST_F(ShellTest, AutomaticTemperatureIsStored) {
    start();
    main->commands->M_AutoTemp->trigger();
    EXPECT_EQ(store->value("autotemp").toInt(), 1);
    main->commands->M_AutoTemp->trigger();
    EXPECT_EQ(store->value("autotemp").toInt(), 0);
}

TEST_F(ShellTest, DemoChoosesTheExampleMeterAndTheSimulatedPort) {
    StartOptions demo;
    demo.demo = true;
    // The stored port and device differ from those of the demo, so the checks can tell which of
    // the two reached the controls.
    start(std::string(kAllIntegers) + "commport=4\ndevfile=/m/a.dev\n", demo);
    const QString dev = main->Fr_RealTime1->E_Device->text();
    EXPECT_TRUE(dev.endsWith("examples/vxh_meter.dev")) << dev.toStdString();
    EXPECT_TRUE(QFileInfo(dev).isFile());
    EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), 0);
    EXPECT_EQ(main->Fr_RealTime1->E_CommPort->text(), "0");
    EXPECT_EQ(main->acquisition_panel.choices.device_path, dev);  // what Start opens
    EXPECT_EQ(main->acquisition_panel.choices.port, 0);
    EXPECT_EQ(store->value("devfile").toString(), "/m/a.dev");  // the stored choice stays
}

TEST_F(ShellTest, AboutBoxNamesProgramVersionAndLicence) {
    start();
    QStringList texts;
    // This function runs while the box is open: it collects the texts and then presses OK to close
    // it. The checks come after the trigger, when the list has been filled.
    dialogs.answer_exec([&](QDialog& box) {
        for (auto* l : box.findChildren<QLabel*>()) texts << l->text();
        texts << box.windowTitle();
        box.findChild<QPushButton*>("OKButton")->click();
    });
    main->commands->AboutVeltrax1->trigger();
    EXPECT_TRUE(texts.contains("Veltrax"));
    EXPECT_TRUE(texts.contains("Version 0.1.0"));
    EXPECT_TRUE(texts.contains("About"));
    // filter() finds the words inside longer texts, while contains() above needs a whole text to
    // match. The licence must be named in exactly one of them.
    EXPECT_TRUE(texts.filter("GPL-3.0-or-later").size() == 1);
}

TEST_F(ShellTest, AFailingCommandSaysWhyAndTheProgramGoesOn) {
    start();
    // Samples without wavelengths: choosing a scattering reference fails.
    main->data->samples.resize(2);
    // One message is queued for the one failure expected. The error must arrive as a dialog and
    // not leave the event handler as an exception.
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(main->Fr_RealTime1->CB_Temp, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "set_scat_ref called before wavelengths are defined.");
    EXPECT_TRUE(main->data->corrections.apply_temp);  // what was copied before the failure stays

    // Without samples the same click has nothing to fail on. The second click takes the check mark
    // away again, and the message count stays at 1.
    main->data->samples.clear();
    QTest::mouseClick(main->Fr_RealTime1->CB_Temp, Qt::LeftButton);
    EXPECT_FALSE(main->Fr_RealTime1->CB_Temp->isChecked());
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

}  // namespace

// Every caption of the two panels fits its control at the window's start-up size, and at the
// smallest size the window can be given.
TEST_F(ShellTest, PanelCaptionsAreNotClipped) {
    start();
    QStringList clipped;
    const QSize opened = main->size();
    // Qt does not make a window smaller than its minimum size, so asking for 1 by 1 gives the
    // smallest size it can have. The start-up size is kept in a variable because the first panel's
    // passes resize the window.
    for (const QSize size : {opened, QSize(1, 1)})
    for (QWidget* frame : {static_cast<QWidget*>(main->Fr_RealTime1), static_cast<QWidget*>(main->Fr_PostProcess1)}) {
        main->resize(size);
        // The panel to be measured is brought to the front and events are processed, so that its
        // layout has been applied before widths are read.
        main->PageControl1->setCurrentIndex(frame == main->Fr_RealTime1 ? 0 : 1);
        QApplication::processEvents();
        for (QWidget* w : frame->findChildren<QWidget*>()) {
            // Asks whether the control would show if its panel did, which passes over controls
            // that are switched off within the panel.
            if (!w->isVisibleTo(frame)) continue;
            QString text;
            int room = w->width();
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                text = b->text();
                // Not all of the width is left for the caption: 20 pixels are taken off for a
                // check box and 8 for other buttons. A check box 100 wide has room for 80.
                room = w->width() - (qobject_cast<QCheckBox*>(w) ? 20 : 8);
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                // Only the entry now chosen is measured. A longer one further down the list would
                // not be noticed.
                text = c->currentText();
                room = w->width() - 24;
            }
            // Other kinds of widget, such as edit fields, never set the text and are passed over
            // here together with empty captions.
            if (text.isEmpty()) continue;
            if (w->fontMetrics().horizontalAdvance(text) > room)
                clipped << QString("at %1x%2: %3 \"%4\" (%5 > %6)")
                               .arg(main->width())
                               .arg(main->height())
                               .arg(w->objectName(), text)
                               .arg(w->fontMetrics().horizontalAdvance(text))
                               .arg(room);
        }
    }
    // The captions are collected instead of failing one at a time, so a single run lists every
    // clipped one with the window size, the control, its text and the width needed against the
    // room it had.
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join('\n').toStdString();
}
