#pragma once
// A pseudo-terminal made by socat under a fixed name, fed from a pipe: ending socat makes the
// port vanish, a new socat brings it back under the same name, as a USB adapter unplugged and
// plugged in again or a meter power-cycled would.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace vxtest {

inline int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class LinkedPort {
public:
    // The link is made in dir's folder; the constructor waits for it.
    LinkedPort(const TempDir& dir, const std::string& link) : link_(link) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            ::dup2(fds[0], 0);
            ::close(fds[0]);
            ::close(fds[1]);
            const std::string pty = "PTY,link=" + link + ",rawer";
            execlp("socat", "socat", "-u", "STDIN", pty.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[0]);
        in_ = fds[1];
        up_ = wait_for_files(dir.path(""), [&] { return std::filesystem::exists(link); });
    }
    ~LinkedPort() { vanish(); }
    LinkedPort(const LinkedPort&) = delete;
    LinkedPort& operator=(const LinkedPort&) = delete;

    // The link is there.
    bool up() const { return up_; }
    void send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // socat ends and takes its link along; returns once the link is gone.
    bool vanish() {
        if (pid_ <= 0) return true;
        ::kill(pid_, SIGTERM);
        wait_exit(pid_);
        ::close(in_);
        pid_ = -1;
        std::error_code ec;
        return !std::filesystem::exists(std::filesystem::symlink_status(link_, ec));
    }

private:
    std::string link_;
    pid_t pid_ = -1;
    int in_ = -1;
    bool up_ = false;
};

}  // namespace vxtest
