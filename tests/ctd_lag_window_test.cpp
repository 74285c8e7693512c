// The CTD time lag window, Save Binned and the spread band, on the real windows with scripted
// dialogs and real files, against what the command line writes.

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ctd_lag_command.h"
#include "load_ctd_dialog.h"
#include "nc_read.h"
#include "plot.h"
#include "postprocess_frame.h"
#include "run_command.h"
#include "save_binned.h"
#include "settings.h"
#include "shell_support.h"
#include "spectral_view.h"
#include "timeshift_window.h"
#include "scattering_window.h"

#include <QScreen>
#include <functional>

namespace {

// VELTRAX_SOURCE_DIR has to expand to a string literal: it is joined to the rest of the path by
// literal concatenation, which a std::string or a bare path could not do.
const QString cast = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt");
const QString cast_ctd = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv");

// The variables, to the last bit, and every attribute but when and by what each file was made.
void expect_same_netcdf(const std::string& ours, const std::string& theirs, const std::vector<const char*>& vars) {
    // The first file is the window's, the second the command line's. The failure messages name the
    // variable but not the file, so keep this order in the calls.
    vxtest::NcRead gui(ours), line(theirs);
    for (const char* v : vars) {
        const auto x = gui.doubles(v), y = line.doubles(v);
        ASSERT_EQ(x.size(), y.size()) << v;
        // Bit patterns are compared because a missing value read as NaN would fail an ordinary ==,
        // even against itself, and 0.0 would pass for -0.0. A failed ASSERT leaves this function
        // but not the test that called it.
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(x[i]), std::bit_cast<std::uint64_t>(y[i])) << v << " " << i;
    }
    // Turns a file's attributes into text that can be compared, leaving out the two that differ
    // from run to run. The order of the attributes counts too, since the kept entries are joined
    // as they come.
    const auto recorded = [](const vxtest::NcRead& f) {
        std::string kept, all = f.all_attributes();
        // One entry per line: at moves to just past the newline that ends the entry, so the text
        // has to end in a newline for the loop to finish.
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t end = all.find('\n', at);
            const std::string entry = all.substr(at, end - at);
            // The colon and the equals sign are part of the search, so an attribute that merely
            // mentions the history in its value is still compared.
            if (entry.find(":date_created=") == std::string::npos && entry.find(":history=") == std::string::npos)
                kept += entry + "\n";
            at = end + 1;
        }
        return kept;
    };
    EXPECT_EQ(recorded(gui), recorded(line));
}

// Drives the post-processing panel the way a user does. The helpers queue the answers to the
// dialogs first and click afterwards, because the dialogs open, and are answered, inside the
// click. The usual order is start_post, open_data, load_ctd, open_window; a failed ASSERT in a
// helper ends the helper, while the test itself goes on.
class CtdLagWindowTest : public ShellTest {
protected:
    TFr_PostProcess* pp() { return main->Fr_PostProcess1; }
    TF_TimeShift& window() { return *app->F_TimeShift; }
    QString status() { return main->statusBar()->currentMessage(); }

    void start_post() {
        start();
        click_tab(TF_Main::tab_post_processing);
    }

    // May be called again in the same test to replace the data. The CTD merged before does not
    // carry over, so load_ctd has to follow again.
    void open_data(const QString& path) {
        dialogs.answer_open(path);
        QTest::mouseClick(pp()->B_OpenVXH, Qt::LeftButton);
        ASSERT_TRUE(main->work.holds_data());
    }

    // Accepts the CTD dialog with the columns it proposes for the example file. The cast to a
    // reference throws if another kind of dialog turns up, so a wrong dialog cannot pass
    // unnoticed. Needs data opened before, as the CTD is merged to the samples.
    void load_ctd() {
        dialogs.answer_open(cast_ctd);
        dialogs.answer_exec([](QDialog& d) { dynamic_cast<TF_LoadCTD&>(d).B_OK->click(); });
        QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
        ASSERT_TRUE(main->data->ctd_merged);
    }

    // Options > "Align CTD Time...", as the menu offers it.
    void open_window() {
        // The item is looked up by its text, so renaming the menu entry fails here, at the null
        // check, and not later in a test.
        QAction* item = nullptr;
        for (QAction* a : main->commands->M_Options->actions())
            if (a->text() == QStringLiteral("Align CTD Time...")) item = a;
        ASSERT_NE(item, nullptr);
        // Triggered again on a window already open, this also brings its state up to date, which
        // the tests use after opening data or loading a CTD.
        item->trigger();
        ASSERT_TRUE(window().isVisible());
    }

