#include "product_constants.h"

#include <QLineEdit>

#include "command_guard.h"
#include "number_field.h"
#include "postprocess_frame.h"
#include "settings.h"
#include "workspace.h"

ProductConstants::ProductConstants(vx::app::Workspace& work, Dialogs& dialogs, TFr_PostProcess& panel)
    : work_(work), dialogs_(dialogs), panel_(panel) {}

void ProductConstants::connect_controls() {
    NumberField* field = NumberField::of(panel_.E_PocSlope);
    QObject::connect(field, &NumberField::accepted, &panel_, vx::views::guarded(this, &ProductConstants::store, &dialogs_));
    // A refused text leaves the last good slope in use: the views draw with it again.
    QObject::connect(field, &NumberField::refused, &panel_,
                     vx::views::guarded([this, field] { store(field->value()); }, &dialogs_));
}

void ProductConstants::show_stored() {
    if (!work_.settings) return;
    showing_ = true;
    NumberField::of(panel_.E_PocSlope)->set_value(work_.settings->poc_slope);
    showing_ = false;
}

double ProductConstants::poc_slope() const { return NumberField::value_of(panel_.E_PocSlope); }

void ProductConstants::set_poc_slope(double slope) {
    NumberField::of(panel_.E_PocSlope)->set_value(slope);
    store(slope);
}

void ProductConstants::store(double slope) {
    if (showing_) return;
    if (work_.settings && work_.settings->poc_slope != slope) {
        work_.settings->poc_slope = slope;
        work_.settings->save_poc_slope();
    }
    if (changed) changed();
}
