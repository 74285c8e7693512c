#pragma once
// The correction choices beyond the panels' first controls: the temperature fitted from the
// spectrum ("Fitted", item 2 of the temperature source box), the fraction of b the fixed-fraction
// method subtracts (an edit on each panel, kept in step and kept in the settings), and whether
// a scattering correction below zero is left out (chosen in the scattering window).

#include "correction_rows.h"
#include "post_process_panel.h"
#include "vxh_data.h"

class Dialogs;

namespace vx::app {
class Workspace;
}

class CorrectionChoices {
public:
    CorrectionChoices(vx::app::Workspace& work, Dialogs& dialogs, vx::app::CorrectionRows& rows,
                      vx::app::PostProcessPanel& panel);
    CorrectionChoices(const CorrectionChoices&) = delete;
    CorrectionChoices& operator=(const CorrectionChoices&) = delete;

    // Follows both fraction edits; once the settings are loaded, they show the stored fraction.
    void connect_controls();
    // The stored fraction into both edits.
    void show_stored_fraction();

    // "Fitted" is the temperature source chosen on the post-processing tab.
    bool fitted_chosen() const;
    // After the controls of the tab shown were read into the data set: the fraction and the
    // skip-negative choice, and with fitted temperature (post-processing tab only) the fit,
    // made again when something it depends on changed, with progress when it lasts. A data set
    // that cannot be fitted says why and the box falls back to the item it showed before; a
    // fit that leaves samples at their starting temperature says so in the status bar, as do
    // samples that proportional scattering leaves uncorrected (|b| at the reference below
    // min_b), whenever their number changes.
    void read(VXH_Data& data, bool post_tab);
    // The data set was replaced: the next read counts afresh, for a new set may sit where the
    // old one was.
    void forget_counted() { small_b_of_ = nullptr; }

    // Left out: a scattering correction that would be below zero (methods 1 and 2).
    bool skip_negative = false;
    // Proportional subtraction and the fit leave out samples whose |b| at the reference is below
    // this (m^-1).
    double min_b = vx::core::min_b_default;

private:
    void fraction_edited(vx::app::CorrectionRows::Tab from, double percent);
    // The box back at the item it showed before "Fitted", its source read as that item's.
    void fall_back(VXH_Data& data);
    void read_fit(VXH_Data& data);
    void note_small_b(const VXH_Data& data);

    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    vx::app::CorrectionRows& rows_;
    vx::app::PostProcessPanel& panel_;
    vx::core::EnvSource last_temp_source_ = vx::core::EnvSource::constant;
    bool syncing_ = false;
    const VXH_Data* small_b_of_ = nullptr;  // the data set last counted, and its count
    std::size_t small_b_ = 0;
};
