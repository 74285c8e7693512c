#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <QFileInfo>

#include "plot_window.h"
#include "plot_windows.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "settings.h"
#include "shell_support.h"

namespace {

const char kAllIntegers[] = "ctd_time=1\nctd_pres=2\nctd_temp=3\nctd_saln=5\n";

struct StartCase {
    const char* name;
    std::string settings;
    int tab;
    int port;
    QString device;
};

class StartWithSettings : public ShellTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartWithSettings, ControlsShowTheStoredValuesAndNothingIsWritten) {
    const StartCase& c = GetParam();
    start(c.settings);
    EXPECT_EQ(main->PageControl1->currentIndex(), c.tab);
    EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), c.port);
    EXPECT_EQ(main->Fr_RealTime1->E_CommPort->text(), QString::number(c.port));
    EXPECT_EQ(main->Fr_RealTime1->E_Device->text(), c.device);
    EXPECT_FALSE(main->commands->M_AutoTemp->isChecked());  // whatever was stored
    EXPECT_EQ(main->Fr_RealTime1->PD_ScatType->currentIndex(), 1);
    if (c.settings.empty()) {
        EXPECT_TRUE(store->allKeys().isEmpty()) << "start-up wrote the settings";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartWithSettings,
    ::testing::Values(StartCase{"first_run", "", 0, 1, ""},
                      StartCase{"stored", std::string(kAllIntegers) + "commport=7\ntab_index=1\nautotemp=1\ndevfile=/m/a.dev\n",
                                1, 7, "/m/a.dev"},
                      StartCase{"port_beyond_range_is_clamped", std::string(kAllIntegers) + "commport=300\n", 0, 255, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ShellTest, TabPortAndDeviceChangesAreSaved) {
    start();
    click_tab(TF_Main::tab_post_processing);
    EXPECT_EQ(store->value("tab_index").toInt(), 1);

    click_tab(TF_Main::tab_acquisition);
    QTest::mouseClick(main->Fr_RealTime1->UD_Port->up_button(), Qt::LeftButton);
    EXPECT_EQ(store->value("commport").toInt(), 2);
    EXPECT_EQ(main->Fr_RealTime1->E_CommPort->text(), "2");

    dialogs.answer_open(std::nullopt).answer_open(QStringLiteral("/meters/vxh.dev"));
    QTest::mouseClick(main->Fr_RealTime1->B_Device, Qt::LeftButton);  // cancelled: nothing changes
    EXPECT_EQ(main->Fr_RealTime1->E_Device->text(), "");
    QTest::mouseClick(main->Fr_RealTime1->B_Device, Qt::LeftButton);
    EXPECT_EQ(main->Fr_RealTime1->E_Device->text(), "/meters/vxh.dev");
    EXPECT_EQ(store->value("devfile").toString(), "/meters/vxh.dev");
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].text, "Choose Device File");
    EXPECT_EQ(dialogs.shown()[1].caption, "Device Files (*.DEV);;All Files (*.*)");
}

TEST_F(ShellTest, ATypedPortNumberIsCheckedAndKept) {
    start();
    QLineEdit* edit = main->Fr_RealTime1->E_CommPort;
    for (const char* typed : {"abc", "-5", "256", "2.5", ""}) {
        SCOPED_TRACE(typed);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        if (*typed == '\0') QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), 1);
        EXPECT_TRUE(edit->property("invalid").toBool());
        EXPECT_TRUE(edit->toolTip().contains("0 to 255")) << edit->toolTip().toStdString();
        EXPECT_FALSE(store->contains("commport"));
    }
    edit->selectAll();
    QTest::keyClicks(edit, "12");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->property("invalid").toBool());
    EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), 12);
    EXPECT_EQ(store->value("commport").toInt(), 12);
    // The arrows go on from the number typed.
    QTest::mouseClick(main->Fr_RealTime1->UD_Port->up_button(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "13");
    EXPECT_EQ(store->value("commport").toInt(), 13);
}

TEST_F(ShellTest, TheNextRunStartsOnTheSavedTab) {
    const std::string path = dir.path("kept.ini");
    {
        QSettings kept(QString::fromStdString(path), QSettings::IniFormat);
        set_default_dialogs(&dialogs);
        auto first = build_application(dialogs, &kept);
        first->F_Main->FormActivate();
        first->F_Main->PageControl1->setCurrentIndex(TF_Main::tab_post_processing);
        first->F_Main->Fr_RealTime1->UD_Port->click(UpDown::Button::up);
    }
    QSettings kept(QString::fromStdString(path), QSettings::IniFormat);
    auto second = build_application(dialogs, &kept);
    second->F_Main->FormActivate();
    EXPECT_EQ(second->F_Main->PageControl1->currentIndex(), TF_Main::tab_post_processing);
    EXPECT_EQ(second->F_Main->Fr_RealTime1->UD_Port->position(), 2);
}

