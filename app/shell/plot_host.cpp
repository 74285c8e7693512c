#include "plot_host.h"

#include <QComboBox>
#include <QLineEdit>

#include "fdata_window.h"
#include "postprocess_frame.h"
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

int PlotHost::post_scattering_index() const { return post_processing ? post_processing->PD_ScatType->currentIndex() : 0; }

QString PlotHost::post_scattering_wavelength() const {
    return post_processing ? post_processing->E_ScatWL->text() : QString();
}

const parent_reader* PlotHost::current_reader() const { return work_.reader.get(); }

}  // namespace vx::app
