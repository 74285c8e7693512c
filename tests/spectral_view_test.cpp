// The spectrum view (one sample's corrected spectra, stepped by its scroll bar or following the
// newest sample) and the reference view of the nine-wavelength meter.
// First: Qt's keyword macros would rename one of the packet's members.
#include "vxn_reader.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <qcustomplot.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "devfile.h"
#include "plot.h"
#include "reference_view.h"
#include "simulator.h"
#include "spectral_view.h"
#include "test_support.h"
#include "view_test_host.h"
#include "vxh_data.h"

namespace {

// VELTRAX_SOURCE_DIR has to be a macro that expands to a string literal, because each path is
// formed by joining adjacent literals.
const std::string kCast = VELTRAX_SOURCE_DIR "/examples/cast1.txt";
const std::string kCastCtd = VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv";
const std::string kVxnDev = VELTRAX_SOURCE_DIR "/examples/vxn_meter.dev";
const std::string kVxhDev = VELTRAX_SOURCE_DIR "/examples/vxh_meter.dev";

std::unique_ptr<VXH_Data> load(const std::string& path) {
    auto d = std::make_unique<VXH_Data>();
    // Each call reads the file afresh and the caller owns the result. The tests pass the view a
    // raw pointer from get(), so the data set has to stay alive for as long as the view draws from
    // it.
    d->load(path, false);
    return d;
}

// A hyperspectral file of `count` samples at three wavelengths.
std::string small_file(const vxtest::TempDir& dir, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        // Sample i carries the same value in all six columns, 0.1 for the first and 0.49 for the
        // last of 40, so neighbouring samples can be told apart. Times are 1000 apart.
        const std::string v = std::to_string(0.1 + 0.01 * i);
        lines.push_back(std::to_string(1000 * i) + "\t" + v + "\t" + v + "\t" + v + "\t" + v + "\t" + v + "\t" + v +
                        "\t15\t0\t3");
    }
    return dir.write("small.txt", vxtest::vxh_text({{410, 412}, {500, 502}, {700, 701}}, lines));
}

// Every drawn point of both channels is the corrected sample k against its wavelengths.
void expect_shows_sample(Plot& plot, const VXH_Data& d, std::size_t k) {
    // The expectation is computed under the data set's current corrections, so a test that changes
    // them has to let the view redraw before it calls this.
    const VXH_Data::vxh_data s = d.correct_one_line(k);
    // The counts are asserted before the loop so that a missing point stops the comparison. A
    // failed ASSERT returns from this helper and not from the test that called it.
    ASSERT_EQ(plot.point_count(0), static_cast<int>(d.a_wavelengths.size()));
    ASSERT_EQ(plot.point_count(1), static_cast<int>(d.c_wavelengths.size()));
    for (std::size_t i = 0; i < d.a_wavelengths.size(); ++i) {
        const auto pa = plot.sample_point(0, static_cast<int>(i));
        const auto pc = plot.sample_point(1, static_cast<int>(i));
        ASSERT_TRUE(pa && pc) << i;
        // The comparison is exact, with no tolerance: the plot has to hold the very doubles that
        // the correction produced, without rounding on the way.
        EXPECT_EQ(*pa, std::make_pair(d.a_wavelengths[i], s.a[i])) << "a " << i;
        EXPECT_EQ(*pc, std::make_pair(d.c_wavelengths[i], s.c[i])) << "c " << i;
    }
}

QString caption(const TFr_Spectral& v) { return v.L_xofxxx->text(); }

// ---- TFr_Spectral

