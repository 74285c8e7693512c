#pragma once
// Long work (loading, correcting, saving) on a worker thread while the window's thread shows a
// progress dialog, keeps painting and offers Cancel. The dialog appears only when the work
// lasts; before it does, the user's input waits, and while it is up the rest of the program
// takes none, so no command changes the data under the work. Nothing on the window's thread
// reads what the work writes: the views paint from their own copies. The acquisition's tick
// runs meanwhile: work on the shown data set holds a vx::app::DataLease, and the tick, a change
// of the corrections and every command that would change or replace the data set wait until
// it is given back.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "error.h"

class QProgressDialog;
class QWidget;

class WorkProgress {
public:
    WorkProgress(QWidget* parent, const QString& label);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // Runs work on a worker thread and returns when it has ended, handling the window's events
    // meanwhile. work gets the core's progress callback, which returns false once the user
    // cancelled. What work throws is thrown here, on the window's thread. work must touch no
    // widget.
    void run(const std::function<void(const vx::Progress&)>& work);
    // The next step of the same work gets its own text (between two runs).
    void set_label(const QString& label);

private:
    // On the worker: hands the value to the dialog when it moved; false once cancelled.
    bool report(std::uint64_t done, std::uint64_t total);

    std::unique_ptr<QProgressDialog> dialog_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> shown_{-1};
};
