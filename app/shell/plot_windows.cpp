#include "plot_windows.h"

#include "depth_view.h"
#include "plot_window.h"
#include "time_view.h"
#include "reference_view.h"
#include "spectral_view.h"
#include "vxh_data.h"
#include "vxn_reader.h"

void PlotWindows::register_view(TFr_ParentFrame* view) {
    view->host = &host_;
    if (auto* w = dynamic_cast<WavelengthFrame*>(view))
        w->quality_flags = [this](const VXH_Data& d) {
            return quality_flags ? quality_flags(d) : std::shared_ptr<const vx::core::QcResult>();
        };
    views.push_back(view);
}

// Indexed loops: a view's call may open another window and so grow the list.
void PlotWindows::AttachData(VXH_Data* data) {
    for (std::size_t i = 0; i < views.size(); ++i) views[i]->AttachData(data);
}

void PlotWindows::Redraw() {
    if (redrawing) redrawing();
    for (std::size_t i = 0; i < views.size(); ++i) views[i]->Redraw();
}

void PlotWindows::SetRealTime(bool live) {
    for (std::size_t i = 0; i < views.size(); ++i) views[i]->SetRealTime(live);
}

void PlotWindows::NewData() {
    for (std::size_t i = 0; i < views.size(); ++i) views[i]->NewData();
}

void PlotWindows::SetReader(parent_reader* reader) {
    for (TFr_ParentFrame* view : views)
        if (auto* ref = dynamic_cast<TFr_Reference*>(view)) ref->vxn_reader_link = dynamic_cast<vxn_reader*>(reader);
}

TF_Plot* PlotWindows::open(Kind& kind, TFr_ParentFrame* view, VXH_Data* data) {
    view->host = &host_;
    auto* window = new TF_Plot(&owner_);
    view->setObjectName(QString::fromLatin1(kind.view_name).arg(kind.opened));
    view->AttachData(data);
    view->repaint();
    window->place(view);
    window->setObjectName(QString::fromLatin1(kind.window_name).arg(kind.opened));
    window->setWindowTitle(QString::fromLatin1(kind.title).arg(kind.opened + 1));
    ++kind.opened;
    window->show();
    window->raise();
    window->activateWindow();
    register_view(view);
    plot_windows.push_back(window);
    return window;
}

TF_Plot* PlotWindows::open_time(VXH_Data* data) { return open(time_, new TFr_Time(&owner_), data); }

TF_Plot* PlotWindows::open_spectral(VXH_Data* data) { return open(spectral_, new TFr_Spectral(&owner_), data); }

TF_Plot* PlotWindows::open_depth(VXH_Data* data) {
    if (!data || !data->sample_pressures()) return nullptr;
    return open(depth_, new TFr_Depth(&owner_), data);
}

TF_Plot* PlotWindows::open_reference(VXH_Data* data, parent_reader* reader) {
    auto* view = new TFr_Reference(&owner_);
    // The view checks with its host that the reader is still the current one: host first.
    view->host = &host_;
    view->SetReader(dynamic_cast<vxn_reader*>(reader));
    return open(reference_, view, data);
}