TEST(SpectralView, StartsUncheckedWithTheFirstSampleNumberAndNothingDrawn) {
    TFr_Spectral v;
    EXPECT_EQ(v.iPlot1->title(), "Spectral View");
    EXPECT_EQ(v.iPlot1->channel_title(0), "Absorption");
    EXPECT_EQ(v.iPlot1->channel_title(1), "Attenuation");
    EXPECT_EQ(v.iPlot1->channel_colour(1), QColor(Qt::blue));
    EXPECT_EQ(v.iPlot1->tracking_style(Plot::Axis::x), Plot::Tracking::scroll_smooth);
    EXPECT_EQ(v.iPlot1->tracking_style(Plot::Axis::y), Plot::Tracking::scale_min_max);
    EXPECT_FALSE(v.iPlot1->cursor_button_visible());
    EXPECT_EQ(v.SB_Number->minimum(), 1);
    EXPECT_EQ(v.SB_Number->value(), 1);
    EXPECT_EQ(v.CB_Zoom->text(), "Zoom to fit");
    EXPECT_TRUE(v.CB_Zoom->isChecked());
    EXPECT_EQ(v.CB_RealTime->text(), "Update automatically");
    EXPECT_FALSE(v.CB_RealTime->isChecked());
    EXPECT_EQ(v.data, nullptr);

    // Neither no data set nor an empty one draws anything.
    v.Redraw();
    VXH_Data empty;
    v.AttachData(&empty);
    // With an empty data set attached, leaving the following mode and redrawing must both get by
    // without a first sample to read.
    v.SetRealTime(false);
    v.Redraw();
    EXPECT_EQ(caption(v), "");
    EXPECT_EQ(v.iPlot1->point_count(0), 0);
    EXPECT_EQ(v.iPlot1->point_count(1), 0);
}

// The position counts from 1, as the scroll bar does; the sample's index is one less.
struct StepCase {
    int position;
    bool temperature_correction;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StepCase. It makes a failing case print its values in words.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << "position " << c.position << (c.temperature_correction ? ", temperature corrected" : "");
}

class SpectralStepping : public ::testing::TestWithParam<StepCase> {};

