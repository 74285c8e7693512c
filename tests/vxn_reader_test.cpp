// The nine-wavelength reader: its header fields, framing and calibration.
#include "reader_support.h"

namespace {

using namespace readertest;

TEST(VxnDecoder, TenCalibratedSamplesInAscendingWavelengthOrder) {
    VxnFixture f;
    // The fixture's device file is in place before any bytes are fed, because each count is turned
    // into a calibrated value while its packet is decoded. One packet holds ten groups, and each
    // group becomes one sample.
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
        // The last argument says whether the temperature term is part of the expected value. It is
        // true here because the packet's internal counts give a finite temperature. The zero-count
        // test passes false.
        expect_calibrated(f.reader.samples[g], p, g, true);
    }
    EXPECT_EQ(f.labels.internal, "Internal Temp: " + vx::fmt_f(vxn_temperature(450), 1));
    EXPECT_TRUE(std::isnan(f.reader.packets.back().ext_temp));
    // An empty label could also mean that nobody wrote it, so the write count on the next line
    // proves the blank text was set, and set once for the packet, not once per sample.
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
    // Each ratio is what the logarithm should see after the input rules. A reference of 0 is
    // replaced by 100, so 50 / 100 gives 0.5. A signal of 0 would give a ratio of 0, whose
    // logarithm is infinite, so the ratio is held at 0.0005. In the last case only the low 16 bits
    // count, so 25000 / 50000 gives 0.5 whatever the top byte holds.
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
        const std::size_t ka = a_channel(3);
        p.references[ka] = c.ref;
        // The reference is stored once per packet but the signal once per group, so all ten groups
        // must be changed for every sample to show the same value.
        for (auto& group : p.signals) group[ka] = c.sig;
        feed_all(f.reader, encode(p));
        ASSERT_EQ(f.reader.samples.size(), 10u);
        const double t = vxn_temperature(p.int_counts);
        // The sum is the channel's offset, less ln(ratio) / 0.25, plus the temperature adjustment
        // 2t + 5. For a ratio of 0.5 the middle term adds about 2.77, and at the floor of 0.0005
        // it adds about 30.4.
        const double expected = 0.1 + 0.01 * 5 - std::log(c.ratio) / 0.25 + (2 * t + 5);
        for (const auto& s : f.reader.samples) EXPECT_NEAR(s.a[3], expected, 1e-9);
        // ln(1) is exactly 0, so the logarithm term drops out and the result must equal offset
        // plus adjustment to the last bit. The other ratios need the tolerance above.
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
    // The samples are still delivered when the temperature is unusable: the adjustment is left
    // out, so no infinity or NaN spreads into them, and the label shows n/a.
    expect_calibrated(f.reader.samples[0], cold, 0, false);
    EXPECT_EQ(f.labels.internal, "Internal Temp: n/a");
    // Later packets are not held up.
    feed_all(f.reader, encode(next));
    ASSERT_EQ(f.reader.samples.size(), 20u);
    // Sample 10 is group 0 of the second packet. Compensation is back, so the bad temperature of
    // one packet is not carried into the next.
    expect_calibrated(f.reader.samples[10], next, 0, true);
    EXPECT_EQ(f.labels.internal, "Internal Temp: " + vx::fmt_f(vxn_temperature(450), 1));
}

TEST(VxnDecoder, TimeAxis) {
    struct Case {
        const char* name;
        // One array per packet and one counter per group. A counter step is 10 ms.
        std::vector<std::array<std::uint16_t, 10>> counters;
        std::vector<std::pair<std::size_t, double>> times;  // sample, milliseconds
        std::int32_t group2_time;                           // of the first packet
        const char* label;
    };
    // Times are relative to the first group decoded: (200 - 100) * 10 = 1000 ms. In the wrap case
    // the expected times add 40 + 65535 counts to the counters after the drop, so sample 10 is
    // 655850 - 649100 = 6750 ms and sample 19 is 7650 ms, which is also what the label shows.
    // Sample 9, before the drop, is (65000 - 64910) * 10 = 900 ms.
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

TEST(VxnFraming, HeaderFields) {
    struct Case {
        std::array<std::uint8_t, 3> bcd;
        long device_serial;
        std::int32_t serial;
        const char* label;
    };
    // The serial's bytes come lowest pair of digits first, two decimal digits to a byte: 21 43 65
    // reads as 21 + 43 * 100 + 65 * 10000 = 654321. The label pads to three digits, as in vxn005,
    // and names the device file's serial only when the two differ.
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
        // Of 0xFF2710 only the low 16 bits are kept, and 0x2710 is 10000.
        EXPECT_EQ(f.reader.packets.back().signals[0], 10000);
        EXPECT_TRUE(f.reader.packets[0].signals.empty());
        EXPECT_EQ(f.reader.packets[0].record_length, 634);
        EXPECT_EQ(f.reader.packets[0].vxn_header_words[1], 0x1212);
        EXPECT_EQ(f.reader.packets[0].header_byte7, 0x1616);
        EXPECT_TRUE(f.reader.current_packet.signals.empty());
    }
}

