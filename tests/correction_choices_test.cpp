// Fitted temperature, the scattering fraction and the scattering window, on the real main window
// with scripted dialogs and real files.

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "commands.h"
#include "correction_choices.h"
#include "depth_view.h"
#include "fdata_window.h"
#include "make_water_dialog.h"
#include "load_ctd_dialog.h"
#include "number_field.h"
#include "plot.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "run_command.h"
#include "scattering_window.h"
#include "shell_support.h"
#include "spectral_view.h"
#include "temperature_fit.h"
#include "time_view.h"

namespace {

// The paths are joined to VELTRAX_SOURCE_DIR as adjacent string literals, so the build has to
// define that macro as a quoted string. The tests read these files straight from the source tree
// and write only to names taken from dir.
const QString cast = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt");
const QString cast_ctd = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv");
const QString nine = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/nine1.txt");

// Selecting everything first makes the first keystroke replace the old text, and real key events
// let the edit react after each character. Empty text sends no keys, so this helper cannot clear
// an edit.
void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

class CorrectionChoicesTest : public ShellTest {
protected:
    // The accessors go through main and app at each call instead of keeping a pointer, so they
    // still work after a test has rebuilt the application.
    TFr_PostProcess* pp() { return main->Fr_PostProcess1; }
    QString status() { return main->statusBar()->currentMessage(); }
    TForm1& window() { return *app->Form1; }

    void start_post(const std::string& settings = "") {
        start(settings);
        click_tab(TF_Main::tab_post_processing);
    }
    void open_data(const QString& path) {
        dialogs.answer_open(path);
        QTest::mouseClick(pp()->B_OpenVXH, Qt::LeftButton);
        ASSERT_TRUE(main->work.holds_data());
    }
    void load_ctd(const QString& path) {
        dialogs.answer_open(path);
        dialogs.answer_exec([](QDialog& d) { dynamic_cast<TF_LoadCTD&>(d).B_OK->click(); });
        QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
        ASSERT_TRUE(main->data->ctd_merged);
    }
    void save(const std::string& path) {
        dialogs.answer_save(QString::fromStdString(path));
        QTest::mouseClick(pp()->B_Save, Qt::LeftButton);
    }
    // What veltrax-cli writes with these options; its standard error.
    std::string cli(const std::vector<std::string>& args) {
        const vxtest::CommandRun r = vxtest::run_command(dir, VELTRAX_CLI, args);
        EXPECT_EQ(r.code, 0) << r.err;
        return r.err;
    }
    // A hyperspectral cast whose tubes run up to 3 degrees warmer than its CTD says, particles
    // absorbing nothing in the near infrared.
    void make_warm_cast(const std::string& data, const std::string& ctd) {
        cli({"generate", "--model", "vxh", "-o", data, "--ctd", ctd, "--samples", "160", "--tube-warming", "3",
             "--clear-nir", "--noise", "0.00002"});
    }
    QAction* scattering_item() {
        for (QAction* a : main->commands->M_Options->actions())
            if (a->text() == "Scattering Corrections...") return a;
        return nullptr;
    }
};

TEST_F(CorrectionChoicesTest, FittedIsOfferedForTemperatureOnlyAndRefusedOnNineWavelengthsWithTheReason) {
    start_post();
    ASSERT_EQ(pp()->PD_Temp->itemText(TFr_PostProcess::fitted_item), "Fitted");
    ASSERT_EQ(pp()->PD_Saln->itemText(TFr_PostProcess::fitted_item), "Fitted");
    auto* saln_items = qobject_cast<QStandardItemModel*>(pp()->PD_Saln->model());
    ASSERT_NE(saln_items, nullptr);
    EXPECT_FALSE(saln_items->item(TFr_PostProcess::fitted_item)->isEnabled());
    EXPECT_TRUE(pp()->PD_Saln->itemData(TFr_PostProcess::fitted_item, Qt::ToolTipRole)
                    .toString()
                    .contains("the spectrum does not determine it"));
    auto* temp_items = qobject_cast<QStandardItemModel*>(pp()->PD_Temp->model());
    EXPECT_TRUE(temp_items->item(TFr_PostProcess::fitted_item)->isEnabled());

    open_data(nine);
    QTest::mouseClick(pp()->CB_Temp, Qt::LeftButton);
    dialogs.answer_message(QMessageBox::Ok);
    choose(pp()->PD_Temp, TFr_PostProcess::fitted_item);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().caption, "Fitted temperature");
    EXPECT_TRUE(dialogs.messages().back().text.startsWith(
        "Fitted temperature needs at least 3 a wavelengths from 700 to 750 nm"))
        << dialogs.messages().back().text.toStdString();
    // Back to what it was, and the data drawn with it.
    EXPECT_EQ(pp()->PD_Temp->currentIndex(), 0);
    EXPECT_TRUE(pp()->E_Temp->isVisible());
    EXPECT_EQ(main->data->corrections.temp_source, vx::core::EnvSource::constant);
    EXPECT_NO_THROW(main->data->correct_one_line(0));

