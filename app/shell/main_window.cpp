/*
 * Builds the main window and joins its widgets to the workspace, the two panels and the correction
 * rows handed to the constructor. A user's action goes from an action's or widget's signal through
 * guarded() to a handler, and for commands on through gated(), which weighs the data lease and the
 * run state before the work starts. In the other direction the panels' signals write texts,
 * choices and offers back into the widgets. A command is enabled when it is both offered (the
 * offered_ map or its default) and allowed by the run state, and apply_commands() puts the two
 * together. The handlers use acquisition and post_commands without a check, so both must be set
 * before the first command or timer tick that needs them.
 */
#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QMenuBar>

#include <optional>

#include "acquisition_dialogs.h"
#include "command_guard.h"
#include "correction_choices.h"
#include "correction_controls.h"
#include "dialogs.h"
#include "fdata_window.h"
#include "load_ctd_dialog.h"
#include "number_field.h"
#include "schedule_window.h"
#include "postprocess_frame.h"
#include "reader.h"
#include "realtime_frame.h"
#include "settings.h"
#include "time_view.h"
#include "spectral_view.h"
#include "vxh_data.h"
#include "work_progress.h"

namespace {

// The layout made here is the one place_view() later adds a view to; a panel without it would give
// that function a null layout. Zero margins let the view reach the panel's edges.
QWidget* graph_panel(const char* name) {
    auto* panel = named<QWidget>(name);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

// Adding the view to the layout makes the panel its Qt parent, and with that its owner, which is
// why the caller can create the view with a plain new. The panel must already have a layout, as
// graph_panel() gives it.
void place_view(QWidget* panel, TFr_ParentFrame* view, const char* name) {
    view->setObjectName(QString::fromLatin1(name));
    panel->layout()->addWidget(view);
}

}  // namespace

// The order matters: the commands and the plot registry come first, then the widgets, then the two
// built-in views, and the connections last, since connect_handlers() and the bind functions
// dereference the tabs, edits and actions made before them.
TF_Main::TF_Main(Dialogs& dialogs_, vx::app::Workspace& work_, vx::app::AcquisitionPanel& acquisition_panel_,
                 vx::app::PostProcessPanel& post_process_panel_, vx::app::CorrectionRows& correction_rows_,
                 ViewHost& plot_host, QWidget* parent)
    : QMainWindow(parent),
      dialogs(dialogs_),
      work(work_),
      settings(work_.settings),
      reader(work_.reader),
      data(work_.data),
      acquisition_panel(acquisition_panel_),
      post_process_panel(post_process_panel_),
      correction_rows(correction_rows_) {
    setObjectName(QStringLiteral("F_Main"));
    setWindowTitle(QStringLiteral("Veltrax"));

    commands = new MainCommands(*this);
    plot_registry = std::make_unique<PlotWindows>(*this, plot_host, work);

    QWidget* left = build_left_panel();
    Panel_Graph1 = graph_panel("Panel_Graph1");
    Panel_Graph2 = graph_panel("Panel_Graph2");
    Splitter2 = named<QSplitter>("Splitter2", Qt::Vertical);
    Splitter2->addWidget(Panel_Graph1);
    Splitter2->addWidget(Panel_Graph2);
    Splitter2->setStretchFactor(1, 1);  // the lower graph takes what the upper one leaves
    Splitter1 = named<QSplitter>("Splitter1", Qt::Horizontal);
    Splitter1->addWidget(left);
    Splitter1->addWidget(Splitter2);
    // When the window grows, the graphs take the extra width: their factor is 1, while the left
    // panel's stays 0.
    Splitter1->setStretchFactor(1, 1);
    // With collapsing off, a dragged handle stops at a child's minimum width, so neither the left
    // panel nor the graphs can be pushed out of sight.
    Splitter1->setChildrenCollapsible(false);
    setCentralWidget(Splitter1);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    L_Link = named<QLabel>("L_Link");
    // A run's summary is long: it takes the room there is, never widens the window, and is
    // whole in its tooltip.
    L_Link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    L_Link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addPermanentWidget(L_Link, 1);

    // The client area (below the menu) is 970 x 656; the left panel 307 wide, the upper graph 346 high.
    resize(970, 656 + menuBar()->sizeHint().height());
    Splitter1->setSizes({307, 970 - 307});
    // The status bar takes its height out of the 656, and the graphs share the rest. With a bar 22
    // high that is 634: 346 for the upper graph and 288 for the lower.
    const int graphs = 656 - statusBar()->sizeHint().height();
    Splitter2->setSizes({346, graphs - 346});

    // Timer1 gets its 100 ms interval but is not started here; the acquisition panel's
    // tickingChanged starts and stops it. Timer2 runs from now on, but its ticks need the event
    // loop, so acquisition has to be set by the time the first one is handled, about a second
    // later.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer2->start();

    // The built-in views: the spectrum above, the time series below.
    auto* spectral = new TFr_Spectral;
    place_view(Panel_Graph1, spectral, "BuiltinGraph1");
    plot_registry->register_view(spectral);
    auto* time = new TFr_Time;
    place_view(Panel_Graph2, time, "BuiltinGraph2");
    plot_registry->register_view(time);

    // Connecting comes after all widgets exist. The bind functions also copy the widgets' present
    // values into the panels' choices and the correction rows, so those start out matching the
    // screen instead of waiting for a first edit.
    connect_handlers();
    bind_acquisition_panel();
    bind_post_process_panel();
    bind_correction_rows();
    connect(&work, &vx::app::Workspace::runStateChanged, this, &TF_Main::run_state_changed);
    // The first pass over the commands. One without an entry in offered_ takes its default from
    // offered(), so load_ctd, for example, starts disabled whatever the run state allows.
    apply_commands();
    // A refused number says why in the status bar as well as in its tooltip.
    for (NumberField* field : left->findChildren<NumberField*>())
        connect(field, &NumberField::refused, this, [this](const QString& hint) { statusBar()->showMessage(hint, 10000); });
}

using vx::views::guarded;

// The search for children is recursive, so edits deep inside the tabs are silenced too.
// QObject::destroyed is still sent by a blocked object, so clean-up that hangs on it keeps
// working.
TF_Main::~TF_Main() {
    // Closing the window moves the focus out of an edit, and its handlers would run on a window
    // that is half destroyed: nothing inside reacts once teardown has begun.
    for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
}

QWidget* TF_Main::build_left_panel() {
    // As narrow as its controls allow and no narrower: the splitter keeps every caption whole.
    auto* left = named<QWidget>("Panel_Left");
    PageControl1 = named<QTabWidget>("PageControl1");
    Fr_RealTime1 = new TFr_RealTime;
    Fr_PostProcess1 = new TFr_PostProcess;
    // The order of the two addTab() calls fixes the tabs' indexes. The stored tab_index and the
    // comparisons with tab_acquisition and tab_post_processing depend on it.
    PageControl1->addTab(Fr_RealTime1, QStringLiteral("Data Acquisition"));
    PageControl1->addTab(Fr_PostProcess1, QStringLiteral("Post Processing"));

    B_Time = named<QPushButton>("B_Time", QStringLiteral("Plot Time"));
    B_Depth = named<QPushButton>("B_Depth");
    B_Spectral = named<QPushButton>("B_Spectral", QStringLiteral("Plot Spectrum"));
    auto* buttons = new QHBoxLayout;
    for (auto* b : {B_Time, B_Depth, B_Spectral}) buttons->addWidget(b);

    auto* layout = new QVBoxLayout(left);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives spare height to the tabs, so the row of plot buttons keeps its own
    // height at the bottom.
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
    return left;
}

// The buttons passed to bind_to_command() get no click connection of their own here: the handler
// hangs on the action, so a button and its menu entry share one path. guarded() wraps the handlers
// together with the dialogs; whether a command may run at all is decided later, in gated().
void TF_Main::connect_handlers() {
    MainCommands& c = *commands;
    bind_to_command(Fr_RealTime1->B_Start, c.A_Start, false);
    bind_to_command(Fr_RealTime1->B_Stop, c.A_Stop, false);
    bind_to_command(Fr_PostProcess1->B_LoadCTD, c.A_LoadCTD, true);
    bind_to_command(B_Time, c.A_Time, false);
    bind_to_command(B_Depth, c.A_Depth, true);
    bind_to_command(B_Spectral, c.A_Spectra, false);

    connect(c.A_Start, &QAction::triggered, this, guarded(this, &TF_Main::B_StartClick, &dialogs));
    connect(c.A_Stop, &QAction::triggered, this, guarded(this, &TF_Main::B_StopClick, &dialogs));
    connect(c.A_SaveBinary, &QAction::triggered, this, guarded(this, &TF_Main::A_SaveBinaryClick, &dialogs));
    connect(c.A_LoadCTD, &QAction::triggered, this, guarded(this, &TF_Main::B_OpenCTDClick, &dialogs));
    connect(c.A_Time, &QAction::triggered, this, guarded(this, &TF_Main::A_GTimeClick, &dialogs));
    connect(c.A_Spectra, &QAction::triggered, this, guarded(this, &TF_Main::A_GSpectralClick, &dialogs));
    connect(c.A_Depth, &QAction::triggered, this, guarded(this, &TF_Main::A_GDepthClick, &dialogs));
    connect(c.A_ReferenceSpectra, &QAction::triggered, this, guarded(this, &TF_Main::A_ReferenceSpectraExecute, &dialogs));
    connect(c.A_SaveFromDevice, &QAction::triggered, this, guarded(this, &TF_Main::A_SaveFromDeviceExecute, &dialogs));
    connect(c.A_SaveWCorrections, &QAction::triggered, this, guarded(this, &TF_Main::A_SaveWCorrectionsExecute, &dialogs));
    connect(c.A_SetSchedule, &QAction::triggered, this, guarded(this, &TF_Main::A_SetScheduleExecute, &dialogs));
    connect(c.M_OpenData, &QAction::triggered, this, guarded(this, &TF_Main::FileOpen1Execute, &dialogs));
    connect(c.M_OpenBinary, &QAction::triggered, this, guarded(this, &TF_Main::M_OpenBinaryClick, &dialogs));
    connect(c.M_Exit, &QAction::triggered, this, guarded(this, &TF_Main::M_ExitClick, &dialogs));
    connect(c.AboutVeltrax1, &QAction::triggered, this, guarded(this, &TF_Main::AboutVeltrax1Click, &dialogs));

    connect(PageControl1, &QTabWidget::currentChanged, this, guarded(this, &TF_Main::PageControl1Change, &dialogs));
    connect(Fr_RealTime1, &TFr_RealTime::B_DeviceClick, this, guarded(this, &TF_Main::B_DeviceClick, &dialogs));
    connect(Fr_RealTime1, &TFr_RealTime::UD_PortClick, this, guarded(this, &TF_Main::StorePortAndDevice, &dialogs));
    // Scanning just before the list opens makes it show the ports present at that moment, not
    // those found when the settings were loaded.
    connect(Fr_RealTime1->PD_Ports, &PortBox::aboutToShowPopup, this, guarded(this, &TF_Main::ScanPorts, &dialogs));
    // activated is sent for a choice the user makes, not for setCurrentIndex(). With
    // currentIndexChanged, a selection made by the program could come back as a choice of port.
    connect(Fr_RealTime1->PD_Ports, &QComboBox::activated, this, guarded(this, &TF_Main::PD_PortsChoose, &dialogs));
    connect(Fr_RealTime1->UD_Port, &UpDown::positionChanged, this, guarded(this, &TF_Main::show_chosen_port, &dialogs));
    // A port number typed and left is kept as the arrows' is.
    connect(Fr_RealTime1->E_CommPort, &QLineEdit::editingFinished, this, guarded([this] {
        QLineEdit* edit = Fr_RealTime1->E_CommPort;
        const NumberField* field = NumberField::of(edit);
        // editingFinished comes on Return and again when the focus leaves, also when nothing was
        // typed; the modified flag tells these apart. A text the number field does not accept is
        // not stored, and the flag stays set, so the next editingFinished looks at it again.
        if (!edit->isModified() || (field && !field->acceptable())) return;
        // Cleared before storing, so that leaving the edit after Return does not save the same
        // port a second time. StorePortAndDevice() takes the number from UD_Port, not from this
        // edit.
        edit->setModified(false);
        StorePortAndDevice();
    }, &dialogs));
    connect(Fr_RealTime1, &TFr_RealTime::B_SaveRawClick, this, guarded(this, &TF_Main::B_SaveRawClick, &dialogs));
    connect(Fr_PostProcess1, &TFr_PostProcess::B_OpenVXHClick, this, guarded(this, &TF_Main::B_OpenVXHClick, &dialogs));
    connect(Fr_PostProcess1, &TFr_PostProcess::B_SaveClick, this, guarded(this, &TF_Main::B_SavePostClick, &dialogs));
    connect(Fr_PostProcess1, &TFr_PostProcess::B_LoadWaterClick, this, guarded(this, &TF_Main::B_LoadWaterClick, &dialogs));

    // Queued: a tick runs after the timer's own activation has ended. A timer never fires again
    // while its handler runs, so a dialog a tick opens would otherwise stop every tick (and the
    // recovery capture with them) for as long as it stays open.
    connect(Timer1, &QTimer::timeout, this, guarded(this, &TF_Main::Timer1Timer, &dialogs), Qt::QueuedConnection);
    connect(Timer2, &QTimer::timeout, this, guarded(this, &TF_Main::Timer2Timer, &dialogs));
}

// The three cases act in addition to the normal handling: the base class gets each event
// afterwards, whether or not a case applied. Returning early would keep activation, title and show
// events from QMainWindow.
bool TF_Main::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) vx::views::run_command([this] { FormActivate(); }, &dialogs);
    // Whoever sets the title, the simulated mark is checked here, so the callers of
    // setWindowTitle() need not add it themselves.
    if (e->type() == QEvent::WindowTitleChange) refresh_title();
    // Some desktops never activate a new window (focus stealing prevention, no window manager):
    // the program must be ready all the same, shortly after it is first shown.
    if (e->type() == QEvent::Show && first_activation_) QTimer::singleShot(0, this, guarded(this, &TF_Main::FormActivate, &dialogs));
    return QMainWindow::event(e);
}

