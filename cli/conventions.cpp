#include "conventions.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "error.h"
#include "numfmt.h"

namespace fs = std::filesystem;

namespace vx::cli {

bool replaces_a_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void check_new_output(const std::string& path, bool force) {
    if (!force && replaces_a_file(path)) throw vx::Error(path + " exists already; give --force to replace it.");
}

namespace {

// One character against a set "[...]" starting at p; p moves past it. False for a set that
// never closes, which then stands for itself.
bool in_set(const std::string& pattern, std::size_t& p, char c, bool& matched) {
    std::size_t q = p + 1;
    const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
    if (negate) ++q;
    bool hit = false;
    for (bool first = true; q < pattern.size() && (first || pattern[q] != ']'); first = false) {
        const char lo = pattern[q];
        if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
            hit = hit || (lo <= c && c <= pattern[q + 2]);
            q += 3;
        } else {
            hit = hit || lo == c;
            ++q;
        }
    }
    if (q >= pattern.size()) return false;
    p = q + 1;
    matched = hit != negate;
    return true;
}

bool is_pattern(const std::string& part) { return part.find_first_of("*?[") != std::string::npos; }

bool is_data_file(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext.size() == 4 && (starts_with_nocase(ext, ".txt") || starts_with_nocase(ext, ".dat"));
}

}  // namespace

bool glob_match(const std::string& pattern, const std::string& name) {
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
            continue;
        }
        if (p < pattern.size()) {
            bool matched = false;
            std::size_t next = p;
            if (pattern[p] == '[' && in_set(pattern, next, name[n], matched)) {
                if (matched) {
                    p = next;
                    ++n;
                    continue;
                }
            } else if (pattern[p] == '?' || pattern[p] == name[n]) {
                ++p;
                ++n;
                continue;
            }
        }
        if (star == std::string::npos) return false;
        p = star + 1;
        n = ++resume;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> expand_inputs(const std::vector<std::string>& args) {
    std::vector<std::string> inputs;
    for (const std::string& arg : args) {
        std::error_code ec;
        const fs::path path(arg);
        std::vector<std::string> found;
        if (fs::is_directory(path, ec)) {
            for (const fs::directory_entry& e : fs::directory_iterator(path, ec))
                if (e.is_regular_file(ec) && is_data_file(e.path())) found.push_back(e.path().string());
            if (found.empty()) throw vx::Error(arg + " is a folder with no data files (*.txt, *.dat) in it.");
        } else if (!fs::exists(path, ec) && is_pattern(path.filename().string()) && !is_pattern(path.parent_path().string())) {
            const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
            const std::string pattern = path.filename().string();
            for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
                if (e.is_regular_file(ec) && glob_match(pattern, e.path().filename().string()))
                    found.push_back((path.parent_path() / e.path().filename()).string());
            if (found.empty()) throw vx::Error("No file matches " + arg + ".");
        } else {
            inputs.push_back(arg);
            continue;
        }
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    return inputs;
}

}  // namespace vx::cli
