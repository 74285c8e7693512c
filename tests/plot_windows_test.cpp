#include <QCheckBox>
#include <QPushButton>

#include "depth_view.h"
#include "fdata_window.h"
#include "placeholder_view.h"
#include "plot.h"
#include "plot_window.h"
#include "realtime_frame.h"
#include "shell_support.h"
#include "time_view.h"

namespace {

// What each view has drawn: the views still to be built count their redraws, a time view
// shows its points.
std::vector<int> drawn(const PlotWindows& r) {
    std::vector<int> out;
    for (auto* v : r.views) {
        if (auto* time = qobject_cast<TFr_Time*>(v))
            out.push_back(time->iXYPlot1->point_count(0));
        else
            out.push_back(qobject_cast<PlaceholderView*>(v)->redraw_calls);
    }
    return out;
}

VXH_Data* attached(TFr_ParentFrame* view) {
    if (auto* time = qobject_cast<TFr_Time*>(view)) return time->data;
    return qobject_cast<PlaceholderView*>(view)->data;
}

TEST_F(ShellTest, BuiltInViewsAreRegisteredInOrderAndToldThereIsNoAcquisition) {
    start();
    const PlotWindows& r = *main->plot_registry;
    ASSERT_EQ(r.views.size(), 3u);
    EXPECT_EQ(r.views[0]->objectName(), "BuiltinGraph1");
    EXPECT_NE(qobject_cast<TFr_Spectral*>(r.views[0]), nullptr);
    EXPECT_EQ(r.views[0]->parentWidget(), main->Panel_Graph1);
    EXPECT_EQ(r.views[1]->objectName(), "BuiltinGraph2");
    EXPECT_NE(qobject_cast<TFr_Time*>(r.views[1]), nullptr);
    EXPECT_EQ(r.views[1]->parentWidget(), main->Panel_Graph2);
    EXPECT_EQ(r.views[2], main->F_FData->Fr_Data1);
    EXPECT_TRUE(main->F_FData->isHidden());
    for (auto* v : r.views) {
        EXPECT_EQ(attached(v), nullptr);
        auto* p = qobject_cast<PlaceholderView*>(v);
        if (p == nullptr) continue;
        EXPECT_EQ(p->real_time_calls, 1);
        EXPECT_FALSE(p->live);
    }
    // Not acquiring: the time plot offers its cursor and select tools.
    const auto* time = qobject_cast<TFr_Time*>(r.views[1]);
    EXPECT_TRUE(time->iXYPlot1->cursor_button_visible());
    EXPECT_TRUE(time->iXYPlot1->select_button_visible());
    EXPECT_TRUE(r.plot_windows.empty());
}

TEST_F(ShellTest, GraphsWindowsAreNumberedPerKindAndEveryViewRedrawsEvenWhenHidden) {
    start();
    PlotWindows& r = *main->plot_registry;
    main->commands->A_Time->trigger();
    QTest::mouseClick(main->B_Time, Qt::LeftButton);
    main->commands->PlotSpectra1->trigger();
    ASSERT_EQ(r.plot_windows.size(), 3u);

    struct Opened {
        QString window, view;
    };
    const Opened expected[] = {{"TimeWindow0", "TimeGraph0"}, {"TimeWindow1", "TimeGraph1"},
                               {"SpectralWindow0", "SpectralGraph0"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TF_Plot* w = r.plot_windows[i];
        TFr_ParentFrame* view = r.views[3 + i];
        EXPECT_EQ(w->objectName(), expected[i].window);
        EXPECT_EQ(w->windowTitle(), "Plot Window");
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(view->objectName(), expected[i].view);
        EXPECT_EQ(view->parentWidget(), w);
        EXPECT_EQ(attached(view), main->data.get());
        if (auto* p = qobject_cast<PlaceholderView*>(view)) {
            EXPECT_EQ(p->attach_calls, 1);
        }
    }
    // Attached to the empty data set: the time plots wait for samples in a 20 s window.
    for (std::size_t i : {3u, 4u})
        EXPECT_EQ(qobject_cast<TFr_Time*>(r.views[i])->iXYPlot1->axis_span(Plot::Axis::x), 20000.0);

    // Closing hides the window; its view stays registered and numbers are never reused.
    r.plot_windows[0]->close();
    EXPECT_TRUE(r.plot_windows[0]->isHidden());
    main->commands->A_Time->trigger();
    EXPECT_EQ(r.plot_windows.back()->objectName(), "TimeWindow2");
    ASSERT_EQ(r.views.size(), 7u);

    // No data: a control change redraws nothing.
    QTest::mouseClick(main->Fr_RealTime1->CB_Temp, Qt::LeftButton);
    EXPECT_EQ(drawn(r), std::vector<int>(7, 0));
    EXPECT_FALSE(main->data->apply_temp);

    load_cast();
    QTest::mouseClick(main->Fr_RealTime1->CB_Saln, Qt::LeftButton);
    const int n = int(main->data->samples.size());
    ASSERT_GT(n, 1);
    // The windows' time plots, the closed one's too; the built-in one has no data set attached
    // (no file was opened), so it draws nothing.
    EXPECT_EQ(drawn(r), (std::vector<int>{1, 0, 1, n, n, 1, n}));
    EXPECT_TRUE(main->data->apply_temp);  // ticked before there was data, applied now
    EXPECT_TRUE(main->data->apply_saln);
}

TEST_F(ShellTest, DepthOpensOnlyOnceCtdDataIsMerged) {
    start();
    PlotWindows& r = *main->plot_registry;
    main->A_GDepthClick();
    EXPECT_TRUE(r.plot_windows.empty());
    EXPECT_EQ(r.views.size(), 3u);

    main->data->ctd_merged = true;
    main->A_GDepthClick();
    ASSERT_EQ(r.plot_windows.size(), 1u);
    EXPECT_EQ(r.plot_windows[0]->objectName(), "DepthWindow0");
    EXPECT_NE(qobject_cast<TFr_Depth*>(r.views.back()), nullptr);

    // The plain reader is no nine-wavelength one: the reference view gets none.
    main->A_ReferenceSpectraExecute();
    auto* reference = qobject_cast<TFr_Reference*>(r.views.back());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->objectName(), "ReferenceGraph0");
    EXPECT_EQ(reference->vxn_reader_link, nullptr);
}

TEST_F(ShellTest, PicksReachTheSelectedDataWindow) {
    start();
    main->ShowSelectedLine(false, 10);
    main->ShowSelectedRange(true, 3, 8);
    EXPECT_TRUE(main->F_FData->isVisible());
    const TFr_Data& d = *main->F_FData->Fr_Data1;
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].index, 10);
    EXPECT_FALSE(d.lines[0].flag);
    ASSERT_EQ(d.ranges.size(), 1u);
    EXPECT_EQ((std::tuple{d.ranges[0].first, d.ranges[0].last, d.ranges[0].flag}), (std::tuple{3, 8, true}));
    EXPECT_EQ(d.redraw_calls, 2);
}

}  // namespace
