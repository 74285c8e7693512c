// Writes the seed corpus of every fuzz target: short files made by the project's generators,
// the simulated meter's streams, and the examples cut down to a few data lines.
// Usage: make_fuzz_corpus EXAMPLES_DIR CORPUS_DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "devfile.h"
#include "error.h"
#include "fuzz_support.h"
#include "simulator.h"
#include "synth.h"
#include "vxh_data.h"

namespace fs = std::filesystem;

namespace {

// Must be set before a seed function runs, because put builds each path from it; main does so
// right after reading the arguments.
fs::path out_root;

// Binary mode keeps line endings and zero bytes as they are, so a seed holds exactly the bytes of
// its source.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw vx::Error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The other build of each target's source starts from the same seeds.
std::string twin_of(const std::string& target) {
    // Searched in one direction only: seeds are put under the left name and the right one is found
    // from it. A target missing from the left column, such as fuzz_sample_list, gives an empty
    // string.
    static const std::pair<const char*, const char*> twins[] = {
        {"fuzz_load_data", "fuzz_read_data"},     {"fuzz_load_water", "fuzz_read_water"},
        {"fuzz_ctd", "fuzz_read_ctd"},            {"fuzz_devfile", "fuzz_read_devfile"},
        {"fuzz_vxh_stream", "fuzz_vxh_replay"},   {"fuzz_vxn_stream", "fuzz_vxn_replay"}};
    for (const auto& [one, other] : twins)
        if (target == one) return other;
    return {};
}

// Writes the seed into the target's folder and again into its twin's, making either folder when
// needed. A file of the same name is overwritten, but seeds left there under other names stay.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    for (const std::string& t : {target, twin_of(target)}) {
        // An empty folder name would drop out of the path and leave the seed directly in out_root.
        if (t.empty()) continue;
        fs::create_directories(out_root / t);
        std::ofstream out(out_root / t / name, std::ios::binary);
        out << bytes;
        if (!out) throw vx::Error("cannot write " + (out_root / t / name).string());
    }
}

void put(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    put(target, name, std::string(bytes.begin(), bytes.end()));
}

// The first `count` lines.
std::string head(const std::string& text, std::size_t count) {
    std::istringstream in(text);
    std::string line, out;
    // getline takes the newline off and each line gets one back, even a last line that had none. A
    // text shorter than count lines is given in full.
    for (std::size_t n = 0; n < count && std::getline(in, line); ++n) out += line + "\n";
    return out;
}

// The lines up to the first that starts with `label`, and `extra` more.
std::string head_after(const std::string& text, const std::string& label, std::size_t extra) {
    std::istringstream in(text);
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        // rfind from position 0 can match only at the start of the line, so a label further along
        // does not count. When no line matches, n ends as the number of lines and head returns the
        // whole text.
        if (line.rfind(label, 0) == 0) break;
    }
    return head(text, n + extra);
}

// Gives the path rather than the text, since processed_from has to load the file itself. The files
// share one temporary folder, so each call uses a name of its own.
std::string generated(const std::string& name, const vx::synth::Meter& m, std::size_t samples, double rate) {
    const std::string path = vxfuzz::temp_dir() + "/" + name;
    vx::synth::write_instrument_file(path, m, vx::synth::Cast{}, samples, rate, 5);
    return path;
}

// Gets a seed in the processed format by loading an instrument file, setting corrections and
// writing the result beside the input. Temperature and salinity come from constants, so the
// corrections need no CTD records and the settings serve with and without with_ctd.
std::string processed_from(const std::string& input, bool with_ctd) {
    VXH_Data d;
    d.load(input, false);
    if (with_ctd) vxfuzz::merge_fixed_ctd(d);
    d.corrections.apply_temp = d.corrections.apply_saln = d.corrections.apply_scat = true;
    d.corrections.temp_source = d.corrections.saln_source = vx::core::EnvSource::constant;
    d.corrections.const_temp = 14.0;
    d.corrections.const_saln = 34.5;
    d.corrections.scat_method = vx::core::ScatMethod::baseline;
    d.data_path = fs::path(input).filename().string();  // the same seed whichever folder made it
    const std::string out = input + ".dat";
    d.write_processed(out, with_ctd, false);
    return read_text(out);
}

// Builds an input in the layout split_chunks reads: the chunk sizes first, then the simulated
// packets. The meter goes through a device file, as in the stream targets, so the simulator works
// from what devfile loads. stream.dev is rewritten by each call, which is harmless because dev has
// finished loading before the next one.
std::vector<std::uint8_t> stream(const vx::synth::Meter& m, const SimFaults& faults, int packets,
                                 const std::vector<std::uint8_t>& chunks, std::uint64_t seed) {
    devfile dev;
    dev.load(vxfuzz::write_file("stream.dev", vx::synth::devfile_text(m)));
    SimOptions opt;
    opt.seed = seed;
    opt.faults = faults;
    MeterSimulator sim(dev, opt);
    std::vector<std::uint8_t> bytes = vxfuzz::chunk_prefix(chunks);
    // Packets are added behind the prefix already in bytes, so the prefix has to be written first.
    for (int i = 0; i < packets; ++i) sim.next_packet(bytes);
    return bytes;
}

