// The capture commands of acquisition: the byte stream saved and read again, the raw text
// saved from the reader, and the recovery of a run that never ended.
#include <QFileInfo>

#include <algorithm>

#include "acquisition.h"
#include "acquisition_panel.h"
#include "devfile.h"
#include "dialogs.h"
#include "file_names.h"
#include "platform.h"
#include "replay.h"
#include "vxh_data.h"
#include "workspace.h"

// Nothing is caught here: what the decoding throws, Cancel included, passes through
// run_with_progress to the caller, which decides what to tell the user. The caller's device file
// is used, not the one chosen on the panel, because recovery reads a capture with the file its run
// was started with.
void AcquisitionController::replay(const std::string& capture, const std::string& device) {
    // Decoded into a data set and reader of its own, which replace the window's only when the
    // capture has decoded: a failure leaves everything as it was, and nothing of an earlier
    // file (its path, its blank, a processed file's state) is carried over to the capture.
    auto fresh = new_data_();
    // Starts empty; replay_capture receives it by reference and fills it along with the data set.
    // The replacement below relies on both being of the same capture.
    std::unique_ptr<parent_reader> reader;
    ReplayResult read;
    panel_.run_with_progress(QStringLiteral("Reading %1").arg(QString::fromStdString(capture)),
                             [&](const vx::Progress& progress) {
                                 read = replay_capture(capture, device, *fresh, reader, progress);
                             });
    fresh->data_path = capture;
    // Both locals are given away here, so everything below reads the new data set and reader
    // through work_.
    work_.replace_data(std::move(fresh), std::move(reader));
    panel_.offer_reference_spectra(work_.data->model() == vx::core::MeterModel::vxn);

    // Everything that names the data names the capture now.
    const QString path = QString::fromStdString(capture);
    panel_.set_title(path);
    panel_.show_data_file(path);
    // Taken after the replacement, so this is the device file of the capture's reader and not that
    // of an earlier run.
    const devfile& dev = *work_.reader->device;
    // The labels of the meter's last packet are of no packet of the capture.
    const std::unique_ptr<ACR_Helper> meter = panel_.meter_status();
    const bool vxh = work_.data->model() == vx::core::MeterModel::vxh;
    // The serial number is padded with zeros to three digits: 7 on a vxh shows as vxh007, while
    // 1234 is shown whole.
    meter->serial(QStringLiteral("%1%2")
                      .arg(vxh ? QStringLiteral("vxh") : QStringLiteral("vxn"))
                      .arg(work_.reader->decoded_serial, 3, 10, QLatin1Char('0'))
                      .toStdString());
    meter->time_stamp({});
    meter->internal_temp({});
    meter->external_temp({});
    panel_.show_factory_calibration(QString::asprintf("Device File Calibration Temp: %.1f", dev.factory_cal_temp));
    // All three values go into one arg call, which fills the markers in a single pass. With
    // chained calls, a file name containing %2 would itself be taken for a marker.
    panel_.show_status(QStringLiteral("%1 samples read from %2, %3 records lost")
                           .arg(QString::number(read.samples), QFileInfo(path).fileName(), QString::number(read.lost)));
    panel_.show_file_size(file_size_text(static_cast<long long>(read.bytes)));
    // What the status bar said was of the data replaced.
    panel_.report_saved(QStringLiteral("Opened %1: %2 samples, %3 records lost")
                            .arg(path, QString::number(read.samples), QString::number(read.lost)));
}

void AcquisitionController::A_SaveBinaryClick() {
    // Without a reader or samples there is nothing to save, and the command ends without a
    // message.
    if (!work_.reader || work_.reader->samples.empty()) return;
    QString proposed = QString::fromStdString(work_.data->data_path);
    // The last three characters are taken to be the extension: run.dat proposes run.bin. The lower
    // bound of 0 matters for a path shorter than three characters, since left() with a negative
    // count returns the whole string; such a path proposes just bin.
    proposed = proposed.left(std::max<qsizetype>(0, proposed.size() - 3)) + QStringLiteral("bin");
    const auto path = panel_.ask_save_path(QStringLiteral("Save Raw Binary"), proposed);
    // A cancelled dialog ends the test before the worker is started. A save that returns false
    // ends here too, so the status bar reports only a file that was written.
    if (!path || !save_on_worker(*path, [this](const std::string& file, const vx::Progress&) {
            work_.reader->save_binary(file);
        }))
        return;
    panel_.report_saved(QStringLiteral("Saved %1: the meter's byte stream, %2 bytes")
                            .arg(*path, QString::number(work_.reader->received.size())));
}