TEST_P(SpectralStepping, ScrollBarChoosesTheCorrectedSampleAndTheCaptionNamesIt) {
    const StepCase c = GetParam();
    auto d = load(kCast);
    // The captions and the last two cases below rely on this count, so a changed example file
    // stops the test here.
    ASSERT_EQ(d->samples.size(), 240u);
    // The corrections are set before the data set is attached, so that the first drawing already
    // uses them.
    d->corrections.apply_temp = c.temperature_correction;
    d->corrections.const_temp = 4.0;
    TFr_Spectral v;
    v.AttachData(d.get());
    EXPECT_EQ(caption(v), "Line number 1 of 240");
    EXPECT_EQ(v.SB_Number->maximum(), 240);
    v.SB_Number->setValue(c.position);
    EXPECT_EQ(caption(v), QStringLiteral("Line number %1 of 240").arg(c.position));
    // Position 17, for instance, has to show sample 16, and position 240 the last one, sample 239.
    expect_shows_sample(*v.iPlot1, *d, static_cast<std::size_t>(c.position - 1));
    EXPECT_FALSE(v.SB_Number->isHidden());
    // The labels of the environment stay blank without merged CTD data.
    EXPECT_EQ(v.L_Temp->text(), "");
    EXPECT_EQ(v.L_Saln->text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SpectralStepping,
                         ::testing::Values(StepCase{1, false}, StepCase{17, true}, StepCase{240, false},
                                           StepCase{240, true}));

TEST(SpectralView, UpdateAutomaticallyFollowsTheNewestSampleAndHidesTheScrollBar) {
    auto d = load(kCast);
    TFr_Spectral v;
    v.AttachData(d.get());
    v.SB_Number->setValue(240);
    v.SetRealTime(true);
    EXPECT_TRUE(v.CB_RealTime->isChecked());
    EXPECT_TRUE(v.SB_Number->isHidden());
    v.Redraw();
    EXPECT_EQ(caption(v), "Line number 240 of 240");

    // Acquisition appends samples; the notification alone shows the newest.
    for (int extra = 1; extra <= 3; ++extra) {
        // The new sample is a separate copy of one from the start of the cast, so the view has to
        // draw different spectra after each step. Its time is set 250 ms after the last one to
        // keep times rising.
        VXH_Data::vxh_data s = d->samples[static_cast<std::size_t>(extra)].to_sample();
        s.time_ms = d->samples.back().time_ms + 250;
        d->samples.push_back(s);
        v.NewData();
        // QString::arg fills both %1 markers with the same number, so the first step expects "Line
        // number 241 of 241".
        EXPECT_EQ(caption(v), QStringLiteral("Line number %1 of %1").arg(240 + extra));
        expect_shows_sample(*v.iPlot1, *d, d->samples.size() - 1);
    }

    // Stopping brings the scroll bar back where the user left it.
    v.SetRealTime(false);
    EXPECT_FALSE(v.SB_Number->isHidden());
    v.NewData();  // not following: nothing changes
    EXPECT_EQ(caption(v), "Line number 243 of 243");
    v.Redraw();
    EXPECT_EQ(caption(v), "Line number 240 of 243");
    expect_shows_sample(*v.iPlot1, *d, 239);

    // The user's own click only shows or hides the scroll bar.
    v.CB_RealTime->click();
    EXPECT_TRUE(v.SB_Number->isHidden());
    v.CB_RealTime->click();
    EXPECT_FALSE(v.SB_Number->isHidden());
}

TEST(SpectralView, AttachingASmallerDataSetGoesBackToTheFirstLine) {
    vxtest::TempDir dir;
    auto big = load(kCast);
    TFr_Spectral v;
    v.AttachData(big.get());
    v.SB_Number->setValue(240);
    ASSERT_EQ(caption(v), "Line number 240 of 240");

    // With 40 samples the old position, 240, lies beyond the end, so keeping it would ask for a
    // sample that does not exist.
    auto small = load(small_file(dir, 40));
    ASSERT_EQ(small->samples.size(), 40u);
    // The view still holds the old pointer at this moment. AttachData therefore has to switch to
    // the new data set without reading anything from the old one.
    big.reset();  // the main window replaces its data set
    v.AttachData(small.get());
    EXPECT_EQ(v.SB_Number->value(), 1);
    EXPECT_EQ(v.SB_Number->maximum(), 40);
    EXPECT_EQ(caption(v), "Line number 1 of 40");
    expect_shows_sample(*v.iPlot1, *small, 0);
}

TEST(SpectralView, MergedCtdShowsTemperatureAndSalinityOfTheSample) {
    auto d = load(kCast);
    d->ctd_raw.load_ctd(kCastCtd, 1, 3, 5, 2);
    d->merge_ctd();
    ASSERT_TRUE(d->ctd_merged);
    TFr_Spectral v;
    v.AttachData(d.get());
    // The scroll bar already stands at 1 after attaching, so setting 1 again signals no change:
    // the first pass checks what AttachData drew, the second what a step drew.
    for (int position : {1, 120}) {
        v.SB_Number->setValue(position);
        const CTD_Data::ctd_struct& env = d->ctd_per_sample.records[static_cast<std::size_t>(position - 1)];
        EXPECT_EQ(v.L_Temp->text(), QString::asprintf("Temp: %.1f C", env.temperature));
        EXPECT_EQ(v.L_Saln->text(), QString::asprintf("Saln: %.1f psu", env.salinity));
        EXPECT_FALSE(v.L_Temp->isHidden());
    }
    // With the fitted temperature chosen, the line shows the one each sample is corrected with.
    d->fitted_per_sample = d->ctd_per_sample;
    // The shift of 2.25 shows in a label with one decimal, so the fitted temperature cannot be
    // mistaken for the CTD one. Salinity is left alone and its label must not change.
    for (auto& r : d->fitted_per_sample.records) r.temperature += 2.25;
    d->corrections.temp_source = vx::core::EnvSource::fitted;
    // The bar stands at 120 from the loop above, so going to 1 is a real change this time and
    // redraws with the new source without a call to Redraw.
    for (int position : {1, 120}) {
        v.SB_Number->setValue(position);
        const std::size_t k = static_cast<std::size_t>(position - 1);
        EXPECT_EQ(v.L_Temp->text(),
                  QString::asprintf("Temp: %.1f C (fitted)", d->ctd_per_sample.records[k].temperature + 2.25));
        EXPECT_EQ(v.L_Saln->text(), QString::asprintf("Saln: %.1f psu", d->ctd_per_sample.records[k].salinity));
    }
    d->corrections.temp_source = vx::core::EnvSource::ctd;
    // Changing the source in the data set does not move the scroll bar, so the redraw is asked for
    // directly. The bar is still at 120, hence record 119.
    v.Redraw();
    EXPECT_EQ(v.L_Temp->text(), QString::asprintf("Temp: %.1f C", d->ctd_per_sample.records[119].temperature));
    // A new data set blanks them.
    auto other = load(kCast);
    // This data set has no merged CTD data, so text left from the previous one would describe the
    // wrong cast.
    v.AttachData(other.get());
    EXPECT_EQ(v.L_Temp->text(), "");
    EXPECT_EQ(v.L_Saln->text(), "");
}

TEST(SpectralView, ZoomToFitOffLeavesTheAxesWhereTheUserPutThem) {
    auto d = load(kCast);
    TFr_Spectral v;
    // A fixed size gives the plot room for its axes without depending on a default size.
    v.resize(451, 304);
    v.AttachData(d.get());
    v.iPlot1->replot();
    // Fitted: every wavelength in view.
    EXPECT_LE(v.iPlot1->axis_min(Plot::Axis::x), d->a_wavelengths.front());
    EXPECT_GE(v.iPlot1->axis_min(Plot::Axis::x) + v.iPlot1->axis_span(Plot::Axis::x), d->a_wavelengths.back());

    v.CB_Zoom->setChecked(false);
    auto* plot = v.iPlot1->findChild<QCustomPlot*>();
    ASSERT_NE(plot, nullptr);
    // The ranges are set on the inner QCustomPlot, past the Plot wrapper. 500 to 600 must read
    // back as minimum 500 and span 100, and -1 to 1 as minimum -1 and span 2.
    plot->xAxis->setRange(500, 600);  // as a drag of the user's does
    plot->yAxis->setRange(-1, 1);
    // Each position differs from the one before, so each pass really redraws and has a chance to
    // disturb the axes.
    for (int position : {2, 3, 200}) {
        v.SB_Number->setValue(position);
        v.iPlot1->replot();
        EXPECT_DOUBLE_EQ(v.iPlot1->axis_min(Plot::Axis::x), 500);
        EXPECT_DOUBLE_EQ(v.iPlot1->axis_span(Plot::Axis::x), 100);
        EXPECT_DOUBLE_EQ(v.iPlot1->axis_min(Plot::Axis::y), -1);
        EXPECT_DOUBLE_EQ(v.iPlot1->axis_span(Plot::Axis::y), 2);
    }

    v.CB_Zoom->setChecked(true);
    // The step from 200 to 4 brings the redraw in which the fit takes effect again; the span must
    // then no longer be the 100 set by hand.
    v.SB_Number->setValue(4);
    EXPECT_LE(v.iPlot1->axis_min(Plot::Axis::x), d->a_wavelengths.front());
    EXPECT_NE(v.iPlot1->axis_span(Plot::Axis::x), 100);
}

TEST(SpectralView, AxesNameWhatTheyShowAndZoomToFitUndoesAPan) {
    auto d = load(kCast);
    TFr_Spectral v;
    v.resize(451, 304);
    v.show();
    v.AttachData(d.get());
    v.iPlot1->replot();
    EXPECT_EQ(v.iPlot1->axis_label(Plot::Axis::x), "Wavelength (nm)");
    EXPECT_EQ(v.iPlot1->axis_label(Plot::Axis::y), "a, c (1/m)");
    // The lambda reads the axis anew at each call, while the variable below keeps the fitted range
    // as a copy to compare with.
    const auto range = [&] { return std::pair(v.iPlot1->axis_min(Plot::Axis::x), v.iPlot1->axis_span(Plot::Axis::x)); };
    const auto fitted = range();
    auto* plot = v.iPlot1->findChild<QCustomPlot*>();
    v.iPlot1->set_select_pressed(true);
    // The drag starts in the middle of the axis rectangle, since a press outside it would not drag
    // the ranges.
    const QPoint from = plot->axisRect()->rect().center();
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(plot, from + QPoint(100, 0));
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, from + QPoint(100, 0));
    EXPECT_NE(range(), fitted);
    // The test has not touched the box: the pan itself has to uncheck it, or the next step would
    // fit the axes again and lose the pan.
    EXPECT_FALSE(v.CB_Zoom->isChecked());
    v.SB_Number->setValue(2);  // the pan survives stepping
    EXPECT_NE(range(), fitted);
    // A check box reacts on its indicator and text, not across its whole width, so the click goes
    // near the left edge at half height. No step or redraw follows; the click alone has to restore
    // the fit.
    QTest::mouseClick(v.CB_Zoom, Qt::LeftButton, {}, QPoint(4, v.CB_Zoom->height() / 2));
    EXPECT_TRUE(v.CB_Zoom->isChecked());
    EXPECT_LE(v.iPlot1->axis_min(Plot::Axis::x), d->a_wavelengths.front());
    EXPECT_GE(v.iPlot1->axis_min(Plot::Axis::x) + v.iPlot1->axis_span(Plot::Axis::x), d->a_wavelengths.back());
}

