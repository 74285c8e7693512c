#pragma once
// Long work on the window's own thread (loading, correcting, saving): a progress dialog that
// appears only when the work lasts, keeps the windows painting and offers Cancel. While it is
// up, the rest of the program takes no input, so nothing can change the data under the work.

#include <QString>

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

    // For the core's operations; returns false once the user cancelled. Valid while this lives.
    vx::Progress callback();
    // The next step of the same work gets its own text.
    void set_label(const QString& label);

private:
    bool report(std::uint64_t done, std::uint64_t total);

    std::unique_ptr<QProgressDialog> dialog_;
};
