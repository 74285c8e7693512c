#pragma once
// The run's state and which commands each state allows. Every change of state passes one
// check, and the window enables its commands from this table alone, so a command that would
// replace or change the data set under a run cannot be reached while one goes on.
//
//   idle --> starting --> waiting_for_data --> acquiring <--> recording
//     ^         |               |                  |              |
//     |         v               +--> paused <------+--------------+   (a question of the loop)
//     +----- (failed)                 |
//     +------------------ stopping <--+--- (any state of a run)
//   idle <--> replaying        idle <--> working (a command on the data set)

#include <string_view>

namespace vx::app {

enum class RunState {
    idle,
    starting,          // the port is being opened; the data set is not yet replaced
    waiting_for_data,  // the port is open; nothing valid has come yet
    acquiring,         // samples arrive and are kept in memory only
    recording,         // samples arrive and go to the raw text file as well
    paused,            // a question of the loop is open; the samples wait in the port
    stopping,
    replaying,  // a capture is read into a new data set
    working,    // a command reads or replaces the data set (load, correct, save)
};

inline constexpr RunState all_run_states[] = {
    RunState::idle,      RunState::starting, RunState::waiting_for_data, RunState::acquiring, RunState::recording,
    RunState::paused,    RunState::stopping, RunState::replaying,        RunState::working,
};

std::string_view state_name(RunState s);

// A run of the meter is going on: its data set and reader must stay.
bool in_run(RunState s);

bool transition_allowed(RunState from, RunState to);

enum class Command {
    start,
    stop,
    open_data,      // File > Open, and the post-processing tab's Open
    open_binary,    // a capture replayed
    load_ctd,
    load_water,
    save_post,      // Save and Save Binned
    save_w_corrections,
    save_binary,
    save_from_device,
    plot_time,
    plot_spectra,
    plot_depth,
    plot_reference,
    set_schedule,
    choose_port,    // the port and the device file of the next run
    post_processing_tab,
    about,
};

inline constexpr Command all_commands[] = {
    Command::start,          Command::stop,          Command::open_data,         Command::open_binary,
    Command::load_ctd,       Command::load_water,    Command::save_post,         Command::save_w_corrections,
    Command::save_binary,    Command::save_from_device, Command::plot_time,      Command::plot_spectra,
    Command::plot_depth,     Command::plot_reference, Command::set_schedule,     Command::choose_port,
    Command::post_processing_tab, Command::about,
};

std::string_view command_name(Command c);

// The command replaces the data set or the reader, or changes the data set's samples or settings.
bool changes_data(Command c);

// The command changes the data set or ends the run: while a worker holds the data set it
// waits for it to be given back.
bool waits_for_lease(Command c);

// Whether the state lets the command run; what the data offer is asked apart.
bool command_allowed(Command c, RunState s);

}  // namespace vx::app
