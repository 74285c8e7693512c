#pragma once
// The built-in simulated meter as a byte source: packets that match a device file, sent at the
// meter's own pace on a clock the caller chooses.

#include <cstdint>
#include <memory>
#include <vector>

#include "byte_source.h"
#include "simulator.h"

namespace vx::instrument {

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
};

}  // namespace vx::instrument
