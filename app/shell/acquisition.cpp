#include "acquisition.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "acquisition_dialogs.h"
#include "correction_controls.h"
#include "correction_settings.h"
#include "devfile.h"
#include "dialogs.h"
#include "file_names.h"
#include "main_window.h"
#include "numfmt.h"
#include "out_file.h"
#include "parent_frame.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "replay.h"
#include "serial.h"
#include "settings.h"
#include "vxh_data.h"

namespace {

// The readers' status texts reach the acquisition panel's labels.
class PanelStatus : public ACR_Helper {
public:
    explicit PanelStatus(TFr_RealTime& panel) : panel_(panel) {}
    void progress(std::string_view s) override { set(panel_.L_Progress, s); }
    void internal_temp(std::string_view s) override { set(panel_.L_InternalTemp, s); }
    void external_temp(std::string_view s) override { set(panel_.L_ExternalTemp, s); }
    void serial(std::string_view s) override { set(panel_.L_Serial, s); }
    void time_stamp(std::string_view s) override { set(panel_.L_TimeStamp, s); }

private:
    static void set(QLabel* label, std::string_view s) {
        label->setText(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    }
    TFr_RealTime& panel_;
};

long elapsed(std::time_t since, std::time_t now) { return std::labs(static_cast<long>(std::difftime(now, since))); }


QString text_of(const std::exception& e) { return QString::fromStdString(e.what()); }

// The serial layer's advice names the command line; here the port is chosen in the window.
QString desktop_advice(QString text, int port) {
    return text.replace(QString::fromStdString(Serial::other_device_advice(port)),
                        QStringLiteral("Choose the meter's port under \"Com Port\" on the Data Acquisition tab: its "
                                       "list shows the serial ports of this computer."));
}

}  // namespace

AcquisitionController::AcquisitionController(TF_Main& main, AcquisitionPanel& panel) : main_(main), panel_(panel) {
    recovery_folder =
        (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery")).toStdString();
}

// A normal end of the program: what is still held is the user's to save or to leave.
AcquisitionController::~AcquisitionController() { recovery_.finish(); }

bool AcquisitionController::saving() const { return !main_.save_file_name.isEmpty(); }

QString AcquisitionController::raw_saved_text(const QString& path) const {
    const std::size_t n = main_.data ? main_.data->samples.size() : 0;
    return QStringLiteral("Saved %1: %2 samples, raw (no corrections)").arg(path, QString::number(n));
}

QString AcquisitionController::raw_data_name() const {
    const VXH_Data* d = main_.data.get();
    const long serial = main_.reader ? main_.reader->device->serial_number : 0;
    return vx::app::meter_file_name(d ? d->model() : vx::core::MeterModel::unknown, serial,
                                    QDateTime::currentDateTime(), QStringLiteral("dat"));
}

QString AcquisitionController::file_size_text(long long bytes) {
    if (bytes < 1024) return QStringLiteral("File size: %1 bytes").arg(bytes);
    if (bytes < 1048576) return QStringLiteral("File size: %1 KB").arg(bytes / 1024);
    return QString::asprintf("File size: %.1f MB", static_cast<double>(bytes) / 1048576.0);
}

int AcquisitionController::loop_message(const QString& text, const QString& caption, bool ok_cancel) {
    main_.acq_state = paused;
    return panel_.ask(text, caption, ok_cancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
}

// The reference views read the reader; a new reader must reach them before the old one goes.
void AcquisitionController::relink_reader() { main_.plot_registry->SetReader(main_.reader.get()); }

void AcquisitionController::B_StartClick() {
    TF_Main& m = main_;
    if (m.PageControl1->currentIndex() != TF_Main::tab_acquisition) return;
    TFr_RealTime& rt = *m.Fr_RealTime1;
    MainCommands& c = *m.commands;
    // The new data set and reader are made aside and take over only once the port is open: a
    // Start that fails leaves the data, the views and the labels as they were.
    auto fresh = std::make_unique<VXH_Data>();
    std::unique_ptr<parent_reader> reader;
    const QString cal_label = rt.L_FacCalTemp->text();
    const std::string dev_path = rt.E_Device->text().toStdString();
    // A device file of neither model is read as a hyperspectral one, whose loader says why it is
    // refused.
    vx::core::MeterModel model = DetectModel(dev_path);
    if (model == vx::core::MeterModel::unknown) model = vx::core::MeterModel::vxh;
    const bool nine = model == vx::core::MeterModel::vxn;
    try {
        if (!reader_factory) throw vx::Error("No meter can be opened: the program was built without its ports.");
        reader = reader_factory(model);
        fresh->set_model(model);
        reader->set_status(std::make_unique<PanelStatus>(rt));
        reader->load_devfile(dev_path);
        devfile& device = *reader->device;
        if (device.factory_cal_missing) {
            rt.L_FacCalTemp->setText(QStringLiteral("Unable to parse Factory Temperature Calibration"));
            const int result = m.dialogs.exec(*m.F_FacCalQuery);
            if (result == TF_FacCalQuery::cancelled) {
                rt.L_FacCalTemp->setText(cal_label);
                return;
            }
            if (result == TF_FacCalQuery::entered) device.factory_cal_temp = static_cast<float>(m.F_FacCalQuery->value);
        }
        // The device file's wavelengths, serial number, calibration temperature and lines: a
        // water blank from the same meter is then accepted and temperature corrections are made
        // against the meter's calibration, not 0 C. Prepared before the port opens, so a device
        // file the coefficient rows refuse opens nothing.
        adopt_device(*fresh, device);
    } catch (const vx::Error& e) {
        rt.L_FacCalTemp->setText(cal_label);
        panel_.ask(text_of(e), QString());
        return;
    }

    const int port = rt.UD_Port->position();
    try {
        reader->set_port(port);
        reader->start();
    } catch (const vx::Error& e) {
        rt.L_FacCalTemp->setText(cal_label);
        panel_.ask(desktop_advice(text_of(e), port), QStringLiteral("Comm Error"));
        return;
    }
    if (m.settings) m.settings->commport = static_cast<std::int16_t>(port);
    rt.L_FacCalTemp->setText(QString::asprintf("Device File Calibration Temp: %.1f", reader->device->factory_cal_temp));
    // The views are given the new set below, before anything can make them draw the old one.
    m.data = std::move(fresh);
    m.reader = std::move(reader);
    // The data set holds the reader's samples themselves, not a copy of them.
    m.data->samples.share(m.reader->samples);
    // Of the packets only the newest is read; the bytes of all of them stay for a capture save.
    m.reader->keep_packets = false;
    relink_reader();
    c.A_ReferenceSpectra->setEnabled(nine);

    VXH_Data& d = *m.data;
    d.simulated = port == 0;
    m.setWindowTitle(QString());
    m.refresh_title();
    m.acq_start_time = now();
    d.samples.clear();
    d.temp_source = d.saln_source = 1;
    m.Timer1->start();
    m.last_data_time = now();

    d.apply_water = d.apply_temp = d.apply_saln = d.apply_scat = false;
    d.ctd_merged = false;
    m.data_present = true;
    m.set_running(true);
    for (std::size_t i = 0; i < m.plot_registry->views.size(); ++i) {
        m.plot_registry->views[i]->AttachData(m.data.get());
        m.plot_registry->views[i]->SetRealTime(true);
    }
    m.Fr_PostProcess1->E_VXHFile->setText(QStringLiteral("(Collecting data--please don't use until finished)"));
    m.acq_state = waiting;
    remembered_count_ = 0;
    drawn_.reset();

    // The previous run's capture is no longer needed: its data were saved or replaced.
    recovery_.finish();
    try {
        recovery_.open(recovery_folder, rt.E_Device->text().toStdString(), m.acq_start_time);
    } catch (const vx::Error& e) {
        panel_.ask(text_of(e) + QStringLiteral("\n\nAcquisition goes on without a recovery capture."),
                          QStringLiteral("Recovery capture"));
    }
}

void AcquisitionController::mirror_samples() {
    // The data set reads the reader's own samples (shared at Start), so nothing is copied.
    VXH_Data& d = *main_.data;
    if (!d.samples.shares_with(main_.reader->samples)) d.samples.share(main_.reader->samples);
    // The reader was emptied (a scheduled save): the raw text file goes on from its first sample.
    if (d.raw_written > d.samples.size()) d.raw_written = 0;
}

void AcquisitionController::Timer1Timer() {
    TF_Main& m = main_;
    if (!m.reader || !m.data) return;
    const std::time_t t = now();
    if (schedule_due && scheduled_save && schedule_due(t)) {
        scheduled_save();
        // What the raw text file has stays; the samples read from now on follow it.
        main_.data->raw_written = 0;
    }
    try {
        m.reader->poll();
    } catch (...) {
        // A bad read is the reader's to report (lost packets); the loop goes on.
    }
    mirror_samples();
    write_recovery();
    VXH_Data& d = *m.data;
    TFr_RealTime& rt = *m.Fr_RealTime1;
    d.apply_temp = rt.CB_Temp->isChecked();
    d.apply_saln = rt.CB_Saln->isChecked();
    d.const_temp = CorrectionControls::number(rt.E_Temp);
    d.const_saln = CorrectionControls::number(rt.E_Saln);
    d.temp_source = d.saln_source = 1;
    tick_state(t);
}

void AcquisitionController::tick_state(std::time_t t) {
    TF_Main& m = main_;
    parent_reader& r = *m.reader;
    switch (m.acq_state) {
    case waiting:
        if (!r.received.empty()) {
            m.acq_state = receiving;
            m.last_data_time = t;
            return;
        }
        panel_.show_status(QStringLiteral("Waiting for data..."));
        if (elapsed(m.last_data_time, t) > 20) {
            if (loop_message(QStringLiteral("Device timed out.  Continue waiting?"), QStringLiteral("No data yet..."),
                             true) == QMessageBox::Ok) {
                m.last_data_time = now();
                m.acq_state = waiting;
            } else {
                B_StopClick();
            }
        }
        return;
    case checked: {
        m.last_data_time = t;
        m.acq_state = running;  // ticks during the dialog already keep the views current
        const QString proposed = raw_data_name();
        m.save_file_name.clear();
        const auto path = panel_.ask_save_path(QStringLiteral("Save Raw Data"), proposed);
        // A tick during the dialog may have stopped the run (the meter fell silent): nothing to save into.
        if (!m.reader || !m.data || m.acq_state != running) return;
        if (path) {
            try {
                m.data->open_raw_stream(path->toStdString());
                m.save_file_name = *path;
                m.setWindowTitle(*path);
                recovery_beside(*path);
            } catch (const vx::Error& e) {
                stop_saving(text_of(e));
            }
        } else {
            panel_.show_file_size(QString());
        }
        m.data->data_path = (path ? *path : proposed).toStdString();
        return;
    }
    case receiving:
        if (elapsed(m.last_data_time, t) > 30) {
            if (loop_message(QStringLiteral("Unable to parse data.  This keep be one of a few things.\n\n1) Wrong baud "
                                            "rate\n2) Wrong type of device (vxh and vxn use different baud rates)\n3) "
                                            "Device spitting out bad data\n\nKeep trying?"),
                             QStringLiteral("Unable to parse data"), true) == QMessageBox::Ok) {
                m.last_data_time = now();
                m.acq_state = receiving;
            } else {
                B_StopClick();
                return;
            }
        }
        if (!m.reader || r.decoded_serial == -1) return;
        if (static_cast<std::int32_t>(r.device->a_wavelengths.size()) != r.num_wavelengths) {
            loop_message(QStringLiteral("The number of wavelengths this device outputs does not match the number of "
                                        "wavelengths specified in the device file.  Please find the appropriate "
                                        "device file and try again."),
                         QStringLiteral("Odds are it's a device file mismatch"), false);
            B_StopClick();
        } else if (r.decoded_serial == r.device->serial_number) {
            m.acq_state = checked;
        } else {
            loop_message(QString::asprintf("The serial number of the device, %d, does not match the serial number of "
                                           "the device file, %d",
                                           r.decoded_serial, r.device->serial_number),
                         QStringLiteral("Serial number mismatch"), false);
            B_StopClick();
        }
        return;
    case stop_requested:
        B_StopClick();
        return;
    case running:
        tick_running(t);
        return;
    default:
        return;  // paused: a box of the loop is open
    }
}

void AcquisitionController::tick_running(std::time_t t) {
    TF_Main& m = main_;
    parent_reader& r = *m.reader;
    if (m.data->samples.empty()) return;
    if (r.received.size() == remembered_count_) {
        if (elapsed(m.last_data_time, t) > 10) {
            loop_message(QStringLiteral("Device timed out.  Did it get disconnected?"),
                         QStringLiteral("It stopped giving me data...."), false);
            m.acq_state = stop_requested;
        }
        return;
    }
    remembered_count_ = r.received.size();
    m.last_data_time = t;
    if (m.commands->M_AutoTemp->isChecked() && !r.packets.empty()) {
        // Applied below with the rest; the edit's own change handler would redraw everything.
        const QSignalBlocker quiet(m.Fr_RealTime1->E_Temp);
        m.Fr_RealTime1->E_Temp->setText(QString::fromStdString(vx::fmt_g(r.packets.back().ext_temp)));
    }
    m.plot_registry->NewData();
    apply_if_changed();
    if (saving()) append_to_file();
}

void AcquisitionController::apply_if_changed() {
    TF_Main& m = main_;
    const VXH_Data& d = *m.data;
    m.correction_controls->read_corrections();
    // Only what changes the corrected values: a constant that no correction uses does not.
    const vx::core::CorrectionSettings now_drawn = vx::core::CorrectionSettings::of(d).in_effect();
    if (drawn_ && *drawn_ == now_drawn) return;
    drawn_ = now_drawn;
    m.plot_registry->Redraw();
}

void AcquisitionController::append_to_file() {
    TF_Main& m = main_;
    try {
        m.data->append_raw_lines();
        m.data->raw_stream.flush();
        if (!m.data->raw_stream) vx::throw_write_failed(m.save_file_name.toStdString());
    } catch (const vx::Error& e) {
        stop_saving(text_of(e));
        return;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(m.save_file_name.toStdString(), ec);
    if (!ec) panel_.show_file_size(file_size_text(static_cast<long long>(size)));
}

// A full disk, a removed stick, a file that became read-only: the saving stops, the reading
// does not, and the user is told how to keep what is read.
void AcquisitionController::stop_saving(const QString& why) {
    TF_Main& m = main_;
    const QString path = m.save_file_name;
    m.save_file_name.clear();
    m.data->close_raw_stream();
    panel_.show_file_size(QStringLiteral("Not saving"));
    if (reporting_) return;
    reporting_ = true;
    const int state = m.acq_state;
    loop_message(QStringLiteral("%1\n\nSaving to %2 has stopped. Acquisition goes on and keeps what is read in "
                                "memory: use \"Save Raw Data From Device\" to save it elsewhere.")
                     .arg(why, path.isEmpty() ? QStringLiteral("the file") : path),
                 QStringLiteral("Saving stopped"), false);
    if (m.acq_state == paused) m.acq_state = state;
    reporting_ = false;
}

void AcquisitionController::write_recovery() {
    if (!recovery_.active()) return;
    try {
        recovery_.write_new(main_.reader->received);
    } catch (const vx::Error& e) {
        if (reporting_) return;
        reporting_ = true;
        const int state = main_.acq_state;
        loop_message(text_of(e) + QStringLiteral("\n\nAcquisition goes on without a recovery capture."),
                     QStringLiteral("Recovery capture"), false);
        if (main_.acq_state == paused) main_.acq_state = state;
        reporting_ = false;
    }
}

void AcquisitionController::recovery_beside(const QString& raw_text) {
    if (!recovery_.active()) return;
    try {
        recovery_.move_to((without_extension(raw_text) + QStringLiteral(".recovery.bin")).toStdString());
    } catch (const vx::Error&) {
        // It stays in the data folder, where it is just as safe.
    }
}

void AcquisitionController::B_StopClick() {
    TF_Main& m = main_;
    try {
        if (m.reader) m.reader->stop();
    } catch (...) {
    }
    m.Timer1->stop();
    m.set_running(false);
    TFr_PostProcess& pp = *m.Fr_PostProcess1;

    if (m.reader && m.data) {
        mirror_samples();
        write_recovery();
    }
    bool all_saved = false;
    if (saving() && m.data) {
        VXH_Data& d = *m.data;
        // The samples of the last moments, read since the last tick, belong in the file too.
        try {
            d.append_raw_lines();
            d.raw_stream.flush();
            all_saved = static_cast<bool>(d.raw_stream);
        } catch (const vx::Error&) {
        }
        d.apply_water = d.apply_temp = d.apply_saln = d.apply_scat = false;
        // The factory calibration temperature stays: later corrections are made against it.
        d.const_temp = d.const_saln = d.water_cal_temp = 0;
        // No corrected copy of a run that may hold millions of samples: whatever needs corrected
        // samples makes them from the settings of its moment.
        d.corrected_samples.clear();
        d.close_raw_stream();
        pp.E_VXHFile->setText(m.save_file_name);
        if (all_saved) m.report_saved(raw_saved_text(m.save_file_name));
    } else {
        pp.E_VXHFile->setText(QStringLiteral("(data not saved)"));
    }
    // Saved whole: the capture has done its work. Otherwise it stays until the data are saved
    // or replaced, or the program ends normally.
    if (all_saved) recovery_.finish();
    m.acq_state = waiting;
    m.save_file_name.clear();
    panel_.show_status(QString());
    for (std::size_t i = 0; i < m.plot_registry->views.size(); ++i) {
        m.plot_registry->views[i]->SetRealTime(false);
        m.plot_registry->views[i]->AttachData(m.data.get());
    }
}

void AcquisitionController::Timer2Timer() {
    const std::time_t t = now();
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    asctime_r(&tm, buf);
    panel_.show_clock(QString::fromLatin1(buf));
}

void AcquisitionController::A_SaveFromDeviceExecute() {
    TF_Main& m = main_;
    MainCommands& c = *m.commands;
    const QString proposed = raw_data_name();
    const QString title = QStringLiteral("Save Raw Data");
    if (c.A_Start->isEnabled()) {
        const auto path = panel_.ask_save_path(title, proposed);
        if (!path) return;
        m.data->save_raw_text(path->toStdString());
        recovery_.finish();  // what the capture held is now in the file
        m.report_saved(raw_saved_text(*path));
        return;
    }
    if (saving()) {
        if (panel_.ask(QStringLiteral("You are still collecting data.  The file will only contain data up to "
                                             "this point.  Continue saving?"),
                              QStringLiteral("You're still in the middle of things...."),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        const auto path = panel_.ask_save_path(title, proposed);
        if (!path) return;
        m.data->save_raw_text(path->toStdString());
        m.setWindowTitle(*path);
        m.report_saved(raw_saved_text(*path));
        return;
    }
    const int answer = m.dialogs.exec(*m.F_ContSaving);
    const auto path = panel_.ask_save_path(title, proposed);
    if (!path || !m.data) return;
    if (answer == QDialog::Accepted) {
        m.data->open_raw_stream(path->toStdString());
        m.save_file_name = *path;
        m.data->append_raw_lines();
        recovery_beside(*path);
        m.report_saved(QStringLiteral("Saving to %1 as the data arrive: %2 samples so far, raw (no corrections)")
                           .arg(*path, QString::number(m.data->samples.size())));
    } else {
        m.data->save_raw_text(path->toStdString());
        m.report_saved(raw_saved_text(*path));
    }
    m.setWindowTitle(*path);
}
