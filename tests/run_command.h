#pragma once
// Runs a program as a user would from a shell, with no standard input, and keeps what it said.

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "test_support.h"

namespace vxtest {

struct CommandRun {
    int code = -1;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

inline std::string shell_word(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// The program's output goes to files in dir (stdout, stderr: names a folder given as input does not
// take for data files); env is prefixed as VAR=value words, such as "LC_ALL=C".
inline CommandRun run_command(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                              const std::string& env = {}) {
    std::string cmd = env.empty() ? std::string() : env + " ";
    cmd += shell_word(program);
    for (const std::string& a : args) cmd += " " + shell_word(a);
    const std::string out = dir.path("stdout"), err = dir.path("stderr");
    cmd += " > " + shell_word(out) + " 2> " + shell_word(err) + " < /dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

}  // namespace vxtest
