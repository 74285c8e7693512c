/*
 * Turns requests for a message, a path or a modal dialog into either real Qt windows or replies
 * taken from a script, behind one interface reached through a shared pointer. On the Qt side, a
 * confirmed open or save passes its path to remember(), and the folder stored there is where
 * start_dir() and save_start() begin next time. On the scripted side, the answer_ calls fill a
 * queue before the code under test runs, and each request goes through take(), which records it
 * and pops the front answer only if the kinds match. Mismatches and leftovers reach the fail
 * callback as text.
 */
#include "dialogs.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "settings.h"

namespace {

// Borrowed, never deleted here. Whoever installs a Dialogs must set this back to null before that
// object dies, or later callers get a dangling pointer.
Dialogs* g_default = nullptr;

const char* kind_name(ScriptedDialogs::Kind kind) {
    // There is no default label, so a compiler can warn when a new Kind has no name here.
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

Dialogs* default_dialogs() { return g_default; }
void set_default_dialogs(Dialogs* dialogs) { g_default = dialogs; }

// Walks the parts two at a time: "Data (*.dat;*.txt)|*.dat;*.txt|All|*.*" splits into four and
// gives "Data (*.dat *.txt);;All (*.*)". A last part without a partner is dropped, so text with no
// bar at all gives an empty filter. A description that starts with its bracket is kept whole,
// since cutting it would leave nothing.
QString qt_filter(const QString& pipe_filter) {
    const QStringList parts = pipe_filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // The description often repeats its patterns in brackets; Qt would read those too.
        if (const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            open > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        QString patterns = parts[i + 1].trimmed();
        // Qt separates the patterns inside the brackets by spaces, not semicolons.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

// ---- QtDialogs -------------------------------------------------------------------------------

QtDialogs::QtDialogs(reg* settings, QWidget* parent) : settings_(settings), parent_(parent) {}

int QtDialogs::message(const QString& text, const QString& caption, QMessageBox::StandardButtons buttons,
                       QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, buttons, parent_);
    return box.exec();
}

// A folder named by the caller wins. Without settings an empty dir is passed on as it is, and Qt
// picks the starting place.
QString QtDialogs::start_dir(const QString& dir) const {
    if (!dir.isEmpty() || settings_ == nullptr) return dir;
    return QString::fromStdString(settings_->last_dir);
}

// Keeps the folder, not the file: "/data/run1/a.dat" stores "/data/run1". It is written out at
// once, so it doesn't wait for a full save of the settings.
void QtDialogs::remember(const QString& path) {
    if (settings_ == nullptr) return;
    settings_->last_dir = QFileInfo(path).absolutePath().toStdString();
    settings_->save_last_dir();
}

std::optional<QString> QtDialogs::open_file(const QString& title, const QString& filter, const QString& dir) {
    const QString path = QFileDialog::getOpenFileName(parent_, title, start_dir(dir), filter);
    if (path.isEmpty()) return std::nullopt;
    remember(path);
    return path;
}

// With "/home/u/out" remembered, a proposed "/media/card/x.dat" becomes "/home/u/out/x.dat". If
// the remembered folder has since been removed, the proposal is used unchanged.
QString QtDialogs::save_start(const QString& proposed) const {
    // The folder last used, where the user keeps this session's files, over the one the name
    // was derived from (often the data's, which may be a read-only card or the examples).
    const QString folder = start_dir({});
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return proposed;
    return QDir(folder).filePath(QFileInfo(proposed).fileName());
}

std::optional<QString> QtDialogs::save_file(const QString& title, const QString& filter, const QString& proposed) {
    const QString path = QFileDialog::getSaveFileName(parent_, title, save_start(proposed), filter);
    if (path.isEmpty()) return std::nullopt;
    remember(path);
    return path;
}

std::optional<QString> QtDialogs::choose_folder(const QString& caption, const QString& dir) {
    // Neither reads nor updates the remembered folder, so choosing a folder does not move where
    // the next open or save dialog starts.
    const QString path = QFileDialog::getExistingDirectory(parent_, caption, dir);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

int QtDialogs::exec(QDialog& dialog) { return dialog.exec(); }

// ---- ScriptedDialogs -------------------------------------------------------------------------

ScriptedDialogs::ScriptedDialogs(std::function<void(const QString&)> fail) : fail_(std::move(fail)) {}

// The fail callback may run inside this destructor, where an exception would end the program. With
// a callback that throws, call verify() beforehand.
ScriptedDialogs::~ScriptedDialogs() { verify(); }

void ScriptedDialogs::verify() {
    if (answers_.empty()) return;
    QString left;
    for (const Answer& a : answers_) left += QString::fromLatin1(kind_name(a.kind)) + QStringLiteral("; ");
    // Emptied before reporting, so the destructor does not repeat what an earlier verify() has
    // already reported, even if the callback threw.
    answers_.clear();
    fail_(QStringLiteral("scripted answers never used: ") + left);
}

ScriptedDialogs& ScriptedDialogs::answer_message(int button) {
    answers_.push_back({Kind::message, button, std::nullopt, {}});
    return *this;
}
// A nullopt path scripts a user who cancels; the same holds for the save and folder answers.
ScriptedDialogs& ScriptedDialogs::answer_open(std::optional<QString> path) {
    answers_.push_back({Kind::open_file, 0, std::move(path), {}});
    return *this;
}
ScriptedDialogs& ScriptedDialogs::answer_save(std::optional<QString> path) {
    answers_.push_back({Kind::save_file, 0, std::move(path), {}});
    return *this;
}
ScriptedDialogs& ScriptedDialogs::answer_folder(std::optional<QString> path) {
    answers_.push_back({Kind::choose_folder, 0, std::move(path), {}});
    return *this;
}
ScriptedDialogs& ScriptedDialogs::answer_exec(int result) {
    answers_.push_back({Kind::exec, result, std::nullopt, {}});
    return *this;
}
ScriptedDialogs& ScriptedDialogs::answer_exec(std::function<void(QDialog&)> act) {
    answers_.push_back({Kind::exec, 0, std::nullopt, std::move(act)});
    return *this;
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::messages() const {
    std::vector<Shown> out;
    for (const Shown& s : shown_)
        if (s.kind == Kind::message) out.push_back(s);
    return out;
}

// The request is recorded before any check, so shown() also lists dialogs that failed. A
// mismatched answer stays at the front: with a save answer queued first, an open request fails,
// and a later save request still gets its path.
std::optional<ScriptedDialogs::Answer> ScriptedDialogs::take(Kind kind, const Shown& shown) {
    shown_.push_back(shown);
    const QString what = QString::fromLatin1(kind_name(kind)) + QStringLiteral(" \"") + shown.text +
                         QStringLiteral("\" (\"") + shown.caption + QStringLiteral("\")");
    if (answers_.empty()) {
        fail_(QStringLiteral("unexpected ") + what + QStringLiteral(": no answer scripted"));
        return std::nullopt;
    }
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
                             QMessageBox::Icon) {
    const auto a = take(Kind::message, {Kind::message, text, caption, {}, static_cast<int>(buttons.toInt())});
    if (!a) return QMessageBox::NoButton;
    // The answer is already used up by now. Scripting Yes for a box with Ok and Cancel reports a
    // failure and returns NoButton.
    if (!buttons.testFlag(static_cast<QMessageBox::StandardButton>(a->button))) {
        fail_(QStringLiteral("scripted button is not on the message box \"") + text + QLatin1Char('"'));
        return QMessageBox::NoButton;
    }
    return a->button;
}

// Both a failed take and a scripted cancel come back as nullopt; only the first has called the
// fail callback.
std::optional<QString> ScriptedDialogs::answer_path(Kind kind, Shown shown) {
    const auto a = take(kind, shown);
    if (!a) return std::nullopt;
    return a->path;
}

std::optional<QString> ScriptedDialogs::open_file(const QString& title, const QString& filter, const QString& dir) {
    return answer_path(Kind::open_file, {Kind::open_file, title, filter, dir, 0});
}

std::optional<QString> ScriptedDialogs::save_file(const QString& title, const QString& filter,
                                                  const QString& proposed) {
    return answer_path(Kind::save_file, {Kind::save_file, title, filter, proposed, 0});
}

std::optional<QString> ScriptedDialogs::choose_folder(const QString& caption, const QString& dir) {
    return answer_path(Kind::choose_folder, {Kind::choose_folder, caption, {}, dir, 0});
}

int ScriptedDialogs::exec(QDialog& dialog) {
    const auto a = take(Kind::exec, {Kind::exec, dialog.windowTitle(), dialog.objectName(), {}, 0});
    if (!a) return QDialog::Rejected;
    if (a->act) {
        // Clears any result left from earlier use. The dialog's own event loop is not started
        // here, so if act never closes the dialog, the caller gets 0, which equals Rejected.
        dialog.setResult(0);
        a->act(dialog);
        return dialog.result();
    }
    // done() rather than a bare return, so that the dialog's finished, accepted and rejected
    // signals reach their slots as after a real run.
    dialog.done(a->button);
    return a->button;
}
