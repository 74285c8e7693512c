/*
 * Runs a redraw callback at once or arms a single-shot timer for the rest of the interval. Both
 * paths stamp last_ before run(), which clears pending_ ahead of the callback, so a request made
 * during a redraw is timed from that redraw's start.
 */
#include "redraw_throttle.h"

#include <QTimer>

#include <chrono>
#include <utility>

namespace vx::views {

namespace {
std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

RedrawThrottle::RedrawThrottle(std::function<void()> redraw, QObject* parent)
    : QObject(parent), redraw_(std::move(redraw)), clock_(steady_ms), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &RedrawThrottle::interval_ended);
}

void RedrawThrottle::set_clock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(steady_ms); }

void RedrawThrottle::request() {
    if (pending_) return;
    const std::int64_t now = clock_();
    // ran_ lets the first request through even if the clock starts near 0.
    if (!ran_ || now - last_ >= interval_ms) {
        last_ = now;
        ran_ = true;
        run();
        return;
    }
    pending_ = true;
    // With last_ 100 and now 115, the timer gets 25 ms.
    timer_->start(int(last_ + interval_ms - now));
}

// last_ is kept, so the next request still respects the interval.
void RedrawThrottle::cancel() {
    timer_->stop();
    pending_ = false;
}

bool RedrawThrottle::armed() const { return timer_->isActive(); }

// The timer counts on the system's clock; the interval is the given clock's.
void RedrawThrottle::interval_ended() {
    if (!pending_) return;
    const std::int64_t now = clock_();
    if (now - last_ < interval_ms) {
        timer_->start(int(last_ + interval_ms - now));
        return;
    }
    last_ = now;
    run();
}

void RedrawThrottle::run() {
    timer_->stop();
    pending_ = false;
    redraw_();
    Q_EMIT redrawn();
}

}  // namespace vx::views
