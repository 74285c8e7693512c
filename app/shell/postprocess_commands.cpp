/*
 * Carries out the commands on stored files: ask for a path, read the file, change the workspace's
 * data set and bring the panel into line with it. A data file or a CTD profile is read into a
 * separate object and moved in only after the reading succeeded, so a failure leaves the old data
 * in place. Each load ends with ApplyCorrectionSettings on the correction controls. Both save
 * commands first check for samples and refused fields, then share write_corrected, which fills the
 * corrected samples, computes the flags when they are on and writes the file.
 */
#include "postprocess_commands.h"


#include <exception>

#include "acquisition_panel.h"
#include "correction_controls.h"
#include "dialogs.h"
#include "error.h"
#include "file_names.h"
#include "nc_writer.h"
#include "quality_flags.h"
#include "netcdf_options.h"
#include "save_formats.h"
#include "settings.h"
#include "vxh_data.h"
#include "work_progress.h"
#include "workspace.h"

namespace {

QString all_files() { return qt_filter(QString::fromLatin1(all_files_filter)); }

}  // namespace

void PostProcessCommands::B_OpenVXHClick() {
    vx::app::Workspace& m = work_;
    const auto path = dialogs_.open_file(QStringLiteral("Open vx file"), all_files());
    if (!path) return;

    // The new set is read while the views still show the old one, which stays whole until the
    // new one replaces it.
    auto fresh = new_data_();
    // Filled in by the handlers and shown only after the block, when the progress object is gone,
    // so the message does not compete with it.
    QString failure, caption;
    {
        WorkProgress work(panel_.progress_parent(), QStringLiteral("Loading %1").arg(*path));
        try {
            const std::string file = path->toStdString();
            work.run([&](const vx::Progress& progress) { fresh->load(file, false, progress); });
        } catch (const vx::Cancelled&) {
            return;  // the user stopped it: nothing changes
        } catch (const vx::Error& e) {
            failure = QString::fromStdString(e.what());
            caption = QStringLiteral("Error Opening File");
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
            caption = QStringLiteral("Exception");
        } catch (...) {
            failure = QStringLiteral("Unable to catch exception");
            caption = QStringLiteral("Unknown error occured");
        }
    }
    // A file that cannot be read changes nothing: what was loaded stays loaded, shown and named
    // as it was.
    if (!failure.isEmpty()) {
        dialogs_.message(failure, caption);
        return;
    }
    vx::core::CorrectionSettings& corrections = fresh->corrections;
    // Set before replace_data hands the set over, so that whatever reacts to the replacement
    // already finds constant sources and no correction applied.
    corrections.temp_source = corrections.saln_source = vx::core::EnvSource::constant;
    corrections.apply_water = corrections.apply_temp = corrections.apply_saln = corrections.apply_scat = false;
    // From here fresh is empty; the rest of the function reads the set through m.data.
    m.replace_data(std::move(fresh));

    panel_.show_data_file(*path);
    // Loaded all the same: the header tells which meter and wavelengths, and nothing is lost.
    if (m.data->samples.empty())
        dialogs_.message(QStringLiteral("%1 holds no samples: it has a header but no data lines.").arg(*path),
                          QStringLiteral("No samples"));
    panel_.offer_post_processing();
    panel_.show_title(*path);

    {
        // A new file starts as the data set does, with no correction: a choice made for the
        // previous file (its CTD, say) is not carried over under values nobody chose for this one.
        const CorrectionControls::Hold once(corrections_);
        // The hold ends with this block, before the one ApplyCorrectionSettings call that follows
        // it.
        panel_.show_no_corrections();
    }
    corrections_.ApplyCorrectionSettings();
    // What the status bar said was of the previous file.
    panel_.show_note(QStringLiteral("Opened %1: %2 samples").arg(*path).arg(m.data->samples.size()));
}

