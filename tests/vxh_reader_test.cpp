// The hyperspectral reader: framing its packets, calibrating them, and the whole stream decoded at once.
#include "reader_support.h"

namespace {

using namespace readertest;

// The matcher carries its progress from byte to byte. A byte that breaks a match is used up, even
// when it is FF, and the search goes on with the byte after it. In FF FF 00 FF 00 the second FF
// ends the first match, so the last two bytes are only half a pattern. Two more bytes, FF 00,
// complete it with its start at index 3.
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
        // All feeds of a case go to one reader, so a half-matched pattern has to survive between
        // calls, and the start is counted from the first byte of the first feed.
        for (const auto& f : c.feeds) feed_all(r, f);
        EXPECT_EQ(r.synced, c.synced);
        if (c.synced) {
            // The start means something only once a pattern was found; the 0 in the rows that
            // expect no sync is a filler and is not compared.
            EXPECT_EQ(r.packet_start, c.start);
        }
        EXPECT_EQ(r.received.to_vector(), join(c.feeds));
    }
}

TEST(VxhFraming, EachPacketDecodesWhenTheNextSyncArrives) {
    // A packet has no end mark that the reader acts on by itself: the sync of the next one
    // triggers its decoding. Three packets therefore give two samples, and packet_start is left at
    // the third, two packet lengths into the stream.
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
    EXPECT_EQ(f.reader.packet_start, 2 * encode(packets[0]).size());
    EXPECT_EQ(f.labels.progress_text, "0 of 2 records lost");
    // The second packet is read back field by field, so that a shifted offset or swapped byte
    // order shows here and not only as an odd calibrated value.
    const packet& p = f.reader.packets[1];
    EXPECT_EQ(p.c_ref, (std::vector<std::uint16_t>{30000, 40000, 500}));
    EXPECT_EQ(p.a_sig, (std::vector<std::uint16_t>{21000, 11000, 300}));
    EXPECT_EQ(p.time_stamp, 1250u);
    EXPECT_EQ(p.wavelength_count, 3);
    EXPECT_EQ(p.header_words[2], 0x1616);

    // However the stream is cut, the same samples come out.
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        // Each chunk length needs a fresh reader with the same device file. As the length runs
        // from 1 to the whole stream, the first cut falls after every byte once, inside syncs,
        // header fields and counts alike.
        vxh_reader r;
        r.load_devfile(f.dir.path("vxh.dev"));
        feed_in_chunks(r, stream, chunk);
        expect_same_samples(r.samples, f.reader.samples);
    }
}

