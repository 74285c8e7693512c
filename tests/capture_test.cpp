// What a reader keeps of the stream: the binary capture, the byte record and the recovery capture.
#include "reader_support.h"

#if defined(__unix__)
#include <sys/stat.h>
#endif

namespace {

using namespace readertest;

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

        EXPECT_THAT([&] { r->save_binary(dir.path("no-such-folder/run.bin")); },
                    ThrowsMessage<vx::Error>(StrEq("Unable to open file for saving.\n" + dir.path("no-such-folder/run.bin") +
                                                   ": No such file or directory")));
    }
}

// The checksum's sum, eight bytes at a time, is the plain sum for every length and any bytes,
// the largest packet's worth of FF included.
TEST(Checksum, ByteSumIsThePlainSum) {
    std::mt19937 rng(3);
    Bytes bytes(4200);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const Bytes ones(4200, 0xFF);
    for (const Bytes* data : std::vector<const Bytes*>{&bytes, &ones}) {
        for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 634u, 1023u, 1024u, 1025u, 2075u, 4200u}) {
            for (std::size_t from : {0u, 1u, 5u}) {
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
    capture.write_new(record);
    record.clear();
    add(20, 9);  // fewer
    capture.write_new(record);
    capture.write_new(record);  // nothing new
    const std::string path = capture.path();
    const std::string written = vxtest::read_file(path);
    EXPECT_EQ(Bytes(written.begin(), written.end()), sent);
}

// The record forgets what the recovery capture holds and reads it back from there: from any
// position, after a clear and a second generation of the stream, once the capture was moved, and
// after its clean end removed it.
TEST(RecoveryCaptureFile, TheRecordReadsWhatItForgotBackFromTheCapture) {
    TempDir dir;
    RecoveryCapture capture;
    capture.open(dir.path("recovery"), "m.dev", 1700000000);
    vx::instrument::ByteRecord record;
    std::mt19937 rng(11);
    Bytes sent;
    auto add = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        record.append(b.data(), b.size());
        sent.insert(sent.end(), b.begin(), b.end());
    };
    const auto expect_whole = [&](const char* when) {
        EXPECT_EQ(record.size(), sent.size()) << when;
        for (std::size_t from : {std::size_t{0}, std::size_t{3}, std::size_t{4096}, sent.size() / 3, sent.size() - 1}) {
            Bytes rest;
            record.for_each_piece(from, [&](const std::uint8_t* p, std::size_t n) { rest.insert(rest.end(), p, p + n); });
            EXPECT_EQ(rest, Bytes(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end())) << when << " from " << from;
            EXPECT_EQ(record[from], sent[from]) << when;
        }
    };
    add(100);
    capture.write_new(record);
    record.clear();
    sent.clear();
    for (int k = 0; k < 12; ++k) {
        add(400000);
        capture.write_new(record);
        record.archive_before(record.size(), capture.archive());
    }
    EXPECT_LT(record.held(), std::size_t{2} << 20);
    EXPECT_LE(record.capacity(), std::size_t{2} << 20);
    expect_whole("forgotten");
    capture.move_to(dir.path("run.recovery.bin"));
    add(1000);
    capture.write_new(record);
    record.archive_before(record.size(), capture.archive());
    expect_whole("moved");
    capture.finish();
    EXPECT_FALSE(std::filesystem::exists(dir.path("run.recovery.bin")));
    expect_whole("after the capture's end");
    record.clear();
    EXPECT_EQ(record.held(), 0u);
    EXPECT_TRUE(record.to_vector().empty());
}

// A false sync in a nine-wavelength capture (its record length wrong) costs one record, as in
// a live run: the search resumes right after it, and every good packet of the capture decodes,
// whether the capture is fed in chunks or decoded whole.
// Moved beside the raw text file, the capture replaces a file already at that name and goes on
// there, its marker naming it; a move that cannot be made keeps it where it was, still written.
TEST(RecoveryCaptureFile, AMoveReplacesWhatIsThereOrLeavesTheCaptureGoingWhereItWas) {
    TempDir dir;
    RecoveryCapture capture;
    capture.open(dir.path("recovery"), "m.dev", 1700000000);
    vx::instrument::ByteRecord record;
    Bytes sent;
    auto add = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<std::uint8_t>(sent.size() * 7 + 3);
            record.append(&b, 1);
            sent.push_back(b);
        }
        capture.write_new(record);
    };
    const auto marker_names = [&](const std::string& path) {
        const auto pending = RecoveryCapture::find_pending(dir.path("recovery"));
        return pending.size() == 1 && pending[0].capture == path;
    };
    add(5000);
    const std::string first = capture.path();

    // Nowhere to go: it stays and takes the next bytes.
    EXPECT_THROW(capture.move_to(dir.path("no-such-folder/run.recovery.bin")), vx::Error);
    EXPECT_TRUE(capture.active());
    EXPECT_EQ(capture.path(), first);
    add(300);
    EXPECT_EQ(vxtest::read_file(first), std::string(sent.begin(), sent.end()));
    EXPECT_TRUE(marker_names(first));

    const std::string beside = dir.write("run.recovery.bin", std::string(20000, 'x'));
    capture.move_to(beside);
    EXPECT_EQ(capture.path(), beside);
    EXPECT_FALSE(std::filesystem::exists(first));
    add(700);
    EXPECT_EQ(vxtest::read_file(beside), std::string(sent.begin(), sent.end()));
    EXPECT_TRUE(marker_names(beside));
    capture.finish();
}

