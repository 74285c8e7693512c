/*
 * Answers dialogs from a queue filled beforehand, so that code which opens dialogs can run without
 * a user. The answer_ methods append to the queue and return the object for chaining. Each dialog
 * call goes through take(), which records what was shown and removes the front answer if it is of
 * the right kind. Mismatches, and answers left over at the end, are reported through the fail_
 * callback.
 */
#include "scripted_dialogs.h"

#include <QDialog>
#include <QFileInfo>

namespace {

const char* kind_name(ScriptedDialogs::Kind kind) {
    switch (kind) {
    case ScriptedDialogs::Kind::message: return "message box";
    case ScriptedDialogs::Kind::open_file: return "open dialog";
    case ScriptedDialogs::Kind::save_file: return "save dialog";
    case ScriptedDialogs::Kind::choose_folder: return "folder dialog";
    case ScriptedDialogs::Kind::exec: return "modal dialog";
    }
    return "dialog";
}

}  // namespace

// fail must stay callable until this object is destroyed, because the destructor calls verify().
ScriptedDialogs::ScriptedDialogs(std::function<void(const QString&)> fail) : fail_(std::move(fail)) {}

ScriptedDialogs::~ScriptedDialogs() { verify(); }

void ScriptedDialogs::verify() {
    if (answers_.empty()) return;
    QString left;
    for (const Answer& a : answers_) left += QString::fromLatin1(kind_name(a.kind)) + QStringLiteral("; ");
    // Emptied before fail_ is called, so the destructor does not report the same answers again
    // after an explicit verify().
    answers_.clear();
    fail_(QStringLiteral("scripted answers never used: ") + left);
}

ScriptedDialogs& ScriptedDialogs::answer_message(int button) {
    answers_.push_back({Kind::message, button, std::nullopt, {}, {}, {}});
    return *this;
}
// A path of nullopt plays the user cancelling the dialog.
ScriptedDialogs& ScriptedDialogs::answer_open(std::optional<QString> path) {
    answers_.push_back({Kind::open_file, 0, std::move(path), {}, {}, {}});
    return *this;
}
ScriptedDialogs& ScriptedDialogs::answer_save(std::optional<QString> path) {
    answers_.push_back({Kind::save_file, 0, std::move(path), {}, {}, {}});
    return *this;
}
ScriptedDialogs& ScriptedDialogs::answer_save(std::function<void()> while_open, std::optional<QString> path) {
    answers_.push_back({Kind::save_file, 0, std::move(path), {}, std::move(while_open), {}});
    return *this;
}
// Takes a plain path, not an optional one, because after_close runs only when a file was chosen.
ScriptedDialogs& ScriptedDialogs::answer_save_then(QString path, std::function<void()> after_close) {
    answers_.push_back({Kind::save_file, 0, std::move(path), {}, {}, std::move(after_close)});
    return *this;
}
ScriptedDialogs& ScriptedDialogs::answer_folder(std::optional<QString> path) {
    answers_.push_back({Kind::choose_folder, 0, std::move(path), {}, {}, {}});
    return *this;
}
// The result travels in the field that holds the button of a message box.
ScriptedDialogs& ScriptedDialogs::answer_exec(int result) {
    answers_.push_back({Kind::exec, result, std::nullopt, {}, {}, {}});
    return *this;
}
ScriptedDialogs& ScriptedDialogs::answer_exec(std::function<void(QDialog&)> act) {
    answers_.push_back({Kind::exec, 0, std::nullopt, std::move(act), {}, {}});
    return *this;
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::messages() const {
    std::vector<Shown> out;
    for (const Shown& s : shown_)
        if (s.kind == Kind::message) out.push_back(s);
    return out;
}

std::optional<ScriptedDialogs::Answer> ScriptedDialogs::take(Kind kind, const Shown& shown) {
    // Recorded before any check, so a dialog that had no fitting answer still appears among those
    // shown.
    shown_.push_back(shown);
    const QString what = QString::fromLatin1(kind_name(kind)) + QStringLiteral(" \"") + shown.text +
                         QStringLiteral("\" (\"") + shown.caption + QStringLiteral("\")");
    if (answers_.empty()) {
        fail_(QStringLiteral("unexpected ") + what + QStringLiteral(": no answer scripted"));
        return std::nullopt;
    }
    // An answer of the wrong kind stays in the queue, where a later dialog of its kind can still
    // take it.
    if (answers_.front().kind != kind) {
        fail_(QStringLiteral("unexpected ") + what + QStringLiteral(": the next scripted answer is for a ") +
              QString::fromLatin1(kind_name(answers_.front().kind)));
        return std::nullopt;
    }
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

int ScriptedDialogs::message(const QString& text, const QString& caption, QMessageBox::StandardButtons buttons,
                             QMessageBox::Icon, QMessageBox::StandardButton default_button) {
    const auto a = take(Kind::message,
                        {Kind::message, text, caption, {}, static_cast<int>(buttons.toInt()), int(default_button)});
    if (!a) return QMessageBox::NoButton;
    // Only a button the box offers is accepted: Yes scripted for a box with Ok and Cancel fails.
    // The answer is used up all the same.
    if (!buttons.testFlag(static_cast<QMessageBox::StandardButton>(a->button))) {
        fail_(QStringLiteral("scripted button is not on the message box \"") + text + QLatin1Char('"'));
        return QMessageBox::NoButton;
    }
    return a->button;
}

std::optional<QString> ScriptedDialogs::answer_path(Kind kind, Shown shown) {
    const auto a = take(kind, shown);
    if (!a) return std::nullopt;
    if (a->while_open) a->while_open();
    return a->path;
}

std::optional<QString> ScriptedDialogs::open_file(const QString& title, const QString& filter, const QString& dir) {
    return answer_path(Kind::open_file, {Kind::open_file, title, filter, dir, 0, 0});
}

std::optional<SaveChoice> ScriptedDialogs::choose_save(const QString& title, const QString& filter,
                                                       const QString& proposed) {
    const auto a = take(Kind::save_file, {Kind::save_file, title, filter, proposed, 0, 0});
    if (!a) return std::nullopt;
    // An index and not a reference, because adding entries to shown_ may move the existing ones.
    const std::size_t this_one = shown_.size() - 1;  // while_open may show others
    if (a->while_open) a->while_open();
    if (!a->path) return std::nullopt;
    // Looked up after while_open and before after_close, so a file made by the first counts as
    // existing and one made by the second does not. An existing file is recorded as asked about
    // and taken as agreed to.
    const bool asked = QFileInfo::exists(*a->path);
    shown_[this_one].replace_asked = asked;
    if (a->after_close) a->after_close();
    return SaveChoice{*a->path, asked};
}

std::optional<QString> ScriptedDialogs::choose_folder(const QString& caption, const QString& dir) {
    return answer_path(Kind::choose_folder, {Kind::choose_folder, caption, {}, dir, 0, 0});
}

int ScriptedDialogs::exec(QDialog& dialog) {
    const auto a = take(Kind::exec, {Kind::exec, dialog.windowTitle(), dialog.objectName(), {}, 0, 0});
    if (!a) return QDialog::Rejected;
    if (a->act) {
        // If act does not finish the dialog, its result reads as 0, which is QDialog::Rejected,
        // and not as a value from earlier use.
        dialog.setResult(0);
        a->act(dialog);
        return dialog.result();
    }
    // done() closes the dialog through Qt's usual path, so its finished signal is sent as after a
    // real choice.
    dialog.done(a->button);
    return a->button;
}
