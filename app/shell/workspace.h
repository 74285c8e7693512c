#pragma once
// What the commands of one run work on: the settings, the reader of the meter, the data set
// the views show, and the run's state. The composition root makes it before the windows and
// drops it after them; the window and the controllers share it. The data set and reader are
// replaced only through replace_data, the state changes only through move_to, which refuses a
// change the run's diagram (run_state.h) does not have. Views and controllers follow the
// signals (data set replaced, samples appended, settings changed, run state changed); nobody
// walks the views by hand. Work on a worker thread holds a DataLease: meanwhile the data set is
// the worker's alone, replace_data refuses, and whatever would change the data set on the
// window's thread waits (when_free) and runs once the last lease is given back.

#include <QObject>
#include <QPointer>

#include <deque>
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

    // The data set was loaded, acquired or replayed: an empty start holds none worth saving.
    bool holds_data() const { return holds_data_; }

    RunState run_state() const { return state_; }
    bool running() const { return in_run(state_); }
    // Throws vx::Error naming both states when the change is not one of the diagram's; the
    // state is then left as it was.
    void move_to(RunState to);

    // The data set (and the reader, when one is given) replaced by new ones, which hold data
    // worth saving; dataReplaced tells whoever shows or works on them. The old ones live until
    // every subscriber has moved to the new ones, so none reads a destroyed set meanwhile.
    // Refused with a vx::Error while a lease is out: the worker still reads the old set.
    void replace_data(std::unique_ptr<VXH_Data> fresh);
    void replace_data(std::unique_ptr<VXH_Data> fresh, std::unique_ptr<parent_reader> new_reader);
    // New samples are in the data set (a tick of a run).
    void samples_appended() { Q_EMIT samplesAppended(); }
    // The data set's correction settings changed: whatever is drawn from them is drawn again.
    void settings_changed() { Q_EMIT settingsChanged(); }

    // A worker holds the data set (see DataLease).
    bool leased() const { return leases_ > 0; }
    // Runs what would change the data set now, or, while a lease is out, once the last one is
    // given back: from the window's event loop, in the order asked, each only when no lease is
    // out (one of them may take a lease again, and the rest wait for it). A change whose owner
    // is gone by then is dropped.
    void when_free(const QObject* owner, std::function<void()> change);

Q_SIGNALS:
    void runStateChanged(vx::app::RunState from, vx::app::RunState to);
    // data (and perhaps reader) are new; the reader may be the same as before.
    void dataReplaced();
    void samplesAppended();
    void settingsChanged();
    // The first lease was taken (true) or the last one given back (false).
    void leaseChanged(bool held);

private:
    friend class DataLease;
    void give_back();
    void run_waiting();

    RunState state_ = RunState::idle;
    bool holds_data_ = false;
    int leases_ = 0;
    struct Waiting {
        QPointer<const QObject> owner;
        std::function<void()> change;
    };
    std::deque<Waiting> waiting_;
    bool run_posted_ = false;
};

// Work on a worker thread holds the data set for as long as one lives (taken and given back on
// the window's thread, around WorkProgress::run): the worker may read and write it, and nothing
// else changes or replaces it meanwhile. Leases nest.
class DataLease {
public:
    explicit DataLease(Workspace& work);
    ~DataLease();
    DataLease(const DataLease&) = delete;
    DataLease& operator=(const DataLease&) = delete;

private:
    Workspace& work_;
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
