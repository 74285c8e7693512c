#pragma once
// The saves of the "Selected Data" window: a data file of the picked samples, a water
// calibration file or a device file from their mean. Each runs on a worker through
// WorkProgress (Cancel leaves no file), says through the dialogs why it failed, and reports
// what it saved. While it runs the data set is marked in use, so an acquisition's tick leaves it
// alone.

#include <functional>

#include "selected_data_saves.h"

class Dialogs;
class QWidget;

namespace vx::app {

class Workspace;

class SelectedDataCommands : public vx::views::SelectedDataSaves {
public:
    using Report = std::function<void(const QString&)>;

    // progress_parent: where the progress dialog shows (may be null); report: the status line.
    SelectedDataCommands(Workspace& work, Dialogs& dialogs, QWidget* progress_parent, Report report);

    void save_selected(VXH_Data& data, const vx::views::SelectedSave& save) override;
    void save_water(VXH_Data& data, const vx::views::SelectedSave& save, double water_temp) override;
    void save_device(VXH_Data& data, const vx::views::SelectedSave& save) override;

private:
    // True when the write ended; false when it was cancelled or failed (the failure shown).
    bool run(const QString& label, const std::function<void(const std::string&)>& write, const QString& path);

    Workspace& work_;
    Dialogs& dialogs_;
    QWidget* progress_parent_;
    Report report_;
};

}  // namespace vx::app
