#pragma once
// What the selected-data window asks to have saved. The window picks the samples, the file and,
// for a water file, its temperature; the application runs the save (on a worker, with progress
// and Cancel), shows why one failed and reports what was saved.

#include <QString>

#include <cstddef>
#include <vector>

class VXH_Data;

namespace vx::views {

struct SelectedSave {
    QString path;
    // The samples, ascending, each once; never empty (the writers take none as every sample).
    std::vector<std::size_t> samples;
    // A few of the grid titles of the rows saved, for the report.
    QString titles;
};

class SelectedDataSaves {
public:
    virtual ~SelectedDataSaves() = default;

    // The samples, corrected as the data set's settings say, as data lines.
    virtual void save_selected(VXH_Data& data, const SelectedSave& save) = 0;
    // The mean of the samples, with no correction and no blank subtracted, as a water
    // calibration at water_temp degrees.
    virtual void save_water(VXH_Data& data, const SelectedSave& save, double water_temp) = 0;
    // The mean of the samples, corrected, as a device file.
    virtual void save_device(VXH_Data& data, const SelectedSave& save) = 0;
};

// "1 sample", "12 samples".
QString samples_text(std::size_t n);

}  // namespace vx::views