    // With CTD data the box falls back to "CTD File" when that was shown.
    load_ctd(QStringLiteral(VELTRAX_SOURCE_DIR "/examples/nine1_ctd.csv"));
    ASSERT_EQ(pp()->PD_Temp->count(), 3);
    dialogs.answer_message(QMessageBox::Ok);
    choose(pp()->PD_Temp, TFr_PostProcess::fitted_item);
    EXPECT_EQ(pp()->PD_Temp->currentIndex(), 1);
    EXPECT_EQ(main->data->corrections.temp_source, vx::core::EnvSource::ctd);
}

TEST_F(CorrectionChoicesTest, FittedTemperatureSavesWhatTheCommandLineWritesAndIsPlottedInTheViews) {
    const std::string data = dir.path("warm.txt"), ctd = dir.path("warm_ctd.csv");
    make_warm_cast(data, ctd);
    start_post();
    open_data(QString::fromStdString(data));
    load_ctd(QString::fromStdString(ctd));
    choose(pp()->PD_ScatType, 0);  // proportional, whose assumptions the fit shares
    QTest::mouseClick(pp()->CB_ScatCorr, Qt::LeftButton);
    choose(pp()->PD_Temp, TFr_PostProcess::fitted_item);
    const VXH_Data& d = *main->data;
    ASSERT_EQ(d.corrections.temp_source, vx::core::EnvSource::fitted);
    ASSERT_TRUE(vx::core::fit_is_current(d));
    EXPECT_EQ(status(), "Fitted temperature: all 160 samples fitted.");
    // The CTD's temperature is the start; the constant has no part.
    EXPECT_TRUE(pp()->E_Temp->isHidden());

    const std::string gui_out = dir.path("gui.dat"), cli_out = dir.path("cli.dat");
    save(gui_out);
    EXPECT_EQ(cli({"process", data, "-o", cli_out, "--ctd", ctd, "--temp", "fit", "--saln", "ctd", "--scat",
                   "proportional", "--scat-wl", pp()->E_ScatWL->text().toStdString()}),
              "");
    const std::string written = vxtest::read_file(gui_out);
    EXPECT_EQ(written, vxtest::read_file(cli_out));
    EXPECT_EQ(vxtest::read_lines(gui_out).at(10), "Using fitted temperature.");

    // The built-in time view and a depth window offer the fitted temperature and plot it.
    auto* time = main->findChild<TFr_Time*>(QStringLiteral("BuiltinGraph2"));
    ASSERT_NE(time, nullptr);
    ASSERT_TRUE(time->CB_Fitted->isEnabled());
    QTest::mouseClick(time->CB_Fitted, Qt::LeftButton);
    Plot& tp = *time->iXYPlot1;
    EXPECT_EQ(tp.axis_label(Plot::Axis::y), "Fitted temperature (°C)");
    EXPECT_EQ(tp.point_count(0), 0);
    EXPECT_TRUE(tp.in_legend(WavelengthFrame::fitted_channel));
    EXPECT_FALSE(tp.in_legend(0));
    ASSERT_EQ(tp.point_count(WavelengthFrame::fitted_channel), 160);
    const auto p = tp.sample_point(WavelengthFrame::fitted_channel, 37);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->first, d.samples[37].time_ms);
    EXPECT_EQ(p->second, d.fitted_per_sample.records[37].temperature);

    main->A_GDepthClick();
    TFr_Depth* depth = nullptr;
    for (auto* v : main->plot_registry->views)
        if (auto* dv = dynamic_cast<TFr_Depth*>(v)) depth = dv;
    ASSERT_NE(depth, nullptr);
    QTest::mouseClick(depth->CB_Fitted, Qt::LeftButton);
    EXPECT_EQ(depth->iXYPlot1->axis_label(Plot::Axis::x), "Fitted temperature (°C)");
    const auto q = depth->iXYPlot1->sample_point(WavelengthFrame::fitted_channel, 37);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->first, d.fitted_per_sample.records[37].temperature);
    EXPECT_EQ(q->second, d.ctd_per_sample.records[37].pressure);

    // Another source: the views go back to a and c, and the box cannot be ticked.
    choose(pp()->PD_Temp, 1);
    EXPECT_FALSE(time->CB_Fitted->isEnabled());
    EXPECT_EQ(tp.point_count(WavelengthFrame::fitted_channel), 0);
    EXPECT_EQ(tp.point_count(0), 160);
    EXPECT_EQ(tp.axis_label(Plot::Axis::y), "a, c (1/m)");
    EXPECT_FALSE(tp.in_legend(WavelengthFrame::fitted_channel));
    EXPECT_TRUE(tp.in_legend(0) && tp.in_legend(1));
}