// What works on a loaded file waits for one: off at start (a trigger then does nothing and asks
// nothing), on once Ctrl+O has loaded a file, and then each does its work. Buttons and menu items
// follow their command's state, whichever changes it.
TEST_F(ShellTest, CommandsOnALoadedFileWaitForOneAndThenDoTheirWork) {
    start();
    MainCommands& c = *main->commands;
    TFr_PostProcess* pp = main->Fr_PostProcess1;
    const std::vector<QAction*> need_file = {c.A_LoadCTD, c.A_Depth};
    for (QAction* a : need_file) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
    }
    EXPECT_FALSE(main->B_Depth->isEnabled());
    EXPECT_FALSE(pp->B_LoadCTD->isEnabled());
    EXPECT_FALSE(pp->B_Save->isEnabled());
    EXPECT_FALSE(pp->B_SaveBinned->isEnabled());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(main->plot_registry->plot_windows.empty());

    // Ctrl+O asks for the file and loads it.
    click_tab(TF_Main::tab_post_processing);
    dialogs.answer_open(QStringLiteral(VELTRAX_SOURCE_DIR "/examples/cast1.txt"));
    QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(main->data->samples.size(), 240u);
    for (QAction* a : need_file) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(main->B_Depth->isEnabled());
    EXPECT_TRUE(pp->B_LoadCTD->isEnabled());
    EXPECT_TRUE(pp->B_Save->isEnabled());
    EXPECT_TRUE(pp->B_SaveBinned->isEnabled());
    // The depth plot draws the meter's own pressures.
    QTest::mouseClick(main->B_Depth, Qt::LeftButton);
    ASSERT_EQ(main->plot_registry->plot_windows.size(), 1u);
    EXPECT_FALSE(main->plot_registry->plot_windows[0]->isHidden());

    // F2 stops only a run: without one it does nothing. A command's state moves its button and
    // its menu item with it.
    QSignalSpy stops(c.A_Stop, &QAction::triggered);
    QTest::keyClick(main, Qt::Key_F2);
    EXPECT_EQ(stops.count(), 0);
    c.A_Stop->setEnabled(true);
    c.A_Start->setEnabled(false);
    EXPECT_TRUE(main->Fr_RealTime1->B_Stop->isEnabled());
    EXPECT_TRUE(c.M_Stop->isEnabled());
    EXPECT_FALSE(main->Fr_RealTime1->B_Start->isEnabled());
    EXPECT_FALSE(c.M_Start->isEnabled());
    QTest::keyClick(main, Qt::Key_F2);
    EXPECT_EQ(stops.count(), 1);

    c.M_OpenData->showStatusText(main);
    EXPECT_EQ(main->statusBar()->currentMessage(), "Open a file");
}

TEST_F(ShellTest, NoShortcutTakesAStandardEditingKey) {
    start();
    QSignalSpy ended(main, &TF_Main::endRequested);
    QLineEdit* edit = main->Fr_RealTime1->E_Device;
    edit->setFocus();
    QTest::keyClicks(edit, "/m/a.dev");
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "");  // cut
    EXPECT_EQ(ended.count(), 0);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "/m/a.dev");
    for (QAction* a : main->findChildren<QAction*>()) {
        if (a->shortcut().isEmpty()) continue;
        for (QKeySequence::StandardKey key : {QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
                                              QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
                                              QKeySequence::Delete})
            EXPECT_FALSE(QKeySequence::keyBindings(key).contains(a->shortcut()))
                << a->objectName().toStdString() << " " << a->shortcut().toString().toStdString();
    }
    QTest::keyClick(main, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(ShellTest, MainWindowLayout) {
    start();
    EXPECT_EQ(main->windowTitle(), "Veltrax");
    EXPECT_EQ(main->PageControl1->tabText(0), "Data Acquisition");
    EXPECT_EQ(main->PageControl1->tabText(1), "Post Processing");
    // The acquisition's tick every 100 ms, off until a run starts; the clock's every second.
    EXPECT_EQ(main->Timer1->interval(), 100);
    EXPECT_FALSE(main->Timer1->isActive());
    EXPECT_EQ(main->Timer2->interval(), 1000);
    EXPECT_TRUE(main->Timer2->isActive());
}

struct ControlCase {
    const char* name;
    QString text;  // caption, edit text or group title
    bool hidden;
};

QString text_of(QObject* o) {
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    return o->property("text").toString();
}

void expect_controls(QWidget* frame, std::initializer_list<ControlCase> cases) {
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = frame->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(text_of(w), c.text);
        EXPECT_EQ(w->isHidden(), c.hidden);
    }
}

