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
void yield_now();
// The temporary files the safe writer left beside a target ("<target>.<random>.part").
std::vector<std::string> partial_files(const std::string& target);

// Blocks until ready() holds, looking again whenever a file in `folder` is made or written (no
// polling interval). False when no file changes for `quiet_seconds`: the other process has
// stopped writing, so the wait fails at once instead of hanging until the suite's time-out.
[[nodiscard]] bool wait_for_files(const std::string& folder, const std::function<bool()>& ready,
                                  int quiet_seconds = 60);

// Tries done() until it holds, yielding between tries, for at most `passes` tries: for bytes
// the kernel hands over asynchronously (a pseudo-terminal), with a bound of the test's own.
template <class Done>
[[nodiscard]] bool spin_until(Done done, long passes = 50'000'000) {
    for (long i = 0; i < passes; ++i) {
        if (done()) return true;
        yield_now();
    }
    return done();
}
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
