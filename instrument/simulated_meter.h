#pragma once
// The built-in simulated meter as a byte source: packets that match a device file, sent at the
// meter's own pace on a clock the caller chooses.

#include <cstdint>
#include <memory>
#include <vector>

#include "byte_source.h"
#include "simulator.h"

namespace vx::instrument {

// The simulated meter's first bytes, before its first packet: text that neither model's framing
// takes for a packet, and so decodes as nothing, but that a capture of the stream keeps. A replay
// of such a capture marks its data as the simulated meter's.
inline constexpr char simulated_lead_in[] = "SIMULATED METER: not a measurement\n";
// Whether the bytes of a stream start with that text.
bool starts_as_simulated(const std::uint8_t* bytes, std::size_t size);

class SimulatedMeter : public ByteSource {
public:
    // Throws vx::Error when the device file describes no meter that can be simulated. The
    // device file must outlive the source.
    SimulatedMeter(const devfile& device, Clock clock, const SimOptions& options = {});

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool close() override;
    bool simulated() const override { return true; }

private:
    MeterSimulator sim_;
    Clock clock_;
    double start_ = 0;
    std::uint64_t due_packets_ = 0;  // packets whose time has come: sent, or lost to the backlog
    std::vector<std::uint8_t> pending_;
    std::size_t head_ = 0;
    bool open_ = true;
    bool led_in_ = false;
};

}  // namespace vx::instrument
