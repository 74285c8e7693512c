#pragma once
// A named pipe for a save to write into, with room for one page: the save cannot get past it
// until the test drains it, so its work is certainly still going on while the test looks. The
// test keeps a writer of its own open, so reading an empty pipe waits instead of ending.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <string>

#include "workspace.h"

class HeldPipe {
public:
    explicit HeldPipe(const std::string& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) return;
        read_fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (read_fd_ < 0) return;
        keep_open_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ::fcntl(read_fd_, F_SETPIPE_SZ, 4096);
        room_ = ::fcntl(read_fd_, F_GETPIPE_SZ);
    }
    ~HeldPipe() {
        notifier_.reset();
        for (int fd : {read_fd_, keep_open_})
            if (fd >= 0) ::close(fd);
    }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    bool ready() const { return read_fd_ >= 0 && keep_open_ >= 0 && room_ > 0; }
    // What the pipe holds before a writer must wait.
    long room() const { return room_; }

    // From now on the window's event loop takes what arrives.
    void drain() {
        notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { take(); });
        take();
    }
    // Every byte written so far.
    const std::string& bytes() {
        take();
        return bytes_;
    }

private:
    void take() {
        char buffer[65536];
        for (ssize_t n; (n = ::read(read_fd_, buffer, sizeof buffer)) > 0;) bytes_.append(buffer, static_cast<std::size_t>(n));
    }

    std::string path_;
    int read_fd_ = -1, keep_open_ = -1;
    long room_ = 0;
    std::string bytes_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Runs look once on the window's thread while the next lease taken from work is held: queued
// when it is taken, so it runs inside the wait of the work that took it. Returns a flag that
// is true once look has run.
inline std::shared_ptr<bool> look_while_leased(vx::app::Workspace& work, QObject* context, std::function<void()> look) {
    auto looked = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&work, &vx::app::Workspace::leaseChanged, context, [=, &work](bool taken) {
        if (!taken) return;
        QObject::disconnect(*connection);
        QMetaObject::invokeMethod(
            context,
            [=, &work] {
                *looked = work.leased();
                if (*looked) look();
            },
            Qt::QueuedConnection);
    });
    return looked;
}
