/*
 * Saves picked samples in three formats along one path: each public method wraps its writer in a
 * closure, run executes it on a worker thread, and a status text follows only when run returns
 * true. A DataLease covers the whole write, because the window's thread goes on handling events
 * meanwhile. Exceptions other than a cancel pass on to run_command.
 */
#include "selected_data_commands.h"

#include "command_guard.h"
#include "devfile.h"
#include "numfmt.h"
#include "vxh_data.h"
#include "work_progress.h"
#include "workspace.h"

namespace vx::app {

using vx::views::samples_text;

SelectedDataCommands::SelectedDataCommands(Workspace& work, Dialogs& dialogs, QWidget* progress_parent, Report report)
    : work_(work), dialogs_(dialogs), progress_parent_(progress_parent), report_(std::move(report)) {}

bool SelectedDataCommands::run(const QString& label, const std::function<void(const std::string&)>& write,
                               const QString& path) {
    // Stays false on both failing paths: a Cancelled is caught below, and any other exception
    // leaves the lambda before the assignment.
    bool written = false;
    vx::views::run_command(
        [&] {
            // Declared before the progress object and so destroyed after it: the lease outlasts
            // the worker, even when an exception unwinds the block.
            const DataLease lease(work_);
            WorkProgress work(progress_parent_, label);
            const std::string file = path.toStdString();
            try {
                // These writers take no progress: a few samples are written at once, and a file
                // that was written is reported even when Cancel came too late to stop it.
                work.run([&](const vx::Progress&) { write(file); });
                written = true;
            } catch (const vx::Cancelled&) {
                // nothing was written
            }
        },
        &dialogs_);
    return written;
}

void SelectedDataCommands::save_selected(VXH_Data& data, const vx::views::SelectedSave& save) {
    // Capturing by reference is enough here, because run returns only after the worker has been
    // joined.
    if (!run(QStringLiteral("Saving %1").arg(save.path),
             [&](const std::string& file) { data.write_selected(file, save.samples); }, save.path))
        return;
    // The callback may be empty, and calling an empty std::function would throw after the file was
    // already written.
    if (report_)
        report_(QStringLiteral("Saved %1: %2 (%3); %4")
                    .arg(save.path, samples_text(save.samples.size()), save.titles,
                         QString::fromStdString(corrections_summary(data))));
}

void SelectedDataCommands::save_water(VXH_Data& data, const vx::views::SelectedSave& save, double water_temp) {
    if (!run(QStringLiteral("Saving %1").arg(save.path),
             [&](const std::string& file) { data.write_water_file(file, save.samples, water_temp); },
             save.path))
        return;
    if (report_)
        report_(QStringLiteral("Saved %1: water calibration at %2 \u00b0C, the mean of %3 (%4); no corrections")
                    .arg(save.path, QString::fromStdString(vx::fmt_g(water_temp)), samples_text(save.samples.size()),
                         save.titles));
}

void SelectedDataCommands::save_device(VXH_Data& data, const vx::views::SelectedSave& save) {
    if (!run(QStringLiteral("Saving %1").arg(save.path),
             [&](const std::string& file) { write_dev_file(data, file, save.samples); }, save.path))
        return;
    // One arg call with several strings fills the places in a single pass, so a path that itself
    // contains %2 is shown unchanged.
    if (report_)
        report_(QStringLiteral("Saved %1: device file from the mean of %2 (%3); %4")
                    .arg(save.path, samples_text(save.samples.size()), save.titles,
                         QString::fromStdString(corrections_summary(data))));
}

}  // namespace vx::app
