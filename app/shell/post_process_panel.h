#pragma once
// What the correction controls and the post-processing commands show in the window and ask of
// it, as values: which tab is shown (kept by the window), the status bar's notes and the title
// (announced), what a loaded file offers (announced), and the CTD columns question. The window
// binds it; the controllers know nothing of the window through it. The two tabs' panels are
// views, held directly.

#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class TFr_PostProcess;
class TFr_RealTime;
class reg;

namespace vx::app {

// The correction panels of the two tabs.
struct CorrectionTabs {
    TFr_RealTime& acquisition;
    TFr_PostProcess& post_processing;
};

class PostProcessPanel : public QObject {
    Q_OBJECT
public:
    explicit PostProcessPanel(QObject* parent = nullptr) : QObject(parent) {}

    // What the user chose, kept current by the window.
    struct Choices {
        bool post_processing_shown = false;  // otherwise the acquisition tab is
    };
    Choices choices;
    // The CTD columns dialog for the file, given by the composition root: true when the user
    // accepted it. Unset, nothing is merged.
    std::function<bool(const QString& path, reg& settings)> ctd_columns;
    // Where progress dialogs and the commands' windows appear; null: on their own.
    QWidget* dialog_parent = nullptr;

    bool post_processing_shown() const { return choices.post_processing_shown; }
    // A line in the status bar, for timeout_ms (0: until the next one).
    void show_note(const QString& text, int timeout_ms = 0) { Q_EMIT noteShown(text, timeout_ms); }
    // A save has ended: shown in the status bar until the next line.
    void report_saved(const QString& text) { show_note(text); }
    void show_title(const QString& title) { Q_EMIT titleShown(title); }
    // A stored data file replaced the data set: what only a run offers is withdrawn, loading
    // CTD data is offered.
    void offer_post_processing() { Q_EMIT postProcessingOffered(); }
    // CTD data were merged: the depth plot is offered.
    void offer_depth() { Q_EMIT depthOffered(); }
    bool choose_ctd_columns(const QString& path, reg& settings) { return ctd_columns && ctd_columns(path, settings); }
    QWidget* progress_parent() const { return dialog_parent; }

Q_SIGNALS:
    void noteShown(const QString& text, int timeout_ms);
    void titleShown(const QString& title);
    void postProcessingOffered();
    void depthOffered();
};

}  // namespace vx::app
