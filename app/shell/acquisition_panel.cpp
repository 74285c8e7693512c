/*
 * Keeps the last text shown for each place on the tab and announces every change as a signal, so a
 * run needs no widget. A reader writes through the helper from meter_status(), whose calls end in
 * show(), the one place where texts are stored and announced. Questions go the other way: the
 * message and save dialogs through dialogs_, the rest through the functions in questions, each
 * with an answer of its own while unset. The panel must outlive the helpers it hands out, since
 * they hold a reference to it.
 */
#include "acquisition_panel.h"

#include "dialogs.h"
#include "reader.h"
#include "save_formats.h"
#include "work_progress.h"

namespace vx::app {

namespace {

// The readers' status texts become the panel's.
class PanelStatus : public ACR_Helper {
public:
    explicit PanelStatus(AcquisitionPanel& panel) : panel_(panel) {}
    void progress(std::string_view s) override { set(AcquisitionPanel::Text::status, s); }
    void internal_temp(std::string_view s) override { set(AcquisitionPanel::Text::internal_temp, s); }
    void external_temp(std::string_view s) override { set(AcquisitionPanel::Text::external_temp, s); }
    void serial(std::string_view s) override { set(AcquisitionPanel::Text::serial, s); }
    void time_stamp(std::string_view s) override { set(AcquisitionPanel::Text::time_stamp, s); }

private:
    void set(AcquisitionPanel::Text which, std::string_view s) {
        // The length goes along because a string_view need not end in a zero byte; an empty view
        // gives an empty text, which clears the label.
        panel_.show(which, QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    }
    AcquisitionPanel& panel_;
};

}  // namespace

AcquisitionPanel::AcquisitionPanel(Dialogs& dialogs, QObject* parent) : QObject(parent), dialogs_(dialogs) {}

AcquisitionPanel::~AcquisitionPanel() = default;

void AcquisitionPanel::show(Text which, const QString& text) {
    // Stored before the signal, so a slot that calls text() already reads the new one.
    texts_[std::size_t(which)] = text;
    Q_EMIT textShown(which, text);
}

void AcquisitionPanel::set_ticking(bool on) {
    ticking_ = on;
    Q_EMIT tickingChanged(on);
}

void AcquisitionPanel::offer_reference_spectra(bool offered) {
    reference_offered_ = offered;
    Q_EMIT referenceSpectraOffered(offered);
}

void AcquisitionPanel::show_acquisition_tab() {
    // Set here as well as asked of the window, so acquisition_tab_shown() is true at once even
    // when no window is connected.
    choices.tab_shown = true;
    Q_EMIT acquisitionTabRequested();
}

std::unique_ptr<ACR_Helper> AcquisitionPanel::meter_status() { return std::make_unique<PanelStatus>(*this); }

int AcquisitionPanel::ask(const QString& text, const QString& caption, QMessageBox::StandardButtons buttons) {
    return dialogs_.message(text, caption, buttons);
}

std::optional<QString> AcquisitionPanel::ask_save_path(const QString& title, const QString& proposed) {
    return dialogs_.save_file(title, qt_filter(QString::fromLatin1(all_files_filter)), proposed);
}

std::optional<SaveChoice> AcquisitionPanel::choose_save_path(const QString& title, const QString& proposed) {
    return dialogs_.choose_save(title, qt_filter(QString::fromLatin1(all_files_filter)), proposed);
}

AcquisitionPanel::CalibrationAnswer AcquisitionPanel::ask_factory_calibration() {
    if (!questions.factory_calibration) return {true, std::nullopt};
    return questions.factory_calibration();
}

// The first test keeps an unset function from being called, which would throw
// std::bad_function_call.
bool AcquisitionPanel::ask_continue_saving() { return questions.continue_saving && questions.continue_saving(); }

void AcquisitionPanel::run_with_progress(const QString& label, const Work& work) {
    if (questions.with_progress) {
        questions.with_progress(label, work);
        return;
    }
    WorkProgress progress(nullptr, label);
    progress.run(work);
}

}  // namespace vx::app
