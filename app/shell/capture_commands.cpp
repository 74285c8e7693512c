// The capture commands of acquisition: the byte stream saved and read again, the raw text
// saved from the reader, and the recovery of a run that never ended.
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>

#include "acquisition.h"
#include "devfile.h"
#include "dialogs.h"
#include "file_names.h"
#include "main_window.h"
#include "parent_frame.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "replay.h"
#include "vxh_data.h"
#include "work_progress.h"

void AcquisitionController::replay(const std::string& capture, const std::string& device) {
    TF_Main& m = main_;
    // Decoded into a data set and reader of its own, which replace the window's only when the
    // capture has decoded: a failure leaves everything as it was, and nothing of an earlier
    // file (its path, its blank, a processed file's state) is carried over to the capture.
    auto fresh = std::make_unique<VXH_Data>();
    std::unique_ptr<parent_reader> reader;
    ReplayResult read;
    {
        WorkProgress work(&m, QStringLiteral("Reading %1").arg(QString::fromStdString(capture)));
        work.run([&](const vx::Progress& progress) {
            read = replay_capture(capture, device, *fresh, reader, progress);
        });
    }
    fresh->data_path = capture;
    m.data = std::move(fresh);
    m.reader = std::move(reader);
    relink_reader();
    m.data_present = true;
    m.commands->A_ReferenceSpectra->setEnabled(m.data->model() == vx::core::MeterModel::vxn);
    for (std::size_t i = 0; i < m.plot_registry->views.size(); ++i) {
        m.plot_registry->views[i]->AttachData(m.data.get());
        m.plot_registry->views[i]->SetRealTime(false);
    }

    // Everything that names the data names the capture now.
    const QString path = QString::fromStdString(capture);
    m.setWindowTitle(path);
    m.Fr_PostProcess1->E_VXHFile->setText(path);
    TFr_RealTime& rt = *m.Fr_RealTime1;
    const devfile& dev = *m.reader->device;
    rt.L_Serial->setText(QStringLiteral("%1%2")
                             .arg(m.data->model() == vx::core::MeterModel::vxh ? QStringLiteral("vxh") : QStringLiteral("vxn"))
                             .arg(m.reader->decoded_serial, 3, 10, QLatin1Char('0')));
    rt.L_FacCalTemp->setText(QString::asprintf("Device File Calibration Temp: %.1f", dev.factory_cal_temp));
    rt.L_Progress->setText(QStringLiteral("%1 samples read from %2, %3 records lost")
                               .arg(QString::number(read.samples), QFileInfo(path).fileName(),
                                    QString::number(read.lost)));
    rt.L_TimeStamp->clear();
    rt.L_InternalTemp->clear();
    rt.L_ExternalTemp->clear();
    rt.L_SizeOfFile->setText(file_size_text(static_cast<long long>(read.bytes)));
}

void AcquisitionController::A_SaveBinaryClick() {
    TF_Main& m = main_;
    if (!m.reader || m.reader->samples.empty()) return;
    QString proposed = QString::fromStdString(m.data->data_path);
    proposed = proposed.left(std::max<qsizetype>(0, proposed.size() - 3)) + QStringLiteral("bin");
    const auto path = panel_.ask_save_path(QStringLiteral("Save Raw Binary"), proposed);
    if (!path) return;
    m.reader->save_binary(path->toStdString());
    m.report_saved(QStringLiteral("Saved %1: the meter's byte stream, %2 bytes")
                       .arg(*path, QString::number(m.reader->received.size())));
}

void AcquisitionController::M_OpenBinaryClick() {
    TF_Main& m = main_;
    const auto path = m.dialogs.open_file(QStringLiteral("Open Raw Binary Data"),
                                          qt_filter(QStringLiteral("Binary Files|*.bin|All Files|*.*")));
    if (!path) return;
    const std::string dev = m.Fr_RealTime1->E_Device->text().toStdString();
    const vx::core::MeterModel model = DetectModel(dev);
    if (model == vx::core::MeterModel::unknown) {
        panel_.ask(QStringLiteral("Invalid device file"), QStringLiteral("Unable to parse device file"));
        return;
    }
    m.PageControl1->setCurrentIndex(TF_Main::tab_acquisition);
    try {
        replay(path->toStdString(), dev);
    } catch (const vx::Cancelled&) {
        return;
    } catch (const WrongDeviceFile& e) {
        panel_.ask(QString::fromStdString(e.what()) +
                              QStringLiteral("\n\nChoose it under \"Device File\" on the Data Acquisition tab, then "
                                             "open the capture again."),
                          QStringLiteral("Unable to collect data from file"));
        return;
    } catch (const vx::Error& e) {
        panel_.ask(QString::fromStdString(e.what()), QStringLiteral("Unable to collect data from file"));
        return;
    }
    m.acq_start_time = now();
}

void AcquisitionController::B_SaveRawClick() {
    TF_Main& m = main_;
    if (!m.reader || m.reader->samples.empty()) return;
    const auto path = panel_.ask_save_path(QStringLiteral("Save Raw Data"), raw_data_name());
    if (!path) return;
    VXH_Data& d = *m.data;
    d.apply_water = d.apply_temp = d.apply_saln = d.apply_scat = false;
    // The factory calibration temperature stays, as at Stop.
    d.const_temp = d.const_saln = d.water_cal_temp = 0;
    d.samples = m.reader->samples;  // nothing to copy when the data set shares them
    d.corrected_samples.clear();
    d.save_raw_text(path->toStdString());
    m.report_saved(raw_saved_text(*path));
}

void AcquisitionController::offer_recovery() {
    TF_Main& m = main_;
    for (const RecoveryCapture::Pending& p : RecoveryCapture::find_pending(recovery_folder)) {
        std::tm tm{};
        localtime_r(&p.started, &tm);
        char when[64];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        const int answer = panel_.ask(
            QStringLiteral("An acquisition started at %1 did not end normally. Every byte read from the meter was kept "
                           "in\n%2\n\nRecover it now? The capture is read with the device file\n%3\nand you can then "
                           "save the data.")
                .arg(QString::fromLatin1(when), QString::fromStdString(p.capture), QString::fromStdString(p.device)),
            QStringLiteral("Recover acquisition"), QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            RecoveryCapture::dismiss(p);
            panel_.ask(QStringLiteral("The capture stays in\n%1\nUse \"Open Binary File For Post Processing\" "
                                             "to read it later.")
                                  .arg(QString::fromStdString(p.capture)),
                              QStringLiteral("Recover acquisition"));
            continue;
        }
        try {
            replay(p.capture, p.device);
        } catch (const vx::Error& e) {
            panel_.ask(QString::fromStdString(e.what()) + QStringLiteral("\n\nThe capture stays in\n%1")
                                               .arg(QString::fromStdString(p.capture)),
                              QStringLiteral("Recover acquisition"));
            continue;
        }
        const auto path = panel_.ask_save_path(
            QStringLiteral("Save Recovered Data"),
            vx::app::meter_file_name(m.data->model(), m.data->serial_number, QDateTime::fromSecsSinceEpoch(p.started),
                                     QStringLiteral("dat")));
        if (!path) continue;  // asked again at the next start
        m.data->save_raw_text(path->toStdString());
        m.data->data_path = path->toStdString();
        m.setWindowTitle(*path);
        m.Fr_PostProcess1->E_VXHFile->setText(*path);
        m.report_saved(QStringLiteral("Saved %1: %2 samples recovered, raw (no corrections)")
                           .arg(*path, QString::number(m.data->samples.size())));
        RecoveryCapture::dismiss(p);
    }
}
