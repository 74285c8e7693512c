#pragma once
// The post-processing tab's "Quality flags": whether the samples' flags are computed and saved
// after the data, and the key = value file of thresholds they use (the defaults without one),
// both kept in the settings.

#include <string>

#include "error.h"
#include "qc.h"

class Dialogs;
class TFr_PostProcess;
class VXH_Data;

namespace vx::app {
struct Workspace;
}

class QualityFlags {
public:
    QualityFlags(vx::app::Workspace& work, Dialogs& dialogs, TFr_PostProcess& panel);
    QualityFlags(const QualityFlags&) = delete;
    QualityFlags& operator=(const QualityFlags&) = delete;

    // Binds the box, the file's edit and "Thresholds...".
    void connect_controls();
    // Once the settings are loaded: the stored choice and file into the controls.
    void show_stored();

    // "Quality flags" is checked.
    bool on() const;
    // The flags of d as corrected now, with the chosen thresholds. A thresholds file that
    // cannot be read or holds a bad line throws vx::Error naming it. Touches no widget, so it
    // may run on a worker; the caller asks on() first.
    vx::core::QcResult compute(const VXH_Data& d) const;

private:
    void store();
    void choose_file();

    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    TFr_PostProcess& panel_;
    std::string config_;  // the file's path as the window's thread last read it
};
