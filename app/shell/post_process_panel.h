#pragma once
// What the correction controls and the post-processing commands show in the window and ask of
// it, as values: which tab is shown (kept by the window), the status bar's notes and the title
// (announced), what a loaded file offers (announced), and the CTD columns question. The window
// binds it; the controllers know nothing of the window through it. The two tabs' correction
// rows are CorrectionRows' (correction_rows.h).

#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class reg;

namespace vx::app {

class PostProcessPanel : public QObject {
    Q_OBJECT
public:
    explicit PostProcessPanel(QObject* parent = nullptr) : QObject(parent) {}

    // What the user chose, kept current by the window.
    struct Choices {
        bool post_processing_shown = false;  // otherwise the acquisition tab is
        // "Quality flags" checked, and the thresholds file its edit holds (empty: the defaults).
        bool quality_flags = false;
        QString thresholds_file;
        // "POC slope", mg m-3 per m-1: the field's last good value.
        double poc_slope = 0;
        // The scattering method's item and the reference wavelength as the edit shows it, which
        // "Make Water Cal" starts from.
        int scattering_item = 0;
        QString scattering_wavelength;
    };
    Choices choices;
    // The CTD columns dialog for the file, given by the composition root: true when the user
    // accepted it. Unset, nothing is merged.
    std::function<bool(const QString& path, reg& settings)> ctd_columns;
    // Where progress dialogs and the commands' windows appear; null: on their own.
    QWidget* dialog_parent = nullptr;
    enum class Tab { acquisition, post_processing };
    // Why a save must not go ahead with what the tab shows (the first field refusing its text,
    // in the words of a message), given by the window; empty when nothing is refused.
    std::function<QString(Tab)> refused_field;
    QString refused_on(Tab tab) const { return refused_field ? refused_field(tab) : QString(); }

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
    // The post-processing tab: the name of the data file; a new file's corrections (all off, no
    // CTD file, no water blank); CTD data merged from path; the water blank of path, made at
    // cal_temp degrees.
    void show_data_file(const QString& path) { Q_EMIT dataFileShown(path); }
    void show_no_corrections() { Q_EMIT correctionsCleared(); }
    void show_ctd_merged(const QString& path) { Q_EMIT ctdMerged(path); }
    void show_water(const QString& path, double cal_temp) { Q_EMIT waterLoaded(path, cal_temp); }
    // "Quality flags" and its thresholds file as the program sets them (the stored choice, a
    // file chosen with "Thresholds...").
    void show_quality_flags(bool on, const QString& file) {
        choices.quality_flags = on;
        choices.thresholds_file = file.trimmed();
        Q_EMIT qualityFlagsShown(on, file);
    }
    // The window: the user checked or cleared the box or left the file's edit; asked for
    // "Thresholds...".
    void quality_flags_edited() { Q_EMIT qualityFlagsEdited(); }
    void ask_thresholds_file() { Q_EMIT thresholdsFileAsked(); }
    // "POC slope" as the program sets it; the window: the slope in use after the user's edit
    // (a refused text leaves the last good one).
    void show_poc_slope(double slope) {
        choices.poc_slope = slope;
        Q_EMIT pocSlopeShown(slope);
    }
    void poc_slope_edited(double slope) { Q_EMIT pocSlopeEdited(slope); }
    QWidget* progress_parent() const { return dialog_parent; }

Q_SIGNALS:
    void noteShown(const QString& text, int timeout_ms);
    void titleShown(const QString& title);
    void postProcessingOffered();
    void depthOffered();
    void dataFileShown(const QString& path);
    void correctionsCleared();
    void ctdMerged(const QString& path);
    void waterLoaded(const QString& path, double cal_temp);
    void qualityFlagsShown(bool on, const QString& file);
    void qualityFlagsEdited();
    void thresholdsFileAsked();
    void pocSlopeShown(double slope);
    void pocSlopeEdited(double slope);
};

}  // namespace vx::app
