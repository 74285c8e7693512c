// The selected-data view: the picked samples and ranges in its grid and plot, removing them,
// and the three saves (data excerpt, water calibration file, device file) written to real files
// through the program's own save commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>

#include <cmath>
#include <filesystem>
#include <memory>
#include <span>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "devfile.h"
#include "fdata_window.h"
#include "make_water_dialog.h"
#include "plot.h"
#include "selected_data_commands.h"
#include "test_support.h"
#include "view_test_host.h"
#include "vxh_data.h"
#include "workspace.h"

namespace {

// VELTRAX_SOURCE_DIR has to be defined as a string literal by the build, because it is joined to
// the path after it by literal concatenation. These files are inputs in the source tree; what the
// tests write goes into their temporary folder.
const std::string kCast = VELTRAX_SOURCE_DIR "/examples/cast1.txt";
const std::string kCastCtd = VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv";
const std::string kWater = VELTRAX_SOURCE_DIR "/examples/vxh_water.wcf";

// Both ends are included: seq(20, 30) gives 11 indices, 20 to 30. The size is computed unsigned,
// so last must not lie below first.
std::vector<std::size_t> seq(std::size_t first, std::size_t last) {
    std::vector<std::size_t> v(last - first + 1);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Mean of the raw values of one channel over the samples, per wavelength.
std::vector<double> raw_mean(const VXH_Data& d, const std::vector<std::size_t>& samples, bool channel_a) {
    // Sized by the a wavelengths for both channels, so a sample needs at least as many c values as
    // there are a wavelengths.
    std::vector<double> m(d.a_wavelengths.size(), 0.0);
    for (std::size_t s : samples)
        for (std::size_t k = 0; k < m.size(); ++k) m[k] += (channel_a ? d.samples[s].a : d.samples[s].c)[k];
    // An empty sample list would divide zero by zero here and give NaN, which no comparison
    // accepts, so callers pass at least one index.
    for (double& v : m) v /= static_cast<double>(samples.size());
    return m;
}

// The y values a channel holds, in point order. A sample point is a pair of wavelength and value,
// so the wavelengths are dropped here and checked separately where they matter.
std::vector<double> ys(Plot& plot, int ch) {
    std::vector<double> out;
    for (int i = 0; i < plot.point_count(ch); ++i) out.push_back(plot.sample_point(ch, i)->second);
    return out;
}

// A tolerance of 0 demands equal values. The size check returns from this helper only, which keeps
// the loop inside both spans; the calling test carries on after it.
void expect_near_all(std::span<const double> got, std::span<const double> want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "at " << i;
}

// A view wired to a loaded cast, scripted dialogs and the real save commands. The order of the
// members matters: the save commands take references to the workspace and the host's dialogs, so
// those come first, and the view comes last so that it is destroyed before the data, host and
// commands it points to.
struct SelectedData : ::testing::Test {
    vxtest::TempDir dir;
    TestViewHost host;
    std::unique_ptr<VXH_Data> data = std::make_unique<VXH_Data>();
    vx::app::Workspace work;
    // The callback passes the confirmation text of a save to the host; the tests read it back from
    // host.saved.
    vx::app::SelectedDataCommands saves{work, host.dialogs, nullptr, [this](const QString& text) { host.report_saved(text); }};
    TFr_Data view;

    // The cast is loaded from a copy in the temporary folder because the saves propose names
    // beside the loaded file, such as cast1_chunk.dat. The sample count is asserted since later
    // tests pick indices up to 239; if it fails, the test body does not run.
    void SetUp() override {
        std::filesystem::copy_file(kCast, dir.path("cast1.txt"));
        data->load(dir.path("cast1.txt"), false);
        ASSERT_EQ(data->samples.size(), 240u);
        view.host = &host;
        view.saves = &saves;
        view.AttachData(data.get());
    }
    // Takes the column first, the reverse of QTableWidget::item. A cell without an item reads as
    // an empty string, so the two cannot be told apart through this helper.
    QString cell(int column, int row) const {
        const QTableWidgetItem* item = view.SG_List->item(row, column);
        return item ? item->text() : QString();
    }
    // Selects the rows from top to bottom, both included, across the three columns. Setting a
    // range adds to what is already selected, hence the clearing first.
    void select_rows(int top, int bottom) {
        view.SG_List->clearSelection();
        view.SG_List->setRangeSelected(QTableWidgetSelectionRange(top, 0, bottom, 2), true);
    }
    // Not the opposite of saves_disabled: if the three buttons disagree, both helpers return
    // false, so one button left in the wrong state fails whichever check a test makes.
    bool saves_enabled() const {
        return view.B_SaveSelected->isEnabled() && view.B_SaveWater->isEnabled() && view.B_SaveDev->isEnabled();
    }
    bool saves_disabled() const {
        return !view.B_SaveSelected->isEnabled() && !view.B_SaveWater->isEnabled() && !view.B_SaveDev->isEnabled();
    }
};

TEST_F(SelectedData, ControlsAsDesigned) {
    EXPECT_EQ(view.SG_List->columnCount(), 3);
    // An empty selection still has one blank row, so a row count of 1 alone does not tell whether
    // something is picked; the tests look at the cell text or the lists as well.
    EXPECT_EQ(view.SG_List->rowCount(), 1);
    EXPECT_EQ(view.Label1->text(), "Spectra Shown:");
    EXPECT_EQ(view.Label5->text(), "Time (s):");
    EXPECT_EQ(view.Label2->text(), "Pressure (dbar):");
    EXPECT_EQ(view.iPlot1->axis_label(Plot::Axis::x), "Wavelength (nm)");
    EXPECT_EQ(view.iPlot1->axis_label(Plot::Axis::y), "a, c (1/m)");
    EXPECT_EQ(view.Label3->text(), "Note:  When you save data, both a and c channels are saved.");
    EXPECT_EQ(view.B_SaveSelected->text(), "Save Selected Range");
    EXPECT_EQ(view.B_RemoveSelected->text(), "Remove Selected Data");
    EXPECT_EQ(view.B_RemoveAll->text(), "Remove All");
    EXPECT_EQ(view.B_SaveWater->text(), "Save As Water File");
    EXPECT_EQ(view.B_SaveDev->text(), "Save As Dev File");
    // isHidden rather than isVisible, because the view itself is not shown here and its children
    // would count as invisible whether or not they had been hidden.
    EXPECT_TRUE(view.B_STD->isHidden());
    EXPECT_EQ(view.iPlot1->channel_count(), 0);
    EXPECT_TRUE(saves_disabled());
    TF_FData window;
    EXPECT_FALSE(window.Fr_Data1->B_SaveDev->isEnabled());  // nothing picked yet
    EXPECT_EQ(window.windowTitle(), "Selected Data");
    EXPECT_EQ(window.Fr_Data1->objectName(), "Fr_Data1");
}

TEST_F(SelectedData, ALineAndARangeAreListedAndPlotted) {
    view.AddLine(12, true);
    view.AddRange(20, 30, false);
    ASSERT_EQ(view.SG_List->rowCount(), 2);
    // Numbered from 1 as the main window counts; times in seconds from the first sample.
    EXPECT_EQ(cell(0, 0), "Line 13");
    EXPECT_EQ(cell(0, 1), "Lines 21 - 31");
    // Times are relative to sample 0 and converted from milliseconds, the unit of time_ms.
    const auto seconds = [&](int i) { return (data->samples[std::size_t(i)].time_ms - data->samples[0].time_ms) / 1000; };
    EXPECT_EQ(cell(1, 0), QString::asprintf("%.1f", seconds(12)));
    EXPECT_EQ(cell(1, 1), QString::asprintf("%.1f - %.1f", seconds(20), seconds(30)));
    EXPECT_EQ(view.SG_List->columnWidth(1), 125);
    // The 8 pixels are the cell's margins, so the text may take up to 117 of the 125.
    EXPECT_LE(view.SG_List->fontMetrics().horizontalAdvance(cell(1, 1)), 125 - 8);
    // Without merged CTD data there is no pressure to show, for a line or for a range.
    EXPECT_EQ(cell(2, 0), "n/a");
    EXPECT_EQ(cell(2, 1), "n/a");
    EXPECT_TRUE(view.lines[0].flag);
    EXPECT_FALSE(view.ranges[0].flag);
    EXPECT_TRUE(saves_enabled());

    Plot& p = *view.iPlot1;
    // Two channels per table row: row r has its a spectrum in channel 2r and its c spectrum in 2r
    // + 1. Later tests use channel 2 for the second row on this ground.
    ASSERT_EQ(p.channel_count(), 4);
    EXPECT_EQ(p.channel_title(0), "Line 13 a");
    EXPECT_EQ(p.channel_title(1), "Line 13 c");
    EXPECT_EQ(p.channel_title(2), "Lines 21 - 31 a");
    EXPECT_EQ(p.channel_title(3), "Lines 21 - 31 c");
    // a and c of a row in two colours, a warm (reddish) one and a cool (bluish) one; every
    // channel its own colour, each in the legend.
    QSet<QRgb> colours;
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_TRUE(p.in_legend(ch)) << ch;
        const QColor c = p.channel_colour(ch);
        colours.insert(c.rgb());
        if (ch % 2 == 0) EXPECT_GT(c.red(), c.blue()) << ch;
        else EXPECT_GT(c.blue(), c.red()) << ch;
    }
    // The set drops repeated colours, so a size of 4 proves that no two channels share one.
    EXPECT_EQ(colours.size(), 4);
    EXPECT_EQ(p.sample_point(0, 5)->first, data->a_wavelengths[5]);
    EXPECT_EQ(p.sample_point(1, 5)->first, data->c_wavelengths[5]);

    // With every correction off the plot holds the raw values; the range's mean covers 20 .. 30,
    // both ends, as its title says.
    expect_near_all(ys(p, 0), raw_mean(*data, {12}, true), 0);
    expect_near_all(ys(p, 1), raw_mean(*data, {12}, false), 0);
    // The view may add the samples up in another order than raw_mean does, so a mean is allowed a
    // rounding difference; the single line above must match exactly.
    expect_near_all(ys(p, 2), raw_mean(*data, seq(20, 30), true), 1e-12);
    expect_near_all(ys(p, 3), raw_mean(*data, seq(20, 30), false), 1e-12);

    // A correction redraws everything corrected.
    data->corrections.apply_temp = true;
    // The settings are changed directly in the data set, so the view is told to draw again through
    // Redraw.
    data->corrections.const_temp = 4;
    view.Redraw();
    const VXH_Data::vxh_data s = data->correct_one_line(12);
    expect_near_all(ys(*view.iPlot1, 0), std::vector<double>(s.a.begin(), s.a.end()), 0);
    // Guards the check before it: had the correction changed nothing, corrected and raw values
    // would agree and the comparison would prove nothing.
    EXPECT_NE(ys(*view.iPlot1, 0), raw_mean(*data, {12}, true));
    // Redrawing replaces the channels; adding them again would give 8.
    EXPECT_EQ(view.iPlot1->channel_count(), 4);
}

// The smallest range: first and last both 7 give one sample, not none. Its mean is that sample
// itself, so the comparison allows no difference.
TEST_F(SelectedData, ARangeWithFirstEqualToLastHoldsItsFirstSample) {
    view.AddRange(7, 7, true);
    EXPECT_EQ(cell(0, 0), "Lines 8 - 8");
    expect_near_all(ys(*view.iPlot1, 0), raw_mean(*data, {7}, true), 0);
    expect_near_all(ys(*view.iPlot1, 1), raw_mean(*data, {7}, false), 0);
    select_rows(0, 0);
    EXPECT_EQ(view.SelectedIndices(), std::vector<std::size_t>{7});
}

struct IndexCase {
    std::vector<std::pair<int, int>> ranges;  // after the line 12
    int top, bottom;
    std::vector<std::size_t> expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter in its
// output, so it has to stay in the namespace of the type.
void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << "rows " << c.top << ".." << c.bottom << " of line 12";
    for (auto [first, last] : c.ranges) *os << ", range " << first << ".." << last;
}

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class SelectedIndices : public SelectedData, public ::testing::WithParamInterface<IndexCase> {};

// Appends without sorting or dropping duplicates, so the arguments must already be in the order
// the expected list needs.
std::vector<std::size_t> join(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(SelectedIndices, RowsGiveTheirSamplesAscendingAndOnce) {
    const IndexCase& c = GetParam();
    view.AddLine(12, false);
    for (auto [first, last] : c.ranges) view.AddRange(first, last, true);
    select_rows(c.top, c.bottom);
    EXPECT_EQ(view.SelectedIndices(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedIndices,
    ::testing::Values(IndexCase{{{20, 30}}, 0, 1, join({12}, seq(20, 30))},
                      IndexCase{{{20, 30}, {25, 27}}, 0, 2, join({12}, seq(20, 30))},
                      IndexCase{{{20, 30}, {25, 27}}, 2, 2, {25, 26, 27}},
                      IndexCase{{{20, 30}}, 1, 1, seq(20, 30)},
                      IndexCase{{{5, 5}, {3, 4}}, 1, 2, {3, 4, 5}},
                      IndexCase{{{9, 7}}, 0, 1, {7, 8, 9, 12}}));  // cursors in either order

TEST_F(SelectedData, RemovingRowsKeepsTheOthersInOrder) {
    view.AddLine(1, true);
    view.AddLine(2, false);
    view.AddRange(10, 12, true);
    view.AddRange(20, 22, false);
    ASSERT_EQ(view.SG_List->rowCount(), 4);
    // Rows 1 and 2 are the second line and the first range, so the removal crosses from one list
    // into the other. A row number has to be turned into a place in the ranges by the number of
    // lines there were before the removal, here 2.
    select_rows(1, 2);
    view.B_RemoveSelected->click();
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_EQ(view.lines[0].index, 1);
    ASSERT_EQ(view.ranges.size(), 1u);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::pair{view.ranges[0].first, view.ranges[0].last}), (std::pair{20, 22}));
    EXPECT_EQ(view.SG_List->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "Line 2");
    EXPECT_EQ(cell(0, 1), "Lines 21 - 23");
    EXPECT_EQ(view.iPlot1->channel_count(), 4);
    // Channel 2 is the a spectrum of the range that moved up to row 1, so this shows that the plot
    // followed the removal as well as the table.
    expect_near_all(ys(*view.iPlot1, 2), raw_mean(*data, seq(20, 22), true), 1e-12);
}

TEST_F(SelectedData, RemoveAllLeavesOneBlankRowAndNothingToSave) {
    view.AddLine(4, true);
    view.AddRange(8, 16, true);
    view.B_RemoveAll->click();
    EXPECT_TRUE(view.lines.empty());
    EXPECT_TRUE(view.ranges.empty());
    EXPECT_EQ(view.SG_List->rowCount(), 1);
    for (int col = 0; col < 3; ++col) EXPECT_EQ(cell(col, 0), "") << col;
    EXPECT_TRUE(saves_disabled());
    EXPECT_EQ(view.iPlot1->channel_count(), 0);
    // With both lists empty, the blank row must not be taken for a line or a range, and it must
    // survive.
    view.B_RemoveSelected->click();  // nothing to remove
    EXPECT_EQ(view.SG_List->rowCount(), 1);
}

// Picks are stored as sample indices, which mean something only within the data set they were made
// in, so attaching another one has to drop them from the lists, the table and the plot together.
TEST_F(SelectedData, ANewDataSetEmptiesTheSelectionAtOnce) {
    view.AddLine(4, true);
    view.AddRange(8, 16, true);
    VXH_Data other;
    other.load(kCast, false);
    view.AttachData(&other);
    EXPECT_EQ(view.data, &other);
    EXPECT_TRUE(view.lines.empty());
    EXPECT_TRUE(view.ranges.empty());
    EXPECT_EQ(view.SG_List->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "");
    EXPECT_TRUE(saves_disabled());
    EXPECT_EQ(view.iPlot1->channel_count(), 0);
    // The view outlives the local data set, so it is pointed back at the fixture's before that one
    // goes out of scope.
    view.AttachData(data.get());
}

TEST_F(SelectedData, MergedCtdGivesTheDepthColumn) {
    data->ctd_raw.load_ctd(kCastCtd, 1, 3, 5, 2);
    // Merging gives one CTD record per sample, so the records are looked up with the same indices
    // as the picks.
    data->merge_ctd();
    ASSERT_TRUE(data->ctd_merged);
    view.AddLine(12, true);
    view.AddRange(20, 30, false);
    const auto& env = data->ctd_per_sample.records;
    EXPECT_EQ(cell(2, 0), QString::number(env[12].pressure, 'g', 15));
    // A range shows the pressures at its first and last sample, with two decimals; a single line
    // shows its value with up to 15 significant digits.
    EXPECT_EQ(cell(2, 1), QString::asprintf("%.2f - %.2f", env[20].pressure, env[30].pressure));
    // The expected text comes from the same records, so pressures that were all zero would pass
    // the comparison above; this rules that out.
    EXPECT_NE(cell(2, 1), "0.00 - 0.00");
}

// The names of the rows and their times and depths are shown whole, however long.
TEST_F(SelectedData, EveryCellShowsItsTextWhole) {
    // Merged so that the third column holds pressures to measure instead of the short "n/a".
    data->ctd_raw.load_ctd(kCastCtd, 1, 3, 5, 2);
    data->merge_ctd();
    view.AttachData(data.get());
    // A large font, as a user's screen may have.
    QFont large = view.SG_List->font();
    // The font is enlarged before the rows are added, so the column widths have to come from the
    // font in use and not from the 125 pixels that do for the default one.
    large.setPointSize(16);
    view.SG_List->setFont(large);
    view.AddLine(238, true);
    // Ends at 239, the last sample of the cast, to get three-digit numbers and the latest time
    // into the row.
    view.AddRange(100, 239, false);
    view.AddRange(0, 239, true);
    view.show();
    // Gathered over the whole table and checked once, so that a failure lists the text and widths
    // of each clipped cell together.
    QStringList clipped;
    for (int row = 0; row < view.SG_List->rowCount(); ++row)
        for (int col = 0; col < view.SG_List->columnCount(); ++col) {
            const QString text = cell(col, row);
            // The text with the margins a cell keeps on either side.
            const int needs = view.SG_List->fontMetrics().horizontalAdvance(text) + 8;
            if (needs > view.SG_List->columnWidth(col))
                clipped << QStringLiteral("\"%1\" (%2 > %3)").arg(text).arg(needs).arg(view.SG_List->columnWidth(col));
        }
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join('\n').toStdString();
    EXPECT_EQ(cell(0, 1), "Lines 101 - 240");
}

// ---- the saves

struct ExcerptCase {
    // First and last index of the ranges to pick; they may overlap, in which case expected holds
    // the shared samples once.
    std::vector<std::pair<int, int>> ranges;
    std::vector<std::size_t> expected;
    std::string titles;  // of the rows, in the confirmation
};

void PrintTo(const ExcerptCase& c, std::ostream* os) {
    for (auto [first, last] : c.ranges) *os << "range " << first << ".." << last << " ";
}

class SaveSelected : public SelectedData, public ::testing::WithParamInterface<ExcerptCase> {};

TEST_P(SaveSelected, WritesTheSelectedSamplesCorrected) {
    const ExcerptCase& c = GetParam();
    for (auto [first, last] : c.ranges) view.AddRange(first, last, true);
    select_rows(0, static_cast<int>(c.ranges.size()) - 1);
    // The correction is switched on after the ranges were added and without a redraw, so the file
    // can match only if the save applies the settings in force when the button is pressed.
    data->corrections.apply_temp = true;
    data->corrections.const_temp = 9;
    const std::string out = dir.path("excerpt.dat");
    // The answer must be scripted before the click, because the save dialog is opened and answered
    // while the click is being handled.
    host.dialogs.answer_save(QString::fromStdString(out));
    view.B_SaveSelected->click();
    ASSERT_EQ(host.dialogs.shown().size(), 1u);
    // The detail recorded for a save dialog is the name it proposed: the cast's name with _chunk
    // added, in the cast's folder.
    EXPECT_EQ(host.dialogs.shown()[0].detail.toStdString(), dir.path("cast1_chunk.dat"));

    ASSERT_EQ(host.saved.size(), 1);
    const std::string count = c.expected.size() == 1 ? "1 sample" : std::to_string(c.expected.size()) + " samples";
    EXPECT_EQ(host.saved[0].toStdString(), "Saved " + out + ": " + count + " (" + c.titles + "); temperature (9.0 \u00b0C)");

    VXH_Data back;
    back.load(out, false);
    ASSERT_EQ(back.samples.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        // The file is read back with no corrections set, so its plain values must equal what the
        // source data set gives after correction. The small tolerance in the comparisons leaves
        // room for rounding in the text file.
        const VXH_Data::vxh_data want = data->correct_one_line(c.expected[i]);
        EXPECT_EQ(back.samples[i].time_ms, want.time_ms);
        expect_near_all(back.samples[i].a, want.a, 1e-9);
        expect_near_all(back.samples[i].c, want.c, 1e-9);
    }
}

// The first case overlaps, so 11 samples are written rather than 14; the second covers a range of
// one sample and the singular "1 sample".
INSTANTIATE_TEST_SUITE_P(Cases, SaveSelected,
                         ::testing::Values(ExcerptCase{{{20, 30}, {25, 27}}, seq(20, 30), "Lines 21 - 31, Lines 26 - 28"},
                                           ExcerptCase{{{7, 7}}, {7}, "Lines 8 - 8"}));

TEST_F(SelectedData, CancellingASaveWritesNothing) {
    // No row is selected through select_rows here, and both saves still get as far as their
    // dialogs.
    view.AddLine(3, true);
    host.dialogs.answer_save(std::nullopt).answer_save(std::nullopt);
    view.B_SaveSelected->click();
    view.B_SaveDev->click();
    ASSERT_EQ(host.dialogs.shown().size(), 2u);
    EXPECT_EQ(host.dialogs.shown()[1].detail.toStdString(), dir.path("cast1.dev"));
    // Counts the folder's entries, the empty braces being the end iterator. The one expected is
    // the copy made in SetUp.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 1);  // cast1.txt only
}

// A save that fails says why through the dialogs, and the window goes on: the next save works.
TEST_F(SelectedData, AFailedSaveSaysWhyAndTheNextOneWorks) {
    view.AddLine(3, true);
    select_rows(0, 0);
    const std::string nowhere = dir.path("no such folder/excerpt.dat");
    const std::string out = dir.path("excerpt.dat");
    // Answers are used in the order they are scripted: the first click takes the unusable path and
    // then the message about it, the second click takes the good path.
    host.dialogs.answer_save(QString::fromStdString(nowhere))
        .answer_message(QMessageBox::Ok)
        .answer_save(QString::fromStdString(out));
    view.B_SaveSelected->click();
    const auto messages = host.dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Veltrax");
    EXPECT_EQ(messages[0].text.toStdString(),
              "Unable to open file for saving.  Is this file opened in another program?\n" + nowhere +
                  ": No such file or directory");
    // A failed save reports through a message box and must not also confirm that something was
    // saved.
    EXPECT_TRUE(host.saved.isEmpty());

    view.B_SaveSelected->click();
    EXPECT_EQ(host.saved.size(), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(out));
}

TEST_F(SelectedData, WaterFileFromTheMeanOfTheSelectionAtTheTypedTemperature) {
    // A blank already subtracted must not leave the new one holding only its residue.
    data->load(kWater, true);
    data->corrections.apply_water = true;
    view.AddLine(12, true);
    view.AddRange(20, 30, false);
    select_rows(0, 1);
    vx::core::CorrectionSettings& corrections = data->corrections;
    // The corrections are switched on so that leaving them out can be seen: the expected values
    // further down are plain raw means.
    corrections.apply_temp = corrections.apply_saln = corrections.apply_scat = true;
    corrections.scat_method = vx::core::ScatMethod::baseline;
    corrections.temp_source = vx::core::EnvSource::onboard;
    corrections.const_temp = 4;
    // A copy to compare with after the save, since making the blank must leave the data set's own
    // settings untouched.
    const auto before = data->corrections;
    host.water.E_Temp->setText("7abc");  // what the dialog held from its last use
    host.scattering_index = 0;
    host.scattering_wavelength = "650";
    // The mean is over samples and not over rows: the line gives 1 and the range 11, so each of
    // the 12 weighs 1/12 and the line does not count for half.
    const std::vector<std::size_t> picked = join({12}, seq(20, 30));
    const std::string out = dir.path("new.wcf");

    host.dialogs
        .answer_exec([&](QDialog& dialog) {
            // This runs while the dialog is open, inside the click on B_SaveWater below, so the
            // locals it captures are still alive. The unchecked cast relies on that button opening
            // a TF_MakeWater.
            auto& w = static_cast<TF_MakeWater&>(dialog);
            // The leftover "7abc" set above must be gone, or an old temperature could be accepted
            // unnoticed. The scattering choice, in contrast, is carried over from the host.
            EXPECT_EQ(w.E_Temp->text(), "");
            EXPECT_EQ(w.PD_Scattering->currentIndex(), 0);
            EXPECT_EQ(w.E_ScatWL->text(), "650");
            // What the mean is of: which samples, which corrections.
            EXPECT_EQ(w.Label1->text(),
                      "The mean of 12 samples of cast1.txt (Line 13, Lines 21 - 31), as the meter measured them: no "
                      "temperature, salinity or scattering correction and no water blank subtracted.");
            EXPECT_EQ(w.iPlot1->title(), "Potential Water File: mean of 12 samples, uncorrected");
            expect_near_all(ys(*w.iPlot1, 0), raw_mean(*data, picked, true), 1e-12);
            expect_near_all(ys(*w.iPlot1, 1), raw_mean(*data, picked, false), 1e-12);
            w.B_OK->click();  // no temperature yet: refused
            // Still 0, so the refusal left the dialog open. The message it raised took the next
            // scripted answer from within this one, which is why the message is scripted after the
            // dialog and before the save.
            EXPECT_EQ(w.result(), 0);
            w.E_Temp->setText("18.25");
            w.B_OK->click();
        })
        .answer_message(QMessageBox::Ok)
        .answer_save(QString::fromStdString(out));
    view.B_SaveWater->click();

    const auto messages = host.dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "You must provide a temperature to create a water calibration file.");
    EXPECT_EQ(messages[0].caption, "How warm was it?");
    EXPECT_EQ(host.dialogs.shown().back().detail.toStdString(), dir.path("cast1_water.wcf"));
    // The blank's own settings were the water's; the data set's are as they were.
    EXPECT_EQ(data->corrections, before);
    ASSERT_EQ(host.saved.size(), 1);
    EXPECT_EQ(host.saved[0].toStdString(), "Saved " + out +
                                               ": water calibration at 18.25 \u00b0C, the mean of 12 samples (Line 13, "
                                               "Lines 21 - 31); no corrections");

    const auto lines = vxtest::read_lines(out);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "Water Calibration Temperature: 18.25");
    VXH_Data back;
    // A cast is loaded first and the new blank on top of it, the way the fixture loads a blank;
    // its mean and temperature are then read from the data set.
    back.load(kCast, false);
    back.load(out, true);
    EXPECT_EQ(back.water_cal_temp, 18.25);
    expect_near_all(back.water_mean.a, raw_mean(*data, picked, true), 1e-9);
    expect_near_all(back.water_mean.c, raw_mean(*data, picked, false), 1e-9);
}

