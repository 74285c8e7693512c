#pragma once
// What users of command-line tools expect of every command: outputs that are not replaced
// without --force, folders and quoted globs as inputs (Windows shells expand no globs).

#include <string>
#include <vector>

namespace vx::cli {

// An existing regular file at path (a pipe or a device such as /dev/null is written in place,
// and replaces nothing).
bool replaces_a_file(const std::string& path);
// Throws vx::Error "OUT exists already; give --force to replace it." unless force.
void check_new_output(const std::string& path, bool force);

// Whether name matches a shell pattern: * any run of characters, ? one, [abc], [a-z] and [!a]
// one of (or none of) a set; anything else itself.
bool glob_match(const std::string& pattern, const std::string& name);

// The inputs the arguments name, in order: a folder gives its data files (the meter's text files,
// *.txt, and processed files, *.dat, in any case), sorted by name; an argument that is no file
// but a pattern in its last part (*, ?, [) gives the files that match it, sorted; anything else
// stands as given. Throws vx::Error for a pattern or folder that gives no file.
std::vector<std::string> expand_inputs(const std::vector<std::string>& args);

}  // namespace vx::cli
