// Long work runs on a worker thread: the window's thread goes on handling its events, Cancel
// stops the work, and the work's error comes back to the window's thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <future>
#include <thread>

#include "error.h"
#include "work_progress.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(WorkProgress, TheWindowThreadHandlesEventsWhileTheWorkRuns) {
    QWidget window;
    WorkProgress work(&window, QStringLiteral("Loading"));
    std::promise<void> handled;
    // The work ends only once the window's thread has run a timer: it could not, were the work
    // on that thread.
    QTimer::singleShot(0, &window, [&] { handled.set_value(); });
    std::thread::id worker;
    work.run([&](const vx::Progress&) {
        worker = std::this_thread::get_id();
        handled.get_future().wait();
    });
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(WorkProgress, TheWorksErrorIsThrownOnTheWindowThread) {
    QWidget window;
    WorkProgress work(&window, QStringLiteral("Saving"));
    EXPECT_THAT([&] { work.run([](const vx::Progress&) { throw vx::Error("Unable to write the file."); }); },
                ThrowsMessage<vx::Error>(StrEq("Unable to write the file.")));
    // The next run of the same work starts afresh.
    bool ran = false;
    work.run([&](const vx::Progress& progress) { ran = progress(1, 2); });
    EXPECT_TRUE(ran);
}

TEST(WorkProgress, CancelStopsTheWorkAtItsNextReport) {
    QWidget window;
    WorkProgress work(&window, QStringLiteral("Loading"));
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = window.findChild<QProgressDialog*>();
        ASSERT_NE(dialog, nullptr);
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    });
    std::uint64_t reports = 0;
    EXPECT_THROW(work.run([&](const vx::Progress& progress) {
                     // Bounded, so that a Cancel that never arrives fails instead of hanging.
                     for (; reports < 1'000'000'000; ++reports) {
                         if (!progress(reports % 1000, 1000)) throw vx::Cancelled();
                         std::this_thread::yield();
                     }
                 }),
                 vx::Cancelled);
    EXPECT_LT(reports, 1'000'000'000u);
}

}  // namespace
