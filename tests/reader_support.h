#pragma once
// What the reader tests share: streams built byte by byte, small meters with their device files,
// the labels a reader writes, and fixtures of both models.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <array>
#include <bit>
#include <map>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <fstream>
#include <sstream>
#include "devfile.h"
#include "error.h"
#include "numfmt.h"
#include "byte_sum.h"
#include "capture_file.h"
#include "reader.h"
#include "replay.h"
#include "recovery_capture.h"
#include "serial.h"
#include "simulated_meter.h"
#include "simulator.h"
#include "thermometry.h"
#include "test_support.h"
#include "vxh_reader.h"
#include "vxn_reader.h"

namespace readertest {


using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using vxtest::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The labels of the acquisition panel, as the reader last set them.
struct Labels : ACR_Helper {
    std::string progress_text, internal, external, serial_text, stamp;
    int external_writes = 0;
    void progress(std::string_view s) override { progress_text = s; }
    void internal_temp(std::string_view s) override { internal = s; }
    void external_temp(std::string_view s) override {
        external = s;
        ++external_writes;
    }
    void serial(std::string_view s) override { serial_text = s; }
    void time_stamp(std::string_view s) override { stamp = s; }
};

inline Labels& attach_labels(parent_reader& r) {
    auto labels = std::make_unique<Labels>();
    Labels& ref = *labels;
    r.set_status(std::move(labels));
    return ref;
}

inline void put(Bytes& b, std::uint32_t v, int size, bool big_endian) {
    for (int i = 0; i < size; ++i) {
        int shift = 8 * (big_endian ? size - 1 - i : i);
        b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

inline std::uint32_t byte_sum(const Bytes& b) { return std::accumulate(b.begin(), b.end(), std::uint32_t{0}); }

inline Bytes join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline void feed_all(parent_reader& r, const Bytes& b) { r.feed(b.data(), static_cast<long>(b.size())); }

inline void feed_in_chunks(parent_reader& r, const Bytes& b, std::size_t chunk) {
    for (std::size_t i = 0; i < b.size(); i += chunk)
        r.feed(b.data() + i, static_cast<long>(std::min(chunk, b.size() - i)));
}

// The same samples, value for value.
inline void expect_same_samples(const vx::core::SampleStore& got, const vx::core::SampleStore& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time_ms, want[i].time_ms) << "sample " << i;
        EXPECT_EQ(got[i].a, want[i].a) << "sample " << i;
        EXPECT_EQ(got[i].c, want[i].c) << "sample " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Hyperspectral packets

struct VxhCounts {
    std::uint16_t c_ref, a_ref, c_sig, a_sig;
};

struct VxhPacket {
    std::uint32_t serial = 291;
    std::uint16_t ext_counts = 30000;
    std::uint16_t int_counts = 30000;
    std::uint32_t time_stamp = 1000;
    std::vector<VxhCounts> counts = {{30000, 31000, 20000, 21000}, {40000, 41000, 10000, 11000}, {500, 600, 400, 300}};
    int count_byte = -1;  // byte 31 when it should not be the number of counts
    std::uint8_t pad = 0;
    int checksum_error = 0;
};

inline Bytes encode(const VxhPacket& p) {
    Bytes b = {0xFF, 0x00, 0xFF, 0x00};
    const std::size_t n = p.counts.size();
    put(b, static_cast<std::uint32_t>(27 + 8 * n), 2, true);
    b.insert(b.end(), {0x06, 0x07, 0x08});
    put(b, p.serial, 3, true);
    put(b, 0x1212, 2, true);
    put(b, 0x1414, 2, true);
    put(b, 0x1616, 2, true);
    put(b, p.ext_counts, 2, true);
    put(b, p.int_counts, 2, true);
    put(b, 0x2222, 2, true);
    put(b, 0x2424, 2, true);
    put(b, p.time_stamp, 4, true);
    b.push_back(0x30);
    b.push_back(static_cast<std::uint8_t>(p.count_byte >= 0 ? p.count_byte : static_cast<int>(n)));
    for (const auto& c : p.counts) {
        put(b, c.c_ref, 2, true);
        put(b, c.a_ref, 2, true);
        put(b, c.c_sig, 2, true);
        put(b, c.a_sig, 2, true);
    }
    put(b, (byte_sum(b) + static_cast<std::uint32_t>(p.checksum_error)) & 0xFFFF, 2, true);
    b.push_back(p.pad);
    return b;
}

// A hyperspectral meter of three wavelengths, serial 291 (0x53000123), path length 0.25 m. Its
// two bins at -50 and 200 degrees make the c compensation equal the temperature and the a
// compensation twice it, so a decoded value shows the temperature it was decoded with.
inline std::string vxh_dev_text() {
    return "VXH test meter\n0x53000123\n1\ntcal: 21.5 C\n0.01\t0.002\n115200\n0.25\n3\n2\n-50\t200\n"
           "C400\tA401\t0\t0.5\t0.4\t-50\t200\t-100\t400\n"
           "C410\tA411\t1\t0.6\t0.45\t-50\t200\t-100\t400\n"
           "C420\tA421\t2\t0.7\t0.5\t-50\t200\t-100\t400\n"
           "; columns\n; end\n";
}

struct VxhFixture {
    TempDir dir;
    vxh_reader reader;
    Labels& labels = attach_labels(reader);
    VxhFixture() { reader.load_devfile(dir.write("vxh.dev", vxh_dev_text())); }
};

// The meter's thermistor: counts to volts to ohms, then Steinhart-Hart.
inline double thermistor(double counts) {
    double v = counts * 5.0 / 65535;
    double r = 10000 * v / (4.516 - v);
    if (!(r > 500)) r = 500;
    double lr = std::log(r);
    return 1 / (0.00093135 + 0.000221631 * lr + 1.25741e-07 * lr * lr * lr) - 273.15;
}

inline double ext_polynomial(double x) {
    return -7.1023317e-13 * x * x * x + 7.0934192e-08 * x * x - 0.00387065673 * x + 95.8241397;
}

// Three packets one after another, with time stamps 1000, 1250, 1500.
inline std::vector<VxhPacket> three_vxh_packets() {
    std::vector<VxhPacket> p(3);
    for (std::size_t i = 0; i < 3; ++i) p[i].time_stamp = 1000 + 250 * static_cast<std::uint32_t>(i);
    return p;
}

inline Bytes encode_all(const std::vector<VxhPacket>& packets) {
    Bytes out;
    for (const auto& p : packets) {
        Bytes b = encode(p);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Nine-wavelength packets

struct VxnPacket {
    std::array<std::uint8_t, 3> serial_bcd = {0x23, 0x01, 0x00};  // 123
    std::uint8_t marker = 0x31;
    std::uint16_t record_length = 634;
    std::array<std::uint16_t, 10> counters{};
    // 3-byte fields as sent: two count bytes, then a fraction byte.
    std::array<std::array<std::uint32_t, 18>, 10> signals{};
    std::array<std::uint32_t, 18> references{};
    std::uint16_t int_counts = 450;
    int checksum_error = 0;
};

inline Bytes encode(const VxnPacket& p) {
    Bytes b = {0x00, 0xFF, 0x00, 0xFF};
    put(b, p.record_length, 2, false);
    b.insert(b.end(), p.serial_bcd.begin(), p.serial_bcd.end());
    b.push_back(p.marker);
    for (std::uint32_t w : {0x1010u, 0x1212u, 0x1414u, 0x1616u}) put(b, w, 2, false);
    for (std::size_t g = 0; g < 10; ++g) {
        put(b, p.counters[g], 2, false);
        for (std::uint32_t v : p.signals[g]) put(b, v, 3, false);
    }
    for (std::uint32_t v : p.references) put(b, v, 3, false);
    put(b, p.int_counts, 2, false);
    put(b, (byte_sum(b) + static_cast<std::uint32_t>(p.checksum_error)) & 0xFFFF, 2, false);
    b.push_back(0x00);
    return b;
}

// Packet i of a run: counters 100 apart, and signals that differ per channel, group and packet.
inline VxnPacket vxn_packet(std::uint16_t first_counter, std::uint32_t seed = 1) {
    VxnPacket p;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> count(1000, 60000), fraction(0, 255);
    for (std::size_t g = 0; g < 10; ++g) {
        p.counters[g] = static_cast<std::uint16_t>(first_counter + 100 * g);
        for (auto& v : p.signals[g]) v = count(rng) | (fraction(rng) << 16);
    }
    for (auto& v : p.references) v = count(rng) | (fraction(rng) << 16);
    return p;
}

// A nine-wavelength meter, serial 123, whose table alternates a and c lines: the a lines in
// descending wavelength order, the c lines ascending. A line of ordinal i (among its kind) has
// the offset 0.1 + 0.01 i (a) or 0.2 + 0.01 i (c); its two bins at -1000 and 2000 degrees make
// the compensation 2T + i (a) or T + i (c).
inline const std::array<int, 9> vxn_wl = {412, 440, 488, 510, 532, 555, 650, 676, 715};

inline std::string vxn_dev_text(long serial = 123) {
    std::ostringstream s;
    s << "VXN test meter\n" << serial << "\n1\ntcal: 19.5 C\n0.01\t0.002\n19200\n0.25\n2\n-1000\t2000\n";
    for (int i = 0; i < 9; ++i) {
        s << "a" << vxn_wl[static_cast<std::size_t>(8 - i)] << "\t" << i << "\t" << 0.1 + 0.01 * i << "\t"
          << -2000 + i << "\t" << 4000 + i << "\n";
        s << "c" << vxn_wl[static_cast<std::size_t>(i)] << "\t" << i << "\t" << 0.2 + 0.01 * i << "\t" << -1000 + i
          << "\t" << 2000 + i << "\n";
    }
    s << "; columns\n; end\n";
    return s.str();
}

// Channel of ascending a (or c) position j in the table above.
inline std::size_t a_channel(std::size_t j) { return 2 * (8 - j); }
inline std::size_t c_channel(std::size_t j) { return 2 * j + 1; }

struct VxnFixture {
    TempDir dir;
    vxn_reader reader;
    Labels& labels = attach_labels(reader);
    explicit VxnFixture(long serial = 123) { reader.load_devfile(dir.write("vxn.dev", vxn_dev_text(serial))); }
};

inline double vxn_temperature(double x) {
    return 0.045113 * x + 10.61831 - 4891.32 / x + 208130.2 / (x * x) + 1171473 / (x * x * x);
}

inline double ratio_rule(double sig, double ref) {
    if (!(ref > 0)) ref = 100.0;
    double r = sig / ref;
    return r >= 0.0005 ? r : 0.0005;
}

// The value each channel of group g should give, with the temperature compensation on or off.
inline void expect_calibrated(vx::core::SampleView s, const VxnPacket& p, std::size_t g, bool compensated) {
    const double t = vxn_temperature(p.int_counts);
    auto count = [](std::uint32_t v) { return static_cast<double>(v & 0xFFFF); };
    for (std::size_t j = 0; j < 9; ++j) {
        SCOPED_TRACE("position " + std::to_string(j));
        const std::size_t ka = a_channel(j), kc = c_channel(j);
        const double i_a = static_cast<double>(8 - j), i_c = static_cast<double>(j);
        const double dta = compensated ? 2 * t + i_a : 0.0, dtc = compensated ? t + i_c : 0.0;
        const double ra = ratio_rule(count(p.signals[g][ka]), count(p.references[ka]));
        const double rc = ratio_rule(count(p.signals[g][kc]), count(p.references[kc]));
        EXPECT_NEAR(s.a[j], 0.1 + 0.01 * i_a - std::log(ra) / 0.25 + dta, 1e-9);
        EXPECT_NEAR(s.c[j], 0.2 + 0.01 * i_c - std::log(rc) / 0.25 + dtc, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------
// Both readers

struct Model {
    const char* name;
    std::function<std::unique_ptr<parent_reader>()> make;
    std::string dev_text;
    Bytes stream;
};

inline std::vector<Model> models() {
    return {{"hyperspectral", [] { return std::make_unique<vxh_reader>(); }, vxh_dev_text(),
             encode_all(three_vxh_packets())},
            {"nine-wavelength", [] { return std::make_unique<vxn_reader>(); }, vxn_dev_text(),
             join({encode(vxn_packet(100, 1)), encode(vxn_packet(1100, 2))})}};
}

// A clock the test moves by hand.
struct ManualClock {
    double seconds = 100.0;
    vx::instrument::Clock clock() {
        return [this] { return seconds; };
    }
};

inline Bytes read_all(vx::instrument::ByteSource& source, std::size_t piece = 100) {
    Bytes got;
    std::vector<std::uint8_t> buf(piece);
    while (std::size_t n = source.read(buf.data(), piece)) got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    return got;
}


}  // namespace readertest
