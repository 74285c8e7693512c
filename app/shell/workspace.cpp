#include "workspace.h"

#include <string>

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

StateScope::StateScope(Workspace& work, RunState during) : work_(work), during_(during) {
    if (work.run_state() != RunState::idle) return;
    work.move_to(during);
    entered_ = true;
}

StateScope::~StateScope() {
    if (entered_ && work_.run_state() == during_) work_.move_to(RunState::idle);
}

}  // namespace vx::app
