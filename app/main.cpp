// Program entry: the application titled "Veltrax", its windows built in one place, and the
// message loop until the main window closes.
#include "application.h"
#include "composition_root.h"
#include "dialogs.h"
#include "settings.h"

int main(int argc, char** argv) {
    VeltraxApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrax"));
    QApplication::setApplicationDisplayName(QStringLiteral("Veltrax"));
    QApplication::setApplicationVersion(QStringLiteral(VELTRAX_VERSION));
    const StartOptions options = parse_start_options(QApplication::arguments());

    QtDialogs dialogs;
    set_default_dialogs(&dialogs);
    auto veltrax = build_application(dialogs, nullptr, options);
    TF_Main& main_window = *veltrax->F_Main;
    dialogs.set_parent(&main_window);
    QObject::connect(&main_window, &TF_Main::firstActivation, &main_window,
                     [&] { dialogs.set_settings(main_window.settings.get()); });
    main_window.show();
    const int status = QApplication::exec();
    set_default_dialogs(nullptr);
    return status;
}