    // "Save Binned..." with the dialog filled by fill, saved to path.
    void save_binned(const std::string& path, std::function<void(TF_SaveBinned&)> fill = {}) {
        // The settings dialog comes first and the file dialog second, and the answers are queued
        // to match. fill is captured by value, so the queued answer owns its copy. click() on a
        // disabled button does nothing, so fill has to leave the fields valid for the dialog to be
        // accepted.
        dialogs.answer_exec([fill](QDialog& d) {
            auto& dlg = dynamic_cast<TF_SaveBinned&>(d);
            if (fill) fill(dlg);
            dlg.B_OK->click();
        });
        dialogs.answer_save(QString::fromStdString(path));
        QTest::mouseClick(pp()->B_SaveBinned, Qt::LeftButton);
    }

    // Runs the real command line program on the same cast and CTD file as the window. args carries
    // the options alone, with the output path among them.
    vxtest::CommandRun cli(const std::vector<std::string>& args) {
        std::vector<std::string> all{"process", cast.toStdString(), "--ctd", cast_ctd.toStdString()};
        all.insert(all.end(), args.begin(), args.end());
        return vxtest::run_command(dir, VELTRAX_CLI, all);
    }
};

// The walk of the README: the example cast and its CTD, the lag estimated and applied in the
// window, a 1-dbar down-cast profile saved with its spread.
TEST_F(CtdLagWindowTest, EstimatedLagAndSavedProfileAreWhatTheCommandLineWrites) {
    // The steps depend on each other: the estimate sets the lag in the window, Button1 applies it
    // to the data, and Save Binned writes what was merged last.
    start_post();
    open_data(cast);
    load_ctd();
    open_window();
    EXPECT_TRUE(window().L_Hint->isHidden());
    EXPECT_EQ(window().Button1->text(), "Apply lag");

    // The estimate has to reach three places that show the lag: the value itself, the edit and the
    // scroll bar, checked one by one below.
    QTest::mouseClick(window().B_Estimate, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(window().lag_ms(), -3500.0);
    EXPECT_EQ(window().Edit4->text(), "-3500");
    EXPECT_EQ(window().ScrollBar1->value(), -3500);
    // The range widened to hold the estimate.
    EXPECT_LE(window().ScrollBar1->minimum(), -3500);
    EXPECT_TRUE(window().L_Estimate->text().contains("-3500 ms")) << window().L_Estimate->text().toStdString();
    EXPECT_TRUE(window().L_Estimate->text().contains("correlation")) << window().L_Estimate->text().toStdString();
    // Estimating alone merges nothing again.
    EXPECT_FALSE(main->data->ctd_lag_ms.has_value());

    // A copy, not a reference: applying the lag merges again into the same records, and a
    // reference would compare them with themselves.
    const auto before = main->data->ctd_per_sample.records;
    QTest::mouseClick(window().Button1, Qt::LeftButton);
    ASSERT_TRUE(main->data->ctd_lag_ms.has_value());
    EXPECT_DOUBLE_EQ(*main->data->ctd_lag_ms, -3500.0);
    // Every sample took the CTD record of 3.5 s later on the CTD's clock.
    const auto& after = main->data->ctd_per_sample.records;
    ASSERT_EQ(after.size(), before.size());
    std::size_t moved = 0;
    // A sample without a CTD record holds NaN, which differs from everything, so it counts as
    // moved too. More than half is asked for, not the whole cast, as two neighbouring records can
    // hold the same pressure.
    for (std::size_t i = 0; i < after.size(); ++i) moved += after[i].pressure != before[i].pressure;
    EXPECT_GT(moved, after.size() / 2);
    EXPECT_TRUE(status().contains("-3500 ms")) << status().toStdString();

    const std::string out = dir.path("profile.dat");
    // The expectations on the statistic and the cast check what the dialog proposes. They are left
    // as they are, so the saved file also depends on these defaults.
    save_binned(out, [](TF_SaveBinned& d) {
        EXPECT_EQ(d.PD_By->currentIndex(), TF_SaveBinned::by_depth);
        d.E_Size->setText("1");
        EXPECT_EQ(d.PD_Stat->currentText(), "Median");
        EXPECT_EQ(d.PD_Cast->currentText(), "Down cast");
    });
    ASSERT_TRUE(std::filesystem::exists(out));
    ASSERT_TRUE(std::filesystem::exists(dir.path("profile_sd.dat")));
    EXPECT_TRUE(status().contains("profile_sd.dat")) << status().toStdString();
    // The proposed name says how the data were binned.
    EXPECT_TRUE(dialogs.shown().back().detail.endsWith("cast1_binned_1dbar_down_median.dat"))
        << dialogs.shown().back().detail.toStdString();

    const std::string cli_out = dir.path("cli.dat");
    // The lag is not passed as a number: the command line makes its own estimate, so equal files
    // also mean equal estimates. --bin-stat is left out, so its default has to be the dialog's
    // Median.
    const auto run = cli({"--ctd-lag", "auto", "--cast", "down", "--bin-depth", "1", "--temp", "ctd", "--saln", "ctd",
                          "-o", cli_out});
    ASSERT_EQ(run.code, 0) << run.err;
    // Line 8 names the file of standard deviations: the same name on both sides.
    const auto without_line8 = [](std::string text) {
        std::size_t at = 0;
        for (int k = 0; k < 7; ++k) at = text.find('\n', at) + 1;
        return text.erase(at, text.find('\n', at) - at);
    };
    const std::string gui = vxtest::read_file(out), line = vxtest::read_file(cli_out);
    EXPECT_NE(gui.find("CTD time lag: -3500 ms"), std::string::npos);
    EXPECT_NE(gui.find("standard deviations and counts in profile_sd.dat"), std::string::npos);
    EXPECT_EQ(without_line8(gui), without_line8(line));
    EXPECT_EQ(without_line8(vxtest::read_file(dir.path("profile_sd.dat"))),
              without_line8(vxtest::read_file(dir.path("cli_sd.dat"))));
}

// The search range comes from its edit: too narrow for the example's -3.5 s, the best lag lies
// at its edge and is refused, the lag left alone. Without the meter's pressure the estimate from
// c is of low confidence: the window shows it and takes it only when asked.
TEST_F(CtdLagWindowTest, TheRangeAndAnEstimateOfLowConfidence) {
    // Three situations follow one another in the same window: an estimate refused at the edge, a
    // lag that leaves samples without a record, and an estimate that waits for the user's consent.
    start_post();
    open_data(cast);
    load_ctd();
    open_window();
    window().E_LagRange->setText("2");
    QTest::mouseClick(window().B_Estimate, Qt::LeftButton);
    EXPECT_TRUE(window().L_Estimate->text().contains("the best lag lies at the edge of the searched \u00b12 s: widen the "
                                                     "search range"))
        << window().L_Estimate->text().toStdString();
    // A refused estimate must not leave its edge value of 2 s behind: the lag is still the 0 the
    // window opened with, and there is no button to take it.
    EXPECT_DOUBLE_EQ(window().lag_ms(), 0.0);
    EXPECT_TRUE(window().B_UseEstimate->isHidden());
    // Put back for the estimate further down, which is made in this same window.
    window().E_LagRange->setText("120");
    // A lag that moves the profile off the first samples: applied, and the status bar counts them.
    window().set_lag(25000);
    // The lag is added to the CTD's times, so 25000 ms makes the profile begin 25 s later, after
    // the first samples of the meter. The count of 94 belongs to the two example files and changes
    // with them.
    QTest::mouseClick(window().Button1, Qt::LeftButton);
    EXPECT_EQ(main->data->ctd_unmatched, 94u);
    EXPECT_TRUE(status().contains("94 of the 240 samples lie outside the CTD profile")) << status().toStdString();
    EXPECT_TRUE(std::isnan(main->data->ctd_per_sample.records[0].pressure));

    // The example with its Depth column flat, as from a meter without a pressure sensor.
    std::string flat;
    // 0 doubles as "not found yet", which works because the first column of the heading is the
    // time.
    std::size_t depth = 0;
    bool in_data = false;
    for (const std::string& line : vxtest::read_lines(cast.toStdString())) {
        // Splitting and joining at the same tab gives back unchanged the lines that are not
        // edited, so the header of the example survives as it is.
        QStringList f = QString::fromStdString(line).split('\t');
        if (!in_data && line.rfind("Time(ms)", 0) == 0) {
            // indexOf matches the expression against the whole field, so the trailing .* is needed
            // to let a unit or other text follow "Depth".
            depth = static_cast<std::size_t>(f.indexOf(QRegularExpression("^Depth.*")));
            // Set on the heading line itself. The else below keeps the heading from being
            // overwritten, so zeros are written from the next line on.
            in_data = true;
        } else if (in_data && depth > 0 && static_cast<qsizetype>(depth) < f.size()) {
            // A constant column has no variation to align with the CTD's pressure, so the estimate
            // has to turn to c. Lines too short to have this column are passed over by the size
            // check.
            f[static_cast<qsizetype>(depth)] = "0";
        }
        flat += f.join('\t').toStdString() + "\n";
    }
    // Without a Depth column found, the copy would equal the example and the estimate would come
    // from the pressures after all.
    ASSERT_GT(depth, 0u);
    // The new file starts afresh: the 25000 ms applied above must not stay with it, as the checks
    // on the lag below show.
    open_data(QString::fromStdString(dir.write("still.txt", flat)));
    load_ctd();
    open_window();
    QTest::mouseClick(window().B_Estimate, Qt::LeftButton);
    const QString shown = window().L_Estimate->text();
    EXPECT_TRUE(shown.contains("ms, low confidence (correlation ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Use this lag?")) << shown.toStdString();
    EXPECT_FALSE(window().B_UseEstimate->isHidden());
    // Shown is not taken: the lag stays 0 until B_UseEstimate is clicked, and the data stay as
    // merged until Button1 is.
    EXPECT_DOUBLE_EQ(window().lag_ms(), 0.0);
    // Here it is seconds off the lag the pressures give: why it is only offered.
    const QRegularExpressionMatch m = QRegularExpression("CTD time lag: (-?[0-9.]+) ms").match(shown);
    // The number is read from the text the user sees, so the check below proves that the lag taken
    // is the lag shown, without fixing its value here.
    ASSERT_TRUE(m.hasMatch()) << shown.toStdString();
    QTest::mouseClick(window().B_UseEstimate, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(window().lag_ms(), m.captured(1).toDouble());
    EXPECT_NE(window().lag_ms(), 0.0);
    EXPECT_TRUE(window().B_UseEstimate->isHidden());
    EXPECT_FALSE(main->data->ctd_lag_ms.has_value());  // applied only by "Apply lag"
}


// The two windows of the Options menu say what they are and open whole on the main window's
// screen, however large their design.
TEST_F(CtdLagWindowTest, TheOptionsWindowsAreTitledAndOpenOnTheScreen) {
    start_post();
    open_data(cast);
    load_ctd();
    // Gives the main window a known place, so that the screen it reports is the one the two
    // windows are expected on.
    main->move(0, 0);
    QAction* scattering = nullptr;
    for (QAction* a : main->commands->M_Options->actions())
        if (a->text() == QStringLiteral("Scattering Corrections...")) scattering = a;
    ASSERT_NE(scattering, nullptr);
    // The available geometry leaves out what the desktop reserves, such as a task bar, so a window
    // inside it is not partly covered.
    const QRect room = main->screen()->availableGeometry();
    const struct {
        const char* title;
        // One entry goes through the helper and the other through its menu action, so both take
        // the path of a user's click.
        std::function<void()> open;
        QWidget* window;
    } cases[] = {
        {"Align CTD Time", [&] { open_window(); }, &window()},
        {"Scattering Corrections", [&] { scattering->trigger(); }, app->Form1.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The size is set before opening, because opening is the step that has to bring the window
        // back to the screen; resizing afterwards would test nothing.
        c.window->resize(room.size() * 2);  // as a larger design or a smaller screen leaves it
        c.open();
        ASSERT_TRUE(c.window->isVisible());
        EXPECT_EQ(c.window->windowTitle(), c.title);
        // The frame is compared, not the contents, so the title bar has to be on the screen as
        // well.
        EXPECT_TRUE(room.contains(c.window->frameGeometry())) << c.window->frameGeometry().x() << ","
                                                              << c.window->frameGeometry().y() << " "
                                                              << c.window->frameGeometry().width() << "x"
                                                              << c.window->frameGeometry().height();
    }
    // The time-shift plot is titled, and its time axis is in the unit of its points.
    EXPECT_EQ(window().iPlot1->title(), "The meter's data and the CTD's, the CTD shifted by the lag");
    EXPECT_EQ(window().iPlot1->axis_label(Plot::Axis::x), "Time (ms)");
    // The point's x is the sample's time in ms, unconverted, which is what makes the label "Time
    // (ms)" right. A change of either needs the other.
    EXPECT_DOUBLE_EQ(window().iPlot1->sample_point(0, 3)->first, main->data->samples[3].time_ms);
}

// A lag is typed as the estimate prints it; a lag the field refuses is never applied in its place.
TEST_F(CtdLagWindowTest, ALagIsTakenAsTypedAndARefusedOneIsNotApplied) {
    start_post();
    open_data(cast);
    load_ctd();
    open_window();
    TF_TimeShift& w = window();
    // A comma before three digits groups thousands, as in -3,500 for -3500; before one digit it is
    // a decimal comma, as in -3,5 for -3.5; with a point after it, it groups, as in 1,250.5. The
    // entry -700 has to stay last, as it is the lag applied after the loop.
    const struct {
        const char* typed;
        double lag;
    } typed[] = {{"-3,500", -3500}, {"1,250.5", 1250.5}, {"-3,5", -3.5}, {"12,5", 12.5}, {"-700", -700}};
    for (const auto& t : typed) {
        SCOPED_TRACE(t.typed);
        w.Edit4->setText(QString::fromLatin1(t.typed));
        // setText does not emit editingFinished, so the end of typing is signalled by hand.
        Q_EMIT w.Edit4->editingFinished();
        EXPECT_DOUBLE_EQ(w.lag_ms(), t.lag);
    }
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_EQ(main->data->ctd_lag_ms, std::optional<double>(-700.0));
    // Kept to show later that a refused lag does not even change the status message.
    const QString applied = status();

    // Neither reading of the comma fits here: there are two of them, and the digits between and
    // after them do not form groups of three.
    w.Edit4->setText("-3,50,0");
    Q_EMIT w.Edit4->editingFinished();
    // The refused text is still in the edit at this click. Applying the last good lag in silence
    // would also leave -700 in the data, so the message below is what tells the two apart.
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    EXPECT_EQ(main->data->ctd_lag_ms, std::optional<double>(-700.0));
    EXPECT_EQ(status(), applied);
    EXPECT_TRUE(w.L_Estimate->text().startsWith("The lag was not applied: \"-3,50,0\" is not a number."))
        << w.L_Estimate->text().toStdString();
}

TEST_F(CtdLagWindowTest, ScrollingMovesTheCtdCurveByTheLagAndLeavesTheMeterCurve) {
    start_post();
    open_data(cast);
    load_ctd();
    open_window();
    TF_TimeShift& w = window();
    // Curve 0 is the meter's and curve 1 the CTD's; the first argument of sample_point chooses
    // between them.
    Plot& plot = *w.iPlot1;
    ASSERT_EQ(w.ComboBox4->currentText(), "CTD data");
    const auto& records = main->data->ctd_raw.records;
    // Record 5 and the last one are read below, so the file has to hold more than a few.
    ASSERT_GT(records.size(), 10u);
    EXPECT_TRUE(plot.on_second_axis(1));

    // The window opens with a lag of 0, so the first round checks the state before scrolling. The
    // others lie within the range of the scroll bar; setValue would clamp a value outside it and
    // the text would not match.
    for (int lag : {0, 1500, -2000, 250}) {
        w.ScrollBar1->setValue(lag);
        EXPECT_EQ(w.Edit4->text(), QString::number(lag));
        for (int k : {0, 5, int(records.size()) - 1}) {
            const auto p = plot.sample_point(1, k);
            ASSERT_TRUE(p.has_value());
            // This fixes the sign: a positive lag draws the CTD later. A record at 1000 ms with a
            // lag of 1500 is drawn at 2500 ms, and its temperature is unchanged.
            EXPECT_DOUBLE_EQ(p->first, records[std::size_t(k)].time + lag) << "lag " << lag << ", record " << k;
            EXPECT_DOUBLE_EQ(p->second, records[std::size_t(k)].temperature);
        }
        const auto meter = plot.sample_point(0, 3);
        ASSERT_TRUE(meter.has_value());
        EXPECT_DOUBLE_EQ(meter->first, main->data->samples[3].time_ms);
    }

    // A lag typed into Edit4 moves the scroll bar and the curve alike.
    w.Edit4->setText("-700");
    Q_EMIT w.Edit4->editingFinished();
    EXPECT_EQ(w.ScrollBar1->value(), -700);
    EXPECT_DOUBLE_EQ(plot.sample_point(1, 0)->first, records[0].time - 700);

    // Narrowing the range brings the lag inside it; a range upside down is refused.
    w.Edit5->setText("-500");
    // The lag was -700, below the new minimum of -500, so it is clamped to -500 along with the
    // scroll bar.
    Q_EMIT w.Edit5->editingFinished();
    EXPECT_EQ(w.ScrollBar1->minimum(), -500);
    EXPECT_DOUBLE_EQ(w.lag_ms(), -500.0);
    // -600 is below the minimum of -500 just set, so the maximum stays at 2000 and the edit goes
    // back to showing it.
    w.Edit6->setText("-600");
    Q_EMIT w.Edit6->editingFinished();
    EXPECT_EQ(w.ScrollBar1->maximum(), 2000);
    EXPECT_EQ(w.Edit6->text(), "2000");
}

TEST_F(CtdLagWindowTest, SetsAreChosenByTheirBoxesAndTheUpDownStepsThroughTheWavelengths) {
    start_post();
    open_data(cast);
    load_ctd();
    open_window();
    TF_TimeShift& w = window();
    const VXH_Data& d = *main->data;
    // The first set starts on the meter's a at the wavelength nearest 740 nm.
    const int k = w.wavelength_index(0);
    // nearest_index is asked again here instead of writing a number, so the test holds for
    // whatever wavelengths the example has.
    EXPECT_EQ(std::size_t(k), nearest_index(740, d.a_wavelengths));
    EXPECT_DOUBLE_EQ(w.iPlot1->sample_point(0, 7)->second, d.samples[7].a[std::size_t(k)]);

    // One step down is one index down, to the next shorter place in the list, not a fixed number
    // of nanometres.
    w.UpDown1->click(UpDown::Button::down);
    EXPECT_EQ(w.wavelength_index(0), k - 1);
    EXPECT_EQ(w.E1_wl->text().toDouble(), d.a_wavelengths[std::size_t(k - 1)]);
    EXPECT_DOUBLE_EQ(w.iPlot1->sample_point(0, 7)->second, d.samples[7].a[std::size_t(k - 1)]);

    // Changing from a to c keeps the index, so c is read at k - 1, where the step above left it.
    choose(w.ComboBox3, 1);  // c
    EXPECT_DOUBLE_EQ(w.iPlot1->sample_point(0, 7)->second, d.samples[7].c[std::size_t(k - 1)]);
    EXPECT_FALSE(w.ComboBox2->isEnabled());  // the meter's set is a wavelength, not a CTD variable

    // Depth is drawn as the CTD's pressure, with no conversion in between.
    choose(w.ComboBox5, TF_TimeShift::var_depth);
    EXPECT_DOUBLE_EQ(w.iPlot1->sample_point(1, 4)->second, d.ctd_raw.records[4].pressure);
    choose(w.ComboBox5, TF_TimeShift::var_salinity);
    EXPECT_DOUBLE_EQ(w.iPlot1->sample_point(1, 4)->second, d.ctd_raw.records[4].salinity);

    QTest::mouseClick(w.CheckBox2, Qt::LeftButton);
    EXPECT_TRUE(w.iPlot1->second_axis_reversed());
}

TEST_F(CtdLagWindowTest, WithoutCtdDataTheWindowSaysWhatToDoAndAppliesNothing) {
    start_post();
    // Opened before there is data, the window still has to show, with a hint for the first step;
    // the hint then changes as each step is done.
    open_window();
    EXPECT_TRUE(window().L_Hint->isVisible());
    EXPECT_TRUE(window().L_Hint->text().contains("open a vx file")) << window().L_Hint->text().toStdString();
    open_data(cast);
    open_window();
    EXPECT_TRUE(window().L_Hint->isVisible());
    EXPECT_TRUE(window().L_Hint->text().contains("Load CTD Data")) << window().L_Hint->text().toStdString();
    EXPECT_FALSE(window().Button1->isEnabled());
    EXPECT_FALSE(window().B_Estimate->isEnabled());
    // A disabled button ignores clicks, so the handler is called directly to check that it refuses
    // on its own as well.
    window().Button1Click();
    EXPECT_FALSE(main->data->ctd_lag_ms.has_value());
    // Once the CTD is merged, the window is ready when the user comes back to it.
    load_ctd();
    // The window is already visible; opening it again is what makes it look at the data anew.
    open_window();
    EXPECT_TRUE(window().L_Hint->isHidden());
    EXPECT_TRUE(window().Button1->isEnabled());
}

TEST_F(CtdLagWindowTest, SaveBinnedChecksTheSizeAndCancelWritesNothing) {
    start_post();
    open_data(cast);
    load_ctd();
    const std::string out = dir.path("never.dat");
    // No path is queued for a file dialog, as Cancel has to end the matter before a name is asked
    // for.
    dialogs.answer_exec([](QDialog& d) {
        auto& dlg = dynamic_cast<TF_SaveBinned&>(d);
        // The size has to be a number above zero: text, zero, a negative number and an empty field
        // each disable OK.
        for (const char* bad : {"abc", "0", "-1", ""}) {
            dlg.E_Size->setText(bad);
            EXPECT_FALSE(dlg.B_OK->isEnabled()) << bad;
        }
        dlg.E_Size->setText("0,5");
        EXPECT_TRUE(dlg.B_OK->isEnabled());
        EXPECT_DOUBLE_EQ(dlg.options().size, 0.5);
        choose_item(dlg.PD_By, TF_SaveBinned::by_time);
        choose_item(dlg.PD_Stat, 1);
        choose_item(dlg.PD_Cast, 2);
        // The name part puts the size with its unit first, then the cast, then the statistic, so
        // entries 1 and 2 chosen above are the mean and all samples.
        EXPECT_EQ(dlg.name_part(), "0.5s_all_mean");
        dlg.B_Cancel->click();
    });
    QTest::mouseClick(pp()->B_SaveBinned, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CtdLagWindowTest, SaveBinnedByTimeOfAllSamplesIsWhatTheCommandLineWrites) {
    start_post();
    open_data(cast);
    load_ctd();
    const std::string out = dir.path("series.dat");
    save_binned(out, [](TF_SaveBinned& d) {
        choose_item(d.PD_By, TF_SaveBinned::by_time);
        d.E_Size->setText("10");
        choose_item(d.PD_Stat, 1);
        choose_item(d.PD_Cast, 2);
    });
    const std::string cli_out = dir.path("series_cli.dat");
    // These options mirror the dialog's choices one for one; a change to the dialog's answers
    // above has to be made here too.
    const auto run = cli({"--bin-time", "10", "--bin-stat", "mean", "--cast", "all", "--temp", "ctd", "--saln", "ctd",
                          "-o", cli_out});
    ASSERT_EQ(run.code, 0) << run.err;
    // Compares from the column heading on and leaves out the header above it. The newline in the
    // search ties the heading to the start of a line. Without a heading, substr throws, so two
    // files lacking it cannot pass as equal.
    const auto body = [](const std::string& text) { return text.substr(text.find("\nTime(ms)")); };
    EXPECT_EQ(body(vxtest::read_file(out)), body(vxtest::read_file(cli_out)));
}

// The dialog's minimum speed and loop tolerance are the command line's --min-speed and
// --loop-tolerance; they matter only for a cast, and a refused one cannot be saved with.
TEST_F(CtdLagWindowTest, SaveBinnedCastFieldsAreTheCommandLinesOptions) {
    start_post();
    open_data(cast);
    load_ctd();
    const std::string out = dir.path("slow.dat");
    // The expectations run while the dialog is open, and the order matters: a text left in a field
    // by one step is what the next step tests.
    save_binned(out, [](TF_SaveBinned& d) {
        EXPECT_EQ(d.E_MinSpeed->text(), "0.1");
        EXPECT_EQ(d.E_LoopTolerance->text(), "0.5");
        choose_item(d.PD_Cast, 2);
        EXPECT_FALSE(d.E_MinSpeed->isEnabled());
        d.E_MinSpeed->setText("fast");
        EXPECT_TRUE(d.B_OK->isEnabled());  // not used for all samples
        // "fast" is still in the field: it was harmless for all samples, and going back to the
        // down cast makes it block OK.
        choose_item(d.PD_Cast, 0);
        EXPECT_TRUE(d.E_MinSpeed->isEnabled());
        EXPECT_FALSE(d.B_OK->isEnabled());
        // One value below zero and one above the upper limit; 1,5 further down is accepted.
        for (const char* bad : {"-0.1", "11"}) {
            d.E_MinSpeed->setText(bad);
            EXPECT_FALSE(d.B_OK->isEnabled()) << bad;
        }
        // The speed is now valid, so the negative tolerance alone is what disables OK.
        d.E_MinSpeed->setText("1,5");
        d.E_LoopTolerance->setText("-1");
        EXPECT_FALSE(d.B_OK->isEnabled());
        d.E_LoopTolerance->setText("0.2");
        EXPECT_TRUE(d.B_OK->isEnabled());
        d.E_Size->setText("2");
        // The parsed options are checked here, as the decimal comma of 1,5 has to arrive as 1.5.
        EXPECT_DOUBLE_EQ(d.cast_options().min_speed, 1.5);
        EXPECT_DOUBLE_EQ(d.cast_options().loop_tolerance, 0.2);
    });
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(status().contains("casts: ")) << status().toStdString();
    EXPECT_TRUE(status().contains("slower than 1.5 dbar/s")) << status().toStdString();
    const std::string cli_out = dir.path("slow_cli.dat");
    const auto run = cli({"--cast", "down", "--bin-depth", "2", "--min-speed", "1.5", "--loop-tolerance", "0.2", "--temp",
                          "ctd", "--saln", "ctd", "-o", cli_out});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto body = [](const std::string& text) { return text.substr(text.find("\nTime(ms)")); };
    EXPECT_EQ(body(vxtest::read_file(out)), body(vxtest::read_file(cli_out)));
    // Faster than this short cast's slow parts, the minimum leaves out more than the default.
    const auto plain = cli({"--cast", "down", "--bin-depth", "2", "--temp", "ctd", "--saln", "ctd", "-o",
                            dir.path("plain_cli.dat")});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(body(vxtest::read_file(out)), body(vxtest::read_file(dir.path("plain_cli.dat"))));
}

TEST_F(CtdLagWindowTest, SaveBinnedAsNetcdfHoldsWhatTheCommandLineWrites) {
    start_post();
    open_data(cast);
    load_ctd();
    const std::string out = dir.path("profile.nc");
    // No fill is given, so the dialog is accepted with its defaults, which have to be the down
    // cast in bins of 1 dbar for the comparison below to hold. The .nc ending selects the format.
    save_binned(out);
    ASSERT_TRUE(std::filesystem::exists(out));
    // In NetCDF the spread is kept in the same file, as a_sd, c_sd and pressure_sd, so no second
    // file appears beside it.
    EXPECT_FALSE(std::filesystem::exists(dir.path("profile_sd.dat")));
    EXPECT_EQ(main->settings->save_format, "netcdf");
    const std::string cli_out = dir.path("cli.nc");
    const auto run = cli({"--cast", "down", "--bin-depth", "1", "--temp", "ctd", "--saln", "ctd", "-o", cli_out});
    ASSERT_EQ(run.code, 0) << run.err;
    expect_same_netcdf(out, cli_out, {"time", "a", "c", "a_sd", "c_sd", "temperature", "pressure", "pressure_sd"});
    // The counts are integers and are compared apart, since expect_same_netcdf reads its variables
    // as doubles.
    EXPECT_EQ(vxtest::NcRead(out).ints("count"), vxtest::NcRead(cli_out).ints("count"));
}

TEST_F(CtdLagWindowTest, TheSpectrumViewDrawsTheSpreadBandFromTheSdFile) {
    const std::string profile = dir.path("p.dat");
    // Writes p.dat and, beside it, p_sd.dat. The view is given the first path alone and has to
    // find the second by its name.
    ASSERT_EQ(cli({"--ctd-lag", "auto", "--cast", "down", "--bin-depth", "1", "-o", profile}).code, 0);
    start_post();
    open_data(QString::fromStdString(profile));
    auto* spectral = main->findChild<TFr_Spectral*>();
    ASSERT_NE(spectral, nullptr);
    ASSERT_TRUE(spectral->spread);
    EXPECT_EQ(spectral->spread_path, dir.path("p_sd.dat"));

    // The deviations are loaded here independently of the view, so the band is checked against the
    // file and not against the view's own copy.
    VXH_Data sd;
    sd.load(dir.path("p_sd.dat"), false);
    const VXH_Data& d = *main->data;
    // The control counts from 1 and the samples from 0: number 10 is row 9.
    spectral->SB_Number->setValue(10);
    const std::size_t row = 9;
    // The first wavelength, one inside and the last, so that an offset between the curve and the
    // list shows at either end.
    for (std::size_t i : {std::size_t(0), std::size_t(40), d.a_wavelengths.size() - 1}) {
        // Curves 2 and 3 are a plus and a minus one standard deviation, and curve 4 is c plus one.
        const auto upper = spectral->iPlot1->sample_point(2, int(i));
        const auto lower = spectral->iPlot1->sample_point(3, int(i));
        ASSERT_TRUE(upper && lower);
        EXPECT_DOUBLE_EQ(upper->second, d.samples[row].a[i] + sd.samples[row].a[i]);
        EXPECT_DOUBLE_EQ(lower->second, d.samples[row].a[i] - sd.samples[row].a[i]);
        const auto c_upper = spectral->iPlot1->sample_point(4, int(i));
        ASSERT_TRUE(c_upper);
        EXPECT_DOUBLE_EQ(c_upper->second, d.samples[row].c[i] + sd.samples[row].c[i]);
    }
    EXPECT_TRUE(spectral->L_xofxxx->text().contains("SD"));

    // The same file without its _sd beside it shows no band.
    std::filesystem::remove(dir.path("p_sd.dat"));
    // The same path is opened again, so the view has to look for the file anew and clear the band
    // it drew before, down to its points.
    open_data(QString::fromStdString(profile));
    EXPECT_FALSE(spectral->spread);
    EXPECT_EQ(spectral->iPlot1->point_count(2), 0);
}

TEST_F(CtdLagWindowTest, ASaveAsNetcdfHoldsWhatTheCommandLineWritesAndTheFormatIsRemembered) {
    start_post();
    open_data(cast);
    load_ctd();
    const QString out = QString::fromStdString(dir.path("panel.nc"));
    dialogs.answer_save(out);
    QTest::mouseClick(pp()->B_Save, Qt::LeftButton);
    const auto& asked = dialogs.shown().back();
    // The caption recorded for the dialog holds its file filters, and the first filter is the one
    // offered. Text leads here because nothing has been saved as NetCDF yet.
    EXPECT_TRUE(asked.caption.contains("NetCDF (*.nc)")) << asked.caption.toStdString();
    EXPECT_TRUE(asked.caption.startsWith("Processed Text (*.dat)")) << asked.caption.toStdString();
    ASSERT_TRUE(std::filesystem::exists(out.toStdString()));

    const std::string cli_out = dir.path("cli.nc");
    // Neither a lag nor bins: this is the plain save of the merged samples, which the panel's
    // B_Save is held to.
    const auto run = cli({"--temp", "ctd", "--saln", "ctd", "-o", cli_out});
    ASSERT_EQ(run.code, 0) << run.err;
    expect_same_netcdf(out.toStdString(), cli_out,
                       {"time", "a", "c", "wavelength_a", "wavelength_c", "temperature", "salinity", "pressure"});

    // The next save offers NetCDF first, also after a restart.
    EXPECT_EQ(main->settings->save_format, "netcdf");
    EXPECT_EQ(store->value("save_format").toString(), "netcdf");
    // A second settings object reading the same store plays the restart: it shares nothing with
    // main->settings but what was really written.
    reg again(store.get());
    again.load();
    EXPECT_EQ(again.save_format, "netcdf");
    // The dialog is cancelled, but what it offered is still recorded, so the filter and the
    // proposed name can be checked without writing a file.
    dialogs.answer_save(std::nullopt);
    QTest::mouseClick(pp()->B_Save, Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown().back().caption.startsWith("NetCDF (*.nc)"));
    EXPECT_TRUE(dialogs.shown().back().detail.endsWith(".nc")) << dialogs.shown().back().detail.toStdString();
}

}  // namespace