// Window activation and the timer set on Show can both lead here, and the flag lets the first one
// through. It is cleared before the signal goes out, so a dialog opened by a slot, which may
// activate the window again, does not send firstActivation twice.
void TF_Main::FormActivate() {
    if (!first_activation_) return;
    first_activation_ = false;
    Q_EMIT firstActivation();
}

// Reads the settings and shows them in the widgets. The fixed selections come first, then
// settings->load(), and after it everything that reads a stored value; a line moved above the load
// would show what the settings held before it.
void TF_Main::load_settings() {
    // These three selections are fixed, not stored. Their signals are left on, so a changed index
    // reaches the correction rows through the connections of bind_correction_rows(), where item 0
    // of PD_Temp and PD_Saln means EnvSource::constant.
    Fr_RealTime1->PD_ScatType->setCurrentIndex(1);
    Fr_PostProcess1->PD_Temp->setCurrentIndex(0);
    Fr_PostProcess1->PD_Saln->setCurrentIndex(0);

    settings->load();
    {
        // Showing the stored tab is not a change of tab: nothing is saved.
        const QSignalBlocker quiet(PageControl1);
        // The blocker silences the tab widget but not the tab bar inside it. The bar's
        // currentChanged still updates the choices of both panels, while PageControl1Change() is
        // not called.
        PageControl1->setCurrentIndex(settings->tab_index);
    }
    // The number goes in before ScanPorts(), because the scan ends by selecting the list item that
    // belongs to UD_Port's position.
    Fr_RealTime1->UD_Port->set_position(settings->commport);
    Fr_RealTime1->E_Device->setText(QString::fromStdString(settings->devfile));
    ScanPorts();
    commands->M_AutoTemp->setChecked(settings->autotemp != 0);
    commands->M_AskKeepTrying->setChecked(settings->ask_keep_trying);
    {
        // Showing the stored window is not a change of it: nothing is saved.
        NumberField* window = NumberField::of(commands->E_MemoryWindow);
        const QSignalBlocker quiet(window);
        window->set_value(settings->memory_window_hours);
    }
    plot_registry->SetRealTime(false);
}