TEST_F(CorrectionChoicesTest, SamplesThatCannotBeFittedAreCountedInTheStatusBar) {
    start_post();
    open_data(cast);
    load_ctd(cast_ctd);
    // No scattering to scale by in two samples: c at the reference is not a number.
    VXH_Data& d = *main->data;
    const auto r = std::size_t(d.corrections.scat_ref_idx_a);
    for (std::size_t n : {3u, 8u}) d.samples[n].c[r] = std::nan("");
    choose(pp()->PD_Temp, TFr_PostProcess::fitted_item);
    ASSERT_EQ(d.corrections.temp_source, vx::core::EnvSource::fitted);
    EXPECT_TRUE(status().startsWith(QStringLiteral("%1 of 240 samples could not be fitted and keep the starting "
                                                   "temperature (the CTD's)")
                                        .arg(d.fit_state.report.kept())))
        << status().toStdString();
    EXPECT_TRUE(status().contains("2 have too little scattering at the reference wavelength")) << status().toStdString();
    EXPECT_EQ(d.fitted_per_sample.records[3].temperature, d.ctd_per_sample.records[3].temperature);
}

// Proportional scattering on samples with too little scattering at the reference: the status
// bar counts those left uncorrected, once, and the saved header says how many.
TEST_F(CorrectionChoicesTest, SamplesWithTooLittleScatteringAreCountedInTheStatusBar) {
    start_post();
    open_data(cast);
    VXH_Data& d = *main->data;
    const auto r = std::size_t(d.corrections.scat_ref_idx_a);
    for (std::size_t n : {3u, 8u, 9u}) d.samples[n].c[r] = d.samples[n].a[r] + 0.004;
    choose(pp()->PD_ScatType, 0);
    QTest::mouseClick(pp()->CB_ScatCorr, Qt::LeftButton);
    ASSERT_TRUE(d.corrections.apply_scat);
    ASSERT_EQ(d.corrections.scat_method, vx::core::ScatMethod::proportional);
    EXPECT_EQ(status().toStdString(), small_b_warning(d, 3));
    EXPECT_TRUE(status().startsWith("3 of 240 samples have |b| below 0.01 m-1")) << status().toStdString();
    EXPECT_EQ(d.correct_one_line(3).a, std::vector<double>(d.samples[3].a.begin(), d.samples[3].a.end()));
    const std::string out = dir.path("weak.dat");
    save(out);
    EXPECT_TRUE(vxtest::read_lines(out)[15].ends_with(", except to 3 samples with |b| there below 0.01 m-1"))
        << vxtest::read_lines(out)[15];

    // The scattering window's least |b| is the limit: below these samples' b they are corrected.
    scattering_item()->trigger();
    EXPECT_EQ(window().E_MinB->text(), "0.01");
    type(window().E_MinB, "0,003");
    EXPECT_EQ(d.min_b, 0.003);
    EXPECT_EQ(small_b_samples(d), 0u);
    EXPECT_NE(d.correct_one_line(3).a, std::vector<double>(d.samples[3].a.begin(), d.samples[3].a.end()));
    type(window().E_MinB, "-1");  // refused: the last good limit stays
    EXPECT_EQ(d.min_b, 0.003);
    type(window().E_MinB, "0.01");
    EXPECT_EQ(d.min_b, 0.01);
    EXPECT_EQ(status().toStdString(), small_b_warning(d, 3));
}

