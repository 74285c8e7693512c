// The post-processing commands on the real main window, with scripted dialogs and real files.

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <QStatusBar>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <tuple>

#include "acquisition_dialogs.h"
#include "settings.h"
#include "fdata_window.h"
#include "dataset_info_dialog.h"
#include "nc_read.h"
#include "load_ctd_dialog.h"
#include "make_water_dialog.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "plot.h"
#include "nc_read.h"
#include "run_command.h"
#include "shell_support.h"
#include "product_constants.h"
#include <QSettings>
#include "workspace.h"
#include "scripted_dialogs.h"
#include "post_process_panel.h"
#include "quality_flags.h"
#include "time_view.h"
#include "depth_view.h"
#include "plot_windows.h"
#include "binning.h"
#include "save_binned.h"
#include "synth.h"
#include "data_products.h"
#include "data_qc.h"
#include "wavelength_frame.h"
#include "held_pipe.h"

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Drives the post-processing commands as a user would and checks the data set, the panel and the
// files written. A test first scripts the answers to the dialogs a command will open, then clicks
// the button or triggers the action, which runs through those answers before returning. Results
// are read from main->data, the panel's controls and the status bar, and saved files are compared
// with command line output, with an earlier save, or by loading them into a fresh VXH_Data. These
// example files supply the known numbers, such as 240 samples from 5000 to 64750 ms.
const QString cast = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt");
const QString cast_ctd = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1_ctd.csv");
const QString water = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/vxh_water.wcf");

// Helpers shared by the tests below. They reach the window through main, so start_post() has to
// come first.
class PostProcessTest : public ShellTest {
protected:
    TFr_PostProcess* pp() { return main->Fr_PostProcess1; }
    TFr_Data& selected() { return *main->F_FData->Fr_Data1; }
    // Found by object name among the main window's children; this is the built-in time plot, not
    // one opened in a window of its own.
    TFr_Time& time_view() { return *main->findChild<TFr_Time*>(QStringLiteral("BuiltinGraph2")); }
    QString status() { return main->statusBar()->currentMessage(); }

    // What the post-processing panel shows of the corrections.
    auto panel_boxes() {
        // Reads the controls, while correction_settings() reads the data set. The two can drift
        // apart, so a test that must prove nothing changed compares both.
        TFr_PostProcess& p = *pp();
        return std::make_tuple(p.CB_Temp->isChecked(), p.CB_Saln->isChecked(), p.CB_ScatCorr->isChecked(),
                               p.CB_Water->isChecked(), p.PD_Temp->currentIndex(), p.PD_Saln->currentIndex(),
                               p.PD_ScatType->currentIndex(), p.E_ScatWL->text(), p.E_Temp->text(), p.E_Saln->text());
    }

    void save_processed(const std::string& path) {
        // The answer has to be waiting before the click, because the click does not return until
        // the save dialog has been dealt with.
        dialogs.answer_save(QString::fromStdString(path));
        QTest::mouseClick(pp()->B_Save, Qt::LeftButton);
    }

    // The "Make Water Cal" dialog answered with a temperature, and the file to save.
    void script_water_file(const QString& temperature, const std::string& path) {
        // The answers follow the order in which the command asks: temperature first, then file
        // name. The temperature is captured by value because the callback runs after this helper
        // has returned.
        dialogs
            .answer_exec([temperature](QDialog& d) {
                // A cast to a reference throws when another kind of dialog was opened, so a wrong
                // dialog cannot pass unnoticed.
                auto& w = dynamic_cast<TF_MakeWater&>(d);
                w.E_Temp->setText(temperature);
                w.B_OK->click();
            })
            .answer_save(QString::fromStdString(path));
    }

    // The user works on the tab whose buttons they press; its controls are the ones read.
    void start_post() {
        start();
        click_tab(TF_Main::tab_post_processing);
    }

    void open_data(const QString& path) {
        dialogs.answer_open(path);
        QTest::mouseClick(pp()->B_OpenVXH, Qt::LeftButton);
    }

    // The column dialog answered with the columns as they stand, or as given.
    void load_ctd(const QString& path, std::function<void(TF_LoadCTD&)> fill = {}) {
        dialogs.answer_open(path);
        dialogs.answer_exec([fill](QDialog& d) {
            auto& dlg = dynamic_cast<TF_LoadCTD&>(d);
            // Runs before OK is clicked, so a caller can inspect the proposed columns as well as
            // change them. Without a callback the dialog's own columns are accepted.
            if (fill) fill(dlg);
            dlg.B_OK->click();
        });
        QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
    }
};

TEST_F(PostProcessTest, LoadMergeAndSaveGiveWhatTheCommandLineWrites) {
    start_post();
    open_data(cast);
    ASSERT_TRUE(main->work.holds_data());
    EXPECT_EQ(pp()->E_VXHFile->text(), cast);
    EXPECT_EQ(main->windowTitle(), cast);
    EXPECT_TRUE(main->commands->A_Depth->isEnabled());  // the meter's own pressure
    EXPECT_TRUE(main->commands->A_LoadCTD->isEnabled());

    load_ctd(cast_ctd, [](TF_LoadCTD& dlg) {
        // The preview holds the start of the file.
        EXPECT_TRUE(dlg.RichEdit1->toPlainText().startsWith("# CTD profile"));
        EXPECT_EQ(dlg.E_prescol->text(), "2");
    });
    ASSERT_TRUE(main->data->ctd_merged);
    EXPECT_EQ(pp()->E_CTDFile->text(), cast_ctd);
    EXPECT_TRUE(main->commands->A_Depth->isEnabled());
    EXPECT_EQ(pp()->PD_Temp->currentText(), "CTD File");
    EXPECT_TRUE(pp()->E_Temp->isHidden());
    EXPECT_EQ(main->data->corrections.temp_source, vx::core::EnvSource::ctd);
    EXPECT_TRUE(main->data->corrections.apply_temp && main->data->corrections.apply_saln);

    choose(pp()->PD_ScatType, 1);  // baseline
    QTest::mouseClick(pp()->CB_ScatCorr, Qt::LeftButton);
    ASSERT_TRUE(main->data->corrections.apply_scat);

    const QString out = QString::fromStdString(dir.path("panel.dat"));
    for (int round = 0; round < 2; ++round) {  // saving again writes the same rows
        dialogs.answer_save(out);
        QTest::mouseClick(pp()->B_Save, Qt::LeftButton);
        EXPECT_EQ(main->data->corrected_samples.size(), main->data->samples.size());
    }
    const auto& proposed = dialogs.shown().back().detail;
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(VELTRAX_SOURCE_DIR "/examples/cast1_corrected_") +
                                   "\\d{14}\\.dat$")
                    .match(proposed)
                    .hasMatch())
        << proposed.toStdString();

    const std::string cli_out = dir.path("cli.dat");
    const std::string cmd = std::string(VELTRAX_CLI) + " process '" + cast.toStdString() + "' -o '" + cli_out +
                            "' --ctd '" + cast_ctd.toStdString() + "' --temp ctd --saln ctd --scat baseline --scat-wl " +
                            pp()->E_ScatWL->text().toStdString() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(vxtest::read_file(out.toStdString()), vxtest::read_file(cli_out));
}

