#pragma once
// What the commands of one run work on: the settings, the reader of the meter and the data set
// the views show. The composition root makes it before the windows and drops it after them; the
// window and the controllers share it, and later commands replace its reader and data set.

#include <functional>
#include <memory>

class VXH_Data;
class parent_reader;
class reg;

namespace vx::app {

// Makes an empty data set for a run, a replay or a file to load; given by the composition root.
using DataFactory = std::function<std::unique_ptr<VXH_Data>()>;

struct Workspace {
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::unique_ptr<reg> settings;
    std::unique_ptr<parent_reader> reader;
    std::unique_ptr<VXH_Data> data;
    // A data set was loaded or acquired (an empty start holds none worth saving).
    bool data_present = false;
    // A worker reads or writes the data set: the acquisition's tick, which would add samples and
    // copy the acquisition tab's controls into it, waits (the meter's bytes wait in the port).
    bool data_in_use = false;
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

}  // namespace vx::app