TEST_F(ShellTest, PanelControlsStartWithTheirCaptionsValuesAndVisibility) {
    start();
    expect_controls(main->Fr_RealTime1,
                    {{"L_CommPort", "Com Port", false}, {"E_CommPort", "1", false}, {"L_Device", "Device File", false},
                     {"B_Device", "Select Device File", false}, {"E_Device", "", false},
                     {"GroupBox1", "Preview Corrections", false}, {"CB_Temp", "Temperature", false},
                     {"E_Temp", "21", false}, {"CB_Saln", "Salinity", false}, {"E_Saln", "34", false},
                     {"CB_ScatCorr", "Scattering Error", false}, {"Label1", "reference wavelength:", false},
                     {"E_ScatWL", "715", false}, {"GB_Info", "Information and Statistics", false},
                     {"L_Clock", "", false}, {"L_SizeOfFile", "", false}, {"CB_Water", "Water Correction", true},
                     {"B_SaveRaw", "Save Raw Data", true}});
    expect_controls(main->Fr_PostProcess1,
                    {{"B_OpenVXH", "Load vx Data", false}, {"E_VXHFile", "(no file loaded)", false},
                     {"P_Water", "", true}, {"B_LoadWater", "Load Water", false}, {"E_Water", "", false},
                     {"L_WaterTemp", "Water calibration temperature:", true},
                     {"CB_Water", "Apply Water Calibration", true}, {"E_CTDFile", "(no file loaded)", false},
                     {"L_Source", "Source of Value", false}, {"E_Temp", "21", false}, {"E_Saln", "34", false},
                     {"CB_ScatCorr", "Scattering Correction", false}, {"E_ScatWL", "715", false},
                     {"B_Save", "Save", false}, {"L_Unsaved", "Unsaved", true},
                     {"CB_Bin", "Bin (average) data every so many points:", true}, {"E_Bin", "6", true},
                     {"CB_TimeLag", "Time Lag", true}, {"E_TimeLag", "0", true},
                     {"B_TimeLag", "Launch Time Lag Utility", true}});
    TFr_PostProcess* pp = main->Fr_PostProcess1;
    EXPECT_FALSE(pp->B_LoadWater->isEnabled());
    EXPECT_EQ(pp->PD_Temp->currentText(), "Constant");
    EXPECT_EQ(pp->PD_Saln->itemText(1), "CTD Not Loaded");
    EXPECT_EQ(pp->PD_ScatType->count(), 3);
    EXPECT_EQ(pp->PD_ScatType->itemText(2), "Percentage of b (14%)");
    EXPECT_EQ(main->Fr_RealTime1->PD_ScatType->count(), 2);
    // One correction panel: the reference arrows of both tabs have the same range.
    EXPECT_EQ((std::pair{pp->UpDown1->minimum(), pp->UpDown1->maximum()}), (std::pair{-32767, 32767}));
    EXPECT_EQ((std::pair{main->Fr_RealTime1->UpDown1->minimum(), main->Fr_RealTime1->UpDown1->maximum()}),
              (std::pair{-32767, 32767}));
    // Sources of values only where a CTD file can be loaded.
    EXPECT_EQ(main->Fr_RealTime1->findChild<QComboBox*>("PD_Temp"), nullptr);
    EXPECT_EQ(main->Fr_RealTime1->findChild<QLabel*>("L_Source"), nullptr);

    // "Show Water Corrections" shows and hides the water panel.
    main->commands->M_WaterCorrections->trigger();
    EXPECT_FALSE(pp->P_Water->isHidden());
    main->commands->M_WaterCorrections->trigger();
    EXPECT_TRUE(pp->P_Water->isHidden());
}