// A save holds the data set while it is written on the worker: a correction change and a load
// asked meanwhile (a click, and File > Open reached by a queued key) wait, and run once the save
// has ended, in the order asked; nothing replaces the data set under the save, which writes the
// data as they were when it began. The save writes into a pipe the test drains only after it
// has looked.
TEST_F(PostProcessTest, ACorrectionAndALoadAskedDuringALongSaveWaitForItAndThenRun) {
    start_post();
    open_data(cast);
    const VXH_Data* first = main->data.get();
    const std::size_t samples = first->samples.size();
    const std::string long_save = dir.path("long.dat");
    HeldPipe pipe(long_save);
    ASSERT_TRUE(pipe.ready());
    const QString other = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/nine1.txt");

    QStringList changes;  // what reached the data set, in order
    QObject::connect(&main->work, &vx::app::Workspace::settingsChanged, main,
                     [&] { changes << QStringLiteral("settings, temperature %1").arg(main->data->corrections.apply_temp); });
    QObject::connect(&main->work, &vx::app::Workspace::dataReplaced, main,
                     [&] { changes << "replaced by " + QString::fromStdString(main->data->data_path); });
    // Runs while the save waits for its worker, on the window's thread.
    const auto looked = look_while_leased(main->work, main, [&] {
        QTest::mouseClick(pp()->CB_Temp, Qt::LeftButton);
        main->FileOpen1Execute();
        EXPECT_THAT([&] { main->work.replace_data(std::make_unique<VXH_Data>()); },
                    ThrowsMessage<vx::Error>(HasSubstr("cannot be replaced while work on it goes on")));
        EXPECT_EQ(main->data.get(), first);
        EXPECT_FALSE(main->data->corrections.apply_temp);
        EXPECT_TRUE(changes.isEmpty()) << changes.join('\n').toStdString();
        // The load's file dialog comes only once it runs.
        EXPECT_EQ(dialogs.pending(), 0u);
        dialogs.answer_open(other);
        pipe.drain();
    });
    save_processed(long_save);
    ASSERT_TRUE(*looked);
    EXPECT_FALSE(main->work.leased());

    // Far more than the pipe's room: the save was held by it while the test looked.
    const std::string saved = pipe.bytes();
    EXPECT_GT(saved.size(), static_cast<std::size_t>(pipe.room()) * 2);
    VXH_Data back;
    back.load(dir.write("long_copy.dat", saved), false);
    EXPECT_EQ(back.samples.size(), samples);

    ASSERT_TRUE(process_events_until([&] { return main->data->data_path == other.toStdString(); }));
    ASSERT_GE(changes.size(), 2);
    EXPECT_EQ(changes[0], "settings, temperature 1");
    EXPECT_EQ(changes[1], "replaced by " + other);
    EXPECT_EQ(pp()->E_VXHFile->text(), other);
}

TEST_F(PostProcessTest, AFailedLoadSaysWhatFailedAndChangesNothing) {
    start_post();
    open_data(cast);
    load_ctd(cast_ctd);
    ASSERT_TRUE(main->commands->A_Depth->isEnabled());
    const VXH_Data* before = main->data.get();
    const std::size_t samples = before->samples.size();
    const int points = time_view().iXYPlot1->point_count(0);
    ASSERT_GT(points, 0);
    const auto boxes = panel_boxes();
    const QString junk = QString::fromStdString(dir.write("junk.txt", "neither meter\n1 2 3\n"));
    dialogs.answer_open(junk);
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(pp()->B_OpenVXH, Qt::LeftButton);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().caption, "Error Opening File");
    // The data, what names them and what shows them are as they were.
    EXPECT_TRUE(main->work.holds_data());
    EXPECT_EQ(main->data.get(), before);
    EXPECT_EQ(main->data->samples.size(), samples);
    EXPECT_TRUE(main->data->ctd_merged);
    EXPECT_EQ(pp()->E_VXHFile->text(), cast);
    EXPECT_EQ(pp()->E_CTDFile->text(), cast_ctd);
    EXPECT_EQ(main->windowTitle(), cast);
    EXPECT_EQ(time_view().iXYPlot1->point_count(0), points);
    EXPECT_EQ(panel_boxes(), boxes);
    EXPECT_TRUE(main->commands->A_Depth->isEnabled());
    // And they save as before.
    save_processed(dir.path("after.dat"));
    VXH_Data back;
    back.load(dir.path("after.dat"), false);
    EXPECT_EQ(back.samples.size(), samples);
}

TEST_F(PostProcessTest, ASecondFileKeepsTheCtdChoiceButUsesConstants) {
    start_post();
    open_data(cast);
    load_ctd(cast_ctd);
    open_data(cast);
    EXPECT_EQ(pp()->PD_Temp->count(), 3);  // Constant, CTD File, Fitted
    EXPECT_EQ(pp()->PD_Temp->currentIndex(), 0);
    EXPECT_TRUE(pp()->E_CTDFile->text().isEmpty());
    EXPECT_TRUE(main->commands->A_Depth->isEnabled());  // the meter's own pressure
    // No CTD data in the new set: choosing it falls back to the constant.
    choose(pp()->PD_Temp, 1);
    EXPECT_EQ(pp()->PD_Temp->currentIndex(), 0);
    EXPECT_EQ(main->data->corrections.temp_source, vx::core::EnvSource::constant);
}

// After a file corrected with its CTD and with constants typed for it, the next file starts as
// its data set does: no correction, constant sources, the default constants, all of it shown.
TEST_F(PostProcessTest, ANewFileStartsFromTheDefaultsShown) {
    start_post();
    open_data(cast);
    pp()->E_Temp->setText("12");
    pp()->E_Saln->setText("30");
    QTest::mouseClick(pp()->CB_ScatCorr, Qt::LeftButton);
    load_ctd(cast_ctd);
    ASSERT_TRUE(pp()->CB_Temp->isChecked() && pp()->CB_Saln->isChecked());
    const QString scat_wl = pp()->E_ScatWL->text();
    const int method = pp()->PD_ScatType->currentIndex();

    open_data(cast);
    TFr_PostProcess& p = *pp();
    EXPECT_FALSE(p.CB_Temp->isChecked());
    EXPECT_FALSE(p.CB_Saln->isChecked());
    EXPECT_FALSE(p.CB_ScatCorr->isChecked());
    EXPECT_EQ(p.PD_Temp->currentIndex(), 0);
    EXPECT_EQ(p.PD_Saln->currentIndex(), 0);
    EXPECT_EQ(p.E_Temp->text(), "21");
    EXPECT_EQ(p.E_Saln->text(), "34");
    EXPECT_FALSE(p.E_Temp->isHidden());
    EXPECT_FALSE(p.E_Saln->isHidden());
    // The method and reference are choices of the user's, kept; no correction uses them now.
    EXPECT_EQ(p.PD_ScatType->currentIndex(), method);
    EXPECT_EQ(p.E_ScatWL->text(), scat_wl);
    const vx::core::CorrectionSettings& s = main->data->corrections;
    EXPECT_FALSE(s.apply_temp || s.apply_saln || s.apply_scat || s.apply_water);
    EXPECT_EQ(s.const_temp, 21.0);
    EXPECT_EQ(s.const_saln, 34.0);

    // Saved as it is shown: no correction.
    save_processed(dir.path("next.dat"));
    EXPECT_TRUE(status().endsWith("; no corrections")) << status().toStdString();
}

