#pragma once
// Holds redraws to at most one an interval (40 ms: 25 a second). A request finding the last
// redraw an interval or more ago redraws at once, so a single change shows without delay; the
// requests that follow within the interval give one redraw at its end, however many they are.

#include <QObject>

#include <cstdint>
#include <functional>

class QTimer;

namespace vx::views {

class RedrawThrottle : public QObject {
    Q_OBJECT
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<std::int64_t()>;
    static constexpr int interval_ms = 40;

    RedrawThrottle(std::function<void()> redraw, QObject* parent = nullptr);

    // The steady clock unless set; tests give one of their own.
    void set_clock(Clock clock);
    void request();
    // A redraw is waiting for the interval to end.
    bool pending() const { return pending_; }
    // What waits is dropped: every view was drawn afresh anyway.
    void cancel();
    // The system's timer is set to end the interval (while a redraw is pending).
    bool armed() const;
    // What the timer does when it ends: the redraw that waits, if the interval has ended on the
    // given clock, else the timer set again for the rest of it. Tests call it in the timer's place.
    void interval_ended();

Q_SIGNALS:
    void redrawn();

private:
    void run();

    std::function<void()> redraw_;
    Clock clock_;
    QTimer* timer_ = nullptr;
    bool pending_ = false;
    bool ran_ = false;  // last_ holds the time of a redraw
    std::int64_t last_ = 0;
};

}  // namespace vx::views
