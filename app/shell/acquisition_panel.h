#pragma once
// What the acquisition controller asks of the window: the controls of a run, the labels of the
// acquisition tab, and the questions it puts to the user. TF_Main implements it; the controller
// knows nothing of the window's widgets through it.

#include <QMessageBox>
#include <QString>

#include <optional>

class AcquisitionPanel {
public:
    virtual ~AcquisitionPanel() = default;

    // Enables the controls of a running acquisition and disables those that would disturb it,
    // or the other way round when it stops.
    virtual void set_running(bool running) = 0;
    // The acquisition tab's progress line, its file-size line and its clock.
    virtual void show_status(const QString& text) = 0;
    virtual void show_file_size(const QString& text) = 0;
    virtual void show_clock(const QString& text) = 0;
    // A message box; returns the QMessageBox::StandardButton pressed.
    virtual int ask(const QString& text, const QString& caption,
                    QMessageBox::StandardButtons buttons = QMessageBox::Ok) = 0;
    // A save dialog for the data of the run; nullopt when cancelled.
    virtual std::optional<QString> ask_save_path(const QString& title, const QString& proposed) = 0;
};
