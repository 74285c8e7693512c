#pragma once
// The post-processing tab's "Quality flags": whether the samples' flags are computed and saved
// after the data, and the key = value file of thresholds they use (the defaults without one),
// both kept in the settings.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "error.h"
#include "qc.h"

class Dialogs;
class VXH_Data;

namespace vx::app {
class PostProcessPanel;
class Workspace;
}

class QualityFlags {
public:
    // panel: the choice and its file as the window keeps them, and the user's edits of them.
    QualityFlags(vx::app::Workspace& work, Dialogs& dialogs, vx::app::PostProcessPanel& panel);
    QualityFlags(const QualityFlags&) = delete;
    QualityFlags& operator=(const QualityFlags&) = delete;

    // Follows the panel's edits of the box and the file and its asking for "Thresholds...".
    void connect_controls();
    // Once the settings are loaded: the stored choice and file shown.
    void show_stored();

    // "Quality flags" is checked.
    bool on() const;
    // The flags of d as corrected now, with the chosen thresholds. A thresholds file that
    // cannot be read or holds a bad line throws vx::Error naming it. Touches no widget, so it
    // may run on a worker; the caller asks on() first.
    vx::core::QcResult compute(const VXH_Data& d) const;
    // The chosen thresholds (the defaults without a file), and the file's path (empty for the
    // defaults). config throws as compute does.
    vx::core::QcConfig config() const;
    const std::string& config_file() const { return config_; }

    // For the views: the flags of d as corrected now, computed (with progress when it lasts)
    // only when the data set, its samples or the choices changed since, or after invalidate();
    // null when the box is not checked or the thresholds file is refused (Save names why).
    std::shared_ptr<const vx::core::QcResult> current(const VXH_Data& d);
    // The corrections changed: the next current() computes afresh.
    void invalidate() { ++generation_; }
    // The choice or its file changed: the views draw again.
    std::function<void()> changed;

private:
    void store();
    void choose_file();

    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    vx::app::PostProcessPanel& panel_;
    std::string config_;  // the file's path as the window's thread last read it
    std::size_t generation_ = 0;
    struct Key {
        const VXH_Data* data = nullptr;
        std::size_t samples = 0, generation = 0;
        bool operator==(const Key&) const = default;
    };
    Key key_;
    std::shared_ptr<const vx::core::QcResult> current_;
};
