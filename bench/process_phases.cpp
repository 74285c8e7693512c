// Times the phases of `veltrax-cli process INPUT -o OUT --ctd CTD --temp ctd --saln ctd
// --scat baseline` one by one, which the command itself cannot report:
//
//   process_phases INPUT CTD [OUT]
//
// load     reading the instrument file
// ctd      reading the CTD file and merging it by time
// correct  correcting every sample once, on one thread, keeping nothing
// format   correcting and formatting every line into a stream that discards them
// write    write_processed to OUT (default INPUT.phases.out, removed afterwards)
//
// load + ctd + write is what the command does. Peak RSS is the process's high-water mark after
// each phase.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <streambuf>
#include <string>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

#include "corrector.h"
#include "vxh_data.h"

namespace {

double peak_rss_mib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Resident now, as opposed to the high-water mark: what the data set itself holds.
double rss_now_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0, pages_resident = 0;
    if (!(statm >> pages_total >> pages_resident)) return 0.0;
    return static_cast<double>(pages_resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Counts what is written and keeps none of it.
class CountingBuf : public std::streambuf {
public:
    std::uint64_t bytes = 0;

protected:
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) ++bytes;
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        bytes += static_cast<std::uint64_t>(n);
        return n;
    }
};

class Phases {
public:
    template <class F>
    void run(const char* name, F&& work, const std::string& note = {}) {
        auto t0 = std::chrono::steady_clock::now();
        std::string extra = work();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-8s %8.3f s   peak RSS %8.1f MiB   RSS now %8.1f MiB   %s%s\n", name, s, peak_rss_mib(),
                    rss_now_mib(), note.c_str(), extra.c_str());
        std::fflush(stdout);
        seconds_[name] = s;
    }
    double operator[](const std::string& name) const { return seconds_.at(name); }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s INSTRUMENT_FILE CTD_FILE [OUTPUT]\n", argv[0]);
        return 2;
    }
    const std::string input = argv[1], ctd = argv[2];
    const std::string output = argc > 3 ? argv[3] : input + ".phases.out";
    try {
        VXH_Data d;
        Phases p;
        p.run("load", [&] {
            d.load(input, false);
            return std::to_string(d.samples.size()) + " samples, " + std::to_string(d.a_wavelengths.size()) +
                   " wavelengths";
        });
        p.run("ctd", [&] {
            // The command's default --ctd-columns 1,2,3,5: time, pressure, temperature, salinity.
            d.ctd_raw.load_ctd(ctd, 1, 3, 5, 2);
            d.merge_ctd();
            return std::to_string(d.ctd_raw.records.size()) + " records";
        });
        d.corrections.apply_temp = true;
        d.corrections.temp_source = vx::core::EnvSource::ctd;
        d.corrections.apply_saln = true;
        d.corrections.saln_source = vx::core::EnvSource::ctd;
        d.corrections.apply_scat = true;
        d.corrections.scat_method = vx::core::ScatMethod::baseline;

        p.run("correct", [&] {
            Corrector corr(d, false);
            VXH_Data::vxh_data scratch;
            double sum = 0.0;
            for (std::size_t n = 0; n < d.samples.size(); ++n) {
                corr.correct(n, scratch);
                sum += scratch.a.empty() ? 0.0 : scratch.a.back();
            }
            char text[64];
            std::snprintf(text, sizeof text, "(checksum %.6g)", sum);
            return std::string(text);
        }, "one thread; ");
        p.run("format", [&] {
            CountingBuf buf;
            std::ostream out(&buf);
            d.write_lines(out, {}, {.apply_corrections = true, .ctd_columns = true});
            char text[64];
            std::snprintf(text, sizeof text, "%.1f MB of lines", static_cast<double>(buf.bytes) / 1e6);
            return std::string(text);
        }, "all threads, no file; ");
        p.run("write", [&] {
            d.write_processed(output, true, false);
            std::error_code ec;
            auto size = std::filesystem::file_size(output, ec);
            char text[64];
            std::snprintf(text, sizeof text, "%.1f MB written", static_cast<double>(size) / 1e6);
            return std::string(text);
        });
        std::error_code ec;
        std::filesystem::remove(output, ec);

        double held = static_cast<double>(d.samples.size()) *
                      static_cast<double>(d.a_wavelengths.size() + d.c_wavelengths.size()) * 8.0 / (1024.0 * 1024.0);
        double total = p["load"] + p["ctd"] + p["write"];
        std::printf("process  %8.3f s   (load + ctd + write)\n", total);
        std::printf("samples as doubles %.1f MiB; peak RSS %.2fx that\n", held, peak_rss_mib() / held);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
