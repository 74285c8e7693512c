#pragma once
// Live acquisition: Start, the 100 ms tick, Stop and the saves of what the meter sent (raw
// text, binary capture, replay of a capture). Everything runs on the window's thread; the
// message boxes and save dialogs of a tick run nested event loops in which later ticks keep
// coming, which is why the state is set to paused before each box of the loop.
//
// A tick costs what is new: the data set receives only the samples read since the last tick,
// the views only their points, the raw text file only its new lines; everything is recomputed
// only when a correction setting changes.

#include <QString>

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include "correction_settings.h"
#include "dialogs.h"
#include "meter_link.h"
#include "error.h"
#include "free_space.h"
#include "meter_model.h"
#include "raw_text_stream.h"
#include "recovery_capture.h"
#include "utc_time.h"
#include "workspace.h"

class Dialogs;
class VXH_Data;
class parent_reader;

namespace vx::app {
class AcquisitionPanel;
}

class AcquisitionController {
public:
    enum State { waiting = 0, paused = 1, checked = 2, receiving = 3, stop_requested = 4, running = 99 };

    using DataFactory = vx::app::DataFactory;

    // work: the reader and data set it replaces, told of new samples and changed settings;
    // read_corrections: the acquisition tab's corrections into the data set.
    AcquisitionController(vx::app::Workspace& work, std::function<void()> read_corrections, Dialogs& dialogs,
                          vx::app::AcquisitionPanel& panel, DataFactory new_data);
    ~AcquisitionController();
    AcquisitionController(const AcquisitionController&) = delete;
    AcquisitionController& operator=(const AcquisitionController&) = delete;

    void B_StartClick();
    void Timer1Timer();
    void B_StopClick();
    void Timer2Timer();
    void A_SaveFromDeviceExecute();
    // The capture commands: save the bytes read, replay a capture, save the raw text (hidden).
    void A_SaveBinaryClick();
    void M_OpenBinaryClick();
    void B_SaveRawClick();

    // Offers to recover the captures of runs that never ended (the program died).
    void offer_recovery();

    int acq_state() const { return acq_state_; }
    // The raw text file being written; empty when not saving.
    const QString& save_file_name() const { return save_file_name_; }
    // Where its bytes are until the run ends, beside that name; empty when not saving.
    QString recording_path() const {
        return raw_file_ ? QString::fromStdString(raw_file_->written_path()) : QString();
    }
    // When the run started (or the capture was read), and when the loop last saw data.
    std::time_t acq_start_time() const { return acq_start_time_; }
    std::time_t last_data_time() const { return last_data_time_; }

    // "vxh_102_20100503105959.dat": the model letter, the serial number and the clock time.
    QString raw_data_name() const;
    static QString file_size_text(long long bytes);

    // Makes the reader of a meter model on the port the reader is told; given by the composition
    // root, which knows the ports.
    using ReaderFactory = std::function<std::unique_ptr<parent_reader>(vx::core::MeterModel)>;
    ReaderFactory reader_factory;

    // The clock, in whole seconds; tests set their own.
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
    // The computer's clock as UTC, for the first sample's time; tests set their own.
    std::function<vx::core::UtcMs()> utc_clock = [] { return vx::core::utc_now(); };
    // Where captures of runs that are not saved to a file live; the user's data folder. The
    // samples older than the memory window go to a file there too.
    std::string recovery_folder;
    // Hours of the run held in memory, in place of the setting's (the command line's
    // --memory-window; tests give seconds as a fraction of an hour). 0 keeps the whole run.
    std::optional<double> memory_window_hours;
    // The run's memory window in samples, once the meter's pace is known; 0 while the whole run
    // is held. Set from the window at the run's Start.
    std::size_t memory_window_samples() const { return window_samples_; }
    // The schedule: whether a save is due, and the save that writes what was read and then
    // drops it. Unset when there is no schedule.
    std::function<bool(std::time_t)> schedule_due;
    std::function<void()> scheduled_save;

