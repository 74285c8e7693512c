/*
 * Turns the command line into start options and builds the program of one run: the workspace
 * first, then the panels, the main window, the secondary windows and the controllers. Parts made
 * later take references to earlier ones; where the need runs the other way, a pointer, function or
 * signal connection is filled in afterwards. The stored settings go into the controls only once
 * the handlers are connected, and the demonstration's choices come after them. Lifetimes rest on
 * the member order of Veltrax, not on the order of construction here.
 */
#include "composition_root.h"

#include <QAction>
#include <QMenu>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QWidgetAction>
#include <QTimer>

#include <QStatusBar>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "command_guard.h"
#include "commands.h"
#include "correction_choices.h"
#include "ctd_lag_command.h"
#include "fdata_window.h"
#include "number_field.h"
#include "reader.h"
#include "realtime_frame.h"
#include "replay.h"
#include "save_binned.h"
#include "postprocess_frame.h"
#include "process_underway.h"
#include "serial.h"
#include "settings.h"
#include "spectral_view.h"
#include "vxh_data.h"
#include "work_progress.h"

#ifndef VELTRAX_DATA_FROM_PROGRAM
#error "VELTRAX_DATA_FROM_PROGRAM comes from CMake"
#endif

using vx::views::guarded;

namespace {

// The program's command line, shared by the parse that starts it and the one that only answers
// --help and --version.
struct StartParser {
    QCommandLineParser parser;
    // The options are members because isSet and value are asked with these same objects after the
    // parse. They are initialised before the constructor's body runs, which then adds them to the
    // parser.
    const QCommandLineOption demo{QStringLiteral("demo"),
                                  QStringLiteral("Choose the example device file and the simulated meter (port 0).")};
    const QCommandLineOption schedule{QStringLiteral("schedule"),
                                      QStringLiteral("Offer \"Set Schedule...\" in the Options menu: save and clear "
                                                     "the acquired data at fixed intervals.")};
    // The 6 in this text is only words: the option is given no default value, so leaving it out is
    // told apart from asking for 6 hours.
    const QCommandLineOption memory_window{
        QStringLiteral("memory-window"),
        QStringLiteral("Hours of a run held in memory during acquisition (default: the setting, 6); older samples go to "
                       "a file beside the recovery capture and are read back from it, so the whole run stays for "
                       "saving, processing and the views. 0 keeps the whole run in memory."),
        QStringLiteral("HOURS")};
    StartParser() {
        parser.setApplicationDescription(QStringLiteral("Desktop program of the vx meter."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(demo);
        parser.addOption(schedule);
        parser.addOption(memory_window);
    }
};

}  // namespace

// process() answers --help and --version itself and ends the program on an unknown option, so the
// lines after it see only a command line that parsed. The two clocks of the options stay empty
// here.
StartOptions parse_start_options(const QStringList& arguments) {
    StartParser start;
    start.parser.process(arguments);
    StartOptions options;
    options.demo = start.parser.isSet(start.demo);
    options.schedule = start.parser.isSet(start.schedule);
    // The optional is filled only when the option was given: 0 is a real choice, the whole run in
    // memory, and must not look like no choice.
    if (start.parser.isSet(start.memory_window)) {
        bool ok = false;
        const QString text = start.parser.value(start.memory_window);
        const double hours = text.toDouble(&ok);
        if (!ok || !std::isfinite(hours) || hours < 0) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("--memory-window takes hours, 0 or more (\"%1\" is not).").arg(text)));
            std::exit(1);
        }
        options.memory_window_hours = hours;
    }
    return options;
}

// Uses parse(), which neither prints nor exits, so the caller can still choose which kind of
// application to make. Other valid options beside them don't matter: "--demo --version" gives
// true.
bool only_asks_for_text(const QStringList& arguments) {
    StartParser start;
    // Qt's own options (-platform, --help-all) need the display's application; so does a mistake,
    // whose message then comes as it always does.
    if (!start.parser.parse(arguments)) return false;
    return start.parser.isSet(QStringLiteral("help")) || start.parser.isSet(QStringLiteral("version"));
}

