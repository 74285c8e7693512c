/*
 * Renames what an earlier run left as ".part" files beside a target, so that a new run cannot
 * overwrite them. set_aside_unfinished lists the target's directory, has unfinished_target turn
 * each name back into the target it stands for, and renames the matches to what recovered_name
 * makes of their last write time. No state is kept between calls; the names on disk are all it
 * goes by.
 */
#include "unfinished_files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "error.h"

namespace vx::core {

namespace fs = std::filesystem;

namespace {

UtcMs mtime_utc(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    // A file whose time cannot be read is still set aside, under the present time.
    if (ec) return utc_now();
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    // The link itself is examined, not what it points to, so a symbolic link is never regular
    // here.
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace

std::optional<std::string> unfinished_target(const std::string& name) {
    if (name.size() <= 5 || !name.ends_with(".part")) return std::nullopt;
    std::string rest = name.substr(0, name.size() - 5);
    // A last piece of eight or more letters and digits is taken for the random part:
    // "run.txt.Q3x9TbW2kLm0" loses its 12 and gives "run.txt", while the 3 of "txt" stay.
    if (const auto dot = rest.rfind('.'); dot != std::string::npos && rest.size() - dot - 1 >= 8 &&
        std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(dot) + 1, rest.end(),
                    [](unsigned char ch) { return std::isalnum(ch) != 0; }))
        rest.erase(dot);
    return rest;
}

std::string recovered_name(const std::string& target, UtcMs last_written) {
    const fs::path p(target);
    return (p.parent_path() / (p.stem().string() + "." + format_utc_compact(last_written) + ".recovered" + p.extension().string()))
        .string();
}

std::vector<SetAside> set_aside_unfinished(const std::string& target, bool rotated) {
    const fs::path p(target);
    std::error_code ec;
    // A target that is a device or a pipe has no unfinished file of its own.
    if (fs::exists(fs::symlink_status(p, ec)) && !is_regular(p)) return {};
    // A bare file name has an empty parent path, which cannot be listed.
    const fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    const std::string name = p.filename().string();
    // The rotated files of an earlier run are NAME_<UTC>.ext.
    const std::string head = p.stem().string() + "_", ext = p.extension().string();
    // Matches are gathered before the first rename, since renaming while the directory is being
    // read could show an entry twice or skip it.
    std::vector<std::pair<fs::path, std::string>> found;  // the file, and the target it stands for
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const auto stands_for = unfinished_target(e.path().filename().string());
        if (!stands_for || !is_regular(e.path())) continue;
        // The length test asks for something between head and extension: "run_.txt" has just the 4
        // + 4 characters of the two and is refused.
        const bool mine = rotated ? stands_for->size() > head.size() + ext.size() && stands_for->starts_with(head) &&
                                        stands_for->ends_with(ext)
                                  : *stands_for == name;
        if (mine) found.emplace_back(e.path(), (dir / *stands_for).string());
    }
    std::sort(found.begin(), found.end());
    std::vector<SetAside> done;
    for (const auto& [part, stands_for] : found) {
        const std::string first = recovered_name(stands_for, mtime_utc(part));
        std::string aside = first;
        // Each try starts from the first name, giving "recovered-2", then "recovered-3", not
        // "recovered-2-3". The test is needed because a rename can replace an existing file.
        for (int k = 2; fs::exists(fs::symlink_status(aside, ec)); ++k) {
            const fs::path a(first);
            aside = (a.parent_path() / (a.stem().string() + "-" + std::to_string(k) + a.extension().string())).string();
        }
        fs::rename(part, aside, ec);
        if (ec) throw vx::Error("Unable to set aside " + part.string() + ", left by an earlier run: " + ec.message());
        done.push_back({part.string(), aside});
    }
    return done;
}

std::string set_aside_text(const SetAside& s) {
    return "An earlier run left " + s.unfinished + " unfinished; it is kept as " + s.kept + ".";
}

}  // namespace vx::core
