#pragma once
// Where a reader's bytes come from: a serial port, the built-in simulated meter or a capture
// file. A reader takes any of them, so a demonstration, a meter on a port and a recorded
// stream go through the same framing and decoding.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class devfile;

namespace vx::instrument {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies at most capacity bytes already received; never waits. 0 when there are none.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t capacity) = 0;
    // False when nothing was open, so closing twice is harmless; throws vx::Error when closing
    // fails.
    virtual bool close() = 0;
    // The device went away under an open port (unplugged, powered off, the other end of a
    // pseudo-terminal closed): nothing more will come until it is opened again.
    virtual bool lost() const { return false; }
    // A finite source (a capture file) that has given everything.
    virtual bool at_end() const { return false; }
    // True for the built-in simulated meter: the program must say so wherever data from it
    // could be taken for a real meter's.
    virtual bool simulated() const { return false; }
};

// Opens the source of port k for the meter a device file describes (its baud rate, or the
// meter the simulation imitates). Throws vx::Error "Could Not Open COMk", with the reason and
// what to do on the lines after.
using PortOpener = std::function<std::unique_ptr<ByteSource>(std::int32_t port, const devfile& device)>;

// "Could Not Open COMk": the first line of every failure to open port k.
std::string open_failure(std::int32_t port);

// Seconds on a clock that never goes back. The simulated meter sends a packet whenever its
// interval has passed on it; tests and benchmarks give it a clock of their own.
using Clock = std::function<double()>;
Clock steady_clock_seconds();

// Port 0 is the simulated meter on `clock`; every other port goes to `hardware` (none: the
// port cannot be opened).
PortOpener simulated_port_zero(PortOpener hardware = {}, Clock clock = steady_clock_seconds());

}  // namespace vx::instrument
