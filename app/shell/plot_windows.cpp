/*
 * Keeps the list of plot views and turns the workspace's signals into calls on them. Most of those
 * calls go out through each_view, which copes with views that disappear meanwhile. Redraw requests
 * first pass the throttle, which calls redraw_now when it is time, and attaching a set cancels a
 * waiting one. The open_ functions each build a view, and open gives it host, data, names and
 * window before registering it for later signals.
 */
#include "plot_windows.h"

#include <QPointer>

#include <algorithm>

#include "depth_view.h"
#include "plot_window.h"
#include "products.h"
#include "reference_view.h"
#include "run_state.h"
#include "spectral_view.h"
#include "time_view.h"
#include "vxh_data.h"
#include "workspace.h"

PlotWindows::PlotWindows(QWidget& owner, ViewHost& host, vx::app::Workspace& work)
    : owner_(owner), host_(host), work_(work) {
    QObject::connect(&work, &vx::app::Workspace::dataReplaced, &owner, [this] { data_replaced(); });
    QObject::connect(&work, &vx::app::Workspace::samplesAppended, &owner, [this] { NewData(); });
    QObject::connect(&work, &vx::app::Workspace::settingsChanged, &owner, [this] { Redraw(); });
    QObject::connect(&work, &vx::app::Workspace::runStateChanged, &owner,
                     [this](vx::app::RunState from, vx::app::RunState to) {
                         // The end of a run: the views leave live drawing and show the whole set.
                         if (from != vx::app::RunState::stopping || to != vx::app::RunState::idle) return;
                         // Live mode ends before the set is attached, so the views draw the whole
                         // set in their ordinary mode.
                         SetRealTime(false);
                         AttachData(work_.data.get());
                         // The views read the whole run back from the store's file: those pages
                         // are not the program's to keep.
                         if (work_.data) work_.data->samples.forget_read_pages();
                     });
}

void PlotWindows::data_replaced() {
    // Readers are compared by address, so the reference views are relinked just when that differs,
    // and before they receive the new set.
    if (work_.reader.get() != linked_reader_) SetReader(work_.reader.get());
    const bool live = work_.running();
    throttle_.cancel();
    each_view([&](TFr_ParentFrame& view) {
        view.AttachData(work_.data.get());
        view.SetRealTime(live);
    });
}

void PlotWindows::register_view(TFr_ParentFrame* view) {
    view->host = &host_;
    if (auto* w = qobject_cast<WavelengthFrame*>(view)) {
        w->quality_flags = [this](const VXH_Data& d) {
            // The callback is looked up at each call, so one set after registration still takes
            // effect; without one the view gets a null result.
            return quality_flags ? quality_flags(d) : std::shared_ptr<const vx::core::QcResult>();
        };
        w->poc_slope = [this] { return poc_slope ? poc_slope() : vx::core::PocOptions{}.slope; };
    }
    views.push_back(view);
}

void PlotWindows::unregister_view(TFr_ParentFrame* view) { std::erase(views, view); }

template <class Call>
void PlotWindows::each_view(Call call) {
    // The loop walks a copy. A QPointer turns null when its view is destroyed on the way, and the
    // search in views skips one that was unregistered but still exists. A view registered during
    // the loop waits for the next call.
    std::vector<QPointer<TFr_ParentFrame>> now(views.begin(), views.end());
    for (const QPointer<TFr_ParentFrame>& view : now)
        if (view && std::find(views.begin(), views.end(), view.data()) != views.end()) call(*view);
}

void PlotWindows::AttachData(VXH_Data* data) {
    // Each view draws the set afresh: a redraw still waiting has nothing left to do.
    throttle_.cancel();
    each_view([&](TFr_ParentFrame& view) { view.AttachData(data); });
}

void PlotWindows::Redraw() {
    // Told at every request, even when the throttle puts the drawing off.
    if (redrawing) redrawing();
    throttle_.request();
}

void PlotWindows::redraw_now() {
    each_view([](TFr_ParentFrame& view) { view.Redraw(); });
}

void PlotWindows::SetRealTime(bool live) {
    each_view([&](TFr_ParentFrame& view) { view.SetRealTime(live); });
}

void PlotWindows::NewData() {
    each_view([](TFr_ParentFrame& view) { view.NewData(); });
}

void PlotWindows::SetReader(const parent_reader* reader) {
    linked_reader_ = reader;
    each_view([&](TFr_ParentFrame& view) {
        if (auto* ref = qobject_cast<TFr_Reference*>(&view)) ref->SetReader(reader);
    });
}

TF_Plot* PlotWindows::open(Kind& kind, TFr_ParentFrame* view, VXH_Data* data) {
    view->host = &host_;
    auto* window = new TF_Plot(&owner_);
    // The count rises only after the names are made: the third time plot is TimeGraph2 in
    // TimeWindow2, titled "Time plot 3". Closing a window does not lower it, so a name is not used
    // twice.
    view->setObjectName(QString::fromLatin1(kind.view_name).arg(kind.opened));
    view->AttachData(data);
    view->repaint();
    window->place(view);
    window->setObjectName(QString::fromLatin1(kind.window_name).arg(kind.opened));
    window->setWindowTitle(QString::fromLatin1(kind.title).arg(kind.opened + 1));
    ++kind.opened;
    // A closed window's view is drawn no more, and the window goes with it.
    QObject::connect(window, &TF_Plot::closed, &owner_, [this, window, view] {
        // Both lists drop their raw pointers here, before the closed window can be deleted.
        unregister_view(view);
        std::erase(plot_windows, window);
    });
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

TF_Plot* PlotWindows::open_reference(VXH_Data* data, const parent_reader* reader) {
    auto* view = new TFr_Reference(&owner_);
    // The view checks with its host that the reader is still the current one: host first.
    view->host = &host_;
    view->SetReader(reader);
    return open(reference_, view, data);
}
