/*
 * Gives each serial port present a number, then sorts the choices by it. A first pass settles the
 * ports that a mapping or a default device names; the rest wait for a second pass, so that they
 * can't take a number a later port has a claim to.
 */
#include "port_choices.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::int32_t kHighestPort = 255;

// Mappings may be kept as a bare name ("ttyACM0"), which means the device under /dev.
std::string full_device(const std::string& device) {
#ifdef _WIN32
    return device;
#else
    return device.empty() || device.front() == '/' ? device : "/dev/" + device;
#endif
}

}  // namespace

std::vector<PortChoice> port_choices(const std::vector<Serial::SystemPort>& present,
                                     const std::map<std::int32_t, std::string>& mapped) {
    std::set<std::string> devices;
    for (const Serial::SystemPort& p : present) devices.insert(full_device(p.device));
    // Mapped numbers count as taken even when their device is absent, so an unplugged port keeps
    // its number.
    std::set<std::int32_t> taken;
    for (const auto& [k, device] : mapped) taken.insert(k);

    std::vector<PortChoice> choices;
    std::vector<const Serial::SystemPort*> unnumbered;
    for (const Serial::SystemPort& p : present) {
        const std::string device = full_device(p.device);
        std::int32_t number = 0;
        // The loop doesn't stop at a match: of two numbers mapped to one device, the higher wins.
        for (const auto& [k, to] : mapped)
            if (full_device(to) == device) number = k;
        // /dev/ttyUSB2 gets 3 here, unless 3 is mapped to another device; then it waits for the
        // second pass.
        for (std::int32_t k = 1; number == 0 && k <= kHighestPort; ++k)
            if (!taken.count(k) && Serial::default_device(k) == device) number = k;
        if (number == 0) {
            unnumbered.push_back(&p);
            continue;
        }
        taken.insert(number);
        choices.push_back({number, device, p.description, false});
    }
    // A free number names neither a mapping, nor a port already numbered, nor a port present
    // by default.
    std::int32_t next = 1;
    // A device mapped to 7 may be the default of 2; 2 is then passed over, so with 1 and 3 taken
    // the search goes on to 4. Past 255 the remaining ports are left out.
    for (const Serial::SystemPort* p : unnumbered) {
        while (next <= kHighestPort && (taken.count(next) || devices.count(Serial::default_device(next)))) ++next;
        if (next > kHighestPort) break;
        taken.insert(next);
        choices.push_back({next, full_device(p->device), p->description, true});
    }
    std::sort(choices.begin(), choices.end(), [](const PortChoice& a, const PortChoice& b) { return a.number < b.number; });
    return choices;
}

QString port_choice_text(const PortChoice& choice) {
    const QString name = QStringLiteral("COM%1").arg(choice.number);
    const QString device = QString::fromStdString(choice.device);
    QString text = device == name ? name : name + QStringLiteral(": ") + device;
    if (!choice.description.empty()) text += QStringLiteral(" (") + QString::fromStdString(choice.description) + u')';
    return text;
}
