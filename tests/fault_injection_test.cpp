// The simulated meter's faults, one kind at a time at several rates, through the reader of
// each model: the reader gets back in step after a fault, counts what it should, and never
// gives a sample the meter did not send.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>

#include "error.h"
#include "simulator.h"
#include "synth.h"
#include "test_support.h"
#include "vxh_reader.h"
#include "vxn_reader.h"

namespace {

using vxtest::TempDir;

// One count in about 20,000 over a 25 cm path (see meter_e2e_test.cpp).
constexpr double resolution = 3e-4;

enum class Kind { noise, bad_checksum, bad_pad, truncate, wrong_count, drop };

struct FaultKind {
    const char* name;
    Kind kind;
    double SimFaults::*chance;
};

const FaultKind fault_kinds[] = {
    {"noise", Kind::noise, &SimFaults::noise},
    {"bad_checksum", Kind::bad_checksum, &SimFaults::bad_checksum},
    {"bad_pad", Kind::bad_pad, &SimFaults::bad_pad},
    {"truncate", Kind::truncate, &SimFaults::truncate},
    {"wrong_count", Kind::wrong_count, &SimFaults::wrong_count},
    {"drop", Kind::drop, &SimFaults::drop},
};

struct Param {
    int model;  // 1 hyperspectral, 2 nine-wavelength
    FaultKind fault;
};

void PrintTo(const Param& p, std::ostream* os) { *os << (p.model == 1 ? "vxh " : "vxn ") << p.fault.name; }

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
    return std::string(info.param.model == 1 ? "vxh_" : "vxn_") + info.param.fault.name;
}

double largest_difference(vx::core::SampleView x, vx::core::SampleView y) {
    if (x.a.size() != y.a.size() || x.c.size() != y.c.size()) return HUGE_VAL;
    double d = 0;
    for (std::size_t i = 0; i < x.a.size(); ++i) d = std::max({d, std::fabs(x.a[i] - y.a[i]), std::fabs(x.c[i] - y.c[i])});
    return d;
}

// A run of the simulated meter: the stream, and per packet whether it was sent intact and
// whether random bytes came before it.
struct SimRun {
    std::vector<std::uint8_t> stream;
    std::vector<bool> intact, noise_before;
    std::vector<VXH_Data::vxh_data> truth;  // per sample
    std::size_t packets = 0;
};

SimRun simulate(const devfile& dev, const SimFaults& faults, std::uint64_t seed, std::size_t packets) {
    SimOptions opt;
    opt.seed = seed;
    opt.faults = faults;
    MeterSimulator sim(dev, opt);
    const bool vxh = dev.model == vx::core::MeterModel::vxh;
    const std::size_t full = vxh ? 35 + 8 * dev.a_wavelengths.size() : 637;
    const std::size_t per_packet = vxh ? 1 : 10;
    SimRun r;
    r.packets = packets;
    for (std::size_t p = 0; p < packets; ++p) {
        std::vector<std::uint8_t> bytes;
        sim.next_packet(bytes);
        // Only the noise fault makes a packet longer than it is.
        r.noise_before.push_back(faults.noise > 0 && bytes.size() > full);
        r.stream.insert(r.stream.end(), bytes.begin(), bytes.end());
        r.intact.push_back(sim.intact()[p * per_packet]);
    }
    // A hyperspectral packet is decoded when the next sync arrives.
    if (vxh) r.stream.insert(r.stream.end(), {0xFF, 0x00, 0xFF, 0x00});
    r.truth = sim.truth();
    return r;
}

class FaultInjection : public ::testing::TestWithParam<Param> {};

