/*
 * Carries the POC slope between the panel, the settings and the views. Reads come from the panel's
 * choices, while edits and slopes set by code go through store, which saves only a value that
 * differs from the stored one but calls changed even for an equal one.
 */
#include "product_constants.h"

#include "command_guard.h"
#include "post_process_panel.h"
#include "settings.h"
#include "workspace.h"

ProductConstants::ProductConstants(vx::app::Workspace& work, Dialogs& dialogs, vx::app::PostProcessPanel& panel)
    : work_(work), dialogs_(dialogs), panel_(panel) {}

void ProductConstants::connect_controls() {
    // A refused text leaves the last good slope in use, which comes as an edit too: the views
    // draw with it again.
    QObject::connect(&panel_, &vx::app::PostProcessPanel::pocSlopeEdited, &panel_,
                     vx::views::guarded(this, &ProductConstants::store, &dialogs_));
}

void ProductConstants::show_stored() {
    if (!work_.settings) return;
    showing_ = true;
    panel_.show_poc_slope(work_.settings->poc_slope);
    showing_ = false;
}

double ProductConstants::poc_slope() const { return panel_.choices.poc_slope; }

void ProductConstants::set_poc_slope(double slope) {
    panel_.show_poc_slope(slope);
    store(slope);
}

void ProductConstants::store(double slope) {
    // Set while show_stored fills the field, so an edit signal raised by that neither saves nor
    // redraws.
    if (showing_) return;
    if (work_.settings && work_.settings->poc_slope != slope) {
        work_.settings->poc_slope = slope;
        work_.settings->save_poc_slope();
    }
    if (changed) changed();
}
