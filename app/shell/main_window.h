#pragma once
// The main window F_Main: the left panel with the two tabs and the plot buttons, the two graph
// panels, the menus and commands, and what it uses for the whole run (settings, reader, data
// set, controllers, windows), all given by the composition root, which owns them. The handlers
// keep their names here and hand the work to the acquisition controller, the correction
// controls and the post-processing commands. It shows what the two view models (the
// acquisition panel, the post-processing panel) announce and keeps their choices as the user
// changes its controls; its views ask the plot host given to it.

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "commands.h"
#include "correction_controls.h"
#include "plot_windows.h"
#include "acquisition.h"
#include "acquisition_panel.h"
#include "port_choices.h"
#include "postprocess_commands.h"
#include "correction_rows.h"
#include "post_process_panel.h"
#include "save_formats.h"
#include "byte_source.h"
#include "serial.h"
#include "view_host.h"
#include "workspace.h"

class CorrectionChoices;
class Dialogs;
class QDialog;
class QLabel;
class QPushButton;
class QSettings;
class QSplitter;
class QTabWidget;
class QTimer;
class TF_FData;
class TF_Schedule;
class TFr_PostProcess;
class TFr_RealTime;
class VXH_Data;
class parent_reader;
class reg;

class TF_Main : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int tab_acquisition = 0;
    static constexpr int tab_post_processing = 1;
    // The shared file dialogs' filter; every command passes the title and filter it needs.
    static constexpr const char* all_files_filter = ::all_files_filter;

    TF_Main(Dialogs& dialogs, vx::app::Workspace& work, vx::app::AcquisitionPanel& acquisition_panel,
            vx::app::PostProcessPanel& post_process_panel, vx::app::CorrectionRows& correction_rows, ViewHost& plot_host,
            QWidget* parent = nullptr);
    ~TF_Main() override;

    Dialogs& dialogs;

    // What the window's commands work on, given by the composition root; the names below are
    // the workspace's own members.
    vx::app::Workspace& work;
    std::unique_ptr<reg>& settings;
    std::unique_ptr<parent_reader>& reader;
    std::unique_ptr<VXH_Data>& data;
    // What the acquisition tab shows of a run and what a run reads of it.
    vx::app::AcquisitionPanel& acquisition_panel;
    // What the correction controls and the post-processing commands show and ask.
    vx::app::PostProcessPanel& post_process_panel;
    // What both tabs' correction rows show and what the user chose in them.
    vx::app::CorrectionRows& correction_rows;

    QTabWidget* PageControl1;
    TFr_RealTime* Fr_RealTime1;
    TFr_PostProcess* Fr_PostProcess1;
    QPushButton* B_Time;
    QPushButton* B_Depth;
    QPushButton* B_Spectral;
    QSplitter* Splitter1;
    QSplitter* Splitter2;
    QWidget* Panel_Graph1;
    QWidget* Panel_Graph2;
    // The status bar's line of the meter's link during and after a run.
    QLabel* L_Link;
    QTimer* Timer1;  // acquisition loop, 100 ms, off until Start
    QTimer* Timer2;  // clock, 1 s, always on

    MainCommands* commands;
    // The registry of the views in this window and of the plot windows it opens (its children).
    std::unique_ptr<PlotWindows> plot_registry;
    // The controllers and the secondary windows, built by the composition root, which owns them.
    CorrectionControls* correction_controls = nullptr;
    CorrectionChoices* correction_choices = nullptr;
    PostProcessCommands* post_commands = nullptr;
    AcquisitionController* acquisition = nullptr;
    TF_FData* F_FData = nullptr;  // the selected-data window, hidden until a pick
    TF_Schedule* F_Schedule = nullptr;
    QDialog* about_box = nullptr;  // AboutBox1, set where the application is built; not owned
    // Where the serial ports of this computer are found; tests give their own.
    std::function<std::vector<Serial::SystemPort>()> list_ports = Serial::system_ports;
    // What the port list offers, in the order of its items after the simulated meter.
    std::vector<PortChoice> port_choices_shown;

    // The stored settings into the controls; the composition root calls it once, before the
    // window shows.
    void load_settings();
    // Runs once, at the first activation (later calls do nothing): announces firstActivation.
    void FormActivate();
    bool activated() const { return !first_activation_; }
    // A run is going on: nothing may replace the data set or the reader it fills.
    bool acquiring() const { return work.running(); }
    // Save and Save Binned are offered exactly when there are samples to save and no run.
    void refresh_saves();
    // A command is enabled when what it works on is there (offered) and the run's state allows
    // it; both are applied to its menu items, buttons and controls on every change.
    void offer(vx::app::Command command, bool offered);
    bool offered(vx::app::Command command) const;
    void apply_commands();

    void ApplyCorrectionSettings() { correction_controls->ApplyCorrectionSettings(); }
    // Data of the simulated meter are named so in the title, before whatever the title shows;
    // every title change passes here.
    void refresh_title();
    // Shown in the status bar until the next one.
    void report_saved(const QString& text);
    // A stored data file replaced the data set: what only a run offers is withdrawn, loading
    // CTD data is offered.
    void offer_post_processing();
    // CTD data were merged: the depth plot is offered.
    void offer_depth();

public Q_SLOTS:
    void PageControl1Change(int index);
    void StorePortAndDevice();
    // The port list: found afresh, and a port chosen from it (a new one is kept with its
    // number in the settings).
    void ScanPorts();
    void PD_PortsChoose(int index);
    void B_DeviceClick();
    void FileOpen1Execute();
    void M_ExitClick();
    void AboutVeltrax1Click();

    void A_GTimeClick();
    void A_GSpectralClick();
    void A_GDepthClick();
    void A_ReferenceSpectraExecute();

    // Acquisition (Start only acts on the "Data Acquisition" tab), post processing, binary
    // capture and schedule: each hands its work to the controller or commands that own it.
    void B_StartClick();
    void B_StopClick();
    void A_SaveFromDeviceExecute();
    void B_SaveRawClick();
    void A_SaveBinaryClick();
    void M_OpenBinaryClick();
    void B_OpenVXHClick();
    void B_OpenCTDClick();
    void B_LoadWaterClick();
    void B_SavePostClick();
    void A_SaveWCorrectionsExecute();
    void A_SetScheduleExecute();
    void Timer1Timer();
    void Timer2Timer();

Q_SIGNALS:
    void firstActivation();
    void acquisitionStartRequested();
    void acquisitionStopRequested();
    // Exit, or the window was closed: the application ends.
    void endRequested();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_left_panel();
    // The port list shows the port the number names, when it lists it.
    void show_chosen_port();
    // The acquisition panel's texts into the labels, its requests to the window, and the
    // acquisition tab's controls into its choices.
    void bind_acquisition_panel();
    void keep_acquisition_choices();
    // The post-processing panel's notes, title and offers into the window; the tab shown into
    // its choices.
    void bind_post_process_panel();
    void bind_correction_rows();
    void connect_handlers();
    // Runs the command's work only when the run's state allows it (a key or a queued click may
    // still reach a command just disabled); work on the data set holds the workspace in its
    // working or replaying state meanwhile.
    void gated(vx::app::Command command, const std::function<void()>& work);
    void run_state_changed(vx::app::RunState from, vx::app::RunState to);

    std::map<vx::app::Command, bool> offered_;
    bool tick_waits_ = false;  // a tick waits for the lease to be given back

    bool first_activation_ = true;
};