    // The run's log: what became of the meter's link, one line each with its UTC, and the
    // summary at the end of the run. Each line also goes to `log`, standard error by default.
    const std::vector<std::string>& run_log() const { return run_log_; }
    std::function<void(const std::string&)> log;
    // The meter's link of the run; null before the first Start.
    const vx::app::MeterLink* link() const { return link_.get(); }

private:
    struct DrawnSettings;

    void tick_state(std::time_t t);
    void tick_running(std::time_t t);
    // Bytes come but no packet decodes: when they are another model's packets, says which meter
    // sends them and stops.
    void check_stream_model(std::time_t t);
    // The reader's new samples to the data set (all of them after a clear).
    void mirror_samples();
    // Copies the acquisition tab's corrections into the data set and redraws every view only
    // when what they draw changed.
    void apply_if_changed();
    void append_to_file();
    void write_recovery();
    // The stream ends (Stop, or the program ends during a run): a last packet that arrived whole
    // decodes, the port closes, and what was read since the last tick reaches the data set and
    // the recovery capture.
    void read_to_end();
    // The samples read since the last tick go in too, then the raw text file takes its name: the
    // failure's text, or empty.
    QString finish_raw_file();
    // Keeps the run's memory to its window: the samples beyond it go to a file once the meter's
    // pace is known, and the bytes received are read back from the recovery capture.
    void bound_memory();
    // Once a minute of the run's clock: a disk of the run's files with less room than the
    // setting's threshold is said in the log and the status bar.
    void check_free_space(std::time_t t);
    // One of the run's files stopped while the others go on: the log and the status bar say which,
    // with the UTC.
    void say_stopped(const std::string& why, const std::string& name, const std::string& kept);
    // "2027-01-04T07:00:00Z: ", the computer's UTC now.
    std::string stamp_now() const;
    double memory_window_seconds() const;
    // A message of the loop that leaves the state as it was (a failure the run goes on after).
    void report_once(const QString& text, const QString& caption);
    // A message box of the loop: the state is paused while it is open.
    int loop_message(const QString& text, const QString& caption, bool ok_cancel);
    void stop_saving(const QString& why);
    // The capture goes beside the raw text file the user chose.
    void recovery_beside(const QString& raw_text);
    // Reads a capture into the data set through a new reader, with a progress dialog.
    void replay(const std::string& capture, const std::string& device);
    bool saving() const;
    // Before a run records to the chosen name: sets aside what a run that never ended left
    // unfinished there (and says so), and asks before a finished recording is replaced, unless
    // the user already agreed to replace it in the save dialog. False: not to it.
    bool claim_for_run(const SaveChoice& chosen);
    // Runs a save on the worker, the data set leased meanwhile (the tick and the corrections
    // wait); false when the user cancelled it, which writes nothing.
    bool save_on_worker(const QString& path, const std::function<void(const std::string& file, const vx::Progress&)>& save);
    // The confirmation of a raw text file holding the data set's samples.
    QString raw_saved_text(const QString& path) const;

    vx::app::Workspace& work_;
    std::function<void()> read_corrections_;
    Dialogs& dialogs_;
    vx::app::AcquisitionPanel& panel_;
    DataFactory new_data_;
    int acq_state_ = waiting;
    QString save_file_name_;
    // The raw text file being written; null when not saving. Beside its name until the run ends.
    std::unique_ptr<vx::core::RawTextStream> raw_file_;
    std::time_t acq_start_time_ = 0;
    std::time_t last_data_time_ = 0;
    std::size_t remembered_count_ = 0;  // bytes the reader held at the previous running tick
    RecoveryCapture recovery_;
    // The correction settings the views last drew with; none before the first drawing.
    std::optional<vx::core::CorrectionSettings> drawn_;
    bool reporting_ = false;
    bool window_set_ = false;     // the store was told its window in samples
    double window_seconds_ = 0;   // the run's memory window, as it was at Start; 0: the whole run
    std::size_t window_samples_ = 0;
    bool spill_reported_ = false; // the spill's failure was shown
    std::unique_ptr<vx::app::MeterLink> link_;
    std::vector<std::string> run_log_;
    std::time_t asked_keep_trying_ = 0;
    vx::core::FreeSpaceWatch space_;
    void say(const std::string& line);
    void show_link();
};
