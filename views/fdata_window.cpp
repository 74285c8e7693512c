/*
 * Turns picked samples and sample ranges into grid rows, plotted spectra and save requests. The
 * two entry lists are the state behind it all: adding or removing an entry changes them, and
 * Redraw then rebuilds the grid, the plot and the save buttons from them. Rows count the single
 * lines first and the ranges after them, a rule that drawing, selecting and removing must share. A
 * save goes from selected rows to sorted sample indices, then to a path from the dialog, and hands
 * both to the saves object together with the row titles.
 */
#include "fdata_window.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <span>
#include <string>

#include "command_guard.h"
#include "dialogs.h"
#include "make_water_dialog.h"
#include "numfmt.h"
#include "panel_widgets.h"
#include "plot.h"
#include "selected_data_saves.h"
#include "view_host.h"
#include "vxh_data.h"

namespace {

// The design width of a grid column: headings are fixed to it, and Redraw uses it as the least
// width of a column.
constexpr int kColumnWidth = 125;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The data file's path without its last `cut` characters (a shorter path whole), then suffix.
QString proposed_name(const std::string& path, std::size_t cut, const char* suffix) {
    // Characters are counted and no dot is looked for: with cut 4 and "_chunk.dat", "cast.dat"
    // becomes "cast_chunk.dat".
    const std::string base = path.size() >= cut ? path.substr(0, path.size() - cut) : path;
    return QString::fromStdString(base + suffix);
}

// Up to 15 significant digits without trailing zeros, so 10.5 stays "10.5".
QString general(double v) { return QString::number(v, 'g', 15); }

// A row's a spectrum takes a warm colour and its c spectrum a cool one, as absorption (red) and
// attenuation (blue) are drawn elsewhere; the shade tells the rows apart.
const QColor kWarm[] = {QColor(0xd6, 0x27, 0x28), QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b),
                        QColor(0xe3, 0x77, 0xc2), QColor(0xbc, 0xbd, 0x22)};
// Must hold as many colours as kWarm: show_spectra takes the row modulo the size of kWarm and uses
// the result in both tables. With five shades, row 5 has the colours of row 0 again.
const QColor kCool[] = {QColor(0x1f, 0x77, 0xb4), QColor(0x17, 0xbe, 0xcf), QColor(0x2c, 0xa0, 0x2c),
                        QColor(0x94, 0x67, 0xbd), QColor(0x39, 0x3b, 0x79)};

// Seconds from the first sample, as the time plot's axis shows them.
double sample_seconds(const VXH_Data& d, int i) {
    // The sign is tested before the cast, which would turn -1 into a huge index, and the range
    // before front(), which needs at least one sample. Times of 10000 ms for the first sample and
    // 12500 ms for this one give 2.5.
    return i >= 0 && static_cast<std::size_t>(i) < d.samples.size()
               ? (d.samples[static_cast<std::size_t>(i)].time_ms - d.samples.front().time_ms) / 1000.0
               : kNaN;
}

// Records are looked up by sample number, and there can be fewer of them than samples; an index
// without a record gives NaN instead of reading past the end.
double sample_pressure(const VXH_Data& d, int i) {
    const auto& records = d.ctd_per_sample.records;
    return i >= 0 && static_cast<std::size_t>(i) < records.size() ? records[static_cast<std::size_t>(i)].pressure
                                                                  : kNaN;
}