TEST_P(FaultInjection, DecoderRecoversCountsAndInventsNothing) {
    const Param& param = GetParam();
    const bool vxh = param.model == 1;
    TempDir dir;
    const auto meter = vxh ? vx::synth::hyperspectral_meter(86) : vx::synth::nine_wavelength_meter();
    const std::string dev_path = dir.write("meter.dev", vx::synth::devfile_text(meter));
    const std::size_t per_packet = vxh ? 1 : 10;

    // Several runs per rate: a fault's effect depends on the bytes it meets.
    std::uint64_t seed = 17;
    for (double rate : {0.01, 0.1, 0.5})
    for (int repeat = 0; repeat < 4; ++repeat) {
        ++seed;
        SCOPED_TRACE("rate " + std::to_string(rate) + ", seed " + std::to_string(seed));
        std::unique_ptr<parent_reader> reader;
        if (vxh) reader = std::make_unique<vxh_reader>();
        else reader = std::make_unique<vxn_reader>();
        reader->load_devfile(dev_path);
        SimFaults faults;
        faults.*param.fault.chance = rate;
        const SimRun run = simulate(*reader->device, faults, seed, vxh ? 300 : 80);

        // Byte by byte, as a slow line delivers it, going on after each refusal.
        for (std::uint8_t b : run.stream) {
            try {
                reader->feed(&b, 1);
            } catch (const vx::Error& e) {
                ASSERT_FALSE(vxh) << e.what();
            }
        }

        // The meter's clock tells which sample each decoded one is.
        std::map<double, std::size_t> by_time;
        const double time_offset = vxh ? 0.0 : static_cast<double>(reader->time_ref);
        for (std::size_t i = 0; i < run.truth.size(); ++i) by_time[run.truth[i].time_ms] = i;
        std::vector<bool> decoded(run.truth.size(), false);
        for (std::size_t n = 0; n < reader->samples.size(); ++n) {
            const auto& s = reader->samples[n];
            SCOPED_TRACE("decoded sample " + std::to_string(n));
            auto it = by_time.find(s.time_ms + time_offset);
            ASSERT_NE(it, by_time.end()) << "a sample at a time the meter never sent: " << s.time_ms;
            EXPECT_FALSE(decoded[it->second]) << "decoded twice";
            decoded[it->second] = true;
            EXPECT_LE(largest_difference(s, run.truth[it->second]), resolution);
            if (!vxh) {
                double nearest = HUGE_VAL;
                for (const auto& t : run.truth) nearest = std::min(nearest, largest_difference(s, t));
                EXPECT_LE(nearest, resolution) << "spectra the meter never sent";
            }
        }

        // Every intact packet away from a fault decodes.
        std::size_t clear = 0, faulted = 0;
        for (std::size_t p = 0; p < run.packets; ++p) {
            if (!run.intact[p]) ++faulted;
            const bool near_fault = !run.intact[p] || (p > 0 && !run.intact[p - 1]) ||
                                    (p + 1 < run.packets && !run.intact[p + 1]) || run.noise_before[p];
            if (near_fault) continue;
            ++clear;
            for (std::size_t g = 0; g < per_packet; ++g)
                EXPECT_TRUE(decoded[p * per_packet + g]) << "intact packet " << p << " away from any fault was lost";
        }
        EXPECT_GT(clear, 0u);

        // The hyperspectral reader counts packets it found but could not use for a pad byte or
        // a wavelength count; a failed checksum is dropped without a word. The nine-wavelength
        // reader counts nothing.
        const std::size_t got = std::count(decoded.begin(), decoded.end(), true);
        if (!vxh) {
            EXPECT_EQ(reader->lost_count, 0);
        } else if (param.fault.kind == Kind::bad_pad || param.fault.kind == Kind::wrong_count) {
            EXPECT_EQ(reader->lost_count, static_cast<std::int32_t>(faulted));
            EXPECT_EQ(got, run.packets - faulted);
        } else if (param.fault.kind == Kind::bad_checksum) {
            EXPECT_EQ(reader->lost_count, 0);
            EXPECT_EQ(got, run.packets - faulted);
        } else {
            const std::size_t bursts = std::count(run.noise_before.begin(), run.noise_before.end(), true);
            EXPECT_LE(static_cast<std::size_t>(reader->lost_count), faulted + bursts);
        }
        if (param.fault.kind == Kind::wrong_count && !vxh) {
            EXPECT_EQ(got, run.truth.size());  // the count byte is the hyperspectral meter's
        }
    }
}

std::vector<Param> all_params() {
    std::vector<Param> out;
    for (int model : {1, 2})
        for (const FaultKind& f : fault_kinds) out.push_back({model, f});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection, ::testing::ValuesIn(all_params()), param_name);

}  // namespace
