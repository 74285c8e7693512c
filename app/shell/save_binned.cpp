/*
 * Asks how to bin the samples, then writes them to a path the user picks. The command first checks
 * that there are samples and that the post-processing tab refuses nothing, runs the dialog, copies
 * its choices into the core's option structs, asks for a path, and only then bins under a data
 * lease. The dialog keeps its Save button disabled while a field in use is refused, so the options
 * are read only after it was accepted. The name of the chosen path, not the dialog, decides
 * between text and NetCDF.
 */
#include "save_binned.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "command_guard.h"
#include "dialogs.h"
#include "error.h"
#include "file_names.h"
#include "nc_writer.h"
#include "number_field.h"
#include "netcdf_options.h"
#include "save_formats.h"
#include "settings.h"
#include "vxh_data.h"
#include "work_progress.h"
#include "workspace.h"

namespace {

// Unit and upper limit both depend on the kind of bin: a size of 5000 is within the range for
// seconds but too large for dbar. The field therefore needs a new rule whenever PD_By changes.
NumberField::Rule size_rule(bool depth) {
    // The deepest casts go below 6000 dbar; a day of time bins is a day.
    return depth ? NumberField::Rule(QStringLiteral("bin size"), QStringLiteral("dbar"), 0.01, 1000)
                 : NumberField::Rule(QStringLiteral("bin size"), QStringLiteral("s"), 0.01, 86400);
}

}  // namespace