// A new data set may be made where an old one was freed. Its weak samples are still counted,
// even when they are as many as the old set's: the count is made afresh for every new set.
TEST_F(CorrectionChoicesTest, ANewDataSetWhereTheOldOneWasIsCountedAfresh) {
    start_post();
    open_data(cast);
    const auto weaken = [](VXH_Data& d) {
        const auto r = std::size_t(d.corrections.scat_ref_idx_a);
        for (std::size_t n : {3u, 8u, 9u}) d.samples[n].c[r] = d.samples[n].a[r] + 0.004;
    };
    weaken(*main->data);
    choose(pp()->PD_ScatType, 0);
    QTest::mouseClick(pp()->CB_ScatCorr, Qt::LeftButton);
    ASSERT_EQ(status().toStdString(), small_b_warning(*main->data, 3));

    // What the allocator may do between two loads, done on purpose: the old set destroyed and
    // the new one built and loaded in the same place, which the workspace then announces.
    VXH_Data* const place = main->data.get();
    place->~VXH_Data();
    new (place) VXH_Data();
    place->load(cast.toStdString(), false);
    weaken(*place);
    Q_EMIT main->work.dataReplaced();
    main->statusBar()->clearMessage();

    main->ApplyCorrectionSettings();
    ASSERT_TRUE(place->corrections.apply_scat);
    EXPECT_EQ(small_b_samples(*place), 3u);
    EXPECT_EQ(status().toStdString(), small_b_warning(*place, 3));
}

TEST_F(CorrectionChoicesTest, TheFractionEditReachesTheHeaderTheDataAndTheSettings) {
    start_post();
    open_data(cast);
    for (QCheckBox* box : {pp()->CB_Temp, pp()->CB_Saln, pp()->CB_ScatCorr}) QTest::mouseClick(box, Qt::LeftButton);
    choose(pp()->PD_ScatType, 2);
    EXPECT_EQ(pp()->E_ScatFraction->text(), "14");
    EXPECT_EQ(main->data->corrections.scat_fraction, 0.14);

    type(pp()->E_ScatFraction, "18");
    QTest::keyClick(pp()->E_ScatFraction, Qt::Key_Return);  // done with it, as leaving the edit is
    EXPECT_EQ(main->data->corrections.scat_fraction, 0.18);
    EXPECT_EQ(main->Fr_RealTime1->E_ScatFraction->text(), "18");
    EXPECT_EQ(pp()->PD_ScatType->itemText(2), "Percentage of b (18%)");
    EXPECT_EQ(store->value("scat_fraction").toString(), "18");

    // Outside 5 to 30: marked, and the last good fraction stays in use.
    type(pp()->E_ScatFraction, "40");
    EXPECT_FALSE(NumberField::of(pp()->E_ScatFraction)->acceptable());
    EXPECT_EQ(main->data->corrections.scat_fraction, 0.18);
    EXPECT_TRUE(status().contains("scattering fraction")) << status().toStdString();
    type(pp()->E_ScatFraction, "18");

    const std::string gui_out = dir.path("gui.dat"), cli_out = dir.path("cli.dat");
    save(gui_out);
    cli({"process", cast.toStdString(), "-o", cli_out, "--temp", "21", "--saln", "34", "--scat", "fraction",
         "--scat-fraction", "18"});
    EXPECT_EQ(vxtest::read_lines(gui_out).at(15), "Scattering correction by fixed fraction (18%) of b applied.");
    EXPECT_EQ(vxtest::read_file(gui_out), vxtest::read_file(cli_out));

    // The acquisition tab's edit is the same setting.
    type(main->Fr_RealTime1->E_ScatFraction, "20");
    QTest::keyClick(main->Fr_RealTime1->E_ScatFraction, Qt::Key_Return);
    EXPECT_EQ(pp()->E_ScatFraction->text(), "20");
    EXPECT_EQ(main->data->corrections.scat_fraction, 0.20);
    EXPECT_EQ(store->value("scat_fraction").toString(), "20");

    // The next start, with the same settings, shows the stored fraction on both tabs.
    app.reset();
    app = build_application(dialogs, store.get());
    main = app->F_Main.get();
    main->acquisition->recovery_folder = dir.path("recovery");
    main->show();
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(process_events_until([&] { return main->activated(); }));
    EXPECT_EQ(pp()->E_ScatFraction->text(), "20");
    EXPECT_EQ(main->Fr_RealTime1->E_ScatFraction->text(), "20");
    EXPECT_EQ(pp()->PD_ScatType->itemText(2), "Percentage of b (20%)");
}

