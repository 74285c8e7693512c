#pragma once
// Dialogs for tests and benchmarks: every answer comes from a script.

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "dialogs.h"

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
        int default_button = 0;  // the one Enter presses; 0 for the box's own choice
        // A save dialog answered with a name that exists asked first whether to replace it, as
        // the real one does, and the user agreed.
        bool replace_asked = false;
    };

    explicit ScriptedDialogs(std::function<void(const QString&)> fail);
    ~ScriptedDialogs() override;

    ScriptedDialogs& answer_message(int button);
    ScriptedDialogs& answer_open(std::optional<QString> path);
    ScriptedDialogs& answer_save(std::optional<QString> path);
    // while_open runs while the save dialog is open (a modal dialog's nested event loop, in
    // which timers keep firing), then the dialog answers with path.
    ScriptedDialogs& answer_save(std::function<void()> while_open, std::optional<QString> path);
    // The dialog answers with path, then after_close runs before the answer is returned: what
    // happens to the name once the dialog asked what it asks (another program finishes a file
    // under it).
    ScriptedDialogs& answer_save_then(QString path, std::function<void()> after_close);
    ScriptedDialogs& answer_folder(std::optional<QString> path);
    // The dialog is closed with done(result).
    ScriptedDialogs& answer_exec(int result);
    // act drives the dialog like a user (fills edits, clicks buttons); exec returns the
    // dialog's result afterwards.
    ScriptedDialogs& answer_exec(std::function<void(QDialog&)> act);

    int message(const QString& text, const QString& caption,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::Icon icon = QMessageBox::NoIcon,
                QMessageBox::StandardButton default_button = QMessageBox::NoButton) override;
    std::optional<QString> open_file(const QString& title, const QString& filter,
                                     const QString& dir = {}) override;
    std::optional<SaveChoice> choose_save(const QString& title, const QString& filter,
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
        std::function<void()> while_open;
        std::function<void()> after_close;
    };
    // The next answer if it is of this kind; otherwise reports the dialog and returns nullopt.
    std::optional<Answer> take(Kind kind, const Shown& shown);
    std::optional<QString> answer_path(Kind kind, Shown shown);

    std::function<void(const QString&)> fail_;
    std::deque<Answer> answers_;
    std::vector<Shown> shown_;
};