TEST(VxnFraming, HeaderFailures) {
    struct Case {
        const char* name;
        std::function<void(VxnPacket&)> spoil;
        const char* message;
        int mode;
    };
    // The two refusals leave the reader in different modes: a wrong length puts it back to 0, the
    // mode it also has after a clear, while a foreign marker leaves it at 1.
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
        const Bytes stream = join({encode(p), encode(vxn_packet(1100, 2))});
        EXPECT_THAT([&] { feed_all(f.reader, stream); },
                    ThrowsMessage<vx::Error>(StrEq(c.message)));
        EXPECT_EQ(f.reader.mode, c.mode);
        EXPECT_EQ(f.reader.decoded_serial, -1);
        // The second packet is whole and valid, yet the call that throws decodes none of it. It
        // stays buffered along with the refused bytes.
        EXPECT_EQ(f.reader.received.size(), stream.size());  // the bytes stay
        EXPECT_TRUE(f.reader.samples.empty());
    }
}

TEST(VxnFraming, RecoversAfterAWrongRecordLength) {
    VxnFixture f;
    VxnPacket bad = vxn_packet(100);
    bad.record_length = 633;
    const Bytes stream = join({encode(bad), encode(vxn_packet(1100, 2)), encode(vxn_packet(2100, 3))});
    EXPECT_THROW(feed_all(f.reader, stream), vx::Error);
    EXPECT_TRUE(f.reader.samples.empty());
    // The next call goes on with the packets after the bad one.
    feed_all(f.reader, encode(vxn_packet(3100, 4)));
    // Thirty samples are the two good packets that were buffered behind the bad one plus the
    // packet fed now.
    ASSERT_EQ(f.reader.samples.size(), 30u);
    EXPECT_EQ(f.reader.packets[0].sample_times[0], 0);
    // The refused packet does not set the time origin. Time starts at counter 1100, so the packet
    // at 2100 begins at (2100 - 1100) * 10 = 10000 ms.
    EXPECT_EQ(f.reader.samples[10].time_ms, 10000);
}

TEST(VxnFraming, ResultDoesNotDependOnHowTheStreamIsCut) {
    // Packet i starts at counter 100 + 1000 * i, so neighbouring packets lie 10000 ms apart
    // whichever one is decoded first.
    auto packet_bytes = [](int i) { return encode(vxn_packet(static_cast<std::uint16_t>(100 + 1000 * i), static_cast<std::uint32_t>(i + 1))); };
    auto bad_checksum = [] {
        VxnPacket p = vxn_packet(9000, 42);
        p.checksum_error = 1;
        return encode(p);
    };
    auto missing_byte = [&] {
        Bytes b = packet_bytes(7);
        // With one byte gone, everything after it sits one place early, so the reader has to find
        // the start of the next packet without losing that packet too.
        b.erase(b.begin() + 300);
        return b;
    };
    auto cut_short = [](Bytes b) {
        b.pop_back();
        return b;
    };
    struct Case {
        const char* name;
        Bytes stream;
        std::size_t samples;
        double first_time;  // of the second decoded packet
    };
    // Only whole, valid packets count, ten samples each. A dropped packet must neither add samples
    // nor move the time origin, so the first good packet after it still starts at 0.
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
        EXPECT_EQ(f.reader.samples[10].time_ms, c.first_time);
        // The sizes run from single bytes to more than the 634 of a record length, so cuts fall
        // inside packets as well as across their boundaries.
        for (std::size_t chunk = 1; chunk <= 700; ++chunk) {
            // A new reader for each size, since buffered bytes, samples and the time origin all
            // persist between feeds. It needs the same device file as the reference reader for the
            // values to match.
            vxn_reader r;
            r.load_devfile(f.dir.path("vxn.dev"));
            feed_in_chunks(r, c.stream, chunk);
            // The counts are compared first, and the loop stops at the first size that differs,
            // which keeps one fault from being reported hundreds of times.
            if (r.samples.size() != c.samples) {
                ADD_FAILURE() << "chunk " << chunk << " decoded " << r.samples.size();
                break;
            }
            expect_same_samples(r.samples, f.reader.samples);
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
    // The first 1000 bytes hold the first packet whole and only part of the second.
    feed_all(f.reader, Bytes(first.begin(), first.begin() + 1000));
    ASSERT_EQ(f.reader.samples.size(), 10u);
    f.reader.clear_received();
    EXPECT_TRUE(f.reader.samples.empty());
    EXPECT_TRUE(f.reader.packets.empty());
    EXPECT_TRUE(f.reader.received.empty());
    EXPECT_EQ(f.reader.mode, 0);
    EXPECT_EQ(f.reader.read_pos, 0u);
    EXPECT_EQ(f.reader.group_count, 0);
    // The rest of the second packet arrives without its beginning, which the clear threw away, so
    // it yields nothing. The three packets after it give the 30 samples.
    feed_all(f.reader, join({Bytes(first.begin() + 1000, first.end()), encode(vxn_packet(30000, 3)),
                             encode(vxn_packet(31000, 4)), encode(vxn_packet(32000, 5))}));
    ASSERT_EQ(f.reader.samples.size(), 30u);
    // The first packet after the clear starts the run's time axis.
    EXPECT_EQ(f.reader.time_ref, 300000u);
    EXPECT_EQ(f.reader.samples[0].time_ms, 0);
    EXPECT_EQ(f.reader.samples[10].time_ms, 10000);
}


}  // namespace
