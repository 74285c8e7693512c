// The README's picture of the scattering window, made by the program itself: the real window,
// offscreen, with the example cast and its CTD file loaded through the window's own commands, the
// proportional method chosen in the scattering window and "Plot subtraction" pressed for one
// sample; the plot is written by its own PNG export.
//
// Usage: docs_picture OUT.png   (from the source tree: examples/ is found beside it)

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>

#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "composition_root.h"
#include "dialogs.h"
#include "error.h"
#include "plot.h"
#include "scripted_dialogs.h"
#include "scattering_window.h"
#include "spectral_view.h"
#include "vxh_data.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: docs_picture OUT.png\n");
        return 2;
    }
    const QString examples = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/");
    const auto dir = std::filesystem::temp_directory_path() / "veltrax-docs-picture";
    std::filesystem::create_directories(dir);
    int failures = 0;
    ScriptedDialogs dialogs([&failures](const QString& what) {
        std::fprintf(stderr, "dialog: %s\n", qPrintable(what));
        ++failures;
    });
    set_default_dialogs(&dialogs);
    QSettings store((dir / "settings.ini").string().c_str(), QSettings::IniFormat);
    auto app = build_application(dialogs, &store);
    TF_Main& main = *app->F_Main;
    main.acquisition->recovery_folder = (dir / "recovery").string();
    main.show();
    main.FormActivate();
    main.PageControl1->setCurrentIndex(TF_Main::tab_post_processing);
    dialogs.answer_open(examples + QStringLiteral("cast1.txt"));
    main.B_OpenVXHClick();
    dialogs.answer_open(examples + QStringLiteral("cast1_ctd.csv"));
    dialogs.answer_exec([](QDialog& d) { d.accept(); });
    main.B_OpenCTDClick();

    for (QAction* a : main.commands->M_Options->actions())
        if (a->text() == QStringLiteral("Scattering Corrections...")) a->trigger();
    TForm1& window = *app->Form1;
    window.RB_Proportional->click();
    if (auto* spectral = main.findChild<TFr_Spectral*>(QStringLiteral("BuiltinGraph1")))
        spectral->SB_Number->setValue(120);
    window.Button2->click();
    window.iPlot1->resize(900, 520);
    bool saved = true;
    try {
        window.iPlot1->save_image(Plot::ImageFormat::png, QString::fromLocal8Bit(argv[1]));
    } catch (const vx::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        saved = false;
    }
    std::printf("%s: %s\n", argv[1], qPrintable(window.iPlot1->title()));
    set_default_dialogs(nullptr);
    app.reset();
    std::filesystem::remove_all(dir);
    return saved && failures == 0 ? 0 : 1;
}
