/*
 * Wraps Qt's event delivery so that an exception leaving a handler becomes a message.
 */
#include "application.h"

#include <cstdio>

#include "dialogs.h"

VeltraxApplication::VeltraxApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VeltraxApplication::notify(QObject* receiver, QEvent* event) {
    try {
        // Covers std::exception and what derives from it; other thrown types pass through. After a
        // catch the event is reported as not handled.
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        show_uncaught_error(e);
        return false;
    }
}

void show_uncaught_error(const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    if (Dialogs* dialogs = default_dialogs()) {
        dialogs->message(text, QStringLiteral("Veltrax"), QMessageBox::Ok, QMessageBox::Critical);
    } else {
        std::fprintf(stderr, "Veltrax: %s\n", e.what());
    }
}
