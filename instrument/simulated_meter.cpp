#include "simulated_meter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "devfile.h"
#include "error.h"

namespace vx::instrument {

namespace {

// What the simulated meter may have waiting before more is lost, as a real driver's queue
// overflows when nobody reads; it also bounds the work of one read after a long pause.
constexpr std::size_t backlog = std::size_t{1} << 20;

// Nobody compares the port's meter with what it sent, and it may run for days.
SimOptions without_truth(SimOptions o) {
    o.keep_truth = false;
    return o;
}

}  // namespace

bool starts_as_simulated(const std::uint8_t* bytes, std::size_t size) {
    const std::size_t n = sizeof simulated_lead_in - 1;
    return bytes && size >= n && std::memcmp(bytes, simulated_lead_in, n) == 0;
}

std::string open_failure(std::int32_t port) { return "Could Not Open COM" + std::to_string(port); }

Clock steady_clock_seconds() {
    return [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
}

SimulatedMeter::SimulatedMeter(const devfile& device, Clock clock, const SimOptions& options)
    : sim_(device, without_truth(options)), clock_(std::move(clock)), start_(clock_()) {}

std::size_t SimulatedMeter::read(std::uint8_t* buffer, std::size_t capacity) {
    if (!open_ || !buffer || capacity == 0) return 0;
    const double interval = std::max(sim_.packet_interval(), 1e-6);
    const double elapsed = clock_() - start_;
    // A packet goes out when its measurement ends, one interval after the previous one.
    const auto due = static_cast<std::uint64_t>(std::clamp(std::floor(elapsed / interval), 0.0, 1e15));
    while (due_packets_ < due && pending_.size() - head_ < backlog) {
        if (!led_in_) {
            pending_.insert(pending_.end(), simulated_lead_in, simulated_lead_in + sizeof simulated_lead_in - 1);
            led_in_ = true;
        }
        sim_.next_packet(pending_);
        ++due_packets_;
    }
    due_packets_ = std::max(due_packets_, due);

    const std::size_t n = std::min(capacity, pending_.size() - head_);
    if (n > 0) std::memcpy(buffer, pending_.data() + head_, n);
    head_ += n;
    if (head_ == pending_.size()) {
        pending_.clear();
        head_ = 0;
    } else if (head_ > (std::size_t{1} << 16) && head_ * 2 > pending_.size()) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    return n;
}

bool SimulatedMeter::close() {
    const bool was_open = open_;
    open_ = false;
    pending_.clear();
    head_ = 0;
    return was_open;
}

PortOpener simulated_port_zero(PortOpener hardware, Clock clock) {
    return [hardware = std::move(hardware), clock = std::move(clock)](
               std::int32_t port, const devfile& device) -> std::unique_ptr<ByteSource> {
        if (port == 0) {
            try {
                return std::make_unique<SimulatedMeter>(device, clock);
            } catch (const vx::Error& e) {
                throw vx::Error(open_failure(0) + "\n" + e.what());
            }
        }
        if (!hardware)
            throw vx::Error(open_failure(port) + "\nThis program reads no serial ports; port 0 is the simulated meter.");
        return hardware(port, device);
    };
}

}  // namespace vx::instrument