// Keeps the mark of the simulated meter at the front of the title in step with data->simulated.
// With a mark M, "Veltrax" becomes "M - Veltrax" and turns back once the data are no longer
// simulated; without a data set no mark is wanted.
void TF_Main::refresh_title() {
    const QString mark = QString::fromLatin1(VXH_Data::simulated_mark);
    const QString joint = QStringLiteral(" - ");
    const QString title = windowTitle();
    const bool marked = title.startsWith(mark);
    const bool wanted = data && data->simulated;
    if (marked == wanted) return;
    // Setting the title comes back here, and then finds it as wanted.
    if (wanted) {
        setWindowTitle(title.isEmpty() ? mark : mark + joint + title);
        return;
    }
    // The joint is removed only if it is there: a title that was empty when marked consists of the
    // mark alone.
    QString rest = title.mid(mark.size());
    if (rest.startsWith(joint)) rest.remove(0, joint.size());
    setWindowTitle(rest);
}

void TF_Main::report_saved(const QString& text) { statusBar()->showMessage(text); }

// Called for changes of tab that the tab widget announces. Selections made under a QSignalBlocker
// on PageControl1 do not get here and so are not stored as the user's tab.
void TF_Main::PageControl1Change(int index) {
    if (!settings) return;
    settings->tab_index = index;
    settings->save();
}

// Stores the port and the device file together from what the widgets show, whichever of them
// changed. In a run state that does not allow choose_port nothing is written, so the stored port
// stays as it was.
void TF_Main::StorePortAndDevice() {
    if (!settings || !vx::app::command_allowed(vx::app::Command::choose_port, work.run_state())) return;
    // The setting is 16 bits wide, so UD_Port's positions have to fit: the cast would turn 40000
    // into -25536.
    settings->commport = static_cast<std::int16_t>(Fr_RealTime1->UD_Port->position());
    settings->devfile = Fr_RealTime1->E_Device->text().toStdString();
    settings->save();
}

// Fills the list and port_choices_shown together. Item 0 is the simulated meter and item i + 1 is
// port_choices_shown[i]; show_chosen_port() and PD_PortsChoose() both count on that shift, so an
// item added in between must be reflected in both.
void TF_Main::ScanPorts() {
    port_choices_shown = port_choices(list_ports(), settings ? settings->port_devices : std::map<std::int32_t, std::string>{});
    PortBox* box = Fr_RealTime1->PD_Ports;
    // Emptying and refilling the box moves its current index several times. Blocked, it reports
    // none of these passing selections; show_chosen_port() sets the right one at the end.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(QStringLiteral("Simulated meter (port 0)"));
    for (const PortChoice& c : port_choices_shown) box->addItem(port_choice_text(c));
    show_chosen_port();
}

void TF_Main::show_chosen_port() {
    PortBox* box = Fr_RealTime1->PD_Ports;
    const int port = Fr_RealTime1->UD_Port->position();
    // Port 0 is the simulated meter's item, and -1 leaves the box without a selection when the
    // list has no entry for the number. With port 3 and choices numbered 1 and 3, the loop matches
    // at i = 1 and selects item 2.
    int item = port == 0 ? 0 : -1;
    // A port that would take its number only once chosen is not what the number names now.
    for (std::size_t i = 0; i < port_choices_shown.size(); ++i)
        if (port_choices_shown[i].number == port && !port_choices_shown[i].new_mapping) item = int(i) + 1;
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(item);
}

void TF_Main::PD_PortsChoose(int index) {
    if (!vx::app::command_allowed(vx::app::Command::choose_port, work.run_state())) return;
    int port = 0;
    // Item 2 reads port_choices_shown[1]. Item 0 skips this block and the next one and keeps port
    // at 0, while a negative index or one past the list leaves without changing anything.
    if (index > 0 && std::size_t(index) <= port_choices_shown.size()) {
        PortChoice& c = port_choices_shown[std::size_t(index) - 1];
        port = c.number;
        // A proposed number is tied to its device at the moment it is chosen. The flag must be
        // cleared before set_position() below: that leads to show_chosen_port(), which passes over
        // choices still marked as new and would leave the box without a selection.
        if (c.new_mapping && settings) {
            settings->set_port_device(port, c.device);
            c.new_mapping = false;
        }
    } else if (index != 0) {
        return;
    }
    // The position is set before storing, since StorePortAndDevice() reads the port back from
    // UD_Port.
    Fr_RealTime1->UD_Port->set_position(port);
    StorePortAndDevice();
}

