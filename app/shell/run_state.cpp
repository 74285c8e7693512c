#include "run_state.h"

namespace vx::app {

std::string_view state_name(RunState s) {
    switch (s) {
    case RunState::idle: return "idle";
    case RunState::starting: return "starting";
    case RunState::waiting_for_data: return "waiting for data";
    case RunState::acquiring: return "acquiring";
    case RunState::recording: return "recording";
    case RunState::paused: return "paused";
    case RunState::stopping: return "stopping";
    case RunState::replaying: return "replaying";
    case RunState::working: return "working";
    }
    return "unknown";
}

bool in_run(RunState s) {
    switch (s) {
    case RunState::starting:
    case RunState::waiting_for_data:
    case RunState::acquiring:
    case RunState::recording:
    case RunState::paused:
    case RunState::stopping: return true;
    case RunState::idle:
    case RunState::replaying:
    case RunState::working: return false;
    }
    return false;
}

bool transition_allowed(RunState from, RunState to) {
    using S = RunState;
    if (from == to) return false;
    switch (from) {
    case S::idle: return to == S::starting || to == S::replaying || to == S::working;
    // A Start that fails goes back to idle; one that opened the port waits for data.
    case S::starting: return to == S::idle || to == S::waiting_for_data;
    case S::waiting_for_data: return to == S::acquiring || to == S::recording || to == S::paused || to == S::stopping;
    // Saving to a file starts (or stops, on a write error) while the samples go on arriving.
    case S::acquiring: return to == S::recording || to == S::paused || to == S::stopping;
    case S::recording: return to == S::acquiring || to == S::paused || to == S::stopping;
    // The question answered, the run goes on where it was, or it stops.
    case S::paused: return to == S::waiting_for_data || to == S::acquiring || to == S::recording || to == S::stopping;
    case S::stopping: return to == S::idle;
    case S::replaying:
    case S::working: return to == S::idle;
    }
    return false;
}

std::string_view command_name(Command c) {
    switch (c) {
    case Command::start: return "start";
    case Command::stop: return "stop";
    case Command::open_data: return "open_data";
    case Command::open_binary: return "open_binary";
    case Command::load_ctd: return "load_ctd";
    case Command::load_water: return "load_water";
    case Command::save_post: return "save_post";
    case Command::save_w_corrections: return "save_w_corrections";
    case Command::save_binary: return "save_binary";
    case Command::save_from_device: return "save_from_device";
    case Command::plot_time: return "plot_time";
    case Command::plot_spectra: return "plot_spectra";
    case Command::plot_depth: return "plot_depth";
    case Command::plot_reference: return "plot_reference";
    case Command::set_schedule: return "set_schedule";
    case Command::choose_port: return "choose_port";
    case Command::post_processing_tab: return "post_processing_tab";
    case Command::about: return "about";
    }
    return "unknown";
}

bool changes_data(Command c) {
    switch (c) {
    case Command::start:
    case Command::open_data:
    case Command::open_binary:
    case Command::load_ctd:
    case Command::load_water:
    case Command::save_w_corrections:
    case Command::choose_port:
    case Command::post_processing_tab: return true;
    default: return false;
    }
}

bool waits_for_lease(Command c) { return changes_data(c) || c == Command::stop; }

bool command_allowed(Command c, RunState s) {
    using S = RunState;
    // Work on the data set holds it until it ends; only what touches no data may run beside it.
    // (The post-processing tab stays: a disabled current tab would be left for the other.)
    if (s == S::working || s == S::replaying) return c == Command::about || c == Command::post_processing_tab;
    if (s == S::idle) return c != Command::stop;
    // A run: nothing that replaces or changes its data set, its reader or its port.
    if (changes_data(c)) return false;
    switch (c) {
    // Saving what was read is offered while it arrives, not while the run opens or closes.
    case Command::save_binary:
    case Command::save_from_device: return s == S::waiting_for_data || s == S::acquiring || s == S::recording;
    // The samples of a run are saved from the acquisition tab until it ends.
    case Command::save_post: return false;
    case Command::stop: return s != S::starting && s != S::stopping;
    default: return true;
    }
}

}  // namespace vx::app
