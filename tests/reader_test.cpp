/*
 * Builds the byte streams of two meter models by hand, feeds them to the readers and checks
 * samples, counters, labels and failure texts against values worked out separately. Packet structs
 * hold the fields, encode turns them into bytes, and feed_all or feed_in_chunks passes these to a
 * reader that has loaded a device file written to a temporary folder. The hyperspectral reader
 * decodes a packet when the next sync arrives or the stream is finished, the nine-wavelength
 * reader once its packet is complete, so expected counts differ by model. The last tests cover
 * byte sources, the byte record and the recovery capture.
 */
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

namespace {

using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using vxtest::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The labels of the acquisition panel, as the reader last set them.
struct Labels : ACR_Helper {
    std::string progress_text, internal, external, serial_text, stamp;
    // Counts writes because the text alone cannot tell a label set to blank from one that was not
    // touched. The nine-wavelength test expects external to be empty and this to be 1.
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

// Gives the labels to the reader and returns a plain reference for the test to look at. The reader
// owns the object from then on, so the reference must not be used once the reader is gone.
Labels& attach_labels(parent_reader& r) {
    auto labels = std::make_unique<Labels>();
    // Take the reference before the move: afterwards the unique_ptr is null and there is nothing
    // left to dereference.
    Labels& ref = *labels;
    r.set_status(std::move(labels));
    return ref;
}

// Appends the low size bytes of v, most significant first when big_endian is set; higher bytes are
// dropped without notice. In two bytes 634 (0x027A) becomes 02 7A big-endian and 7A 02
// little-endian. The hyperspectral encoder uses the first order, the nine-wavelength encoder the
// second. Size must not exceed 4, because a shift of 32 or more on a 32-bit value is undefined.
void put(Bytes& b, std::uint32_t v, int size, bool big_endian) {
    for (int i = 0; i < size; ++i) {
        int shift = 8 * (big_endian ? size - 1 - i : i);
        b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// The type of the start value is the type accumulate adds in, so it must stay 32 bits wide; an
// 8-bit start would wrap at 256. Callers cut the sum to 16 bits themselves.
std::uint32_t byte_sum(const Bytes& b) { return std::accumulate(b.begin(), b.end(), std::uint32_t{0}); }

Bytes join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void feed_all(parent_reader& r, const Bytes& b) { r.feed(b.data(), static_cast<long>(b.size())); }

// Cuts the stream into pieces of chunk bytes, the last one shorter when the size is not a
// multiple: 177 bytes in chunks of 50 are fed as 50, 50, 50 and 27. The chunk must be at least 1,
// or the loop would not advance.
void feed_in_chunks(parent_reader& r, const Bytes& b, std::size_t chunk) {
    for (std::size_t i = 0; i < b.size(); i += chunk)
        r.feed(b.data() + i, static_cast<long>(std::min(chunk, b.size() - i)));
}

// The same samples, value for value.
void expect_same_samples(const vx::core::SampleStore& got, const vx::core::SampleStore& want) {
    // A failed ASSERT leaves this helper but not the test that called it. It keeps the loop below
    // from indexing past the shorter store, while the caller carries on with its next check.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The comparison is exact and has no tolerance. Both runs decode the same bytes with the
        // same tables, so even a difference in the last bit means that the way the stream was
        // delivered changed the result.
        EXPECT_EQ(got[i].time_ms, want[i].time_ms) << "sample " << i;
        EXPECT_EQ(got[i].a, want[i].a) << "sample " << i;
        EXPECT_EQ(got[i].c, want[i].c) << "sample " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Hyperspectral packets

struct VxhCounts {
    // The members stand in the order in which encode sends them, references before signals and c
    // before a. Tests fill this struct by position, as in {ref, ref, sig, sig}, so reordering the
    // members would silently exchange channels.
    std::uint16_t c_ref, a_ref, c_sig, a_sig;
};

// The defaults describe an intact packet that matches the three-wavelength device file, so a test
// changes just the field it is about. The number of wavelengths sent follows from the size of
// counts.
struct VxhPacket {
    std::uint32_t serial = 291;
    std::uint16_t ext_counts = 30000;
    std::uint16_t int_counts = 30000;
    std::uint32_t time_stamp = 1000;
    std::vector<VxhCounts> counts = {{30000, 31000, 20000, 21000}, {40000, 41000, 10000, 11000}, {500, 600, 400, 300}};
    int count_byte = -1;  // byte 31 when it should not be the number of counts
    // The decoder refuses a packet whose pad is not zero and counts it as lost, which is how tests
    // spoil a packet without touching its checksum.
    std::uint8_t pad = 0;
    // Added to the correct sum, so 1 gives a checksum that is off by one while the rest of the
    // packet stays intact. Zero leaves the packet valid.
    int checksum_error = 0;
};

// Lays the packet out by offset: sync at 0, length at 4, serial at 9, external counts at 18,
// internal counts at 20, time stamp at 26, wavelength count at 31, then 8 bytes per wavelength
// from 32, a two-byte checksum and the pad. The total is 35 + 8n, so three wavelengths make 59
// bytes. Tests that cut packets or look for patterns at fixed offsets depend on this layout.
Bytes encode(const VxhPacket& p) {
    Bytes b = {0xFF, 0x00, 0xFF, 0x00};
    const std::size_t n = p.counts.size();
    // The length field is 8 less than the bytes actually sent: for three wavelengths it holds 27 +
    // 24 = 51 in a packet of 59.
    put(b, static_cast<std::uint32_t>(27 + 8 * n), 2, true);
    b.insert(b.end(), {0x06, 0x07, 0x08});
    put(b, p.serial, 3, true);
    // The filler words spell their own offset: 0x1212 sits at byte 12, 0x1414 at 14, 0x1616 at 16,
    // and later 0x2222 at 22 and 0x2424 at 24. A decoder that reads a word from the wrong place
    // therefore shows which place it read, as the check of header_words[2] against 0x1616 does.
    put(b, 0x1212, 2, true);
    put(b, 0x1414, 2, true);
    put(b, 0x1616, 2, true);
    put(b, p.ext_counts, 2, true);
    put(b, p.int_counts, 2, true);
    put(b, 0x2222, 2, true);
    put(b, 0x2424, 2, true);
    put(b, p.time_stamp, 4, true);
    b.push_back(0x30);
    // Only this byte changes when count_byte is set; the length field and the counts still follow
    // the real number of wavelengths. That makes a packet which contradicts itself yet carries a
    // correct checksum.
    b.push_back(static_cast<std::uint8_t>(p.count_byte >= 0 ? p.count_byte : static_cast<int>(n)));
    for (const auto& c : p.counts) {
        put(b, c.c_ref, 2, true);
        put(b, c.a_ref, 2, true);
        put(b, c.c_sig, 2, true);
        put(b, c.a_sig, 2, true);
    }
    // The sum is worked out before put appends anything, so it covers the bytes from the sync up
    // to the last count and leaves out the checksum and the pad. Keep the pad after it, or the sum
    // would include the pad.
    put(b, (byte_sum(b) + static_cast<std::uint32_t>(p.checksum_error)) & 0xFFFF, 2, true);
    b.push_back(p.pad);
    return b;
}

// A hyperspectral meter of three wavelengths, serial 291 (0x53000123), path length 0.25 m. Its
// two bins at -50 and 200 degrees make the c compensation equal the temperature and the a
// compensation twice it, so a decoded value shows the temperature it was decoded with.
std::string vxh_dev_text() {
    // On a wavelength line the c offset comes before the a offset, and the two c compensations
    // before the two a compensations. For the second line that is offset 0.6 for c and 0.45 for a,
    // the numbers the calibration test expects at index 1.
    return "VXH test meter\n0x53000123\n1\ntcal: 21.5 C\n0.01\t0.002\n115200\n0.25\n3\n2\n-50\t200\n"
           "C400\tA401\t0\t0.5\t0.4\t-50\t200\t-100\t400\n"
           "C410\tA411\t1\t0.6\t0.45\t-50\t200\t-100\t400\n"
           "C420\tA421\t2\t0.7\t0.5\t-50\t200\t-100\t400\n"
           "; columns\n; end\n";
}

// The members are built in the order they are declared: the folder must exist before the
// constructor writes into it, and the reader before labels are attached to it. On destruction the
// reader goes first and the folder last.
struct VxhFixture {
    TempDir dir;
    vxh_reader reader;
    Labels& labels = attach_labels(reader);
    VxhFixture() { reader.load_devfile(dir.write("vxh.dev", vxh_dev_text())); }
};

// The meter's thermistor: counts to volts to ohms, then Steinhart-Hart.
double thermistor(double counts) {
    double v = counts * 5.0 / 65535;
    // The divisor turns negative once the voltage passes 4.516. Full scale, 65535 counts, is 5
    // volts and gives a negative resistance, which the next line replaces; 0 counts give 0 ohms
    // and end up in the same place.
    double r = 10000 * v / (4.516 - v);
    // Written as a negated comparison so that a NaN is floored at 500 as well as small and
    // negative values. The logarithm below needs a positive argument.
    if (!(r > 500)) r = 500;
    double lr = std::log(r);
    return 1 / (0.00093135 + 0.000221631 * lr + 1.25741e-07 * lr * lr * lr) - 273.15;
}

double ext_polynomial(double x) {
    return -7.1023317e-13 * x * x * x + 7.0934192e-08 * x * x - 0.00387065673 * x + 95.8241397;
}

// Three packets one after another, with time stamps 1000, 1250, 1500.
std::vector<VxhPacket> three_vxh_packets() {
    std::vector<VxhPacket> p(3);
    for (std::size_t i = 0; i < 3; ++i) p[i].time_stamp = 1000 + 250 * static_cast<std::uint32_t>(i);
    return p;
}

Bytes encode_all(const std::vector<VxhPacket>& packets) {
    Bytes out;
    for (const auto& p : packets) {
        Bytes b = encode(p);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Checks the state kept while matching FF 00 FF 00, including across calls. A byte that breaks a
// match is not tried again as a first byte: in FF FF 00 FF 00 FF 00 the second FF resets the
// match, so the pattern is found at 3 and not at 1. The start position counts from the beginning
// of the stream and not from the current call.
TEST(VxhFraming, SyncPatternRecognition) {
    struct Case {
        const char* name;
        std::vector<Bytes> feeds;
        bool synced;
        std::size_t start;
    };
    const std::vector<Case> cases = {
        {"the pattern alone", {{0xFF, 0x00, 0xFF, 0x00}}, true, 0},
        {"after other bytes", {{0x12, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00}}, true, 3},
        {"a second FF breaks the match and starts none", {{0xFF, 0xFF, 0x00, 0xFF, 0x00}}, false, 0},
        {"found again after a broken match", {{0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}}, true, 3},
        {"split FF 00 | FF 00 over two calls", {{0xFF, 0x00}, {0xFF, 0x00}}, true, 0},
        {"one byte per call", {{0x01}, {0xFF}, {0x00}, {0xFF}, {0x00}}, true, 1},
        {"a wrong byte in the middle", {{0xFF, 0x00, 0x01, 0xFF, 0x00}}, false, 0},
        {"a wrong last byte that is FF starts none", {{0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00}}, false, 0},
        {"found right after a wrong last byte", {{0xFF, 0x00, 0xFF, 0x01, 0xFF, 0x00, 0xFF, 0x00}}, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vxh_reader r;
        for (const auto& f : c.feeds) feed_all(r, f);
        EXPECT_EQ(r.synced, c.synced);
        // Without a sync there is no start to compare, so the position is checked just for the
        // cases that expect one.
        if (c.synced) {
            EXPECT_EQ(r.packet_start, c.start);
        }
        // Bytes that belong to no packet are recorded too: the record must equal the pieces joined
        // together, whether or not a sync was found.
        EXPECT_EQ(r.received.to_vector(), join(c.feeds));
    }
}

TEST(VxhFraming, EachPacketDecodesWhenTheNextSyncArrives) {
    VxhFixture f;
    const auto packets = three_vxh_packets();
    const Bytes stream = encode_all(packets);
    feed_all(f.reader, stream);
    // The third packet waits for a sync that has not come.
    ASSERT_EQ(f.reader.samples.size(), 2u);
    ASSERT_EQ(f.reader.packets.size(), 2u);
    EXPECT_EQ(f.reader.lost_count, 0);
    EXPECT_EQ(f.reader.num_wavelengths, 3);
    EXPECT_EQ(f.reader.decoded_serial, 291);
    EXPECT_EQ(f.reader.samples[0].time_ms, 1000);
    EXPECT_EQ(f.reader.samples[1].time_ms, 1250);
    // The start of the waiting third packet is 2 * 59 = 118, the offset of its sync in the whole
    // stream.
    EXPECT_EQ(f.reader.packet_start, 2 * encode(packets[0]).size());
    EXPECT_EQ(f.labels.progress_text, "0 of 2 records lost");
    const packet& p = f.reader.packets[1];
    EXPECT_EQ(p.c_ref, (std::vector<std::uint16_t>{30000, 40000, 500}));
    EXPECT_EQ(p.a_sig, (std::vector<std::uint16_t>{21000, 11000, 300}));
    EXPECT_EQ(p.time_stamp, 1250u);
    EXPECT_EQ(p.wavelength_count, 3);
    EXPECT_EQ(p.header_words[2], 0x1616);

    // However the stream is cut, the same samples come out.
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        vxh_reader r;
        r.load_devfile(f.dir.path("vxh.dev"));
        feed_in_chunks(r, stream, chunk);
        expect_same_samples(r.samples, f.reader.samples);
    }
}

// Plants FF 00 FF 00 inside otherwise valid packets. The framing has to use the packet's own size
// to tell these from the next real sync; if it cut at the first pattern, the time stamps, the lost
// count and the start of the waiting packet would come out wrong.
TEST(VxhFraming, SyncPatternsInsideAPacketDoNotCutIt) {
    struct Case {
        const char* name;
        std::function<void(VxhPacket&)> edit;
        std::function<bool(const Bytes&)> has_false_sync;
    };
    auto pattern_at = [](const Bytes& b, std::size_t i) {
        return b[i] == 0xFF && b[i + 1] == 0x00 && b[i + 2] == 0xFF && b[i + 3] == 0x00;
    };
    const std::vector<Case> cases = {
        {"checksum whose low byte is FF before the pad and the next sync",
         [](VxhPacket& p) {
             // Move the sum until the checksum's low byte is FF.
             for (int v = 0; v < 256; ++v) {
                 // The added amount changes the byte sum and with it the low byte of the checksum.
                 // Once that is FF, the pad 00 and the next sync read FF 00 FF 00 FF 00, so a
                 // pattern begins two bytes ahead of the real sync.
                 p.counts[0].a_sig = static_cast<std::uint16_t>(21000 + v);
                 Bytes b = encode(p);
                 if (b[b.size() - 2] == 0xFF) return;
             }
         },
         [](const Bytes& b) { return b[b.size() - 2] == 0xFF; }},
        {"counts that read FF 00 FF 00",
         [](VxhPacket& p) { p.counts[1].c_ref = p.counts[1].a_ref = 0xFF00; },
         [&](const Bytes& b) { return pattern_at(b, 32 + 8); }},
        {"a time stamp that reads FF 00 FF 00 before the wavelength count",
         [](VxhPacket& p) { p.time_stamp = 0xFF00FF00u; },
         [&](const Bytes& b) { return pattern_at(b, 26); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxhFixture f;
        auto packets = three_vxh_packets();
        for (auto& p : packets) c.edit(p);
        // Makes sure the edit really planted the pattern. Otherwise the case would pass without
        // testing anything, for example after a change to the packet layout or to the default
        // counts.
        ASSERT_TRUE(c.has_false_sync(encode(packets[0])));
        feed_all(f.reader, encode_all(packets));
        EXPECT_EQ(f.reader.lost_count, 0);
        ASSERT_EQ(f.reader.samples.size(), 2u);
        EXPECT_EQ(f.reader.packets[1].time_stamp, packets[1].time_stamp);
        EXPECT_EQ(f.reader.packet_start, 2 * encode(packets[0]).size());
    }
}

// Spoils the first of three packets. The sync of the second packet triggers the decoding of the
// first, and the third that of the second, so the state can be checked after each step. A wrong
// pad or wavelength count raises the lost count; a wrong checksum leaves both numbers of the label
// as they were, giving 0 of 0.
TEST(VxhDecoder, FailedPacketsAreCountedAndLaterOnesDecode) {
    struct Case {
        const char* name;
        std::function<void(VxhPacket&)> spoil;
        int lost;
        const char* label_after_first;
        const char* label_after_second;
        int wavelengths_after_first;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"pad byte 1", [](VxhPacket& p) { p.pad = 1; }, 1, "1 of 1 records lost", "1 of 2 records lost", 3,
         "Pad byte is not zero."},
        {"checksum off by one is dropped, not counted", [](VxhPacket& p) { p.checksum_error = 1; }, 0,
         "0 of 0 records lost", "0 of 1 records lost", 3, ""},
        {"two wavelengths against a device file of three", [](VxhPacket& p) { p.counts.pop_back(); }, 1,
         "1 of 1 records lost", "1 of 2 records lost", -1,
         "vx meter does not have the same number of wavelengths as the device file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxhFixture f;
        auto packets = three_vxh_packets();
        // A serial different from the device file's 291 shows that the value checked below came
        // from the spoiled packet and is not left over from loading.
        packets[0].serial = 77;
        c.spoil(packets[0]);
        feed_all(f.reader, join({encode(packets[0]), encode(packets[1])}));
        EXPECT_EQ(f.reader.decoded_serial, 77);  // read before any check
        EXPECT_EQ(f.reader.num_wavelengths, c.wavelengths_after_first);
        EXPECT_EQ(f.reader.lost_count, c.lost);
        EXPECT_TRUE(f.reader.samples.empty());
        EXPECT_TRUE(f.reader.packets.empty());
        EXPECT_EQ(f.labels.progress_text, c.label_after_first);
        EXPECT_EQ(f.reader.last_failure, c.failure);

        // Feeding the third packet completes the second. That one must decode normally, restore
        // the number of wavelengths to 3 even after a mismatch had set it to -1, and leave the
        // lost count unchanged.
        feed_all(f.reader, encode(packets[2]));
        ASSERT_EQ(f.reader.samples.size(), 1u);
        EXPECT_EQ(f.reader.samples[0].time_ms, packets[1].time_stamp);
        EXPECT_EQ(f.reader.lost_count, c.lost);
        EXPECT_EQ(f.reader.num_wavelengths, 3);
        EXPECT_EQ(f.labels.progress_text, c.label_after_second);
    }
}

// Compares decoded values with offset - ln(ratio) / path length + compensation. For 20000 over
// 40000 the ratio is 0.5 and the path 0.25, so the c value is 0.6 + 2.7726 plus the temperature. A
// signal of 1 over 65535 is far below 0.0005 and gives the same result as a signal of 0.
TEST(VxhDecoder, CalibrationEquations) {
    struct Case {
        const char* name;
        std::uint16_t sig, ref;
        double ratio;  // what the rules make of them
    };
    const std::vector<Case> cases = {
        {"signal equal to the reference", 30000, 30000, 1.0},
        {"half the reference", 20000, 40000, 0.5},
        {"signal 0 meets the ratio floor", 0, 30000, 0.0005},
        {"a tiny signal meets the floor too", 1, 65535, 0.0005},
        {"reference 0 counts as 100", 50, 0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxhFixture f;
        auto packets = three_vxh_packets();
        // The same reference and signal go to both channels, so one ratio serves the c and the a
        // check. Only wavelength 1 is changed, hence the index 1 and the offsets 0.6 and 0.45
        // below.
        packets[0].counts[1] = {c.ref, c.ref, c.sig, c.sig};
        feed_all(f.reader, join({encode(packets[0]), encode(packets[1])}));
        ASSERT_EQ(f.reader.samples.size(), 1u);
        const auto& s = f.reader.samples[0];
        const devfile& d = *f.reader.device;
        const double t = thermistor(packets[0].int_counts);
        const double dtc = d.temp_adjustment(false, 1, t), dta = d.temp_adjustment(true, 1, t);
        // Confirms what the device text was built for: interpolating between -50 and 200 gives
        // back the temperature for c, and between -100 and 400 twice the temperature for a.
        EXPECT_NEAR(dtc, t, 1e-9);
        EXPECT_NEAR(dta, 2 * t, 1e-9);
        EXPECT_DOUBLE_EQ(s.c[1], 0.6 - std::log(c.ratio) / 0.25 + dtc);
        EXPECT_DOUBLE_EQ(s.a[1], 0.45 - std::log(c.ratio) / 0.25 + dta);
        // The logarithm of 1 is exactly 0, so the result has to be offset plus compensation with
        // no rounding from the division, and a plain equality can be asked for.
        if (c.ratio == 1.0) {
            EXPECT_EQ(s.c[1], 0.6 + dtc);
            EXPECT_EQ(s.a[1], 0.45 + dta);
        }
        // The packet keeps the counts as they came.
        EXPECT_EQ(f.reader.packets[0].c_sig[1], c.sig);
        EXPECT_EQ(f.reader.packets[0].a_ref[1], c.ref);
    }
}

// The calibration written out plainly, one value at a time, as the decoder must compute it:
// the natural logarithms of the two counts subtracted, a reference of 0 taken as 100, the ratio
// floored at 0.0005, the offset less the logarithm over the path length, plus the temperature
// compensation at the packet's internal temperature.
struct ReferenceVxh {
    // A reference and not a copy, so the device file of the reader must outlive this object.
    const devfile& dev;
    double value(bool channel_a, std::size_t w, std::uint16_t sig, std::uint16_t ref, double t) const {
        // A reference count of 0 becomes 100 before the ratio is tested, so a signal of 50 then
        // gives 0.5 and no logarithm of zero is taken for the reference.
        const std::uint32_t r = ref > 0 ? ref : 100u;
        // The test 2000 * sig >= r is the ratio compared with 0.0005 but without a division. With
        // r at least 1, a signal of 0 fails it and takes the floor, so log(0) is not reached. A
        // signal of 15 over 30000 sits exactly on the limit and still uses the two logarithms; the
        // caller compares bits, so this order of operations matters.
        const double l = 2000.0 * sig >= r ? std::log(static_cast<double>(sig)) - std::log(static_cast<double>(r))
                                           : std::log(0.0005);
        const double off = channel_a ? dev.a_offsets[w] : dev.c_offsets[w];
        // A temperature that is not finite switches the compensation off instead of spreading a
        // NaN into the result.
        const double dt = std::isfinite(t) ? dev.temp_adjustment(channel_a, w, t) : 0.0;
        return off - l / dev.path_length + dt;
    }
};

// A hyperspectral meter of n wavelengths with five temperature bins and compensation tables of
// random values.
std::string random_vxh_dev_text(std::size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<double> off(-0.5, 1.5), adj(-0.01, 0.01);
    std::string t = "VXH test meter\n0x53000123\n1\ntcal: 21.5 C\n0.01\t0.002\n115200\n0.25\n" + std::to_string(n) +
                    "\n5\n10\t15\t20\t25\t30\n";
    for (std::size_t w = 0; w < n; ++w) {
        // The wavelength names rise by 4 nm a line, c from 400 and a from 401. For 24 wavelengths
        // the last line is C492 with A493.
        t += "C" + std::to_string(400 + 4 * w) + "\tA" + std::to_string(401 + 4 * w) + "\t" + std::to_string(w);
        // Seventeen significant digits are enough to get the same double back from text. With
        // fewer, the tables could still agree with each other, but the values drawn here would not
        // be the ones loaded.
        t += "\t" + vx::fmt_g(off(rng), 17) + "\t" + vx::fmt_g(off(rng), 17);
        // Ten numbers per line are five c compensations followed by five a compensations, one for
        // each of the temperature bins 10 to 30 in the header.
        for (int b = 0; b < 10; ++b) t += "\t" + vx::fmt_g(adj(rng), 17);
        t += "\n";
    }
    return t + "; columns\n; end\n";
}

// Random packets, some damaged, fed in random pieces: every sample that comes out is the plain
// calibration of its packet bit for bit, no damaged packet gives one, and without packets cut
// short every intact packet does.
TEST(VxhDecoder, MatchesAPlainReferenceDecoderBitForBit) {
    for (const bool cut_short : {false, true}) {
        SCOPED_TRACE(cut_short ? "with packets cut short" : "without packets cut short");
        // Fixed seeds, a different one for each pass, make a failure repeatable.
        std::mt19937 rng(cut_short ? 41 : 40);
        const std::size_t n = 24;
        TempDir dir;
        vxh_reader reader;
        reader.load_devfile(dir.write("vxh.dev", random_vxh_dev_text(n, rng)));
        const ReferenceVxh reference{*reader.device};
        // Internal counts normally lie between 24000 and 42000; three packets in a hundred use the
        // full range instead, which reaches the floored resistance and temperatures outside the
        // bins.
        std::uniform_int_distribution<int> kind(0, 99), any(0, 65535), small(0, 120), temp_counts(24000, 42000);
        auto count = [&] {
            const int k = kind(rng);
            // Weights the counts towards the edges: 8 in 100 are 0, 12 are at most 120, 4 are
            // 65535 and the remainder are spread over the full range. This brings out the
            // substitute reference and the ratio floor far more often than even draws would.
            return static_cast<std::uint16_t>(k < 8 ? 0 : k < 20 ? small(rng) : k < 24 ? 65535 : any(rng));
        };
        Bytes stream;
        std::map<std::uint32_t, VxhPacket> intact;  // by time stamp
        for (std::uint32_t i = 0; i < 3000; ++i) {
            VxhPacket p;
            // The stamps are 250 apart and do not repeat within 3000 packets, so the stamp alone
            // leads from a decoded sample back to the packet that was sent.
            p.time_stamp = 1000 + 250 * i;
            p.int_counts = static_cast<std::uint16_t>(kind(rng) < 3 ? any(rng) : temp_counts(rng));
            p.ext_counts = static_cast<std::uint16_t>(any(rng));
            p.counts.resize(n);
            for (auto& c : p.counts) c = {count(), count(), count(), count()};
            const int fault = kind(rng);
            bool whole = fault >= 11;
            // Faults 0 to 3 give checksum errors of 1 to 4, faults 4 to 7 pads of 5 to 8, and 8 to
            // 10 drop one wavelength. From 11 upwards the packet is intact, unless the second pass
            // cuts it short.
            if (fault < 4) p.checksum_error = 1 + fault;
            else if (fault < 8) p.pad = static_cast<std::uint8_t>(1 + fault);
            else if (fault < 11) p.counts.pop_back();
            Bytes b = encode(p);
            if (cut_short && fault >= 11 && fault < 15) {
                // Takes 1 to 40 bytes off the end of a 227-byte packet, leaving 187 to 226. Losing
                // just the pad already makes the packet one that must not give a sample.
                b.resize(b.size() - 1 - static_cast<std::size_t>(small(rng)) % 40);
                whole = false;
            }
            if (whole) intact[p.time_stamp] = p;
            stream.insert(stream.end(), b.begin(), b.end());
            // Noise between packets, never a sync byte.
            if (kind(rng) < 5)
                for (int k = small(rng) % 9; k > 0; --k) stream.push_back(static_cast<std::uint8_t>(small(rng)));
        }
        std::size_t at = 0;
        while (at < stream.size()) {
            // Pieces of 1 to 3000 bytes span anything from part of a header to about thirteen
            // packets, and the last piece is limited to what is left.
            const std::size_t len = std::min<std::size_t>(1 + static_cast<std::size_t>(any(rng)) % 3000, stream.size() - at);
            reader.feed(stream.data() + at, static_cast<long>(len));
            at += len;
        }
        // Decodes the last packet, which has no sync after it. Without this call an intact final
        // packet would be missing and the count below would be one short.
        reader.finish();

        if (!cut_short) {
            EXPECT_EQ(reader.samples.size(), intact.size());
        }
        // A cut packet can take the intact one after it along, so the second pass asks for more
        // than nine tenths of the intact packets instead of all of them.
        EXPECT_GT(reader.samples.size(), intact.size() * 9 / 10);
        std::size_t mismatched = 0;
        for (const auto s : reader.samples) {
            // The sample keeps the time as a double. Stamps here stay below a million, so the
            // conversion back is exact and usable as a key.
            const auto stamp = static_cast<std::uint32_t>(s.time_ms);
            const auto it = intact.find(stamp);
            ASSERT_NE(it, intact.end()) << "a sample from a damaged packet, time " << stamp;
            const VxhPacket& p = it->second;
            const double t = thermometry::vxh_internal(p.int_counts);
            ASSERT_EQ(s.a.size(), n);
            ASSERT_EQ(s.c.size(), n);
            for (std::size_t w = 0; w < n; ++w) {
                const VxhCounts& c = p.counts[w];
                const double a = reference.value(true, w, c.a_sig, c.a_ref, t);
                const double cv = reference.value(false, w, c.c_sig, c.c_ref, t);
                // Comparing bit patterns is stricter than comparing values: 0.0 and -0.0 differ
                // here, and a NaN equals the same NaN.
                if (std::bit_cast<std::uint64_t>(s.a[w]) != std::bit_cast<std::uint64_t>(a) ||
                    std::bit_cast<std::uint64_t>(s.c[w]) != std::bit_cast<std::uint64_t>(cv)) {
                    // Each difference is counted but only the first five are printed, so a
                    // systematic error does not bury the output under thousands of lines; the
                    // total is checked after the loop.
                    if (++mismatched <= 5) {
                        ADD_FAILURE() << "time " << stamp << ", wavelength " << w << ": a " << s.a[w] << " vs " << a
                                      << ", c " << s.c[w] << " vs " << cv;
                    }
                }
            }
        }
        EXPECT_EQ(mismatched, 0u);
        // The newest packet keeps its counts as they came.
        ASSERT_FALSE(reader.packets.empty());
        const packet& last = reader.packets.back();
        // The lookup by at throws if the newest packet was a damaged one, so that case would also
        // end the test as a failure.
        const VxhPacket& sent = intact.at(last.time_stamp);
        for (std::size_t w = 0; w < n; ++w) {
            EXPECT_EQ(last.c_ref[w], sent.counts[w].c_ref);
            EXPECT_EQ(last.a_ref[w], sent.counts[w].a_ref);
            EXPECT_EQ(last.c_sig[w], sent.counts[w].c_sig);
            EXPECT_EQ(last.a_sig[w], sent.counts[w].a_sig);
        }
    }
}

// The decoder lays the compensation tables out for itself; a device file loaded again (the
// same size, other values) is what it calibrates with from then on.
TEST(VxhDecoder, ADeviceFileLoadedAgainCalibratesTheNextPackets) {
    std::mt19937 rng(9);
    const std::size_t n = 5;
    TempDir dir;
    vxh_reader reader;
    reader.load_devfile(dir.write("first.dev", random_vxh_dev_text(n, rng)));
    VxhPacket p;
    p.int_counts = 33000;
    p.counts.assign(n, {30000, 31000, 20000, 21000});
    // Two equal packets go in and one sample comes out: the second packet is now waiting in the
    // reader for the next sync, which matters for the reload below.
    feed_all(reader, join({encode(p), encode(p)}));
    ASSERT_EQ(reader.samples.size(), 1u);
    reader.load_devfile(dir.write("second.dev", random_vxh_dev_text(n, rng)));
    // Bound after the second load, so that it reads the tables now in force.
    const ReferenceVxh reference{*reader.device};
    // The sync of this third packet decodes the second, whose bytes arrived before the reload. Its
    // sample must still use the new tables, so calibration follows the device file present at
    // decoding time.
    feed_all(reader, encode(p));
    ASSERT_EQ(reader.samples.size(), 2u) << reader.lost_count << " " << reader.last_failure;
    const double t = thermometry::vxh_internal(p.int_counts);
    for (std::size_t w = 0; w < n; ++w) {
        EXPECT_EQ(reader.samples[1].a[w], reference.value(true, w, 21000, 31000, t)) << w;
        EXPECT_EQ(reader.samples[1].c[w], reference.value(false, w, 20000, 30000, t)) << w;
        // The counts and the temperature are the same in both samples, so only the changed tables
        // can make them differ. This catches a stale table even if the two checks above were to
        // share its values.
        EXPECT_NE(reader.samples[1].a[w], reader.samples[0].a[w]) << w;
    }
}

TEST(VxhDecoder, TemperatureEquationsAndLabels) {
    struct Case {
        const char* name;
        std::uint16_t int_counts, ext_counts;
    };
    const std::vector<Case> cases = {
        {"counts 0: the divider gives 0 ohms, taken as 500", 0, 0},
        {"mid-range counts", 30000, 30000},
        {"full scale: above the divider's supply, taken as 500 ohms", 65535, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxhFixture f;
        auto packets = three_vxh_packets();
        packets[0].int_counts = c.int_counts;
        packets[0].ext_counts = c.ext_counts;
        // Equal counts make the logarithm vanish. Channel c of wavelength 0 is then 0.5 plus the
        // temperature, and subtracting the offset below exposes the temperature the decoder used.
        packets[0].counts[0] = {30000, 30000, 30000, 30000};
        feed_all(f.reader, join({encode(packets[0]), encode(packets[1])}));
        ASSERT_EQ(f.reader.samples.size(), 1u);
        const double t = thermistor(c.int_counts);
        const double ext = ext_polynomial(c.ext_counts);
        // Signal equal to reference: the c value is its offset plus the temperature.
        EXPECT_NEAR(f.reader.samples[0].c[0] - 0.5, t, 1e-9);
        EXPECT_DOUBLE_EQ(f.reader.packets[0].ext_temp, ext);
        EXPECT_EQ(f.labels.internal, "Internal temperature: " + vx::fmt_f(t, 1));
        EXPECT_EQ(f.labels.external, "External temperature: " + vx::fmt_f(ext, 1));
    }
    // The two ends where the divider's resistance is floored give the same temperature.
    EXPECT_DOUBLE_EQ(thermistor(0), thermistor(65535));
    const double l500 = std::log(500.0);
    // The formula is written out at 500 ohms to check the helper itself, since the tests above
    // compare the decoder with that helper.
    EXPECT_DOUBLE_EQ(thermistor(0), 1 / (0.00093135 + 0.000221631 * l500 + 1.25741e-07 * l500 * l500 * l500) - 273.15);
    EXPECT_DOUBLE_EQ(ext_polynomial(0), 95.8241397);
}

// The serial is padded to three digits, so 5 shows as 005, and a mismatch with the device file's
// 291 adds a second part after a tab but does not stop decoding. The largest three-byte serial and
// a stamp of 0xFFFFFFF0 make sure that neither value is treated as negative.
TEST(VxhDecoder, SerialAndTimeStampLabels) {
    struct Case {
        std::uint32_t serial;
        std::uint32_t stamp;
        const char* serial_label;
        const char* stamp_label;
    };
    const std::vector<Case> cases = {
        {291, 1000, "vxh291", "Time stamp: 1000"},
        {5, 0, "vxh005\tSerial number of devfile: 291", "Time stamp: 0"},
        {0xFFFFFF, 0xFFFFFFF0u, "vxh16777215\tSerial number of devfile: 291", "Time stamp: 4294967280"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial_label);
        VxhFixture f;
        auto packets = three_vxh_packets();
        packets[0].serial = c.serial;
        packets[0].time_stamp = c.stamp;
        feed_all(f.reader, join({encode(packets[0]), encode(packets[1])}));
        ASSERT_EQ(f.reader.samples.size(), 1u);  // a serial that differs still decodes
        EXPECT_EQ(f.labels.serial_text, c.serial_label);
        EXPECT_EQ(f.labels.stamp, c.stamp_label);
        EXPECT_EQ(f.reader.samples[0].time_ms, static_cast<double>(c.stamp));
    }
}

TEST(VxhReader, ClearReceivedStartsAfresh) {
    VxhFixture f;
    auto packets = three_vxh_packets();
    // One lost packet before the clear gives the lost count something to be reset from.
    packets[0].pad = 1;
    feed_all(f.reader, encode_all(packets));
    feed_all(f.reader, Bytes{0xFF, 0x00});  // half a sync pattern
    ASSERT_EQ(f.reader.lost_count, 1);
    // Has to reset the matching state as well as the stored data. If the half pattern fed above
    // survived, the next FF 00 would complete a sync that spans the clear.
    f.reader.clear_received();
    EXPECT_TRUE(f.reader.received.empty());
    EXPECT_TRUE(f.reader.samples.empty());
    EXPECT_TRUE(f.reader.packets.empty());
    EXPECT_EQ(f.reader.lost_count, 0);
    EXPECT_FALSE(f.reader.synced);
    EXPECT_EQ(f.reader.sync_state, 0);
    // The half pattern is forgotten: FF 00 now completes nothing.
    feed_all(f.reader, Bytes{0xFF, 0x00});
    EXPECT_FALSE(f.reader.synced);
    f.reader.clear_received();
    // After the second clear the reader must work as if new: two of the three packets decode, and
    // the first has stamp 1000 again.
    feed_all(f.reader, encode_all(three_vxh_packets()));
    ASSERT_EQ(f.reader.samples.size(), 2u);
    EXPECT_EQ(f.reader.samples[0].time_ms, 1000);
}

// A packet cut short leaves the search inside the packet after it. Neither the byte read as its
// count (from the next packet when the cut comes before it) nor a checksum ending in FF just
// before a sync may cost more than that next packet.
TEST(VxhFraming, BackInStepAfterAPacketCutShort) {
    // In a packet of 59 bytes the count is byte 31. With 40 bytes it has arrived; with 31 the next
    // byte is the FF of the following sync, read as a count of 255; with 20 the position falls on
    // byte 11 of the following packet, which holds 0x23, or 35.
    struct Case {
        const char* name;
        std::size_t cut;  // bytes of the second packet that arrive
    };
    const std::vector<Case> cases = {
        {"cut after its count", 40},
        {"cut where its count would be: the next sync's FF is read as the count", 31},
        {"cut in its serial number", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VxhPacket> packets(6);
        for (std::size_t i = 0; i < packets.size(); ++i) packets[i].time_stamp = 1000 + 250 * static_cast<std::uint32_t>(i);
        // The third packet's checksum ends in FF, so with its pad and the next sync it reads
        // FF 00 FF 00 FF 00.
        while (encode(packets[2]).end()[-2] != 0xFF) ++packets[2].counts[0].c_sig;
        std::vector<Bytes> parts;
        for (const auto& p : packets) parts.push_back(encode(p));
        parts[1].resize(c.cut);
        // A bare sync after the last packet makes that packet decode without a call to finish, so
        // all six have had their chance when the times are compared.
        parts.push_back({0xFF, 0x00, 0xFF, 0x00});
        const Bytes stream = join(parts);

        VxhFixture f;
        feed_all(f.reader, stream);
        // The cut packet is lost and takes the third with it; the rest decode.
        std::vector<double> times;
        for (const auto& s : f.reader.samples) times.push_back(s.time_ms);
        // The second packet, 1250, is the one cut and the third, 1500, goes with it. The two
        // together raise the lost count by one, not two.
        EXPECT_EQ(times, (std::vector<double>{1000, 1750, 2000, 2250}));
        EXPECT_EQ(f.reader.lost_count, 1);
        for (std::size_t chunk = 1; chunk <= 64; ++chunk) {
            vxh_reader r;
            r.load_devfile(f.dir.path("vxh.dev"));
            feed_in_chunks(r, stream, chunk);
            expect_same_samples(r.samples, f.reader.samples);
            EXPECT_EQ(r.lost_count, 1) << "chunk " << chunk;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Nine-wavelength packets

struct VxnPacket {
    // The digits are packed two to a byte with the lowest pair first: 0x23, 0x01, 0x00 reads as
    // 000123.
    std::array<std::uint8_t, 3> serial_bcd = {0x23, 0x01, 0x00};  // 123
    std::uint8_t marker = 0x31;
    // The number of bytes before the checksum: 4 sync, 2 length, 3 serial, 1 marker, 8 header
    // words, 560 for ten groups of 56, 54 for the references and 2 for the temperature counts make
    // 634. The reader refuses another value.
    std::uint16_t record_length = 634;
    std::array<std::uint16_t, 10> counters{};
    // 3-byte fields as sent: two count bytes, then a fraction byte.
    std::array<std::array<std::uint32_t, 18>, 10> signals{};
    // One reference per channel serves all ten groups, so a change here moves ten samples at once.
    std::array<std::uint32_t, 18> references{};
    // With the formula in vxn_temperature, 450 counts are about 21.1 degrees.
    std::uint16_t int_counts = 450;
    int checksum_error = 0;
};

// Little-endian throughout, unlike the hyperspectral packet. The ten groups start at byte 18 and
// take 56 bytes each, the references start at 578, the temperature counts at 632 and the checksum
// at 634. With the pad the packet has 637 bytes, which several tests cut at fixed places.
Bytes encode(const VxnPacket& p) {
    Bytes b = {0x00, 0xFF, 0x00, 0xFF};
    put(b, p.record_length, 2, false);
    b.insert(b.end(), p.serial_bcd.begin(), p.serial_bcd.end());
    b.push_back(p.marker);
    // As in the other encoder the fillers spell their offsets, 0x1010 at byte 10 up to 0x1616 at
    // byte 16. Both bytes of a word are equal, so these words cannot reveal a wrong byte order.
    for (std::uint32_t w : {0x1010u, 0x1212u, 0x1414u, 0x1616u}) put(b, w, 2, false);
    for (std::size_t g = 0; g < 10; ++g) {
        put(b, p.counters[g], 2, false);
        for (std::uint32_t v : p.signals[g]) put(b, v, 3, false);
    }
    for (std::uint32_t v : p.references) put(b, v, 3, false);
    put(b, p.int_counts, 2, false);
    // Covers the 634 bytes written so far, sync included, and is stored low byte first. The pad is
    // appended afterwards and stays outside the sum.
    put(b, (byte_sum(b) + static_cast<std::uint32_t>(p.checksum_error)) & 0xFFFF, 2, false);
    b.push_back(0x00);
    return b;
}

// Packet i of a run: counters 100 apart, and signals that differ per channel, group and packet.
VxnPacket vxn_packet(std::uint16_t first_counter, std::uint32_t seed = 1) {
    VxnPacket p;
    // The same seed gives the same packet, so tests can build a packet twice and get identical
    // bytes; different seeds keep consecutive packets distinguishable.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> count(1000, 60000), fraction(0, 255);
    for (std::size_t g = 0; g < 10; ++g) {
        // The ten counters of a packet span 900, so starting the next packet 1000 later continues
        // the even spacing. The cast wraps above 65535.
        p.counters[g] = static_cast<std::uint16_t>(first_counter + 100 * g);
        // The count fits in the low 16 bits and the fraction goes into bits 16 to 23. Sent
        // little-endian, the fraction is then the third byte, which must not affect the calibrated
        // value.
        for (auto& v : p.signals[g]) v = count(rng) | (fraction(rng) << 16);
    }
    for (auto& v : p.references) v = count(rng) | (fraction(rng) << 16);
    return p;
}

// A nine-wavelength meter, serial 123, whose table alternates a and c lines: the a lines in
// descending wavelength order, the c lines ascending. A line of ordinal i (among its kind) has
// the offset 0.1 + 0.01 i (a) or 0.2 + 0.01 i (c); its two bins at -1000 and 2000 degrees make
// the compensation 2T + i (a) or T + i (c).
const std::array<int, 9> vxn_wl = {412, 440, 488, 510, 532, 555, 650, 676, 715};

std::string vxn_dev_text(long serial = 123) {
    std::ostringstream s;
    s << "VXN test meter\n" << serial << "\n1\ntcal: 19.5 C\n0.01\t0.002\n19200\n0.25\n2\n-1000\t2000\n";
    for (int i = 0; i < 9; ++i) {
        // Reading the wavelengths from the far end makes the a lines run from 715 down to 412
        // while the c lines run up. A reader that skipped sorting, or sorted the names without
        // their offsets and channels, would give values in the wrong places.
        s << "a" << vxn_wl[static_cast<std::size_t>(8 - i)] << "\t" << i << "\t" << 0.1 + 0.01 * i << "\t"
          << -2000 + i << "\t" << 4000 + i << "\n";
        s << "c" << vxn_wl[static_cast<std::size_t>(i)] << "\t" << i << "\t" << 0.2 + 0.01 * i << "\t" << -1000 + i
          << "\t" << 2000 + i << "\n";
    }
    s << "; columns\n; end\n";
    return s.str();
}

// Channel of ascending a (or c) position j in the table above.
std::size_t a_channel(std::size_t j) { return 2 * (8 - j); }
// The lines alternate a, c, so a line of ordinal i has channel 2i for a and 2i + 1 for c. Position
// 3 is 510 in both lists: its a line has ordinal 5 and channel 10, its c line ordinal 3 and
// channel 7.
std::size_t c_channel(std::size_t j) { return 2 * j + 1; }

struct VxnFixture {
    TempDir dir;
    vxn_reader reader;
    Labels& labels = attach_labels(reader);
    explicit VxnFixture(long serial = 123) { reader.load_devfile(dir.write("vxn.dev", vxn_dev_text(serial))); }
};

// Dividing by x makes the result not finite at 0, which stands for a temperature that cannot be
// computed. A separate test covers it.
double vxn_temperature(double x) {
    return 0.045113 * x + 10.61831 - 4891.32 / x + 208130.2 / (x * x) + 1171473 / (x * x * x);
}

double ratio_rule(double sig, double ref) {
    // A reference of 0 is replaced by 100 before the division, and the ratio is then kept at
    // 0.0005 or above, so the logarithm taken by the caller has a positive argument.
    if (!(ref > 0)) ref = 100.0;
    double r = sig / ref;
    return r >= 0.0005 ? r : 0.0005;
}

// The value each channel of group g should give, with the temperature compensation on or off.
void expect_calibrated(vx::core::SampleView s, const VxnPacket& p, std::size_t g, bool compensated) {
    const double t = vxn_temperature(p.int_counts);
    // Masks off the fraction byte, so 0xFF2710 counts as 0x2710, or 10000.
    auto count = [](std::uint32_t v) { return static_cast<double>(v & 0xFFFF); };
    for (std::size_t j = 0; j < 9; ++j) {
        SCOPED_TRACE("position " + std::to_string(j));
        const std::size_t ka = a_channel(j), kc = c_channel(j);
        // Turns a position in ascending order back into the line's ordinal, which fixes its offset
        // and compensation. For position 3 this is 5 for a, offset 0.15, and 3 for c, offset 0.23.
        const double i_a = static_cast<double>(8 - j), i_c = static_cast<double>(j);
        const double dta = compensated ? 2 * t + i_a : 0.0, dtc = compensated ? t + i_c : 0.0;
        const double ra = ratio_rule(count(p.signals[g][ka]), count(p.references[ka]));
        const double rc = ratio_rule(count(p.signals[g][kc]), count(p.references[kc]));
        // A tolerance is needed here, because the offsets and compensations were printed to text
        // and the expected value is computed along a different path from the decoder's.
        EXPECT_NEAR(s.a[j], 0.1 + 0.01 * i_a - std::log(ra) / 0.25 + dta, 1e-9);
        EXPECT_NEAR(s.c[j], 0.2 + 0.01 * i_c - std::log(rc) / 0.25 + dtc, 1e-9);
    }
}

// Follows one packet through to ten samples. It decodes without a following sync, and its success
// writes no progress text, both unlike the hyperspectral reader.
TEST(VxnDecoder, TenCalibratedSamplesInAscendingWavelengthOrder) {
    VxnFixture f;
    const VxnPacket p = vxn_packet(100);
    // One packet alone, from the first byte of the stream: it needs nothing after it.
    feed_all(f.reader, encode(p));
    ASSERT_EQ(f.reader.samples.size(), 10u);
    ASSERT_EQ(f.reader.packets.size(), 10u);  // the packet once per sample
    EXPECT_EQ(f.reader.num_wavelengths, 9);
    for (std::size_t g = 0; g < 10; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        ASSERT_EQ(f.reader.samples[g].a.size(), 9u);
        ASSERT_EQ(f.reader.samples[g].c.size(), 9u);
        expect_calibrated(f.reader.samples[g], p, g, true);
    }
    EXPECT_EQ(f.labels.internal, "Internal Temp: " + vx::fmt_f(vxn_temperature(450), 1));
    // This packet carries no external temperature. The value is NaN, and the label is blanked once
    // for the packet, not once for each of its ten samples.
    EXPECT_TRUE(std::isnan(f.reader.packets.back().ext_temp));
    EXPECT_EQ(f.labels.external, "");
    EXPECT_EQ(f.labels.external_writes, 1);
    EXPECT_EQ(f.reader.lost_count, 0);
    EXPECT_EQ(f.labels.progress_text, "");
}

TEST(VxnDecoder, CalibrationEdgeValues) {
    struct Case {
        const char* name;
        std::uint32_t sig, ref;
        double ratio;
    };
    const std::vector<Case> cases = {
        {"signal equal to the reference", 30000, 30000, 1.0},
        {"reference 0 counts as 100", 50, 0, 0.5},
        {"signal 0 meets the ratio floor", 0, 30000, 0.0005},
        {"the fraction byte never reaches the count", 0xFF0000 | 25000, 50000, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxnFixture f;
        VxnPacket p = vxn_packet(100);
        // Position 3 of a is channel 10 with ordinal 5, which is where the offset 0.1 + 0.05 and
        // the compensation 2t + 5 in the expected value come from.
        const std::size_t ka = a_channel(3);
        p.references[ka] = c.ref;
        // The signal is set in all ten groups because the single reference applies to each of
        // them, so ten samples can be held against one expected number.
        for (auto& group : p.signals) group[ka] = c.sig;
        feed_all(f.reader, encode(p));
        ASSERT_EQ(f.reader.samples.size(), 10u);
        const double t = vxn_temperature(p.int_counts);
        const double expected = 0.1 + 0.01 * 5 - std::log(c.ratio) / 0.25 + (2 * t + 5);
        for (const auto& s : f.reader.samples) EXPECT_NEAR(s.a[3], expected, 1e-9);
        if (c.ratio == 1.0) {
            const devfile& d = *f.reader.device;
            EXPECT_EQ(f.reader.samples[0].a[3], d.a_offsets[3] + d.temp_adjustment(true, 3, t));
        }
    }
}

TEST(VxnDecoder, TemperatureCountsOfZeroDecodeWithoutCompensation) {
    // The temperature formula divides by the counts.
    EXPECT_FALSE(std::isfinite(vxn_temperature(0)));
    VxnFixture f;
    VxnPacket cold = vxn_packet(100);
    cold.int_counts = 0;
    const VxnPacket next = vxn_packet(1100, 2);
    feed_all(f.reader, encode(cold));
    ASSERT_EQ(f.reader.samples.size(), 10u);
    // The values must equal offset minus logarithm over path length, with nothing added for
    // temperature, instead of turning into NaN.
    expect_calibrated(f.reader.samples[0], cold, 0, false);
    EXPECT_EQ(f.labels.internal, "Internal Temp: n/a");
    // Later packets are not held up.
    feed_all(f.reader, encode(next));
    ASSERT_EQ(f.reader.samples.size(), 20u);
    expect_calibrated(f.reader.samples[10], next, 0, true);
    EXPECT_EQ(f.labels.internal, "Internal Temp: " + vx::fmt_f(vxn_temperature(450), 1));
}

// A counter step is worth 10 ms and times count from the first group of the run. In the wrap case
// the first counter after the drop counts as 10 + 40 + 65535 = 65585, so its time is 655850 -
// 649100 = 6750 ms; the last, 65675, gives 7650, the number in the label.
TEST(VxnDecoder, TimeAxis) {
    struct Case {
        const char* name;
        std::vector<std::array<std::uint16_t, 10>> counters;
        std::vector<std::pair<std::size_t, double>> times;  // sample, milliseconds
        std::int32_t group2_time;                           // of the first packet
        const char* label;
    };
    const std::vector<Case> cases = {
        {"counters 100, 200, 300 give 0, 1000, 2000",
         {{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
         {{0, 0}, {1, 1000}, {2, 2000}, {9, 9000}},
         2000,
         "Time running (ms): 9000"},
        {"a drop from 65000 to 10 is a wrap",
         {{64910, 64920, 64930, 64940, 64950, 64960, 64970, 64980, 64990, 65000},
          {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
         {{9, 900}, {10, (10 + 40 + 65535) * 10 - 10 * 64910}, {19, (100 + 40 + 65535) * 10 - 10 * 64910}},
         200,
         "Time running (ms): 7650"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxnFixture f;
        std::vector<Bytes> parts;
        for (std::size_t i = 0; i < c.counters.size(); ++i) {
            VxnPacket p = vxn_packet(0, static_cast<std::uint32_t>(i + 1));
            // Replaces the regular counters of the helper; the signals still vary with the seed
            // but play no part in the times.
            p.counters = c.counters[i];
            parts.push_back(encode(p));
        }
        feed_all(f.reader, join(parts));
        ASSERT_EQ(f.reader.samples.size(), 10 * c.counters.size());
        for (auto [i, ms] : c.times) EXPECT_EQ(f.reader.samples[i].time_ms, ms) << "sample " << i;
        EXPECT_EQ(f.labels.stamp, c.label);
        // Each copy of the packet has the relative times of the groups decoded so far.
        EXPECT_EQ(f.reader.packets[2].sample_times[2], c.group2_time);
    }
}

// The serial comes from packed decimal digits, lowest pair first, so 21 43 65 is 654321. It is
// shown with at least three digits and compared with the device file; a mismatch adds text to the
// label but does not stop decoding.
TEST(VxnFraming, HeaderFields) {
    struct Case {
        std::array<std::uint8_t, 3> bcd;
        long device_serial;
        std::int32_t serial;
        const char* label;
    };
    const std::vector<Case> cases = {
        {{0x21, 0x43, 0x65}, 654320, 654321, "vxn654321\tSerial number in devfile: 654320"},
        {{0x23, 0x01, 0x00}, 123, 123, "vxn123"},
        {{0x05, 0x00, 0x00}, 123, 5, "vxn005\tSerial number in devfile: 123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VxnFixture f(c.device_serial);
        VxnPacket p = vxn_packet(100);
        p.serial_bcd = c.bcd;
        p.signals[0][0] = 0xFF2710;  // bytes 10 27 FF
        feed_all(f.reader, encode(p));
        EXPECT_EQ(f.reader.decoded_serial, c.serial);
        EXPECT_EQ(f.labels.serial_text, c.label);
        ASSERT_EQ(f.reader.samples.size(), 10u);  // a serial that differs still decodes
        EXPECT_EQ(f.reader.packets[0].serial, c.serial);
        // Only the newest copy keeps the counts.
        ASSERT_EQ(f.reader.packets.back().signals.size(), 180u);
        EXPECT_EQ(f.reader.packets.back().signals[0], 10000);
        EXPECT_TRUE(f.reader.packets[0].signals.empty());
        EXPECT_EQ(f.reader.packets[0].record_length, 634);
        EXPECT_EQ(f.reader.packets[0].vxn_header_words[1], 0x1212);
        EXPECT_EQ(f.reader.packets[0].header_byte7, 0x1616);
        EXPECT_TRUE(f.reader.current_packet.signals.empty());
    }
}

// Both header faults throw out of feed before the serial is accepted, so decoded_serial remains
// -1. The mode left behind differs: 0 after the wrong length, 1 after the wrong marker.
TEST(VxnFraming, HeaderFailures) {
    struct Case {
        const char* name;
        std::function<void(VxnPacket&)> spoil;
        const char* message;
        int mode;
    };
    const std::vector<Case> cases = {
        {"record length 633", [](VxnPacket& p) { p.record_length = 633; }, "Pack record length not correct", 0},
        {"marker of a hyperspectral meter", [](VxnPacket& p) { p.marker = 0x35; }, "This is an vxh meter, not an vxn!",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxnFixture f;
        VxnPacket p = vxn_packet(100);
        c.spoil(p);
        // An intact packet follows in the same call, which shows that the exception stops decoding
        // there while the bytes of the whole call have already been recorded.
        const Bytes stream = join({encode(p), encode(vxn_packet(1100, 2))});
        EXPECT_THAT([&] { feed_all(f.reader, stream); },
                    ThrowsMessage<vx::Error>(StrEq(c.message)));
        EXPECT_EQ(f.reader.mode, c.mode);
        EXPECT_EQ(f.reader.decoded_serial, -1);
        EXPECT_EQ(f.reader.received.size(), stream.size());  // the bytes stay
        EXPECT_TRUE(f.reader.samples.empty());
    }
}

// The exception interrupts the call but does not lose the bytes behind the bad packet. The next
// feed decodes the two packets left waiting as well as its own, which makes 30 samples.
TEST(VxnFraming, RecoversAfterAWrongRecordLength) {
    VxnFixture f;
    VxnPacket bad = vxn_packet(100);
    bad.record_length = 633;
    const Bytes stream = join({encode(bad), encode(vxn_packet(1100, 2)), encode(vxn_packet(2100, 3))});
    EXPECT_THROW(feed_all(f.reader, stream), vx::Error);
    EXPECT_TRUE(f.reader.samples.empty());
    // The next call goes on with the packets after the bad one.
    feed_all(f.reader, encode(vxn_packet(3100, 4)));
    ASSERT_EQ(f.reader.samples.size(), 30u);
    EXPECT_EQ(f.reader.packets[0].sample_times[0], 0);
    // The refused packet does not start the time axis. Time 0 is counter 1100, and sample 10 has
    // counter 2100, so it lies 1000 * 10 = 10000 ms later.
    EXPECT_EQ(f.reader.samples[10].time_ms, 10000);
}

// Decodes each stream in one call and then again in chunks of 1 to 700 bytes, which goes past the
// packet size of 637. Damaged packets stand right before good ones, so the reader has to resume
// exactly at the next sync without losing the packet that begins there.
TEST(VxnFraming, ResultDoesNotDependOnHowTheStreamIsCut) {
    auto packet_bytes = [](int i) { return encode(vxn_packet(static_cast<std::uint16_t>(100 + 1000 * i), static_cast<std::uint32_t>(i + 1))); };
    auto bad_checksum = [] {
        VxnPacket p = vxn_packet(9000, 42);
        p.checksum_error = 1;
        return encode(p);
    };
    auto missing_byte = [&] {
        Bytes b = packet_bytes(7);
        // The packet is one byte short but its header is intact, so reading it at full length
        // takes in the first byte of the next packet. That packet must still be found and decoded.
        b.erase(b.begin() + 300);
        return b;
    };
    auto cut_short = [](Bytes b) {
        // Removes just the pad. The packet must not decode without it, so the stream gives 20
        // samples and not 30.
        b.pop_back();
        return b;
    };
    struct Case {
        const char* name;
        Bytes stream;
        std::size_t samples;
        double first_time;  // of the second decoded packet
    };
    const std::vector<Case> cases = {
        {"back to back from the first byte", join({packet_bytes(0), packet_bytes(1), packet_bytes(2), packet_bytes(3)}),
         40, 10000},
        {"after a partial pattern", join({{0x00, 0xFF, 0x00}, packet_bytes(0), packet_bytes(1), packet_bytes(2)}), 30,
         10000},
        {"right after the pad of a packet dropped for its checksum",
         join({bad_checksum(), packet_bytes(1), packet_bytes(2), packet_bytes(3)}), 30, 10000},
        {"right after a packet that lost a byte", join({missing_byte(), packet_bytes(1), packet_bytes(2), packet_bytes(3)}),
         30, 10000},
        {"the last packet cut short waits", join({packet_bytes(0), packet_bytes(1), cut_short(packet_bytes(2))}), 20,
         10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxnFixture f;
        feed_all(f.reader, c.stream);
        ASSERT_EQ(f.reader.samples.size(), c.samples);
        EXPECT_EQ(f.reader.samples[0].time_ms, 0);
        // Packets start 1000 counters apart, so the second decoded one begins at 10000 ms
        // whichever came first. A dropped packet with its own counters must not have set the zero
        // of the axis.
        EXPECT_EQ(f.reader.samples[10].time_ms, c.first_time);
        for (std::size_t chunk = 1; chunk <= 700; ++chunk) {
            vxn_reader r;
            r.load_devfile(f.dir.path("vxn.dev"));
            feed_in_chunks(r, c.stream, chunk);
            if (r.samples.size() != c.samples) {
                ADD_FAILURE() << "chunk " << chunk << " decoded " << r.samples.size();
                break;
            }
            expect_same_samples(r.samples, f.reader.samples);
            // Stops at the first bad chunk size to keep the output short. HasFailure looks at the
            // whole test, so after a failure in an earlier case this loop also ends early.
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "chunk " << chunk;
                break;
            }
        }
    }
}

TEST(VxnReader, ClearReceivedResumesWithTheNextCompletePacket) {
    VxnFixture f;
    const Bytes first = join({encode(vxn_packet(100, 1)), encode(vxn_packet(1100, 2))});
    // Of the 1274 bytes, 1000 are one whole packet of 637 and the first 363 bytes of the second.
    feed_all(f.reader, Bytes(first.begin(), first.begin() + 1000));
    ASSERT_EQ(f.reader.samples.size(), 10u);
    f.reader.clear_received();
    EXPECT_TRUE(f.reader.samples.empty());
    EXPECT_TRUE(f.reader.packets.empty());
    EXPECT_TRUE(f.reader.received.empty());
    EXPECT_EQ(f.reader.mode, 0);
    EXPECT_EQ(f.reader.read_pos, 0u);
    EXPECT_EQ(f.reader.group_count, 0);
    // The 274 bytes left of the interrupted packet come first. They have lost their header, so the
    // reader must pass over them and take up the three packets that follow.
    feed_all(f.reader, join({Bytes(first.begin() + 1000, first.end()), encode(vxn_packet(30000, 3)),
                             encode(vxn_packet(31000, 4)), encode(vxn_packet(32000, 5))}));
    ASSERT_EQ(f.reader.samples.size(), 30u);
    // The first packet after the clear starts the run's time axis.
    EXPECT_EQ(f.reader.time_ref, 300000u);
    EXPECT_EQ(f.reader.samples[0].time_ms, 0);
    EXPECT_EQ(f.reader.samples[10].time_ms, 10000);
}

// ---------------------------------------------------------------------------------------------
// Both readers

struct Model {
    const char* name;
    std::function<std::unique_ptr<parent_reader>()> make;
    std::string dev_text;
    Bytes stream;
};

std::vector<Model> models() {
    // The order matters, because the failure-text test picks a reader by index: 0 is hyperspectral
    // and 1 nine-wavelength. The counters 100 and 1100 make the second packet continue the first.
    return {{"hyperspectral", [] { return std::make_unique<vxh_reader>(); }, vxh_dev_text(),
             encode_all(three_vxh_packets())},
            {"nine-wavelength", [] { return std::make_unique<vxn_reader>(); }, vxn_dev_text(),
             join({encode(vxn_packet(100, 1)), encode(vxn_packet(1100, 2))})}};
}

TEST(Readers, SaveBinaryWritesTheStreamUnchanged) {
    for (const auto& m : models()) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        auto r = m.make();
        r->load_devfile(dir.write("m.dev", m.dev_text));
        Bytes stream = m.stream;
        stream.insert(stream.end(), {0x0D, 0x0A, 0x1A, 0x00});  // no translation of line ends
        feed_all(*r, stream);
        ASSERT_FALSE(r->samples.empty());
        r->save_binary(dir.path("run.bin"));
        const std::string saved = vxtest::read_file(dir.path("run.bin"));
        EXPECT_EQ(Bytes(saved.begin(), saved.end()), stream);

        // Replayed through a new reader, the capture gives the same samples.
        auto again = m.make();
        again->load_devfile(dir.path("m.dev"));
        feed_all(*again, Bytes(saved.begin(), saved.end()));
        expect_same_samples(again->samples, r->samples);

        // A missing folder makes the file impossible to create, and saving must report that by
        // throwing instead of returning as if the data were on disk.
        EXPECT_THAT([&] { r->save_binary(dir.path("no-such-folder/run.bin")); },
                    ThrowsMessage<vx::Error>(StrEq("Unable to open file for saving.")));
    }
}

TEST(Readers, DeviceFileFailureTexts) {
    struct Case {
        std::size_t model;
        const char* content;  // null: no file
        const char* message;
    };
    const std::vector<Case> cases = {
        {0, "ABC meter\n", "This file does not seem to be an VXN or VXH devfile."},
        {0, nullptr, "Unable to open devfile."},
        {0, "VXH meter\n0x53000001\n1\ntcal: 20 C\n0 0\n115200\n0.25\n1\n2\n10\n", "Number of temperature bins misidentified in devfile."},
        {1, "ABC meter\n", "This file does not seem to be an VXN or VXH devfile."},
        {1, nullptr, "Unable to open devfile."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        // The list of models is a temporary, but the reader it makes is owned by r and outlives
        // it.
        auto r = models()[c.model].make();
        std::string path = c.content ? dir.write("m.dev", c.content) : dir.path("absent.dev");
        EXPECT_THAT([&] { r->load_devfile(path); },
                    ThrowsMessage<vx::Error>(StrEq(c.message)));
    }
}

// A clock the test moves by hand.
struct ManualClock {
    double seconds = 100.0;
    // The function returned holds a pointer to this object, so the clock must outlive whatever
    // uses it and must not be moved meanwhile. Changing seconds takes effect at the next reading.
    vx::instrument::Clock clock() {
        return [this] { return seconds; };
    }
};

// Reads until a call returns 0 bytes. For a live source that means nothing is waiting at this
// moment, not that the stream has ended, so the same source can be read again after the clock
// moves. Piece must be at least 1.
Bytes read_all(vx::instrument::ByteSource& source, std::size_t piece = 100) {
    Bytes got;
    std::vector<std::uint8_t> buf(piece);
    while (std::size_t n = source.read(buf.data(), piece)) got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    return got;
}

// Moves the clock by hand around the moments at which packets fall due. At 0.999 of an interval
// nothing may arrive, at 1.001 the first packet must, and two intervals later exactly the next
// two. The margin of 0.001 keeps rounding in the sums from deciding the outcome.
TEST(SimulatedMeter, SendsEachPacketWhenItsTimeComesAndNoSooner) {
    TempDir dir;
    devfile dev;
    dev.load(dir.write("m.dev", vxh_dev_text()));
    // The same meter, run by hand, says what the source must deliver.
    MeterSimulator reference(dev, SimOptions{});
    std::vector<Bytes> expected(3);
    for (auto& p : expected) reference.next_packet(p);
    const double interval = reference.packet_interval();

    ManualClock time;
    vx::instrument::SimulatedMeter meter(dev, time.clock());
    EXPECT_TRUE(meter.simulated());
    EXPECT_TRUE(read_all(meter).empty());
    time.seconds += 0.999 * interval;
    EXPECT_TRUE(read_all(meter).empty());
    time.seconds += 0.002 * interval;
    EXPECT_EQ(read_all(meter), expected[0]);
    time.seconds += 2 * interval;
    EXPECT_EQ(read_all(meter), join({expected[1], expected[2]}));

    // Nobody read for days: what waited is bounded, as a driver's queue is.
    time.seconds += 1e6;
    const Bytes backlog = read_all(meter, 4096);
    // The two limits bracket the backlog: more than a thousand packets are kept, but not much
    // beyond one mebibyte although a million seconds went by. The allowance of two packets is
    // there because data is added a whole packet at a time.
    EXPECT_GT(backlog.size(), 1000 * expected[0].size());
    EXPECT_LT(backlog.size(), (std::size_t{1} << 20) + 2 * expected[0].size());
    // The clock has not moved since the backlog was read, so nothing more may appear; the packets
    // beyond the limit are gone, not delayed.
    EXPECT_TRUE(read_all(meter).empty());

    // The first close reports true and a second one false. In between, time passing must not
    // produce packets from a closed meter.
    EXPECT_TRUE(meter.close());
    time.seconds += 10 * interval;
    EXPECT_TRUE(read_all(meter).empty());
    EXPECT_FALSE(meter.close());
}

TEST(Readers, StartAndPollReadTheSimulatedMeterOnItsClock) {
    for (const auto& m : models()) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        ManualClock time;
        auto r = m.make();
        // The opener has to be in place before start, which uses it to open port 0, and it shares
        // the manual clock so that the test decides when packets arrive.
        r->set_port_opener(vx::instrument::simulated_port_zero({}, time.clock()));
        r->load_devfile(dir.write("m.dev", m.dev_text));
        r->set_port(0);
        r->start();
        ASSERT_NE(r->source(), nullptr);
        EXPECT_TRUE(r->source()->simulated());
        EXPECT_EQ(r->poll(), 0u);  // no packet's time has come
        // Ten packets' time, read a tick at a time as the program does.
        time.seconds += 10 * MeterSimulator(*r->device, SimOptions{}).packet_interval();
        while (r->poll() > 0) {
        }
        r->stop();
        // A nine-wavelength packet holds ten groups and gives ten samples, a hyperspectral packet
        // one. Ten packets are therefore 100 or 10 samples, while packets_decoded is 10 for both.
        const std::size_t per_packet = r->model() == vx::core::MeterModel::vxn ? 10 : 1;
        ASSERT_EQ(r->samples.size(), 10 * per_packet);
        EXPECT_EQ(r->packets_decoded, 10u);
        EXPECT_EQ(r->decoded_serial, r->device->serial_number);
        EXPECT_EQ(r->lost_count, 0);
        EXPECT_EQ(r->samples.back().a.size(), r->device->a_wavelengths.size());
        EXPECT_LT(r->samples.front().time_ms, r->samples.back().time_ms);
        for (double v : r->samples.back().a) EXPECT_TRUE(std::isfinite(v));

        // A new start forgets the previous run.
        r->start();
        EXPECT_TRUE(r->samples.empty());
        EXPECT_TRUE(r->received.empty());
        EXPECT_EQ(r->packets_decoded, 0u);
        r->stop();
    }
}

TEST(Readers, TheLastPacketOfAStreamDecodesWhenItEnds) {
    struct Case {
        const char* name;
        // Five bytes are enough to damage the last packet in both models: 54 of 59 or 632 of 637
        // bytes remain, so its checksum is missing.
        std::size_t cut;         // bytes taken off the end of the stream
        std::size_t hyperspectral, nine;  // samples after the end
    };
    // The hyperspectral stream holds three packets, the nine-wavelength one two of ten samples.
    const std::vector<Case> cases = {
        {"whole", 0, 3, 20},
        {"last packet cut short", 5, 2, 10},
    };
    for (const auto& m : models()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ", " + c.name);
            TempDir dir;
            const Bytes stream(m.stream.begin(), m.stream.end() - static_cast<std::ptrdiff_t>(c.cut));
            const std::string path = dir.path("run.bin");
            {
                // The stream lives in its own block so that it is closed, and its bytes are in the
                // file, before CaptureFile opens the same path.
                std::ofstream out(path, std::ios::binary);
                out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
            }
            auto r = m.make();
            r->load_devfile(dir.write("m.dev", m.dev_text));
            auto file = std::make_unique<vx::instrument::CaptureFile>(path);
            EXPECT_EQ(file->size(), stream.size());
            // The move below hands over the pointer and leaves the object where it is, so this
            // reference still works while the reader holds the source. It is used up to the end of
            // the loop, before stop.
            const vx::instrument::ByteSource& source = *file;
            r->start(std::move(file));
            std::size_t bytes = 0;
            while (!source.at_end()) bytes += r->poll(7);
            // The sum of what poll returned must be the full length, so no byte is skipped or
            // reported twice on the way to the end.
            EXPECT_EQ(bytes, stream.size());
            r->stop();
            const bool vxh = r->model() == vx::core::MeterModel::vxh;
            EXPECT_EQ(r->samples.size(), vxh ? c.hyperspectral : c.nine);
            // A packet the end cut short is the capture's end, not a fault of the meter.
            EXPECT_EQ(r->lost_count, 0);
            EXPECT_EQ(r->received.to_vector(), stream);
            // Ending twice decodes nothing twice.
            const std::size_t samples = r->samples.size();
            r->finish();
            EXPECT_EQ(r->samples.size(), samples);
        }
    }
}

// A long run: many times the framing's window, with every fault the simulated meter makes
// (the nine-wavelength reader refuses a damaged header by throwing, so it gets only the faults
// it passes over). However the stream is cut, and whether its bytes are kept or not, the same
// samples come out, and the record holds the stream unchanged.
TEST(Readers, ALongStreamDecodesAndIsRecordedTheSameHoweverItIsCut) {
    for (const auto& m : models()) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        auto whole = m.make();
        whole->load_devfile(dir.write("m.dev", m.dev_text));
        const bool vxh = whole->model() == vx::core::MeterModel::vxh;
        // The seed fixes the sequence of packets and faults, so both the reference run and the
        // chunked runs see one and the same stream.
        SimOptions options;
        options.seed = 11;
        options.faults.noise = 0.05;
        options.faults.bad_checksum = 0.03;
        if (vxh) {
            options.faults.bad_pad = options.faults.truncate = 0.03;
            options.faults.wrong_count = options.faults.drop = 0.03;
        }
        MeterSimulator sim(*whole->device, options);
        Bytes stream;
        while (stream.size() < (std::size_t{600} << 10)) sim.next_packet(stream);
        feed_all(*whole, stream);
        whole->finish();
        // Guards the comparisons below: if hardly anything decoded, runs that agree with each
        // other would prove little.
        ASSERT_GT(whole->samples.size(), 1000u);
        EXPECT_EQ(whole->received.to_vector(), stream);
        if (vxh) {
            EXPECT_GT(whole->lost_count, 0);
        }
        // None of the sizes is a multiple of a packet's 59 or 637 bytes, so cuts drift through the
        // packets as the stream goes on. The last one delivers many packets in one call.
        for (const std::size_t chunk : {std::size_t{1000}, std::size_t{4093}, std::size_t{70001}}) {
            for (const bool keep : {true, false}) {
                SCOPED_TRACE("chunk " + std::to_string(chunk) + (keep ? ", bytes kept" : ", bytes not kept"));
                auto r = m.make();
                r->load_devfile(dir.path("m.dev"));
                // Set before the first byte is fed. With it off the record must stay empty, while
                // samples, losses and the packet count come out as before.
                r->keep_stream = keep;
                feed_in_chunks(*r, stream, chunk);
                r->finish();
                expect_same_samples(r->samples, whole->samples);
                EXPECT_EQ(r->lost_count, whole->lost_count);
                EXPECT_EQ(r->packets_decoded, whole->packets_decoded);
                EXPECT_EQ(r->received.size(), keep ? stream.size() : 0u);
                if (keep) {
                    EXPECT_EQ(r->received.to_vector(), stream);
                }
                if (vxh) {
                    // The position counts from the start of the stream even when the bytes are not
                    // kept, so it must not be derived from the size of the record. The casts are
                    // valid because vxh is true just for this reader type.
                    EXPECT_EQ(static_cast<vxh_reader&>(*r).packet_start,
                              static_cast<vxh_reader&>(*whole).packet_start);
                }
            }
        }
    }
}

// What anything reads of a hyperspectral reader after a stream.
void expect_same_reader(const vxh_reader& got, const vxh_reader& want) {
    // If the sizes differ, the helper returns early but the checks below still run, so one failure
    // shows the remaining state too.
    expect_same_samples(got.samples, want.samples);
    EXPECT_EQ(got.lost_count, want.lost_count);
    EXPECT_EQ(got.packets_decoded, want.packets_decoded);
    EXPECT_EQ(got.decoded_serial, want.decoded_serial);
    EXPECT_EQ(got.num_wavelengths, want.num_wavelengths);
    EXPECT_EQ(got.last_failure, want.last_failure);
    // The framing state is compared as well as the results, because a reader that stopped in a
    // different state would treat the next bytes differently.
    EXPECT_EQ(got.synced, want.synced);
    EXPECT_EQ(got.sync_state, want.sync_state);
    EXPECT_EQ(got.packet_start, want.packet_start);
    EXPECT_EQ(got.next_sync, want.next_sync);
    EXPECT_EQ(got.received.to_vector(), want.received.to_vector());
    ASSERT_EQ(got.packets.size(), want.packets.size());
    for (std::size_t i = 0; i < got.packets.size(); ++i) {
        EXPECT_EQ(got.packets[i].time_stamp, want.packets[i].time_stamp) << "packet " << i;
        EXPECT_EQ(got.packets[i].checksum, want.packets[i].checksum) << "packet " << i;
        EXPECT_EQ(got.packets[i].a_sig, want.packets[i].a_sig) << "packet " << i;
        EXPECT_EQ(got.packets[i].c_ref, want.packets[i].c_ref) << "packet " << i;
    }
}

// A whole stream decoded at once, framed in pieces side by side, leaves the reader as feeding
// it and ending it does, however it is cut into pieces and on however many threads: with every
// fault of the simulated meter, with false syncs written over it (each piece then starts out of
// step), with a run of sync patterns, and cut off at either end. Bytes fed afterwards carry on
// from where it stopped, as they would after feeding.
TEST(VxhReader, AWholeStreamDecodedAtOnceIsTheStreamFed) {
    TempDir dir;
    const std::string dev = dir.write("m.dev", vxh_dev_text());
    vxh_reader meter;
    meter.load_devfile(dev);
    // Makes a repeatable stream of at least the given size with six kinds of fault at 3 percent
    // each. It uses the device file of meter, which therefore has to be loaded first.
    auto simulated = [&](std::uint32_t seed, std::size_t bytes) {
        SimOptions options;
        options.seed = seed;
        options.faults.noise = options.faults.bad_checksum = options.faults.bad_pad = 0.03;
        options.faults.truncate = options.faults.wrong_count = options.faults.drop = 0.03;
        options.keep_truth = false;
        MeterSimulator sim(*meter.device, options);
        Bytes stream;
        while (stream.size() < bytes) sim.next_packet(stream);
        return stream;
    };
    std::mt19937 rng(5);
    Bytes false_syncs = simulated(12, 200'000);
    for (int k = 0; k < 3000; ++k) {
        // Leaving four bytes at the end keeps the pattern inside the buffer. The patterns fall
        // anywhere, so they may also damage real headers and checksums.
        const std::size_t at = rng() % (false_syncs.size() - 4);
        std::copy_n(std::array<std::uint8_t, 4>{0xFF, 0x00, 0xFF, 0x00}.begin(), 4, false_syncs.begin() + at);
    }
    Bytes pattern_run = simulated(13, 100'000);
    // Each insertion at the same place pushes the earlier ones to the right, so the bytes end up
    // in reverse: the run starts with 00 and ends with FF. Its 6000 bytes alternate throughout,
    // and a sync seems to start at every second one.
    for (std::size_t i = 0; i < 6000; ++i) pattern_run.insert(pattern_run.begin() + 50'000, i % 2 ? 0x00 : 0xFF);
    const Bytes faults = simulated(11, 200'000);
    const Bytes more = encode_all(three_vxh_packets());
    VxhPacket other_count;
    // With a count of 7 the packet would need 35 + 56 = 91 bytes, but from its start only 59 + 5 =
    // 64 remain in the stream. The end therefore comes while the packet seems incomplete, although
    // a real sync follows it.
    other_count.count_byte = 7;
    const Bytes wrong_count_last = join({more, encode(other_count), {0xFF, 0x00, 0xFF, 0x00, 0x00}});
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::size_t> pieces;  // 0: one a thread, of a megabyte or more
    };
    const std::vector<Case> cases = {
        {"every fault", faults, {1, 2, 7, 64, 1000, faults.size() / 61}},
        {"false syncs", false_syncs, {2, 5, 64, 999}},
        {"a run of sync patterns", pattern_run, {3, 17, 300}},
        {"starting inside a packet", Bytes(faults.begin() + 31, faults.end()), {4, 33}},
        {"ending inside a packet", Bytes(faults.begin(), faults.end() - 20), {4, 33}},
        {"three packets", more, {1, 3, 60, 200}},
        {"a last packet of another count", wrong_count_last, {1, 4}},
        {"megabytes", simulated(14, std::size_t{3} << 20), {0}},
    };
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            vxh_reader fed;
            fed.load_devfile(dev);
            fed.keep_stream = fed.keep_packets = keep;
            feed_in_chunks(fed, c.stream, 4093);
            fed.finish();
            // Makes sure the case reached the decoder at all, by giving a sample or a loss. Two
            // readers that both did nothing would also be equal.
            ASSERT_GT(fed.samples.size() + static_cast<std::size_t>(fed.lost_count), 0u) << c.name;
            for (const std::size_t pieces : c.pieces) {
                for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pieces) + " pieces, " +
                                 std::to_string(threads) + " threads" + (keep ? ", kept" : ""));
                    vxh_reader whole;
                    whole.load_devfile(dev);
                    whole.keep_stream = whole.keep_packets = keep;
                    // Must be set before decode_whole. Some cases ask for more pieces than there
                    // are packets, and 200 pieces of a stream of 177 bytes are more pieces than
                    // bytes.
                    whole.framing_pieces = pieces;
                    whole.decode_whole(c.stream.data(), c.stream.size(), threads);
                    // This comparison has to come before more bytes are fed, since whole is used
                    // again below and its state changes.
                    expect_same_reader(whole, fed);
                    vxh_reader fed_more;
                    fed_more.load_devfile(dev);
                    fed_more.keep_stream = fed_more.keep_packets = keep;
                    feed_in_chunks(fed_more, c.stream, 4093);
                    fed_more.finish();
                    // Both readers have already been finished once. Feeding three more packets
                    // shows that each carries on with the same sync state, positions and counts,
                    // which equal samples alone would not reveal.
                    feed_all(fed_more, more);
                    feed_all(whole, more);
                    fed_more.finish();
                    whole.finish();
                    expect_same_reader(whole, fed_more);
                }
            }
        }
    }
}

// Either meter's first whole packet is found after any lead-in: bytes that cannot start a
// pattern are passed over in bulk, so the search must still stop at every place that can.
TEST(Readers, AStreamNamesItsMeterAfterAnyLeadIn) {
    const std::vector<Bytes> lead_ins = {
        {},           {0x01},       {0x00},       {0xFF},       {0x00, 0xFF}, {0xFF, 0x00, 0xFF},
        {0x05, 0x07, 0x09}, {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0x00}, Bytes(37, 0x5A), Bytes(1001, 0xFF)};
    for (const auto& m : models()) {
        // Comparing with a std::string compares the characters; two const char pointers would
        // compare addresses.
        const bool vxh = m.name == std::string("hyperspectral");
        for (std::size_t k = 0; k < lead_ins.size(); ++k) {
            SCOPED_TRACE(std::string(m.name) + ", lead-in " + std::to_string(k));
            Bytes stream = lead_ins[k];
            stream.insert(stream.end(), m.stream.begin(), m.stream.end());
            // Some lead-ins form a false start together with the first sync. 00 FF before 00 FF 00
            // FF gives a pattern two bytes early, and 00 before FF 00 FF 00 reads as the other
            // model's sync. The search must reject these and still find the real packet.
            const CaptureMeter meter = identify_stream(stream.data(), stream.size());
            EXPECT_EQ(meter.model, vxh ? vx::core::MeterModel::vxh : vx::core::MeterModel::vxn);
            EXPECT_EQ(meter.serial, vxh ? 291 : 123);
            // The packet alone, cut by one byte, names nothing.
            const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(
                                                                 lead_ins[k].size() + (vxh ? 59 : 636) - 1));
            // The bytes left are the lead-in plus 58 of 59 or 635 of 637. The first lacks the pad,
            // the second also the last checksum byte, so neither may be reported as a meter.
            EXPECT_EQ(identify_stream(cut.data(), cut.size()).model, vx::core::MeterModel::unknown);
        }
    }
}

// The checksum's sum, eight bytes at a time, is the plain sum for every length and any bytes,
// the largest packet's worth of FF included.
TEST(Checksum, ByteSumIsThePlainSum) {
    std::mt19937 rng(3);
    Bytes bytes(4200);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // All bytes FF give the largest possible sums, 4200 * 255 = 1071000 at full length. A partial
    // sum held in too few bits would overflow here even if random bytes passed.
    const Bytes ones(4200, 0xFF);
    for (const Bytes* data : std::vector<const Bytes*>{&bytes, &ones}) {
        // The lengths lie around multiples of eight and around 1024, where a loop over blocks
        // hands over to the remainder. 634 is what a nine-wavelength checksum covers, and 2075 is
        // 35 + 8 * 255, a hyperspectral packet with the largest count a byte can hold.
        for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 634u, 1023u, 1024u, 1025u, 2075u, 4200u}) {
            // Starting at 1 and 5 makes the data begin at addresses that are not multiples of
            // eight relative to the first start.
            for (std::size_t from : {0u, 1u, 5u}) {
                // Limits the range to the buffer: 4200 bytes from position 5 become 4195.
                const std::size_t n = std::min(len, data->size() - from);
                EXPECT_EQ(vx::instrument::byte_sum(data->data() + from, n),
                          std::accumulate(data->begin() + static_cast<std::ptrdiff_t>(from),
                                          data->begin() + static_cast<std::ptrdiff_t>(from + n), std::uint32_t{0}))
                    << "length " << n << " from " << from;
            }
        }
    }
}

TEST(ByteRecord, AppendingNeverMovesWhatIsStored) {
    vx::instrument::ByteRecord record;
    Bytes all;
    std::mt19937 rng(5);
    const std::uint8_t* first = nullptr;
    // Pieces of every size from a byte to several chunks.
    for (std::size_t n : {1u, 7u, 4095u, 4097u, 100000u, 3u, 3000000u, 65536u}) {
        Bytes piece(n);
        for (auto& b : piece) b = static_cast<std::uint8_t>(rng());
        record.append(piece.data(), piece.size());
        all.insert(all.end(), piece.begin(), piece.end());
        const std::uint8_t* now = nullptr;
        // Remembers the address of the first piece alone. It must be the same after each append,
        // so what was stored is neither moved nor copied as the record grows.
        record.for_each_piece(0, [&](const std::uint8_t* p, std::size_t) {
            if (!now) now = p;
        });
        if (!first) first = now;
        EXPECT_EQ(now, first) << "after " << all.size() << " bytes";
    }
    EXPECT_EQ(record.size(), all.size());
    EXPECT_GE(record.capacity(), record.size());
    EXPECT_EQ(record.to_vector(), all);
    // Read from any position: the pieces join to the rest of the stream.
    for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{12287},
                             all.size() / 2, all.size() - 1, all.size(), all.size() + 5}) {
        Bytes rest;
        // Reading from the end, or five bytes beyond it, must give no bytes instead of failing,
        // which is why the expected range below limits from to the size.
        record.for_each_piece(from, [&](const std::uint8_t* p, std::size_t n) { rest.insert(rest.end(), p, p + n); });
        EXPECT_EQ(rest, Bytes(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()))
            << "from " << from;
        if (from < all.size()) {
            EXPECT_EQ(record[from], all[from]);
        }
    }
    const auto generation = record.generation();
    record.clear();
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(record.capacity(), 0u);
    // Clearing has to change the generation. A user who remembers how far it has read can then
    // notice the clear, which the size alone would not show once the record has grown again.
    EXPECT_NE(record.generation(), generation);
}

// A scheduled save empties the record; by the next write it may hold more than was written
// before the clear. Every byte must reach the capture once, in order.
TEST(RecoveryCaptureFile, BytesAfterAClearAreWrittenWholeHoweverManyCame) {
    TempDir dir;
    RecoveryCapture capture;
    capture.open(dir.path("recovery"), "m.dev", 1700000000);
    vx::instrument::ByteRecord record;
    Bytes sent;
    auto add = [&](std::size_t n, std::uint8_t first) {
        Bytes b(n);
        // Fills with rising values that wrap from 255 to 0, so a missing, repeated or misplaced
        // stretch would change the content and not just the length.
        std::iota(b.begin(), b.end(), first);
        record.append(b.data(), b.size());
        sent.insert(sent.end(), b.begin(), b.end());
    };
    add(100, 0);
    capture.write_new(record);
    add(50, 100);
    capture.write_new(record);
    record.clear();
    add(5000, 7);  // more than was written before the clear
    // 150 bytes were written before the clear and the record now holds 5000. A writer that went by
    // size alone would skip the first 150 of them; the capture must gain all 5000.
    capture.write_new(record);
    record.clear();
    add(20, 9);  // fewer
    capture.write_new(record);
    capture.write_new(record);  // nothing new
    const std::string path = capture.path();
    // The file is read while the capture is still open, so write_new must have passed its bytes on
    // by the time it returns. The total is 100 + 50 + 5000 + 20 = 5170 bytes.
    const std::string written = vxtest::read_file(path);
    EXPECT_EQ(Bytes(written.begin(), written.end()), sent);
}

// Opening a missing file does not throw in the constructor. The failure shows as an empty source
// that is already at its end, and as false from close.
TEST(Readers, ACaptureThatCannotBeOpenedReadsAsEmpty) {
    TempDir dir;
    vx::instrument::CaptureFile file(dir.path("absent.bin"));
    EXPECT_TRUE(file.at_end());
    EXPECT_EQ(file.size(), 0u);
    std::uint8_t buf[8];
    EXPECT_EQ(file.read(buf, sizeof buf), 0u);
    EXPECT_FALSE(file.close());
}

TEST(Readers, StartOnAPortThatCannotOpenFails) {
    for (const auto& m : models()) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        auto r = m.make();
        r->load_devfile(dir.write("m.dev", m.dev_text));
        // Points port 97 at a path that does not exist, so opening it fails on any machine
        // whatever ports it has.
        Serial::map_port(97, dir.path("not-a-port"));
        r->set_port_opener(meter_ports());
        r->set_port(97);
        EXPECT_THAT([&] { r->start(); },
                    ThrowsMessage<vx::Error>(StartsWith("Could Not Open COM97")));
        Serial::map_port(97, "");

        // A reader given no way to open ports has only the simulated meter.
        auto bare = m.make();
        bare->load_devfile(dir.write("m.dev", m.dev_text));
        // No opener was set on this reader, so starting on port 3 must end in the same kind of
        // error as a port that fails to open.
        bare->set_port(3);
        EXPECT_THAT([&] { bare->start(); },
                    ThrowsMessage<vx::Error>(StartsWith("Could Not Open COM3\n")));
    }
}

}  // namespace
