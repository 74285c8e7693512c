#pragma once
// What the plot views ask of the program, answered without the main window: their picks go to
// the selected-data window, which is shown and raised; message boxes through the dialogs; the
// "Make Water Cal" dialog; the post-processing tab's scattering choice; the workspace's reader.
// The composition root builds it before the windows and gives it what they make.

#include "view_host.h"

class TF_FData;

namespace vx::app {

class PostProcessPanel;
class Workspace;

class PlotHost : public ViewHost {
public:
    // panel: the post-processing tab's scattering choice as the window keeps it.
    PlotHost(Workspace& work, Dialogs& dialogs, const PostProcessPanel& panel)
        : work_(work), dialogs_(dialogs), panel_(panel) {}

    // Given by the composition root once made; a pick before then goes nowhere.
    TF_FData* selected_data = nullptr;
    TF_MakeWater* make_water = nullptr;

    void ShowSelectedLine(bool flag, int index) override;
    void ShowSelectedRange(bool flag, int first, int last) override;
    Dialogs& view_dialogs() override { return dialogs_; }
    TF_MakeWater* make_water_dialog() override { return make_water; }
    int post_scattering_index() const override;
    QString post_scattering_wavelength() const override;
    const parent_reader* current_reader() const override;

private:
    Workspace& work_;
    Dialogs& dialogs_;
    const PostProcessPanel& panel_;
};

}  // namespace vx::app
