#include "qt_dialogs.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

QtDialogs::QtDialogs(QWidget* parent) : parent_(parent) {}

int QtDialogs::message(const QString& text, const QString& caption, QMessageBox::StandardButtons buttons,
                       QMessageBox::Icon icon, QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, caption, text, buttons, parent_);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    return box.exec();
}

QString QtDialogs::start_dir(const QString& dir) const {
    // An explicit dir wins over the remembered folder; without a callback the empty dir is passed
    // on.
    if (!dir.isEmpty() || !memory_.last) return dir;
    return memory_.last();
}

void QtDialogs::remember(const QString& path) {
    if (memory_.remember) memory_.remember(QFileInfo(path).absolutePath());
}

std::optional<QString> QtDialogs::open_file(const QString& title, const QString& filter, const QString& dir) {
    const QString path = QFileDialog::getOpenFileName(parent_, title, start_dir(dir), filter);
    if (path.isEmpty()) return std::nullopt;
    remember(path);
    return path;
}

QString QtDialogs::save_start(const QString& proposed) const {
    // The folder last used, where the user keeps this session's files, over the one the name
    // was derived from (often the data's, which may be a read-only card or the examples).
    const QString folder = start_dir({});
    // A remembered folder may have gone since, so it must still exist. With /out remembered,
    // /data/a.txt becomes /out/a.txt.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return proposed;
    return QDir(folder).filePath(QFileInfo(proposed).fileName());
}

std::optional<SaveChoice> QtDialogs::choose_save(const QString& title, const QString& filter, const QString& proposed) {
    // Qt's dialog (DontConfirmOverwrite is never set) accepts a name that exists only once the
    // user agreed to replace it.
    const QString path = QFileDialog::getSaveFileName(parent_, title, save_start(proposed), filter);
    if (path.isEmpty()) return std::nullopt;
    remember(path);
    return SaveChoice{path, QFileInfo::exists(path)};
}

std::optional<QString> QtDialogs::choose_folder(const QString& caption, const QString& dir) {
    // Neither reads nor updates the remembered folder; only dir decides the start.
    const QString path = QFileDialog::getExistingDirectory(parent_, caption, dir);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

int QtDialogs::exec(QDialog& dialog) { return dialog.exec(); }
