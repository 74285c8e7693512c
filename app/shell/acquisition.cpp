#include "acquisition.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "acquisition_panel.h"
#include "correction_settings.h"
#include "platform.h"
#include "devfile.h"
#include "file_names.h"
#include "unfinished_files.h"
#include "numfmt.h"
#include "out_file.h"
#include "reader.h"
#include "replay.h"
#include "serial.h"
#include "settings.h"
#include "vxh_data.h"
#include "workspace.h"

namespace {

long elapsed(std::time_t since, std::time_t now) { return std::labs(static_cast<long>(std::difftime(now, since))); }


QString text_of(const std::exception& e) { return QString::fromStdString(e.what()); }

QString model_words(vx::core::MeterModel model) {
    return model == vx::core::MeterModel::vxh ? QStringLiteral("hyperspectral (VXH)")
                                              : QStringLiteral("nine-wavelength (VXN)");
}

// The meter whose packets the first bytes of a stream hold; a few seconds of either model lie
// well within them.
CaptureMeter meter_of(const vx::instrument::ByteRecord& received) {
    constexpr std::size_t enough = std::size_t{256} << 10;
    std::vector<std::uint8_t> head;
    head.reserve(std::min(received.size(), enough));
    received.for_each_piece(0, [&](const std::uint8_t* bytes, std::size_t n) {
        head.insert(head.end(), bytes, bytes + std::min(n, enough - head.size()));
    });
    return identify_stream(head.data(), head.size());
}

// The serial layer's advice names the command line; here the port is chosen in the window.
QString desktop_advice(QString text, int port) {
    return text.replace(QString::fromStdString(Serial::other_device_advice(port)),
                        QStringLiteral("Choose the meter's port under \"Com Port\" on the Data Acquisition tab: its "
                                       "list shows the serial ports of this computer."));
}

}  // namespace

