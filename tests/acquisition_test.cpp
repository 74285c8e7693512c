// Live acquisition on the real main window: the built-in simulated meter (port 0) or a meter
// on a pseudo-terminal, scripted dialogs, real files, and a clock the test moves.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <filesystem>

#include "postprocess_frame.h"
#include "pty.h"
#include "realtime_frame.h"
#include "recovery_capture.h"
#include "schedule_window.h"
#include "serial.h"
#include "shell_support.h"
#include "simulator.h"
#include "vxh_reader.h"

namespace {

const QString meter = QStringLiteral(VELTRAX_SOURCE_DIR "/examples/vxh_meter.dev");

using vxtest::Pty;

class AcquisitionTest : public ShellTest {
protected:
    std::time_t clock = 1'000'000;

    void SetUp() override { Serial::set_simulation_speed(40); }
    void TearDown() override {
        Serial::set_simulation_speed(1);
        ShellTest::TearDown();
    }

    void start_with(const QString& device, int port) {
        start();
        main->acquisition->now = [this] { return clock; };
        main->Fr_RealTime1->E_Device->setText(device);
        main->Fr_RealTime1->UD_Port->set_position(port);
    }

    // Ticks as the window's timer does, until done() or about five seconds.
    template <class Done>
    bool tick_until(Done done) {
        for (int i = 0; i < 250 && !done(); ++i) {
            QTest::qWait(20);
            main->acquisition->Timer1Timer();
        }
        return done();
    }
};

TEST_F(AcquisitionTest, RunSavesEverySampleAndStopKeepsTheMetersCalibration) {
    start_with(meter, 0);
    const QString raw = QString::fromStdString(dir.path("run.dat"));
    dialogs.answer_save(raw);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    EXPECT_FALSE(main->commands->A_Start->isEnabled());
    EXPECT_FALSE(main->PageControl1->isTabEnabled(TF_Main::tab_post_processing));
    EXPECT_EQ(main->Fr_RealTime1->L_FacCalTemp->text(), "Device File Calibration Temp: 21.3");
    ASSERT_TRUE(tick_until([&] { return main->acq_state == 99 && main->data->samples.size() >= 30; }));

    // The proposed name: model letter, serial number and the clock as it reads.
    const auto& save = dialogs.shown().back();
    EXPECT_TRUE(QRegularExpression("^vxh_291_\\d{14}\\.dat$").match(save.detail).hasMatch()) << save.detail.toStdString();
    EXPECT_EQ(main->save_file_name, raw);
    EXPECT_EQ(main->windowTitle(), raw);
    EXPECT_TRUE(main->Fr_RealTime1->L_SizeOfFile->text().startsWith("File size: "));
    // The recovery capture sits beside the file and holds every byte read so far.
    const std::string capture = dir.path("run.recovery.bin");
    EXPECT_EQ(std::filesystem::file_size(capture), main->reader->received.size());

    main->commands->A_Stop->trigger();
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
    EXPECT_EQ(main->Fr_PostProcess1->E_VXHFile->text(), raw);
    const VXH_Data& d = *main->data;
    EXPECT_EQ(d.samples.size(), main->reader->samples.size());
    EXPECT_FLOAT_EQ(static_cast<float>(d.factory_cal_temp), 21.3f);
    EXPECT_EQ(d.serial_number, 291);
    EXPECT_FALSE(std::filesystem::exists(capture));  // saved whole: no longer needed

    VXH_Data back;
    back.load(raw.toStdString(), false);
    ASSERT_EQ(back.samples.size(), d.samples.size());
    EXPECT_EQ(back.samples.back().time_ms, d.samples.back().time_ms);
}

TEST_F(AcquisitionTest, AFullDiskStopsTheSavingButNotTheReading) {
    start_with(meter, 0);
    dialogs.answer_save(QStringLiteral("/dev/full"));
    dialogs.answer_message(QMessageBox::Ok);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.messages()[0].caption, "Saving stopped");
    EXPECT_TRUE(main->save_file_name.isEmpty());
    const std::size_t before = main->data->samples.size();
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() > before + 10; }));
    EXPECT_EQ(main->acq_state, 99);
    main->commands->A_Stop->trigger();
    EXPECT_EQ(main->Fr_PostProcess1->E_VXHFile->text(), "(data not saved)");
}

TEST_F(AcquisitionTest, SilentMeterTimesOutAfterTwentySeconds) {
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    Serial::map_port(7, pty.slave());
    start_with(meter, 7);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    main->acquisition->Timer1Timer();
    EXPECT_EQ(main->Fr_RealTime1->L_Progress->text(), "Waiting for data...");
    clock += 20;
    main->acquisition->Timer1Timer();
    EXPECT_TRUE(dialogs.messages().empty());  // 20 s is not more than 20
    // OK waits another full 20 seconds; Cancel stops.
    dialogs.answer_message(QMessageBox::Ok);
    clock += 1;
    main->acquisition->Timer1Timer();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Device timed out.  Continue waiting?");
    EXPECT_EQ(main->acq_state, 0);
    clock += 20;
    main->acquisition->Timer1Timer();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    dialogs.answer_message(QMessageBox::Cancel);
    clock += 1;
    main->acquisition->Timer1Timer();
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
    EXPECT_FALSE(main->Timer1->isActive());
}

