#pragma once
// Real files in a fresh folder per test, and small instrument files written by hand.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vxtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path dir_;
};

std::string read_file(const std::string& path);

// Blocks until ready() holds, looking again whenever a file in `folder` is made or written: no
// polling interval and no time limit (the test's own time-out ends a run that never gets there).
void wait_for_files(const std::string& folder, const std::function<bool()>& ready);
std::vector<std::string> read_lines(const std::string& path);

// A hyperspectral instrument text file: the meter's header lines 1 to 11, one wavelength
// line per (c, a) pair, the line after the block, two more lines ending with the column
// labels, then the data lines as given.
std::string vxh_text(const std::vector<std::pair<double, double>>& wavelengths,
                     const std::vector<std::string>& data, const std::string& serial_line = "291",
                     const std::string& factory_line = "tcal: 21.5 C");

// A nine-wavelength instrument text file with channel lines in the given order ("a412",
// "c440", ...), four lines after the block, then the data lines.
std::string vxn_text(const std::vector<std::string>& channels, const std::vector<std::string>& data,
                     const std::string& serial_line = "1742");

// The channel lines of a nine-wavelength meter whose a and c columns are not in wavelength order.
std::vector<std::string> shuffled_vxn_channels();

}  // namespace vxtest
