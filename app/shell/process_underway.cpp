/*
 * Asks for an underway record, processes it and writes the result as NetCDF or CSV. The dialog's
 * constructor builds the fields with their defaults, and job() turns their text into a
 * vx::core::UnderwayJob, throwing at the first field it refuses. B_UnderwayClick runs the
 * sequence: prefill and show the dialog, read the job, add the flag settings, ask for the output
 * path, process and write under a progress display, then show the result window. Dialog and window
 * are made once and reused, so most fields keep their text from one use to the next.
 */
#include "process_underway.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "command_guard.h"
#include "dialogs.h"
#include "error.h"
#include "file_names.h"
#include "nc_trajectory.h"
#include "netcdf_options.h"
#include "numfmt.h"
#include "product_constants.h"
#include "quality_flags.h"
#include "underway_window.h"
#include "vxh_data.h"
#include "work_progress.h"
#include "workspace.h"

namespace {

// Made without a parent: the dialog becomes its owner when the layouts are installed. The object
// name lets the field be found by name.
QLineEdit* edit(const char* name, const QString& text = {}) {
    auto* e = new QLineEdit(text);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QPushButton* button(const char* name, const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The number in a field, or a refusal naming it.
double number(const QLineEdit* e, const char* what, double lo, double hi) {
    const std::string text = e->text().trimmed().toStdString();
    // A view into text, which must therefore outlive the scan; text also serves for quoting the
    // input in the refusal.
    std::string_view s = text;
    double v = 0;
    // Text left in s after the scan refuses input such as "60 s". The range test is a negated
    // "inside", so NaN, which fails both comparisons, is refused too; the bounds themselves are
    // accepted.
    if (!vx::scan_double(s, v) || !s.empty() || !(v >= lo && v <= hi))
        throw vx::Error("The " + std::string(what) + " must be a number from " + vx::fmt_g(lo) + " to " + vx::fmt_g(hi) +
                        " (\"" + text + "\" was given).");
    return v;
}

// Puts a field and its button into one widget, since a form row has a single place for its field.
// Without margins it lines up with the plain fields, and the stretch gives the spare width to the
// edit.
QWidget* row(QLineEdit* e, QPushButton* b) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(e, 1);
    l->addWidget(b);
    return w;
}

}  // namespace

TF_ProcessUnderway::TF_ProcessUnderway(Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("F_ProcessUnderway"));
    setWindowTitle(QStringLiteral("Process Underway"));
    E_Inputs = edit("E_Inputs");
    E_Inputs->setToolTip(QStringLiteral("The data files of one record, in time order, separated by ;"));
    B_AddInput = button("B_AddInput", QStringLiteral("Add..."));
    E_StartTime = edit("E_StartTime");
    E_StartTime->setPlaceholderText(QStringLiteral("the files' own UTC, or such as 2027-01-04T06:15:00Z"));
    PD_Periods = new QComboBox;
    PD_Periods->setObjectName(QStringLiteral("PD_Periods"));
    // The order matters: job() and the enabling of fields below take index 0 as the switch log and
    // anything else as the schedule.
    PD_Periods->addItems({QStringLiteral("Switch log"), QStringLiteral("Schedule")});
    E_SwitchLog = edit("E_SwitchLog");
    B_SwitchLog = button("B_SwitchLog", QStringLiteral("Browse..."));
    // Together the three defaults describe ten filtered minutes in every sixty, counted from
    // minute 0.
    E_Every = edit("E_Every", QStringLiteral("60"));
    E_For = edit("E_For", QStringLiteral("10"));
    E_At = edit("E_At", QStringLiteral("0"));
    E_Flush = edit("E_Flush", QStringLiteral("120"));
    PD_Scat = new QComboBox;
    PD_Scat->setObjectName(QStringLiteral("PD_Scat"));
    // job() maps these by index, so a new or moved item needs the same change there.
    PD_Scat->addItems({QStringLiteral("Baseline"), QStringLiteral("Proportional"), QStringLiteral("Fraction of bp"),
                       QStringLiteral("None")});
    // Index 1 is Proportional, which is also what job() falls back to.
    PD_Scat->setCurrentIndex(1);
    E_ScatWL = edit("E_ScatWL", QStringLiteral("715"));
    E_ScatFraction = edit("E_ScatFraction", QStringLiteral("14"));
    CB_TempFit = new QCheckBox(QStringLiteral("Residual temperature fit on ap and bp"));
    CB_TempFit->setObjectName(QStringLiteral("CB_TempFit"));
    E_BinSize = edit("E_BinSize", QStringLiteral("60"));
    E_MinCount = edit("E_MinCount", QStringLiteral("10"));
    E_Nmea = edit("E_Nmea");
    B_Nmea = button("B_Nmea", QStringLiteral("Browse..."));
    E_MaxGap = edit("E_MaxGap", QStringLiteral("60"));
    E_Tsg = edit("E_Tsg");
    B_Tsg = button("B_Tsg", QStringLiteral("Browse..."));
    E_Water = edit("E_Water");
    B_Water = button("B_Water", QStringLiteral("Browse..."));
    E_PocSlope = edit("E_PocSlope", QStringLiteral("381"));
    E_PocSlope->setToolTip(QStringLiteral("POC = slope x cp(660) of every bin; the same slope as the Post Processing tab's"));
    PD_QcDrop = new QComboBox;
    PD_QcDrop->setObjectName(QStringLiteral("PD_QcDrop"));
    // job() turns the index into the lowest flag to leave out: 1 becomes 4 and 2 becomes 3.
    PD_QcDrop->addItems({QStringLiteral("Keep every sample"), QStringLiteral("Leave out failed samples (4, 9)"),
                         QStringLiteral("Leave out suspect and failed samples (3, 4, 9)")});
    PD_QcDrop->setToolTip(QStringLiteral("With \"Quality flags\" checked on the Post Processing tab: the samples the "
                                         "bins and the filtered medians leave out for their flags"));
    B_OK = button("B_OK", QStringLiteral("Process..."));
    B_OK->setDefault(true);
    B_Cancel = button("B_Cancel", QStringLiteral("Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Data files:"), row(E_Inputs, B_AddInput));
    form->addRow(QStringLiteral("UTC of the first sample:"), E_StartTime);
    form->addRow(QStringLiteral("Filtered periods from:"), PD_Periods);
    form->addRow(QStringLiteral("Switch log:"), row(E_SwitchLog, B_SwitchLog));
    form->addRow(QStringLiteral("Filtered every (min):"), E_Every);
    form->addRow(QStringLiteral("for (min):"), E_For);
    form->addRow(QStringLiteral("from minute:"), E_At);
    form->addRow(QStringLiteral("Flush after each switch (s):"), E_Flush);
    form->addRow(QStringLiteral("Scattering correction:"), PD_Scat);
    form->addRow(QStringLiteral("Reference wavelength (nm):"), E_ScatWL);
    form->addRow(QStringLiteral("Fraction of bp (%):"), E_ScatFraction);
    form->addRow(QString(), CB_TempFit);
    form->addRow(QStringLiteral("Bin size (s):"), E_BinSize);
    form->addRow(QStringLiteral("Least samples in a bin:"), E_MinCount);
    form->addRow(QStringLiteral("NMEA log:"), row(E_Nmea, B_Nmea));
    form->addRow(QStringLiteral("Longest GPS gap (s):"), E_MaxGap);
    form->addRow(QStringLiteral("TSG file:"), row(E_Tsg, B_Tsg));
    form->addRow(QStringLiteral("Water blank:"), row(E_Water, B_Water));
    form->addRow(QStringLiteral("POC slope (mg m-3 per m-1):"), E_PocSlope);
    form->addRow(QStringLiteral("Flagged samples:"), PD_QcDrop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    auto periods = [this] {
        // The fields of the source not chosen are disabled but keep their text, so switching back
        // restores the earlier input.
        const bool log = PD_Periods->currentIndex() == 0;
        E_SwitchLog->setEnabled(log);
        B_SwitchLog->setEnabled(log);
        for (QLineEdit* e : {E_Every, E_For, E_At}) e->setEnabled(!log);
    };
    // Called once by hand because the connection below reacts only to later changes of the index.
    periods();
    connect(PD_Periods, &QComboBox::currentIndexChanged, this, periods);
    const QString data_filter = QStringLiteral("Data Files (*.txt *.dat *.csv);;All Files (*)");
    const QString any = QStringLiteral("All Files (*)");
    // The lambdas copy the filter texts, which are locals of the constructor and would be gone by
    // the time a button is clicked.
    connect(B_AddInput, &QPushButton::clicked, this, [=, this] { browse(E_Inputs, QStringLiteral("Add Data File"), data_filter, true); });
    connect(B_SwitchLog, &QPushButton::clicked, this, [=, this] { browse(E_SwitchLog, QStringLiteral("Open Switch Log"), any, false); });
    connect(B_Nmea, &QPushButton::clicked, this, [=, this] { browse(E_Nmea, QStringLiteral("Open NMEA Log"), any, false); });
    connect(B_Tsg, &QPushButton::clicked, this, [=, this] { browse(E_Tsg, QStringLiteral("Open TSG File"), any, false); });
    connect(B_Water, &QPushButton::clicked, this, [=, this] {
        browse(E_Water, QStringLiteral("Open Water Blank"), QStringLiteral("Water Files (*.wcf);;All Files (*)"), false);
    });
    // Accepting only closes the dialog; the text is checked afterwards, when B_UnderwayClick calls
    // job().
    connect(B_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TF_ProcessUnderway::browse(QLineEdit* e, const QString& title, const QString& filter, bool append) {
    const auto path = dialogs_.open_file(title, filter);
    if (!path) return;
    // Appending joins with the separator job() splits at: "a.dat" and a chosen b.dat become
    // "a.dat;b.dat". An empty field, or a call without append, takes the chosen path alone.
    e->setText(append && !e->text().trimmed().isEmpty() ? e->text() + QStringLiteral(";") + *path : *path);
}

// Reads the fields into a job and changes nothing in the dialog. The first refusal leaves as a
// vx::Error whose text is meant for the user.
vx::core::UnderwayJob TF_ProcessUnderway::job() const {
    vx::core::UnderwayJob j;
    // Blank pieces are dropped and the others trimmed, in the order given: "a.dat; ;b.dat" makes
    // two inputs.
    for (const QString& f : E_Inputs->text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!f.trimmed().isEmpty()) j.inputs.push_back(f.trimmed().toStdString());
    if (j.inputs.empty()) throw vx::Error("Give the data files of the record.");
    // An empty field is no error: start_time then stays unset.
    if (const QString t = E_StartTime->text().trimmed(); !t.isEmpty()) {
        j.start_time = vx::core::parse_utc(t.toStdString());
        if (!j.start_time)
            throw vx::Error("The UTC of the first sample must be an ISO 8601 date and time, such as 2027-01-04T06:15:00Z (\"" +
                            t.toStdString() + "\" was given).");
    }
    // Only the chosen source is read, so unusable text in the disabled fields does not stop the
    // job.
    if (PD_Periods->currentIndex() == 0) {
        j.switch_log = E_SwitchLog->text().trimmed().toStdString();
        if (j.switch_log.empty()) throw vx::Error("Give the switch log, or choose a schedule.");
    } else {
        j.schedule = {number(E_Every, "time between filtered periods", 0.01, 1440),
                      number(E_For, "length of a filtered period", 0.01, 1440), number(E_At, "start minute", 0, 1440)};
        // The result is dropped; what the call can contribute here is an exception, which would
        // end job() before a job is returned.
        vx::core::schedule_changes(j.schedule, 0, 0);
    }
    vx::core::UnderwayOptions& o = j.options;
    o.flush_s = number(E_Flush, "flush time", 0, 3600);
    o.scat = PD_Scat->currentIndex() == 0   ? vx::core::UnderwayScat::baseline
             : PD_Scat->currentIndex() == 2 ? vx::core::UnderwayScat::fraction
             : PD_Scat->currentIndex() == 3 ? vx::core::UnderwayScat::none
                                            : vx::core::UnderwayScat::proportional;
    o.scat_ref_nm = number(E_ScatWL, "reference wavelength", 300, 900);
    // The field and its limits are in percent, the option is a fraction: 14 becomes 0.14.
    o.scat_fraction = number(E_ScatFraction, "fraction of bp", 5, 30) / 100.0;
    o.temp_fit = CB_TempFit->isChecked();
    o.bin_s = number(E_BinSize, "bin size", 0.001, 86400);
    // The cast cuts off decimals, so 10.7 counts as 10; the limits of number() keep the value from
    // being negative or too large for it.
    o.min_count = static_cast<std::size_t>(number(E_MinCount, "least samples in a bin", 0, 1e9));
    j.max_gps_gap_s = number(E_MaxGap, "longest GPS gap", 0, 1e9);
    o.poc.slope = number(E_PocSlope, "POC slope", 1, 100000);
    // Going by the items' texts, 4 leaves out flags 4 and 9, 3 leaves out 3 as well, and 0 keeps
    // every sample.
    o.qc_drop = PD_QcDrop->currentIndex() == 1 ? 4 : PD_QcDrop->currentIndex() == 2 ? 3 : 0;
    // These three files are optional: an empty field passes on an empty name without a refusal.
    j.nmea = E_Nmea->text().trimmed().toStdString();
    j.tsg = E_Tsg->text().trimmed().toStdString();
    j.water = E_Water->text().trimmed().toStdString();
    return j;
}

UnderwayCommand::UnderwayCommand(vx::app::Workspace& work, Dialogs& dialogs, vx::app::PostProcessPanel& panel, QWidget* dialog_parent, ProductConstants* constants,
                                 const QualityFlags* flags)
    : work_(work), dialogs_(dialogs), panel_(panel), constants_(constants), flags_(flags) {
    // Both get the same parent, which deletes them with itself as Qt children.
    dialog = new TF_ProcessUnderway(dialogs, dialog_parent);
    window = new TF_Underway(dialog_parent);
}

void UnderwayCommand::B_UnderwayClick() {
    // The file loaded is the likeliest record.
    if (dialog->E_Inputs->text().trimmed().isEmpty() && work_.data && work_.holds_data() && !work_.data->data_path.empty())
        dialog->E_Inputs->setText(QString::fromStdString(work_.data->data_path));
    // Refreshed at each opening, replacing what was typed before. Fifteen digits keep the slope
    // from being shortened on its way through the text and back.
    if (constants_) dialog->E_PocSlope->setText(QString::fromStdString(vx::fmt_g(constants_->poc_slope(), 15)));
    if (dialogs_.exec(*dialog) != QDialog::Accepted) return;
    const QString caption = QStringLiteral("Error Processing Underway");
    vx::core::UnderwayJob job;
    try {
        job = dialog->job();
        // The flag settings enter the job only while the flags are on. Leaving samples out by flag
        // makes no sense without them, so that combination is refused, not ignored.
        if (flags_ && flags_->on()) {
            job.options.qc = flags_->config();
            job.qc_config_file = flags_->config_file();
        } else if (job.options.qc_drop) {
            throw vx::Error("Flagged samples can be left out only with \"Quality flags\" checked on the Post Processing tab.");
        }
    } catch (const vx::Error& e) {
        dialogs_.message(QString::fromStdString(e.what()), caption, QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    // Kept as soon as the job is accepted, so the slope remains even if the save dialog is
    // cancelled.
    if (constants_) constants_->set_poc_slope(job.options.poc.slope);
    // front() is valid because job() refuses an empty list. An input /data/leg1.dat suggests
    // /data/leg1_underway.nc.
    const QString base = without_extension(QString::fromStdString(job.inputs.front()));
    const auto path = dialogs_.save_file(QStringLiteral("Save Underway Data"),
                                         QStringLiteral("NetCDF Files (*.nc);;CSV Files (*.csv)"),
                                         base + QStringLiteral("_underway.nc"));
    if (!path) return;
    // Any name that does not end in .csv, in whatever case, is written as NetCDF.
    const bool csv = path->endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    // Declared before the block because both are needed after the progress object is gone.
    vx::core::UnderwayResult result;
    QString failure;
    {
        WorkProgress work(panel_.progress_parent(), QStringLiteral("Processing the underway record into %1").arg(*path));
        try {
            const std::string file = path->toStdString();
            // Built before the long processing starts, so stored information that does not read
            // ends the command early, as a failure message. CSV does not need it.
            const vx::netcdf::Options nc = csv ? vx::netcdf::Options{} : netcdf_options(work_.settings.get(), "Process Underway");
            // Processing and writing share one run, so an exception from the processing, a cancel
            // included, skips the writer.
            work.run([&](const vx::Progress& progress) {
                result = vx::core::process_underway(job, progress);
                if (csv) vx::core::write_underway_csv(job, result, file);
                else vx::netcdf::write_underway(job, result, file, nc);
            });
        } catch (const vx::Cancelled&) {
            return;  // nothing was written: the file appears only once complete
        } catch (const vx::Error& e) {
            failure = QString::fromStdString(e.what());
        }
    }
    if (!failure.isEmpty()) {
        dialogs_.message(failure, caption, QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    window->show_result(result, *path);
    window->show();
    window->raise();
    // The samples left out are counted separately for total and filtered water; the note gives
    // their sum, and only when leaving out was asked for.
    const std::size_t left_out = result.counts.qc_left_out_total + result.counts.qc_left_out_filtered;
    // The optional parts have their own %1 filled in before they are inserted and are empty when
    // they do not apply: "Saved x.nc: 42 bins, 3 filtered periods; 2 warnings".
    panel_.report_saved(QStringLiteral("Saved %1: %2 bins, %3 filtered periods%4%5")
                            .arg(*path)
                            .arg(result.bins.size())
                            .arg(result.filtered.size())
                            .arg(job.options.qc_drop ? QStringLiteral("; %1 flagged samples left out").arg(left_out) : QString())
                            .arg(result.warnings.empty() ? QString() : QStringLiteral("; %1 warnings").arg(result.warnings.size())));
}
