// Both readers on whole streams: the simulated meter on its clock, every fault it makes, any lead-in, failures.
#include "reader_support.h"

namespace {

using namespace readertest;

// The hyperspectral reader passes the loader's texts on; the nine-wavelength reader turns every
// failure into its own text, with what failed on the line after it.
TEST(Readers, DeviceFileFailureTexts) {
    const std::string bins = "VXH meter\n0x53000001\n1\ntcal: 20 C\n0 0\n115200\n0.25\n1\n2\n10\n";
    struct Case {
        std::size_t model;
        const char* content;  // null: no file
        std::string message;  // "PATH" stands for the file's path
    };
    const std::vector<Case> cases = {
        {0, "ABC meter\n", "This file does not seem to be an VXN or VXH devfile."},
        {0, nullptr, "Unable to open devfile.\nPATH: No such file or directory"},
        {0, bins.c_str(), "Number of temperature bins misidentified in devfile."},
        {1, "ABC meter\n", "Unable to open Device File.\nPATH: This file does not seem to be an VXN or VXH devfile."},
        {1, nullptr, "Unable to open Device File.\nPATH: No such file or directory"},
        {1, bins.c_str(), "Unable to open Device File.\nPATH: Number of temperature bins misidentified in devfile."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        auto r = models()[c.model].make();
        std::string path = c.content ? dir.write("m.dev", c.content) : dir.path("absent.dev");
        std::string expected = c.message;
        if (const auto at = expected.find("PATH"); at != std::string::npos) expected.replace(at, 4, path);
        EXPECT_THAT([&] { r->load_devfile(path); }, ThrowsMessage<vx::Error>(StrEq(expected)));
    }
}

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
    // Its stream says what it is before the first packet, which is how a capture keeps the mark.
    const std::string lead_in = vx::instrument::simulated_lead_in;
    EXPECT_EQ(read_all(meter), join({Bytes(lead_in.begin(), lead_in.end()), expected[0]}));
    time.seconds += 2 * interval;
    EXPECT_EQ(read_all(meter), join({expected[1], expected[2]}));

    // Nobody read for days: what waited is bounded, as a driver's queue is.
    time.seconds += 1e6;
    const Bytes backlog = read_all(meter, 4096);
    EXPECT_GT(backlog.size(), 1000 * expected[0].size());
    EXPECT_LT(backlog.size(), (std::size_t{1} << 20) + 2 * expected[0].size());
    EXPECT_TRUE(read_all(meter).empty());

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
                std::ofstream out(path, std::ios::binary);
                out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
            }
            auto r = m.make();
            r->load_devfile(dir.write("m.dev", m.dev_text));
            auto file = std::make_unique<vx::instrument::CaptureFile>(path);
            EXPECT_EQ(file->size(), stream.size());
            const vx::instrument::ByteSource& source = *file;
            r->start(std::move(file));
            std::size_t bytes = 0;
            while (!source.at_end()) bytes += r->poll(7);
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
        ASSERT_GT(whole->samples.size(), 1000u);
        EXPECT_EQ(whole->received.to_vector(), stream);
        if (vxh) {
            EXPECT_GT(whole->lost_count, 0);
        }
        for (const std::size_t chunk : {std::size_t{1000}, std::size_t{4093}, std::size_t{70001}}) {
            for (const bool keep : {true, false}) {
                SCOPED_TRACE("chunk " + std::to_string(chunk) + (keep ? ", bytes kept" : ", bytes not kept"));
                auto r = m.make();
                r->load_devfile(dir.path("m.dev"));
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
                    EXPECT_EQ(static_cast<vxh_reader&>(*r).packet_start,
                              static_cast<vxh_reader&>(*whole).packet_start);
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
        const bool vxh = m.name == std::string("hyperspectral");
        for (std::size_t k = 0; k < lead_ins.size(); ++k) {
            SCOPED_TRACE(std::string(m.name) + ", lead-in " + std::to_string(k));
            Bytes stream = lead_ins[k];
            stream.insert(stream.end(), m.stream.begin(), m.stream.end());
            const CaptureMeter meter = identify_stream(stream.data(), stream.size());
            EXPECT_EQ(meter.model, vxh ? vx::core::MeterModel::vxh : vx::core::MeterModel::vxn);
            EXPECT_EQ(meter.serial, vxh ? 291 : 123);
            // The packet alone, cut by one byte, names nothing.
            const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(
                                                                 lead_ins[k].size() + (vxh ? 59 : 636) - 1));
            EXPECT_EQ(identify_stream(cut.data(), cut.size()).model, vx::core::MeterModel::unknown);
        }
    }
}

TEST(Readers, StartOnAPortThatCannotOpenFails) {
    for (const auto& m : models()) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        auto r = m.make();
        r->load_devfile(dir.write("m.dev", m.dev_text));
        Serial::map_port(97, dir.path("not-a-port"));
        r->set_port_opener(meter_ports());
        r->set_port(97);
        EXPECT_THAT([&] { r->start(); },
                    ThrowsMessage<vx::Error>(StartsWith("Could Not Open COM97")));
        Serial::map_port(97, "");

        // A reader given no way to open ports has only the simulated meter.
        auto bare = m.make();
        bare->load_devfile(dir.write("m.dev", m.dev_text));
        bare->set_port(3);
        EXPECT_THAT([&] { bare->start(); },
                    ThrowsMessage<vx::Error>(StartsWith("Could Not Open COM3\n")));
    }
}


}  // namespace
