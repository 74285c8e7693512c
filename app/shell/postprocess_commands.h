#pragma once
// The commands that work on stored files: load a data file into a new data set, load and merge
// CTD data, load a water blank, and save the corrected data (with the post-processing tab's
// corrections, or with the acquisition tab's).

#include <utility>

#include "post_process_panel.h"
#include "workspace.h"

class CorrectionControls;
class Dialogs;
class QualityFlags;
class QString;
class QWidget;

namespace vx::app {
class AcquisitionPanel;
class Workspace;
}

class PostProcessCommands {
public:
    // acquisition: the acquisition tab's corrections, which Save w/Corrections writes with.
    PostProcessCommands(vx::app::Workspace& work, Dialogs& dialogs, const vx::app::AcquisitionPanel& acquisition,
                        CorrectionControls& corrections, vx::app::PostProcessPanel& panel,
                        vx::app::DataFactory new_data, const QualityFlags* quality_flags = nullptr)
        : work_(work),
          dialogs_(dialogs),
          acquisition_(acquisition),
          corrections_(corrections),
          panel_(panel),
          new_data_(std::move(new_data)),
          quality_flags_(quality_flags) {}
    PostProcessCommands(const PostProcessCommands&) = delete;
    PostProcessCommands& operator=(const PostProcessCommands&) = delete;

    void B_OpenVXHClick();
    void B_OpenCTDClick();
    void B_LoadWaterClick();
    void B_SavePostClick();
    void A_SaveWCorrectionsExecute();

private:
    // Fills corrected_samples with the current settings and writes the processed file.
    void write_corrected(const QString& path);
    // False, after saying so, when the data set holds no sample: a file of a header alone would
    // look like a save.
    bool anything_to_save();
    // False, after saying which, when a field of the panel refuses its text.
    bool fields_accepted(vx::app::PostProcessPanel::Tab tab);

    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    const vx::app::AcquisitionPanel& acquisition_;
    CorrectionControls& corrections_;
    vx::app::PostProcessPanel& panel_;
    vx::app::DataFactory new_data_;
    // With "Quality flags" checked, the processed text carries the flags after the data.
    const QualityFlags* quality_flags_;
};
