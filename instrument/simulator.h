#pragma once
// A simulated meter: natural-water spectra from a slowly changing profile, turned into the
// counts the decoder inverts with the device file, framed as the meter frames them.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "devfile.h"
#include "vxh_data.h"

struct SimFaults {
    // Chances per packet (0 to 1).
    double noise = 0;         // random bytes between packets
    double bad_checksum = 0;  // checksum off by one
    double bad_pad = 0;       // pad byte not zero
    double truncate = 0;      // packet cut short
    double wrong_count = 0;   // hyperspectral: wavelength count one less
    double drop = 0;          // one byte of the packet left out
};

// "noise=0.01,bad_checksum=0.02" (or a bare name for 0.05). Throws vx::Error naming a bad item.
SimFaults parse_faults(const std::string& text);

struct SimOptions {
    std::uint64_t seed = 1;
    double rate_hz = 0;        // packets per second; 0 takes the meter's own rate
    long serial_override = -1; // serial number to send instead of the device file's
    SimFaults faults;
    // Keep every sample sent for truth(). A meter that runs for hours (the simulated port, the
    // command line's simulator, a benchmark) keeps none: they would weigh as much as the run.
    bool keep_truth = true;
};

class MeterSimulator {
public:
    MeterSimulator(const devfile& dev, const SimOptions& options);

    // Seconds between packets at the chosen rate.
    double packet_interval() const { return interval_; }
    // Appends the bytes of the next packet, faults included, to out.
    void next_packet(std::vector<std::uint8_t>& out);
    // The samples encoded so far, as the decoder should give them back (up to the counts'
    // quantisation), and for each whether its packet was sent intact; empty without keep_truth.
    const std::vector<VXH_Data::vxh_data>& truth() const { return truth_; }
    const std::vector<bool>& intact() const { return intact_; }
    std::uint64_t packets_sent() const { return packets_; }

private:
    void spectra_at(double t_s, std::vector<double>& a, std::vector<double>& c, double& int_temp);
    void vxh_packet(std::vector<std::uint8_t>& out, bool& intact);
    void vxn_packet(std::vector<std::uint8_t>& out, bool& intact);
    void damage(std::vector<std::uint8_t>& p, bool& intact);

    const devfile& dev_;
    SimOptions opt_;
    std::mt19937_64 rng_;
    double interval_ = 0.25;
    std::uint64_t packets_ = 0;
    std::uint32_t clock_ms_ = 0;     // the meter's own millisecond clock
    std::uint32_t vxn_counter_ = 0;  // 10 ms counter, wraps at 16 bits
    std::vector<VXH_Data::vxh_data> truth_;
    std::vector<bool> intact_;
};
