#pragma once
// What the commands of one run work on: the settings, the reader of the meter, the data set
// the views show, and the run's state. The composition root makes it before the windows and
// drops it after them; the window and the controllers share it. The data set and reader are
// replaced only through replace_data, the state changes only through move_to, which refuses a
// change the run's diagram (run_state.h) does not have. Views and controllers follow the
// signals (data set replaced, samples appended, settings changed, run state changed); nobody
// walks the views by hand.

#include <QObject>

#include <functional>
#include <memory>

#include "run_state.h"

class VXH_Data;
class parent_reader;
class reg;

namespace vx::app {

// Makes an empty data set for a run, a replay or a file to load; given by the composition root.
using DataFactory = std::function<std::unique_ptr<VXH_Data>()>;

class Workspace : public QObject {
    Q_OBJECT
public:
    Workspace();
    ~Workspace() override;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::unique_ptr<reg> settings;
    // Read freely; replaced only through replace_data.
    std::unique_ptr<parent_reader> reader;
    std::unique_ptr<VXH_Data> data;
    // A data set was loaded or acquired (an empty start holds none worth saving).
    bool data_present = false;
    // A worker reads or writes the data set: the acquisition's tick, which would add samples and
    // copy the acquisition tab's controls into it, waits (the meter's bytes wait in the port).
    bool data_in_use = false;

    RunState run_state() const { return state_; }
    bool running() const { return in_run(state_); }
    // Throws vx::Error naming both states when the change is not one of the diagram's; the
    // state is then left as it was.
    void move_to(RunState to);

    // The data set (and the reader, when one is given) replaced by new ones, which hold data
    // worth saving; dataReplaced tells whoever shows or works on them. The old ones live until
    // every subscriber has moved to the new ones, so none reads a destroyed set meanwhile.
    void replace_data(std::unique_ptr<VXH_Data> fresh);
    void replace_data(std::unique_ptr<VXH_Data> fresh, std::unique_ptr<parent_reader> new_reader);
    // New samples are in the data set (a tick of a run).
    void samples_appended() { Q_EMIT samplesAppended(); }
    // The data set's correction settings changed: whatever is drawn from them is drawn again.
    void settings_changed() { Q_EMIT settingsChanged(); }

Q_SIGNALS:
    void runStateChanged(vx::app::RunState from, vx::app::RunState to);
    // data (and perhaps reader) are new; the reader may be the same as before.
    void dataReplaced();
    void samplesAppended();
    void settingsChanged();

private:
    RunState state_ = RunState::idle;
};

// Marks the data set in use for as long as it lives.
class DataInUse {
public:
    explicit DataInUse(Workspace& work) : work_(work), was_(work.data_in_use) { work.data_in_use = true; }
    ~DataInUse() { work_.data_in_use = was_; }
    DataInUse(const DataInUse&) = delete;
    DataInUse& operator=(const DataInUse&) = delete;

private:
    Workspace& work_;
    bool was_;
};

// Holds the workspace in a state (working on the data set, replaying) while it lives, when the
// workspace was idle; otherwise it changes nothing.
class StateScope {
public:
    StateScope(Workspace& work, RunState during);
    ~StateScope();
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    Workspace& work_;
    bool entered_ = false;
    RunState during_;
};

}  // namespace vx::app
