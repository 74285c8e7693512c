#include "returning_port.h"

#include "error.h"

namespace vx::instrument {

ReturningPort::ReturningPort(std::string device, DeviceOpen open, std::string sys_root, std::string dev_root)
    : chosen_(std::move(device)),
      current_(chosen_),
      sys_root_(std::move(sys_root)),
      dev_root_(std::move(dev_root)),
      open_(std::move(open)) {}

void ReturningPort::remember(const std::string& path) {
    current_ = path;
    identity_ = device_identity(path);
    if (const std::string serial = usb_serial_of(path, sys_root_); !serial.empty()) usb_serial_ = serial;
}

std::unique_ptr<ByteSource> ReturningPort::open() {
    moved_.clear();
    const bool first = !opened_once_;
    if (first || chosen_.empty()) {
        auto source = open_(chosen_);
        opened_once_ = true;
        if (!chosen_.empty()) remember(chosen_);
        return source;
    }
    // A pseudo-terminal named by its number does not come back under it: the number goes to the
    // next terminal anyone opens, which is no meter. One named by a link (socat's link=) does.
    if (chosen_.rfind("/dev/pts/", 0) == 0)
        throw vx::Error("Could Not Open " + chosen_ + "\nA pseudo-terminal that went away does not come back under its number.");
    try {
        // Once the meter's adapter is known, another adapter plugged in under its name is not
        // the meter: it is looked for by its serial number instead.
        if (!usb_serial_.empty() && usb_serial_of(current_, sys_root_) != usb_serial_)
            throw vx::Error("Could Not Open " + current_ + "\nThe meter's adapter, serial number " + usb_serial_ +
                            ", is not there.");
        auto source = open_(current_);
        remember(current_);
        return source;
    } catch (const vx::Error&) {
        if (usb_serial_.empty()) throw;
        const std::string other = device_with_usb_serial(usb_serial_, sys_root_, dev_root_);
        if (other.empty() || other == current_) throw;
        auto source = open_(other);
        remember(other);
        moved_ = "The adapter with serial number " + usb_serial_ + " is now " + other + ".";
        return source;
    }
}

bool ReturningPort::still_there() const {
    if (chosen_.empty()) return true;
    const auto now = device_identity(current_);
    return now && (!identity_ || *now == *identity_);
}

}  // namespace vx::instrument