// Mean corrected spectra of the samples, one value per wavelength; a value that a short sample
// lacks counts as 0.
void mean_spectra(const VXH_Data& d, std::span<const std::size_t> samples, std::vector<double>& a,
                  std::vector<double>& c) {
    // assign sets the length and also zeroes old contents. Redraw passes the same two vectors for
    // range after range, so without this one range's means would run into the next one's sums.
    a.assign(d.a_wavelengths.size(), 0.0);
    c.assign(d.c_wavelengths.size(), 0.0);
    for (std::size_t s : samples) {
        // Correction comes first and averaging second, sample by sample, so the result is a mean
        // of corrected spectra and not a correction of a mean.
        const VXH_Data::vxh_data v = d.correct_one_line(s);
        for (std::size_t k = 0; k < std::min(a.size(), v.a.size()); ++k) a[k] += v.a[k];
        for (std::size_t k = 0; k < std::min(c.size(), v.c.size()); ++k) c[k] += v.c[k];
    }
    // The divisor is the full number of samples, also at a wavelength that some lack: values 2 and
    // 4 with a third sample too short give 6 / 3 = 2. An empty list gives 0 / 0, which is NaN.
    const auto n = static_cast<double>(samples.size());
    for (double& v : a) v /= n;
    for (double& v : c) v /= n;
}

QString file_name(const std::string& path) { return QString::fromStdString(std::filesystem::path(path).filename().string()); }

}  // namespace

namespace vx::views {

QString samples_text(std::size_t n) { return n == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(n); }

}  // namespace vx::views

using vx::views::samples_text;