void AcquisitionController::M_OpenBinaryClick() {
    const auto path = dialogs_.open_file(QStringLiteral("Open Raw Binary Data"),
                                          qt_filter(QStringLiteral("Binary Files|*.bin|All Files|*.*")));
    if (!path) return;
    const std::string dev = panel_.device_path().toStdString();
    // The device file is checked before the tab is switched or the capture is read, so an unknown
    // model changes nothing but shows a message.
    const vx::core::MeterModel model = DetectModel(dev);
    if (model == vx::core::MeterModel::unknown) {
        panel_.ask(QStringLiteral("Invalid device file"), QStringLiteral("Unable to parse device file"));
        return;
    }
    panel_.show_acquisition_tab();
    try {
        replay(path->toStdString(), dev);
    } catch (const vx::Cancelled&) {
        // The user's own Cancel needs no message; the data shown before is still in place.
        return;
    } catch (const WrongDeviceFile& e) {
        // This handler adds where to choose the device file, because the capture can be read again
        // once the matching one is selected.
        panel_.ask(QString::fromStdString(e.what()) +
                       QStringLiteral("\n\nChoose it under \"Device File\" on the Data Acquisition tab, then "
                                      "open the capture again."),
                   QStringLiteral("Unable to collect data from file"));
        return;
    } catch (const vx::Error& e) {
        panel_.ask(QString::fromStdString(e.what()), QStringLiteral("Unable to collect data from file"));
        return;
    }
    // Reached only when the capture was decoded; the early returns above keep the earlier start
    // time.
    acq_start_time_ = now();
}

void AcquisitionController::B_SaveRawClick() {
    if (!work_.reader || work_.reader->samples.empty()) return;
    const auto path = panel_.ask_save_path(QStringLiteral("Save Raw Data"), raw_data_name());
    if (!path) return;
    VXH_Data& d = *work_.data;
    vx::core::CorrectionSettings& corrections = d.corrections;
    // The file is to hold raw values, so the corrections are switched off in the data set itself,
    // which save_raw_text then writes. This happens after the path is chosen: cancelling the
    // dialog leaves the settings alone, while a save that returns false leaves them reset.
    corrections.apply_water = corrections.apply_temp = corrections.apply_saln = corrections.apply_scat = false;
    // The factory calibration temperature stays, as at Stop.
    corrections.const_temp = corrections.const_saln = d.water_cal_temp = 0;
    d.samples = work_.reader->samples;  // nothing to copy when the data set shares them
    // Corrected values would no longer agree with the settings just reset.
    d.corrected_samples.clear();
    if (!save_on_worker(*path, [&d](const std::string& file, const vx::Progress& progress) {
            d.save_raw_text(file, progress);
        }))
        return;
    panel_.report_saved(raw_saved_text(*path));
}

// Goes through the pending captures one by one, and a problem with one does not stop the next. A
// capture is dismissed in two cases only: the user declines it, or its data has been saved. A
// failed replay, a cancelled dialog or an unfinished save leaves it pending. Each successful
// replay replaces the window's data, so after several recoveries the window holds the last one.
void AcquisitionController::offer_recovery() {
    for (const RecoveryCapture::Pending& p : RecoveryCapture::find_pending(recovery_folder)) {
        const std::tm tm = vx::local_time(p.started);
        char when[64];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        const int answer = panel_.ask(
            QStringLiteral("An acquisition started at %1 did not end normally. Every byte read from the meter was kept "
                           "in\n%2\n\nRecover it now? The capture is read with the device file\n%3\nand you can then "
                           "save the data.")
                .arg(QString::fromLatin1(when), QString::fromStdString(p.capture), QString::fromStdString(p.device)),
            QStringLiteral("Recover acquisition"), QMessageBox::Yes | QMessageBox::No);
        // Any answer but Yes counts as declining. The capture is then no longer offered, so the
        // message names its path for opening it by hand.
        if (answer != QMessageBox::Yes) {
            RecoveryCapture::dismiss(p);
            panel_.ask(QStringLiteral("The capture stays in\n%1\nUse \"Open Binary File For Post Processing\" "
                                      "to read it later.")
                           .arg(QString::fromStdString(p.capture)),
                       QStringLiteral("Recover acquisition"));
            continue;
        }
        // Only the reading is guarded here. On an error the window's data is unchanged and the
        // capture is not dismissed.
        try {
            replay(p.capture, p.device);
        } catch (const vx::Error& e) {
            panel_.ask(QString::fromStdString(e.what()) +
                           QStringLiteral("\n\nThe capture stays in\n%1").arg(QString::fromStdString(p.capture)),
                       QStringLiteral("Recover acquisition"));
            continue;
        }
        // The proposed name carries the time the run started, not the time of recovery, so it
        // matches the data inside.
        const auto path = panel_.ask_save_path(
            QStringLiteral("Save Recovered Data"),
            vx::app::meter_file_name(work_.data->model(), work_.data->serial_number,
                                     QDateTime::fromSecsSinceEpoch(p.started), QStringLiteral("dat")));
        // The decoded samples stay in the window all the same, because replay has already replaced
        // its data.
        if (!path) continue;  // asked again at the next start
        if (!save_on_worker(*path, [this](const std::string& file, const vx::Progress& progress) {
                work_.data->save_raw_text(file, progress);
            }))
            continue;  // cancelled: asked again at the next start
        // Until here the data is named after the capture, as replay left it. Only a finished save
        // moves the name to the new file, in the data set and in both texts.
        work_.data->data_path = path->toStdString();
        panel_.set_title(*path);
        panel_.show_data_file(*path);
        panel_.report_saved(QStringLiteral("Saved %1: %2 samples recovered, raw (no corrections)")
                                .arg(*path, QString::number(work_.data->samples.size())));
        // Comes last, so that an interruption at an earlier step leaves the capture pending rather
        // than forgotten.
        RecoveryCapture::dismiss(p);
    }
}