TEST_F(CorrectionChoicesTest, TheScatteringWindowChoosesThePanelsMethodAndFollowsItsEdits) {
    start_post();
    open_data(cast);
    QAction* item = scattering_item();
    ASSERT_NE(item, nullptr);
    item->trigger();
    TForm1& w = window();
    ASSERT_TRUE(w.isVisible());
    EXPECT_TRUE(w.RB_Baseline->isChecked());  // the panel's method, baseline

    struct Case {
        QRadioButton* button;
        int item;
        vx::core::ScatMethod method;
    };
    for (const Case& c : {Case{w.RB_Proportional, 0, vx::core::ScatMethod::proportional},
                          Case{w.RB_Proportion, 2, vx::core::ScatMethod::fraction},
                          Case{w.RB_Baseline, 1, vx::core::ScatMethod::baseline}}) {
        SCOPED_TRACE(c.item);
        c.button->click();
        EXPECT_EQ(pp()->PD_ScatType->currentIndex(), c.item);
        EXPECT_EQ(main->data->corrections.scat_method, c.method);
    }
    choose(pp()->PD_ScatType, 0);
    EXPECT_TRUE(w.RB_Proportional->isChecked());

    // The reference: typed in the window, taken as the panel takes it, shown in both sections.
    type(w.Edit1, "700");
    QTest::keyClick(w.Edit1, Qt::Key_Return);
    const double taken = main->data->a_wavelengths[nearest_index(700, main->data->a_wavelengths)];
    EXPECT_EQ(main->data->scat_ref_wl_a(), taken);
    EXPECT_EQ(pp()->E_ScatWL->text(), NumberField::format(taken));
    EXPECT_EQ(w.Edit1->text(), pp()->E_ScatWL->text());
    EXPECT_EQ(w.Edit2->text(), pp()->E_ScatWL->text());
    // And the panel's arrows move the window's edits.
    pp()->UpDown1->click(UpDown::Button::up);
    EXPECT_EQ(w.Edit2->text(), pp()->E_ScatWL->text());
    EXPECT_NE(w.Edit2->text(), NumberField::format(taken));

    type(w.Edit3, "22");
    EXPECT_EQ(pp()->E_ScatFraction->text(), "22");
    EXPECT_EQ(main->data->corrections.scat_fraction, 0.22);
    type(pp()->E_ScatFraction, "16");
    EXPECT_EQ(w.Edit3->text(), "16");

    w.CheckBox1->click();
    EXPECT_TRUE(w.CheckBox2->isChecked());
    EXPECT_TRUE(main->data->corrections.scat_skip_negative);
    w.CheckBox2->click();
    EXPECT_FALSE(w.CheckBox1->isChecked());
    EXPECT_FALSE(main->data->corrections.scat_skip_negative);
}