// A marked field shows a value that is not the one in use: no save goes ahead with it, and the
// message names the field.
TEST_F(PostProcessTest, SaveRefusesWhileAFieldIsMarked) {
    struct Case {
        const char* name;
        std::function<QLineEdit*(TF_Main&)> field;
        const char* text;
        std::function<void(TF_Main&)> save;
        const char* what;
    };
    const auto post_save = [](TF_Main& m) { QTest::mouseClick(m.Fr_PostProcess1->B_Save, Qt::LeftButton); };
    const auto binned_save = [](TF_Main& m) { QTest::mouseClick(m.Fr_PostProcess1->B_SaveBinned, Qt::LeftButton); };
    const Case cases[] = {
        {"temperature", [](TF_Main& m) { return m.Fr_PostProcess1->E_Temp; }, "warm", post_save, "temperature"},
        {"salinity", [](TF_Main& m) { return m.Fr_PostProcess1->E_Saln; }, "46", post_save, "salinity"},
        {"fraction", [](TF_Main& m) { return m.Fr_PostProcess1->E_ScatFraction; }, "50", binned_save,
         "scattering fraction"},
        {"acquisition_temperature", [](TF_Main& m) { return m.Fr_RealTime1->E_Temp; }, "",
         [](TF_Main& m) { m.commands->A_SaveWCorrections->trigger(); }, "temperature"},
    };
    start_post();
    open_data(cast);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit* field = c.field(*main);
        const QString good = field->text();
        field->setText(QString::fromLatin1(c.text));
        dialogs.answer_message(QMessageBox::Ok);  // and no save dialog
        const std::size_t shown = dialogs.shown().size();
        c.save(*main);
        ASSERT_EQ(dialogs.shown().size(), shown + 1);
        const auto& said = dialogs.shown().back();
        EXPECT_EQ(said.caption, "Not saved");
        EXPECT_TRUE(said.text.startsWith(QStringLiteral("Nothing was saved: the %1 field is marked.").arg(c.what)))
            << said.text.toStdString();
        field->setText(good);
    }
    // Mended, the save goes ahead.
    save_processed(dir.path("mended.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir.path("mended.dat")));
}

// The meter records its own pressure: Plot Depth draws against it before any CTD file, and
// against the CTD's once merged. A meter whose pressure never changes has none to plot.
TEST_F(PostProcessTest, PlotDepthUsesTheMetersOwnPressureUntilACtdIsMerged) {
    start_post();
    // The cast as a meter without a pressure sensor writes it: 0 on every line.
    std::string flat;
    bool data_lines = false;
    for (const std::string& line : vxtest::read_lines(cast.toStdString())) {
        std::string l = line;
        if (data_lines) {
            const std::size_t end = l.find_last_not_of("\t\r");
            const std::size_t start = l.find_last_of('\t', end) + 1;
            l.replace(start, end + 1 - start, "0");
        }
        if (l.rfind("Time(ms)", 0) == 0) data_lines = true;
        flat += l + "\n";
    }
    open_data(QString::fromStdString(dir.write("flat.txt", flat)));
    ASSERT_EQ(main->data->samples.size(), 240u);
    EXPECT_FALSE(main->commands->A_Depth->isEnabled());
    main->A_GDepthClick();
    EXPECT_TRUE(main->plot_registry->plot_windows.empty());

    open_data(cast);
    ASSERT_TRUE(main->commands->A_Depth->isEnabled());
    main->commands->A_Depth->trigger();
    ASSERT_EQ(main->plot_registry->plot_windows.size(), 1u);
    auto* depth = qobject_cast<TFr_Depth*>(main->plot_registry->views.back());
    ASSERT_NE(depth, nullptr);
    const auto drawn_pressures = [&] {
        std::vector<double> p;
        for (int i = 0; i < depth->iXYPlot1->point_count(0); ++i) p.push_back(depth->iXYPlot1->sample_point(0, i)->second);
        return p;
    };
    std::vector<double> meter;
    for (const auto& r : main->data->onboard_per_sample.records) meter.push_back(r.pressure);
    EXPECT_EQ(drawn_pressures(), meter);

    load_ctd(cast_ctd);
    std::vector<double> ctd;
    for (const auto& r : main->data->ctd_per_sample.records) ctd.push_back(r.pressure);
    ASSERT_NE(ctd, meter);
    EXPECT_EQ(drawn_pressures(), ctd);
}

TEST_F(PostProcessTest, ColumnDialogChecksTheColumnsAgainstTheFile) {
    start_post();
    open_data(cast);
    const QString ctd = QString::fromStdString(
        dir.write("ctd.txt", "time pres temp cond saln\n5000 1 10 4 35\n35000 2 11 4 35\n65000 3 12 4 35\n"));
    dialogs.answer_open(ctd);
    dialogs.answer_exec([&](QDialog& d) {
        auto& dlg = dynamic_cast<TF_LoadCTD&>(d);
        // The file has five columns, so 6 is out of range, and x is no number. Two fields are
        // wrong at once, yet a single message is expected.
        dlg.E_tempcol->setText("6");
        dlg.E_timecol->setText("x");
        dlg.B_OK->click();  // refused, the dialog stays
        dlg.E_tempcol->setText("4");
        dlg.E_timecol->setText("1");
        dlg.B_OK->click();
    });
    // The refusal shows its message while the column dialog is still open, so this answer must be
    // ready before the click below starts the command.
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The last column found invalid, in the order temperature, pressure, salinity, time.
    EXPECT_EQ(dialogs.messages()[0].text, "The Time column has an invalid value.  I find only 5 columns.");
    // The accepted columns are remembered in the settings.
    EXPECT_EQ(store->value("ctd_temp").toInt(), 4);
    ASSERT_EQ(main->data->ctd_raw.records.size(), 3u);
    // Column 4 is the conductivity, 4 in each row. The value proves that the typed column was
    // read, since column 3 would have given 12 for this record.
    EXPECT_EQ(main->data->ctd_raw.records[2].temperature, 4.0);
    EXPECT_EQ(main->data->ctd_raw.records[2].pressure, 3.0);
}

TEST_F(PostProcessTest, CtdFailuresAreShownWithTheirCaptions) {
    start_post();
    open_data(cast);
    // The dialog cannot show a file it cannot read: nothing else happens.
    dialogs.answer_open(QString::fromStdString(dir.path("missing.csv")));
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Unable to open file.");
    EXPECT_EQ(dialogs.messages()[0].caption, "Error opening file");
    EXPECT_TRUE(pp()->E_CTDFile->text().isEmpty());

    // Cancel ends the command.
    dialogs.answer_open(cast_ctd);
    dialogs.answer_exec(QDialog::Rejected);
    QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
    EXPECT_FALSE(main->data->ctd_merged);
    EXPECT_TRUE(main->commands->A_Depth->isEnabled());  // as it was: the meter's own pressure

    // A file refused for a line says which, and nothing is taken from it: no CTD file named, no
    // source switched to it.
    const auto boxes = panel_boxes();
    dialogs.answer_open(QString::fromStdString(dir.write("back.csv", "t,p,T,c,S\n5000,1,10,4,34\n4000,2,11,4,35\n")));
    dialogs.answer_exec([](QDialog& d) { dynamic_cast<TF_LoadCTD&>(d).B_OK->click(); });
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1].text.toStdString().rfind("back.csv line 3: the time 4000 ms comes before", 0), 0u);
    EXPECT_EQ(dialogs.messages()[1].caption, "Error loading CTD file");
    EXPECT_TRUE(pp()->E_CTDFile->text().isEmpty());
    EXPECT_FALSE(main->data->ctd_merged);
    EXPECT_TRUE(main->data->ctd_raw.records.empty());
    EXPECT_EQ(panel_boxes(), boxes);
}

TEST_F(PostProcessTest, WaterBlankIsLoadedShownAndApplied) {
    start_post();
    open_data(cast);
    dialogs.answer_open(water);
    QTest::mouseClick(pp()->B_LoadWater, Qt::LeftButton);
    EXPECT_EQ(dialogs.shown().back().caption, "Water Calibration Files (*.wcf);;All Files (*.*)");
    EXPECT_EQ(pp()->L_WaterTemp->text(), "Water Calibration Temperature: 18.5");
    EXPECT_EQ(pp()->E_Water->text(), water);
    EXPECT_FALSE(pp()->CB_Water->isHidden());
    EXPECT_TRUE(pp()->CB_Water->isChecked());
    EXPECT_TRUE(main->data->corrections.apply_water);

    // A refused blank is reported and changes nothing.
    const QString bad = QString::fromStdString(dir.write("bad.wcf", "not water\n"));
    dialogs.answer_open(bad);
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(pp()->B_LoadWater, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages().back().caption, "Error loading file");
    EXPECT_EQ(pp()->E_Water->text(), water);
}

// A sample picked in a plot becomes a water blank through the window's own water dialog, with
// the post-processing panel's scattering choice, and loads back as the blank.
TEST_F(PostProcessTest, PickedSampleBecomesAWaterBlank) {
    start_post();
    open_data(cast);
    choose(pp()->PD_ScatType, 1);
    app->plot_host->ShowSelectedLine(true, 12);
    TFr_Data& view = *main->F_FData->Fr_Data1;
    ASSERT_TRUE(main->F_FData->isVisible());
    view.SG_List->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 2), true);
    const QString out = QString::fromStdString(dir.path("blank.wcf"));
    dialogs
        .answer_exec([&](QDialog& dialog) {
            auto& w = dynamic_cast<TF_MakeWater&>(dialog);
            EXPECT_EQ(&w, app->F_MakeWater.get());
            EXPECT_EQ(w.PD_Scattering->currentIndex(), 1);
            w.E_Temp->setText("17.5");
            w.B_OK->click();
        })
        .answer_save(out);
    view.B_SaveWater->click();
    VXH_Data blank_user;
    blank_user.load(cast.toStdString(), false);
    blank_user.load(out.toStdString(), true);
    EXPECT_EQ(blank_user.water_cal_temp, 17.5);
    ASSERT_TRUE(blank_user.water_loaded);
    ASSERT_EQ(blank_user.water_mean.a.size(), blank_user.a_wavelengths.size());
    EXPECT_NEAR(blank_user.water_mean.a[3], main->data->samples[12].a[3], 1e-9);
}