TEST_F(AcquisitionTest, AnotherMetersSerialNumberStopsAcquisition) {
    Pty pty;
    Serial::map_port(7, pty.slave());
    start_with(meter, 7);
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    SimOptions options;
    options.serial_override = 0x53000000 + 555;
    MeterSimulator sim(*main->reader->device, options);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3; ++i) sim.next_packet(bytes);
    ASSERT_TRUE(pty.send(bytes));
    dialogs.answer_message(QMessageBox::Ok);
    ASSERT_TRUE(tick_until([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.messages()[0].text,
              "The serial number of the device, 555, does not match the serial number of the device file, 291");
    EXPECT_EQ(dialogs.messages()[0].caption, "Serial number mismatch");
    EXPECT_TRUE(main->commands->A_Start->isEnabled());
}

TEST_F(AcquisitionTest, ScheduleSavesAndClearsWhileAcquisitionGoesOn) {
    EXPECT_TRUE(parse_start_options({"veltrax", "--schedule"}).schedule);
    StartOptions options;
    options.schedule = true;
    start("", options);
    main->acquisition->now = [this] { return clock; };
    main->Fr_RealTime1->E_Device->setText(meter);
    main->Fr_RealTime1->UD_Port->set_position(0);
    ASSERT_TRUE(main->commands->A_SetSchedule->isVisible());
    main->commands->A_SetSchedule->trigger();
    TF_Schedule& schedule = *app->F_Schedule;
    EXPECT_TRUE(schedule.isVisible());
    schedule.clock = [this] { return clock; };
    schedule.E_RunFor->setText("1");
    schedule.PD_TimeUnits->setCurrentIndex(1);  // minutes
    const QString folder = QString::fromStdString(dir.path(""));
    schedule.E_SaveDir->setText(folder);
    QTest::mouseClick(schedule.B_SetSchedule, Qt::LeftButton);
    ASSERT_TRUE(schedule.scheduled);
    EXPECT_EQ(store->value("repeatdir").toString(), folder);

    dialogs.answer_save(std::nullopt);  // not saving continuously
    QTest::mouseClick(main->Fr_RealTime1->B_Start, Qt::LeftButton);
    ASSERT_TRUE(tick_until([&] { return main->acq_state == 99 && main->data->samples.size() >= 10; }));
    const std::size_t bytes = main->reader->received.size();
    clock += 61;
    main->acquisition->Timer1Timer();
    std::vector<std::string> saved;
    for (const auto& e : std::filesystem::directory_iterator(dir.path("")))
        if (e.path().filename().string().rfind("vxh291_", 0) == 0) saved.push_back(e.path().extension().string());
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{".bin", ".dat"}));
    // What was saved is dropped; reading goes on.
    EXPECT_LT(main->reader->received.size(), bytes);
    const std::size_t after = main->data->samples.size();
    ASSERT_TRUE(tick_until([&] { return main->data->samples.size() > after + 5; }));
    main->commands->A_Stop->trigger();
}

TEST_F(AcquisitionTest, FileSizeLabelHasThreeForms) {
    const std::pair<long long, const char*> cases[] = {{1023, "File size: 1023 bytes"},
                                                      {1024, "File size: 1 KB"},
                                                      {1048575, "File size: 1023 KB"},
                                                      {1048576, "File size: 1.0 MB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(AcquisitionController::file_size_text(bytes), text) << bytes;
}

TEST_F(AcquisitionTest, ARunThatNeverEndedIsOfferedAndSaved) {
    // The capture of a run whose program died: bytes on disk, the marker left behind.
    vxh_reader reader;
    reader.load_devfile(meter.toStdString());
    MeterSimulator sim(*reader.device, SimOptions{});
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 20; ++i) sim.next_packet(bytes);
    {
        RecoveryCapture capture;
        capture.open(dir.path("recovery"), meter.toStdString(), 1'700'000'000);
        capture.write_new(bytes);
    }
    ASSERT_EQ(RecoveryCapture::find_pending(dir.path("recovery")).size(), 1u);
    const QString saved = QString::fromStdString(dir.path("recovered.dat"));
    dialogs.answer_message(QMessageBox::Yes);
    dialogs.answer_save(saved);
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.pending() == 0; }, 3000));
    EXPECT_EQ(dialogs.messages()[0].caption, "Recover acquisition");
    EXPECT_TRUE(main->data_present);
    VXH_Data back;
    back.load(saved.toStdString(), false);
    EXPECT_GE(back.samples.size(), 19u);
    EXPECT_TRUE(RecoveryCapture::find_pending(dir.path("recovery")).empty());
}

}  // namespace