// The curves of the plot against the correction pipeline itself, with the method off and on.
void expect_subtraction(TForm1& w, VXH_Data& d, std::size_t n, vx::core::ScatMethod chosen_method) {
    using vx::core::ScatMethod;
    const vx::core::CorrectionSettings kept = d.corrections;
    d.corrections.apply_scat = false;
    const std::vector<double> before = d.correct_one_line(n).a;
    // By method: baseline, proportional, fraction of b.
    const ScatMethod methods[] = {ScatMethod::baseline, ScatMethod::proportional, ScatMethod::fraction};
    std::array<std::vector<double>, 4> after;
    d.corrections.apply_scat = true;
    for (int m = 1; m <= 3; ++m) {
        d.corrections.scat_method = methods[m - 1];
        after[std::size_t(m)] = d.correct_one_line(n).a;
    }
    d.corrections = kept;

    const int chosen = chosen_method == ScatMethod::baseline ? 1 : chosen_method == ScatMethod::proportional ? 2 : 3;
    Plot& p = *w.iPlot1;
    const std::vector<int> others = chosen == 1 ? std::vector{2, 3} : chosen == 2 ? std::vector{1, 3} : std::vector{1, 2};
    for (std::size_t i = 0; i < d.a_wavelengths.size(); ++i) {
        SCOPED_TRACE(i);
        auto at = [&](int ch) {
            const auto point = p.sample_point(ch, int(i));
            EXPECT_TRUE(point.has_value());
            if (point) {
                EXPECT_EQ(point->first, d.a_wavelengths[i]);
            }
            return point ? point->second : std::nan("");
        };
        EXPECT_EQ(at(TForm1::ch_uncorrected), before[i]);
        EXPECT_EQ(at(TForm1::ch_after), after[std::size_t(chosen)][i]);
        EXPECT_DOUBLE_EQ(at(TForm1::ch_term), before[i] - after[std::size_t(chosen)][i]);
        EXPECT_EQ(at(TForm1::ch_other1), after[std::size_t(others[0])][i]);
        EXPECT_EQ(at(TForm1::ch_other2), after[std::size_t(others[1])][i]);
    }
}

