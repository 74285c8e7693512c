// Inputs that once broke something, kept so they never do again.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "devfile.h"
#include "simulator.h"
#include "test_support.h"
#include "vxh_reader.h"

namespace {

using vxtest::TempDir;

// A device file may say "nan" wherever it has a number (the loader reads what strtod reads).
// The simulated meter of port 0 runs from the user's device file: it must still send packets,
// with counts a meter can send, and the other wavelengths must come through untouched.
TEST(SimulatedMeter, DeviceFileWithNotANumberStillSends) {
    struct Case {
        const char* name;
        std::string first_line;  // the table line of the first wavelength
        bool c0_finite;          // the c value at that wavelength can be decoded
    };
    const std::vector<Case> cases = {
        {"c wavelength", "Cnan\tA401\t0\t0.5\t0.4\t0.001\t0.002", true},
        {"c offset", "C400\tA401\t0\tnan\t0.4\t0.001\t0.002", false},
        {"c compensation", "C400\tA401\t0\t0.5\t0.4\tnan\t0.002", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write(
            "m.dev", "VXH test meter\n0x53000123\n1\ntcal: 21.5 C\n0.01\t0.002\n115200\n0.25\n2\n1\n20\n" + c.first_line +
                         "\nC410\tA411\t1\t0.6\t0.45\t0.001\t0.002\n; columns\n; end\n");
        vxh_reader reader;
        reader.load_devfile(path);
        MeterSimulator sim(*reader.device, SimOptions{});
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 5; ++i) sim.next_packet(bytes);
        bytes.insert(bytes.end(), {0xFF, 0x00, 0xFF, 0x00});
        reader.feed(bytes.data(), static_cast<long>(bytes.size()));

        ASSERT_EQ(reader.samples.size(), 5u);
        // The weakest signal stands in for a count that cannot be worked out.
        const packet& last = reader.packets.back();
        ASSERT_EQ(last.c_sig.size(), 2u);
        EXPECT_GE(last.c_sig[0], 1u);
        for (std::size_t n = 0; n < reader.samples.size(); ++n) {
            const auto& s = reader.samples[n];
            const auto& t = sim.truth()[n];
            EXPECT_EQ(s.time_ms, t.time_ms);
            EXPECT_NEAR(s.a[0], t.a[0], 3e-4);
            EXPECT_NEAR(s.a[1], t.a[1], 3e-4);
            EXPECT_NEAR(s.c[1], t.c[1], 3e-4);
            EXPECT_EQ(std::isfinite(s.c[0]), c.c0_finite);
        }
    }
}

}  // namespace
