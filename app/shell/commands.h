#pragma once
// The main window's commands and its menus. A command is a QAction: the menu items and buttons
// bound to it share its caption, shortcut and enabled state. A menu item or button with a
// caption of its own is bound through bind_to_command: it runs the command and is enabled with
// it. The commands are added to the window itself, so their shortcuts work from anywhere in it.

#include <QObject>
#include <QString>

#include <optional>

class QAbstractButton;
class QAction;
class QLineEdit;
class QWidgetAction;
class QMainWindow;
class QMenu;

class MainCommands : public QObject {
    Q_OBJECT
public:
    explicit MainCommands(QMainWindow& window);

    QAction* A_Start;
    QAction* A_Stop;
    QAction* A_LoadBinary;
    QAction* A_SaveBinary;
    QAction* A_LoadCTD;
    QAction* A_Time;
    QAction* A_Spectra;
    QAction* A_Depth;
    QAction* A_ReferenceSpectra;
    QAction* A_STD;
    QAction* A_SaveFromDevice;
    QAction* A_SaveWCorrections;
    QAction* A_SetSchedule;

    QMenu* M_File;
    QMenu* M_Options;
    QMenu* M_Graphs;
    QMenu* M_About;

    QAction* M_OpenData;
    QAction* M_LoadCTD;  // the command itself
    QAction* M_OpenBinary;
    QAction* M_Start;
    QAction* M_Stop;
    QAction* M_SaveBinary;
    QAction* M_SaveFromDevice;  // the command itself
    QAction* M_SaveWCorrections;
    QAction* M_DatasetInfo;  // "Dataset information...": the NetCDF files' global attributes
    QAction* M_Exit;
    QAction* M_WaterCorrections;
    QAction* M_AutoTemp;
    // Ask "Keep trying?" when the meter falls silent during a run (the setting ask_keep_trying).
    QAction* M_AskKeepTrying;
    // The memory window of the runs started from now on, in hours (the setting
    // memory_window_hours; 0 keeps the whole run): a checked field in the menu.
    QWidgetAction* M_MemoryWindow;
    QLineEdit* E_MemoryWindow;
    static constexpr double memory_window_most_hours = 100000;
    QAction* M_Lumaset;  // checking it refuses closing the main window
    QAction* SetSchedule1;  // the command itself
    QAction* M_Time;        // the command itself
    QAction* M_Depth;       // the command itself
    QAction* PlotSpectra1;
    QAction* M_Reference;
    QAction* M_STD;
    QAction* AboutVeltrax1;
};

// What the memory window's field is for; with the hours of the command line's --memory-window,
// which hold for this session whatever the field says.
QString memory_window_tip(std::optional<double> session_hours);

// A menu item with its own caption that runs the command and is enabled with it.
QAction* command_item(QAction* command, const QString& caption, QObject* parent);
// The button runs the command and is enabled with it; with take_caption it also shows the
// command's caption, otherwise it keeps its own.
void bind_to_command(QAbstractButton* button, QAction* command, bool take_caption);
