#pragma once
// A meter's port that may go and come back: a USB adapter unplugged for a moment, a meter
// power-cycled, a pseudo-terminal that goes and comes back under the same name. It is opened
// again by its device path, or, for a USB adapter, as the adapter with the same serial number
// under another name.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "byte_source.h"
#include "usb_identity.h"

namespace vx::instrument {

class ReturningPort {
public:
    // Opens a device path for the meter (empty: the port as first chosen, the simulated meter
    // for one); throws vx::Error with the reason.
    using DeviceOpen = std::function<std::unique_ptr<ByteSource>(const std::string& device)>;

    // device: the path the user chose; empty for a port with no device (the simulated meter).
    ReturningPort(std::string device, DeviceOpen open, std::string sys_root = "/sys", std::string dev_root = "/dev");

    // The first call opens the device chosen, a failure passing on. Later calls, after the port
    // went away, open the device again if it is still the meter's adapter, else the adapter with
    // its serial number under the name it has now.
    std::unique_ptr<ByteSource> open();
    // Whether the device path still names the device opened last; a path that vanished or was
    // given to another device does not. Always true for a port with no device.
    bool still_there() const;
    // The device opened last: another name than the one chosen once the adapter came back
    // under one.
    const std::string& device() const { return current_; }
    // After an open: "The adapter with serial number X is now /dev/ttyUSB1." when it moved,
    // else empty.
    const std::string& moved() const { return moved_; }

private:
    void remember(const std::string& path);

    std::string chosen_, current_, usb_serial_, moved_, sys_root_, dev_root_;
    DeviceOpen open_;
    std::optional<DeviceIdentity> identity_;
    bool opened_once_ = false;
};

}  // namespace vx::instrument
