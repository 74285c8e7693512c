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
    std::unique_ptr<VXH_Data> old_data = std::exchange(data, std::move(fresh));
    std::unique_ptr<parent_reader> old_reader;
    if (new_reader) old_reader = std::exchange(reader, std::move(new_reader));
    data_present = true;
    Q_EMIT dataReplaced();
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