TF_SaveBinned::TF_SaveBinned(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_SaveBinned"));
    setWindowTitle(QStringLiteral("Save Binned"));
    PD_By = new QComboBox;
    PD_By->setObjectName(QStringLiteral("PD_By"));
    // The order must match by_depth (0) and by_time (1), as the index is what gets read, not the
    // text.
    PD_By->addItems({QStringLiteral("Depth (pressure)"), QStringLiteral("Time")});
    E_Size = new QLineEdit(QStringLiteral("1"));
    E_Size->setObjectName(QStringLiteral("E_Size"));
    // No pointer to the field is kept here: NumberField::of finds it again from the edit.
    new NumberField(E_Size, size_rule(true), 1.0);
    PD_Stat = new QComboBox;
    PD_Stat->setObjectName(QStringLiteral("PD_Stat"));
    // options() takes index 0 as the median and any other index as the mean.
    PD_Stat->addItems({QStringLiteral("Median"), QStringLiteral("Mean")});
    PD_Stat->setToolTip(QStringLiteral("The median resists bubbles and spikes; the mean follows every sample."));
    PD_Cast = new QComboBox;
    PD_Cast->setObjectName(QStringLiteral("PD_Cast"));
    // cast() maps index 0 to down, 1 to up and the rest to all, so a new entry put in front would
    // shift the meaning of the others.
    PD_Cast->addItems({QStringLiteral("Down cast"), QStringLiteral("Up cast"), QStringLiteral("All samples")});
    // The starting values come from the core's own default options, so the dialog needs no second
    // copy of these numbers.
    const vx::core::CastOptions defaults;
    E_MinSpeed = new QLineEdit(NumberField::format(defaults.min_speed));
    E_MinSpeed->setObjectName(QStringLiteral("E_MinSpeed"));
    new NumberField(E_MinSpeed, NumberField::Rule(QStringLiteral("minimum speed"), QStringLiteral("dbar/s"), 0, 10),
                    defaults.min_speed);
    E_MinSpeed->setToolTip(QStringLiteral("Slower than this over the window before and after it, a sample belongs to "
                                          "neither cast: the soak, the bottom."));
    E_LoopTolerance = new QLineEdit(NumberField::format(defaults.loop_tolerance));
    E_LoopTolerance->setObjectName(QStringLiteral("E_LoopTolerance"));
    new NumberField(E_LoopTolerance,
                    NumberField::Rule(QStringLiteral("loop tolerance"), QStringLiteral("dbar"), 0, 1000),
                    defaults.loop_tolerance);
    E_LoopTolerance->setToolTip(QStringLiteral("A down-cast sample shallower than the deepest so far by more than "
                                               "this (up cast: deeper) is in a loop from heave and left out."));
    B_OK = new QPushButton(QStringLiteral("Save..."));
    B_OK->setObjectName(QStringLiteral("B_OK"));
    B_OK->setDefault(true);
    B_Cancel = new QPushButton(QStringLiteral("Cancel"));
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Bin by:"), PD_By);
    form->addRow(QStringLiteral("Bin size:"), E_Size);
    form->addRow(QStringLiteral("Statistic:"), PD_Stat);
    form->addRow(QStringLiteral("Cast:"), PD_Cast);
    form->addRow(QStringLiteral("Minimum speed:"), E_MinSpeed);
    form->addRow(QStringLiteral("Loop tolerance:"), E_LoopTolerance);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    // The widgets were made without a parent. Adding the inner layouts to the one installed on the
    // dialog makes them its children, and so owned by it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // Must come after E_MinSpeed, E_LoopTolerance and B_OK exist, as it runs check_fields, which
    // uses all three.
    fit_size_to_kind();
    connect(PD_By, &QComboBox::currentIndexChanged, this, [this] { fit_size_to_kind(); });
    // A refused field cannot be saved with: the field says why. The cast's fields matter only
    // for a cast.
    for (QLineEdit* e : {E_Size, E_MinSpeed, E_LoopTolerance})
        connect(e, &QLineEdit::textChanged, this, [this] { check_fields(); });
    // Going to "All samples" can enable Save again although a cast field still holds a refused
    // text.
    connect(PD_Cast, &QComboBox::currentIndexChanged, this, [this] { check_fields(); });
    check_fields();
    connect(B_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Changing the rule can turn an accepted size into a refused one without any edit of the text. No
// textChanged signal can be relied on then, so check_fields is called directly.
void TF_SaveBinned::fit_size_to_kind() {
    NumberField* field = NumberField::of(E_Size);
    field->set_rule(size_rule(PD_By->currentIndex() == by_depth));
    E_Size->setToolTip(field->acceptable() ? field->wanted() : field->problem());
    check_fields();
}

void TF_SaveBinned::check_fields() {
    if (!E_MinSpeed) return;  // during construction
    const bool split = cast() != vx::core::CastChoice::all;
    E_MinSpeed->setEnabled(split);
    E_LoopTolerance->setEnabled(split);
    bool ok = NumberField::of(E_Size)->acceptable();
    // The cast fields count only while they are enabled. Otherwise a refused text in a greyed-out
    // edit would block saving, and the user could not correct it there.
    if (split) ok = ok && NumberField::of(E_MinSpeed)->acceptable() && NumberField::of(E_LoopTolerance)->acceptable();
    B_OK->setEnabled(ok);
}

// Reads both edits whatever the cast is. With "All samples" check_fields does not test them, so
// the values matter only when cast() is down or up.
vx::core::CastOptions TF_SaveBinned::cast_options() const {
    vx::core::CastOptions o;
    o.min_speed = NumberField::value_of(E_MinSpeed);
    o.loop_tolerance = NumberField::value_of(E_LoopTolerance);
    return o;
}

vx::core::BinOptions TF_SaveBinned::options() const {
    vx::core::BinOptions o;
    o.by = PD_By->currentIndex() == by_depth ? vx::core::BinOptions::By::pressure : vx::core::BinOptions::By::time;
    o.size = NumberField::value_of(E_Size);
    o.stat = PD_Stat->currentIndex() == 0 ? vx::core::BinOptions::Stat::median : vx::core::BinOptions::Stat::mean;
    return o;
}

vx::core::CastChoice TF_SaveBinned::cast() const {
    switch (PD_Cast->currentIndex()) {
    case 0:
        return vx::core::CastChoice::down;
    case 1:
        return vx::core::CastChoice::up;
    default:
        return vx::core::CastChoice::all;
    }
}

QString TF_SaveBinned::name_part() const {
    const vx::core::BinOptions o = options();
    // fromLatin1 gets a bare pointer and reads up to the terminator, so cast_name has to return
    // null-terminated text. Time bins of 30 s with the mean give "30s_", the cast's name, then
    // "_mean".
    return NumberField::format(o.size) +
           (o.by == vx::core::BinOptions::By::pressure ? QStringLiteral("dbar_") : QStringLiteral("s_")) +
           QString::fromLatin1(vx::core::cast_name(cast()).data()) +
           (o.stat == vx::core::BinOptions::Stat::median ? QStringLiteral("_median") : QStringLiteral("_mean"));
}

// The dialog is made once and shown again for each save, so the user's last choices are still
// there the next time.
SaveBinnedCommand::SaveBinnedCommand(vx::app::Workspace& work, Dialogs& dialogs, vx::app::PostProcessPanel& panel,
                                     QWidget* dialog_parent)
    : work_(work), dialogs_(dialogs), panel_(panel) {
    dialog = new TF_SaveBinned(dialog_parent);
}

void SaveBinnedCommand::B_SaveBinnedClick() {
    vx::app::Workspace& m = work_;
    if (!m.data || m.data->samples.empty()) {
        dialogs_.message(QStringLiteral("There are no samples to save."), QStringLiteral("Nothing to save"));
        return;
    }
    // A non-empty answer is the reason to show the user. Asking before the dialog opens spares
    // them filling it in for a save that cannot go ahead.
    if (const QString refused = panel_.refused_on(vx::app::PostProcessPanel::Tab::post_processing);
        !refused.isEmpty()) {
        dialogs_.message(refused, QStringLiteral("Not saved"), QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    if (dialogs_.exec(*dialog) != QDialog::Accepted) return;
    // Taken once, so that the bins written and the message at the end rest on the same choices.
    const vx::core::BinOptions options = dialog->options();
    const vx::core::CastChoice cast = dialog->cast();
    const vx::core::CastOptions cast_options = dialog->cast_options();
    // For data from "cast7.bin", the text format and the dialog's initial choices, the proposed
    // name is "cast7_binned_1dbar_down_median.dat".
    const QString base = without_extension(QString::fromStdString(m.data->data_path));
    const auto path = dialogs_.save_file(QStringLiteral("Save Binned Data"), processed_save_filter(*m.settings),
                                          base + QStringLiteral("_binned_") + dialog->name_part() +
                                              processed_extension(*m.settings));
    if (!path) return;

    VXH_Data& d = *m.data;
    // Only the name counts here: a path ending in ".nc" gives NetCDF whichever filter was selected
    // in the save dialog.
    const bool netcdf = is_netcdf_name(*path);
    std::size_t bins = 0;
    QString failure;
    {
        // The lease and the progress display live only in this block, so both have ended before a
        // message box opens or the panel reports.
        const vx::app::DataLease lease(m);
        WorkProgress work(panel_.progress_parent(), QStringLiteral("Binning %1 samples into %2").arg(d.samples.size()).arg(*path));
        try {
            const std::string file = path->toStdString();
            // Built inside the try, so that a vx::Error from reading the dataset information is
            // reported like a failed write.
            const vx::netcdf::Options nc = netcdf ? netcdf_options(m.settings.get(), "Save Binned") : vx::netcdf::Options{};
            // The lambda captures bins and the options by reference, so run must not return before
            // the lambda has finished.
            work.run([&](const vx::Progress& progress) {
                bins = netcdf ? vx::netcdf::write_binned(d, file, options, cast, cast_options, nc, progress)
                              : vx::core::write_binned(d, file, options, cast, cast_options, progress);
            });
        } catch (const vx::Cancelled&) {
            return;  // neither file was replaced: both appear only once complete
        } catch (const vx::Error& e) {
            // Kept as text and shown after the block, once the lease is released.
            failure = QString::fromStdString(e.what());
        }
    }
    if (!failure.isEmpty()) {
        dialogs_.message(failure, QStringLiteral("Error Saving Binned Data"), QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    // Reached only after a complete write: a cancelled or failed save leaves the remembered format
    // as it was.
    remember_save_format(*m.settings, *path);
    // Text output is a pair, the chosen path and the companion that sd_path derives from it;
    // NetCDF is the one file.
    const QString files =
        netcdf ? *path : QStringLiteral("%1 and %2").arg(*path, QString::fromStdString(vx::core::sd_path(path->toStdString())));
    // What the cast left out, as the command line prints it.
    QString casts;
    if (cast != vx::core::CastChoice::all)
        casts = QStringLiteral("; casts: ") + QString::fromStdString(vx::core::split_casts_explained(d, cast_options).summary());
    // section() keeps what stands before the first semicolon, so "a; b" becomes "a"; the cast
    // details come from casts instead. The count is turned into a string so that one arg() call
    // fills all five places in a single pass: a "%1" inside a file name is then not taken for a
    // placeholder.
    panel_.report_saved(QStringLiteral("Saved %1: %2 bins (%3); %4%5")
                       .arg(files, QString::number(bins),
                            QString::fromStdString(vx::core::binning_text(options, cast, {}))
                                .section(QLatin1Char(';'), 0, 0),
                            QString::fromStdString(corrections_summary(d)), casts));
}