// Covers raw and processed files of both meters. The example heads keep everything up to the
// Time(ms) line and only three or four lines after it, enough to reach the sample parser while
// staying short.
void data_seeds(const fs::path& examples) {
    const std::string t = "fuzz_load_data";
    put(t, "vxh_generated.txt", read_text(generated("vxh6.txt", vx::synth::hyperspectral_meter(6), 8, 4.0)));
    put(t, "vxn_generated.txt", read_text(generated("vxn.txt", vx::synth::nine_wavelength_meter(), 8, 10.0)));
    put(t, "cast1_head.txt", head_after(read_text(examples / "cast1.txt"), "Time(ms)", 3));
    put(t, "nine1_head.txt", head_after(read_text(examples / "nine1.txt"), "Time(ms)", 4));
    put(t, "processed_vxh.dat", processed_from(generated("p6.txt", vx::synth::hyperspectral_meter(6), 6, 4.0), true));
    put(t, "processed_vxn.dat", processed_from(generated("p9.txt", vx::synth::nine_wavelength_meter(), 6, 10.0), false));
    // Lines that stop short: without pressure, without temperature, without most values.
    put(t, "vxh_short_lines.txt",
        "Meter output\nVXH meter\n291\n1\ntcal: 21.5 C\n0.1\t0.2\n115200\n0.25\n3\n3\n10\t20\t30\n"
        "C400\tA401\t0\t0.1\t0.2\t0\t0\t0\t0\t0\t0\nC500\tA501\t1\t0.1\t0.2\t0\t0\t0\t0\t0\t0\n"
        "C715\tA716\t2\t0.1\t0.2\t0\t0\t0\t0\t0\t0\n; one\n; two\nTime(ms)\tlabels\n"
        "1000\t0.5\t0.4\t0.3\t0.2\t0.1\t0.05\t15.5\t0\t12.25\n"
        "1250\t0.5\t0.4\t0.3\t0.2\t0.1\t0.05\t15.5\n"
        "1500\t0.5\t0.4\n");
}

// Offers the loader both kinds of source: finished .wcf files and clean water recordings. The last
// seed is a processed data file, a third layout for the same target.
void water_seeds(const fs::path& examples) {
    const std::string t = "fuzz_load_water";
    put(t, "vxh_water.wcf", read_text(examples / "vxh_water.wcf"));
    put(t, "vxn_water.wcf", read_text(examples / "vxn_water.wcf"));
    const std::string vxh = vxfuzz::temp_dir() + "/clean_vxh.txt", vxn = vxfuzz::temp_dir() + "/clean_vxn.txt";
    vx::synth::write_clean_water_file(vxh, vx::synth::hyperspectral_meter(86), 3, 17.0, 2);
    vx::synth::write_clean_water_file(vxn, vx::synth::nine_wavelength_meter(), 3, 17.0, 2);
    put(t, "clean_water_vxh.txt", read_text(vxh));
    put(t, "clean_water_vxn.txt", read_text(vxn));
    put(t, "processed_vxn.dat", processed_from(generated("w9.txt", vx::synth::nine_wavelength_meter(), 4, 10.0), false));
}

void ctd_seeds(const fs::path& examples) {
    const std::string t = "fuzz_ctd";
    put(t, "cast1_ctd_head.csv", head(read_text(examples / "cast1_ctd.csv"), 30));
    put(t, "nine1_ctd_head.csv", head(read_text(examples / "nine1_ctd.csv"), 30));
    vx::synth::Cast cast;
    // A short cast keeps the generated seed small.
    cast.duration_s = 20;
    const std::string p = vxfuzz::temp_dir() + "/ctd.csv";
    vx::synth::write_ctd_file(p, cast, 1.0, 4);
    put(t, "generated_ctd.csv", read_text(p));
    // Two header lines, then rows that differ in their separators: tabs in the first two, spaces
    // in the third.
    put(t, "tabs_and_header.txt", "Time Pres Temp Cond Saln\nms dbar C S/m psu\n5000\t1.2\t15.1\t4.1\t34.2\n"
                                  "5500\t1.4\t15.0\t4.1\t34.2\n6000 1.6 14.9 4.1 34.3\n");
}