TEST(SpectralView, ACorrectionThatCannotBeMadeReachesTheCaller) {
    auto d = load(kCast);
    TFr_Spectral v;
    v.AttachData(d.get());
    // The source is changed after attaching, so the drawing done by AttachData succeeds and the
    // exception comes from Redraw alone.
    d->corrections.temp_source = vx::core::EnvSource::ctd;  // CTD temperatures, none merged
    EXPECT_THROW(v.Redraw(), vx::Error);
}

// ---- TFr_Reference

// Independently of the reader's order tables: each channel line's wavelength and count, sorted.
std::pair<std::vector<double>, std::vector<double>> sorted_counts(const devfile& dev,
                                                                  const std::vector<std::int32_t>& refs,
                                                                  bool channel_a) {
    // The wavelength comes first in the pair because sorting compares the first members first; the
    // count travels with it.
    std::vector<std::pair<double, double>> pairs;
    std::size_t a = 0, c = 0;
    for (std::size_t k = 0; k < dev.line_is_a.size(); ++k) {
        if (dev.line_is_a[k] == channel_a)
            pairs.emplace_back(channel_a ? dev.raw_a_wavelengths[a] : dev.raw_c_wavelengths[c], refs[k]);
        // Both counters run whichever channel is asked for, as refs has one entry per channel line
        // while wavelengths are stored per channel. For lines a, c, a the third pairs
        // raw_a_wavelengths[1] with refs[2].
        ++(dev.line_is_a[k] ? a : c);
    }
    std::sort(pairs.begin(), pairs.end());
    std::pair<std::vector<double>, std::vector<double>> out;
    for (auto [wl, n] : pairs) {
        out.first.push_back(wl);
        out.second.push_back(n);
    }
    return out;
}

