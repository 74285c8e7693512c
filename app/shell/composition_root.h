#pragma once
// Builds the windows of one run and wires them: the one place that knows them all.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "about_box.h"
#include "acquisition.h"
#include "correction_choices.h"
#include "correction_controls.h"
#include "ctd_lag_command.h"
#include "fdata_window.h"
#include "plot_host.h"
#include "postprocess_commands.h"
#include "process_underway.h"
#include "save_binned.h"
#include "acquisition_panel.h"
#include "post_process_panel.h"
#include "byte_source.h"
#include "dataset_info_dialog.h"
#include "acquisition_dialogs.h"
#include "load_ctd_dialog.h"
#include "main_window.h"
#include "make_water_dialog.h"
#include "product_constants.h"
#include "quality_flags.h"
#include "scattering_controller.h"
#include "scattering_window.h"
#include "schedule_window.h"
#include "selected_data_commands.h"
#include "timeshift_window.h"
#include "workspace.h"

class Dialogs;
class QSettings;

struct StartOptions {
    // Start with the example device file chosen and the simulated meter's port (0) set.
    bool demo = false;
    // Offer "Set Schedule..." in the Options menu.
    bool schedule = false;
    // The clock the simulated meter of port 0 keeps its pace by; empty for the real one.
    vx::instrument::Clock meter_clock;
    // The clock (ms) that holds the views' redraws to 25 a second; empty for the steady clock.
    std::function<std::int64_t()> redraw_clock;
    // Hours of a run held in memory (--memory-window), in place of the setting's.
    std::optional<double> memory_window_hours;
};

// Reads the command line (--demo, --schedule, --memory-window, --help, --version); exits on a mistake, as Qt's parser does.
StartOptions parse_start_options(const QStringList& arguments);

// True when the command line asks only for --help or --version, which need no display.
bool only_asks_for_text(const QStringList& arguments);

// examples/<name> beside the program or in its data folder (share/veltrax/examples of the
// install or build tree); empty when there is none. program_dir: the program's folder by default.
QString find_example(const QString& name, const QString& program_dir = {});

// Everything the program is made of, built by build_application before the main window shows
// and owned here alone: the widgets inside a window belong to it (Qt children), everything else
// to a member below. Members are destroyed in the reverse order: the controllers after the main
// window (its signals may reach them while it goes), its secondary windows and commands before.
struct Veltrax {
    // What the windows work on; made first, so it outlives them.
    std::unique_ptr<vx::app::Workspace> work;
    // What the acquisition tab shows of a run and what a run reads of it.
    std::unique_ptr<vx::app::AcquisitionPanel> acquisition_panel;
    // What the correction controls and the post-processing commands show and ask.
    std::unique_ptr<vx::app::PostProcessPanel> post_process_panel;
    // What both tabs' correction rows show and what the user chose in them.
    std::unique_ptr<vx::app::CorrectionRows> correction_rows;
    // What the plot views ask of the program.
    std::unique_ptr<vx::app::PlotHost> plot_host;
    // The controllers of the window's commands and the selected-data window's saves.
    std::unique_ptr<CorrectionChoices> correction_choices;
    std::unique_ptr<CorrectionControls> correction_controls;
    std::unique_ptr<PostProcessCommands> post_commands;
    std::unique_ptr<AcquisitionController> acquisition;
    std::unique_ptr<vx::app::SelectedDataCommands> selected_saves;
    std::unique_ptr<TF_Main> F_Main;
    // The secondary windows and dialogs; all start hidden.
    std::unique_ptr<TF_FData> F_FData;  // over the main window
    std::unique_ptr<TF_LoadCTD> F_LoadCTD;
    std::unique_ptr<TF_DatasetInfo> F_DatasetInfo;
    std::unique_ptr<TF_ContSaving> F_ContSaving;
    std::unique_ptr<TF_MakeWater> F_MakeWater;
    std::unique_ptr<TF_FacCalQuery> F_FacCalQuery;
    std::unique_ptr<TAboutBox1> AboutBox1;
    std::unique_ptr<TF_TimeShift> F_TimeShift;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TF_Schedule> F_Schedule;
    // Gives Form1 its behaviour.
    std::unique_ptr<ScatteringController> scattering;
    // The post-processing tab's "Quality flags".
    std::unique_ptr<QualityFlags> quality_flags;
    // The post-processing tab's "POC slope".
    std::unique_ptr<ProductConstants> product_constants;
    // Options > "Align CTD...", "Save Binned..." and "Process Underway...".
    std::unique_ptr<CtdLagCommand> ctd_lag;
    std::unique_ptr<SaveBinnedCommand> save_binned;
    std::unique_ptr<UnderwayCommand> underway;
};

// store: where the settings live (not owned); null for the program's own store. Closing the
// main window or Exit ends the event loop.
std::unique_ptr<Veltrax> build_application(Dialogs& dialogs, QSettings* store = nullptr,
                                           const StartOptions& options = {});
