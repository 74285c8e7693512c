#pragma once
// veltrax-cli's instrument subcommands.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qc_commands.h"
#include "dataset_meta.h"
#include "utc_time.h"
#include "vxh_data.h"

struct ReplayArgs {
    std::string capture, device, raw_out, processed_out;
    std::optional<vx::core::UtcMs> start_utc;  // of the first sample decoded
    QcArgs qc;                                 // flags in the processed file
    vx::core::DatasetMeta meta;                // global attributes of a NetCDF --processed
};
struct SimulateArgs {
    std::string device, output, faults;
    bool pty = false;
    double rate = 0, duration = 0, speed = 1;
    std::uint64_t packets = 0, seed = 1;
    // Stays -1 unless --serial is given, whose range starts at 0.
    long serial = -1;
};
struct AcquireArgs {
    std::string device, port, raw_out, capture_out, rotate;
    double duration = 0, timeout = 0, min_free_mb = 1024;
    bool force = false;
};

// `corrections` applies the processing options to the replayed data before --processed.
int run_replay(const ReplayArgs& a, const std::function<void(VXH_Data&)>& corrections);
void run_devfile(VXH_Data& data, const std::string& selection, const std::string& out);
int run_simulate(const SimulateArgs& a);
int run_acquire(const AcquireArgs& a);
