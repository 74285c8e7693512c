// Program entry: the application titled "Veltrax", its windows built in one place, and the
// message loop until the main window closes.
#include <QApplication>

#include "composition_root.h"
#include "out_file.h"
#include "qt_dialogs.h"
#include "settings.h"

int main(int argc, char** argv) {
    // A kill or a closed session leaves no half-written file and no room taken.
    vx::remove_partial_files_on_signals();
    QCoreApplication::setApplicationName(QStringLiteral("Veltrax"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELTRAX_VERSION));
    {
        // --help and --version answer without a display: over ssh, or when the man page is made.
        QStringList arguments;
        for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        if (only_asks_for_text(arguments)) {
            QCoreApplication text_only(argc, argv);
            parse_start_options(QCoreApplication::arguments());  // prints the text and exits
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Veltrax"));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("veltrax"));
    const StartOptions options = parse_start_options(QApplication::arguments());

    QtDialogs dialogs;
    set_default_dialogs(&dialogs);
    auto veltrax = build_application(dialogs, nullptr, options);
    TF_Main& main_window = *veltrax->F_Main;
    dialogs.set_parent(&main_window);
    dialogs.set_folder_memory(folder_memory(*main_window.settings));
    main_window.show();
    const int status = QApplication::exec();
    set_default_dialogs(nullptr);
    return status;
}