TEST_F(PostProcessTest, SaveWithCorrectionsUsesTheAcquisitionPanel) {
    start_post();
    open_data(cast);
    TFr_RealTime* rt = main->Fr_RealTime1;
    rt->E_Temp->setText("12.5");
    rt->CB_Temp->setChecked(true);
    rt->CB_Saln->setChecked(false);
    rt->CB_ScatCorr->setChecked(false);
    dialogs.answer_save(QString::fromStdString(dir.path("preview.dat")));
    main->commands->A_SaveWCorrections->trigger();
    EXPECT_EQ(dialogs.shown().back().detail, VELTRAX_SOURCE_DIR "/examples/cast1_previewcorrected.dat");
    EXPECT_TRUE(main->data->corrections.apply_temp);
    EXPECT_EQ(main->data->corrections.const_temp, 12.5);
    EXPECT_EQ(main->data->corrections.temp_source, vx::core::EnvSource::constant);
    EXPECT_FALSE(vxtest::read_file(dir.path("preview.dat")).empty());

    // The acquisition tab's scattering check and reference wavelength are taken too: the a
    // wavelength nearest the one typed.
    rt->CB_ScatCorr->setChecked(true);
    rt->E_ScatWL->setText("700");
    dialogs.answer_save(QString::fromStdString(dir.path("preview2.dat")));
    main->commands->A_SaveWCorrections->trigger();
    const VXH_Data& d = *main->data;
    EXPECT_TRUE(d.corrections.apply_scat);
    double nearest = d.a_wavelengths.front();
    for (const double wl : d.a_wavelengths)
        if (std::abs(wl - 700) < std::abs(nearest - 700)) nearest = wl;
    EXPECT_EQ(d.scat_ref_wl_a(), nearest);
    EXPECT_GT(std::abs(nearest - 715), 1.0);  // not the reference the tab started with
}

// The README's walk, then a water file made from a picked sample, cancelled and then saved: the
// data set's corrections and the panel's boxes are what they were, and Save writes the same file.
TEST_F(PostProcessTest, SavingAWaterFileLeavesTheCorrectionsAndTheirBoxesAsTheyWere) {
    start_post();
    open_data(cast);
    load_ctd(cast_ctd);
    choose(pp()->PD_ScatType, 1);  // baseline
    QTest::mouseClick(pp()->CB_ScatCorr, Qt::LeftButton);
    main->commands->M_WaterCorrections->trigger();
    dialogs.answer_open(water);
    QTest::mouseClick(pp()->B_LoadWater, Qt::LeftButton);
    const vx::core::CorrectionSettings settings = main->data->corrections;
    ASSERT_TRUE(settings.apply_water && settings.apply_temp && settings.apply_saln && settings.apply_scat);
    const auto boxes = panel_boxes();
    const std::string before = dir.path("before.dat");
    save_processed(before);
    EXPECT_EQ(status().toStdString(), "Saved " + before +
                                          ": 240 samples; temperature (CTD), salinity (CTD), water blank, scattering "
                                          "(baseline at " +
                                          QString::number(pp()->E_ScatWL->text().toDouble(), 'f', 1).toStdString() +
                                          " nm)");

    Q_EMIT time_view().iXYPlot1->point_clicked(0, 12);
    ASSERT_TRUE(main->F_FData->isVisible());
    selected().SG_List->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 2), true);
    dialogs.answer_exec(QDialog::Rejected);
    selected().B_SaveWater->click();
    EXPECT_EQ(main->data->corrections, settings);
    EXPECT_EQ(panel_boxes(), boxes);

    const std::string blank = dir.path("blank.wcf");
    script_water_file("18.5", blank);
    selected().B_SaveWater->click();
    EXPECT_EQ(main->data->corrections, settings);
    EXPECT_EQ(panel_boxes(), boxes);
    EXPECT_TRUE(status().startsWith(QString::fromStdString("Saved " + blank + ": water calibration at 18.5 \u00b0C")))
        << status().toStdString();

    const std::string after = dir.path("after.dat");
    save_processed(after);
    EXPECT_EQ(vxtest::read_lines(after)[12], "Temperature correction applied.");
    EXPECT_EQ(vxtest::read_file(after), vxtest::read_file(before));
}

// Cursors on samples 22 (10500 ms) and 39 (14750 ms), lines 23 and 40 as the window counts them:
// the list names both, and both are saved.
TEST_F(PostProcessTest, GrabSavesTheRangeItListsWithBothEnds) {
    start_post();
    open_data(cast);
    Plot& plot = *time_view().iXYPlot1;
    plot.set_cursor_pressed(true);
    // The samples lie 250 ms apart from 5000 ms on: 5000 + 22 * 250 = 10500 and 5000 + 39 * 250 =
    // 14750. Both cursors thus sit exactly on a sample, which puts the inclusion of the ends to
    // the test.
    plot.set_cursor_x(0, 10500);
    plot.set_cursor_x(1, 14750);
    QTest::mouseClick(time_view().B_Grab, Qt::LeftButton);
    ASSERT_EQ(selected().SG_List->item(0, 0)->text(), "Lines 23 - 40");
    selected().SG_List->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 2), true);

    const std::string excerpt = dir.path("excerpt.txt");
    dialogs.answer_save(QString::fromStdString(excerpt));
    selected().B_SaveSelected->click();
    VXH_Data back;
    back.load(excerpt, false);
    // Both ends count: 39 - 22 + 1 = 18.
    ASSERT_EQ(back.samples.size(), 18u);
    EXPECT_EQ(back.samples.front().time_ms, 10500);
    EXPECT_EQ(back.samples.back().time_ms, 14750);
    EXPECT_EQ(status().toStdString(), "Saved " + excerpt + ": 18 samples (Lines 23 - 40); no corrections");

    const std::string blank = dir.path("blank.wcf");
    script_water_file("18", blank);
    selected().B_SaveWater->click();
    VXH_Data with_blank;
    with_blank.load(cast.toStdString(), false);
    with_blank.load(blank, true);
    for (std::size_t k : {std::size_t{0}, std::size_t{40}}) {
        double sum = 0;
        // The bounds include sample 39, as the grabbed range does. A blank made from one sample
        // fewer would in general have another mean.
        for (std::size_t n = 22; n <= 39; ++n) sum += main->data->samples[n].a[k];
        EXPECT_NEAR(with_blank.water_mean.a[k], sum / 18, 1e-9) << k;
    }
}

// A profile in seconds against the cast's milliseconds: the program asks, and No leaves the data
// set and the panel as they were; Yes merges it all the same.
TEST_F(PostProcessTest, ACtdProfileOutsideTheDataTimesMergesOnlyWhenTheUserSaysSo) {
    start_post();
    open_data(cast);
    std::string seconds = "time_s,pres,temp,cond,saln\n";
    for (int k = 0; k <= 130; ++k) seconds += std::to_string(k * 0.5) + "," + std::to_string(k) + ",15,4,35\n";
    const QString ctd = QString::fromStdString(dir.write("seconds.csv", seconds));
    const auto boxes = panel_boxes();
    auto load_answering = [&](QMessageBox::StandardButton answer) {
        dialogs.answer_open(ctd);
        dialogs.answer_exec([](QDialog& d) { dynamic_cast<TF_LoadCTD&>(d).B_OK->click(); });
        dialogs.answer_message(answer);
        QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
    };
    load_answering(QMessageBox::No);
    const auto asked = dialogs.messages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "Only 0 of the 240 samples lie within the CTD file's time span; the others would get no CTD values.\n"
              "Data times: 5000 to 64750 ms.\n"
              "CTD times: 0 to 65.\n"
              "The CTD time must be on the meter's clock: in milliseconds, as the data's first column, or in seconds with "
                  "the time unit s.\n\n"
              "Merge anyway?");
    EXPECT_EQ(asked[0].caption, "CTD times do not match the data");
    EXPECT_EQ(asked[0].buttons, int(QMessageBox::Yes | QMessageBox::No));
    EXPECT_EQ(asked[0].default_button, int(QMessageBox::No));  // Enter does not merge
    EXPECT_FALSE(main->data->ctd_merged);
    EXPECT_TRUE(main->data->ctd_raw.records.empty());
    EXPECT_TRUE(pp()->E_CTDFile->text().isEmpty());
    EXPECT_EQ(panel_boxes(), boxes);
    EXPECT_TRUE(main->commands->A_Depth->isEnabled());  // as it was: the meter's own pressure

    dialogs.answer_open(ctd);
    dialogs.answer_exec([](QDialog& d) { dynamic_cast<TF_LoadCTD&>(d).B_OK->click(); });
    dialogs.answer_message(QMessageBox::Yes);
    dialogs.answer_message(QMessageBox::Ok);  // and then: no sample has CTD values
    QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
    EXPECT_TRUE(main->data->ctd_merged);
    EXPECT_EQ(main->data->ctd_raw.records.size(), 131u);
    EXPECT_EQ(pp()->E_CTDFile->text(), ctd);
    EXPECT_EQ(main->data->corrections.temp_source, vx::core::EnvSource::ctd);
    const auto warned = dialogs.messages();
    ASSERT_EQ(warned.size(), 3u);
    EXPECT_EQ(warned[2].caption, "CTD data outside the profile");
    EXPECT_EQ(warned[2].text.toStdString().rfind("240 of the 240 samples lie outside the CTD profile", 0), 0u);
    EXPECT_TRUE(std::isnan(main->data->ctd_per_sample.records[0].temperature));
}

