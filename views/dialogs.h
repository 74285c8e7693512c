#pragma once
// Every message box, modal dialog and file dialog of the program goes through Dialogs, so that
// tests can script the answers. QtDialogs (qt_dialogs.h) shows the real ones, each running a
// nested event loop in which timers keep firing; ScriptedDialogs (scripted_dialogs.h) answers
// from a queue.

#include <QMessageBox>
#include <QString>

#include <optional>

class QDialog;

// A save dialog's choice: the name, and whether the user agreed in the dialog to replace the file
// that already had it. What the dialog asked is not asked again.
struct SaveChoice {
    QString path;
    bool replace_agreed = false;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Returns the QMessageBox::StandardButton pressed. Enter presses default_button (NoButton:
    // the box's own choice); a question whose careless answer costs data defaults to the safe one.
    virtual int message(const QString& text, const QString& caption,
                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                        QMessageBox::Icon icon = QMessageBox::NoIcon,
                        QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    // Filters use Qt's form, "Device Files (*.dev);;All Files (*)"; see qt_filter. An empty dir
    // starts in the last folder used. nullopt when cancelled.
    virtual std::optional<QString> open_file(const QString& title, const QString& filter,
                                             const QString& dir = {}) = 0;
    // Asks before overwriting: replace_agreed says the user agreed there to replace the file
    // named. The proposed name starts in the folder last used, when there is one, whatever
    // folder it names.
    virtual std::optional<SaveChoice> choose_save(const QString& title, const QString& filter,
                                                  const QString& proposed = {}) = 0;
    // The name alone, for a save that replaces whatever the user agreed to.
    std::optional<QString> save_file(const QString& title, const QString& filter, const QString& proposed = {});
    virtual std::optional<QString> choose_folder(const QString& caption, const QString& dir = {}) = 0;
    // Runs a modal dialog of the program; returns its result code.
    virtual int exec(QDialog& dialog) = 0;
};

// The Dialogs that widgets use when they were given none: the program installs its QtDialogs,
// a test its ScriptedDialogs. Null until set.
Dialogs* default_dialogs();
void set_default_dialogs(Dialogs* dialogs);

// "Device Files (*.dev)|*.DEV|All Files|*.*" -> "Device Files (*.DEV);;All Files (*.*)":
// the description/pattern pairs of the other notation, as Qt's file dialogs take them.
QString qt_filter(const QString& pipe_filter);
