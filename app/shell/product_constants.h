#pragma once
// The constants of the derived products the user sets in the program: POC's slope, the
// post-processing tab's "POC slope" field, kept in the settings. The views that show products
// and Process Underway take it from here.

#include <functional>

class Dialogs;

namespace vx::app {
class PostProcessPanel;
class Workspace;
}

class ProductConstants {
public:
    // panel: the field's slope as the window keeps it, and the user's edits of it.
    ProductConstants(vx::app::Workspace& work, Dialogs& dialogs, vx::app::PostProcessPanel& panel);
    ProductConstants(const ProductConstants&) = delete;
    ProductConstants& operator=(const ProductConstants&) = delete;

    // Follows the panel's edits: each slope is stored and the views draw again.
    void connect_controls();
    // Once the settings are loaded: the stored slope shown.
    void show_stored();

    // POC's slope in use, mg m-3 per m-1: the field's last good value.
    double poc_slope() const;
    // A slope chosen elsewhere (the underway dialog): stored, shown in the field, and drawn.
    void set_poc_slope(double slope);

    // The slope changed: the views draw again.
    std::function<void()> changed;

private:
    void store(double slope);

    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    vx::app::PostProcessPanel& panel_;
    bool showing_ = false;
};
