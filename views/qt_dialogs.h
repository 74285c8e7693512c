#pragma once
// The real message boxes and file dialogs of the program.

#include <QString>

#include <functional>
#include <utility>

#include "dialogs.h"

class QWidget;

// The folder the file dialogs start in: the one a file was last confirmed in, kept by whoever
// keeps the program's settings.
struct FolderMemory {
    std::function<QString()> last;
    std::function<void(const QString& folder)> remember;
};

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr);
    void set_parent(QWidget* parent) { parent_ = parent; }
    // Where the file dialogs remember the last folder a file was confirmed in; without it they
    // start where Qt starts them.
    void set_folder_memory(FolderMemory memory) { memory_ = std::move(memory); }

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

    // Where the save dialog starts: the proposed file name in the folder last used.
    QString save_start(const QString& proposed) const;

private:
    QString start_dir(const QString& dir) const;
    void remember(const QString& path);

    FolderMemory memory_;
    QWidget* parent_;
};
