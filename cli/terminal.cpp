/*
 * Turns requests to stop into a flag that running loops can test, and passes bytes through a
 * pseudo-terminal. catch_interrupts installs the handlers that set the flag, and a write that
 * waits for room tests it too. On POSIX a PseudoTerminal owns the descriptors of both ends until
 * it is destroyed; on Windows its constructor throws, so no object ever exists there.
 */
#include "terminal.h"

#include <atomic>

#include "error.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace vx::cli {

namespace {
// Nothing clears it, so a stop request holds for the rest of the process. It is atomic because a
// handler can set it at any moment, on Windows from another thread.
std::atomic<bool> stop_asked{false};
}  // namespace

bool interrupted() { return stop_asked; }

#ifdef _WIN32

namespace {
BOOL WINAPI on_console_event(DWORD) {
    stop_asked = true;
    // TRUE marks the event as handled, so the default handler does not end the process on Ctrl-C.
    return TRUE;
}
}  // namespace

void catch_interrupts() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

PseudoTerminal::PseudoTerminal() {
    throw vx::Error("Windows has no pseudo-terminals: write the stream to a file with --output, or give a pair of "
                    "virtual serial ports to the logger.");
}

PseudoTerminal::~PseudoTerminal() = default;

std::size_t PseudoTerminal::write(const std::uint8_t*, std::size_t, bool) { return 0; }

#else

namespace {
void on_signal(int) { stop_asked = true; }
}  // namespace

void catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    const char* name = master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 ? ::ptsname(master_) : nullptr;
    if (!name) {
        // The destructor does not run when the constructor throws, so the descriptor must be
        // closed here.
        if (master_ >= 0) ::close(master_);
        throw vx::Error("Unable to create a pseudo-terminal.");
    }
    device_ = name;
    // Hold the other end open in raw mode, so bytes pass unchanged and the terminal does not hang
    // up between two programs reading it.
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ >= 0) {
        // Outside raw mode the terminal would echo bytes and take some, such as 0x03, as control
        // characters.
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

std::size_t PseudoTerminal::write(const std::uint8_t* bytes, std::size_t n, bool wait_for_room) {
    std::size_t off = 0;
    while (off < n) {
        const ssize_t w = ::write(master_, bytes + off, n - off);
        if (w > 0) {
            off += static_cast<std::size_t>(w);
            continue;
        }
        // EAGAIN means that the non-blocking terminal is full. Any other error ends the write, and
        // the caller learns from off how much was taken.
        if (!wait_for_room || interrupted() || (w < 0 && errno != EAGAIN)) break;
        // Each wait lasts 200 ms at most, so interrupted() is tested again even if the reader
        // never makes room.
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 200);
    }
    return off;
}

#endif

}  // namespace vx::cli