// The first root that holds the name as a regular file wins; a folder of that name does not count.
// Without program_dir the application object must exist already, since applicationDirPath depends
// on it.
QString find_example(const QString& name, const QString& program_dir) {
    const QDir dir(program_dir.isEmpty() ? QCoreApplication::applicationDirPath() : program_dir);
    // Beside the program, else in its data folder: /usr/share/veltrax/examples when installed;
    // the build tree mirrors that folder for a developer.
    for (const QString& root : {dir.filePath(QStringLiteral("examples")),
                                dir.filePath(QStringLiteral(VELTRAX_DATA_FROM_PROGRAM "/examples"))}) {
        const QFileInfo file(QDir(root).filePath(name));
        // cleanPath folds the way up out of the program's folder:
        // /usr/bin/../share/veltrax/examples/x.dev becomes /usr/share/veltrax/examples/x.dev.
        if (file.isFile()) return QDir::cleanPath(file.absoluteFilePath());
    }
    return {};
}

namespace {

// A demonstration stores nothing: what is chosen during it lives in memory only, so the next
// plain start is as the user left it, never on the simulated meter.
void choose_demo_meter(TF_Main& main) {
    // Comes before the controls are touched, so a save set off by their changes already stays in
    // memory.
    if (main.settings) main.settings->keep_in_memory = true;
    const QString dev = find_example(QStringLiteral("vxh_meter.dev"));
    // Without the example file the device file already in the edit stays, and the port still goes
    // to 0.
    if (!dev.isEmpty()) main.Fr_RealTime1->E_Device->setText(dev);
    main.Fr_RealTime1->UD_Port->set_position(0);
    main.statusBar()->showMessage(QStringLiteral("Demonstration: port 0 is the simulated meter; no setting is stored."));
}

}  // namespace

