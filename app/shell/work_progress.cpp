#include "work_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {
constexpr int steps = 1000;
}

WorkProgress::WorkProgress(QWidget* parent, const QString& label)
    : dialog_(std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), 0, steps, parent)) {
    dialog_->setWindowTitle(QStringLiteral("Veltrax"));
    dialog_->setWindowModality(Qt::ApplicationModal);
    // Quick work never shows the dialog.
    dialog_->setMinimumDuration(600);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
}

WorkProgress::~WorkProgress() = default;

vx::Progress WorkProgress::callback() {
    return [this](std::uint64_t done, std::uint64_t total) { return report(done, total); };
}

void WorkProgress::set_label(const QString& label) {
    dialog_->setLabelText(label);
    dialog_->setValue(0);
}

bool WorkProgress::report(std::uint64_t done, std::uint64_t total) {
    const int value = total == 0 ? steps : static_cast<int>(std::min<std::uint64_t>(done, total) * steps / total);
    // setValue lets the dialog appear and, while it is modal, handles the pending events.
    dialog_->setValue(std::min(value, steps - 1));
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}