AcquisitionController::AcquisitionController(vx::app::Workspace& work, std::function<void()> read_corrections,
                                             Dialogs& dialogs, vx::app::AcquisitionPanel& panel, DataFactory new_data)
    : work_(work),
      read_corrections_(std::move(read_corrections)),
      dialogs_(dialogs),
      panel_(panel),
      new_data_(std::move(new_data)) {
    recovery_folder =
        (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery")).toStdString();
    log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

void AcquisitionController::say(const std::string& line) {
    run_log_.push_back(line);
    if (log) log(line);
    panel_.report_link(QString::fromStdString(line));
}

void AcquisitionController::show_link() {
    if (!link_ || !work_.reader) return;
    panel_.show_link(QString::fromStdString(
        link_->status(*work_.reader, static_cast<double>(elapsed(last_data_time_, now())))));
}

// A normal end of the program: what is still held is the user's to save or to leave.
AcquisitionController::~AcquisitionController() {
    // The program ends during a run: the files take their names, as at Stop. The window is gone,
    // so a failure goes to the log alone; the link, whose lines come here, goes first.
    if (work_.running()) {
        reporting_ = true;  // no window to ask in
        read_to_end();
    }
    if (link_) {
        if (const std::string failed = link_->finish_index(); !failed.empty() && log) log(failed);
        link_.reset();
    }
    if (raw_file_) {
        if (!finish_raw_file().isEmpty()) {
            raw_file_->keep_partial();
            raw_file_.reset();
            return;  // the capture keeps the run for the next start to offer
        }
    }
    recovery_.finish();
}

bool AcquisitionController::saving() const { return raw_file_ != nullptr; }

bool AcquisitionController::save_on_worker(
    const QString& path, const std::function<void(const std::string& file, const vx::Progress&)>& save) {
    const vx::app::DataLease lease(work_);
    const std::string file = path.toStdString();
    try {
        panel_.run_with_progress(QStringLiteral("Saving %1").arg(path),
                                 [&](const vx::Progress& progress) { save(file, progress); });
    } catch (const vx::Cancelled&) {
        return false;
    }
    return true;
}

QString AcquisitionController::raw_saved_text(const QString& path) const {
    const std::size_t n = work_.data ? work_.data->samples.size() : 0;
    return QStringLiteral("Saved %1: %2 samples, raw (no corrections)").arg(path, QString::number(n));
}

QString AcquisitionController::raw_data_name() const {
    const VXH_Data* d = work_.data.get();
    const long serial = work_.reader ? work_.reader->device->serial_number : 0;
    return vx::app::meter_file_name(d ? d->model() : vx::core::MeterModel::unknown, serial,
                                    QDateTime::currentDateTime(), QStringLiteral("dat"));
}

QString AcquisitionController::file_size_text(long long bytes) {
    if (bytes < 1024) return QStringLiteral("File size: %1 bytes").arg(bytes);
    if (bytes < 1048576) return QStringLiteral("File size: %1 KB").arg(bytes / 1024);
    return QString::asprintf("File size: %.1f MB", static_cast<double>(bytes) / 1048576.0);
}

int AcquisitionController::loop_message(const QString& text, const QString& caption, bool ok_cancel) {
    using vx::app::RunState;
    acq_state_ = paused;
    const RunState before = work_.run_state();
    const bool pause = vx::app::transition_allowed(before, RunState::paused);
    if (pause) work_.move_to(RunState::paused);
    const int answer = panel_.ask(text, caption, ok_cancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    // Answered, the run goes on as it was; a run stopped meanwhile stays stopped.
    if (pause && work_.run_state() == RunState::paused) work_.move_to(before);
    return answer;
}

namespace {

// A Start that fails at any point, by a refusal or an error, leaves the workspace idle.
class StartAttempt {
public:
    explicit StartAttempt(vx::app::Workspace& work) : work_(work) { work.move_to(vx::app::RunState::starting); }
    ~StartAttempt() {
        if (work_.run_state() == vx::app::RunState::starting) work_.move_to(vx::app::RunState::idle);
    }
    StartAttempt(const StartAttempt&) = delete;
    StartAttempt& operator=(const StartAttempt&) = delete;

private:
    vx::app::Workspace& work_;
};

}  // namespace

void AcquisitionController::B_StartClick() {
    if (!panel_.acquisition_tab_shown() || work_.run_state() != vx::app::RunState::idle) return;
    const StartAttempt attempt(work_);
    // The new data set and reader are made aside and take over only once the port is open: a
    // Start that fails leaves the data, the views and the labels as they were.
    auto fresh = new_data_();
    std::unique_ptr<parent_reader> reader;
    const QString cal_label = panel_.factory_calibration();
    const std::string dev_path = panel_.device_path().toStdString();
    // A device file of neither model is read as a hyperspectral one, whose loader says why it is
    // refused.
    vx::core::MeterModel model = DetectModel(dev_path);
    if (model == vx::core::MeterModel::unknown) model = vx::core::MeterModel::vxh;
    const bool nine = model == vx::core::MeterModel::vxn;
    try {
        if (!reader_factory) throw vx::Error("No meter can be opened: the program was built without its ports.");
        reader = reader_factory(model);
        fresh->set_model(model);
        reader->set_status(panel_.meter_status());
        reader->load_devfile(dev_path);
        devfile& device = *reader->device;
        if (device.factory_cal_missing) {
            panel_.show_factory_calibration(QStringLiteral("Unable to parse Factory Temperature Calibration"));
            const vx::app::AcquisitionPanel::CalibrationAnswer answer = panel_.ask_factory_calibration();
            if (answer.cancelled) {
                panel_.show_factory_calibration(cal_label);
                return;
            }
            if (answer.temperature) device.factory_cal_temp = static_cast<float>(*answer.temperature);
        }
        // The device file's wavelengths, serial number, calibration temperature and lines: a
        // water blank from the same meter is then accepted and temperature corrections are made
        // against the meter's calibration, not 0 C. Prepared before the port opens, so a device
        // file the coefficient rows refuse opens nothing.
        adopt_device(*fresh, device);
    } catch (const vx::Error& e) {
        panel_.show_factory_calibration(cal_label);
        panel_.ask(text_of(e), QString());
        return;
    }

    const int port = panel_.port();
    try {
        reader->set_port(port);
        // The port as chosen, and later again by its name or its USB adapter's serial number.
        const std::string device = port == 0 ? std::string() : Serial::port_device(port);
        auto link = std::make_unique<vx::app::MeterLink>(
            port == 0 ? std::string("the simulated meter") : device,
            vx::instrument::ReturningPort(device,
                                          [r = reader.get(), port, chosen = device](const std::string& path) {
                                              if (path != chosen) Serial::map_port(port, path);
                                              return r->open_port();
                                          }),
            [this](const std::string& line) { say(line); });
        reader->start(link->open());
        link_ = std::move(link);
        run_log_.clear();
    } catch (const vx::Error& e) {
        panel_.show_factory_calibration(cal_label);
        panel_.ask(desktop_advice(text_of(e), port), QStringLiteral("Comm Error"));
        return;
    }
    if (work_.settings) work_.settings->commport = static_cast<std::int16_t>(port);
    panel_.show_factory_calibration(
        QString::asprintf("Device File Calibration Temp: %.1f", reader->device->factory_cal_temp));
    // The data set holds the reader's samples themselves, not a copy of them.
    fresh->samples.share(reader->samples);
    // Of the packets only the newest is read; the bytes of all of them stay for a capture save.
    reader->keep_packets = false;
    fresh->simulated = port == 0;
    fresh->samples.clear();
    vx::core::CorrectionSettings& corrections = fresh->corrections;
    corrections.temp_source = corrections.saln_source = vx::core::EnvSource::constant;
    corrections.apply_water = corrections.apply_temp = corrections.apply_saln = corrections.apply_scat = false;
    fresh->ctd_merged = false;
    // The views take the new set and reader at once, before anything can make them draw the old one.
    work_.replace_data(std::move(fresh), std::move(reader));
    panel_.offer_reference_spectra(nine);
    panel_.set_title(QString());
    acq_start_time_ = now();
    panel_.set_ticking(true);
    last_data_time_ = now();
    work_.move_to(vx::app::RunState::waiting_for_data);
    panel_.show_data_file(QStringLiteral("(Collecting data--please don't use until finished)"));
    panel_.report_saved(QString());  // what the status bar said was of the data replaced
    acq_state_ = waiting;
    remembered_count_ = 0;
    drawn_.reset();
    window_set_ = spill_reported_ = false;
    space_.restart();
    space_.min_free_mb = work_.settings ? work_.settings->min_free_mb : vx::core::min_free_mb_default;
    // The window is the run's from its Start: a change in the Options meanwhile waits for the next.
    window_seconds_ = memory_window_seconds();
    window_samples_ = 0;
    // The counts show from the Start: waiting for the first packet and checking the meter too.
    show_link();

    // The previous run's capture is no longer needed: its data were saved or replaced.
    recovery_.finish();
    try {
        recovery_.open(recovery_folder, dev_path, acq_start_time_);
    } catch (const vx::Error& e) {
        panel_.ask(text_of(e) + QStringLiteral("\n\nAcquisition goes on without a recovery capture."),
                   QStringLiteral("Recovery capture"));
    }
}

void AcquisitionController::mirror_samples() {
    // The data set reads the reader's own samples (shared at Start), so nothing is copied.
    VXH_Data& d = *work_.data;
    if (!d.samples.shares_with(work_.reader->samples)) d.samples.share(work_.reader->samples);
    // The reader was emptied (a scheduled save): the raw text file goes on from its first sample.
    if (raw_file_ && raw_file_->written() > d.samples.size()) raw_file_->restart_lines();
    // The first sample's UTC: the newest packet was complete at this tick, the first the meter's
    // time between them earlier. After a scheduled save the next sample is the first again.
    if (d.samples.empty()) {
        d.start_utc.reset();
    } else if (!d.start_utc) {
        const double since_first = d.samples[d.samples.size() - 1].time_ms - d.samples[0].time_ms;
        d.start_utc = utc_clock() - static_cast<vx::core::UtcMs>(std::llround(since_first));
    }
}

void AcquisitionController::Timer1Timer() {
    if (!work_.reader || !work_.data) return;
    const std::time_t t = now();
    if (schedule_due && scheduled_save && schedule_due(t)) {
        if (link_) link_->fold(*work_.reader);
        scheduled_save();
        // What the raw text file has stays; the samples read from now on follow it.
        if (raw_file_) raw_file_->restart_lines();
    }
    std::size_t got = 0;
    try {
        got = work_.reader->poll();
    } catch (...) {
        // A bad read is the reader's to report (lost packets); the loop goes on.
    }
    if (link_) link_->watch(*work_.reader, got, t, utc_clock());
    mirror_samples();
    write_recovery();
    bound_memory();
    check_free_space(t);
    VXH_Data& d = *work_.data;
    const vx::app::AcquisitionPanel::LiveCorrections live = panel_.live_corrections();
    vx::core::CorrectionSettings& corrections = d.corrections;
    corrections.apply_temp = live.apply_temp;
    corrections.apply_saln = live.apply_saln;
    corrections.const_temp = live.const_temp;
    corrections.const_saln = live.const_saln;
    corrections.temp_source = corrections.saln_source = vx::core::EnvSource::constant;
    tick_state(t);
    // Every tick of the run, whatever its state; a run stopped meanwhile keeps its summary.
    show_link();
}

void AcquisitionController::tick_state(std::time_t t) {
    parent_reader& r = *work_.reader;
    switch (acq_state_) {
    case waiting:
        if (!r.received.empty()) {
            acq_state_ = receiving;
            last_data_time_ = t;
            return;
        }
        panel_.show_status(QStringLiteral("Waiting for data..."));
        if (elapsed(last_data_time_, t) > 20) {
            if (loop_message(QStringLiteral("Device timed out.  Continue waiting?"), QStringLiteral("No data yet..."),
                             true) == QMessageBox::Ok) {
                last_data_time_ = now();
                acq_state_ = waiting;
            } else {
                B_StopClick();
            }
        }
        return;
    case checked: {
        last_data_time_ = t;
        acq_state_ = running;  // ticks during the dialog already keep the views current
        if (work_.run_state() == vx::app::RunState::waiting_for_data) work_.move_to(vx::app::RunState::acquiring);
        const QString proposed = raw_data_name();
        save_file_name_.clear();
        const std::optional<SaveChoice> chosen = panel_.choose_save_path(QStringLiteral("Save Raw Data"), proposed);
        // A tick during the dialog may have stopped the run (the meter fell silent): nothing to save into.
        if (!work_.reader || !work_.data || acq_state_ != running) return;
        std::optional<QString> path;
        if (chosen && claim_for_run(*chosen)) path = chosen->path;
        if (!work_.reader || !work_.data || acq_state_ != running) return;
        if (path) {
            // Named before it is made: a file that cannot be made is said by its name.
            save_file_name_ = *path;
            try {
                raw_file_ = std::make_unique<vx::core::RawTextStream>(path->toStdString(), *work_.data);
                if (link_) link_->record_index(path->toStdString());
                work_.move_to(vx::app::RunState::recording);
                panel_.set_title(*path);
                recovery_beside(*path);
            } catch (const vx::Error& e) {
                stop_saving(text_of(e));
            }
        } else {
            panel_.show_file_size(QString());
        }
        work_.data->data_path = (path ? *path : proposed).toStdString();
        return;
    }
    case receiving:
        if (elapsed(last_data_time_, t) > 30) {
            if (loop_message(QStringLiteral("Unable to parse data.  This keep be one of a few things.\n\n1) Wrong baud "
                                            "rate\n2) Wrong type of device (vxh and vxn use different baud rates)\n3) "
                                            "Device spitting out bad data\n\nKeep trying?"),
                             QStringLiteral("Unable to parse data"), true) == QMessageBox::Ok) {
                last_data_time_ = now();
                acq_state_ = receiving;
            } else {
                B_StopClick();
                return;
            }
        }
        if (!work_.reader) return;
        if (r.decoded_serial == -1) {
            check_stream_model(t);
            return;
        }
        if (static_cast<std::int32_t>(r.device->a_wavelengths.size()) != r.num_wavelengths) {
            loop_message(QStringLiteral("The number of wavelengths this device outputs does not match the number of "
                                        "wavelengths specified in the device file.  Please find the appropriate "
                                        "device file and try again."),
                         QStringLiteral("Odds are it's a device file mismatch"), false);
            B_StopClick();
        } else if (r.decoded_serial == r.device->serial_number) {
            acq_state_ = checked;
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

void AcquisitionController::check_stream_model(std::time_t t) {
    // Nothing decodes the packets of the other model: after a moment with bytes but no packet,
    // the stream tells which meter sends it, and waiting on would only end in "Unable to parse
    // data" much later.
    constexpr long moment = 2;
    if (elapsed(last_data_time_, t) < moment) return;
    parent_reader& r = *work_.reader;
    const CaptureMeter meter = meter_of(r.received);
    if (meter.model == vx::core::MeterModel::unknown || meter.model == r.model()) return;
    const QString device = QFileInfo(panel_.device_path()).fileName();
    const std::string_view name = vx::core::model_name(meter.model);
    const QString which =
        QStringLiteral("%1 meter %2").arg(QString::fromLatin1(name.data(), qsizetype(name.size()))).arg(meter.serial);
    loop_message(QStringLiteral("The meter on this port sends the packets of a %1 meter, serial number %2, but the "
                                "device file %3 is for a %4 meter.\n\nChoose the device file of %5 under \"Device "
                                "File\" on the Data Acquisition tab, then start again.")
                     .arg(model_words(meter.model), QString::number(meter.serial), device, model_words(r.model()), which),
                 QStringLiteral("Wrong device file"), false);
    B_StopClick();
}

void AcquisitionController::tick_running(std::time_t t) {
    parent_reader& r = *work_.reader;
    if (work_.data->samples.empty()) return;
    if (r.received.size() == remembered_count_) {
        // Silence alone never ends a run: the link waits for the meter, opening the port again
        // every second, unless the user wants to be asked.
        const long quiet = elapsed(last_data_time_, t);
        if (link_) link_->watch_silence(r, quiet, t, utc_clock());
        if (quiet > vx::app::MeterLink::silence_s && work_.settings && work_.settings->ask_keep_trying &&
            elapsed(std::max(asked_keep_trying_, last_data_time_), t) > vx::app::MeterLink::silence_s) {
            asked_keep_trying_ = t;
            const int answer = loop_message(QStringLiteral("Device timed out.  Did it get disconnected?\n\nKeep trying?"),
                                            QStringLiteral("It stopped giving me data...."), true);
            if (answer != QMessageBox::Ok) {
                acq_state_ = stop_requested;
                return;
            }
            // Stopped meanwhile, the run stays stopped; else it goes on waiting for the meter.
            if (acq_state_ == paused) acq_state_ = running;
            asked_keep_trying_ = now();
        }
        return;
    }
    remembered_count_ = r.received.size();
    last_data_time_ = t;
    if (link_) link_->took_samples(r, utc_clock());
    if (panel_.auto_temperature() && !r.packets.empty()) {
        // Applied below with the rest; the edit's own change handler would redraw everything.
        panel_.show_meter_temperature(QString::fromStdString(vx::fmt_g(r.packets.back().ext_temp)));
    }
    work_.samples_appended();
    apply_if_changed();
    if (saving()) append_to_file();
}

void AcquisitionController::apply_if_changed() {
    const VXH_Data& d = *work_.data;
    read_corrections_();
    // Only what changes the corrected values: a constant that no correction uses does not.
    const vx::core::CorrectionSettings now_drawn = d.corrections.in_effect();
    if (drawn_ && *drawn_ == now_drawn) return;
    drawn_ = now_drawn;
    work_.settings_changed();
}

void AcquisitionController::append_to_file() {
    try {
        raw_file_->append(*work_.data);
    } catch (const vx::Error& e) {
        stop_saving(text_of(e));
        return;
    }
    // Until the run ends the file is beside its name.
    std::error_code ec;
    const auto size = std::filesystem::file_size(raw_file_->written_path(), ec);
    if (!ec) panel_.show_file_size(file_size_text(static_cast<long long>(size)));
}

// A full disk, a removed stick, a file that became read-only: the saving stops, the reading
// does not, and the user is told how to keep what is read.
void AcquisitionController::stop_saving(const QString& why) {
    const QString path = save_file_name_;
    save_file_name_.clear();
    // What reached the disk stays, under the name it was written to.
    const QString kept = raw_file_ ? QString::fromStdString(raw_file_->keep_partial()) : QString();
    if (raw_file_)
        say_stopped(why.toStdString(), path.toStdString(), kept.toStdString());
    else if (!path.isEmpty())
        say(stamp_now() + why.toStdString() + " Nothing is recorded to " + path.toStdString() + "; the other files go on.");
    raw_file_.reset();
    if (link_) {
        const std::string index = link_->index_name();
        const std::string index_kept = link_->stop_index();
        if (!index_kept.empty()) say_stopped("The UTC index stops with the raw text file.", index, index_kept);
    }
    if (work_.run_state() == vx::app::RunState::recording) work_.move_to(vx::app::RunState::acquiring);
    panel_.show_file_size(QStringLiteral("Not saving"));
    if (reporting_) return;
    reporting_ = true;
    const int state = acq_state_;
    const QString held = kept.isEmpty() ? QString() : QStringLiteral(" What it holds is in %1.").arg(kept);
    loop_message(QStringLiteral("%1\n\nSaving to %2 has stopped.%3 Acquisition goes on and keeps what is read in "
                                "memory: use \"Save Raw Data From Device\" to save it elsewhere.")
                     .arg(why, path.isEmpty() ? QStringLiteral("the file") : path, held),
                 QStringLiteral("Saving stopped"), false);
    if (acq_state_ == paused) acq_state_ = state;
    reporting_ = false;
}

void AcquisitionController::write_recovery() {
    if (!recovery_.active()) return;
    try {
        recovery_.write_new(work_.reader->received);
    } catch (const vx::Error& e) {
        say_stopped(e.what(), recovery_.path(), recovery_.path());
        report_once(text_of(e) + QStringLiteral("\n\nAcquisition goes on without a recovery capture."),
                    QStringLiteral("Recovery capture"));
    }
}

double AcquisitionController::memory_window_seconds() const {
    const double hours = memory_window_hours  ? *memory_window_hours
                         : work_.settings     ? work_.settings->memory_window_hours
                                              : reg::memory_window_default;
    return 3600.0 * hours;
}

void AcquisitionController::report_once(const QString& text, const QString& caption) {
    if (reporting_) return;
    reporting_ = true;
    const int state = acq_state_;
    loop_message(text, caption, false);
    if (acq_state_ == paused) acq_state_ = state;
    reporting_ = false;
}

void AcquisitionController::bound_memory() {
    const double seconds = window_seconds_;
    if (seconds <= 0 || !work_.reader || !work_.data) return;
    parent_reader& r = *work_.reader;
    // What the capture holds need not be held twice.
    if (recovery_.active()) r.received.archive_before(r.received.size(), recovery_.archive());
    vx::core::SampleStore& samples = work_.data->samples;
    if (!window_set_ && samples.size() >= 2) {
        // The window in samples, from the meter's own clock: a backlog read at once or a slow tick
        // does not change it.
        const double span_ms = samples.back().time_ms - samples.front().time_ms;
        if (span_ms > 0) {
            const double per_second = static_cast<double>(samples.size() - 1) / (span_ms / 1000.0);
            const auto window = static_cast<std::size_t>(std::ceil(std::min(seconds * per_second, 1e15)));
            window_set_ = true;
            window_samples_ = std::max<std::size_t>(window, 1);
            std::error_code ec;
            std::filesystem::create_directories(recovery_folder, ec);
            samples.spill_to(recovery_folder, window_samples_);
        }
    }
    if (window_set_ && !spill_reported_ && !samples.spill_error().empty()) {
        spill_reported_ = true;
        say(stamp_now() + samples.spill_error() + " Samples older than the memory window are no longer put on disk; "
            "from now on they stay in memory. The other files go on.");
        report_once(QString::fromStdString(samples.spill_error()) +
                        QStringLiteral("\n\nAcquisition goes on and keeps the samples from now on in memory."),
                    QStringLiteral("Memory window"));
    }
}

std::string AcquisitionController::stamp_now() const { return vx::core::format_utc(utc_clock(), false) + ": "; }

void AcquisitionController::say_stopped(const std::string& why, const std::string& name, const std::string& kept) {
    say(stamp_now() + vx::core::file_stopped_text(why, name, kept));
}

void AcquisitionController::check_free_space(std::time_t t) {
    if (!work_.running()) return;
    std::vector<vx::core::FreeSpaceWatch::File> files;
    if (raw_file_) files.push_back({save_file_name_.toStdString(), raw_file_->written_path()});
    if (recovery_.active()) files.push_back({recovery_.path(), recovery_.path()});
    if (window_set_ && work_.data && work_.data->samples.spill_error().empty() && work_.data->samples.spilled() > 0)
        files.push_back({"the store of samples older than the memory window in " + recovery_folder, recovery_folder});
    for (const std::string& warning : space_.check(static_cast<double>(t), files)) say(stamp_now() + warning);
}

void AcquisitionController::recovery_beside(const QString& raw_text) {
    if (!recovery_.active()) return;
    // A capture already at the name is an earlier run's that never ended (a clean end removes its
    // own): it stays, and this one takes a number.
    const QString stem = without_extension(raw_text) + QStringLiteral(".recovery");
    std::string target = (stem + QStringLiteral(".bin")).toStdString();
    std::error_code ec;
    for (int k = 2; std::filesystem::exists(std::filesystem::symlink_status(target, ec)); ++k)
        target = (stem + QStringLiteral("-%1.bin").arg(k)).toStdString();
    try {
        recovery_.move_to(target);
    } catch (const vx::Error&) {
        // It stays in the data folder, where it is just as safe.
    }
}

void AcquisitionController::read_to_end() {
    try {
        if (work_.reader) work_.reader->stop();
    } catch (...) {
    }
    if (work_.reader && work_.data) {
        mirror_samples();
        write_recovery();
    }
}

QString AcquisitionController::finish_raw_file() {
    // The samples of the last moments, read since the last tick, belong in the file too.
    try {
        if (work_.data) raw_file_->append(*work_.data);
        raw_file_->commit();
    } catch (const vx::Error& e) {
        return text_of(e);
    }
    return {};
}

void AcquisitionController::B_StopClick() {
    panel_.set_ticking(false);
    using vx::app::RunState;
    if (work_.running() && work_.run_state() != RunState::stopping) work_.move_to(RunState::stopping);
    read_to_end();
    bool all_saved = false;
    if (saving() && work_.data) {
        VXH_Data& d = *work_.data;
        const QString failed = finish_raw_file();
        all_saved = failed.isEmpty();
        if (!all_saved) {
            // The run's capture stays too, for the next start to offer.
            const QString kept = QString::fromStdString(raw_file_->keep_partial());
            say_stopped(failed.toStdString(), save_file_name_.toStdString(), kept.toStdString());
            report_once(QStringLiteral("%1\n\nWhat was saved of the run is in %2.").arg(failed, kept),
                        QStringLiteral("Saving stopped"));
        }
        raw_file_.reset();
        vx::core::CorrectionSettings& corrections = d.corrections;
        corrections.apply_water = corrections.apply_temp = corrections.apply_saln = corrections.apply_scat = false;
        // The factory calibration temperature stays: later corrections are made against it.
        corrections.const_temp = corrections.const_saln = d.water_cal_temp = 0;
        // No corrected copy of a run that may hold millions of samples: whatever needs corrected
        // samples makes them from the settings of its moment.
        d.corrected_samples.clear();
        if (link_)
            if (const std::string index_failed = link_->finish_index(); !index_failed.empty()) say(index_failed);
        panel_.show_data_file(save_file_name_);
        if (all_saved) panel_.report_saved(raw_saved_text(save_file_name_));
    } else {
        panel_.show_data_file(QStringLiteral("(data not saved)"));
    }
    // Saved whole: the capture has done its work. Otherwise it stays until the data are saved
    // or replaced, or the program ends normally.
    if (all_saved) recovery_.finish();
    if (link_ && work_.reader) {
        // The run's counts and the meter's clock against UTC stay in the status bar.
        const std::string summary = "Run ended: " + link_->summary(*work_.reader);
        run_log_.push_back(summary);
        if (log) log(summary);
        panel_.show_link(QString::fromStdString(summary));
        link_->stop_index();
        link_.reset();
    }
    acq_state_ = waiting;
    save_file_name_.clear();
    panel_.show_status(QString());
    // The views leave live drawing and show the whole set as the run ends.
    if (work_.run_state() == RunState::stopping) work_.move_to(RunState::idle);
}

bool AcquisitionController::claim_for_run(const SaveChoice& chosen) {
    const QString& path = chosen.path;
    const std::string target = path.toStdString();
    // The questions pause the run; answered, it goes on as it was.
    const int state = acq_state_;
    try {
        // What a run that never ended left under these names is all there is of it.
        for (const std::string& t : {target, vx::core::utc_index_path(target)})
            for (const vx::core::SetAside& s : vx::core::set_aside_unfinished(t)) say(vx::core::set_aside_text(s));
    } catch (const vx::Error& e) {
        loop_message(text_of(e) + QStringLiteral("\n\nNothing is saved to %1.").arg(path), QStringLiteral("Save Raw Data"), false);
        if (acq_state_ == paused) acq_state_ = state;
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(target, ec))) return true;
    // Asked once: what the save dialog asked is not asked again.
    if (chosen.replace_agreed) return true;
    const bool replace =
        loop_message(QStringLiteral("%1 holds a finished recording.  Replace it with this run?").arg(path),
                     QStringLiteral("Save Raw Data"), true) == QMessageBox::Ok;
    if (acq_state_ == paused) acq_state_ = state;
    return replace;
}

void AcquisitionController::Timer2Timer() {
    const std::time_t t = now();
    panel_.show_clock(QString::fromStdString(vx::clock_text(vx::local_time(t))));
}

void AcquisitionController::A_SaveFromDeviceExecute() {
    const QString proposed = raw_data_name();
    const QString title = QStringLiteral("Save Raw Data");
    const auto save_raw = [this](const std::string& file, const vx::Progress& progress) {
        work_.data->save_raw_text(file, progress);
    };
    if (!work_.running()) {
        const auto path = panel_.ask_save_path(title, proposed);
        if (!path || !save_on_worker(*path, save_raw)) return;
        recovery_.finish();  // what the capture held is now in the file
        panel_.report_saved(raw_saved_text(*path));
        return;
    }
    if (saving()) {
        if (panel_.ask(QStringLiteral("You are still collecting data.  The file will only contain data up to "
                                      "this point.  Continue saving?"),
                       QStringLiteral("You're still in the middle of things...."),
                       QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        const auto path = panel_.ask_save_path(title, proposed);
        if (!path || !save_on_worker(*path, save_raw)) return;
        panel_.set_title(*path);
        panel_.report_saved(raw_saved_text(*path));
        return;
    }
    const bool keep_saving = panel_.ask_continue_saving();
    const std::optional<SaveChoice> chosen = panel_.choose_save_path(title, proposed);
    if (!chosen || !work_.data) return;
    const QString* path = &chosen->path;
    if (keep_saving) {
        if (!claim_for_run(*chosen) || !work_.data) return;
        // What was read so far goes on the worker; what comes later, tick by tick.
        std::unique_ptr<vx::core::RawTextStream> opened;
        if (!save_on_worker(*path, [&](const std::string& file, const vx::Progress&) {
                opened = std::make_unique<vx::core::RawTextStream>(file, *work_.data);
                opened->append(*work_.data);
            }))
            return;
        raw_file_ = std::move(opened);
        save_file_name_ = *path;
        if (link_) link_->record_index(path->toStdString());
        if (work_.run_state() == vx::app::RunState::acquiring) work_.move_to(vx::app::RunState::recording);
        recovery_beside(*path);
        panel_.report_saved(QStringLiteral("Saving to %1 as the data arrive: %2 samples so far, raw (no corrections)")
                                .arg(*path, QString::number(work_.data->samples.size())));
    } else {
        if (!save_on_worker(*path, save_raw)) return;
        panel_.report_saved(raw_saved_text(*path));
    }
    panel_.set_title(*path);
}