// The lambdas below hold plain pointers and references to what app owns. They stay good when the
// result is moved, because each object has its own place on the heap. dialogs is held by reference
// as well and must outlive the result, while options is only read during the call, so its default
// may be a temporary.
std::unique_ptr<Veltrax> build_application(Dialogs& dialogs, QSettings* store, const StartOptions& options) {
    auto app = std::make_unique<Veltrax>();
    app->work = std::make_unique<vx::app::Workspace>();
    vx::app::Workspace& work = *app->work;
    // What the window works on. The settings are read below, before the window shows; the
    // serial ports learn their devices from them.
    work.settings = std::make_unique<reg>(store);
    // The hook is in place long before load_settings runs below, so device names read there can
    // reach the serial ports.
    work.settings->port_device_changed = Serial::map_port;
    work.reader = std::make_unique<parent_reader>();
    work.data = std::make_unique<VXH_Data>();
    app->acquisition_panel = std::make_unique<vx::app::AcquisitionPanel>(dialogs);
    vx::app::AcquisitionPanel& acquisition_panel = *app->acquisition_panel;
    app->post_process_panel = std::make_unique<vx::app::PostProcessPanel>();
    vx::app::PostProcessPanel& post_panel = *app->post_process_panel;
    app->plot_host = std::make_unique<vx::app::PlotHost>(work, dialogs, post_panel);
    vx::app::PlotHost& plot_host = *app->plot_host;
    app->correction_rows = std::make_unique<vx::app::CorrectionRows>();
    vx::app::CorrectionRows& rows = *app->correction_rows;
    app->F_Main = std::make_unique<TF_Main>(dialogs, work, acquisition_panel, post_panel, rows, plot_host);
    TF_Main* main = app->F_Main.get();
    main->plot_registry->set_redraw_clock(options.redraw_clock);
    app->F_FData = std::make_unique<TF_FData>(main);
    app->F_LoadCTD = std::make_unique<TF_LoadCTD>(dialogs);
    app->F_DatasetInfo = std::make_unique<TF_DatasetInfo>(dialogs);
    app->F_ContSaving = std::make_unique<TF_ContSaving>();
    app->F_MakeWater = std::make_unique<TF_MakeWater>(&dialogs);
    app->F_FacCalQuery = std::make_unique<TF_FacCalQuery>(dialogs);
    app->AboutBox1 = std::make_unique<TAboutBox1>();
    app->F_TimeShift = std::make_unique<TF_TimeShift>();
    app->Form1 = std::make_unique<TForm1>();
    app->F_Schedule = std::make_unique<TF_Schedule>(dialogs);

    // The views' picks go to the selected-data window, whose view the registry drives too.
    plot_host.selected_data = app->F_FData.get();
    // The plot host had to exist before the main window, which takes a reference to it, so the
    // windows made after that are handed to it as pointers.
    plot_host.make_water = app->F_MakeWater.get();
    main->F_FData = app->F_FData.get();
    main->plot_registry->register_view(app->F_FData->Fr_Data1);

    // The questions of a run, in the program's own dialogs and over the main window.
    acquisition_panel.questions.factory_calibration = [&dialogs, query = app->F_FacCalQuery.get()] {
        const int result = dialogs.exec(*query);
        // The first field says that the user backed out, the second carries the number entered; a
        // cancelled question has no number.
        if (result == TF_FacCalQuery::cancelled) return vx::app::AcquisitionPanel::CalibrationAnswer{true, std::nullopt};
        if (result == TF_FacCalQuery::entered) return vx::app::AcquisitionPanel::CalibrationAnswer{false, query->value};
        return vx::app::AcquisitionPanel::CalibrationAnswer{};
    };
    acquisition_panel.questions.continue_saving = [&dialogs, question = app->F_ContSaving.get()] {
        // Anything but Accepted, closing the question included, counts as a no.
        return dialogs.exec(*question) == QDialog::Accepted;
    };
    acquisition_panel.questions.with_progress = [main](const QString& label, const vx::app::AcquisitionPanel::Work& task) {
        WorkProgress progress(main, label);
        progress.run(task);
    };
    // Must be set before the scattering controller is made further down, which is given this
    // pointer's value at that moment.
    post_panel.dialog_parent = main;
    post_panel.ctd_columns = [&dialogs, columns = app->F_LoadCTD.get()](const QString& path, reg& settings) {
        columns->FormShow(path, settings);
        return dialogs.exec(*columns) == QDialog::Accepted;
    };

    // The controllers of the window's commands.
    app->correction_choices = std::make_unique<CorrectionChoices>(work, dialogs, rows, post_panel);
    // The choices come before the controls, whose constructor takes a reference to them.
    CorrectionChoices* choices = app->correction_choices.get();
    app->correction_controls = std::make_unique<CorrectionControls>(work, dialogs, rows, *choices, post_panel);
    CorrectionControls* corrections = app->correction_controls.get();
    // The main window keeps plain pointers to these controllers. They are declared before F_Main
    // in Veltrax and so are destroyed after it.
    main->correction_choices = choices;
    main->correction_controls = corrections;
    corrections->connect_controls();
    choices->connect_controls();
    QObject::connect(&work, &vx::app::Workspace::dataReplaced, main, [choices] { choices->forget_counted(); });
    QObject::connect(main->commands->M_WaterCorrections, &QAction::triggered, main,
                     guarded(corrections, &CorrectionControls::M_WaterCorrectionsClick, &dialogs));
    QObject::connect(main->commands->M_AutoTemp, &QAction::triggered, main,
                     guarded(corrections, &CorrectionControls::M_AutoTempClick, &dialogs));
    const auto store_keep_trying = [main] {
        if (!main->settings) return;
        main->settings->ask_keep_trying = main->commands->M_AskKeepTrying->isChecked();
        main->settings->save();
    };
    // triggered comes from the user's click and not from setChecked, so showing the stored state
    // in the menu does not write it back.
    QObject::connect(main->commands->M_AskKeepTrying, &QAction::triggered, main, guarded(store_keep_trying, &dialogs));
    {
        // The next Start reads the stored window; a refused text stores the one that stays in use.
        NumberField* window = NumberField::of(main->commands->E_MemoryWindow);
        const auto store_window = [main, window] {
            // An unchanged value writes nothing: with 6 stored, accepting 12 saves once and
            // accepting 12 again does not.
            if (!main->settings || main->settings->memory_window_hours == window->value()) return;
            main->settings->memory_window_hours = window->value();
            main->settings->save();
        };
        QObject::connect(window, &NumberField::accepted, main, guarded(store_window, &dialogs));
        QObject::connect(window, &NumberField::refused, main, guarded(store_window, &dialogs));
        main->commands->M_MemoryWindow->defaultWidget()->setToolTip(memory_window_tip(options.memory_window_hours));
    }
    // Shared by the post-processing commands and the acquisition; each call makes a separate data
    // set that the caller owns.
    const vx::app::DataFactory new_data = [] { return std::make_unique<VXH_Data>(); };
    app->quality_flags = std::make_unique<QualityFlags>(work, dialogs, post_panel);
    app->quality_flags->connect_controls();
    {
        QualityFlags* flags = app->quality_flags.get();
        PlotWindows* plots = main->plot_registry.get();
        // Traffic runs both ways: the registry asks for the flags of a data set and can have them
        // dropped, and a change of the flags asks the registry to redraw.
        plots->quality_flags = [flags](const VXH_Data& d) { return flags->current(d); };
        plots->redrawing = [flags] { flags->invalidate(); };
        flags->changed = [plots] { plots->Redraw(); };
        // A new data set may sit where an old one was: the flags are made afresh for it.
        QObject::connect(&work, &vx::app::Workspace::dataReplaced, main, [flags] { flags->invalidate(); });
    }
    app->product_constants = std::make_unique<ProductConstants>(work, dialogs, post_panel);
    app->product_constants->connect_controls();
    {
        ProductConstants* constants = app->product_constants.get();
        PlotWindows* plots = main->plot_registry.get();
        // Handed over as a function and not as a number, so each call gives the slope as it stands
        // then.
        plots->poc_slope = [constants] { return constants->poc_slope(); };
        constants->changed = [plots] { plots->Redraw(); };
    }
    app->post_commands = std::make_unique<PostProcessCommands>(work, dialogs, acquisition_panel, *corrections, post_panel, new_data,
                                                               app->quality_flags.get());
    main->post_commands = app->post_commands.get();
    // The acquisition gets the reading of the corrections as a function, so it needs no knowledge
    // of their controller.
    app->acquisition = std::make_unique<AcquisitionController>(
        work, [corrections] { corrections->read_corrections(); }, dialogs, acquisition_panel, new_data);
    AcquisitionController* acquisition = app->acquisition.get();
    main->acquisition = acquisition;
    // Start opens the chosen port through these: the serial ports, the simulated meter on port 0.
    acquisition->reader_factory =
        [ports = meter_ports(options.meter_clock ? options.meter_clock : vx::instrument::steady_clock_seconds())](
            vx::core::MeterModel model) { return make_reader(model, ports); };
    // Copied as an optional: empty leaves the stored setting in force.
    acquisition->memory_window_hours = options.memory_window_hours;
    main->about_box = app->AboutBox1.get();
    QObject::connect(main->commands->M_DatasetInfo, &QAction::triggered, main,
                     guarded(
                         [main, info = app->F_DatasetInfo.get()] {
                             if (!main->settings) return;
                             // Filled at each opening, so the dialog starts from the settings as
                             // they are now.
                             info->FormShow(*main->settings);
                             main->dialogs.exec(*info);
                         },
                         &dialogs));
    TF_Schedule* schedule = app->F_Schedule.get();
    main->F_Schedule = schedule;
    app->ctd_lag = std::make_unique<CtdLagCommand>(work, dialogs, *corrections, post_panel, *app->F_TimeShift);
    // addAction only shows the action in the menu and takes no ownership of it.
    main->commands->M_Options->addAction(app->ctd_lag->A_AlignCtd);
    app->save_binned = std::make_unique<SaveBinnedCommand>(work, dialogs, post_panel, main);
    // The command is the connection's context object. It is destroyed before the main window, and
    // Qt then drops the connection, so the button cannot call into a command that is gone.
    QObject::connect(main->Fr_PostProcess1->B_SaveBinned, &QPushButton::clicked, app->save_binned.get(),
                     guarded(app->save_binned.get(), &SaveBinnedCommand::B_SaveBinnedClick, &dialogs));
    app->underway = std::make_unique<UnderwayCommand>(work, dialogs, post_panel, main,
                                                      app->product_constants.get(), app->quality_flags.get());
    QObject::connect(main->Fr_PostProcess1->B_Underway, &QPushButton::clicked, app->underway.get(),
                     guarded(app->underway.get(), &UnderwayCommand::B_UnderwayClick, &dialogs));
    // The action exists either way and only its visibility follows --schedule; the hooks below are
    // set in both cases.
    main->commands->A_SetSchedule->setVisible(options.schedule);
    acquisition->schedule_due = [schedule](std::time_t now) { return schedule->due(now); };
    // Runs in a fixed order: write, report, clear. The reader and the data set are looked up
    // through main at each call, so a set replaced since the wiring is the one saved.
    acquisition->scheduled_save = [main, schedule] {
        // A failed save leaves what was read in place; the acquisition tick that asked for it reports it.
        // The files are written on the worker, the data set leased meanwhile: later ticks wait.
        std::pair<QString, QString> written;
        {
            // The inner block ends the lease before the report and before ClearAcquired empties
            // the data set.
            const vx::app::DataLease lease(main->work);
            written = schedule->ScheduledSave(*main->reader, *main->data, [main](const std::function<void()>& write) {
                // The progress handed to the task is ignored: the write runs under the label but
                // reports no steps of its own.
                main->acquisition_panel.run_with_progress(QStringLiteral("Saving the acquired data"),
                                        [&write](const vx::Progress&) { write(); });
            });
        }
        const auto& [bin, dat] = written;
        // The sample count is taken here because it would be lost after the clearing below. The
        // arg call with several strings replaces all places in one pass, so a file name that
        // contains "%2" comes through unchanged.
        main->report_saved(QStringLiteral("Saved %1 and %2: %3 samples; %4")
                               .arg(bin, dat, QString::number(main->data->samples.size()),
                                    QString::fromStdString(corrections_summary(*main->data))));
        TF_Schedule::ClearAcquired(*main->reader, *main->data);
    };
    QObject::connect(main, &TF_Main::endRequested, main, [] { QCoreApplication::exit(0); });
    app->selected_saves = std::make_unique<vx::app::SelectedDataCommands>(
        work, dialogs, main, [main](const QString& text) { main->report_saved(text); });
    // A plain pointer again: selected_saves is declared before F_FData in Veltrax and outlives it.
    app->F_FData->Fr_Data1->saves = app->selected_saves.get();
    app->scattering = std::make_unique<ScatteringController>(work, dialogs, rows, *corrections, *choices,
                                                             *app->Form1, post_panel.dialog_parent);
    main->commands->M_Options->addAction(app->scattering->M_Scattering);
    // The view is found by its object name, anywhere below the main window. Renaming it breaks no
    // build, but findChild then gives null.
    app->scattering->follow_spectrum(main->findChild<TFr_Spectral*>(QStringLiteral("BuiltinGraph1")));

    // The stored settings into every control, before the window shows.
    main->load_settings();
    // These follow load_settings because they show what is stored.
    app->quality_flags->show_stored();
    app->product_constants->show_stored();
    schedule->set_settings(main->settings.get());
    // The edit's change runs through the connection made in connect_controls, which brings the
    // other tab's edit and the captions along.
    choices->show_stored_fraction();
    // After everything stored has been shown, or the loaded device file and port would replace the
    // demonstration's.
    if (options.demo) choose_demo_meter(*main);
    // Once the window is up, a run that never ended is offered for recovery.
    QObject::connect(main, &TF_Main::firstActivation, main,
                     [main] { QTimer::singleShot(0, main, guarded([main] { main->acquisition->offer_recovery(); }, &main->dialogs)); });
    return app;
}