// A cancelled dialog gives no path and changes nothing. Otherwise the edit's textChanged carries
// the path into the acquisition panel's choices, and it is saved as well when there are settings.
void TF_Main::B_DeviceClick() {
    gated(vx::app::Command::choose_port, [this] {
        const auto path = dialogs.open_file(QStringLiteral("Choose Device File"),
                                            qt_filter(QStringLiteral("Device Files (*.dev)|*.DEV|All Files|*.*")));
        if (!path) return;
        Fr_RealTime1->E_Device->setText(*path);
        if (!settings) return;
        settings->devfile = path->toStdString();
        settings->save();
    });
}

// The menu's way to open a data file, which also brings the post-processing tab to the front.
// Silencing the tab widget keeps this out of the settings, while the tab bar's signal still sets
// post_processing_shown before B_OpenVXHClick() runs.
void TF_Main::FileOpen1Execute() {
    gated(vx::app::Command::open_data, [this] {
        {
            // Selecting the tab for the command is not the user's change of tab.
            const QSignalBlocker quiet(PageControl1);
            PageControl1->setCurrentIndex(tab_post_processing);
        }
        post_commands->B_OpenVXHClick();
    });
}

void TF_Main::M_ExitClick() { Q_EMIT endRequested(); }

// While M_Lumaset is checked the window stays open and nothing is announced. Otherwise closing
// sends the same endRequested as the Exit command, and ending the program is left to whoever is
// connected to it.
void TF_Main::closeEvent(QCloseEvent* e) {
    if (commands->M_Lumaset->isChecked()) {
        e->ignore();
        return;
    }
    e->accept();
    Q_EMIT endRequested();
}

void TF_Main::AboutVeltrax1Click() {
    gated(vx::app::Command::about, [this] {
        if (about_box) dialogs.exec(*about_box);
    });
}

using vx::app::Command;
using vx::app::RunState;

// The common gate for commands: wait for the lease, check the run state, hold a state for the
// length of the work, then do it. A command that is not allowed is dropped without a message, so a
// handler must not count on its work having run when gated() returns.
void TF_Main::gated(Command command, const std::function<void()>& work_on) {
    // A worker holds the data set: what would change it, or end the run, runs once it is given
    // back, through this gate again.
    if (vx::app::waits_for_lease(command) && work.leased()) {
        // The command and its work are captured by value because they outlive this call. Going
        // through gated() again, instead of calling work_on() directly, checks both the lease and
        // the run state anew; if the state has changed so that the command is no longer allowed,
        // it is dropped.
        work.when_free(this, [this, command, work_on] { vx::views::run_command([&] { gated(command, work_on); }, &dialogs); });
        return;
    }
    if (!vx::app::command_allowed(command, work.run_state())) return;
    // Declared outside the switch so that the scope lasts until work_on() has returned or thrown.
    // For commands that reach the default case, such as start or the plots, it stays empty and no
    // state is taken.
    std::optional<vx::app::StateScope> held;
    switch (command) {
    // Replaying a binary file has a state of its own, while loading and saving share working. A
    // new command that must not overlap with others needs a case here; the default lets the work
    // run in the state it finds.
    case Command::open_binary: held.emplace(work, RunState::replaying); break;
    case Command::open_data:
    case Command::load_ctd:
    case Command::load_water:
    case Command::save_post:
    case Command::save_w_corrections:
    case Command::save_binary:
    case Command::save_from_device: held.emplace(work, RunState::working); break;
    default: break;
    }
    work_on();
}

// Changes one offer and works out the enabled state of all commands again. To change several at
// once, write to offered_ directly and call refresh_saves() or apply_commands() once afterwards.
void TF_Main::offer(Command command, bool on) {
    offered_[command] = on;
    apply_commands();
}

// An entry in the map wins over the defaults below, also when it is false, so a command withdrawn
// with offer(command, false) does not fall back to its default.
bool TF_Main::offered(Command command) const {
    const auto it = offered_.find(command);
    if (it != offered_.end()) return it->second;
    // Offered from the start: what needs no data; the rest once there are data for it.
    switch (command) {
    case Command::load_ctd:
    case Command::load_water:
    case Command::save_post:
    case Command::save_binary:
    case Command::save_from_device:
    case Command::plot_depth:
    case Command::plot_reference: return false;
    default: return true;
    }
}

// Both conditions are needed. A command offered while the run state forbids it stays disabled, but
// its entry in offered_ remains, so it comes back by itself on the pass made after the state
// changes.
void TF_Main::apply_commands() {
    MainCommands& c = *commands;
    TFr_RealTime& rt = *Fr_RealTime1;
    TFr_PostProcess& pp = *Fr_PostProcess1;
    const RunState state = work.run_state();
    for (Command command : vx::app::all_commands) {
        const bool on = offered(command) && vx::app::command_allowed(command, state);
        // The targets mix actions and widgets, which have no common setEnabled(): QObject has
        // none. Each target matches one of the two casts, and the other gives null.
        const auto set = [on](std::initializer_list<QObject*> targets) {
            for (QObject* t : targets) {
                if (auto* a = qobject_cast<QAction*>(t)) a->setEnabled(on);
                if (auto* w = qobject_cast<QWidget*>(t)) w->setEnabled(on);
            }
        };
        // Without a default case, a compiler with switch warnings turned on can name a Command
        // that was added to the enumeration but has no targets here.
        switch (command) {
        case Command::start: set({c.A_Start}); break;
        case Command::stop: set({c.A_Stop}); break;
        case Command::open_data: set({c.M_OpenData, pp.B_OpenVXH}); break;
        case Command::open_binary: set({c.M_OpenBinary, c.A_LoadBinary}); break;
        case Command::load_ctd: set({c.A_LoadCTD}); break;
        case Command::load_water: set({pp.B_LoadWater}); break;
        case Command::save_post: set({pp.B_Save, pp.B_SaveBinned}); break;
        case Command::save_w_corrections: set({c.A_SaveWCorrections}); break;
        case Command::save_binary: set({c.A_SaveBinary}); break;
        case Command::save_from_device: set({c.A_SaveFromDevice}); break;
        case Command::plot_time: set({c.A_Time}); break;
        case Command::plot_spectra: set({c.A_Spectra}); break;
        case Command::plot_depth: set({c.A_Depth}); break;
        case Command::plot_reference: set({c.A_ReferenceSpectra}); break;
        case Command::set_schedule: set({c.A_SetSchedule}); break;
        case Command::choose_port: set({rt.B_Device, rt.UD_Port, rt.E_CommPort, rt.PD_Ports}); break;
        case Command::post_processing_tab: PageControl1->setTabEnabled(tab_post_processing, on); break;
        case Command::about: set({c.AboutVeltrax1}); break;
        }
    }
}