TEST_F(CorrectionChoicesTest, PlotSubtractionShowsTheSpectrumViewsSampleThroughThePipeline) {
    start_post();
    open_data(cast);
    load_ctd(cast_ctd);
    scattering_item()->trigger();
    TForm1& w = window();
    EXPECT_TRUE(w.P_Subtraction->isHidden());
    auto* spectral = main->findChild<TFr_Spectral*>(QStringLiteral("BuiltinGraph1"));
    ASSERT_NE(spectral, nullptr);
    spectral->SB_Number->setValue(12);  // sample 11, counted from 0

    w.RB_Proportional->click();
    w.Button2->click();
    ASSERT_TRUE(w.P_Subtraction->isVisible());
    EXPECT_EQ(w.iPlot1->axis_label(Plot::Axis::x), "Wavelength (nm)");
    EXPECT_EQ(w.iPlot1->axis_label(Plot::Axis::y), "a (1/m)");
    EXPECT_TRUE(w.iPlot1->title().startsWith("Sample 12: Proportional Subtraction")) << w.iPlot1->title().toStdString();
    expect_subtraction(w, *main->data, 11, vx::core::ScatMethod::proportional);

    // The plot follows the spectrum view and the method.
    spectral->SB_Number->setValue(40);
    w.RB_Proportion->click();
    EXPECT_TRUE(w.iPlot1->title().startsWith("Sample 40: Proportion of scattering"));
    expect_subtraction(w, *main->data, 39, vx::core::ScatMethod::fraction);

    // With fitted temperature, the sample's fitted temperature is named.
    choose(pp()->PD_Temp, TFr_PostProcess::fitted_item);
    ASSERT_EQ(main->data->corrections.temp_source, vx::core::EnvSource::fitted);
    w.Button1->click();
    const double t = main->data->fitted_per_sample.records[39].temperature;
    const bool fitted = main->data->fit_state.outcome[39] == vx::core::FitOutcome::fitted;
    EXPECT_TRUE(w.iPlot1->title().endsWith(
        (fitted ? QStringLiteral("fitted temperature %1 °C") : QStringLiteral("temperature not fitted, kept %1 °C"))
            .arg(QString::number(t, 'f', 3))))
        << w.iPlot1->title().toStdString();
    expect_subtraction(w, *main->data, 39, vx::core::ScatMethod::fraction);

    // Exported like every plot.
    const std::string png = dir.path("subtraction.png");
    ASSERT_NO_THROW(w.iPlot1->save_image(Plot::ImageFormat::png, QString::fromStdString(png)));
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

TEST_F(CorrectionChoicesTest, PlotSubtractionWithoutDataSaysSo) {
    start_post();
    scattering_item()->trigger();
    window().Button1->click();
    // The message appears in the window's own label, so no dialog answer is scripted here.
    EXPECT_EQ(window().L_Subtraction->text(), "No data to plot: load a data file first.");
    EXPECT_EQ(window().iPlot1->point_count(TForm1::ch_uncorrected), 0);
}

// A water calibration file is the mean of the picked samples as the meter measured them, from the
// window as from the command line, whatever corrections are chosen, fitted temperature included.
TEST_F(CorrectionChoicesTest, AWaterFileIsTheMeanAsMeasuredFromTheWindowAndTheCommandLine) {
    const std::string data = dir.path("warm.txt"), ctd = dir.path("warm_ctd.csv");
    make_warm_cast(data, ctd);
    start_post();
    open_data(QString::fromStdString(data));
    load_ctd(QString::fromStdString(ctd));
    choose(pp()->PD_ScatType, 0);
    QTest::mouseClick(pp()->CB_ScatCorr, Qt::LeftButton);
    choose(pp()->PD_Temp, TFr_PostProcess::fitted_item);
    ASSERT_EQ(main->data->corrections.temp_source, vx::core::EnvSource::fitted);

    const std::size_t first = 10, last = 29;
    app->plot_host->ShowSelectedRange(true, int(first), int(last));
    TFr_Data& selected = *main->F_FData->Fr_Data1;
    selected.SG_List->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 2), true);
    const std::string window_file = dir.path("window.wcf");
    dialogs
        .answer_exec([](QDialog& d) {
            auto& w = dynamic_cast<TF_MakeWater&>(d);
            w.E_Temp->setText("18.5");
            w.B_OK->click();
        })
        .answer_save(QString::fromStdString(window_file));
    selected.B_SaveWater->click();
    ASSERT_TRUE(std::filesystem::exists(window_file));
    const std::string cli_file = dir.path("cli.wcf");
    cli({"water", data, "--samples", "10-29", "--water-temp", "18.5", "-o", cli_file, "--ctd", ctd, "--temp", "fit",
         "--saln", "ctd", "--scat", "proportional"});

    // The known answer: the mean of the file's own values.
    VXH_Data raw;
    raw.load(data, false);
    const auto mean = [&](bool a, std::size_t k) {
        double sum = 0;
        for (std::size_t n = first; n <= last; ++n) sum += (a ? raw.samples[n].a : raw.samples[n].c)[k];
        return sum / double(last - first + 1);
    };
    // What a plainly wrong method would write: the mean corrected with the settings chosen.
    double corrected_gap = 0;
    for (std::size_t n = first; n <= last; ++n)
        corrected_gap = std::max(corrected_gap, std::abs(main->data->correct_one_line(n).a.back() - raw.samples[n].a.back()));
    ASSERT_GT(corrected_gap, 1e-3);

    for (const std::string& file : {window_file, cli_file}) {
        SCOPED_TRACE(file);
        VXH_Data back;
        back.load(data, false);
        back.load(file, true);
        EXPECT_EQ(back.water_cal_temp, 18.5);
        ASSERT_EQ(back.water_mean.a.size(), raw.a_wavelengths.size());
        for (std::size_t k = 0; k < raw.a_wavelengths.size(); ++k) {
            EXPECT_NEAR(back.water_mean.a[k], mean(true, k), 1e-8) << k;
            EXPECT_NEAR(back.water_mean.c[k], mean(false, k), 1e-8) << k;
        }
    }
    // Line for line the same, but for the moment each was made.
    auto window_lines = vxtest::read_lines(window_file), cli_lines = vxtest::read_lines(cli_file);
    ASSERT_EQ(window_lines.size(), cli_lines.size());
    window_lines.erase(window_lines.begin() + 2);
    cli_lines.erase(cli_lines.begin() + 2);
    EXPECT_EQ(window_lines, cli_lines);
}

}  // namespace
