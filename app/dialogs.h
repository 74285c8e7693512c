#pragma once
// Every message box, modal dialog and file dialog of the program goes through Dialogs, so that
// tests can script the answers. QtDialogs shows the real ones (each runs a nested event loop,
// so timers keep firing while it is open); ScriptedDialogs answers from a queue.

#include <QMessageBox>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;
class reg;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Returns the QMessageBox::StandardButton pressed.
    virtual int message(const QString& text, const QString& caption,
                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                        QMessageBox::Icon icon = QMessageBox::NoIcon) = 0;
    // Filters use Qt's form, "Device Files (*.dev);;All Files (*)"; see qt_filter. An empty dir
    // starts in the last folder used. nullopt when cancelled.
    virtual std::optional<QString> open_file(const QString& title, const QString& filter,
                                             const QString& dir = {}) = 0;
    // Asks before overwriting. The proposed name starts in the folder last used, when there is
    // one, whatever folder it names.
    virtual std::optional<QString> save_file(const QString& title, const QString& filter,
                                             const QString& proposed = {}) = 0;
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

class QtDialogs : public Dialogs {
public:
    // settings (optional, not owned) remembers the last folder of a confirmed file dialog.
    explicit QtDialogs(reg* settings = nullptr, QWidget* parent = nullptr);
    void set_parent(QWidget* parent) { parent_ = parent; }
    // The settings exist only from the main window's first activation on.
    void set_settings(reg* settings) { settings_ = settings; }

    int message(const QString& text, const QString& caption,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::Icon icon = QMessageBox::NoIcon) override;
    std::optional<QString> open_file(const QString& title, const QString& filter,
                                     const QString& dir = {}) override;
    std::optional<QString> save_file(const QString& title, const QString& filter,
                                     const QString& proposed = {}) override;
    std::optional<QString> choose_folder(const QString& caption, const QString& dir = {}) override;
    int exec(QDialog& dialog) override;

    // Where the save dialog starts: the proposed file name in the folder last used.
    QString save_start(const QString& proposed) const;

private:
    QString start_dir(const QString& dir) const;
    void remember(const QString& path);

    reg* settings_;
    QWidget* parent_;
};

// Answers dialogs from a queue, in order, and records every dialog shown. A dialog that was not
// scripted, or of another kind than the next answer, is reported through `fail` and answered
// with "cancel" (NoButton, nullopt, QDialog::Rejected). Answers left over are reported by
// verify() and by the destructor.
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { message, open_file, save_file, choose_folder, exec };

    struct Shown {
        Kind kind;
        QString text;     // message text; dialog or window title otherwise
        QString caption;  // message caption; filter of file dialogs
        QString detail;   // folder or proposed name of file dialogs
        int buttons = 0;  // QMessageBox::StandardButtons of a message
    };

    explicit ScriptedDialogs(std::function<void(const QString&)> fail);
    ~ScriptedDialogs() override;

    ScriptedDialogs& answer_message(int button);
    ScriptedDialogs& answer_open(std::optional<QString> path);
    ScriptedDialogs& answer_save(std::optional<QString> path);
    ScriptedDialogs& answer_folder(std::optional<QString> path);
    // The dialog is closed with done(result).
    ScriptedDialogs& answer_exec(int result);
    // act drives the dialog like a user (fills edits, clicks buttons); exec returns the
    // dialog's result afterwards.
    ScriptedDialogs& answer_exec(std::function<void(QDialog&)> act);

    int message(const QString& text, const QString& caption,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::Icon icon = QMessageBox::NoIcon) override;
    std::optional<QString> open_file(const QString& title, const QString& filter,
                                     const QString& dir = {}) override;
    std::optional<QString> save_file(const QString& title, const QString& filter,
                                     const QString& proposed = {}) override;
    std::optional<QString> choose_folder(const QString& caption, const QString& dir = {}) override;
    int exec(QDialog& dialog) override;

    const std::vector<Shown>& shown() const { return shown_; }
    std::vector<Shown> messages() const;
    std::size_t pending() const { return answers_.size(); }
    // Reports answers that no dialog used.
    void verify();

private:
    struct Answer {
        Kind kind;
        int button = 0;
        std::optional<QString> path;
        std::function<void(QDialog&)> act;
    };
    // The next answer if it is of this kind; otherwise reports the dialog and returns nullopt.
    std::optional<Answer> take(Kind kind, const Shown& shown);
    std::optional<QString> answer_path(Kind kind, Shown shown);

    std::function<void(const QString&)> fail_;
    std::deque<Answer> answers_;
    std::vector<Shown> shown_;
};
