#pragma once
// The correction controls of both tabs: ApplyCorrectionSettings copies the correction rows of
// the tab shown (CorrectionRows, which the window binds) into the data set and tells the
// workspace the settings changed (the views follow); the handlers here lead to it, step or type
// the scattering reference wavelength, and serve the two Options items about corrections.

#include "correction_rows.h"
#include "correction_settings.h"
#include "panel_widgets.h"
#include "post_process_panel.h"

class CorrectionChoices;
class Dialogs;
class QLineEdit;
class VXH_Data;

namespace vx::app {
class Workspace;
}

class CorrectionControls {
public:
    CorrectionControls(vx::app::Workspace& work, Dialogs& dialogs, vx::app::CorrectionRows& rows,
                       CorrectionChoices& choices, vx::app::PostProcessPanel& panel);
    CorrectionControls(const CorrectionControls&) = delete;
    CorrectionControls& operator=(const CorrectionControls&) = delete;

    // Binds the rows' edits to the handlers below (the Options items are bound by the
    // composition root).
    void connect_controls();

    void ApplyCorrectionSettings();
    // While one lives, ApplyCorrectionSettings does nothing: a command that sets many controls
    // at once applies them once, at its end.
    class Hold {
    public:
        explicit Hold(CorrectionControls& c) : c_(c), was_(c.held_) { c.held_ = true; }
        ~Hold() { c_.held_ = was_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CorrectionControls& c_;
        bool was_;
    };
    // The first half of it: the rows of the tab shown into the data set, without drawing.
    // False when there is nothing to read them into.
    bool read_corrections();

    void PD_TempClick();
    void PD_SalnClick();
    // Post-processing tab (1) and acquisition tab (2): one reference wavelength down or up.
    void UpDown1Click(UpDown::Button button);
    void UpDown2Click(UpDown::Button button);
    // Post-processing tab (1) and acquisition tab (2): Enter takes the typed wavelength.
    void E_ScatWLKeyDown1(int key);
    void E_ScatWLKeyDown2(int key);
    // Options > "Water Corrections" and Options > "Auto Temp", checked or not.
    void M_WaterCorrectionsClick(bool checked);
    void M_AutoTempClick(bool checked);

    // The last good number of a checked edit: text that is not a number in range leaves the
    // value it replaced in use.
    static double number(const QLineEdit* edit);
    // The scattering box's items: 0 proportional, 1 baseline, 2 fraction of b. Any other item
    // (none selected) is no method, and no method is no item (-1).
    static vx::core::ScatMethod method_of_item(int item);
    static int item_of_method(vx::core::ScatMethod method);

private:
    void step_reference(vx::app::CorrectionRows::Tab tab, UpDown::Button button);
    void enter_reference(vx::app::CorrectionRows::Tab tab, int key);
    void read_reference(VXH_Data& data, vx::app::CorrectionRows::Tab tab);
    // Both reference edits accept the data's a wavelengths, from the shortest to the longest.
    void fit_reference_ranges(const VXH_Data& data);

    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    vx::app::CorrectionRows& rows_;
    CorrectionChoices& choices_;
    vx::app::PostProcessPanel& panel_;
    bool held_ = false;
    bool waiting_ = false;  // an apply waits for the data set to be given back
};
