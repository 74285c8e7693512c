#pragma once
// What the acquisition controller asks of the window: the controls of a run, the labels of the
// acquisition tab, and the questions it puts to the user. TF_Main implements it; the controller
// knows nothing of the window's widgets through it.

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "error.h"

class ACR_Helper;

class AcquisitionPanel {
public:
    virtual ~AcquisitionPanel() = default;

    // The acquisition tab's progress line, its file-size line and its clock.
    virtual void show_status(const QString& text) = 0;
    virtual void show_file_size(const QString& text) = 0;
    virtual void show_clock(const QString& text) = 0;
    // A message box; returns the QMessageBox::StandardButton pressed.
    virtual int ask(const QString& text, const QString& caption,
                    QMessageBox::StandardButtons buttons = QMessageBox::Ok) = 0;
    // A save dialog for the data of the run; nullopt when cancelled.
    virtual std::optional<QString> ask_save_path(const QString& title, const QString& proposed) = 0;

    // The acquisition tab: whether it is shown, and showing it.
    virtual bool acquisition_tab_shown() const = 0;
    virtual void show_acquisition_tab() = 0;
    // The device file and the port number chosen on the acquisition tab.
    virtual QString device_path() const = 0;
    virtual int port() const = 0;
    // The 100 ms tick of the loop.
    virtual void set_ticking(bool on) = 0;
    // The reference spectra are offered for a nine-wavelength meter only.
    virtual void offer_reference_spectra(bool offered) = 0;

    // The acquisition tab's temperature and salinity corrections, which every tick copies into
    // the data set; a constant that is no number in range reads as the last good one.
    struct LiveCorrections {
        bool apply_temp = false;
        bool apply_saln = false;
        double const_temp = 0;
        double const_saln = 0;
    };
    virtual LiveCorrections live_corrections() const = 0;
    // "Automatically update temperature": the temperature edit follows the meter's.
    virtual bool auto_temperature() const = 0;
    // Shows the meter's temperature in that edit without running its change handler.
    virtual void show_meter_temperature(const QString& text) = 0;

    // The factory calibration label of the acquisition tab.
    virtual QString factory_calibration() const = 0;
    virtual void show_factory_calibration(const QString& text) = 0;
    // Where a reader writes what it says of the meter: the acquisition tab's labels.
    virtual std::unique_ptr<ACR_Helper> meter_status() = 0;
    // The post-processing tab's name of the data file.
    virtual void show_data_file(const QString& text) = 0;
    // The window's title names the data (and marks data of the simulated meter).
    virtual void set_title(const QString& text) = 0;
    // Shown in the status bar until the next one.
    virtual void report_saved(const QString& text) = 0;

    // The factory calibration temperature a device file did not give.
    struct CalibrationAnswer {
        bool cancelled = false;
        std::optional<double> temperature;  // none: the device file's value stays
    };
    virtual CalibrationAnswer ask_factory_calibration() = 0;
    // After a save during acquisition: true to go on saving what is read into that file.
    virtual bool ask_continue_saving() = 0;
    // Long work on a worker thread with a progress dialog and Cancel; what work throws is
    // thrown here.
    virtual void run_with_progress(const QString& label, const std::function<void(const vx::Progress&)>& work) = 0;
};
