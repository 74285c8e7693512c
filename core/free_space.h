#pragma once
// The room left on the disks a run writes to, looked at once a minute of the run's own clock: a
// disk with less than the threshold is warned about once, and again only after it had room. And
// what a run says when one of its files can no longer be written while the others go on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::core {

// The warning threshold the logger and the program start with, MB (an option and a setting).
inline constexpr double min_free_mb_default = 1024.0;

// Free room on the disk that holds `path` (a file or a folder), MB; nothing when it cannot be told.
std::optional<double> free_mb(const std::string& path);

// "<why> Recording to NAME stopped; what it holds is in KEPT. The other files go on."
std::string file_stopped_text(const std::string& why, const std::string& name, const std::string& kept);

class FreeSpaceWatch {
public:
    struct File {
        std::string name;  // what the warning calls it
        std::string path;  // where its bytes are written now
    };

    explicit FreeSpaceWatch(double threshold_mb = min_free_mb_default) : min_free_mb(threshold_mb) {}

    // The warnings due at `now` (seconds of the run's clock) for these files, each
    // "only 812 MB free on the disk of NAME (warning below 1024 MB)."; none between the minutes.
    // Files in one folder are warned about once, by the first of them.
    std::vector<std::string> check(double now, const std::vector<File>& files);
    // The next check is made at once (a new run).
    void restart();

    double min_free_mb;

private:
    bool checked_ = false;
    double last_ = 0;
    std::vector<std::string> low_;  // the folders warned about, still low at the last check
};

}  // namespace vx::core
