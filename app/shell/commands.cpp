/*
 * Builds the main window's commands and menus around shared QActions. A command holds the enabled
 * state and the key; menu items and buttons are views of it that pass a click on by triggering it
 * and follow it when it is enabled or disabled. To switch a function on or off, change the command
 * and not its views, as nothing flows back from them. The constructor makes the commands first
 * because the menus copy or reuse them, and it sets only their starting state, not what they do
 * when triggered.
 */
#include "commands.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidgetAction>

#include "number_field.h"
#include "settings.h"

namespace {

// The window owns the action, and the object name lets it be found with findChild. An empty
// shortcut, the default, means no key.
QAction* command(QMainWindow& window, const char* name, const QString& caption, bool enabled,
                 const QKeySequence& shortcut = {}) {
    auto* a = new QAction(caption, &window);
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(enabled);
    a->setShortcut(shortcut);
    // A shortcut works only for an action that belongs to a widget. A_Start and A_Stop are in no
    // menu themselves, only their items are, so without this line F1 and F2 would do nothing.
    window.addAction(a);
    return a;
}

QAction* item(QObject* parent, const char* name, const QString& caption) {
    auto* a = new QAction(caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// A hidden item is still created and added to its menu, so it can be read, checked or shown later
// without a null test. It starts unchecked.
QAction* checkable_item(QObject* parent, const char* name, const QString& caption, bool visible) {
    auto* a = item(parent, name, caption);
    a->setCheckable(true);
    a->setVisible(visible);
    return a;
}

// Adds an object name to what command_item makes, for a menu entry whose caption may differ from
// its command's.
QAction* named_item(QAction* command, const char* name, const QString& caption, QObject* parent) {
    auto* a = command_item(command, caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

}  // namespace

QString memory_window_tip(std::optional<double> session_hours) {
    QString tip = QStringLiteral(
        "Hours of a run held in memory during acquisition; older samples go to a file beside the recovery "
        "capture and are read back from it, so the whole run stays. 0 keeps the whole run in memory. "
        "A change takes effect at the next Start.");
    // Tests whether a value was given, not whether it is nonzero: a session value of 0 still adds
    // the sentence, and no value leaves the general text alone.
    if (session_hours)
        tip += QStringLiteral(" This session holds %1 hours, as --memory-window says.").arg(NumberField::format(*session_hours));
    return tip;
}

// Makes a second action with its own caption and visibility for the same command. The key is
// copied once, so a later change of the command's shortcut does not reach the item; only the
// enabled state is followed.
QAction* command_item(QAction* command, const QString& caption, QObject* parent) {
    auto* a = new QAction(caption, parent);
    a->setEnabled(command->isEnabled());
    // The menu shows the command's key; the item's own copy acts only while its menu is open,
    // so the key never means two things at once.
    a->setShortcut(command->shortcut());
    a->setShortcutContext(Qt::WidgetShortcut);
    // Triggering the command, rather than repeating its work, means a handler connected to the
    // command serves the menu, the key and the buttons alike. With the command as context, the
    // connection ends when the command is destroyed.
    QObject::connect(a, &QAction::triggered, command, [command] { command->trigger(); });
    QObject::connect(command, &QAction::enabledChanged, a, &QAction::setEnabled);
    return a;
}

// Ties a button to a command for as long as both live. Without take_caption the button keeps its
// own text and follows only the enabled state.
void bind_to_command(QAbstractButton* button, QAction* command, bool take_caption) {
    // The signal below tells only of later changes, so the present state is copied once by hand.
    button->setEnabled(command->isEnabled());
    if (take_caption) button->setText(command->text());
    QObject::connect(button, &QAbstractButton::clicked, command, [command] { command->trigger(); });
    // The changed signal covers the text as well as the enabled state, which enabledChanged would
    // not. The button is the context object, so the lambda is disconnected before it could use a
    // destroyed button.
    QObject::connect(command, &QAction::changed, button, [button, command, take_caption] {
        button->setEnabled(command->isEnabled());
        if (take_caption) button->setText(command->text());
    });
}

MainCommands::MainCommands(QMainWindow& window) : QObject(&window) {
    // Start is enabled and Stop is not, the state with no run going.
    A_Start = command(window, "A_Start", QStringLiteral("Start"), true, Qt::Key_F1);
    A_Stop = command(window, "A_Stop", QStringLiteral("Stop"), false, Qt::Key_F2);
    A_LoadBinary = command(window, "A_LoadBinary", QStringLiteral("Open Binary File"), true);
    A_SaveBinary = command(window, "A_SaveBinary", QStringLiteral("Save Binary"), false);
    A_LoadCTD = command(window, "A_LoadCTD", QStringLiteral("Load CTD Data"), false);
    A_Time = command(window, "A_Time", QStringLiteral("Plot Time"), true);
    A_Spectra = command(window, "A_Spectra", QStringLiteral("Plot Spectra"), true);
    A_Depth = command(window, "A_Depth", QStringLiteral("Plot Depth"), false);
    A_ReferenceSpectra = command(window, "A_ReferenceSpectra", QStringLiteral("Plot Reference Spectra"), false);
    A_STD = command(window, "A_STD", QStringLiteral("Plot Standard Deviation"), true);
    A_SaveFromDevice = command(window, "A_SaveFromDevice", QStringLiteral("Save Raw Data From Device"), false);
    A_SaveWCorrections = command(window, "A_SaveWCorrections", QStringLiteral("Save w/Corrections"), true);
    A_SetSchedule = command(window, "A_SetSchedule", QStringLiteral("Set Schedule..."), true);
    // The Options menu holds this very action, so hiding it here hides the menu entry too.
    A_SetSchedule->setVisible(false);

    QMenuBar* bar = window.menuBar();

    M_File = bar->addMenu(QStringLiteral("&File"));
    M_File->setObjectName(QStringLiteral("M_File"));
    M_File->menuAction()->setStatusTip(QStringLiteral("File related commands"));
    M_OpenData = item(this, "M_OpenData", QStringLiteral("&Open vx File For Post Processing"));
    M_OpenData->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    M_OpenData->setToolTip(QStringLiteral("Open"));
    M_OpenData->setStatusTip(QStringLiteral("Open a file"));
    // The same action and not a copy, so caption, key, visibility and enabled state are shared
    // with the command. Entries that need another caption or visibility of their own go through
    // named_item instead.
    M_LoadCTD = A_LoadCTD;
    M_OpenBinary = item(this, "M_OpenBinary", QStringLiteral("Open &Binary File For Post Processing"));
    M_Start = named_item(A_Start, "M_Start", QStringLiteral("Start Acquisition"), this);
    M_Stop = named_item(A_Stop, "M_Stop", QStringLiteral("Stop Acquisition and Save"), this);
    M_SaveBinary = named_item(A_SaveBinary, "M_SaveBinary", QStringLiteral("Save Raw Binary From Device"), this);
    M_SaveFromDevice = A_SaveFromDevice;
    M_SaveWCorrections =
        named_item(A_SaveWCorrections, "M_SaveWCorrections", QStringLiteral("Save With Corrected Data From Device"), this);
    // Hides only the menu entry; the command stays visible and enabled for a button bound to it.
    M_SaveWCorrections->setVisible(false);
    M_Exit = item(this, "M_Exit", QStringLiteral("Exit"));
    // Ctrl+X stays Cut in the edits.
    M_Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    M_File->addActions({M_OpenData, M_LoadCTD, M_OpenBinary});
    M_File->addSeparator();
    M_File->addActions({M_Start, M_Stop});
    M_File->addSeparator();
    M_File->addActions({M_SaveBinary, M_SaveFromDevice, M_SaveWCorrections});
    M_File->addSeparator();
    M_DatasetInfo = item(this, "M_DatasetInfo", QStringLiteral("Dataset information..."));
    M_DatasetInfo->setStatusTip(QStringLiteral("Title, institution, project and other attributes of the NetCDF files saved"));
    M_File->addAction(M_DatasetInfo);
    M_File->addSeparator();
    M_File->addAction(M_Exit);

    M_Options = bar->addMenu(QStringLiteral("Options"));
    M_Options->setObjectName(QStringLiteral("M_Options"));
    M_WaterCorrections = checkable_item(this, "M_WaterCorrections", QStringLiteral("Show Water Corrections"), true);
    M_AutoTemp = checkable_item(this, "M_AutoTemp", QStringLiteral("Automatically update temperature"), false);
    M_Lumaset = checkable_item(this, "M_Lumaset", QStringLiteral("Lumaset Mode"), false);
    SetSchedule1 = A_SetSchedule;
    M_AskKeepTrying = checkable_item(this, "M_AskKeepTrying", QStringLiteral("Ask \"Keep trying?\" when the meter falls silent"), true);
    M_Options->addActions({M_WaterCorrections, M_AutoTemp, M_Lumaset, SetSchedule1, M_AskKeepTrying});
    // Puts an edit field directly into the menu, which an ordinary action cannot hold.
    M_MemoryWindow = new QWidgetAction(this);
    M_MemoryWindow->setObjectName(QStringLiteral("M_MemoryWindow"));
    // Made without a parent because setDefaultWidget below hands it to the action, which then owns
    // it with the label and the edit inside.
    auto* memory_window = new QWidget;
    auto* row = new QHBoxLayout(memory_window);
    row->setContentsMargins(6, 2, 6, 2);
    auto* label = new QLabel(QStringLiteral("Memory window, hours (0 = the whole run), from the next Start:"), memory_window);
    // The starting text and the default given to NumberField below come from the same constant and
    // must stay equal.
    E_MemoryWindow = new QLineEdit(NumberField::format(reg::memory_window_default), memory_window);
    E_MemoryWindow->setObjectName(QStringLiteral("E_MemoryWindow"));
    label->setBuddy(E_MemoryWindow);
    // Zero is a valid entry meaning the whole run, so the range starts there; the range text is
    // written out to say so, which bare limits would not.
    NumberField::Rule rule{QStringLiteral("memory window"), QStringLiteral("hours"), 0, memory_window_most_hours};
    rule.range_text = QStringLiteral("0 (the whole run) to %1 hours").arg(NumberField::format(memory_window_most_hours));
    new NumberField(E_MemoryWindow, rule, reg::memory_window_default);
    show_characters(E_MemoryWindow, 8);
    row->addWidget(label);
    row->addWidget(E_MemoryWindow);
    // No session value is known here, so the tip starts with the general text only.
    memory_window->setToolTip(memory_window_tip(std::nullopt));
    M_MemoryWindow->setDefaultWidget(memory_window);
    M_Options->addAction(M_MemoryWindow);

    M_Graphs = bar->addMenu(QStringLiteral("Graphs"));
    M_Graphs->setObjectName(QStringLiteral("M_Graphs"));
    M_Time = A_Time;
    M_Depth = A_Depth;
    PlotSpectra1 = named_item(A_Spectra, "PlotSpectra1", QStringLiteral("Plot Spectrum"), this);
    M_Reference =
        named_item(A_ReferenceSpectra, "M_Reference", QStringLiteral("Plot Reference Spectra (vxn only)"), this);
    // The item is hidden apart from its command, which is itself disabled at the start; showing
    // the item alone would give a greyed entry.
    M_Reference->setVisible(false);
    // The caption is read from the command once, so the two agree now, but a later change of the
    // command's text would not reach the item.
    M_STD = named_item(A_STD, "M_STD", A_STD->text(), this);
    M_STD->setVisible(false);
    M_Graphs->addActions({M_Time, M_Depth, PlotSpectra1});
    M_Graphs->addSeparator();
    M_Graphs->addActions({M_Reference, M_STD});

    M_About = bar->addMenu(QStringLiteral("About"));
    M_About->setObjectName(QStringLiteral("M_About"));
    AboutVeltrax1 = item(this, "AboutVeltrax1", QStringLiteral("About Veltrax"));
    M_About->addAction(AboutVeltrax1);
}
