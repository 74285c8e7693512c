// What every serial back end shares: the user's port numbers, the devices they map to, and the
// opener the readers take.
#include <map>
#include <mutex>

#include "devfile.h"
#include "serial.h"

namespace {

std::mutex& table_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::int32_t, std::string>& port_table() {
    static std::map<std::int32_t, std::string> t;
    return t;
}

}  // namespace

std::string Serial::other_device_advice(std::int32_t k) {
    return "Point port " + std::to_string(k) +
           " at another device in the program's settings, or give --port DEVICE on the command line.";
}

std::string Serial::port_device(std::int32_t k) {
    {
        std::lock_guard lock(table_mutex());
        const auto& table = port_table();
        if (auto it = table.find(k); it != table.end()) return it->second;
    }
    return default_device(k);
}

std::string Serial::default_device(std::int32_t k) {
    if (k < 1) return {};
#ifdef _WIN32
    // Qt adds the \\.\ prefix that COM10 and above need.
    return "COM" + std::to_string(k);
#else
    return "/dev/ttyUSB" + std::to_string(k - 1);
#endif
}

void Serial::map_port(std::int32_t k, const std::string& device) {
    std::lock_guard lock(table_mutex());
    if (device.empty()) {
        port_table().erase(k);
        return;
    }
#ifdef _WIN32
    port_table()[k] = device;
#else
    port_table()[k] = device.front() == '/' ? device : "/dev/" + device;
#endif
}

vx::instrument::PortOpener serial_ports() {
    return [](std::int32_t k, const devfile& device) -> std::unique_ptr<vx::instrument::ByteSource> {
        auto port = std::make_unique<Serial>();
        port->set_baud(device.baud_rate);
        port->open(k);
        return port;
    };
}