TEST(ReferenceSpectrum, SortsTheMetersChannelsByWavelength) {
    devfile dev;
    dev.load(kVxnDev);
    std::vector<std::int32_t> refs;
    // The counts run from 1000 to 1629 and are all different, so any two channels swapped by the
    // sorting would show.
    for (int k = 0; k < 18; ++k) refs.push_back(1000 + 37 * k);
    const auto r = reference_spectrum(dev, refs);
    ASSERT_TRUE(r);
    const auto [a_wl, a_n] = sorted_counts(dev, refs, true);
    const auto [c_wl, c_n] = sorted_counts(dev, refs, false);
    EXPECT_EQ(r->a_wavelengths, a_wl);
    EXPECT_EQ(r->a_counts, a_n);
    EXPECT_EQ(r->c_wavelengths, c_wl);
    EXPECT_EQ(r->c_counts, c_n);

    // One count short of the 18 channel lines has to give no result rather than a partial
    // spectrum.
    refs.pop_back();
    EXPECT_FALSE(reference_spectrum(dev, refs));
    devfile hyper;
    hyper.load(kVxhDev);
    // The number of counts is right for the nine-wavelength meter here, so the refusal has to come
    // from the device file.
    EXPECT_FALSE(reference_spectrum(hyper, std::vector<std::int32_t>(18, 5)));
}

// Members are destroyed in reverse order, so the view goes before the simulator, reader and host.
// Keep it declared last, because it holds pointers to the host and the reader.
struct ReferenceFixture : ::testing::Test {
    TestViewHost host;
    vxn_reader reader;
    std::unique_ptr<MeterSimulator> sim;
    TFr_Reference view;

    void SetUp() override {
        // The device file has to be loaded first: the simulator is built from the device that the
        // reader then holds.
        reader.load_devfile(kVxnDev);
        sim = std::make_unique<MeterSimulator>(*reader.device, SimOptions{});
        host.reader = &reader;
        view.host = &host;
        view.SetReader(&reader);
    }
    // One packet through the reader; returns its reference counts as sorted for the plot.
    std::vector<double> next_packet() {
        std::vector<std::uint8_t> bytes;
        sim->next_packet(bytes);
        // Feeding the reader does not tell the view; the tests call NewData themselves and so
        // decide when it looks.
        reader.feed(bytes.data(), static_cast<long>(bytes.size()));
        const auto r = reference_spectrum(*reader.device, reader.packets.back().references);
        // An ASSERT cannot be used here, because it returns without a value and this method
        // returns a vector.
        EXPECT_TRUE(r);
        std::vector<double> both = r->a_counts;
        both.insert(both.end(), r->c_counts.begin(), r->c_counts.end());
        return both;
    }
    // The counts drawn, channel 0 and then channel 1, in the same order as next_packet joins them,
    // so the two vectors compare directly. Wavelengths are left out and checked separately.
    std::vector<double> shown() {
        std::vector<double> out;
        for (int ch : {0, 1})
            for (int i = 0; i < view.iPlot1->point_count(ch); ++i) out.push_back(view.iPlot1->sample_point(ch, i)->second);
        return out;
    }
};