void PostProcessCommands::B_OpenCTDClick() {
    vx::app::Workspace& m = work_;
    const auto path = dialogs_.open_file(QStringLiteral("Open CTD file"), all_files());
    if (!path) return;
    // An unsuitable file is refused before the user is asked about its columns; an empty text
    // means no problem was found.
    if (const std::string why = ctd_file_problem(path->toStdString()); !why.empty()) {
        dialogs_.message(QString::fromStdString(why), QStringLiteral("Not a CTD file"));
        return;
    }
    try {
        // The dialog receives the same settings object that the column numbers are read from
        // below, so it has to run before how is filled. False means nothing is to be merged, and
        // the command ends without a message.
        if (!panel_.choose_ctd_columns(*path, *m.settings)) return;
    } catch (const vx::Error& e) {
        dialogs_.message(QString::fromStdString(e.what()), QStringLiteral("Error opening file"));
        return;
    } catch (const std::exception&) {
        dialogs_.message(QStringLiteral("Internal Error.  0x0015."), QStringLiteral("Error opening window."));
        return;
    }
    VXH_Data& d = *m.data;
    const reg& s = *m.settings;
    // Read beside the records there are, so that a refused profile leaves them as they were.
    CTD_Data read = d.ctd_raw;
    try {
        vx::core::CtdRead how;
        how.time_col = s.ctd_time;
        how.temp_col = s.ctd_temp;
        how.saln_col = s.ctd_saln;
        how.pres_col = s.ctd_pres;
        // Brings the time column to milliseconds: in seconds, 12.5 becomes 12500; otherwise the
        // column is taken as milliseconds already.
        how.ms_per_time_unit = s.ctd_time_seconds ? 1000.0 : 1.0;
        how.bad_flag = s.ctd_bad_flag;
        // When the data set can tell no UTC for meter time 0, meter_zero_utc keeps its default.
        if (const auto zero = d.utc_at(0.0)) how.meter_zero_utc = *zero;
        read.load_ctd(path->toStdString(), how);
        // A profile in seconds, or on another clock, would give every sample its last record.
        const CtdOverlap overlap = ctd_overlap(d.samples, read.records);
        // No is the default button, and any answer but Yes returns before the move below, so the
        // earlier CTD records stay.
        if (!overlap.enough() &&
            dialogs_.message(QString::fromStdString(ctd_overlap_text(overlap)) + QStringLiteral("\n\nMerge anyway?"),
                              QStringLiteral("CTD times do not match the data"), QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Warning, QMessageBox::No) != QMessageBox::Yes)
            return;
        // The reading and the overlap question are both behind us: only now does the data set
        // change.
        d.ctd_raw = std::move(read);
    } catch (const vx::Error& e) {
        // Nothing was read: the panel and the data set stay as they were.
        dialogs_.message(QString::fromStdString(e.what()), QStringLiteral("Error loading CTD file"));
        return;
    }
    // merge_ctd takes no arguments, so the method and the gap must be in the data set before it is
    // called. The gap is set in seconds and kept in milliseconds: 60 becomes 60000.
    d.ctd_merge = s.ctd_linear ? vx::core::CtdMerge::linear : vx::core::CtdMerge::nearest;
    d.ctd_max_gap_ms = 1000.0 * s.ctd_max_gap_s;
    d.merge_ctd();
    // Both values from the CTD data, applied.
    panel_.show_ctd_merged(*path);
    // The merge stands whatever this says; it only tells the user that some samples found no CTD
    // record.
    if (d.ctd_merged && d.ctd_unmatched > 0)
        dialogs_.message(QString::fromStdString(ctd_unmatched_text(d)), QStringLiteral("CTD data outside the profile"),
                         QMessageBox::Ok, QMessageBox::Warning);
    panel_.offer_depth();
    corrections_.ApplyCorrectionSettings();
}

void PostProcessCommands::B_LoadWaterClick() {
    vx::app::Workspace& m = work_;
    const auto path = dialogs_.open_file(QStringLiteral("Open Water Blank"),
                                          qt_filter(QStringLiteral("Water Calibration Files|*.wcf|All Files|*.*")));
    if (!path) return;
    try {
        // The true argument marks the file as a water blank, where B_OpenVXHClick passes false for
        // a data file. The blank goes into the current data set, beside the samples already
        // loaded.
        m.data->load(path->toStdString(), true);
    } catch (const vx::Error& e) {
        dialogs_.message(QString::fromStdString(e.what()), QStringLiteral("Error loading file"));
        return;
    } catch (const std::exception&) {
        dialogs_.message(QStringLiteral("Unable to open file."), QStringLiteral("Error opening file."));
        return;
    }
    panel_.show_water(*path, m.data->water_cal_temp);
    corrections_.ApplyCorrectionSettings();  // what the box's click handler does
}

