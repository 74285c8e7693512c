/*
 * Turns a caught error into something the user can read; the default dialogs are looked up at the
 * time of the error, not earlier.
 */
#include "command_guard.h"

#include <QMessageBox>
#include <QString>

#include <cstdio>

#include "dialogs.h"

namespace vx::views {

void show_error(const std::exception& error, Dialogs* dialogs) {
    if (dialogs == nullptr) dialogs = default_dialogs();
    if (dialogs == nullptr) {
        std::fprintf(stderr, "Veltrax: %s\n", error.what());
        return;
    }
    dialogs->message(QString::fromUtf8(error.what()), QStringLiteral("Veltrax"), QMessageBox::Ok,
                     QMessageBox::Critical);
}

}  // namespace vx::views
