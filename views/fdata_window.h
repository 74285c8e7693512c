#pragma once
// The "Selected Data" window and its view: the samples and ranges of samples picked in the time
// and depth plots, listed in a grid and plotted (each picked sample's corrected spectra, each
// range's mean spectra), and saved as a data file, a water calibration file or a device file
// through the saves the application gives it.

#include <QWidget>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "parent_frame.h"

class Dialogs;
class Plot;
class QLabel;
class QPushButton;
class QTableWidget;

namespace vx::views {
class SelectedDataSaves;
}

class TFr_Data : public TFr_ParentFrame {
    Q_OBJECT
public:
    struct LineEntry {
        int index;
        bool flag;  // picked on the absorption channel
    };
    // The samples first .. last, both ends: what the grid names is what is plotted and saved.
    struct RangeEntry {
        int first;
        int last;
        bool flag;  // grabbed in the time plot
    };

    explicit TFr_Data(QWidget* parent = nullptr);

    // A new data set empties the selection, the grid and the plot.
    void AttachData(VXH_Data* data) override;
    void Redraw() override;

    void AddLine(int index, bool flag);
    void AddRange(int first, int last, bool flag);

    // The sample indices of the grid rows selected, ascending, each once.
    std::vector<std::size_t> SelectedIndices() const;
    // The samples a range holds, in order.
    static std::vector<std::size_t> range_samples(const RangeEntry& range);

    QSize sizeHint() const override { return {691, 544}; }

    VXH_Data* data = nullptr;  // not owned
    // Runs the saves the buttons ask for, given by the composition root; none: they save nothing.
    vx::views::SelectedDataSaves* saves = nullptr;
    std::vector<LineEntry> lines;
    std::vector<RangeEntry> ranges;

    Plot* iPlot1;  // channels 2r (a) and 2r + 1 (c) for grid row r
    QTableWidget* SG_List;
    QLabel* Label1;
    QLabel* Label5;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* B_SaveSelected;
    QPushButton* B_RemoveSelected;
    QPushButton* B_RemoveAll;
    QPushButton* B_SaveWater;
    QPushButton* B_SaveDev;
    QPushButton* B_STD;  // hidden; does nothing

public Q_SLOTS:
    void B_SaveSelectedClick();
    void B_RemoveSelectedClick();
    void B_RemoveAllClick();
    void B_SaveWaterClick();
    void B_SaveDevClick();
    void B_STDClick() {}

private:
    // The grid's selected rows, top and bottom; the current row when none is selected.
    std::pair<int, int> selected_rows() const;
    void set_cell(int column, int row, const QString& text);
    void show_spectra(int row, const QString& title, const std::vector<double>& a, const std::vector<double>& c);
    // The name the save dialog proposes, or nullopt when cancelled.
    std::optional<QString> ask_save_path(const QString& proposed);
    // The grid titles of the selected rows, a few of them, for the texts that say what was saved.
    QString selected_titles() const;
    Dialogs* dialogs() const;
};

class TF_FData : public QWidget {
    Q_OBJECT
public:
    explicit TF_FData(QWidget* owner = nullptr);

    TFr_Data* Fr_Data1;
};