void devfile_seeds(const fs::path& examples) {
    const std::string t = "fuzz_devfile";
    put(t, "vxn_meter.dev", read_text(examples / "vxn_meter.dev"));
    put(t, "vxh_meter_example.dev", read_text(examples / "vxh_meter.dev"));
    put(t, "vxh_8.dev", vx::synth::devfile_text(vx::synth::hyperspectral_meter(8)));
    put(t, "vxh_stream.dev", vx::synth::devfile_text(vxfuzz::stream_vxh_meter()));
    // The smallest temperature table: two wavelengths and a single bin at 20, so each wavelength
    // line ends in two adjustments, one for c and one for a.
    put(t, "vxh_one_bin.dev", "VXH test meter\n0x53000123\n1\ntcal: 21.5 C\n0.01\t0.002\n115200\n0.25\n2\n1\n20\n"
                              "C400\tA401\t0\t0.5\t0.4\t0.001\t0.002\nC410\tA411\t1\t0.6\t0.45\t0.001\t0.002\n; columns\n; end\n");
}

// Each stream call lists size bytes, not sizes. 0xFF has its top bit set and gives 16 x 128 = 2048
// bytes, while {0, 2, 6, 30} gives chunks of 1, 3, 7 and 31 bytes, used in turn, which split the
// sync pattern and the fields at many places.
void stream_seeds() {
    const vx::synth::Meter vxh = vxfuzz::stream_vxh_meter(), vxn = vxfuzz::stream_vxn_meter();
    SimFaults none, mixed, noisy;
    mixed.bad_checksum = 0.2;
    mixed.bad_pad = 0.2;
    mixed.wrong_count = 0.2;
    mixed.drop = 0.1;
    mixed.truncate = 0.1;
    noisy.noise = 0.5;
    // A hyperspectral packet is decoded only once the sync of the next one arrives, so a seed
    // needs at least two packets to give a sample. The nine-wavelength seeds get by with fewer
    // packets, as each holds ten samples.
    put("fuzz_vxh_stream", "clean_whole.bin", stream(vxh, none, 5, {0xFF}, 1));
    put("fuzz_vxh_stream", "clean_small_chunks.bin", stream(vxh, none, 4, {0, 2, 6, 30}, 2));
    put("fuzz_vxh_stream", "faults.bin", stream(vxh, mixed, 8, {12, 0x83}, 3));
    put("fuzz_vxh_stream", "noise.bin", stream(vxh, noisy, 6, {40, 7, 0x81}, 4));
    put("fuzz_vxn_stream", "clean_whole.bin", stream(vxn, none, 2, {0xFF}, 1));
    put("fuzz_vxn_stream", "clean_small_chunks.bin", stream(vxn, none, 2, {0, 12, 55, 0x84}, 2));
    put("fuzz_vxn_stream", "faults.bin", stream(vxn, mixed, 4, {100, 0x90}, 3));
    put("fuzz_vxn_stream", "noise.bin", stream(vxn, noisy, 3, {3, 0xA0}, 4));
    // A record length the reader refuses, then an intact packet.
    std::vector<std::uint8_t> refused = stream(vxn, none, 2, {63}, 5);
    // Index 6 is the first byte after the two prefix bytes (the count and one size byte) and the
    // four sync bytes of the first packet. Another number of chunk sizes in the call above would
    // move it.
    refused[2 + 4] = 0x79;
    put("fuzz_vxn_stream", "refused_length.bin", refused);
}

// The stored count is one less than the samples: "\x09\x00" means 10, so 0-9 ends on the last
// sample and 0-10 goes one past it. The explicit length 2 is needed because a string made from the
// bare literal would stop at its zero byte.
void sample_list_seeds() {
    const std::string t = "fuzz_sample_list";
    // Two bytes of sample count (little-endian, plus one), then the list.
    const std::pair<const char*, std::string> lists[] = {
        {"ranges.txt", std::string("\xFF\x00", 2) + "12,20-29"},
        {"blanks.txt", std::string("\x0F\x00", 2) + " 5 - 5 ,\t0"},
        {"last_sample.txt", std::string("\x09\x00", 2) + "0-9"},
        {"beyond.txt", std::string("\x09\x00", 2) + "0-10"},
        {"backwards.txt", std::string("\xFF\x0F", 2) + "30-20,1"},
        {"empty_item.txt", std::string("\xFF\x0F", 2) + "1,,2"},
    };
    for (const auto& [name, text] : lists) put(t, name, text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_fuzz_corpus EXAMPLES_DIR CORPUS_DIR\n";
        return 2;
    }
    // The first failure ends the run with status 1, and seeds written before it stay on disk.
    // Status 2 is kept for a wrong argument count.
    try {
        const fs::path examples = argv[1];
        out_root = argv[2];
        data_seeds(examples);
        water_seeds(examples);
        ctd_seeds(examples);
        devfile_seeds(examples);
        stream_seeds();
        sample_list_seeds();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
