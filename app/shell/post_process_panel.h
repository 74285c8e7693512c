#pragma once
// What the correction controls and the post-processing commands ask of the main window itself:
// which tab is shown, the Options menu's checkable items, the title and status bar, the commands
// a loaded file offers, and the CTD columns dialog. TF_Main implements it by forwarding; the
// controllers know nothing else of the window. The two tabs' panels are views, held directly.

#include <QString>

class QWidget;
class TFr_PostProcess;
class TFr_RealTime;
class reg;

namespace vx::app {

// The correction panels of the two tabs.
struct CorrectionTabs {
    TFr_RealTime& acquisition;
    TFr_PostProcess& post_processing;
};

class PostProcessPanel {
public:
    virtual ~PostProcessPanel() = default;

    // The post-processing tab is shown; otherwise the acquisition tab is.
    virtual bool post_processing_shown() const = 0;
    // Options > "Water Corrections" and Options > "Auto Temp" are checked.
    virtual bool water_corrections_checked() const = 0;
    virtual bool auto_temperature_checked() const = 0;
    // A line in the status bar, for timeout_ms (0: until the next one).
    virtual void show_note(const QString& text, int timeout_ms = 0) = 0;
    // A save has ended: shown in the status bar until the next one.
    virtual void report_saved(const QString& text) = 0;
    virtual void show_title(const QString& title) = 0;
    // A stored data file replaced the data set: what only a run offers is withdrawn, loading
    // CTD data is offered.
    virtual void offer_post_processing() = 0;
    // CTD data were merged: the depth plot is offered.
    virtual void offer_depth() = 0;
    // The CTD columns dialog for the file; true when the user accepted it.
    virtual bool choose_ctd_columns(const QString& path, reg& settings) = 0;
    // Where progress dialogs of long work are shown.
    virtual QWidget* progress_parent() = 0;
};

}  // namespace vx::app
