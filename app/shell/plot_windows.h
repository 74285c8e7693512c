#pragma once
// The registry of plot views and the plot windows opened from the Graphs menu. It follows the
// workspace's signals and drives every registered view through the four calls of the view
// contract, in registration order: a data set replaced is attached (and a new reader linked),
// samples appended are NewData, changed settings a Redraw, the end of a run SetRealTime(false)
// and the whole set attached again. Redraws go through a RedrawThrottle: at most 25 a second,
// the first of a burst at once and the rest of it as one. Views and windows are owned by the main window (as Qt
// children); closing a window unregisters its view and deletes both.

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "qc.h"
#include "redraw_throttle.h"

class QWidget;
class TFr_ParentFrame;
class TF_Plot;
class VXH_Data;
class parent_reader;
class ViewHost;

namespace vx::app {
class Workspace;
}

class PlotWindows {
public:
    // host: given to every registered view; work: the workspace whose signals the views follow.
    PlotWindows(QWidget& owner, ViewHost& host, vx::app::Workspace& work);

    std::vector<TFr_ParentFrame*> views;
    std::vector<TF_Plot*> plot_windows;
    // What the time and depth views colour their points by (nothing by default), and what is
    // told before every view draws again (the corrections changed).
    std::function<std::shared_ptr<const vx::core::QcResult>(const VXH_Data&)> quality_flags;
    // POC's slope for the views that show products (mg m-3 per m-1); their default without it.
    std::function<double()> poc_slope;
    std::function<void()> redrawing;

    void register_view(TFr_ParentFrame* view);
    // The view receives no further call (its window closed).
    void unregister_view(TFr_ParentFrame* view);

    // The calls of the view contract, to every registered view.
    void AttachData(VXH_Data* data);
    // Every view redrawn now, or once at the end of the throttle's interval when one was a
    // moment ago; what is told first (redrawing) is told now.
    void Redraw();
    // The throttle's clock (ms, never going back); the steady clock when empty.
    void set_redraw_clock(vx::views::RedrawThrottle::Clock clock) { throttle_.set_clock(std::move(clock)); }
    vx::views::RedrawThrottle& redraw_throttle() { return throttle_; }
    void SetRealTime(bool live);
    void NewData();
    // A new reader replaced the old one: the reference views read the new one (when it is a
    // nine-wavelength reader) and never the destroyed one.
    void SetReader(const parent_reader* reader);

    // The Graphs commands. Each opens a window named after its kind and the number of windows
    // of that kind opened before ("TimeWindow0", ...), titled with its kind and its number
    // counted from 1 ("Time plot 1"), and returns it; null when nothing opened.
    TF_Plot* open_time(VXH_Data* data);
    TF_Plot* open_spectral(VXH_Data* data);
    // Only once CTD data is merged into the data set.
    TF_Plot* open_depth(VXH_Data* data);
    // The view gets the reader when it is a nine-wavelength one.
    TF_Plot* open_reference(VXH_Data* data, const parent_reader* reader);

private:
    void data_replaced();
    void redraw_now();
    // The views as they are now: a view's call may open or close a window and so change the list.
    template <class Call>
    void each_view(Call call);

    struct Kind {
        const char* view_name;
        const char* window_name;
        const char* title;
        int opened = 0;
    };
    TF_Plot* open(Kind& kind, TFr_ParentFrame* view, VXH_Data* data);

    QWidget& owner_;
    ViewHost& host_;
    vx::app::Workspace& work_;
    const parent_reader* linked_reader_ = nullptr;
    vx::views::RedrawThrottle throttle_{[this] { redraw_now(); }};
    Kind time_{"TimeGraph%1", "TimeWindow%1", "Time plot %1"};
    Kind spectral_{"SpectralGraph%1", "SpectralWindow%1", "Spectrum plot %1"};
    Kind depth_{"DepthGraph%1", "DepthWindow%1", "Depth plot %1"};
    Kind reference_{"ReferenceGraph%1", "ReferenceWindow%1", "Reference spectra %1"};
};
