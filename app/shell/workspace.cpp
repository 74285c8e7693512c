/*
 * Keeps the run's state and the data set, and puts off changes while a lease is out. Leases are
 * counted; when the count falls to zero, give_back posts run_waiting to the event loop, which
 * works through the queue that when_free filled. The count and the queue are plain members without
 * a lock, so they belong to the window's thread.
 */
#include "workspace.h"

#include <string>
#include <utility>

#include "error.h"
#include "reader.h"
#include "settings.h"
#include "vxh_data.h"

namespace vx::app {

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

void Workspace::move_to(RunState to) {
    if (!transition_allowed(state_, to))
        throw vx::Error("The run cannot go from " + std::string(state_name(state_)) + " to " +
                        std::string(state_name(to)) + ".");
    const RunState from = state_;
    state_ = to;
    Q_EMIT runStateChanged(from, to);
}

void Workspace::replace_data(std::unique_ptr<VXH_Data> fresh) { replace_data(std::move(fresh), nullptr); }

void Workspace::replace_data(std::unique_ptr<VXH_Data> fresh, std::unique_ptr<parent_reader> new_reader) {
    if (leased())
        throw vx::Error("The data set cannot be replaced while work on it goes on; try again once it has ended.");
    // The locals keep the old objects until the function returns, after the directly connected
    // slots of dataReplaced have run.
    std::unique_ptr<VXH_Data> old_data = std::exchange(data, std::move(fresh));
    std::unique_ptr<parent_reader> old_reader;
    if (new_reader) old_reader = std::exchange(reader, std::move(new_reader));
    holds_data_ = true;
    Q_EMIT dataReplaced();
}

void Workspace::when_free(const QObject* owner, std::function<void()> change) {
    // A queue that is not empty also defers: when the last lease is back but run_waiting has yet
    // to run, a new change lines up behind the earlier ones.
    if (!leased() && waiting_.empty()) {
        change();
        return;
    }
    waiting_.push_back({owner, std::move(change)});
}

void Workspace::give_back() {
    if (--leases_ > 0) return;
    Q_EMIT leaseChanged(false);
    // Not from here: the lease ends inside the command that took it, whose caller goes on after.
    if (waiting_.empty() || run_posted_) return;
    run_posted_ = true;
    QMetaObject::invokeMethod(this, [this] { run_waiting(); }, Qt::QueuedConnection);
}

void Workspace::run_waiting() {
    run_posted_ = false;
    while (!leased() && !waiting_.empty()) {
        // Taken off the queue before it runs, since the change may itself call when_free and alter
        // the queue.
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.owner) next.change();
    }
}

DataLease::DataLease(Workspace& work) : work_(work) {
    if (work.leases_++ == 0) Q_EMIT work.leaseChanged(true);
}

DataLease::~DataLease() { work_.give_back(); }

StateScope::StateScope(Workspace& work, RunState during) : work_(work), during_(during) {
    if (work.run_state() != RunState::idle) return;
    work.move_to(during);
    entered_ = true;
}

StateScope::~StateScope() {
    // A state that has moved on meanwhile is left alone; a move_to that threw here would end the
    // program, as destructors are noexcept.
    if (entered_ && work_.run_state() == during_) work_.move_to(RunState::idle);
}

}  // namespace vx::app
