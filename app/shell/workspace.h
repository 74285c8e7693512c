#pragma once
// What the commands of one run work on: the settings, the reader of the meter and the data set
// the views show. The composition root makes it before the windows and drops it after them; the
// window and the controllers share it, and later commands replace its reader and data set.

#include <memory>

class VXH_Data;
class parent_reader;
class reg;

namespace vx::app {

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
};

}  // namespace vx::app