void TF_Main::run_state_changed(RunState from, RunState to) {
    // What was read can be saved from the first run on, also after it stops; a water file can
    // be loaded once one has.
    if (to == RunState::waiting_for_data) {
        // Written to the map directly, not through offer(), since refresh_saves() below ends in a
        // pass over all commands anyway.
        offered_[Command::save_binary] = true;
        offered_[Command::save_from_device] = true;
    }
    if (from == RunState::stopping) offered_[Command::load_water] = true;
    // Needed also when no offer changed: through offer() it reaches apply_commands(), which
    // compares each command with the new run state. Without it the buttons would keep showing what
    // the previous state allowed.
    refresh_saves();
}

// The pointer is taken from data when the work runs, not when the user clicks. A plot that had to
// wait for the lease therefore gets the data set that is current by then. The other plot handlers
// work the same way.
void TF_Main::A_GTimeClick() {
    gated(Command::plot_time, [this] { plot_registry->open_time(data.get()); });
}
void TF_Main::A_GSpectralClick() {
    gated(Command::plot_spectra, [this] { plot_registry->open_spectral(data.get()); });
}
void TF_Main::A_GDepthClick() {
    gated(Command::plot_depth, [this] { plot_registry->open_depth(data.get()); });
}
void TF_Main::A_ReferenceSpectraExecute() {
    gated(Command::plot_reference, [this] { plot_registry->open_reference(data.get(), reader.get()); });
}

// Start has an effect only while the acquisition tab is in front. acquisitionStartRequested goes
// out before the acquisition begins, so a directly connected slot has finished by the time
// B_StartClick() runs.
void TF_Main::B_StartClick() {
    if (PageControl1->currentIndex() != tab_acquisition) return;
    gated(Command::start, [this] {
        Q_EMIT acquisitionStartRequested();
        acquisition->B_StartClick();
    });
}

void TF_Main::B_StopClick() {
    gated(Command::stop, [this] {
        Q_EMIT acquisitionStopRequested();
        acquisition->B_StopClick();
    });
}

void TF_Main::A_SaveFromDeviceExecute() {
    gated(Command::save_from_device, [this] { acquisition->A_SaveFromDeviceExecute(); });
}
// Saving raw data counts as save_from_device too, so it holds the working state and is refused in
// the same run states as A_SaveFromDeviceExecute().
void TF_Main::B_SaveRawClick() {
    gated(Command::save_from_device, [this] { acquisition->B_SaveRawClick(); });
}
void TF_Main::A_SaveBinaryClick() {
    gated(Command::save_binary, [this] { acquisition->A_SaveBinaryClick(); });
}
void TF_Main::M_OpenBinaryClick() {
    gated(Command::open_binary, [this] { acquisition->M_OpenBinaryClick(); });
}
// The button's way to open a data file. Unlike FileOpen1Execute() it selects no tab, since the
// button itself is on the post-processing tab.
void TF_Main::B_OpenVXHClick() {
    gated(Command::open_data, [this] { post_commands->B_OpenVXHClick(); });
}
void TF_Main::B_OpenCTDClick() {
    gated(Command::load_ctd, [this] { post_commands->B_OpenCTDClick(); });
}
void TF_Main::B_LoadWaterClick() {
    gated(Command::load_water, [this] { post_commands->B_LoadWaterClick(); });
}
void TF_Main::B_SavePostClick() {
    gated(Command::save_post, [this] { post_commands->B_SavePostClick(); });
}
void TF_Main::A_SaveWCorrectionsExecute() {
    gated(Command::save_w_corrections, [this] { post_commands->A_SaveWCorrectionsExecute(); });
}
// show() returns at once, so the gate has ended while the schedule window is still open. raise()
// and activateWindow() bring forward a window that is already open behind this one.
void TF_Main::A_SetScheduleExecute() {
    gated(Command::set_schedule, [this] {
        if (!F_Schedule) return;
        F_Schedule->show();
        F_Schedule->raise();
        F_Schedule->activateWindow();
    });
}
void TF_Main::Timer1Timer() {
    // A tick queued before Stop comes after it: the run is over.
    if (!Timer1->isActive()) return;
    // A save on a worker holds the data set; what the meter sends waits in the port, and one
    // tick reads it as soon as the lease is given back.
    if (work.leased()) {
        // One waiting tick is enough. At one tick per 100 ms, a lease held for 2 s would otherwise
        // leave about 20 calls to run one after another when it ends.
        if (tick_waits_) return;
        tick_waits_ = true;
        work.when_free(this, [this] {
            // Cleared before the tick is run: if the data set is leased again by then,
            // Timer1Timer() must be able to register a new wait. With the flag still set it would
            // return at once, and so would all later ticks during that lease.
            tick_waits_ = false;
            // Starts again from the top of Timer1Timer(), so a run that was stopped during the
            // wait is noticed and the late tick is dropped.
            vx::views::run_command([this] { Timer1Timer(); }, &dialogs);
        });
        return;
    }
    acquisition->Timer1Timer();
}
void TF_Main::Timer2Timer() { acquisition->Timer2Timer(); }

using vx::app::AcquisitionPanel;

void TF_Main::bind_acquisition_panel() {
    connect(&acquisition_panel, &AcquisitionPanel::textShown, this, [this](AcquisitionPanel::Text which, const QString& text) {
        TFr_RealTime& rt = *Fr_RealTime1;
        using Text = AcquisitionPanel::Text;
        switch (which) {
        case Text::status: rt.L_Progress->setText(text); break;
        case Text::file_size: rt.L_SizeOfFile->setText(text); break;
        case Text::clock: rt.L_Clock->setText(text); break;
        case Text::factory_calibration: rt.L_FacCalTemp->setText(text); break;
        case Text::data_file:
            Fr_PostProcess1->E_VXHFile->setText(text);
            // The data set behind a newly shown file may or may not have samples, so the offer of
            // save_post is worked out again.
            refresh_saves();
            break;
        case Text::title:
            setWindowTitle(text);
            // An unchanged title sends no change, and the mark of the simulated meter may have to come or go.
            refresh_title();
            break;
        case Text::saved: report_saved(text); break;
        case Text::link:
            L_Link->setText(text);
            L_Link->setToolTip(text);
            break;
        case Text::meter_temperature: {
            // Not the user's change: the tab's own handlers, which would redraw everything, stay
            // quiet, while the edit's number field and the panel's choices take the new value.
            const QSignalBlocker quiet(Fr_RealTime1);
            rt.E_Temp->setText(text);
            break;
        }
        case Text::internal_temp: rt.L_InternalTemp->setText(text); break;
        case Text::external_temp: rt.L_ExternalTemp->setText(text); break;
        case Text::serial: rt.L_Serial->setText(text); break;
        case Text::time_stamp: rt.L_TimeStamp->setText(text); break;
        }
    });
    connect(&acquisition_panel, &AcquisitionPanel::tickingChanged, this, [this](bool on) {
        if (on)
            Timer1->start();
        else
            Timer1->stop();
    });
    connect(&acquisition_panel, &AcquisitionPanel::referenceSpectraOffered, this,
            [this](bool on) { offer(Command::plot_reference, on); });
    // No blocker here, unlike in FileOpen1Execute(): a change to the acquisition tab made on the
    // panel's request passes through PageControl1Change() and is stored.
    connect(&acquisition_panel, &AcquisitionPanel::acquisitionTabRequested, this,
            [this] { PageControl1->setCurrentIndex(tab_acquisition); });
    keep_acquisition_choices();
}

