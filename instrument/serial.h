#pragma once
// One serial port, read without waiting. Port numbers are the user's: COMn on Windows; elsewhere
// each number maps to a device (see port_device). Through Qt SerialPort (serial.cpp), or the
// Win32 calls in a Windows build without Qt (serial_win32.cpp); a library of its own so the rest
// of the instrument layer builds without either.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"

class Serial : public vx::instrument::ByteSource {
public:
    Serial();
    ~Serial() override;
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    void set_baud(std::int32_t baud);
    // Opens port k (1 and above) at the stored baud rate, 8N1, no flow control, exclusively.
    // Throws vx::Error "Could Not Open COMk", with the system's reason and its fix on the lines
    // after.
    bool open(std::int32_t k);
    // Copies at most capacity bytes already received; never waits. 0 when none.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    // Throws vx::Error "Could not close comm port" when closing fails. False when nothing was
    // open, so closing twice is harmless.
    bool close() override;
    bool lost() const override { return lost_; }
    std::int32_t port_number() const { return port_number_; }

    // Device of port k on this system: a mapping set with map_port (the program keeps them with
    // its settings), else COMk on Windows and /dev/ttyUSB(k-1) elsewhere. Off Windows a bare
    // name such as ttyACM0 is taken under /dev; an empty device removes the mapping.
    static std::string port_device(std::int32_t k);
    static void map_port(std::int32_t k, const std::string& device);
    // The device of port k without any mapping: COMk on Windows, /dev/ttyUSB(k-1) elsewhere;
    // empty below 1.
    static std::string default_device(std::int32_t k);

    // A serial port this computer has now, as the system names and describes it.
    struct SystemPort {
        std::string device;       // "/dev/ttyUSB0", "COM3"
        std::string description;  // "FT232R USB UART", possibly with the maker; may be empty
    };
    static std::vector<SystemPort> system_ports();

    // The advice a failed open gives on choosing another device, for programs that give it
    // their own way.
    static std::string other_device_advice(std::int32_t k);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::int32_t baud_ = 0;
    std::int32_t port_number_ = 0;
    bool lost_ = false;
};

// Opens serial port k at the device file's baud rate.
vx::instrument::PortOpener serial_ports();

// What the program and the command line use: port 0 is the simulated meter, the others are
// serial ports.
inline vx::instrument::PortOpener meter_ports(vx::instrument::Clock clock = vx::instrument::steady_clock_seconds()) {
    return vx::instrument::simulated_port_zero(serial_ports(), std::move(clock));
}
