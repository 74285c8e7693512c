#pragma once
// What users of command-line tools expect of every command: outputs that are not replaced
// without --force, folders and quoted globs as inputs (Windows shells expand no globs).

#include <functional>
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

// "-" for standard input or output, as text. An input of "-" is standard input's bytes, kept in a
// temporary file of their own until the command ends (the readers take regular files). An
// output of "-" is written to a temporary file and copied to standard output when the command
// succeeds; meanwhile what the command prints goes to standard error, so standard output holds
// the file alone. Both temporary files are made afresh where nobody else can have put anything:
// a name someone planted in the shared temporary folder (a link, a pipe, a file) is never
// followed, read or written, and another name is tried.
class StandardStreams {
public:
    // The names tried for the copy of standard input ("stdin") and for the folder of the
    // standard output's file ("stdout"), one call each attempt: unguessable names in the
    // system's temporary folder unless given.
    using Namer = std::function<std::string(const char* what)>;
    StandardStreams();
    explicit StandardStreams(Namer namer);
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // The path to read for arg: arg itself, or for "-" the copy of standard input (read once).
    std::string input(const std::string& arg);
    // The path to write for arg: arg itself, or for "-" the temporary file; at most one.
    std::string output(const std::string& arg);
    // Copies the temporary output to standard output. Throws vx::Error when it cannot.
    void finish();

private:
    Namer namer_;
    std::string in_, out_dir_, out_;
    int data_fd_ = -1;  // the real standard output, while messages go to standard error
};

}  // namespace vx::cli
