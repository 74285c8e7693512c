/*
 * Answers the plot views from the panel's stored choices and the workspace, and passes their picks
 * to the selected-data window, dropping them while that pointer is null.
 */
#include "plot_host.h"

#include "fdata_window.h"
#include "post_process_panel.h"
#include "workspace.h"

namespace vx::app {

void PlotHost::ShowSelectedLine(bool flag, int index) {
    if (!selected_data) return;
    selected_data->show();
    selected_data->raise();
    selected_data->Fr_Data1->AddLine(index, flag);
}

void PlotHost::ShowSelectedRange(bool flag, int first, int last) {
    if (!selected_data) return;
    selected_data->show();
    selected_data->raise();
    selected_data->Fr_Data1->AddRange(first, last, flag);
}

int PlotHost::post_scattering_index() const { return panel_.choices.scattering_item; }

QString PlotHost::post_scattering_wavelength() const { return panel_.choices.scattering_wavelength; }

// Looked up in the workspace at each call, so a replaced reader shows at once.
const parent_reader* PlotHost::current_reader() const { return work_.reader.get(); }

}  // namespace vx::app
