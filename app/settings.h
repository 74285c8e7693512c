#pragma once
// The program's persisted settings: the ten values of the settings store, plus the serial-port
// devices and the last folder of the file dialogs, kept in the same store.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ctd_data.h"
#include "free_space.h"
#include "qt_dialogs.h"

class QSettings;

class reg {
public:
    // store: where the values live; not owned, and must outlive this object. Null means the
    // program's own store, the user's: HKEY_CURRENT_USER\Software\Brenvik\Veltrax15 on Windows
    // (reading what it lacks from HKEY_LOCAL_MACHINE), the user's settings file for
    // Brenvik/Veltrax15 elsewhere.
    explicit reg(QSettings* store = nullptr);
    ~reg();
    reg(const reg&) = delete;
    reg& operator=(const reg&) = delete;

    std::int32_t tab_index = 0;
    std::int32_t autotemp = 0;
    std::int32_t ctd_time = 1;
    std::int32_t ctd_temp = 3;
    std::int32_t ctd_saln = 5;
    std::int32_t ctd_pres = 2;
    // How a CTD file is read and merged, as the CTD dialog last had it (value names
    // "ctd_time_unit" "ms" or "s", "ctd_bad_flag", "ctd_merge" "nearest" or "linear",
    // "ctd_max_gap" in s); anything else reads as the default.
    bool ctd_time_seconds = false;
    double ctd_bad_flag = vx::core::ctd_bad_flag_default;
    bool ctd_linear = false;
    double ctd_max_gap_s = 5.0;
    std::int16_t commport = 1;
    std::string devfile;
    std::string tscorfile;
    std::string repeatdir;

    // Port number -> device path (value names "ports/N").
    std::map<std::int32_t, std::string> port_devices;
    // Told of every port's device as load reads it and as set_port_device changes it: where the
    // program's serial ports learn them. Nothing by default.
    std::function<void(std::int32_t port, const std::string& device)> port_device_changed;
    // Folder the file dialogs start in (value name "last_dir").
    std::string last_dir;
    // Percent of b the fixed-fraction scattering correction subtracts, 5 to 30 (value name
    // "scat_fraction"; anything else reads as 14).
    double scat_fraction_percent = 14.0;
    // The format processed data were last saved in, offered first next time: "text" or
    // "netcdf" (value name "save_format").
    std::string save_format = "text";
    // The post-processing tab's "Quality flags": computed and saved with the processed text
    // (value name "qc_flags"), with the thresholds of this key = value file, or the defaults
    // when empty (value name "qc_config").
    bool qc_flags = false;
    std::string qc_config;
    // POC = slope x cp(660) in the products the program shows and writes, mg m-3 per m-1 (value
    // name "poc_slope"; anything but a positive number reads as 381).
    double poc_slope = 381.0;
    // The "Dataset information" of NetCDF files: their global attributes (title, institution,
    // creator_name, ...) as "key = value" lines (value name "dataset_info"; empty: none).
    std::string dataset_info;

    // Hours of a run held in memory during acquisition (value name "memory_window_hours");
    // older samples go to a file and are read back from it. 0 keeps the whole run in memory;
    // anything else that is not a number of hours reads as 6. The command line's --memory-window
    // overrides it for one session. Set in the Options menu; a run reads it at its Start.
    static constexpr double memory_window_default = 6.0;
    double memory_window_hours = memory_window_default;

    // During a run the disks of its files are looked at once a minute; less free room than this,
    // MB, is warned about in the run's log and status bar (value name "min_free_mb"; anything but
    // a number of MB from 0 up reads as 1024, the logger's --min-free default).
    double min_free_mb = vx::core::min_free_mb_default;

    // During a run, a meter silent for ten seconds asks "Keep trying?" (Cancel stops the run);
    // otherwise the run waits for it, opening the port again every second (value name
    // "ask_keep_trying", "1" or "0"; off by default).
    bool ask_keep_trying = false;

    // A demonstration: values change in memory only, and nothing is ever written.
    bool keep_in_memory = false;

    // Reads every value; never fails. Missing values keep their defaults, see settings.cpp.
    void load();
    // Writes every value; throws vx::Error "Unable to write to registry!" when the store
    // cannot be written. Port 0, the simulated meter, is never stored: the port stored before
    // it stays, so the next start is on a real meter.
    void save();

    // Sets (or, with an empty device, removes) the device of port k, and says so.
    void set_port_device(std::int32_t k, const std::string& device);
    // Stores only last_dir; a failure is ignored, as a lost folder costs nothing.
    void save_last_dir();
    // Stores only save_format, as save_last_dir does last_dir.
    void save_save_format();
    // Stores only qc_flags and qc_config, as save_last_dir does last_dir.
    void save_qc();
    // Stores only poc_slope, as save_last_dir does last_dir.
    void save_poc_slope();
    // Stores only dataset_info; throws vx::Error "Unable to write to registry!" as save does.
    void save_dataset_info();

private:
    std::int16_t stored_commport_ = 1;
    std::unique_ptr<QSettings> own_store_;
    QSettings* store_;
};

// The file dialogs' folder memory, kept in the settings as last_dir.
FolderMemory folder_memory(reg& settings);
