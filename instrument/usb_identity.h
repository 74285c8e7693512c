#pragma once
// Which USB serial adapter a serial device is, by the adapter's own serial number: an adapter
// plugged in again may come back under another name (ttyUSB0, then ttyUSB1), and a logger that
// lost it finds it again by that number.

#include <cstdint>
#include <optional>
#include <string>

namespace vx::instrument {

// The serial number of the USB device behind a serial device such as "/dev/ttyUSB0" (or a link
// to one), as the kernel lists it under `sys_root`; empty when the device is no USB adapter or
// the adapter has none.
std::string usb_serial_of(const std::string& device, const std::string& sys_root = "/sys");

// The serial device ("/dev/ttyUSB1") whose USB adapter has this serial number; empty when none
// is plugged in.
std::string device_with_usb_serial(const std::string& serial, const std::string& sys_root = "/sys",
                                   const std::string& dev_root = "/dev");

// Which device a path names now (its device number and file), to tell when a name was given to
// another device; empty where the path names none or the system does not say.
struct DeviceIdentity {
    std::uint64_t device = 0, file = 0;
    bool operator==(const DeviceIdentity&) const = default;
};
std::optional<DeviceIdentity> device_identity(const std::string& path);

}  // namespace vx::instrument