TFr_Data::TFr_Data(QWidget* parent) : TFr_ParentFrame(parent) {
    iPlot1 = named<Plot>("iPlot1");
    iPlot1->set_cursor_button_visible(false);
    iPlot1->set_resume_button_visible(false);
    iPlot1->set_axis_label(Plot::Axis::x, QStringLiteral("Wavelength (nm)"));
    iPlot1->set_axis_label(Plot::Axis::y, QStringLiteral("a, c (1/m)"));

    // Columns are title, time and pressure. The single starting row matches the blank row that
    // Redraw keeps when nothing is picked.
    SG_List = named<QTableWidget>("SG_List", 1, 3);
    SG_List->horizontalHeader()->hide();
    SG_List->verticalHeader()->hide();
    SG_List->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    SG_List->verticalHeader()->setDefaultSectionSize(16);
    SG_List->verticalHeader()->setMinimumSectionSize(16);
    SG_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One unbroken block of rows at a time, which is what lets selected_rows describe a selection
    // by its top and bottom alone.
    SG_List->setSelectionMode(QAbstractItemView::ContiguousSelection);

    Label1 = named<QLabel>("Label1", QStringLiteral("Spectra Shown:"));
    Label5 = named<QLabel>("Label5", QStringLiteral("Time (s):"));
    Label5->setToolTip(QStringLiteral("Seconds from the first sample, as the time plot shows them."));
    Label2 = named<QLabel>("Label2", QStringLiteral("Pressure (dbar):"));
    Label3 = named<QLabel>("Label3", QStringLiteral("Note:  When you save data, both a and c channels are saved."));
    Label3->setWordWrap(true);
    B_SaveSelected = named<QPushButton>("B_SaveSelected", QStringLiteral("Save Selected Range"));
    B_RemoveSelected = named<QPushButton>("B_RemoveSelected", QStringLiteral("Remove Selected Data"));
    B_RemoveAll = named<QPushButton>("B_RemoveAll", QStringLiteral("Remove All"));
    B_SaveWater = named<QPushButton>("B_SaveWater", QStringLiteral("Save As Water File"));
    B_SaveDev = named<QPushButton>("B_SaveDev", QStringLiteral("Save As Dev File"));
    B_STD = named<QPushButton>("B_STD", QStringLiteral("Plot Standard Deviation"));
    B_STD->hide();
    // dialogs() is called at the click and not while the view is being built, so a host that is
    // set later is still the one used.
    connect(B_SaveSelected, &QPushButton::clicked, this, [this] { vx::views::run_command([this] { B_SaveSelectedClick(); }, dialogs()); });
    connect(B_RemoveSelected, &QPushButton::clicked, this, [this] { vx::views::run_command([this] { B_RemoveSelectedClick(); }, dialogs()); });
    connect(B_RemoveAll, &QPushButton::clicked, this, [this] { vx::views::run_command([this] { B_RemoveAllClick(); }, dialogs()); });
    connect(B_SaveWater, &QPushButton::clicked, this, [this] { vx::views::run_command([this] { B_SaveWaterClick(); }, dialogs()); });
    connect(B_SaveDev, &QPushButton::clicked, this, [this] { vx::views::run_command([this] { B_SaveDevClick(); }, dialogs()); });
    connect(B_STD, &QPushButton::clicked, this, &TFr_Data::B_STDClick);

    auto* headings = new QHBoxLayout;
    // These labels stand in for the hidden column header, in column order, at the width the
    // columns start with.
    for (QLabel* l : {Label1, Label5, Label2}) {
        l->setFixedWidth(kColumnWidth);
        headings->addWidget(l);
    }
    headings->addStretch(1);
    auto* buttons = new QGridLayout;
    buttons->addWidget(B_SaveSelected, 0, 0);
    buttons->addWidget(B_RemoveSelected, 0, 1);
    buttons->addWidget(B_RemoveAll, 0, 2);
    buttons->addWidget(B_SaveWater, 1, 0);
    buttons->addWidget(B_SaveDev, 1, 1);
    buttons->addWidget(B_STD, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(iPlot1, 3);
    layout->addLayout(headings);
    layout->addWidget(SG_List, 1);
    layout->addWidget(Label3);
    layout->addLayout(buttons);

    // Nothing picked yet: nothing to save.
    Redraw();
}

// Entries hold sample numbers of the old data set, so both lists must be empty before Redraw runs,
// or it would read the new data with old numbers. A null data set works too: with empty lists
// Redraw returns before it touches data.
void TFr_Data::AttachData(VXH_Data* d) {
    data = d;
    lines.clear();
    ranges.clear();
    // The grid and buttons follow at once, so no row is left naming an entry that is gone.
    Redraw();
}

// The index counts from 0. Duplicates are kept: a sample picked twice has two rows, and
// SelectedIndices merges them when saving.
void TFr_Data::AddLine(int index, bool flag) {
    lines.push_back({index, flag});
    Redraw();
}

void TFr_Data::AddRange(int first, int last, bool flag) {
    // Cursors may be placed in either order; the range is the same.
    if (first > last) std::swap(first, last);
    ranges.push_back({first, last, flag});
    Redraw();
}

// Entries 3 and 5 give 3, 4, 5. A negative start is raised to 0, and a range lying wholly below 0
// gives an empty list. An entry whose last is below its first, which AddRange does not produce,
// gives just its first sample.
std::vector<std::size_t> TFr_Data::range_samples(const RangeEntry& range) {
    const int last = std::max(range.first, range.last);
    std::vector<std::size_t> out;
    for (int s = std::max(range.first, 0); s <= last; ++s) out.push_back(static_cast<std::size_t>(s));
    return out;
}

// Takes the column first, while the table's own calls take the row first. A cell has no item until
// one is set; the table then owns it, and later calls just change its text.
void TFr_Data::set_cell(int column, int row, const QString& text) {
    QTableWidgetItem* item = SG_List->item(row, column);
    if (item == nullptr) SG_List->setItem(row, column, new QTableWidgetItem(text));
    else item->setText(text);
}

// Relies on being called once per row in ascending order after the plot was emptied: adding a
// before c is what gives row r the channels 2r and 2r + 1. Row 2 thus owns channels 4 and 5.
void TFr_Data::show_spectra(int row, const QString& title, const std::vector<double>& a,
                            const std::vector<double>& c) {
    set_cell(0, row, title);
    const std::size_t shade = static_cast<std::size_t>(row) % std::size(kWarm);
    const int ch_a = iPlot1->add_channel(title + QStringLiteral(" a"), kWarm[shade]);
    const int ch_c = iPlot1->add_channel(title + QStringLiteral(" c"), kCool[shade]);
    const std::size_t n = data->a_wavelengths.size();
    // first() on a span must not ask for more points than the span holds, so the counts below are
    // capped by the wavelengths as well as by the values.
    const std::size_t na = std::min(n, a.size());
    const std::size_t nc = std::min({n, data->c_wavelengths.size(), c.size()});
    iPlot1->set_points(ch_a, std::span(data->a_wavelengths).first(na), std::span(a).first(na));
    iPlot1->set_points(ch_c, std::span(data->c_wavelengths).first(nc), std::span(c).first(nc));
}

// Rebuilds everything from the lists instead of patching single rows, so callers change lines or
// ranges and then call this. With 2 lines and 3 ranges, the lines fill rows 0 and 1 and the ranges
// rows 2 to 4.
void TFr_Data::Redraw() {
    const int k_lines = static_cast<int>(lines.size());
    const int k_rows = k_lines + static_cast<int>(ranges.size());
    // Entries cannot be drawn without samples, so grid and plot stay as they were. Empty lists
    // pass this test even when data is null, because the old rows and curves must still be
    // removed.
    if (k_rows > 0 && (data == nullptr || data->samples.empty())) return;

    iPlot1->remove_all_channels();
    SG_List->setRowCount(std::max(k_rows, 1));
    const bool any = k_rows > 0;
    for (QPushButton* b : {B_SaveDev, B_SaveSelected, B_SaveWater}) b->setEnabled(any);
    // The one row that is kept may still show the text of a removed entry, so its cells are
    // blanked. Leaving here also keeps the code below, which reads data, from running without
    // entries.
    if (!any) {
        for (int col = 0; col < 3; ++col) set_cell(col, 0, QString());
        return;
    }

    for (int r = 0; r < k_lines; ++r) {
        const int s = lines[static_cast<std::size_t>(r)].index;
        const VXH_Data::vxh_data v = data->correct_one_line(static_cast<std::size_t>(s));
        set_cell(1, r, QString::asprintf("%.1f", sample_seconds(*data, s)));
        // Numbered from 1, as the main window counts the samples.
        show_spectra(r, QStringLiteral("Line %1").arg(s + 1), v.a, v.c);
    }
    std::vector<double> mean_a, mean_c;
    for (std::size_t j = 0; j < ranges.size(); ++j) {
        const RangeEntry& range = ranges[j];
        const int row = k_lines + static_cast<int>(j);
        mean_spectra(*data, range_samples(range), mean_a, mean_c);
        show_spectra(row, QStringLiteral("Lines %1 - %2").arg(range.first + 1).arg(range.last + 1), mean_a, mean_c);
        set_cell(1, row,
                 QString::asprintf("%.1f - %.1f", sample_seconds(*data, range.first), sample_seconds(*data, range.last)));
        set_cell(2, row,
                 data->ctd_merged ? QString::asprintf("%.2f - %.2f", sample_pressure(*data, range.first),
                                                      sample_pressure(*data, range.last))
                                  : QStringLiteral("n/a"));
    }
    // Pressures are general numbers for a single line and have two decimals for the ends of a
    // range; until CTD data is merged both show "n/a".
    for (int r = 0; r < k_lines; ++r) {
        const int s = lines[static_cast<std::size_t>(r)].index;
        set_cell(2, r, data->ctd_merged ? general(sample_pressure(*data, s)) : QStringLiteral("n/a"));
    }
    // Every name and value whole: a column is as wide as its longest text, never narrower than
    // its design.
    for (int col = 0; col < SG_List->columnCount(); ++col) {
        // The contents must be measured first: the width read back on the next step is the one
        // this call has just set.
        SG_List->resizeColumnToContents(col);
        SG_List->setColumnWidth(col, std::max(kColumnWidth, SG_List->columnWidth(col)));
    }
    iPlot1->zoom_to_fit(Plot::Axis::x);
    iPlot1->zoom_to_fit(Plot::Axis::y);
}

// Without a selection the current row counts as selected, and currentRow() is -1 when there is
// none, which becomes row 0. The result can therefore name the blank row of an empty grid, so
// callers must check rows against the lists.
std::pair<int, int> TFr_Data::selected_rows() const {
    const QList<QTableWidgetSelectionRange> selected = SG_List->selectedRanges();
    if (selected.isEmpty()) {
        const int row = std::max(SG_List->currentRow(), 0);
        return {row, row};
    }
    int top = selected.front().topRow(), bottom = selected.front().bottomRow();
    for (const QTableWidgetSelectionRange& r : selected) {
        top = std::min(top, r.topRow());
        bottom = std::max(bottom, r.bottomRow());
    }
    return {top, bottom};
}

// Maps rows back to entries by the order Redraw gives them: below k_lines a line, from there on a
// range. The blank row of an empty grid matches neither, so the result is empty, which the save
// commands take as nothing to do.
std::vector<std::size_t> TFr_Data::SelectedIndices() const {
    const auto [top, bottom] = selected_rows();
    const int k_lines = static_cast<int>(lines.size());
    std::vector<std::size_t> out;
    for (int row = bottom; row >= top; --row) {
        if (row < k_lines) {
            const int s = lines[static_cast<std::size_t>(row)].index;
            if (s >= 0) out.push_back(static_cast<std::size_t>(s));
        } else if (static_cast<std::size_t>(row - k_lines) < ranges.size()) {
            const std::vector<std::size_t> held = range_samples(ranges[static_cast<std::size_t>(row - k_lines)]);
            out.insert(out.end(), held.begin(), held.end());
        }
    }
    // unique drops only neighbouring duplicates, so the sort must come first. A range 5 to 8 and a
    // line at 7 give 5, 6, 7, 8, 7, then 5, 6, 7, 7, 8, and in the end 5, 6, 7, 8.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void TFr_Data::B_RemoveSelectedClick() {
    if (lines.empty() && ranges.empty()) return;
    const auto [top, bottom] = selected_rows();
    // From the bottom up, so the rows still to go keep their numbers.
    for (int row = bottom; row >= top; --row) {
        const int k_lines = static_cast<int>(lines.size());
        if (row < k_lines)
            lines.erase(lines.begin() + row);
        else if (static_cast<std::size_t>(row - k_lines) < ranges.size())
            ranges.erase(ranges.begin() + (row - k_lines));
    }
    // The highlight belongs to row numbers; left in place, it would now mark entries that the user
    // never selected.
    SG_List->clearSelection();
    Redraw();
}

void TFr_Data::B_RemoveAllClick() {
    ranges.clear();
    lines.clear();
    Redraw();
}

// The host's dialogs take precedence over the program-wide default. That default may be null,
// which ask_save_path treats like a cancelled dialog.
Dialogs* TFr_Data::dialogs() const { return host ? &host->view_dialogs() : default_dialogs(); }

std::optional<QString> TFr_Data::ask_save_path(const QString& proposed) {
    Dialogs* d = dialogs();
    if (d == nullptr) return std::nullopt;
    return d->save_file(QStringLiteral("Save As"), QString(), proposed);
}

QString TFr_Data::selected_titles() const {
    const auto [top, bottom] = selected_rows();
    QStringList titles;
    for (int row = top; row <= bottom; ++row) {
        const QTableWidgetItem* item = SG_List->item(row, 0);
        if (item != nullptr && !item->text().isEmpty()) titles << item->text();
    }
    // Up to four titles are listed whole. Beyond that three are named and the rest counted: six
    // rows end in "and 3 more". The shortest such ending is "and 2 more", since a fourth title
    // alone is simply shown.
    constexpr int shown = 4;
    if (titles.size() <= shown) return titles.join(QStringLiteral(", "));
    const qsizetype more = titles.size() - (shown - 1);
    return titles.mid(0, shown - 1).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(more);
}

void TFr_Data::B_SaveSelectedClick() {
    const std::vector<std::size_t> indices = SelectedIndices();
    // Nothing picked must not mean everything: the writer takes an empty list as every sample.
    if (data == nullptr || indices.empty()) return;
    const auto path = ask_save_path(proposed_name(data->data_path, 4, "_chunk.dat"));
    if (!path) return;
    if (saves) saves->save_selected(*data, {*path, indices, selected_titles()});
}

void TFr_Data::B_SaveWaterClick() {
    TF_MakeWater* dialog = host ? host->make_water_dialog() : nullptr;
    const std::vector<std::size_t> indices = SelectedIndices();
    // Without a host the dialog is null as well, so passing this test also proves that host can be
    // used below.
    if (data == nullptr || dialog == nullptr || indices.empty()) return;

    // What the water file will hold, from the same computation.
    const VXH_Data::vxh_data blank = data->blank_mean(indices);
    const std::vector<double>& mean_a = blank.a;
    const std::vector<double>& mean_c = blank.c;

    // Channels 0 (a) and 1 (c) are emptied first, so no curve from an earlier use of the dialog
    // can remain beside the new ones.
    dialog->iPlot1->clear(0);
    dialog->iPlot1->clear(1);
    // The values go into one arg() call, here and for the label below. In chained calls, a "%2"
    // inside a file name would be taken for a place to fill.
    const QString of = QStringLiteral("%1 of %2").arg(samples_text(indices.size()), file_name(data->data_path));
    dialog->iPlot1->set_title(QStringLiteral("Potential Water File: mean of %1, uncorrected").arg(samples_text(indices.size())));
    // A processed file's values were corrected when it was written; nothing is added to them.
    dialog->Label1->setText(
        QStringLiteral("The mean of %1 (%2), as %3: no temperature, salinity or scattering correction and no water "
                       "blank subtracted.")
            .arg(of, selected_titles(),
                 data->is_processed ? QStringLiteral("the processed file holds them")
                                    : QStringLiteral("the meter measured them")));
    dialog->E_Temp->setText(QString());
    dialog->PD_Scattering->setCurrentIndex(host->post_scattering_index());
    dialog->E_ScatWL->setText(host->post_scattering_wavelength());
    const std::size_t na = std::min(data->a_wavelengths.size(), mean_a.size());
    const std::size_t nc = std::min({na, data->c_wavelengths.size(), mean_c.size()});
    dialog->iPlot1->set_points(0, std::span(data->a_wavelengths).first(na), std::span(mean_a).first(na));
    dialog->iPlot1->set_points(1, std::span(data->c_wavelengths).first(nc), std::span(mean_c).first(nc));
    dialog->iPlot1->zoom_to_fit(Plot::Axis::x);
    dialog->iPlot1->zoom_to_fit(Plot::Axis::y);

    // With a host present, dialogs() returns the host's own and cannot be null here. Accepting the
    // preview leads on to the path question; nothing is saved until both are answered.
    if (dialogs()->exec(*dialog) != QDialog::Accepted) return;
    const auto path = ask_save_path(proposed_name(data->data_path, 4, "_water.wcf"));
    if (!path) return;
    // The save gets the sample indices and not the mean drawn above, along with the temperature as
    // it stands once the dialog is accepted.
    if (saves) saves->save_water(*data, {*path, indices, selected_titles()}, dialog->temperature());
}

void TFr_Data::B_SaveDevClick() {
    const std::vector<std::size_t> indices = SelectedIndices();
    if (data == nullptr || indices.empty()) return;
    // Three characters are cut here instead of four, so the dot stays: "cast.dat" becomes
    // "cast.dev".
    const auto path = ask_save_path(proposed_name(data->data_path, 3, "dev"));
    if (!path) return;
    if (saves) saves->save_device(*data, {*path, indices, selected_titles()});
}

// Qt::Window makes this a separate top-level window even with an owner, which as its parent still
// deletes it.
TF_FData::TF_FData(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("F_FData"));
    setWindowTitle(QStringLiteral("Selected Data"));
    resize(769, 537);
    Fr_Data1 = new TFr_Data(this);
    Fr_Data1->setObjectName(QStringLiteral("Fr_Data1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Fr_Data1);
}