// Each save of the view, saved or cancelled at each of its dialogs, leaves the data set's
// correction settings exactly as they were.
struct SettingsCase {
    const char* name;
    // A plain function pointer, which is enough for lambdas without captures. The output path is
    // passed in because the temporary folder does not exist yet when the cases are listed.
    void (*script)(ScriptedDialogs&, const std::string& out);
    // A pointer to member, since the view is created per test, after the cases have been built;
    // the test applies it to its own view.
    QPushButton* TFr_Data::*button;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SaveKeepsSettings : public SelectedData, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SaveKeepsSettings, TheCorrectionSettingsStayAsTheyWere) {
    data->load(kWater, true);
    data->ctd_raw.load_ctd(kCastCtd, 1, 3, 5, 2);
    data->merge_ctd();
    vx::core::CorrectionSettings& corrections = data->corrections;
    corrections.apply_water = corrections.apply_temp = corrections.apply_saln = corrections.apply_scat = true;
    // Taking temperature and salinity from the CTD needs the merge above. The constants are set as
    // well, although another source is chosen, so that a change to them would show too.
    corrections.temp_source = corrections.saln_source = vx::core::EnvSource::ctd;
    corrections.scat_method = vx::core::ScatMethod::baseline;
    corrections.const_temp = 3.5;
    corrections.const_saln = 31;
    view.AddLine(12, true);
    select_rows(0, 0);
    const auto before = data->corrections;
    // A second check beside the settings: a sample corrected before and after the save must come
    // out exactly the same.
    const VXH_Data::vxh_data corrected = data->correct_one_line(12);
    GetParam().script(host.dialogs, dir.path("out"));
    (view.*(GetParam().button))->click();
    EXPECT_EQ(data->corrections, before);
    EXPECT_EQ(data->correct_one_line(12).a, corrected.a);
    // No answer left over means that the save got as far as the last dialog of its script; one
    // that stopped earlier would also leave the settings alone and pass the checks above.
    EXPECT_EQ(host.dialogs.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveKeepsSettings,
    ::testing::Values(
        SettingsCase{"water, cancelled in its dialog",
                     [](ScriptedDialogs& d, const std::string&) { d.answer_exec(QDialog::Rejected); }, &TFr_Data::B_SaveWater},
        SettingsCase{"water, cancelled at its file",
                     [](ScriptedDialogs& d, const std::string&) {
                         // 18 lies within the accepted -5 to 45, so the dialog closes as accepted
                         // and the file dialog follows; the nullopt then cancels there, one step
                         // later than in the case before.
                         d.answer_exec([](QDialog& w) {
                              static_cast<TF_MakeWater&>(w).E_Temp->setText("18");
                              static_cast<TF_MakeWater&>(w).B_OK->click();
                          }).answer_save(std::nullopt);
                     },
                     &TFr_Data::B_SaveWater},
        SettingsCase{"water, saved",
                     [](ScriptedDialogs& d, const std::string& out) {
                         d.answer_exec([](QDialog& w) {
                              static_cast<TF_MakeWater&>(w).E_Temp->setText("18");
                              static_cast<TF_MakeWater&>(w).B_OK->click();
                          }).answer_save(QString::fromStdString(out));
                     },
                     &TFr_Data::B_SaveWater},
        SettingsCase{"excerpt, saved",
                     [](ScriptedDialogs& d, const std::string& out) { d.answer_save(QString::fromStdString(out)); },
                     &TFr_Data::B_SaveSelected},
        SettingsCase{"device file, saved",
                     [](ScriptedDialogs& d, const std::string& out) { d.answer_save(QString::fromStdString(out)); },
                     &TFr_Data::B_SaveDev}));

// The values of a processed file were corrected when it was written: the dialog says so.
TEST_F(SelectedData, AWaterFileFromAProcessedFileSaysWhereItsValuesCameFrom) {
    // Writing the cast out and loading the result gives a data set that counts as processed, for
    // which the dialog says "as the processed file holds them" in place of "as the meter measured
    // them".
    data->write_processed(dir.path("cast1_done.dat"), false, false);
    VXH_Data processed;
    processed.load(dir.path("cast1_done.dat"), false);
    view.AttachData(&processed);
    view.AddRange(3, 4, true);
    QString said;
    host.dialogs.answer_exec([&](QDialog& d) {
        // The text is copied out and checked after the click. Rejecting the dialog ends the save
        // before it asks for a file, so no further answer is scripted.
        said = static_cast<TF_MakeWater&>(d).Label1->text();
        static_cast<TF_MakeWater&>(d).reject();
    });
    view.B_SaveWater->click();
    EXPECT_EQ(said, "The mean of 2 samples of cast1_done.dat (Lines 4 - 5), as the processed file holds them: no "
                    "temperature, salinity or scattering correction and no water blank subtracted.");
    // The processed data set is local to this test and the view is not, so the view is attached to
    // the fixture's data again before it ends.
    view.AttachData(data.get());
}

TEST_F(SelectedData, WithoutAWaterDialogNothingHappens) {
    view.AddLine(12, true);
    data->corrections.apply_temp = true;
    host.has_water_dialog = false;
    view.B_SaveWater->click();
    // Giving up without a dialog must also leave the correction as the user had set it.
    EXPECT_TRUE(data->corrections.apply_temp);
    EXPECT_TRUE(host.dialogs.shown().empty());
}

TEST_F(SelectedData, DeviceFileOffsetsLoweredByTheSelectedMean) {
    view.AddRange(40, 44, true);
    select_rows(0, 0);
    const std::string out = dir.path("new.dev");
    host.dialogs.answer_save(QString::fromStdString(out));
    view.B_SaveDev->click();
    EXPECT_EQ(host.dialogs.shown().back().detail.toStdString(), dir.path("cast1.dev"));
    ASSERT_EQ(host.saved.size(), 1);
    EXPECT_EQ(host.saved[0].toStdString(),
              "Saved " + out + ": device file from the mean of 5 samples (Lines 41 - 45); no corrections");

    const std::size_t n = data->a_wavelengths.size();
    // Ten lines, then one for each wavelength, then one more. The loop below relies on the same
    // layout in the cast's header, where the line at 10 + w belongs to wavelength w.
    EXPECT_EQ(vxtest::read_lines(out).size(), 10 + n + 1);
    devfile written;
    written.load(out);
    ASSERT_EQ(written.a_offsets.size(), n);
    const std::vector<double> mean_a = raw_mean(*data, seq(40, 44), true);
    const std::vector<double> mean_c = raw_mean(*data, seq(40, 44), false);
    for (std::size_t w = 0; w < n; ++w) {
        std::istringstream line(data->header_lines[10 + w]);
        std::string wl_c, wl_a, word;
        double c_offset = 0, a_offset = 0;
        // The c column comes before the a column, for the wavelengths and for the offsets alike;
        // swapping them would compare the wrong channels.
        line >> wl_c >> wl_a >> word >> c_offset >> a_offset;
        // The new offset is the old one less the selected mean: an offset of 0.50 with a mean of
        // 0.20 is written as 0.30. The tolerance allows for the digits kept in the file.
        EXPECT_NEAR(written.a_offsets[w], a_offset - mean_a[w], 1e-5) << w;
        EXPECT_NEAR(written.c_offsets[w], c_offset - mean_c[w], 1e-5) << w;
    }
}

// ---- the water dialog

struct OkCase {
    const char* text;
    bool accepted;
    const char* message = "";  // when refused
    double temperature = 0;    // when accepted
};

void PrintTo(const OkCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class MakeWaterOk : public ::testing::TestWithParam<OkCase> {};

TEST_P(MakeWaterOk, OnlyAPlausibleTemperatureIsTaken) {
    // Declared before the dialogs so that it outlives them: the sink holds a reference to it, and
    // a script reports unused answers as late as its own end.
    QStringList failures;
    ScriptedDialogs dialogs([&](const QString& t) { failures << t; });
    // An answer is scripted just for the refused texts. If an accepted one raised a message, that
    // unscripted box would land in failures.
    if (!GetParam().accepted) dialogs.answer_message(QMessageBox::Ok);
    TF_MakeWater w(&dialogs);
    w.E_Temp->setText(QString::fromLatin1(GetParam().text));
    w.B_OK->click();
    // 0 is both a fresh dialog's result and QDialog::Rejected, so the message check that follows
    // is what shows a refusal took place.
    EXPECT_EQ(w.result(), GetParam().accepted ? QDialog::Accepted : 0);
    ASSERT_EQ(dialogs.messages().size(), GetParam().accepted ? 0u : 1u);
    if (GetParam().accepted) {
        EXPECT_DOUBLE_EQ(w.temperature(), GetParam().temperature);
    } else {
        EXPECT_EQ(dialogs.messages()[0].text, QString::fromUtf8(GetParam().message));
        EXPECT_EQ(dialogs.messages()[0].caption, "How warm was it?");
    }
    // Called before failures is examined, so that an answer left unused is reported while the test
    // can still see it.
    dialogs.verify();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

// A lone blank counts as no temperature. "18,25" and a decimal point are both read, giving 18.25.
// A text that is no number and a number out of range get different messages, each quoting what was
// typed.
INSTANTIATE_TEST_SUITE_P(Cases, MakeWaterOk,
                         ::testing::Values(
                             OkCase{"", false, "You must provide a temperature to create a water calibration file."},
                             OkCase{" ", false, "You must provide a temperature to create a water calibration file."},
                             OkCase{"21.5", true, "", 21.5}, OkCase{"18,25", true, "", 18.25},
                             OkCase{"warm", false,
                                    "\"warm\" is not a number. Type a temperature from -5 to 45 °C; a decimal comma "
                                    "or point."},
                             OkCase{"50", false,
                                    "50 is outside -5 to 45 °C. Type a temperature from -5 to 45 °C; a decimal comma "
                                    "or point."}));

TEST(MakeWater, CancelAndTheCloseBoxBothCancel) {
    TF_MakeWater w;
    EXPECT_EQ(w.windowTitle(), "Make Water Cal");
    EXPECT_EQ(w.B_OK->text(), "Make Water Cal File");
    EXPECT_EQ(w.B_Cancel->text(), "Cancel");
    EXPECT_EQ(w.iPlot1->title(), "Potential Water File");
    EXPECT_EQ(w.iPlot1->channel_title(0), "Absorption");
    EXPECT_EQ(w.iPlot1->channel_title(1), "Attenuation");
    EXPECT_EQ(w.PD_Scattering->count(), 2);
    // Hidden but still filled: the scattering index and wavelength from the host travel through
    // these two controls.
    EXPECT_TRUE(w.PD_Scattering->isHidden());
    EXPECT_TRUE(w.E_ScatWL->isHidden());

    // Shown first so that the later isHidden check means something, and with a valid temperature
    // typed so that Cancel has to win over input that OK would take.
    w.show();
    w.E_Temp->setText("20");
    w.B_Cancel->click();
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_TRUE(w.isHidden());

    // The cancel above left the result at Rejected, so it is set to Accepted to make the close
    // prove that it changes it. The dialog is shown again because QDialog turns a close into a
    // reject while it is visible.
    w.setResult(QDialog::Accepted);
    w.show();
    w.close();
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

}  // namespace
