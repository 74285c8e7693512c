// Resident memory of the logger over a long run: the simulated meter at 30 packets/s on a
// clock of the bench's own, every sample written to real files (rotated every 10 minutes of
// that clock), resident memory read after each thousand samples. Beside it, the same stream kept
// the way a run was kept before the logger wrote as it went: every byte and every sample.
//
//   logger_memory_bench [SAMPLES] [WAVELENGTHS] [FOLDER]     (defaults 10000, 86, a temporary folder)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "logger.h"
#include "replay.h"
#include "simulated_meter.h"
#include "synth.h"

namespace {

// The second field of statm counts resident pages, so the page size turns it into bytes. If the
// file cannot be opened, both fields stay 0 and so does the result.
long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

struct Run {
    long first_rss = 0, last_rss = 0;
    std::size_t first_samples = 0, last_samples = 0;
    // The slope between the first and last reading, so memory taken before the first one drops
    // out. It needs two readings at different sample counts. Growth of 900 KiB between samples
    // 1,000 and 10,000 gives 921,600 / 9,000 = 102.4 bytes per sample.
    double per_sample() const {
        return static_cast<double>(last_rss - first_rss) / static_cast<double>(last_samples - first_samples);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t samples = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const int wavelengths = argc > 2 ? std::atoi(argv[2]) : 86;
    namespace fs = std::filesystem;
    const fs::path dir = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / ("logger-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string dev_path = (dir / "m.dev").string();
    {
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // either reader loads it.
        std::ofstream(dev_path) << vx::synth::devfile_text(vx::synth::hyperspectral_meter(wavelengths));
    }
    SimOptions sim;
    sim.rate_hz = 30;
    double seconds = 0;
    vx::core::UtcMs utc = *vx::core::parse_utc("2027-01-04T06:00:00Z");
    const vx::instrument::Clock clock = [&] { return seconds; };
    // Time moves only here, so neither run waits for real time. Both clocks advance by the same
    // 100 ms, in which about three packets fall due at 30 packets/s.
    auto tick = [&] {
        seconds += 0.1;
        utc += 100;
    };

    // The logger.
    Run logged;
    {
        auto reader = make_reader(vx::core::MeterModel::vxh);
        reader->load_devfile(dev_path);
        // Bound while `reader` still holds the reader: the lambda that makes the meter uses the
        // device after the reader has been moved into the logger.
        const devfile& dev = *reader->device;
        vx::cli::LoggerOptions opt;
        opt.raw_out = (dir / "run.txt").string();
        opt.capture_out = (dir / "run.bin").string();
        // At 30 packets/s, 600 s is 18,000 samples. The default 10,000 take about 333 s, so a run
        // must be longer to include a rotation.
        opt.rotate_s = 600;
        opt.port_name = "the simulated meter";
        std::ostringstream log;
        vx::cli::Logger logger(opt, std::move(reader), true,
                               [&] { return std::make_unique<vx::instrument::SimulatedMeter>(dev, clock, sim); },
                               {clock, [&] { return utc; }}, log);
        logger.start();
        std::size_t next_report = 1000;
        while (logger.counts().samples < samples) {
            tick();
            if (!logger.step()) break;
            // A step can bring several samples and pass the mark. The mark itself moves by exactly
            // 1,000, so a reading at 1,002 is followed by one due at 2,000.
            if (logger.counts().samples >= next_report) {
                const long rss = resident_bytes();
                // Zero means no reading yet, since a reading is taken only at 1,000 samples or
                // more.
                if (logged.first_samples == 0) {
                    logged.first_rss = rss;
                    logged.first_samples = logger.counts().samples;
                }
                logged.last_rss = rss;
                logged.last_samples = logger.counts().samples;
                next_report += 1000;
            }
        }
        std::ostringstream summary;
        logger.finish(summary);
    }

    // The same stream into a reader that keeps everything.
    Run kept;
    {
        auto reader = make_reader(vx::core::MeterModel::vxh);
        reader->load_devfile(dev_path);
        reader->keep_packets = false;
        reader->start(std::make_unique<vx::instrument::SimulatedMeter>(*reader->device, clock, sim));
        std::size_t next_report = 1000;
        while (reader->samples.size() < samples) {
            tick();
            reader->poll(1 << 16);
            if (reader->samples.size() >= next_report) {
                const long rss = resident_bytes();
                if (kept.first_samples == 0) {
                    kept.first_rss = rss;
                    kept.first_samples = reader->samples.size();
                }
                kept.last_rss = rss;
                kept.last_samples = reader->samples.size();
                next_report += 1000;
            }
        }
    }

    std::printf("%zu samples of %d wavelengths at 30 packets/s (%.0f s of the meter)\n", samples, wavelengths,
                static_cast<double>(samples) / 30.0);
    std::printf("logger, writing as it goes:  %ld -> %ld KiB resident, %.1f B per sample\n", logged.first_rss >> 10,
                logged.last_rss >> 10, logged.per_sample());
    std::printf("every byte and sample kept: %ld -> %ld KiB resident, %.1f B per sample\n", kept.first_rss >> 10,
                kept.last_rss >> 10, kept.per_sample());
    // A folder named by the caller is kept with its files; only the bench's own is removed.
    if (argc <= 3) fs::remove_all(dir);
    // Only the logger's slope decides the exit code. One channel of 86 doubles is already 688
    // bytes, so a logger that held on to its samples would go far over 100.
    return logged.per_sample() < 100 ? 0 : 1;
}