TEST_F(ReferenceFixture, StepsThroughThePacketsAndFollowsTheNewest) {
    EXPECT_EQ(view.iPlot1->title(), "Untitled");
    EXPECT_EQ(view.iPlot1->channel_title(0), "Channel 1");
    EXPECT_EQ(view.iPlot1->channel_title(1), "Channel 2");
    EXPECT_EQ(view.CheckBox1->text(), "CheckBox1");
    EXPECT_EQ(view.CheckBox2->text(), "CheckBox2");
    EXPECT_EQ(view.Label1->text(), "Label1");
    EXPECT_EQ(view.packets_kept(), 0);

    std::vector<std::vector<double>> sent;
    for (int p = 1; p <= 3; ++p) {
        sent.push_back(next_packet());
        view.NewData();
        EXPECT_EQ(view.packets_kept(), p);
        // The test does not move the scroll bar in this loop; the view has to carry it along to
        // the newest packet.
        EXPECT_EQ(view.SB_Number->value(), p);
        EXPECT_EQ(view.Label1->text(), QStringLiteral("Packet %1 of %1").arg(p));
        EXPECT_EQ(shown(), sent.back());
    }
    // If the first and third packets had equal counts, the stepping below would prove nothing.
    ASSERT_NE(sent[0], sent[2]);
    // Against the wavelengths of the device file, ascending.
    devfile dev;
    dev.load(kVxnDev);
    EXPECT_EQ(view.iPlot1->sample_point(0, 0)->first, dev.a_wavelengths.front());
    // Index 8 is the last of the nine points, so it carries the longest wavelength of the channel.
    EXPECT_EQ(view.iPlot1->sample_point(1, 8)->first, dev.c_wavelengths.back());

    // An older packet stays shown while new ones arrive; a refresh without a new packet keeps
    // the list as it is.
    view.SB_Number->setValue(1);
    EXPECT_EQ(shown(), sent[0]);
    sent.push_back(next_packet());
    view.NewData();
    // NewData has already taken in the fourth packet, so this redraw must neither add it again nor
    // move off packet 1.
    view.Redraw();
    EXPECT_EQ(view.packets_kept(), 4);
    EXPECT_EQ(view.Label1->text(), "Packet 1 of 4");
    EXPECT_EQ(shown(), sent[0]);
    view.SB_Number->setValue(4);
    EXPECT_EQ(shown(), sent[3]);
}

TEST_F(ReferenceFixture, AReplacedReaderIsNoLongerRead) {
    const std::vector<double> first = next_packet();
    view.NewData();
    ASSERT_EQ(view.packets_kept(), 1);

    // The host starts again with another reader: the view keeps what it has and reads no more.
    vxn_reader next;
    // SetReader is not called for the change; the view has to notice through its host that its
    // reader is no longer the current one.
    host.reader = &next;
    // This still feeds the old reader, which then holds a second packet. The count of 1 below
    // shows that the view did not fetch it.
    next_packet();
    view.NewData();
    EXPECT_EQ(view.vxn_reader_link, nullptr);
    EXPECT_EQ(view.packets_kept(), 1);
    EXPECT_EQ(shown(), first);
}

TEST(ReferenceView, WithoutANineWavelengthReaderItStaysEmpty) {
    auto d = load(kCast);
    TestViewHost host;
    TFr_Reference view;
    view.host = &host;
    view.SetReader(nullptr);
    // A data set alone is no source of reference packets, so the label keeps its initial text and
    // both channels stay without points.
    view.AttachData(d.get());
    view.Redraw();
    view.NewData();
    EXPECT_EQ(view.iPlot1->point_count(0), 0);
    EXPECT_EQ(view.iPlot1->point_count(1), 0);
    EXPECT_EQ(view.Label1->text(), "Label1");
}

}  // namespace
