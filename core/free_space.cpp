/*
 * Free room is asked of the file system in MB, and check compares it with the threshold for the
 * folder of each file. The folders found low are kept in low_ until the next look: one already
 * there is not warned about again, and one that has recovered drops out.
 */
#include "free_space.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "numfmt.h"

namespace vx::core {

namespace fs = std::filesystem;

std::optional<double> free_mb(const std::string& path) {
    std::error_code ec;
    const fs::space_info room = fs::space(path, ec);
    // The standard library marks an unknown amount with -1 as an unsigned number, which would
    // otherwise pass for an enormous free space.
    if (ec || room.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<double>(room.available) / (1024.0 * 1024.0);
}

std::string file_stopped_text(const std::string& why, const std::string& name, const std::string& kept) {
    return why + " Recording to " + name + " stopped; what it holds is in " + kept + ". The other files go on.";
}

void FreeSpaceWatch::restart() {
    checked_ = false;
    low_.clear();
}

std::vector<std::string> FreeSpaceWatch::check(double now, const std::vector<File>& files) {
    std::vector<std::string> said;
    // Calls at 0, 30 and 61 s look at 0 and 61. A clock that starts again at 0 needs restart
    // first, or the difference stays below 60 until it has caught up.
    if (checked_ && now - last_ < 60.0) return said;
    checked_ = true;
    last_ = now;
    std::vector<std::string> low;
    for (const File& f : files) {
        if (f.path.empty()) continue;
        const std::optional<double> room = free_mb(f.path);
        if (!room || *room >= min_free_mb) continue;
        std::error_code ec;
        const std::string folder = fs::is_directory(f.path, ec) ? f.path : fs::path(f.path).parent_path().string();
        if (std::find(low.begin(), low.end(), folder) != low.end()) continue;
        // Noted even when no warning follows, since this list becomes low_ for the next look.
        low.push_back(folder);
        if (std::find(low_.begin(), low_.end(), folder) == low_.end())
            said.push_back("only " + vx::fmt_f(*room, 0) + " MB free on the disk of " + f.name + " (warning below " +
                           vx::fmt_f(min_free_mb, 0) + " MB).");
    }
    low_ = std::move(low);
    return said;
}

}  // namespace vx::core
