#pragma once
// The serial ports of this computer as port numbers the user can choose. A port keeps the
// number it was given before (a mapping kept in the settings) or the number whose default
// device it is (/dev/ttyUSB2 is port 3, COM3 is port 3); any other gets the lowest number that
// names nothing else, and becomes a mapping once the user chooses it.

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "serial.h"

struct PortChoice {
    std::int32_t number = 0;
    std::string device;
    std::string description;
    bool new_mapping = false;  // choosing it must map the number to the device
};

// In order of their numbers; numbers run from 1 to 255.
std::vector<PortChoice> port_choices(const std::vector<Serial::SystemPort>& present,
                                     const std::map<std::int32_t, std::string>& mapped);

// "COM3: /dev/ttyUSB2 (FT232R USB UART)"; "COM3 (USB Serial Port)" where the device is COM3.
QString port_choice_text(const PortChoice& choice);