TEST_F(ShellTest, F1StartsOnlyFromTheDataAcquisitionTab) {
    start();
    QSignalSpy started(main, &TF_Main::acquisitionStartRequested);
    click_tab(TF_Main::tab_post_processing);
    QTest::keyClick(main, Qt::Key_F1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
    click_tab(TF_Main::tab_acquisition);
    // The device file edit still holds no device file: each Start says so and ends.
    dialogs.answer_message(QMessageBox::Ok).answer_message(QMessageBox::Ok);
    QTest::keyClick(main, Qt::Key_F1);
    EXPECT_EQ(started.count(), 1);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    EXPECT_EQ(started.count(), 2);
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, "Unable to open devfile.\nNo file was named.");
    EXPECT_EQ(dialogs.messages()[0].caption, "");
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
    EXPECT_FALSE(main->Timer1->isActive());
}

TEST_F(ShellTest, AutomaticTemperatureIsStored) {
    start();
    main->commands->M_AutoTemp->trigger();
    EXPECT_EQ(store->value("autotemp").toInt(), 1);
    main->commands->M_AutoTemp->trigger();
    EXPECT_EQ(store->value("autotemp").toInt(), 0);
}

TEST_F(ShellTest, DemoChoosesTheExampleMeterAndTheSimulatedPort) {
    StartOptions demo;
    demo.demo = true;
    start(std::string(kAllIntegers) + "commport=4\ndevfile=/m/a.dev\n", demo);
    const QString dev = main->Fr_RealTime1->E_Device->text();
    EXPECT_TRUE(dev.endsWith("examples/vxh_meter.dev")) << dev.toStdString();
    EXPECT_TRUE(QFileInfo(dev).isFile());
    EXPECT_EQ(main->Fr_RealTime1->UD_Port->position(), 0);
    EXPECT_EQ(main->Fr_RealTime1->E_CommPort->text(), "0");
    EXPECT_EQ(store->value("devfile").toString(), "/m/a.dev");  // the stored choice stays
}

TEST_F(ShellTest, AboutBoxNamesProgramVersionAndLicence) {
    start();
    QStringList texts;
    dialogs.answer_exec([&](QDialog& box) {
        for (auto* l : box.findChildren<QLabel*>()) texts << l->text();
        texts << box.windowTitle();
        box.findChild<QPushButton*>("OKButton")->click();
    });
    main->commands->AboutVeltrax1->trigger();
    EXPECT_TRUE(texts.contains("Veltrax"));
    EXPECT_TRUE(texts.contains("Version 0.1.0"));
    EXPECT_TRUE(texts.contains("About"));
    EXPECT_TRUE(texts.filter("GPL-3.0-or-later").size() == 1);
}

TEST_F(ShellTest, AFailingCommandSaysWhyAndTheProgramGoesOn) {
    start();
    // Samples without wavelengths: choosing a scattering reference fails.
    main->data->samples.resize(2);
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(main->Fr_RealTime1->CB_Temp, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "set_scat_ref called before wavelengths are defined.");
    EXPECT_TRUE(main->data->apply_temp);  // what was copied before the failure stays

    main->data->samples.clear();
    QTest::mouseClick(main->Fr_RealTime1->CB_Temp, Qt::LeftButton);
    EXPECT_FALSE(main->Fr_RealTime1->CB_Temp->isChecked());
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

}  // namespace

// Every caption of the two panels fits its control at the window's start-up size, and at the
// smallest size the window can be given.
TEST_F(ShellTest, PanelCaptionsAreNotClipped) {
    start();
    QStringList clipped;
    const QSize opened = main->size();
    for (const QSize size : {opened, QSize(1, 1)})
    for (QWidget* frame : {static_cast<QWidget*>(main->Fr_RealTime1), static_cast<QWidget*>(main->Fr_PostProcess1)}) {
        main->resize(size);
        main->PageControl1->setCurrentIndex(frame == main->Fr_RealTime1 ? 0 : 1);
        QApplication::processEvents();
        for (QWidget* w : frame->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(frame)) continue;
            QString text;
            int room = w->width();
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                text = b->text();
                room = w->width() - (qobject_cast<QCheckBox*>(w) ? 20 : 8);
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                text = c->currentText();
                room = w->width() - 24;
            }
            if (text.isEmpty()) continue;
            if (w->fontMetrics().horizontalAdvance(text) > room)
                clipped << QString("at %1x%2: %3 \"%4\" (%5 > %6)")
                               .arg(main->width())
                               .arg(main->height())
                               .arg(w->objectName(), text)
                               .arg(w->fontMetrics().horizontalAdvance(text))
                               .arg(room);
        }
    }
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join('\n').toStdString();
}
