#pragma once
// What the instrument commands need of the system's terminals and signals, behind small
// functions: POSIX signals and pseudo-terminals, the console's control handler on Windows.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx::cli {

// From now on Ctrl-C, a polite kill and a hang-up (closing the console window on Windows) only
// set interrupted(), so a run ends at its next tick and keeps what it recorded.
void catch_interrupts();
bool interrupted();

// A pseudo-terminal that plays a serial port: bytes written here arrive at device(), in raw
// mode, for any program that opens it. Throws vx::Error where the system has none (Windows).
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& device() const { return device_; }
    // Writes what the terminal takes now, never waiting: like a real meter, what does not fit
    // is lost. With wait_for_room it waits for the reader instead, until interrupted(). How many
    // bytes it took.
    std::size_t write(const std::uint8_t* bytes, std::size_t n, bool wait_for_room = false);

private:
    int master_ = -1, slave_ = -1;
    std::string device_;
};

}  // namespace vx::cli
