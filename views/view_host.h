#pragma once
// What a view may ask of the program that hosts it. The program's PlotHost implements this;
// tests give a view a host of their own. A view without a host (null) hands its picks to nobody.

#include <QString>

class Dialogs;
class TF_MakeWater;
class parent_reader;

class ViewHost {
public:
    virtual ~ViewHost() = default;

    // A sample (flag: picked on the absorption channel) or a range of samples (flag: grabbed in
    // the time plot) for the selected-data window, which is shown and raised.
    virtual void ShowSelectedLine(bool flag, int index) = 0;
    virtual void ShowSelectedRange(bool flag, int first, int last) = 0;

    // Message boxes and file dialogs.
    virtual Dialogs& view_dialogs() = 0;
    // The "Make Water Cal" dialog (created hidden at start-up); null where there is none.
    virtual TF_MakeWater* make_water_dialog() = 0;
    // The post-processing panel's scattering choice: PD_ScatType's item index and E_ScatWL's text.
    virtual int post_scattering_index() const = 0;
    virtual QString post_scattering_wavelength() const = 0;
    // The instrument reader the host holds now. A view that was given a reader earlier reads
    // through it only while it is this one: the host replaces its reader at every start.
    virtual const parent_reader* current_reader() const { return nullptr; }
};