// The CTD dialog lists the columns the file's header names and takes them by name, reads the
// time in the unit chosen, the bad flag given, and merges as chosen; the choices are kept.
TEST_F(PostProcessTest, TheCtdDialogTakesNamesTheTimeUnitTheBadFlagAndTheMerge) {
    start_post();
    open_data(cast);
    std::string cnv = "* converted\n# name 0 = timeS: Time [s]\n# name 1 = prDM: Pressure [db]\n"
                      "# name 2 = t090C: Temperature\n# name 3 = sal00: Salinity\n*END*\n";
    for (int k = 0; k <= 140; ++k)
        cnv += std::to_string(k * 0.5) + " " + std::to_string(k) + " " + (k == 20 ? "-99" : std::to_string(10 + k)) +
               " 35\n";
    const QString ctd = QString::fromStdString(dir.write("cast.cnv", cnv));
    QString listed;
    dialogs.answer_open(ctd);
    dialogs.answer_exec([&](QDialog& d) {
        auto& dlg = dynamic_cast<TF_LoadCTD&>(d);
        listed = dlg.L_Names->text();
        dlg.E_timecol->setText("timeS");
        dlg.E_prescol->setText("prDM");
        dlg.E_tempcol->setText("t090C");
        dlg.E_salncol->setText("4");
        dlg.PD_TimeUnit->setCurrentIndex(1);
        dlg.E_BadFlag->setText("-99");
        dlg.PD_Merge->setCurrentIndex(1);
        EXPECT_TRUE(dlg.E_MaxGap->isEnabled());
        dlg.E_MaxGap->setText("2");
        dlg.B_OK->click();
    });
    QTest::mouseClick(pp()->B_LoadCTD, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages()[0].text.toStdString();
    EXPECT_EQ(listed, "Columns: 1 timeS, 2 prDM, 3 t090C, 4 sal00");
    const VXH_Data& d = *main->data;
    ASSERT_TRUE(d.ctd_merged);
    EXPECT_EQ(d.ctd_raw.records[2].time, 1000);
    EXPECT_TRUE(std::isnan(d.ctd_raw.records[20].temperature));
    EXPECT_EQ(d.ctd_merge, vx::core::CtdMerge::linear);
    EXPECT_EQ(d.ctd_max_gap_ms, 2000);
    // The sample at 5250 ms lies between the records at 5000 and 5500: linear gives their mean.
    EXPECT_EQ(d.samples[1].time_ms, 5250);
    EXPECT_EQ(d.ctd_per_sample.records[1].temperature, 20.5);
    EXPECT_EQ(d.ctd_per_sample.records[1].pressure, 10.5);
    const reg& kept = *main->settings;
    EXPECT_TRUE(kept.ctd_time_seconds && kept.ctd_linear);
    EXPECT_EQ(kept.ctd_bad_flag, -99);
    EXPECT_EQ(kept.ctd_max_gap_s, 2);
    EXPECT_EQ(kept.ctd_time, 1);
    EXPECT_EQ(kept.ctd_saln, 4);
}

// A file of the wrong kind chosen as a CTD file or a water blank says what it is and what is
// wanted, and nothing is taken from it.
TEST_F(PostProcessTest, AFileOfTheWrongKindSaysSoAndIsNotTaken) {
    start_post();
    open_data(cast);
    // The table holds pointers to the panel's buttons, so it can be filled only once the window
    // exists.
    const struct {
        QPushButton* button;
        QString file;
        const char* text;
        const char* caption;
    } cases[] = {
        {pp()->B_LoadCTD, cast, "cast1.txt is not a CTD file: it is a data file of the vx meter.", "Not a CTD file"},
        {pp()->B_LoadWater, cast_ctd,
         "cast1_ctd.csv is not a water calibration file (.wcf) nor a data file of the meter, so it cannot be used as a "
         "water blank.",
         "Error loading file"},
    };
    for (const auto& c : cases) {
        // No column dialog is scripted for the CTD case: the file is refused before its columns
        // are asked for.
        dialogs.answer_open(c.file).answer_message(QMessageBox::Ok);
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().text, c.text);
        EXPECT_EQ(dialogs.messages().back().caption, c.caption);
    }
    // One message for each case, so neither refusal is reported twice.
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_FALSE(main->data->ctd_merged);
    EXPECT_TRUE(main->data->ctd_raw.records.empty());
    EXPECT_TRUE(pp()->E_CTDFile->text().isEmpty());
    EXPECT_FALSE(main->data->water_loaded);
    EXPECT_TRUE(pp()->E_Water->text().isEmpty());
}

