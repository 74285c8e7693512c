// The capture commands of acquisition: the byte stream saved and read again, the raw text
// saved from the reader, and the recovery of a run that never ended.
#include <QAction>
#include <QTabWidget>

#include <algorithm>

#include "acquisition.h"
#include "devfile.h"
#include "dialogs.h"
#include "main_window.h"
#include "parent_frame.h"
#include "realtime_frame.h"
#include "replay.h"
#include "vxh_data.h"
#include "work_progress.h"

namespace {

QString all_files() { return qt_filter(QString::fromLatin1(TF_Main::all_files_filter)); }

}  // namespace

void AcquisitionController::replay(const std::string& capture, const std::string& device) {
    TF_Main& m = main_;
    WorkProgress work(&m, QStringLiteral("Reading %1").arg(QString::fromStdString(capture)));
    // The replay makes the reader of the device file's model; the views must not keep the old
    // one, whatever the replay's end.
    struct Relink {
        AcquisitionController& c;
        ~Relink() { c.relink_reader(); }
    } relink{*this};
    replay_capture(capture, device, *m.data, m.reader, work.callback());
}

void AcquisitionController::A_SaveBinaryClick() {
    TF_Main& m = main_;
    if (!m.reader || m.reader->samples.empty()) return;
    QString proposed = QString::fromStdString(m.data->data_path);
    proposed = proposed.left(std::max<qsizetype>(0, proposed.size() - 3)) + QStringLiteral("bin");
    const auto path = m.dialogs.save_file(QStringLiteral("Save Raw Binary"), all_files(), proposed);
    if (!path) return;
    m.reader->save_binary(path->toStdString());
}

void AcquisitionController::M_OpenBinaryClick() {
    TF_Main& m = main_;
    const auto path = m.dialogs.open_file(QStringLiteral("Open Raw Binary Data"),
                                          qt_filter(QStringLiteral("Binary Files|*.bin|All Files|*.*")));
    if (!path) return;
    const std::string dev = m.Fr_RealTime1->E_Device->text().toStdString();
    const vx::core::MeterModel model = DetectModel(dev);
    if (model == vx::core::MeterModel::unknown) {
        m.dialogs.message(QStringLiteral("Invalid device file"), QStringLiteral("Unable to parse device file"));
        return;
    }
    m.PageControl1->setCurrentIndex(TF_Main::tab_acquisition);
    VXH_Data& d = *m.data;
    try {
        replay(path->toStdString(), dev);
    } catch (const vx::Cancelled&) {
        return;
    } catch (const vx::Error& e) {
        const std::string text = e.what();
        if (text.rfind("Unable to read binary file.", 0) != 0) throw;
        m.dialogs.message(QString::fromStdString(text), QStringLiteral("Unable to collect data from file"));
        return;
    }
    m.commands->A_ReferenceSpectra->setEnabled(model == vx::core::MeterModel::vxn);
    m.acq_start_time = now();
    d.temp_source = d.saln_source = 1;
    m.data_present = true;
    for (std::size_t i = 0; i < m.plot_registry->views.size(); ++i) {
        m.plot_registry->views[i]->AttachData(m.data.get());
        m.plot_registry->views[i]->SetRealTime(false);
    }
}

void AcquisitionController::B_SaveRawClick() {
    TF_Main& m = main_;
    if (!m.reader || m.reader->samples.empty()) return;
    const auto path = m.dialogs.save_file(QStringLiteral("Save Raw Data"), all_files(), raw_data_name());
    if (!path) return;
    VXH_Data& d = *m.data;
    d.apply_water = d.apply_temp = d.apply_saln = d.apply_scat = false;
    // The factory calibration temperature stays, as at Stop.
    d.const_temp = d.const_saln = d.water_cal_temp = 0;
    d.samples = m.reader->samples;
    d.corrected_samples = d.samples;
    d.save_raw_text(path->toStdString());
}

void AcquisitionController::offer_recovery() {
    TF_Main& m = main_;
    for (const RecoveryCapture::Pending& p : RecoveryCapture::find_pending(recovery_folder)) {
        std::tm tm{};
        localtime_r(&p.started, &tm);
        char when[64];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        const int answer = m.dialogs.message(
            QStringLiteral("An acquisition started at %1 did not end normally. Every byte read from the meter was kept "
                           "in\n%2\n\nRecover it now? The capture is read with the device file\n%3\nand you can then "
                           "save the data.")
                .arg(QString::fromLatin1(when), QString::fromStdString(p.capture), QString::fromStdString(p.device)),
            QStringLiteral("Recover acquisition"), QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            RecoveryCapture::dismiss(p);
            m.dialogs.message(QStringLiteral("The capture stays in\n%1\nUse \"Open Binary File For Post Processing\" "
                                             "to read it later.")
                                  .arg(QString::fromStdString(p.capture)),
                              QStringLiteral("Recover acquisition"));
            continue;
        }
        try {
            replay(p.capture, p.device);
        } catch (const vx::Error& e) {
            m.dialogs.message(QString::fromStdString(e.what()) + QStringLiteral("\n\nThe capture stays in\n%1")
                                               .arg(QString::fromStdString(p.capture)),
                              QStringLiteral("Recover acquisition"));
            continue;
        }
        m.data_present = true;
        m.commands->A_ReferenceSpectra->setEnabled(m.data->model() == vx::core::MeterModel::vxn);
        for (std::size_t i = 0; i < m.plot_registry->views.size(); ++i) {
            m.plot_registry->views[i]->AttachData(m.data.get());
            m.plot_registry->views[i]->SetRealTime(false);
        }
        const QString stamp = QString::fromLatin1(when).remove('-').remove(':').remove(' ');
        const auto path = m.dialogs.save_file(
            QStringLiteral("Save Recovered Data"), all_files(),
            QStringLiteral("vx%1_%2_%3.dat")
                .arg(QChar::fromLatin1(vx::core::model_letter(m.data->model())))
                .arg(static_cast<unsigned>(m.data->serial_number))
                .arg(stamp));
        if (!path) continue;  // asked again at the next start
        m.data->save_raw_text(path->toStdString());
        m.data->data_path = path->toStdString();
        RecoveryCapture::dismiss(p);
    }
}
