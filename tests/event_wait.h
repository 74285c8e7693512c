#pragma once
// Waiting on an event of the program without the wall clock: the event loop runs until the
// condition holds, for a bounded number of passes, so a missing event fails at once.

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

template <class Done>
bool process_events_until(Done done, int passes = 1000) {
    for (int pass = 0; pass < passes && !done(); ++pass) QCoreApplication::processEvents();
    return done();
}

// As the platform sees it: the widget's native window has the activation.
inline bool window_active(const QWidget* w) {
    const QWindow* handle = w->window()->windowHandle();
    return handle && handle->isActive();
}