// A file of a header alone loads, and says so; nothing is then offered to save.
TEST_F(PostProcessTest, AHeaderOnlyFileLoadsAndSaysItHoldsNoSamples) {
    start_post();
    const std::string text = vxtest::read_file(cast.toStdString());
    // Up to and with the column labels.
    const std::size_t labels = text.find("\nTime(ms)");
    ASSERT_NE(labels, std::string::npos);
    const QString header_only =
        QString::fromStdString(dir.write("header.txt", text.substr(0, text.find('\n', labels + 1) + 1)));
    dialogs.answer_open(header_only).answer_message(QMessageBox::Ok);
    QTest::mouseClick(pp()->B_OpenVXH, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, header_only + " holds no samples: it has a header but no data lines.");
    EXPECT_EQ(dialogs.messages()[0].caption, "No samples");
    EXPECT_TRUE(main->work.holds_data());
    EXPECT_EQ(main->data->a_wavelengths.size(), 86u);
    EXPECT_EQ(main->windowTitle(), header_only);

    EXPECT_FALSE(pp()->B_Save->isEnabled());
    EXPECT_FALSE(pp()->B_SaveBinned->isEnabled());
    QTest::mouseClick(pp()->B_Save, Qt::LeftButton);  // and no dialog opens
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

// Save and Save Binned are offered exactly when there are samples to save and no run goes on;
// the status bar speaks of the file shown, not of the one before.
TEST_F(PostProcessTest, SavesAreOfferedWithSamplesAndTheStatusBarFollowsTheFile) {
    start_post();
    const auto offered = [&] { return std::make_pair(pp()->B_Save->isEnabled(), pp()->B_SaveBinned->isEnabled()); };
    EXPECT_EQ(offered(), std::make_pair(false, false));
    open_data(cast);
    EXPECT_EQ(offered(), std::make_pair(true, true));
    EXPECT_EQ(status(), "Opened " + cast + ": 240 samples");
    save_processed(dir.path("first.dat"));
    EXPECT_TRUE(status().startsWith(QString::fromStdString("Saved " + dir.path("first.dat"))));
    const QString nine = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/nine1.txt");
    open_data(nine);
    EXPECT_TRUE(status().startsWith("Opened " + nine + ": ")) << status().toStdString();
    // A failed load leaves the file, its offers and its status as they were.
    const QString shown = status();
    dialogs.answer_open(QString::fromStdString(dir.write("junk.txt", "neither\n"))).answer_message(QMessageBox::Ok);
    QTest::mouseClick(pp()->B_OpenVXH, Qt::LeftButton);
    EXPECT_EQ(status(), shown);
    EXPECT_EQ(offered(), std::make_pair(true, true));
}

// A processed file records no scattering reference: the program's panel gives it 715 nm, and
// the command line without --scat-wl writes the same file. Its values are corrected already, so
// neither corrects them again, nor says it did.
TEST_F(PostProcessTest, AProcessedFileSavesAsTheCommandLineWritesIt) {
    start_post();
    const std::string processed = dir.path("once.dat");
    {
        VXH_Data d;
        d.load(cast.toStdString(), false);
        d.write_processed(processed, true, false);
    }
    open_data(QString::fromStdString(processed));
    // The constants the command line writes when it is given none.
    pp()->E_Temp->setText("0");
    pp()->E_Saln->setText("0");
    choose(pp()->PD_ScatType, 1);  // baseline
    QTest::mouseClick(pp()->CB_ScatCorr, Qt::LeftButton);
    const std::string out = dir.path("panel.dat");
    save_processed(out);

    const std::string cli_out = dir.path("cli.dat");
    const std::string cmd = std::string(VELTRAX_CLI) + " process '" + processed + "' -o '" + cli_out +
                            "' --scat baseline > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(vxtest::read_lines(cli_out)[15], vxtest::read_lines(out)[15]);
    const auto once = vxtest::read_lines(processed), saved = vxtest::read_lines(out);
    ASSERT_EQ(saved.size(), once.size());
    for (std::size_t k = 4; k < once.size(); ++k) EXPECT_EQ(saved[k], once[k]) << k;
    EXPECT_TRUE(vxtest::read_file(out) == vxtest::read_file(cli_out));
}

// A processed file and a binned one, opened in the program and saved again (Save, Save Selected
// Range, Save Binned...), keep their columns and their header's record, adding what the save did.
TEST_F(PostProcessTest, AProcessedOrBinnedFileSavedAgainKeepsItsColumnsAndHistory) {
    const std::string raw = dir.path("cast.txt"), ctd = dir.path("cast.ctd"), proc = dir.path("proc.dat"),
                      binned = dir.path("binned.dat"), direct = dir.path("direct.dat");
    vx::synth::Cast synth_cast;
    synth_cast.duration_s = 120;
    synth_cast.max_pressure = 30;
    vx::synth::write_instrument_file(raw, vx::synth::hyperspectral_meter(24), synth_cast, 480, 4.0, 3);
    vx::synth::write_ctd_file(ctd, synth_cast, 2.0, 4);
    const vx::core::BinOptions by{vx::core::BinOptions::By::pressure, 2.0, vx::core::BinOptions::Stat::median};
    {
        VXH_Data d;
        d.load(raw, false);
        d.ctd_raw.load_ctd(ctd, 1, 3, 5, 2);
        d.ctd_lag_ms = 400.0;
        d.merge_ctd();
        d.corrections.apply_temp = d.corrections.apply_saln = true;
        d.corrections.temp_source = d.corrections.saln_source = vx::core::EnvSource::ctd;
        const vx::core::QcResult qc = vx::core::run_qc(d);
        d.write_processed(proc, true, false, {}, &qc);
        vx::core::write_binned(d, binned, by, vx::core::CastChoice::down);
        vx::core::write_binned(d, direct, by, vx::core::CastChoice::up);
    }
    const auto was = vxtest::read_lines(proc);
    auto same_but_line4 = [](const std::string& from, const std::string& saved) {
        const auto a = vxtest::read_lines(from), b = vxtest::read_lines(saved);
        ASSERT_EQ(b.size(), a.size()) << saved;
        EXPECT_EQ(b[3], a[3] + "; saved again from " + from);
        for (std::size_t k = 0; k < a.size(); ++k)
            if (k != 3) {
                EXPECT_EQ(b[k], a[k]) << saved << " line " << k + 1;
            }
    };
    start_post();
    for (const std::string& in : {proc, binned}) {
        open_data(QString::fromStdString(in));
        ASSERT_TRUE(main->data->is_processed);
        const std::string out = in + ".saved";
        save_processed(out);
        same_but_line4(in, out);
    }

    open_data(QString::fromStdString(proc));
    app->plot_host->ShowSelectedLine(true, 7);
    selected().SG_List->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 2), true);
    const std::string chosen = dir.path("chosen.dat");
    dialogs.answer_save(QString::fromStdString(chosen));
    selected().B_SaveSelected->click();
    const auto c = vxtest::read_lines(chosen);
    ASSERT_EQ(c.size(), 22u);
    for (std::size_t k : {4, 6, 8, 10, 11, 12, 20}) EXPECT_EQ(c[k], was[k]) << "line " << k + 1;
    EXPECT_EQ(c[21], was[21 + 7]);

    // The up cast binned from the processed file is the one binned from its source.
    const std::string rebinned = dir.path("rebinned.dat");
    dialogs.answer_exec([](QDialog& dialog) {
        auto& dlg = dynamic_cast<TF_SaveBinned&>(dialog);
        dlg.PD_By->setCurrentIndex(TF_SaveBinned::by_depth);
        dlg.E_Size->setText("2");
        dlg.PD_Cast->setCurrentText("Up cast");
        dlg.B_OK->click();
    });
    dialogs.answer_save(QString::fromStdString(rebinned));
    QTest::mouseClick(pp()->B_SaveBinned, Qt::LeftButton);
    const auto want = vxtest::read_lines(direct), got = vxtest::read_lines(rebinned);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[3], was[3] + "; saved again from " + proc);
    EXPECT_EQ(got[7], vx::core::binning_text(by, vx::core::CastChoice::up, "rebinned_sd.dat"));
    for (std::size_t k : {4, 6, 8, 10, 11, 12, 13}) EXPECT_EQ(got[k], want[k]) << "line " << k + 1;
    // After the columns of the source's bins, the processed file's flags, as the bins' flags.
    EXPECT_TRUE(QString::fromStdString(got[20]).startsWith(QString::fromStdString(want[20]) + "qc_flag\t"));
    // The processed file holds ten digits of each value: a median of two of them may differ in the last.
    for (std::size_t k = 21; k < got.size(); ++k) {
        const QStringList a = QString::fromStdString(want[k]).split('\t', Qt::SkipEmptyParts),
                          b = QString::fromStdString(got[k]).split('\t', Qt::SkipEmptyParts);
        ASSERT_EQ(b.size(), a.size() + 1 + static_cast<qsizetype>(vx::core::qc_test_count)) << "line " << k + 1;
        for (qsizetype v = 0; v < a.size(); ++v) {
            const double x = a[v].toDouble(), y = b[v].toDouble();
            if (std::isnan(x)) EXPECT_TRUE(std::isnan(y)) << "line " << k + 1;
            else EXPECT_NEAR(y, x, 1e-9 * (1 + std::fabs(x))) << "line " << k + 1 << " column " << v;
        }
    }
}

// "Dataset information": lines that read are kept in the settings and go into every NetCDF file
// saved from then on; a line that does not read is named and nothing is kept.
TEST_F(PostProcessTest, DatasetInformationIsKeptAndGoesIntoTheNetcdfFilesSaved) {
    start_post();
    const std::string lines = "# cruise FJ27\ntitle = Station 12, cast 3\ninstitution = Brenvik Marine Lab\n";
    std::string kept_after_bad_line = "unset";
    dialogs
        .answer_exec([&](QDialog& d) {
            auto& info = dynamic_cast<TF_DatasetInfo&>(d);
            EXPECT_EQ(info.E_Attributes->toPlainText(), "");
            info.E_Attributes->setPlainText(QStringLiteral("title = Station 12\nno value here"));
            info.B_OK->click();
            kept_after_bad_line = main->settings->dataset_info;
            info.E_Attributes->setPlainText(QString::fromStdString(lines));
            info.B_OK->click();
        })
        .answer_message(QMessageBox::Ok);
    main->commands->M_DatasetInfo->trigger();
    EXPECT_EQ(kept_after_bad_line, "");
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text,
              "Dataset information, line 2: expected key = value, found \"no value here\".");
    EXPECT_EQ(main->settings->dataset_info, lines);
    EXPECT_EQ(store->value("dataset_info").toString().toStdString(), lines);

    open_data(cast);
    const std::string nc = dir.path("cast1.nc"), text = dir.path("cast1.dat");
    save_processed(nc);
    vxtest::NcRead f(nc);
    EXPECT_EQ(f.text(nullptr, "title"), "Station 12, cast 3");
    EXPECT_EQ(f.text(nullptr, "institution"), "Brenvik Marine Lab");
    EXPECT_EQ(f.text(nullptr, "Conventions"), "CF-1.8, ACDD-1.3");

    // Shown again as kept; Cancel changes nothing.
    dialogs.answer_exec([&](QDialog& d) {
        auto& info = dynamic_cast<TF_DatasetInfo&>(d);
        EXPECT_EQ(info.E_Attributes->toPlainText().toStdString(), lines);
        info.E_Attributes->setPlainText(QStringLiteral("title = other"));
        info.B_Cancel->click();
    });
    main->commands->M_DatasetInfo->trigger();
    EXPECT_EQ(main->settings->dataset_info, lines);
}

}  // namespace