// Shared end of both save commands. It works with the corrections as they stand in the data set,
// so a caller that wants others must set them first.
void PostProcessCommands::write_corrected(const QString& path) {
    VXH_Data& d = *work_.data;
    {
        // Held while the samples are corrected, flagged and written, and released at the end of
        // the block, before the save is reported.
        const vx::app::DataLease lease(work_);
        WorkProgress work(panel_.progress_parent(), QStringLiteral("Correcting %1 samples").arg(d.samples.size()));
        // Only a cancel is handled here. Another exception goes on to the caller, and then neither
        // the format is remembered nor a save reported.
        try {
            // Filled afresh each time: a second save writes the same rows, not twice as many.
            work.run([&](const vx::Progress& progress) { d.fill_corrected_samples(progress); });
            // Lives outside the work steps because the writers receive a pointer to it; the
            // pointer is null when the flags are off.
            std::optional<vx::core::QcResult> qc;
            if (quality_flags_ && quality_flags_->on()) {
                work.set_label(QStringLiteral("Quality flags of %1 samples").arg(d.samples.size()));
                work.run([&](const vx::Progress&) { qc = quality_flags_->compute(d); });
            }
            work.set_label(QStringLiteral("Saving %1").arg(path));
            const std::string file = path.toStdString();
            // The name the user gave decides the format, not the filter chosen in the dialog.
            if (is_netcdf_name(path)) {
                vx::netcdf::Options options = netcdf_options(work_.settings.get(), "Save");
                options.qc = qc ? &*qc : nullptr;
                work.run([&](const vx::Progress& progress) { vx::netcdf::write_processed(d, file, options, progress); });
            }
            else
                work.run([&](const vx::Progress& progress) {
                    d.write_processed(file, true, false, progress, qc ? &*qc : nullptr);
                });
        } catch (const vx::Cancelled&) {
            return;  // nothing was written: the file appears only once complete
        }
    }
    // Reached only after a complete save, so a cancelled one does not change the format offered
    // next time.
    if (work_.settings) remember_save_format(*work_.settings, path);
    panel_.report_saved(QStringLiteral("Saved %1: %2 samples; %3")
                           .arg(path, QString::number(d.samples.size()),
                                QString::fromStdString(corrections_summary(d))));
}

bool PostProcessCommands::anything_to_save() {
    // A missing data set and one without samples are answered alike.
    if (work_.data && !work_.data->samples.empty()) return true;
    dialogs_.message(QStringLiteral("There are no samples to save."), QStringLiteral("Nothing to save"));
    return false;
}

bool PostProcessCommands::fields_accepted(vx::app::PostProcessPanel::Tab tab) {
    const QString refused = panel_.refused_on(tab);
    if (refused.isEmpty()) return true;
    dialogs_.message(refused, QStringLiteral("Not saved"), QMessageBox::Ok, QMessageBox::Warning);
    return false;
}

void PostProcessCommands::B_SavePostClick() {
    vx::app::Workspace& m = work_;
    // The sample check comes first, and when it fails the fields are not looked at, so the user
    // gets one message, not two.
    if (!anything_to_save() || !fields_accepted(vx::app::PostProcessPanel::Tab::post_processing)) return;
    // The suggestion lies beside the data file: /data/run7.dat gives /data/run7_corrected_, then
    // the time stamp and the extension of the remembered format.
    const QString base = without_extension(QString::fromStdString(m.data->data_path));
    const auto path = dialogs_.save_file(QStringLiteral("Save Corrected Data"), processed_save_filter(*m.settings),
                                          base + QStringLiteral("_corrected_") + clock_stamp() +
                                              processed_extension(*m.settings));
    if (!path) return;
    write_corrected(*path);
}

void PostProcessCommands::A_SaveWCorrectionsExecute() {
    vx::app::Workspace& m = work_;
    if (!anything_to_save() || !fields_accepted(vx::app::PostProcessPanel::Tab::acquisition)) return;
    const QString base = without_extension(QString::fromStdString(m.data->data_path));
    const auto path = dialogs_.save_file(QStringLiteral("Save Corrected Data"), all_files(),
                                          base + QStringLiteral("_previewcorrected.dat"));
    if (!path) return;
    // The data set's corrections change only once a path is chosen, so leaving the save dialog
    // keeps them as they were.
    VXH_Data& d = *m.data;
    const vx::app::AcquisitionPanel::LiveCorrections& chosen = acquisition_.live_corrections();
    // A reference into the data set, not a copy: the acquisition tab's values stay in force after
    // the save. apply_water is not assigned below and keeps its value.
    vx::core::CorrectionSettings& s = d.corrections;
    s.const_temp = chosen.const_temp;
    s.const_saln = chosen.const_saln;
    d.set_scat_ref(chosen.scat_ref_nm);
    s.temp_source = s.saln_source = vx::core::EnvSource::constant;
    s.apply_scat = chosen.apply_scat;
    s.apply_saln = chosen.apply_saln;
    s.apply_temp = chosen.apply_temp;
    write_corrected(*path);
}
