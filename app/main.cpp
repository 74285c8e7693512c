// Program entry: the application titled "Veltrax" and its main window (a bare window until the
// main window proper takes its place).
#include <QApplication>
#include <QMainWindow>

#include "dialogs.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrax"));
    QApplication::setApplicationDisplayName(QStringLiteral("Veltrax"));

    QtDialogs dialogs;
    set_default_dialogs(&dialogs);

    QMainWindow main_window;
    main_window.setWindowTitle(QStringLiteral("Veltrax"));
    main_window.resize(970, 656);
    dialogs.set_parent(&main_window);
    main_window.show();
    return QApplication::exec();
}