TEST(NineWavelengthReplay, AFalseSyncCostsOneRecordAndTheGoodPacketsAllDecode) {
    TempDir dir;
    const std::string dev = dir.write("vxn.dev", vxn_dev_text());
    std::vector<Bytes> packets;
    for (int i = 0; i < 20; ++i)
        packets.push_back(encode(vxn_packet(static_cast<std::uint16_t>(100 + 1000 * i), static_cast<std::uint32_t>(i + 1))));
    const std::string clean_path = dir.path("clean.bin");
    {
        const Bytes all = join(packets);
        std::ofstream(clean_path, std::ios::binary).write(reinterpret_cast<const char*>(all.data()),
                                                          static_cast<std::streamsize>(all.size()));
    }
    VXH_Data clean;
    std::unique_ptr<parent_reader> clean_reader;
    ASSERT_EQ(replay_capture(clean_path, dev, clean, clean_reader).samples, 200u);

    struct Case {
        const char* name;
        Bytes extra;
        std::size_t before;  // the packet it comes before
    } cases[] = {
        {"between packets", {0x00, 0xFF, 0x00, 0xFF, 0x10, 0x00, 0x11, 0x22, 0x33}, 7},
        {"glued to a true sync", {0x00, 0xFF, 0x00, 0xFF}, 7},
        {"at the start", {0x00, 0xFF, 0x00, 0xFF, 0x7B, 0x02, 0x00}, 0},
    };
    for (const Case& c : cases) {
        for (bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", decoded whole" : ", fed in chunks"));
            std::vector<Bytes> parts = packets;
            parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(c.before), c.extra);
            const Bytes stream = join(parts);
            const std::string path = dir.path("faulted.bin");
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                        static_cast<std::streamsize>(stream.size()));
            VXH_Data d;
            std::unique_ptr<parent_reader> reader;
            const ReplayResult r = replay_capture(path, dev, d, reader, {}, whole);
            EXPECT_EQ(r.samples, 200u);
            EXPECT_EQ(r.lost, 1);
            ASSERT_EQ(d.samples.size(), clean.samples.size());
            for (std::size_t i = 0; i < d.samples.size(); ++i) {
                EXPECT_EQ(d.samples[i].time_ms, clean.samples[i].time_ms) << i;
                EXPECT_EQ(d.samples[i].a[3], clean.samples[i].a[3]) << i;
                EXPECT_EQ(d.samples[i].c[8], clean.samples[i].c[8]) << i;
            }
        }
    }
}

#if defined(__unix__)
// A named pipe as a capture is refused at once, with what it is: it would hold the replay for good.
TEST(NineWavelengthReplay, APipeAsCaptureIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string dev = dir.write("vxn.dev", vxn_dev_text());
    const std::string fifo = dir.path("stream.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    VXH_Data d;
    std::unique_ptr<parent_reader> reader;
    EXPECT_THAT([&] { replay_capture(fifo, dev, d, reader); },
                ThrowsMessage<vx::Error>(StrEq("Unable to read binary file.  Do you have the right devfile specified?\n" +
                                               fifo + ": is a named pipe, not a regular file")));
}
#endif

// Data of the simulated meter say so wherever they go: its stream carries the mark, so the
// recovery capture of a run, a capture reopened later and the files written from them all do;
// the same packets from a real meter carry none.
TEST(SimulatedMark, TravelsThroughRecoveryAndReopenedCaptures) {
    for (const auto& m : models()) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const std::string dev_path = dir.write("m.dev", m.dev_text);
        devfile dev;
        dev.load(dev_path);
        ManualClock time;
        auto reader = m.make();
        reader->load_devfile(dev_path);
        reader->start(std::make_unique<vx::instrument::SimulatedMeter>(dev, time.clock()));
        RecoveryCapture recovery;
        recovery.open(dir.path("recovery"), dev_path, 1700000000);
        for (int tick = 0; tick < 30; ++tick) {
            time.seconds += 0.5;
            while (reader->poll(4096) > 0) {
            }
            recovery.write_new(reader->received);
        }
        ASSERT_GT(reader->samples.size(), 10u);
        const std::string stream = vxtest::read_file(recovery.path());
        const std::string lead_in = vx::instrument::simulated_lead_in;
        const std::string real = dir.path("real.bin");
        ASSERT_EQ(stream.rfind(lead_in, 0), 0u);
        dir.write("real.bin", stream.substr(lead_in.size()));

        for (const auto& [capture, simulated] : {std::pair{recovery.path(), true}, std::pair{real, false}}) {
            SCOPED_TRACE(capture);
            VXH_Data d;
            std::unique_ptr<parent_reader> replayed;
            replay_capture(capture, dev_path, d, replayed);
            EXPECT_GE(d.samples.size(), reader->samples.size());
            EXPECT_EQ(d.simulated, simulated);
            const std::string raw = dir.path("raw.txt"), processed = dir.path("processed.dat");
            d.save_raw_text(raw);
            d.write_processed(processed, false, false);
            for (const std::string& f : {raw, processed}) {
                const std::string text = vxtest::read_file(f);
                EXPECT_EQ(text.find(VXH_Data::simulated_mark) != std::string::npos, simulated) << f;
                VXH_Data back;
                back.load(f, false);
                EXPECT_EQ(back.simulated, simulated) << f;
            }
        }
    }
}

TEST(Readers, ACaptureThatCannotBeOpenedReadsAsEmpty) {
    TempDir dir;
    vx::instrument::CaptureFile file(dir.path("absent.bin"));
    EXPECT_TRUE(file.at_end());
    EXPECT_EQ(file.size(), 0u);
    std::uint8_t buf[8];
    EXPECT_EQ(file.read(buf, sizeof buf), 0u);
    EXPECT_FALSE(file.close());
}


}  // namespace
