#include <QCheckBox>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "depth_view.h"
#include "fdata_window.h"
#include "load_ctd_dialog.h"
#include "postprocess_frame.h"
#include "redraw_throttle.h"
#include "plot.h"
#include "plot_window.h"
#include "realtime_frame.h"
#include "reference_view.h"
#include "shell_support.h"
#include "simulator.h"
#include "spectral_view.h"
#include "time_view.h"
#include "timeshift_window.h"
#include "vxh_reader.h"
#include "vxn_reader.h"

namespace {

// What each view shows of having been drawn: a time plot its points, a spectrum view its
// sample caption; "-" for the selected-data view.
QStringList drawn(const PlotWindows& r) {
    QStringList out;
    for (auto* v : r.views) {
        if (auto* time = qobject_cast<TFr_Time*>(v)) out << QString::number(time->iXYPlot1->point_count(0));
        else if (auto* s = qobject_cast<TFr_Spectral*>(v)) out << s->L_xofxxx->text();
        else out << QStringLiteral("-");
    }
    return out;
}

VXH_Data* attached(TFr_ParentFrame* view) {
    if (auto* time = qobject_cast<TFr_Time*>(view)) return time->data;
    if (auto* s = qobject_cast<TFr_Spectral*>(view)) return s->data;
    return qobject_cast<TFr_Data*>(view)->data;
}

// The example nine-wavelength meter's reader, having decoded one packet of the simulated meter.
std::unique_ptr<vxn_reader> nine_wavelength_reader_of_one_packet() {
    auto vxn = std::make_unique<vxn_reader>();
    vxn->load_devfile(VELTRAX_SOURCE_DIR "/examples/vxn_meter.dev");
    MeterSimulator sim(*vxn->device, SimOptions{});
    std::vector<std::uint8_t> bytes;
    sim.next_packet(bytes);
    vxn->feed(bytes.data(), static_cast<long>(bytes.size()));
    return vxn;
}

using Points = std::vector<std::pair<double, double>>;

// The points of a channel, sample by sample.
Points points(Plot& plot, int channel) {
    Points out;
    for (int s = 0; s < plot.point_count(channel); ++s)
        if (const auto p = plot.sample_point(channel, s)) out.push_back(*p);
    return out;
}

// A view that counts its redraws.
class CountingView : public TFr_ParentFrame {
public:
    using TFr_ParentFrame::TFr_ParentFrame;
    int redraws = 0;
    void Redraw() override { ++redraws; }
};

// Five changes of the corrections within one interval of the throttle's clock: the first is
// drawn at once, the other four together once when the interval ends, with the last settings;
// a data set attached meanwhile leaves nothing waiting.
TEST_F(ShellTest, ChangesWithinOneIntervalGiveOneRedrawOfTheLast) {
    auto now = std::make_shared<std::int64_t>(5000);
    StartOptions options;
    options.redraw_clock = [now] { return *now; };
    start("", options);
    load_cast();
    PlotWindows& r = *main->plot_registry;
    r.AttachData(main->data.get());
    auto* counting = new CountingView(main);
    r.register_view(counting);
    auto* time = qobject_cast<TFr_Time*>(r.views[1]);
    ASSERT_NE(time, nullptr);
    VXH_Data& d = *main->data;
    d.corrections.apply_temp = true;
    // What the time view draws of a at its wavelength, and what the settings give now.
    const auto drawn_a = [&] { return points(*time->iXYPlot1, 0); };
    const auto expected_a = [&] {
        const std::vector<double> a = d.corrected_series(VXH_Data::channel_a, std::size_t(time->SB_awl->value()));
        Points out;
        for (std::size_t n = 0; n < a.size(); ++n) out.emplace_back(d.samples[n].time_ms, a[n]);
        return out;
    };
    const auto change = [&](std::int64_t at, double temperature) {
        *now = at;
        d.corrections.const_temp = temperature;
        main->work.settings_changed();
    };
    QSignalSpy redrawn(&r.redraw_throttle(), &vx::views::RedrawThrottle::redrawn);

    change(5000, 1.0);
    EXPECT_EQ(counting->redraws, 1);
    EXPECT_EQ(drawn_a(), expected_a());
    const Points first = drawn_a();
    for (const auto& [at, t] : {std::pair{5010, 2.0}, {5020, 3.0}, {5030, 4.0}, {5039, 5.0}}) change(at, t);
    EXPECT_EQ(counting->redraws, 1);
    EXPECT_TRUE(r.redraw_throttle().pending());
    EXPECT_EQ(drawn_a(), first);  // not yet
    // The timer is set; ending before the interval has on the throttle's clock, it waits on.
    EXPECT_TRUE(r.redraw_throttle().armed());
    *now = 5039;
    r.redraw_throttle().interval_ended();
    EXPECT_EQ(counting->redraws, 1);
    EXPECT_TRUE(r.redraw_throttle().pending());
    EXPECT_TRUE(r.redraw_throttle().armed());
    // The interval ends on the throttle's clock: the one redraw, of the last settings.
    *now = 5040;
    r.redraw_throttle().interval_ended();
    EXPECT_EQ(redrawn.count(), 2);
    EXPECT_EQ(counting->redraws, 2);
    EXPECT_EQ(drawn_a(), expected_a());
    EXPECT_NE(drawn_a(), first);
    EXPECT_FALSE(r.redraw_throttle().pending());
    EXPECT_FALSE(r.redraw_throttle().armed());
    QCoreApplication::processEvents();
    EXPECT_EQ(counting->redraws, 2);

    // Asked again within the interval, then the data set attached afresh: nothing left to draw.
    change(5050, 6.0);
    EXPECT_TRUE(r.redraw_throttle().pending());
    r.AttachData(main->data.get());
    EXPECT_FALSE(r.redraw_throttle().pending());
    EXPECT_EQ(drawn_a(), expected_a());
    // An interval after the last redraw, a change is drawn at once again.
    change(5080, 7.0);
    EXPECT_EQ(counting->redraws, 3);
    EXPECT_EQ(drawn_a(), expected_a());
}

// After each change the time and depth views of the window show, point for point, what views
// made afresh for the data set as it is now show: drawing only what changed (new values at the
// same times or pressures, one channel for a moved bar, the new samples) draws what a full
// recompute draws, and a change of the pressures themselves (a CTD lag) is drawn too.
TEST_F(ShellTest, ViewsDrawWhatViewsMadeAfreshDraw) {
    start();
    click_tab(TF_Main::tab_post_processing);
    TFr_PostProcess& pp = *main->Fr_PostProcess1;
    dialogs.answer_open(QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt"));
    QTest::mouseClick(pp.B_OpenVXH, Qt::LeftButton);
    dialogs.answer_open(QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv"));
    dialogs.answer_exec([](QDialog& d) { dynamic_cast<TF_LoadCTD&>(d).B_OK->click(); });
    QTest::mouseClick(pp.B_LoadCTD, Qt::LeftButton);
    VXH_Data& d = *main->data;
    ASSERT_TRUE(d.ctd_merged);
    main->A_GDepthClick();
    main->A_GTimeClick();
    PlotWindows& r = *main->plot_registry;
    std::vector<WavelengthFrame*> shown;
    for (TFr_ParentFrame* v : r.views)
        if (auto* w = qobject_cast<WavelengthFrame*>(v)) shown.push_back(w);
    ASSERT_EQ(shown.size(), 3u);
    auto* depth = qobject_cast<TFr_Depth*>(shown[1]);
    ASSERT_NE(depth, nullptr);

    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const auto expect_as_afresh = [&](const char* step, const std::vector<WavelengthFrame*>& views) {
        SCOPED_TRACE(step);
        for (WavelengthFrame* view : views) {
            SCOPED_TRACE(view->objectName().toStdString());
            std::unique_ptr<WavelengthFrame> fresh;
            if (qobject_cast<TFr_Depth*>(view)) fresh = std::make_unique<TFr_Depth>();
            else fresh = std::make_unique<TFr_Time>();
            fresh->quality_flags = view->quality_flags;
            fresh->poc_slope = view->poc_slope;
            fresh->CB_Sync->setChecked(false);
            fresh->AttachData(&d);
            fresh->SB_awl->setValue(view->SB_awl->value());
            fresh->SB_cwl->setValue(view->SB_cwl->value());
            Plot& got = *view->iXYPlot1;
            Plot& want = *fresh->iXYPlot1;
            ASSERT_EQ(got.channel_count(), want.channel_count());
            for (int ch = 0; ch < want.channel_count(); ++ch) {
                ASSERT_EQ(got.point_count(ch), want.point_count(ch)) << "channel " << ch;
                const Points g = points(got, ch), w = points(want, ch);
                ASSERT_EQ(g.size(), w.size()) << "channel " << ch;
                for (std::size_t i = 0; i < w.size(); ++i) {
                    ASSERT_PRED2(same, g[i].first, w[i].first) << "channel " << ch << ", point " << i;
                    ASSERT_PRED2(same, g[i].second, w[i].second) << "channel " << ch << ", point " << i;
                }
            }
        }
    };
    expect_as_afresh("opened", shown);
    QTest::mouseClick(pp.CB_ScatCorr, Qt::LeftButton);
    expect_as_afresh("scattering corrected", shown);
    QTest::mouseClick(pp.CB_Temp, Qt::LeftButton);
    QTest::mouseClick(pp.CB_Saln, Qt::LeftButton);
    expect_as_afresh("temperature and salinity corrected", shown);
    depth->CB_Sync->setChecked(false);
    depth->SB_cwl->setValue(50);
    shown[0]->SB_awl->setValue(30);
    expect_as_afresh("wavelengths stepped", shown);
    // The CTD merged again a second later: every sample keeps a record, at another pressure and
    // temperature, so the points keep their count and only where they stand tells.
    const std::vector<CTD_Data::ctd_struct> before = d.ctd_per_sample.records;
    Q_EMIT app->F_TimeShift->lagApplied(1000.0);
    ASSERT_EQ(d.ctd_unmatched, 0u);
    ASSERT_NE(d.ctd_per_sample.records[100].pressure, before[100].pressure);
    expect_as_afresh("CTD lag", shown);
    // Samples appended, as a run appends them: each view draws only the new ones.
    for (int k = 1; k <= 3; ++k) {
        VXH_Data::vxh_data s = d.samples.back().to_sample();
        s.time_ms += 250.0;
        for (double& v : s.a) v += 0.001 * k;
        d.samples.push_back(s);
        CTD_Data::ctd_struct rec = d.ctd_per_sample.records.back();
        rec.pressure += 0.1;
        d.ctd_per_sample.records.push_back(rec);
    }
    main->work.samples_appended();
    // The depth plot takes new samples at its next redraw.
    expect_as_afresh("samples appended", {shown[0], shown[2]});
    QTest::mouseClick(pp.CB_ScatCorr, Qt::LeftButton);
    expect_as_afresh("scattering off", shown);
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
    for (auto* v : r.views) EXPECT_EQ(attached(v), nullptr);
    // Not acquiring: the spectrum view steps by its scroll bar.
    auto* spectral = qobject_cast<TFr_Spectral*>(r.views[0]);
    EXPECT_FALSE(spectral->CB_RealTime->isChecked());
    EXPECT_FALSE(spectral->SB_Number->isHidden());
    EXPECT_EQ(spectral->L_xofxxx->text(), "");
    EXPECT_EQ(main->F_FData->Fr_Data1->SG_List->rowCount(), 1);
    // Not acquiring: the time plot offers its cursor and select tools.
    const auto* time = qobject_cast<TFr_Time*>(r.views[1]);
    EXPECT_TRUE(time->iXYPlot1->cursor_button_visible());
    EXPECT_TRUE(time->iXYPlot1->select_button_visible());
    EXPECT_TRUE(r.plot_windows.empty());
}

TEST_F(ShellTest, GraphsWindowsAreNumberedPerKindAndEveryOpenViewRedrawsEvenWhenHidden) {
    start();
    PlotWindows& r = *main->plot_registry;
    main->commands->A_Time->trigger();
    QTest::mouseClick(main->B_Time, Qt::LeftButton);
    main->commands->PlotSpectra1->trigger();
    ASSERT_EQ(r.plot_windows.size(), 3u);

    struct Opened {
        QString window, view, title;
    };
    const Opened expected[] = {{"TimeWindow0", "TimeGraph0", "Time plot 1"},
                               {"TimeWindow1", "TimeGraph1", "Time plot 2"},
                               {"SpectralWindow0", "SpectralGraph0", "Spectrum plot 1"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TF_Plot* w = r.plot_windows[i];
        TFr_ParentFrame* view = r.views[3 + i];
        EXPECT_EQ(w->objectName(), expected[i].window);
        EXPECT_EQ(w->windowTitle(), expected[i].title);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(view->objectName(), expected[i].view);
        EXPECT_EQ(view->parentWidget(), w);
        EXPECT_EQ(attached(view), main->data.get());
    }
    // Attached to the empty data set: the time plots wait for samples in a 20 s window.
    for (std::size_t i : {3u, 4u})
        EXPECT_EQ(qobject_cast<TFr_Time*>(r.views[i])->iXYPlot1->axis_span(Plot::Axis::x), 20000.0);

    // Closing unregisters the window's view and deletes both; numbers are never reused.
    const QPointer<TF_Plot> closed = r.plot_windows[0];
    const QPointer<TFr_ParentFrame> closed_view = r.views[3];
    closed->close();
    ASSERT_EQ(r.views.size(), 5u);
    EXPECT_EQ(std::count(r.views.begin(), r.views.end(), closed_view.data()), 0);
    EXPECT_EQ(std::count(r.plot_windows.begin(), r.plot_windows.end(), closed.data()), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(closed_view.isNull());
    main->commands->A_Time->trigger();
    EXPECT_EQ(r.plot_windows.back()->objectName(), "TimeWindow2");
    EXPECT_EQ(r.plot_windows.back()->windowTitle(), "Time plot 3");
    ASSERT_EQ(r.views.size(), 6u);

    // No data: a control change redraws nothing.
    QTest::mouseClick(main->Fr_RealTime1->CB_Temp, Qt::LeftButton);
    EXPECT_EQ(drawn(r), QStringList({"", "0", "-", "0", "", "0"}));
    EXPECT_FALSE(main->data->corrections.apply_temp);

    // A window hidden, not closed, keeps its view registered.
    r.plot_windows[0]->hide();
    load_cast();
    QTest::mouseClick(main->Fr_RealTime1->CB_Saln, Qt::LeftButton);
    const QString n = QString::number(main->data->samples.size());
    // Every registered view, the hidden window's too, shows the cast that replaced the data set.
    const QString first = QStringLiteral("Line number 1 of 240");
    EXPECT_EQ(drawn(r), QStringList({first, n, "-", n, first, n}));
    EXPECT_TRUE(main->data->corrections.apply_temp);  // ticked before there was data, applied now
    EXPECT_TRUE(main->data->corrections.apply_saln);
}

TEST_F(ShellTest, DepthOpensOnlyWithAPressureForEverySample) {
    start();
    PlotWindows& r = *main->plot_registry;
    main->A_GDepthClick();
    EXPECT_TRUE(r.plot_windows.empty());
    EXPECT_EQ(r.views.size(), 3u);

    load_cast();  // the meter recorded its pressure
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

TEST_F(ShellTest, ReferenceViewReadsTheNineWavelengthReaderOnlyWhileTheWindowHoldsIt) {
    start();
    auto vxn = nine_wavelength_reader_of_one_packet();
    vxn_reader* linked = vxn.get();
    main->reader = std::move(vxn);

    main->A_ReferenceSpectraExecute();
    auto* reference = qobject_cast<TFr_Reference*>(main->plot_registry->views.back());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->vxn_reader_link, linked);
    EXPECT_EQ(reference->packets_kept(), 1);
    EXPECT_EQ(reference->Label1->text(), "Packet 1 of 1");

    // A new start replaces the reader; the view's next refresh must not read the old one.
    main->reader = std::make_unique<parent_reader>();
    main->plot_registry->NewData();
    main->plot_registry->Redraw();
    EXPECT_EQ(reference->vxn_reader_link, nullptr);
    EXPECT_EQ(reference->packets_kept(), 1);
}

// Whoever replaces the data set goes through the workspace, and every view follows: each is
// attached to the new set, the reference views read a new nine-wavelength reader (a reader of
// the other model, none), and a set replaced without a reader leaves the link as it was.
TEST_F(ShellTest, AReplacedDataSetReachesEveryViewAndANewReaderTheReferenceViews) {
    start();
    main->A_GTimeClick();
    main->A_ReferenceSpectraExecute();
    PlotWindows& r = *main->plot_registry;
    auto* reference = qobject_cast<TFr_Reference*>(r.views.back());
    ASSERT_NE(reference, nullptr);
    int replaced = 0;
    QObject::connect(&main->work, &vx::app::Workspace::dataReplaced, main, [&] { ++replaced; });

    auto nine = nine_wavelength_reader_of_one_packet();
    const parent_reader* nine_seen = nine.get();
    auto cast = std::make_unique<VXH_Data>();
    cast->load(VELTRAX_SOURCE_DIR "/examples/cast1.txt", false);
    VXH_Data* cast_seen = cast.get();
    main->work.replace_data(std::move(cast), std::move(nine));
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(main->data.get(), cast_seen);
    EXPECT_EQ(main->reader.get(), nine_seen);
    EXPECT_TRUE(main->work.holds_data());
    for (TFr_ParentFrame* view : r.views) {
        if (qobject_cast<TFr_Reference*>(view)) continue;
        EXPECT_EQ(attached(view), cast_seen) << view->objectName().toStdString();
    }
    // The time window's plot shows the new set whole.
    EXPECT_EQ(qobject_cast<TFr_Time*>(r.views[3])->iXYPlot1->point_count(0), static_cast<int>(cast_seen->samples.size()));
    EXPECT_EQ(reference->vxn_reader_link, nine_seen);
    EXPECT_EQ(reference->packets_kept(), 1);

    // Only the data set: the reader and its link stay.
    main->work.replace_data(std::make_unique<VXH_Data>());
    EXPECT_EQ(main->reader.get(), nine_seen);
    EXPECT_EQ(reference->vxn_reader_link, nine_seen);
    EXPECT_EQ(attached(r.views[3]), main->data.get());

    // A hyperspectral reader is none the reference view reads.
    main->work.replace_data(std::make_unique<VXH_Data>(), std::make_unique<vxh_reader>());
    EXPECT_EQ(reference->vxn_reader_link, nullptr);
    EXPECT_EQ(reference->packets_kept(), 0);
    EXPECT_EQ(replaced, 3);
}

TEST_F(ShellTest, PicksReachTheSelectedDataWindow) {
    start();
    load_cast();
    main->plot_registry->AttachData(main->data.get());
    app->plot_host->ShowSelectedLine(false, 10);
    app->plot_host->ShowSelectedRange(true, 3, 8);
    EXPECT_TRUE(main->F_FData->isVisible());
    const TFr_Data& d = *main->F_FData->Fr_Data1;
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].index, 10);
    EXPECT_FALSE(d.lines[0].flag);
    ASSERT_EQ(d.ranges.size(), 1u);
    EXPECT_EQ((std::tuple{d.ranges[0].first, d.ranges[0].last, d.ranges[0].flag}), (std::tuple{3, 8, true}));
    ASSERT_EQ(d.SG_List->rowCount(), 2);
    // Numbered as the main window counts the samples, from 1.
    EXPECT_EQ(d.SG_List->item(0, 0)->text(), "Line 11");
    EXPECT_EQ(d.SG_List->item(1, 0)->text(), "Lines 4 - 9");
}

}  // namespace
