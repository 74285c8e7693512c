#pragma once
// What the "Data Acquisition" tab shows of a run and what a run asks of it, as values. The
// acquisition controller writes the texts and reads the choices; the main window shows each
// text as it is announced and keeps the choices as the user changes its controls. Nothing here
// knows a widget, so a run can be driven through it without a window.

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "dialogs.h"
#include "error.h"

class ACR_Helper;
class Dialogs;

namespace vx::app {

class AcquisitionPanel : public QObject {
    Q_OBJECT
public:
    // The texts a run shows: the tab's labels, the post-processing tab's name of the data file,
    // the window's title and the status bar's line of what was saved.
    enum class Text {
        status,               // the progress line (also the readers' own progress)
        file_size,            // the raw text file's size
        clock,                // the computer's clock
        factory_calibration,  // the device file's calibration temperature
        data_file,            // the post-processing tab's name of the data file
        title,                // the window's title (the simulated meter's mark is the window's)
        saved,                // the status bar, until the next line
        link,                 // the status bar's line of the meter's link: the run's counts
        meter_temperature,    // the temperature edit, when it follows the meter
        internal_temp,        // the readers' labels of the meter's last packet
        external_temp,
        serial,
        time_stamp,
    };
    static constexpr std::size_t text_count = std::size_t(Text::time_stamp) + 1;

    // The tab's temperature and salinity corrections, which every tick copies into the data
    // set; a constant that is no number in range reads as the last good one.
    struct LiveCorrections {
        bool apply_temp = false;
        bool apply_saln = false;
        double const_temp = 0;
        double const_saln = 0;
        // The scattering correction's check and reference wavelength (nm), which Save
        // w/Corrections takes as well.
        bool apply_scat = false;
        double scat_ref_nm = 0;
    };
    // What the user chose for a run, kept current by the window.
    struct Choices {
        bool tab_shown = true;  // the acquisition tab is the one shown: Start acts only there
        QString device_path;
        int port = 0;
        LiveCorrections corrections;
        bool auto_temperature = false;  // Options > "Auto Temp": the temperature follows the meter
    };

    // The factory calibration temperature a device file did not give.
    struct CalibrationAnswer {
        bool cancelled = false;
        std::optional<double> temperature;  // none: the device file's value stays
    };
    using Work = std::function<void(const vx::Progress&)>;
    // The questions that need the program's own dialogs, given by the composition root. Unset,
    // the calibration is cancelled, saving does not go on, and work runs with a progress dialog
    // of no window.
    struct Questions {
        std::function<CalibrationAnswer()> factory_calibration;
        std::function<bool()> continue_saving;
        std::function<void(const QString& label, const Work& work)> with_progress;
    };

    // Message boxes and save dialogs go through dialogs.
    explicit AcquisitionPanel(Dialogs& dialogs, QObject* parent = nullptr);
    ~AcquisitionPanel() override;

    Choices choices;
    Questions questions;

    // The text shown now, and showing one (announced with textShown, also when it is the same:
    // the status bar shows a line again after another replaced it).
    const QString& text(Text which) const { return texts_[std::size_t(which)]; }
    void show(Text which, const QString& text);
    void show_status(const QString& text) { show(Text::status, text); }
    void show_file_size(const QString& text) { show(Text::file_size, text); }
    void show_clock(const QString& text) { show(Text::clock, text); }
    void show_factory_calibration(const QString& text) { show(Text::factory_calibration, text); }
    void show_data_file(const QString& text) { show(Text::data_file, text); }
    void set_title(const QString& text) { show(Text::title, text); }
    void report_saved(const QString& text) { show(Text::saved, text); }
    // The run's counts, its summary once it ended.
    void show_link(const QString& text) { show(Text::link, text); }
    // What became of the link (a port gone, back again), in the status bar until the next line.
    void report_link(const QString& text) { show(Text::saved, text); }
    // The meter's temperature in the temperature edit, whose own change handler does not run;
    // the window takes it into the choices as it would a typed one.
    void show_meter_temperature(const QString& text) { show(Text::meter_temperature, text); }
    const QString& factory_calibration() const { return text(Text::factory_calibration); }

    bool acquisition_tab_shown() const { return choices.tab_shown; }
    const QString& device_path() const { return choices.device_path; }
    int port() const { return choices.port; }
    const LiveCorrections& live_corrections() const { return choices.corrections; }
    bool auto_temperature() const { return choices.auto_temperature; }

    // The 100 ms tick of the loop runs while ticking.
    bool ticking() const { return ticking_; }
    void set_ticking(bool on);
    // The reference spectra are offered for a nine-wavelength meter only.
    bool reference_spectra_offered() const { return reference_offered_; }
    void offer_reference_spectra(bool offered);
    // Asks the window to show the acquisition tab.
    void show_acquisition_tab();

    // Where a reader writes what it says of the meter: the texts above.
    std::unique_ptr<ACR_Helper> meter_status();

    // A message box; returns the QMessageBox::StandardButton pressed.
    int ask(const QString& text, const QString& caption, QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // A save dialog for the data of the run; nullopt when cancelled.
    std::optional<QString> ask_save_path(const QString& title, const QString& proposed);
    // The same, with whether the user agreed there to replace the file named.
    std::optional<SaveChoice> choose_save_path(const QString& title, const QString& proposed);
    CalibrationAnswer ask_factory_calibration();
    // After a save during acquisition: true to go on saving what is read into that file.
    bool ask_continue_saving();
    // Long work on a worker thread with a progress dialog and Cancel; what work throws is
    // thrown here.
    void run_with_progress(const QString& label, const Work& work);

Q_SIGNALS:
    void textShown(vx::app::AcquisitionPanel::Text which, const QString& text);
    void tickingChanged(bool on);
    void referenceSpectraOffered(bool offered);
    void acquisitionTabRequested();

private:
    Dialogs& dialogs_;
    std::array<QString, text_count> texts_;
    bool ticking_ = false;
    bool reference_offered_ = false;
};

}  // namespace vx::app