TEST(VxhFraming, SyncPatternsInsideAPacketDoNotCutIt) {
    struct Case {
        const char* name;
        std::function<void(VxhPacket&)> edit;
        std::function<bool(const Bytes&)> has_false_sync;
    };
    // Looks at four bytes from i without a bounds check, so i must leave three more bytes in the
    // packet.
    auto pattern_at = [](const Bytes& b, std::size_t i) {
        return b[i] == 0xFF && b[i + 1] == 0x00 && b[i + 2] == 0xFF && b[i + 3] == 0x00;
    };
    // The offsets used below follow the packet's layout: the time stamp starts at byte 26, the
    // wavelength count is byte 31, and from byte 32 each wavelength takes 8 bytes, the two
    // references first. Wavelength 1 thus begins at 32 + 8 = 40, where c_ref and a_ref of 0xFF00
    // each, high byte first, read FF 00 FF 00.
    const std::vector<Case> cases = {
        {"checksum whose low byte is FF before the pad and the next sync",
         [](VxhPacket& p) {
             // Move the sum until the checksum's low byte is FF.
             for (int v = 0; v < 256; ++v) {
                 p.counts[0].a_sig = static_cast<std::uint16_t>(21000 + v);
                 Bytes b = encode(p);
                 // The last two bytes are the checksum's low byte and the pad. With FF there, the
                 // pad 00 and the next sync's FF 00 make a full pattern that starts two bytes
                 // before the real one.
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
        // Shows that the edit took effect before anything is decoded. The checksum search returns
        // silently if no value gives FF, and a packet without a false sync would let the case pass
        // for nothing.
        ASSERT_TRUE(c.has_false_sync(encode(packets[0])));
        feed_all(f.reader, encode_all(packets));
        EXPECT_EQ(f.reader.lost_count, 0);
        ASSERT_EQ(f.reader.samples.size(), 2u);
        EXPECT_EQ(f.reader.packets[1].time_stamp, packets[1].time_stamp);
        // A cut at a false sync would leave the start somewhere inside a packet, so the exact
        // position is checked along with the sample count.
        EXPECT_EQ(f.reader.packet_start, 2 * encode(packets[0]).size());
    }
}

// Only the first packet is spoiled. The second one's sync ends it, which gives the first set of
// expectations, and the third one's sync ends the second, which must decode normally and leave the
// loss count alone.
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
    // The label's total is the lost packets plus the decoded ones. A wrong checksum adds to
    // neither, hence 0 of 0 and then 0 of 1, while a bad pad gives 1 of 1 and then 1 of 2. A count
    // that disagrees with the device file also sets num_wavelengths to -1 until a matching packet
    // arrives.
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
        // Only the first packet carries 77, so finding it in decoded_serial shows that the second
        // has not been decoded yet.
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

        // Brings the sync that ends the second packet; the third itself stays waiting, so exactly
        // one sample is expected.
        feed_all(f.reader, encode(packets[2]));
        ASSERT_EQ(f.reader.samples.size(), 1u);
        EXPECT_EQ(f.reader.samples[0].time_ms, packets[1].time_stamp);
        EXPECT_EQ(f.reader.lost_count, c.lost);
        EXPECT_EQ(f.reader.num_wavelengths, 3);
        EXPECT_EQ(f.labels.progress_text, c.label_after_second);
    }
}

// Each value is offset - ln(signal / reference) / 0.25 + temperature compensation, with offsets of
// 0.6 for c and 0.45 for a at wavelength 1. For 20000 over 40000, ln 0.5 is about -0.6931, which
// adds 2.7726 and makes c about 3.3726 before compensation.
TEST(VxhDecoder, CalibrationEquations) {
    struct Case {
        const char* name;
        std::uint16_t sig, ref;
        double ratio;  // what the rules make of them
    };
    // The ratio is given as the decoder should see it after its two limits. 1 over 65535 is about
    // 0.000015 and is raised to 0.0005, and 50 over a reference of 0 is taken as 50 over 100, so
    // 0.5.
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
        // The order is c_ref, a_ref, c_sig, a_sig. Both channels get the same pair, so they may
        // differ only by offset and compensation.
        packets[0].counts[1] = {c.ref, c.ref, c.sig, c.sig};
        feed_all(f.reader, join({encode(packets[0]), encode(packets[1])}));
        ASSERT_EQ(f.reader.samples.size(), 1u);
        const auto& s = f.reader.samples[0];
        const devfile& d = *f.reader.device;
        const double t = thermistor(packets[0].int_counts);
        // At this wavelength the device file's tables give t for c and 2t for a. A decoder that
        // mixed up the channels' tables would miss both expectations.
        const double dtc = d.temp_adjustment(false, 1, t), dta = d.temp_adjustment(true, 1, t);
        EXPECT_NEAR(dtc, t, 1e-9);
        EXPECT_NEAR(dta, 2 * t, 1e-9);
        EXPECT_DOUBLE_EQ(s.c[1], 0.6 - std::log(c.ratio) / 0.25 + dtc);
        EXPECT_DOUBLE_EQ(s.a[1], 0.45 - std::log(c.ratio) / 0.25 + dta);
        // Equal counts have equal logarithms, whose difference is exactly 0, so here the result
        // must match to the last bit and no tolerance is allowed.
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
    const devfile& dev;
    // Has to follow the decoder's arithmetic step for step, since results are compared bit for
    // bit. Taking the logarithm of the quotient, or adding the compensation before the
    // subtraction, could change the last bit.
    double value(bool channel_a, std::size_t w, std::uint16_t sig, std::uint16_t ref, double t) const {
        const std::uint32_t r = ref > 0 ? ref : 100u;
        // The product tests for a ratio of at least 0.0005 without dividing: 32 against 64000
        // gives 64000 >= 64000 and takes the logarithms, 31 does not. A signal of 0 fails the test
        // for any r, since r is at least 1, so the logarithm of 0 is never taken.
        const double l = 2000.0 * sig >= r ? std::log(static_cast<double>(sig)) - std::log(static_cast<double>(r))
                                           : std::log(0.0005);
        const double off = channel_a ? dev.a_offsets[w] : dev.c_offsets[w];
        // A temperature that is not finite adds nothing, which keeps NaN and infinity out of the
        // sum and out of the table lookup.
        const double dt = std::isfinite(t) ? dev.temp_adjustment(channel_a, w, t) : 0.0;
        return off - l / dev.path_length + dt;
    }
};

// A hyperspectral meter of n wavelengths with five temperature bins and compensation tables of
// random values.
std::string random_vxh_dev_text(std::size_t n, std::mt19937& rng) {
    // The values themselves need not be known to the tests, as the reference reads them back from
    // the loaded device. Seventeen significant digits are enough to carry a double through text
    // unchanged.
    std::uniform_real_distribution<double> off(-0.5, 1.5), adj(-0.01, 0.01);
    std::string t = "VXH test meter\n0x53000123\n1\ntcal: 21.5 C\n0.01\t0.002\n115200\n0.25\n" + std::to_string(n) +
                    "\n5\n10\t15\t20\t25\t30\n";
    for (std::size_t w = 0; w < n; ++w) {
        t += "C" + std::to_string(400 + 4 * w) + "\tA" + std::to_string(401 + 4 * w) + "\t" + std::to_string(w);
        t += "\t" + vx::fmt_g(off(rng), 17) + "\t" + vx::fmt_g(off(rng), 17);
        // Ten numbers for each wavelength: five temperature bins for each of the two channels.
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
        std::mt19937 rng(cut_short ? 41 : 40);
        const std::size_t n = 24;
        TempDir dir;
        vxh_reader reader;
        reader.load_devfile(dir.write("vxh.dev", random_vxh_dev_text(n, rng)));
        const ReferenceVxh reference{*reader.device};
        std::uniform_int_distribution<int> kind(0, 99), any(0, 65535), small(0, 120), temp_counts(24000, 42000);
        // Favours the edges of the calibration: 8 in 100 counts are 0, 12 lie between 0 and 120, 4
        // are full scale, and the rest are spread over the whole range. That exercises both the
        // reference of 0 and the ratio floor many times.
        auto count = [&] {
            const int k = kind(rng);
            return static_cast<std::uint16_t>(k < 8 ? 0 : k < 20 ? small(rng) : k < 24 ? 65535 : any(rng));
        };
        Bytes stream;
        std::map<std::uint32_t, VxhPacket> intact;  // by time stamp
        for (std::uint32_t i = 0; i < 3000; ++i) {
            VxhPacket p;
            // Every stamp is different, up to 1000 + 250 * 2999 = 750750, so it can serve as the
            // key that leads from a sample back to the packet it came from.
            p.time_stamp = 1000 + 250 * i;
            p.int_counts = static_cast<std::uint16_t>(kind(rng) < 3 ? any(rng) : temp_counts(rng));
            p.ext_counts = static_cast<std::uint16_t>(any(rng));
            p.counts.resize(n);
            for (auto& c : p.counts) c = {count(), count(), count(), count()};
            // One draw picks the fault: 0 to 3 a checksum off by 1 to 4, 4 to 7 a pad of 5 to 8, 8
            // to 10 one wavelength too few. From 11 on the packet is whole, unless the second pass
            // cuts it.
            const int fault = kind(rng);
            bool whole = fault >= 11;
            if (fault < 4) p.checksum_error = 1 + fault;
            else if (fault < 8) p.pad = static_cast<std::uint8_t>(1 + fault);
            else if (fault < 11) p.counts.pop_back();
            Bytes b = encode(p);
            if (cut_short && fault >= 11 && fault < 15) {
                // Takes 1 to 40 bytes off the end, so at least the pad is missing and the packet
                // never counts as intact.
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
            // Pieces of 1 to 3000 bytes, limited to what is left, so that one call may hold part
            // of a packet or many of them.
            const std::size_t len = std::min<std::size_t>(1 + static_cast<std::size_t>(any(rng)) % 3000, stream.size() - at);
            reader.feed(stream.data() + at, static_cast<long>(len));
            at += len;
        }
        // No sync follows the last packet, so the stream has to be ended before samples are
        // counted against intact packets.
        reader.finish();

        if (!cut_short) {
            EXPECT_EQ(reader.samples.size(), intact.size());
        }
        // A packet cut short can take the intact one after it along, so the second pass cannot ask
        // for equality. About 4 in 100 packets are cut, which leaves room below the one tenth
        // allowed here.
        EXPECT_GT(reader.samples.size(), intact.size() * 9 / 10);
        std::size_t mismatched = 0;
        for (const auto s : reader.samples) {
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
                // Comparing bits is stricter than comparing values: it tells 0.0 from -0.0, and it
                // accepts a NaN only when the reference has the same one.
                if (std::bit_cast<std::uint64_t>(s.a[w]) != std::bit_cast<std::uint64_t>(a) ||
                    std::bit_cast<std::uint64_t>(s.c[w]) != std::bit_cast<std::uint64_t>(cv)) {
                    // All mismatches are counted but only the first five are printed, since one
                    // wrong rule could otherwise report thousands of values.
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
        // at() throws if the stamp belongs to a damaged packet, so a packet that should have been
        // refused cannot slip through here.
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
    // The second copy's sync ends the first, so one sample is made with the first device file
    // while the second copy waits undecoded.
    feed_all(reader, join({encode(p), encode(p)}));
    ASSERT_EQ(reader.samples.size(), 1u);
    reader.load_devfile(dir.write("second.dev", random_vxh_dev_text(n, rng)));
    // Built after the second load, because it holds a reference to the device and must read the
    // new values.
    const ReferenceVxh reference{*reader.device};
    // Its sync ends the copy that was waiting. That packet's bytes came in before the reload, yet
    // it must be calibrated with the second file: the tables count at decoding time, not at
    // arrival.
    feed_all(reader, encode(p));
    ASSERT_EQ(reader.samples.size(), 2u) << reader.lost_count << " " << reader.last_failure;
    const double t = thermometry::vxh_internal(p.int_counts);
    for (std::size_t w = 0; w < n; ++w) {
        EXPECT_EQ(reader.samples[1].a[w], reference.value(true, w, 21000, 31000, t)) << w;
        EXPECT_EQ(reader.samples[1].c[w], reference.value(false, w, 20000, 30000, t)) << w;
        // Counts and temperature are the same in both samples, so a difference can only come from
        // the device file. This fails if the old tables are still in use.
        EXPECT_NE(reader.samples[1].a[w], reader.samples[0].a[w]) << w;
    }
}

// The first of three packets, changed, then the second, whose sync ends the first.
void decode_first_of_two(VxhFixture& f, const std::function<void(VxhPacket&)>& change) {
    auto packets = three_vxh_packets();
    change(packets[0]);
    feed_all(f.reader, join({encode(packets[0]), encode(packets[1])}));
}

// The internal temperature is not read directly from the sample. With equal counts the logarithm
// vanishes and c at wavelength 0 is its offset 0.5 plus a compensation equal to t, so subtracting
// 0.5 gives the temperature the decoder used.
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
        decode_first_of_two(f, [&](VxhPacket& p) {
            p.int_counts = c.int_counts;
            p.ext_counts = c.ext_counts;
            p.counts[0] = {30000, 30000, 30000, 30000};
        });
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
    // The Steinhart-Hart equation at the 500 ohm floor, turned from kelvin to Celsius. ln 500 is
    // about 6.2146, the sum about 0.0023389, and the result about 154.4 degrees.
    EXPECT_DOUBLE_EQ(thermistor(0), 1 / (0.00093135 + 0.000221631 * l500 + 1.25741e-07 * l500 * l500 * l500) - 273.15);
    // With counts of 0 only the polynomial's constant term is left.
    EXPECT_DOUBLE_EQ(ext_polynomial(0), 95.8241397);
}

TEST(VxhDecoder, SerialAndTimeStampLabels) {
    struct Case {
        std::uint32_t serial;
        std::uint32_t stamp;
        const char* serial_label;
        const char* stamp_label;
    };
    // The serial is padded to three digits, and the device file's serial is added after a tab only
    // when the two differ. The last row holds the largest 24-bit serial and a stamp beyond the
    // signed 32-bit range, which a signed conversion would show as -16.
    const std::vector<Case> cases = {
        {291, 1000, "vxh291", "Time stamp: 1000"},
        {5, 0, "vxh005\tSerial number of devfile: 291", "Time stamp: 0"},
        {0xFFFFFF, 0xFFFFFFF0u, "vxh16777215\tSerial number of devfile: 291", "Time stamp: 4294967280"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial_label);
        VxhFixture f;
        decode_first_of_two(f, [&](VxhPacket& p) {
            p.serial = c.serial;
            p.time_stamp = c.stamp;
        });
        ASSERT_EQ(f.reader.samples.size(), 1u);  // a serial that differs still decodes
        EXPECT_EQ(f.labels.serial_text, c.serial_label);
        EXPECT_EQ(f.labels.stamp, c.stamp_label);
        EXPECT_EQ(f.reader.samples[0].time_ms, static_cast<double>(c.stamp));
    }
}

TEST(VxhReader, ClearReceivedStartsAfresh) {
    VxhFixture f;
    auto packets = three_vxh_packets();
    packets[0].pad = 1;
    // Leaves something of every kind to clear: one lost packet, one decoded, and a third still
    // waiting for its sync.
    feed_all(f.reader, encode_all(packets));
    feed_all(f.reader, Bytes{0xFF, 0x00});  // half a sync pattern
    ASSERT_EQ(f.reader.lost_count, 1);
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
    // The FF 00 just fed is again half a pattern. Without this second clear, the stream's own
    // first FF 00 would complete it and place the packet start two bytes early.
    f.reader.clear_received();
    feed_all(f.reader, encode_all(three_vxh_packets()));
    ASSERT_EQ(f.reader.samples.size(), 2u);
    EXPECT_EQ(f.reader.samples[0].time_ms, 1000);
}

// A packet cut short leaves the search inside the packet after it. Neither the byte read as its
// count (from the next packet when the cut comes before it) nor a checksum ending in FF just
// before a sync may cost more than that next packet.
TEST(VxhFraming, BackInStepAfterAPacketCutShort) {
    struct Case {
        const char* name;
        std::size_t cut;  // bytes of the second packet that arrive
    };
    // Byte 31 holds the wavelength count. After a cut at 31 the next sync's FF lands there and
    // reads as 255 wavelengths, which would call for 255 * 8 = 2040 bytes of counts. The reader
    // must find its step again long before that many bytes have passed.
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
        // A bare sync at the end, so that the sixth packet is decoded too.
        parts.push_back({0xFF, 0x00, 0xFF, 0x00});
        const Bytes stream = join(parts);

        VxhFixture f;
        feed_all(f.reader, stream);
        // The cut packet is lost and takes the third with it; the rest decode.
        std::vector<double> times;
        for (const auto& s : f.reader.samples) times.push_back(s.time_ms);
        // 1250 was cut and 1500 is the packet after it. Together they add only one to the loss
        // count, as the reader sees them as a single bad packet.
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

// What anything reads of a hyperspectral reader after a stream.
void expect_same_reader(const vxh_reader& got, const vxh_reader& want) {
    // Besides the results, the framing state is compared: sync progress, packet start, next sync
    // and the bytes held. Two readers that agree on these should also treat further bytes alike.
    expect_same_samples(got.samples, want.samples);
    EXPECT_EQ(got.lost_count, want.lost_count);
    EXPECT_EQ(got.packets_decoded, want.packets_decoded);
    EXPECT_EQ(got.decoded_serial, want.decoded_serial);
    EXPECT_EQ(got.num_wavelengths, want.num_wavelengths);
    EXPECT_EQ(got.last_failure, want.last_failure);
    EXPECT_EQ(got.synced, want.synced);
    EXPECT_EQ(got.sync_state, want.sync_state);
    EXPECT_EQ(got.packet_start, want.packet_start);
    EXPECT_EQ(got.next_sync, want.next_sync);
    EXPECT_EQ(got.received.to_vector(), want.received.to_vector());
    // The sizes must agree before the loop, which indexes both lists by the length of the first.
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
    // Builds a stream of at least the given length from whole calls of the simulator. The seed
    // fixes the content, so a failing case can be repeated.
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
        // Stops short of the end by four, so the pattern always fits. 3000 patterns over about
        // 200000 bytes come to roughly one in every 67 bytes.
        const std::size_t at = rng() % (false_syncs.size() - 4);
        std::copy_n(std::array<std::uint8_t, 4>{0xFF, 0x00, 0xFF, 0x00}.begin(), 4, false_syncs.begin() + at);
    }
    Bytes pattern_run = simulated(13, 100'000);
    // Each byte goes in front of the one before it, so the run is built backwards: it reads 00 FF
    // 00 FF and so on, and a sync pattern starts at every second byte except near its end.
    for (std::size_t i = 0; i < 6000; ++i) pattern_run.insert(pattern_run.begin() + 50'000, i % 2 ? 0x00 : 0xFF);
    const Bytes faults = simulated(11, 200'000);
    const Bytes more = encode_all(three_vxh_packets());
    VxhPacket other_count;
    other_count.count_byte = 7;
    // The packet with the differing count comes last and is ended by the sync after it, so the
    // count and failure text it leaves behind are what the comparison sees.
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
            // Makes sure the baseline found something; two readers that both did nothing would
            // otherwise compare as equal.
            ASSERT_GT(fed.samples.size() + static_cast<std::size_t>(fed.lost_count), 0u) << c.name;
            for (const std::size_t pieces : c.pieces) {
                for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pieces) + " pieces, " +
                                 std::to_string(threads) + " threads" + (keep ? ", kept" : ""));
                    vxh_reader whole;
                    whole.load_devfile(dev);
                    whole.keep_stream = whole.keep_packets = keep;
                    whole.framing_pieces = pieces;
                    whole.decode_whole(c.stream.data(), c.stream.size(), threads);
                    expect_same_reader(whole, fed);
                    // The baseline reader serves all piece and thread counts of the case and must
                    // stay as it is, so the further bytes go to a new reader fed the same stream.
                    vxh_reader fed_more;
                    fed_more.load_devfile(dev);
                    fed_more.keep_stream = fed_more.keep_packets = keep;
                    feed_in_chunks(fed_more, c.stream, 4093);
                    fed_more.finish();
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


}  // namespace
