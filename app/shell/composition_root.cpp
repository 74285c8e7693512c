#include "composition_root.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <QStatusBar>

#include "realtime_frame.h"
#include "settings.h"

#ifndef VELTRAX_SOURCE_DIR
#error "VELTRAX_SOURCE_DIR comes from CMake"
#endif

StartOptions parse_start_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Desktop program of the vx meter."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Choose the example device file and the simulated meter (port 0)."));
    parser.addOption(demo);
    const QCommandLineOption schedule(QStringLiteral("schedule"),
                                      QStringLiteral("Offer \"Set Schedule...\" in the Options menu: save and clear the "
                                                     "acquired data at fixed intervals."));
    parser.addOption(schedule);
    parser.process(arguments);
    return StartOptions{parser.isSet(demo), parser.isSet(schedule)};
}

QString find_example(const QString& name) {
    QStringList roots;
    QDir dir(QCoreApplication::applicationDirPath());
    // build/<preset>/app/veltrax sits three levels below the source tree.
    for (int up = 0; up < 5; ++up) {
        roots << dir.filePath(QStringLiteral("examples")) << dir.filePath(QStringLiteral("share/veltrax/examples"));
        if (!dir.cdUp()) break;
    }
    roots << QStringLiteral(VELTRAX_SOURCE_DIR "/examples");
    for (const QString& root : roots) {
        const QFileInfo file(QDir(root).filePath(name));
        if (file.isFile()) return QDir::cleanPath(file.absoluteFilePath());
    }
    return {};
}

namespace {

// A demonstration stores nothing: what is chosen during it lives in memory only, so the next
// plain start is as the user left it, never on the simulated meter.
void choose_demo_meter(TF_Main& main) {
    if (main.settings) main.settings->keep_in_memory = true;
    const QString dev = find_example(QStringLiteral("vxh_meter.dev"));
    if (!dev.isEmpty()) main.Fr_RealTime1->E_Device->setText(dev);
    main.Fr_RealTime1->UD_Port->set_position(0);
    main.statusBar()->showMessage(QStringLiteral("Demonstration: port 0 is the simulated meter; no setting is stored."));
}

}  // namespace

std::unique_ptr<Veltrax> build_application(Dialogs& dialogs, QSettings* store, const StartOptions& options) {
    auto app = std::make_unique<Veltrax>();
    app->F_Main = std::make_unique<TF_Main>(dialogs, store);
    app->F_LoadCTD = std::make_unique<TF_LoadCTD>(dialogs);
    app->F_ContSaving = std::make_unique<TF_ContSaving>();
    app->F_MakeWater = std::make_unique<TF_MakeWater>(&dialogs);
    app->F_FacCalQuery = std::make_unique<TF_FacCalQuery>(dialogs);
    app->AboutBox1 = std::make_unique<TAboutBox1>();
    app->F_TimeShift = std::make_unique<TF_TimeShift>();
    app->Form1 = std::make_unique<TForm1>();
    app->F_Schedule = std::make_unique<TF_Schedule>(dialogs);

    TF_Main* main = app->F_Main.get();
    main->about_box = app->AboutBox1.get();
    main->F_LoadCTD = app->F_LoadCTD.get();
    main->F_ContSaving = app->F_ContSaving.get();
    main->F_MakeWater = app->F_MakeWater.get();
    main->F_FacCalQuery = app->F_FacCalQuery.get();
    TF_Schedule* schedule = app->F_Schedule.get();
    main->F_Schedule = schedule;
    main->commands->A_SetSchedule->setVisible(options.schedule);
    main->acquisition->schedule_due = [schedule](std::time_t now) { return schedule->due(now); };
    main->acquisition->scheduled_save = [main, schedule] {
        // A failed save leaves what was read in place; the general error handler reports it.
        schedule->ScheduledSave(*main->reader, *main->data);
        TF_Schedule::ClearAcquired(*main->reader, *main->data);
    };
    QObject::connect(main, &TF_Main::firstActivation, main,
                     [main, schedule] { schedule->set_settings(main->settings.get()); });
    QObject::connect(main, &TF_Main::endRequested, main, [] { QCoreApplication::exit(0); });
    // Once the window is up, a run that never ended is offered for recovery.
    QObject::connect(main, &TF_Main::firstActivation, main,
                     [main] { QTimer::singleShot(0, main, [main] { main->acquisition->offer_recovery(); }); });
    if (options.demo) QObject::connect(main, &TF_Main::firstActivation, main, [main] { choose_demo_meter(*main); });
    return app;
}