// "Quality flags" writes the flags after the data as the command line's --qc does, with the
// default thresholds or a file of its own, and the settings keep the choice and the file.
TEST_F(PostProcessTest, QualityFlagsSaveAsTheCommandLineWritesThem) {
    start_post();
    open_data(cast);
    ASSERT_TRUE(main->work.holds_data());
    const std::string thresholds = dir.path("thresholds.txt");
    std::ofstream(thresholds) << "# tighter than the defaults\nspike_suspect = 0.001\nflat_suspect = 2\n";
    // The constants the command line writes when it is given none.
    pp()->E_Temp->setText("0");
    pp()->E_Saln->setText("0");
    QTest::mouseClick(pp()->CB_QC, Qt::LeftButton);
    ASSERT_TRUE(main->settings->qc_flags);
    const struct {
        const char* name;
        std::string file;  // empty: the defaults
    } cases[] = {{"defaults", ""}, {"file", thresholds}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.empty()) {
            pp()->E_QcConfig->setText(QString());
            Q_EMIT pp()->E_QcConfig->editingFinished();
        } else {
            dialogs.answer_open(QString::fromStdString(c.file));
            QTest::mouseClick(pp()->B_QcConfig, Qt::LeftButton);
        }
        EXPECT_EQ(main->settings->qc_config, c.file);
        const std::string out = dir.path(std::string("panel_") + c.name + ".dat");
        save_processed(out);
        const std::string cli_out = dir.path(std::string("cli_") + c.name + ".dat");
        std::vector<std::string> args = {"process", cast.toStdString(), "-o", cli_out, "--qc"};
        if (!c.file.empty()) args.insert(args.end(), {"--qc-config", c.file});
        const auto run = vxtest::run_command(dir, VELTRAX_CLI, args);
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string written = vxtest::read_file(out);
        EXPECT_NE(written.find("qc_flag"), std::string::npos);
        EXPECT_TRUE(written == vxtest::read_file(cli_out));
    }
    // The two thresholds differ, and so do the flags they give.
    EXPECT_NE(vxtest::read_file(dir.path("panel_defaults.dat")), vxtest::read_file(dir.path("panel_file.dat")));

    // NetCDF carries them as flag variables.
    const std::string nc = dir.path("panel.nc");
    save_processed(nc);
    EXPECT_EQ(vxtest::NcRead(nc).ints("qc_flag").size(), main->data->samples.size());

    // Unchecked, the save is the one without flags.
    QTest::mouseClick(pp()->CB_QC, Qt::LeftButton);
    EXPECT_FALSE(main->settings->qc_flags);
    const std::string plain = dir.path("plain.dat");
    save_processed(plain);
    EXPECT_EQ(vxtest::read_file(plain).find("qc_flag"), std::string::npos);
}

TEST_F(PostProcessTest, ABadThresholdsFileIsShownAndNothingIsSaved) {
    start_post();
    open_data(cast);
    const std::string thresholds = dir.path("bad.txt");
    std::ofstream(thresholds) << "spike_suspect = lots\n";
    QTest::mouseClick(pp()->CB_QC, Qt::LeftButton);
    pp()->E_QcConfig->setText(QString::fromStdString(thresholds));
    Q_EMIT pp()->E_QcConfig->editingFinished();
    const std::string out = dir.path("panel.dat");
    dialogs.answer_save(QString::fromStdString(out)).answer_message(QMessageBox::Ok);
    QTest::mouseClick(pp()->B_Save, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(dialogs.shown().back().text.contains(QString::fromStdString(thresholds)))
        << dialogs.shown().back().text.toStdString();
}

// With "Quality flags" ticked, the time and depth views draw the points of flagged samples in
// their flag's colour over a and c: a sample whose a the meter cannot measure takes the fail
// colour, samples that pass have no flag point, and each view's own box takes them away.
TEST_F(PostProcessTest, TheViewsColourFlaggedPointsAndTheirBoxHidesThem) {
    start_post();
    // Sample 100 with an a the meter cannot give.
    constexpr int faulty = 100;
    std::string text;
    int data_line = -1;
    for (const std::string& line : vxtest::read_lines(cast.toStdString())) {
        std::string l = line;
        if (data_line >= 0 && data_line++ == faulty) {
            const std::size_t start = l.find('\t') + 1;
            l.replace(start, l.find('\t', start) - start, "60");
        }
        if (l.rfind("Time(ms)", 0) == 0) data_line = 0;
        text += l + "\n";
    }
    open_data(QString::fromStdString(dir.write("faulty.txt", text)));
    ASSERT_TRUE(main->commands->A_Depth->isEnabled());
    main->commands->A_Depth->trigger();
    auto* depth = qobject_cast<TFr_Depth*>(main->plot_registry->views.back());
    ASSERT_NE(depth, nullptr);
    const std::pair<const char*, WavelengthFrame*> views[] = {{"time", &time_view()}, {"depth", depth}};
    for (const auto& [name, view] : views) EXPECT_FALSE(view->CB_Flags->isEnabled()) << name;

    QTest::mouseClick(pp()->CB_QC, Qt::LeftButton);
    const vx::core::QcResult expected = vx::core::run_qc(*main->data);
    ASSERT_EQ(expected.aggregate[faulty], vx::core::QcFlag::fail);
    // The samples a channel draws a point for.
    const auto drawn = [](Plot& plot, int ch) {
        std::vector<int> out;
        for (int s = 0; s < plot.point_count(ch); ++s)
            if (const auto p = plot.sample_point(ch, s); p && std::isfinite(p->first) && std::isfinite(p->second))
                out.push_back(s);
        return out;
    };
    for (const auto& [name, view] : views) {
        SCOPED_TRACE(name);
        Plot& plot = *view->iXYPlot1;
        ASSERT_TRUE(view->CB_Flags->isEnabled());
        ASSERT_TRUE(view->CB_Flags->isChecked());
        const int fail_a = WavelengthFrame::flag_channel(1, false);
        // Colours of their own, apart from those of a and c.
        EXPECT_EQ(plot.channel_colour(fail_a), QColor(230, 0, 230));
        for (std::size_t f = 0; f < WavelengthFrame::shown_flags.size(); ++f)
            for (const int ch : {0, 1})
                EXPECT_NE(plot.channel_colour(WavelengthFrame::flag_channel(f, false)), plot.channel_colour(ch));
        EXPECT_EQ(plot.sample_point(fail_a, faulty), plot.sample_point(0, faulty));
        EXPECT_EQ(plot.sample_point(fail_a + 1, faulty), plot.sample_point(1, faulty));
        // Every drawn a point of a flagged sample, and no other, has its flag's point.
        for (std::size_t f = 0; f < WavelengthFrame::shown_flags.size(); ++f) {
            std::vector<int> flagged;
            for (const int n : drawn(plot, 0))
                if (expected.aggregate[std::size_t(n)] == WavelengthFrame::shown_flags[f]) flagged.push_back(n);
            EXPECT_EQ(drawn(plot, WavelengthFrame::flag_channel(f, false)), flagged) << "flag " << f;
        }

        view->CB_Flags->click();
        for (std::size_t f = 0; f < WavelengthFrame::shown_flags.size(); ++f)
            for (const bool c : {false, true}) EXPECT_TRUE(drawn(plot, WavelengthFrame::flag_channel(f, c)).empty());
        EXPECT_TRUE(plot.sample_point(0, faulty).has_value());  // the value itself stays
        view->CB_Flags->click();
        EXPECT_EQ(plot.sample_point(fail_a, faulty), plot.sample_point(0, faulty));
    }

    // Unticked on the tab, the flags go from every view.
    QTest::mouseClick(pp()->CB_QC, Qt::LeftButton);
    for (const auto& [name, view] : views) {
        EXPECT_FALSE(view->CB_Flags->isEnabled()) << name;
        EXPECT_TRUE(drawn(*view->iXYPlot1, WavelengthFrame::flag_channel(1, false)).empty()) << name;
    }
}

// "Plot:" puts a product of each sample in place of a and c, against time or pressure, and
// "a and c" brings them back.
TEST_F(PostProcessTest, TheViewsPlotAProductInPlaceOfAAndC) {
    start_post();
    open_data(cast);
    main->commands->A_Depth->trigger();
    auto* depth = qobject_cast<TFr_Depth*>(main->plot_registry->views.back());
    ASSERT_NE(depth, nullptr);
    const VXH_Data& d = *main->data;
    const std::pair<const char*, WavelengthFrame*> views[] = {{"time", &time_view()}, {"depth", depth}};
    using Points = std::vector<std::pair<double, double>>;
    const auto points = [](Plot& plot, int ch) {
        Points out;
        for (int n = 0; n < plot.point_count(ch); ++n)
            if (const auto p = plot.sample_point(ch, n)) out.push_back(*p);
        return out;
    };
    const struct {
        int item;
        const char* label;
        bool vx::core::ProductChoice::*product;
    } cases[] = {{1, "chl_lh (mg m-3)", &vx::core::ProductChoice::chl_lh},
                 {2, "gamma", &vx::core::ProductChoice::gamma},
                 {3, "poc (mg m-3)", &vx::core::ProductChoice::poc}};
    for (const auto& [name, view] : views) {
        Plot& plot = *view->iXYPlot1;
        const auto a_points = points(plot, 0);
        ASSERT_EQ(a_points.size(), d.samples.size()) << name;
        const bool against_time = view == &time_view();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.label);
            choose(view->PD_Product, c.item);
            vx::core::ProductChoice choice;
            choice.*c.product = true;
            const std::vector<double> values = vx::core::products_of(d, choice).values.front();
            Points expected;
            for (std::size_t n = 0; n < d.samples.size(); ++n) {
                const double where = against_time ? d.samples[n].time_ms : d.sample_pressures()->records[n].pressure;
                expected.push_back(against_time ? std::pair{where, values[n]} : std::pair{values[n], where});
            }
            // A product that is not a number (chl_lh of a negative line height) is no point.
            const auto drawn = points(plot, WavelengthFrame::product_channel);
            ASSERT_EQ(drawn.size(), expected.size());
            std::size_t numbers = 0;
            for (std::size_t n = 0; n < drawn.size(); ++n) {
                const double v = against_time ? expected[n].second : expected[n].first;
                if (std::isnan(v)) continue;
                ++numbers;
                EXPECT_EQ(drawn[n], expected[n]) << "sample " << n;
            }
            EXPECT_GT(numbers, d.samples.size() / 2);
            EXPECT_EQ(plot.point_count(0), 0);
            EXPECT_EQ(plot.point_count(1), 0);
            EXPECT_TRUE(plot.in_legend(WavelengthFrame::product_channel));
            EXPECT_EQ(plot.channel_title(WavelengthFrame::product_channel), c.label);
            EXPECT_EQ(plot.axis_label(against_time ? Plot::Axis::y : Plot::Axis::x), c.label);
        }
        choose(view->PD_Product, 0);
        EXPECT_EQ(points(plot, 0), a_points) << name;
        EXPECT_EQ(plot.point_count(WavelengthFrame::product_channel), 0) << name;
    }
}

