#pragma once
// Shared by the fuzz targets: a temporary folder per process (some readers take paths), the
// checks every target makes after an input, and the meters whose device files the stream
// targets and the corpus generator agree on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "synth.h"
#include "vxh_data.h"

// Each reader of files has two targets built from one source: a deep one (VXFUZZ_DEEP 1, the
// default), which runs a whole session on every input, and a fast one (VXFUZZ_DEEP 0), which
// only reads and checks what was read, so that it gets through many more inputs.
#ifndef VXFUZZ_DEEP
#define VXFUZZ_DEEP 1
#endif

namespace vxfuzz {

inline constexpr bool deep = VXFUZZ_DEEP != 0;

// Stops the run with the text when a check fails, so libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);
inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A folder of this process, removed at exit.
const std::string& temp_dir();
// Writes bytes to name in that folder and gives the path.
std::string write_file(const std::string& name, const std::uint8_t* data, std::size_t size);
std::string write_file(const std::string& name, std::string_view text);

// Meters of the stream targets: few wavelengths make short packets, so more of them fit in
// an input.
vx::synth::Meter stream_vxh_meter();
vx::synth::Meter stream_vxn_meter();

// Chunk sizes from the front of an input: byte 0 gives how many size bytes follow (1 to 8);
// each size byte gives 1 to 128 bytes, or 16 times that with its top bit set. The rest of the
// input is the stream. Used by the corpus generator to write seeds the same way.
struct Chunked {
    std::vector<std::size_t> sizes;
    const std::uint8_t* stream = nullptr;
    std::size_t stream_size = 0;
};
Chunked split_chunks(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> chunk_prefix(const std::vector<std::uint8_t>& size_bytes);

// The same values bit for bit: a NaN equals only the same NaN. One comparison of the memory
// rather than one per value, which coverage instrumentation makes costly.
bool identical(vx::core::SampleValues<const double> x, vx::core::SampleValues<const double> y);
bool identical(const std::vector<double>& x, const std::vector<double>& y);
bool identical(vx::core::SampleView x, vx::core::SampleView y);

// samples, onboard_per_sample and ctd_per_sample stay index for index: each per-sample list
// is empty or as long as samples.
void check_per_sample(const VXH_Data& d, const char* when);

// corrected_series equals correct_one_line bit for bit, under several correction settings
// (constant, onboard and CTD sources; baseline, proportional and fractional scattering; the
// water blank when one is loaded). Either may refuse with vx::Error; only values both give
// are compared. The settings are put back afterwards.
void check_corrections(VXH_Data& d);

// Fills the CTD records of a data set from a fixed profile, merges them and checks the merge.
void merge_fixed_ctd(VXH_Data& d);
// After merge_ctd: every sample has a record at its time; when the sample times and the CTD
// times both ascend, it is the nearest record in time.
void check_merge(const VXH_Data& d);

}  // namespace vxfuzz
