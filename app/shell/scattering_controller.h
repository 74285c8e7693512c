#pragma once
// Gives the scattering window its behaviour. Options > "Scattering Corrections..." shows it. A
// section's radio button chooses that method on the post-processing panel; the reference
// wavelength and fraction edits, and the two "less than zero" boxes, are the panel's settings
// and follow them both ways. "Plot subtraction" plots the spectrum view's current sample, and
// the plot follows that sample and every change of the corrections while the window is open.

#include <cstddef>

#include "correction_rows.h"
#include "correction_settings.h"

class CorrectionChoices;
class CorrectionControls;
class Dialogs;
class QAction;
class QLineEdit;
class QString;
class QWidget;
class TForm1;
class TFr_Spectral;

namespace vx::app {
class Workspace;
}

class ScatteringController {
public:
    // rows: the post-processing tab's are the scattering settings the window shows and sets.
    // over: the window it first appears over (null: on its own).
    ScatteringController(vx::app::Workspace& work, Dialogs& dialogs, vx::app::CorrectionRows& rows,
                         CorrectionControls& corrections, CorrectionChoices& choices, TForm1& window, QWidget* over);
    ScatteringController(const ScatteringController&) = delete;
    ScatteringController& operator=(const ScatteringController&) = delete;

    QAction* M_Scattering;  // Options > "Scattering Corrections...", owned by the window

    // The spectrum view whose sample is plotted and followed (made at the first activation).
    void follow_spectrum(const TFr_Spectral* spectral);

    void M_ScatteringClick();
    // "Plot subtraction" of either section.
    void PlotSubtraction();
    // The sample the spectrum view shows (0-based); 0 when there is none.
    std::size_t current_sample() const;

private:
    void connect_window();
    // Panel -> window: the method's radio button, the edits' texts.
    void show_panel_settings();
    void method_clicked(vx::core::ScatMethod method);
    void reference_entered(QLineEdit* edit);
    void fraction_edited(const QString& text);
    void skip_negative_clicked(bool on);
    // Plots again when a plot is shown and the window is open.
    void follow();

    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    vx::app::CorrectionRows& rows_;
    CorrectionControls& corrections_;
    CorrectionChoices& choices_;
    TForm1& window_;
    QWidget* over_;
    const TFr_Spectral* spectral_ = nullptr;
    bool plotted_ = false;
    bool syncing_ = false;
};
