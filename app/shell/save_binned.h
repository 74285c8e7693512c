#pragma once
// "Save Binned..." of the post-processing panel: a small dialog asks how to bin (by depth or
// time, the bin size, median or mean, which cast), then the corrected samples are binned and
// written, as a processed file with its standard deviations and counts beside it (text), or in
// one NetCDF file.

#include <QDialog>

#include "binning.h"
#include "post_process_panel.h"

class Dialogs;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vx::app {
class Workspace;
}

class TF_SaveBinned : public QDialog {
    Q_OBJECT
public:
    static constexpr int by_depth = 0;
    static constexpr int by_time = 1;

    explicit TF_SaveBinned(QWidget* parent = nullptr);

    // The choices as the core takes them; valid while the size is accepted.
    vx::core::BinOptions options() const;
    vx::core::CastChoice cast() const;
    // The split into casts: the minimum speed and the loop tolerance of the dialog.
    vx::core::CastOptions cast_options() const;
    // "1dbar_down_median": the choices as a proposed file name says them.
    QString name_part() const;

    QComboBox* PD_By;
    QLineEdit* E_Size;
    QComboBox* PD_Stat;
    QComboBox* PD_Cast;
    QLineEdit* E_MinSpeed = nullptr;
    QLineEdit* E_LoopTolerance = nullptr;
    QPushButton* B_OK;
    QPushButton* B_Cancel;

private:
    void fit_size_to_kind();
    void check_fields();
};

class SaveBinnedCommand : public QObject {
    Q_OBJECT
public:
    // The dialog shows over dialog_parent (its Qt parent); the composition root owns the command
    // and binds the tab's "Save Binned..." button to B_SaveBinnedClick.
    SaveBinnedCommand(vx::app::Workspace& work, Dialogs& dialogs, vx::app::PostProcessPanel& panel,
                      QWidget* dialog_parent);

    TF_SaveBinned* dialog;

public Q_SLOTS:
    void B_SaveBinnedClick();

private:
    vx::app::Workspace& work_;
    Dialogs& dialogs_;
    vx::app::PostProcessPanel& panel_;
};
