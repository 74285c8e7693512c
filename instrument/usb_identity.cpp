/*
 * Maps serial devices to USB serial numbers and back by reading the sysfs tree. One lookup
 * resolves a path to its tty name and climbs from that tty's folder; the reverse lookup repeats
 * the climb for the listed ttys until one matches.
 */
#include "usb_identity.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vx::instrument {

namespace fs = std::filesystem;

namespace {

std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The tty's device folder leads down from the USB device through its interface; the USB device
// is the first folder above it that names a vendor and a serial number.
std::string serial_of_tty(const std::string& name, const fs::path& sys_root) {
    std::error_code ec;
    // Sysfs links class entries to the real device tree, so the path is resolved first; otherwise
    // the parents climbed below would be those of the class folder.
    fs::path dir = fs::canonical(sys_root / "class" / "tty" / name / "device", ec);
    if (ec) return {};
    const fs::path root = fs::canonical(sys_root, ec);
    if (ec) return {};
    for (int depth = 0; depth < 8 && dir.has_relative_path() && dir != root; ++depth, dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "serial", ec)) return first_line(dir / "serial");
    }
    return {};
}

}  // namespace

std::string usb_serial_of(const std::string& device, const std::string& sys_root) {
    std::error_code ec;
    const fs::path real = fs::canonical(device, ec);
    if (ec) return {};
    return serial_of_tty(real.filename().string(), sys_root);
}

std::string device_with_usb_serial(const std::string& serial, const std::string& sys_root, const std::string& dev_root) {
    // A tty without a USB serial number also yields an empty string, so an empty search would
    // match the first such tty.
    if (serial.empty()) return {};
    std::error_code ec;
    // If the folder can't be opened, ec makes this an end iterator and the result is empty.
    for (const auto& entry : fs::directory_iterator(fs::path(sys_root) / "class" / "tty", ec)) {
        const std::string name = entry.path().filename().string();
        if (serial_of_tty(name, sys_root) == serial) return (fs::path(dev_root) / name).string();
    }
    return {};
}

std::optional<DeviceIdentity> device_identity(const std::string& path) {
#ifndef _WIN32
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return DeviceIdentity{static_cast<std::uint64_t>(st.st_rdev), static_cast<std::uint64_t>(st.st_ino)};
#else
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    // Both fields stay 0 here, so any two existing paths compare equal.
    return DeviceIdentity{};
#endif
}

}  // namespace vx::instrument