// Saving post-processed data is offered when there is a data set with at least one sample. As
// offer() also applies all commands, run_state_changed() and offer_post_processing() use this call
// to bring their own changes of offered_ to the screen.
void TF_Main::refresh_saves() { offer(Command::save_post, data && !data->samples.empty()); }

// Keeps acquisition_panel.choices a copy of what the tab shows. Each signal reads the whole set
// again, not just the widget that changed, so a widget added here needs both a line in read and a
// connection that triggers it.
void TF_Main::keep_acquisition_choices() {
    TFr_RealTime& rt = *Fr_RealTime1;
    const auto read = [this] {
        TFr_RealTime& f = *Fr_RealTime1;
        AcquisitionPanel::Choices& c = acquisition_panel.choices;
        c.tab_shown = PageControl1->currentIndex() == tab_acquisition;
        c.device_path = f.E_Device->text();
        c.port = f.UD_Port->position();
        // Filled by position, so the order must stay that of the structure's members; two check
        // boxes or two numbers swapped here would still compile.
        c.corrections = {f.CB_Temp->isChecked(),
                         f.CB_Saln->isChecked(),
                         CorrectionControls::number(f.E_Temp),
                         CorrectionControls::number(f.E_Saln),
                         f.CB_ScatCorr->isChecked(),
                         CorrectionControls::number(f.E_ScatWL)};
        c.auto_temperature = commands->M_AutoTemp->isChecked();
    };
    // The tab bar's own signal: a tab the program selects with the tab widget's signals blocked
    // is shown all the same. Each edit's number field checks its text before this reads it.
    connect(PageControl1->tabBar(), &QTabBar::currentChanged, this, read);
    connect(rt.E_Device, &QLineEdit::textChanged, this, read);
    connect(rt.UD_Port, &UpDown::positionChanged, this, read);
    for (QCheckBox* box : {rt.CB_Temp, rt.CB_Saln, rt.CB_ScatCorr}) connect(box, &QCheckBox::toggled, this, read);
    for (QLineEdit* edit : {static_cast<QLineEdit*>(rt.E_Temp), static_cast<QLineEdit*>(rt.E_Saln),
                            static_cast<QLineEdit*>(rt.E_ScatWL)}) {
        connect(edit, &QLineEdit::textChanged, this, read);
        // A new range (the reference wavelength's, to the data's) may take or refuse the same text.
        if (NumberField* field = NumberField::of(edit)) {
            connect(field, &NumberField::accepted, this, read);
            connect(field, &NumberField::refused, this, read);
        }
    }
    connect(commands->M_AutoTemp, &QAction::toggled, this, read);
    // The signals report changes, so without this first reading the choices would lack the
    // widgets' starting values until the user touched something.
    read();
}

void TF_Main::bind_post_process_panel() {
    vx::app::PostProcessPanel& p = post_process_panel;
    connect(&p, &vx::app::PostProcessPanel::noteShown, this,
            [this](const QString& text, int timeout_ms) { statusBar()->showMessage(text, timeout_ms); });
    connect(&p, &vx::app::PostProcessPanel::titleShown, this, [this](const QString& title) { setWindowTitle(title); });
    connect(&p, &vx::app::PostProcessPanel::postProcessingOffered, this, [this] { offer_post_processing(); });
    connect(&p, &vx::app::PostProcessPanel::depthOffered, this, [this] { offer_depth(); });
    connect(&p, &vx::app::PostProcessPanel::dataFileShown, this, [this](const QString& path) {
        Fr_PostProcess1->E_VXHFile->setText(path);
        refresh_saves();
    });
    connect(&p, &vx::app::PostProcessPanel::correctionsCleared, Fr_PostProcess1, &TFr_PostProcess::show_no_corrections);
    connect(&p, &vx::app::PostProcessPanel::ctdMerged, Fr_PostProcess1, &TFr_PostProcess::show_ctd_merged);
    connect(&p, &vx::app::PostProcessPanel::waterLoaded, Fr_PostProcess1, &TFr_PostProcess::show_water);
    // Values shown this way also come back into the choices: a changed box or text sends toggled
    // or textChanged, and these are connected to read further down.
    connect(&p, &vx::app::PostProcessPanel::qualityFlagsShown, this, [this](bool on, const QString& file) {
        Fr_PostProcess1->CB_QC->setChecked(on);
        Fr_PostProcess1->E_QcConfig->setText(file);
    });
    connect(Fr_PostProcess1, &TFr_PostProcess::CB_QCClick, &p, &vx::app::PostProcessPanel::quality_flags_edited);
    connect(Fr_PostProcess1, &TFr_PostProcess::E_QcConfigChange, &p, &vx::app::PostProcessPanel::quality_flags_edited);
    connect(Fr_PostProcess1, &TFr_PostProcess::B_QcConfigClick, &p, &vx::app::PostProcessPanel::ask_thresholds_file);
    if (NumberField* poc = NumberField::of(Fr_PostProcess1->E_PocSlope)) {
        connect(&p, &vx::app::PostProcessPanel::pocSlopeShown, poc, &NumberField::set_value);
        connect(poc, &NumberField::accepted, &p, [this](double slope) {
            // The choice is written before the edit is announced, so whatever poc_slope_edited()
            // sets off finds the new slope there.
            post_process_panel.choices.poc_slope = slope;
            post_process_panel.poc_slope_edited(slope);
        });
        // After a refused text the panel goes on with the number field's value(), not with the
        // text, and is told of it just as for an accepted slope.
        connect(poc, &NumberField::refused, &p, [this, poc] {
            post_process_panel.choices.poc_slope = poc->value();
            post_process_panel.poc_slope_edited(poc->value());
        });
    }
    // A callback and not a signal, because the panel wants the text of the refused field back. It
    // holds a pointer to this window, so it must not be called once the window is gone.
    p.refused_field = [this](vx::app::PostProcessPanel::Tab tab) {
        if (tab == vx::app::PostProcessPanel::Tab::acquisition) return refused_field_text(*Fr_RealTime1);
        return refused_field_text(*Fr_PostProcess1);
    };
    // The tab bar's own signal, as for the acquisition panel.
    const auto read = [this] {
        vx::app::PostProcessPanel::Choices& c = post_process_panel.choices;
        c.post_processing_shown = PageControl1->currentIndex() == tab_post_processing;
        c.quality_flags = Fr_PostProcess1->CB_QC->isChecked();
        c.thresholds_file = Fr_PostProcess1->E_QcConfig->text().trimmed();
        c.poc_slope = NumberField::value_of(Fr_PostProcess1->E_PocSlope);
        c.scattering_item = Fr_PostProcess1->PD_ScatType->currentIndex();
        c.scattering_wavelength = Fr_PostProcess1->E_ScatWL->text();
    };
    connect(PageControl1->tabBar(), &QTabBar::currentChanged, this, read);
    // Kept before the panel's edits are announced: their handlers read the choices.
    connect(Fr_PostProcess1->CB_QC, &QCheckBox::toggled, this, read);
    connect(Fr_PostProcess1->E_QcConfig, &QLineEdit::textChanged, this, read);
    connect(Fr_PostProcess1->PD_ScatType, &QComboBox::currentIndexChanged, this, read);
    connect(Fr_PostProcess1->E_ScatWL, &QLineEdit::textChanged, this, read);
    read();
}