namespace {

// A workspace whose settings are read, as the program starts, from a file of these lines (and
// the CTD columns every stored file has).
struct StoredWorkspace {
    explicit StoredWorkspace(const std::string& lines)
        : store(QString::fromStdString(
                    dir.write("stored.ini", "[General]\nctd_time=1\nctd_pres=2\nctd_temp=3\nctd_saln=5\n" + lines)),
                QSettings::IniFormat) {
        work.settings = std::make_unique<reg>(&store);
        work.settings->load();
    }
    vxtest::TempDir dir;
    QSettings store;
    vx::app::Workspace work;
};

// "Quality flags" needs no window: the stored choice and file are what the panel is told to
// show, and what the user then does with the panel's choice is stored.
TEST(QualityFlagsAlone, ShowTheStoredChoiceAndStoreTheUsersEdits) {
    StoredWorkspace stored("qc_flags=1\nqc_config=/m/t.txt\n");
    vx::app::Workspace& work = stored.work;
    QStringList failures;
    ScriptedDialogs dialogs([&failures](const QString& text) { failures << text; });
    vx::app::PostProcessPanel panel;
    QualityFlags flags(work, dialogs, panel);
    flags.connect_controls();
    int redraws = 0;
    flags.changed = [&redraws] { ++redraws; };
    // What a window does: shows it, and its controls then hold it.
    std::vector<std::pair<bool, QString>> shown;
    QObject::connect(&panel, &vx::app::PostProcessPanel::qualityFlagsShown, &panel, [&](bool on, const QString& file) {
        shown.emplace_back(on, file);
        panel.choices.quality_flags = on;
        panel.choices.thresholds_file = file;
    });

    flags.show_stored();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back(), std::make_pair(true, QStringLiteral("/m/t.txt")));
    EXPECT_TRUE(flags.on());
    EXPECT_EQ(flags.config_file(), "/m/t.txt");

    // The user clears the box: stored, and the views draw again.
    panel.choices.quality_flags = false;
    panel.quality_flags_edited();
    EXPECT_FALSE(flags.on());
    EXPECT_FALSE(work.settings->qc_flags);
    EXPECT_EQ(redraws, 1);

    // "Thresholds...": the file chosen is shown beside the box as it stands, and stored.
    dialogs.answer_open(QStringLiteral("/m/other.txt"));
    panel.ask_thresholds_file();
    EXPECT_EQ(shown.back(), std::make_pair(false, QStringLiteral("/m/other.txt")));
    EXPECT_EQ(work.settings->qc_config, "/m/other.txt");
    EXPECT_EQ(flags.config_file(), "/m/other.txt");
    EXPECT_EQ(redraws, 2);
    dialogs.verify();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

}  // namespace

namespace {

// "POC slope" needs no window either: the stored slope is the one in use from the start, and a
// slope the user leaves in the field is stored and drawn.
TEST(ProductConstantsAlone, TheStoredSlopeIsInUseAndAnEditIsStored) {
    StoredWorkspace stored("poc_slope=612.5\n");
    vx::app::Workspace& work = stored.work;
    ScriptedDialogs dialogs([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    vx::app::PostProcessPanel panel;
    ProductConstants constants(work, dialogs, panel);
    constants.connect_controls();
    int redraws = 0;
    constants.changed = [&redraws] { ++redraws; };
    std::vector<double> shown;
    QObject::connect(&panel, &vx::app::PostProcessPanel::pocSlopeShown, &panel, [&](double s) { shown.push_back(s); });

    constants.show_stored();
    EXPECT_EQ(shown, std::vector<double>{612.5});
    EXPECT_EQ(constants.poc_slope(), 612.5);
    EXPECT_EQ(redraws, 0);  // showing the stored slope changes nothing

    panel.choices.poc_slope = 450;
    panel.poc_slope_edited(450);
    EXPECT_EQ(constants.poc_slope(), 450);
    EXPECT_EQ(work.settings->poc_slope, 450);
    EXPECT_EQ(redraws, 1);

    // A slope chosen elsewhere (the underway dialog) is shown, in use and stored.
    constants.set_poc_slope(500);
    EXPECT_EQ(shown.back(), 500);
    EXPECT_EQ(constants.poc_slope(), 500);
    EXPECT_EQ(work.settings->poc_slope, 500);
}

}  // namespace
