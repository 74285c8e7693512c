#include "work_progress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>

#include <algorithm>
#include <exception>
#include <thread>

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
    QObject::connect(dialog_.get(), &QProgressDialog::canceled, dialog_.get(), [this] { cancelled_ = true; });
}

WorkProgress::~WorkProgress() = default;

void WorkProgress::set_label(const QString& label) {
    dialog_->setLabelText(label);
    dialog_->setValue(0);
    shown_ = -1;
}

bool WorkProgress::report(std::uint64_t done, std::uint64_t total) {
    const int value = std::min(total == 0 ? steps : static_cast<int>(std::min(done, total) * steps / total), steps - 1);
    // One event per step the bar moves, however often the core reports.
    if (shown_.exchange(value) != value) {
        QPointer<QProgressDialog> dialog = dialog_.get();
        QMetaObject::invokeMethod(
            dialog_.get(),
            [dialog, value] {
                // setValue lets the dialog appear once the work has lasted long enough.
                if (dialog) dialog->setValue(value);
            },
            Qt::QueuedConnection);
    }
    return !cancelled_;
}

void WorkProgress::run(const std::function<void(const vx::Progress&)>& work) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    const vx::Progress progress = [this](std::uint64_t done_, std::uint64_t total) { return report(done_, total); };
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        // Wakes the window's thread, which may be waiting for its next event.
        QMetaObject::invokeMethod(dialog_.get(), [] {}, Qt::QueuedConnection);
    });
    // Not a nested QEventLoop: once the application was asked to exit, every new loop returns at
    // once, and the window's thread would stop handling events while the work runs.
    while (!done) {
        // Until the dialog is up, and with it its modality, the user's clicks and keys wait for
        // the work to end: they must not change the data set under it.
        const QEventLoop::ProcessEventsFlags flags =
            dialog_->isVisible() ? QEventLoop::WaitForMoreEvents
                                 : QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents;
        QCoreApplication::processEvents(flags);
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
}