void TF_Main::bind_correction_rows() {
    using vx::app::CorrectionRows;
    using Tab = CorrectionRows::Tab;
    using Env = CorrectionRows::Env;
    using vx::core::EnvSource;
    // Capturing &rows in the lambdas below refers to the object behind this reference, not to the
    // local name, so the connections stay valid after this function returns, for as long as the
    // correction rows live. The helper lambdas are locals and must be captured by value.
    CorrectionRows& rows = correction_rows;
    const auto fraction_edit = [this](Tab tab) -> QLineEdit* {
        return tab == Tab::acquisition ? Fr_RealTime1->E_ScatFraction : Fr_PostProcess1->E_ScatFraction;
    };
    // Only the post-processing tab has source boxes.
    const auto source_box = [this](Tab tab, Env env) -> QComboBox* {
        if (tab == Tab::acquisition) return nullptr;
        return env == Env::temperature ? Fr_PostProcess1->PD_Temp : Fr_PostProcess1->PD_Saln;
    };
    const auto constant_edit = [this](Tab tab, Env env) -> QWidget* {
        if (tab == Tab::acquisition) return env == Env::temperature ? Fr_RealTime1->E_Temp : Fr_RealTime1->E_Saln;
        return env == Env::temperature ? Fr_PostProcess1->E_Temp : Fr_PostProcess1->E_Saln;
    };
    // The boxes' items: "Constant", "CTD File" (or "CTD Not Loaded"), "Fitted".
    const auto source_of_item = [](int item) -> std::optional<EnvSource> {
        // An index outside the three, such as -1 for a box without a selection, gives no source at
        // all instead of passing for one of them.
        if (item == 0) return EnvSource::constant;
        if (item == 1) return EnvSource::ctd;
        if (item == TFr_PostProcess::fitted_item) return EnvSource::fitted;
        return std::nullopt;
    };
    for (const Tab tab : {Tab::acquisition, Tab::post_processing}) {
        QLineEdit* edit = fraction_edit(tab);
        edit->setToolTip(QStringLiteral("Percent of b that \"Percentage of b\" subtracts, 5 to 30 % (about 14 for "
                                        "open-ocean particles, 18 where mineral particles dominate); the same on "
                                        "both tabs."));
        // The starting percentage, read directly because the field's signals report only what
        // happens after they are connected.
        rows.row(tab).fraction_percent = NumberField::value_of(edit);
        if (NumberField* field = NumberField::of(edit)) {
            connect(field, &NumberField::accepted, &rows, [&rows, tab](double percent) {
                rows.row(tab).fraction_percent = percent;
                rows.fraction_edited(tab, percent);
            });
            // A refused percentage puts the field's value() into the row but does not call
            // fraction_edited(), which is kept for numbers the field has accepted.
            connect(field, &NumberField::refused, &rows,
                    [&rows, tab, field] { rows.row(tab).fraction_percent = field->value(); });
        }
        for (const Env env : {Env::temperature, Env::salinity}) {
            QComboBox* box = source_box(tab, env);
            // The acquisition tab has no source boxes, so the source in its row is left as it is.
            if (!box) continue;
            rows.row(tab).source(env) = source_of_item(box->currentIndex());
            connect(box, &QComboBox::currentIndexChanged, &rows,
                    [&rows, tab, env, source_of_item](int item) { rows.row(tab).source(env) = source_of_item(item); });
        }
    }
    connect(&rows, &CorrectionRows::sourceShown, this, [source_box](Tab tab, Env env, EnvSource source) {
        QComboBox* box = source_box(tab, env);
        if (!box) return;
        // The reverse of source_of_item, and the two must be changed together. A source outside
        // the three gives -1, which clears the selection; the box's currentIndexChanged then
        // brings the shown source back into the row.
        const int item = source == EnvSource::constant ? 0
                         : source == EnvSource::ctd    ? 1
                         : source == EnvSource::fitted ? TFr_PostProcess::fitted_item
                                                       : -1;
        box->setCurrentIndex(item);
    });
    connect(&rows, &CorrectionRows::constantShown, this,
            [constant_edit](Tab tab, Env env, bool shown) { constant_edit(tab, env)->setVisible(shown); });
    connect(&rows, &CorrectionRows::fractionShown, this,
            [fraction_edit](Tab tab, const QString& text) { fraction_edit(tab)->setText(text); });
    const auto method_box = [this](Tab tab) -> QComboBox* {
        return tab == Tab::acquisition ? Fr_RealTime1->PD_ScatType : Fr_PostProcess1->PD_ScatType;
    };
    const auto reference_edit = [this](Tab tab) -> QLineEdit* {
        return tab == Tab::acquisition ? Fr_RealTime1->E_ScatWL : Fr_PostProcess1->E_ScatWL;
    };
    // Everything a row holds, read from the tab's widgets.
    const auto keep_row = [this, &rows, method_box, reference_edit, fraction_edit](Tab tab) {
        CorrectionRows::Row& row = rows.row(tab);
        const bool post = tab == Tab::post_processing;
        QLineEdit* reference = reference_edit(tab);
        QLineEdit* fraction = fraction_edit(tab);
        row.scat_method = CorrectionControls::method_of_item(method_box(tab)->currentIndex());
        row.reference_text = reference->text();
        row.reference = CorrectionControls::number(reference);
        const NumberField* field = NumberField::of(reference);
        // Refused means that the edit has a number field and the field does not accept the present
        // text. An edit without a number field counts as not refused.
        row.reference_refused = field && !field->acceptable();
        // Typing sets the modified flag and setText() clears it, so this tells a wavelength the
        // user entered from one the program filled in, for example through referenceShown.
        row.reference_typed = reference->isModified();
        row.fraction_text = fraction->text();
        row.apply_temp = post ? Fr_PostProcess1->CB_Temp->isChecked() : Fr_RealTime1->CB_Temp->isChecked();
        row.apply_saln = post ? Fr_PostProcess1->CB_Saln->isChecked() : Fr_RealTime1->CB_Saln->isChecked();
        row.apply_scat = post ? Fr_PostProcess1->CB_ScatCorr->isChecked() : Fr_RealTime1->CB_ScatCorr->isChecked();
        // Water correction belongs to the post-processing row; the acquisition row has false here
        // whatever its own box shows.
        row.apply_water = post && Fr_PostProcess1->CB_Water->isChecked();
        row.const_temp = CorrectionControls::number(post ? Fr_PostProcess1->E_Temp : Fr_RealTime1->E_Temp);
        row.const_saln = CorrectionControls::number(post ? Fr_PostProcess1->E_Saln : Fr_RealTime1->E_Saln);
    };
    for (const Tab tab : {Tab::acquisition, Tab::post_processing}) {
        const bool post = tab == Tab::post_processing;
        keep_row(tab);
        // Runs for changes by the user and by the program alike, since these widget signals do not
        // tell the two apart. The row is read before it is announced, so row_changed() finds the
        // new values in place.
        const auto changed = [&rows, keep_row, tab] {
            keep_row(tab);
            rows.row_changed(tab);
        };
        connect(method_box(tab), &QComboBox::currentIndexChanged, &rows, changed);
        QCheckBox* checks[] = {post ? Fr_PostProcess1->CB_Temp : Fr_RealTime1->CB_Temp,
                               post ? Fr_PostProcess1->CB_Saln : Fr_RealTime1->CB_Saln,
                               post ? Fr_PostProcess1->CB_ScatCorr : Fr_RealTime1->CB_ScatCorr,
                               post ? Fr_PostProcess1->CB_Water : Fr_RealTime1->CB_Water};
        for (QCheckBox* box : checks) connect(box, &QCheckBox::toggled, &rows, changed);
        QLineEdit* edits[] = {post ? Fr_PostProcess1->E_Temp : Fr_RealTime1->E_Temp,
                              post ? Fr_PostProcess1->E_Saln : Fr_RealTime1->E_Saln, reference_edit(tab),
                              fraction_edit(tab)};
        for (QLineEdit* edit : edits) {
            connect(edit, &QLineEdit::textChanged, &rows, changed);
            // A new range may take or refuse the same text.
            if (NumberField* field = NumberField::of(edit)) {
                connect(field, &NumberField::accepted, &rows, changed);
                connect(field, &NumberField::refused, &rows, changed);
            }
        }
        // The user's edits, announced with the row as it stands.
        const auto edited = [&rows, keep_row, tab] {
            keep_row(tab);
            rows.edited(tab);
        };
        // The row is brought up to date before the step is passed on, so the step starts from the
        // wavelength now in the edit. The flag is true for the up arrow and false for the other.
        const auto stepped = [&rows, keep_row, tab](UpDown::Button button) {
            keep_row(tab);
            rows.reference_stepped(tab, button == UpDown::Button::up);
        };
        const auto key = [&rows, keep_row, tab](int pressed) {
            keep_row(tab);
            rows.reference_key(tab, pressed);
        };
        if (post) {
            TFr_PostProcess* pp = Fr_PostProcess1;
            connect(pp, &TFr_PostProcess::CheckBoxClick, &rows, edited);
            // One connect() serves both boxes. PD_TempClick and PD_SalnClick must keep the same
            // signature, since the conditional expression needs a single type for the two signals.
            for (const Env env : {Env::temperature, Env::salinity})
                connect(pp, env == Env::temperature ? &TFr_PostProcess::PD_TempClick : &TFr_PostProcess::PD_SalnClick,
                        &rows, [&rows, keep_row, env] {
                            keep_row(Tab::post_processing);
                            rows.source_edited(Tab::post_processing, env);
                        });
            connect(pp, &TFr_PostProcess::UpDown1Click, &rows, stepped);
            connect(pp, &TFr_PostProcess::E_ScatWLKeyDown, &rows, key);
        } else {
            TFr_RealTime* rt = Fr_RealTime1;
            connect(rt, &TFr_RealTime::CB_GenericClick, &rows, edited);
            connect(rt, &TFr_RealTime::E_GenericChange, &rows, edited);
            connect(rt, &TFr_RealTime::UpDown1Click, &rows, stepped);
            connect(rt, &TFr_RealTime::E_ScatWLKeyDown, &rows, key);
        }
    }
    connect(&rows, &CorrectionRows::referenceRangeShown, this, [this, keep_row](double lo, double hi) {
        for (const Tab tab : {Tab::acquisition, Tab::post_processing}) {
            QLineEdit* edit = tab == Tab::acquisition ? Fr_RealTime1->E_ScatWL : Fr_PostProcess1->E_ScatWL;
            if (NumberField* field = NumberField::of(edit)) field->set_range(lo, hi);
            // Read again after set_range(): the same text may now be accepted or refused, which
            // changes the row's reference_refused although the edit itself did not change.
            keep_row(tab);
        }
    });
    connect(&rows, &CorrectionRows::waterRowShown, Fr_PostProcess1->P_Water, &QWidget::setVisible);
    connect(&rows, &CorrectionRows::methodShown, this, [method_box](Tab tab, vx::core::ScatMethod method) {
        method_box(tab)->setCurrentIndex(CorrectionControls::item_of_method(method));
    });
    connect(&rows, &CorrectionRows::referenceShown, this,
            [reference_edit](Tab tab, const QString& text) { reference_edit(tab)->setText(text); });
    // The caption goes to item 2 by position, so an item inserted before it would put the text on
    // the wrong method.
    connect(&rows, &CorrectionRows::fractionCaptionShown, this,
            [this](const QString& caption) { Fr_PostProcess1->PD_ScatType->setItemText(2, caption); });
}

// Switches the offers from a run to an opened data file: the saves that belong to a run and the
// reference plot go, and loading CTD and water files comes in. The entries are written directly,
// and refresh_saves() then applies them all in one pass.
void TF_Main::offer_post_processing() {
    offered_[Command::save_from_device] = false;
    // The meter's own pressure gives a depth plot before any CTD file.
    offered_[Command::plot_depth] = data && data->sample_pressures();
    offered_[Command::save_binary] = false;
    offered_[Command::load_ctd] = true;
    offered_[Command::load_water] = true;
    offered_[Command::plot_reference] = false;
    refresh_saves();
}

// Offers the depth plot regardless of whether the samples carry pressures of their own, which is
// what offer_post_processing() goes by.
void TF_Main::offer_depth() { offer(Command::plot_depth, true); }

