// CTD files, read with the default columns and with odd ones, then merged into a small data
// set: every sample gets a record at its time (the nearest one when both time lists ascend, none
// outside the profile)
// and the per-sample lists stay in step; a file the check takes for a CTD file gives records.
// The deep target also checks that the corrections from CTD values agree on both paths.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "error.h"
#include "fuzz_support.h"
#include "vxh_data.h"

using vxfuzz::check;

namespace {

struct Base {
    std::unique_ptr<VXH_Data> data = std::make_unique<VXH_Data>();
    std::vector<CTD_Data::ctd_struct> onboard;
    Base() {
        const std::string file = vxfuzz::temp_dir() + "/base.txt";
        vx::synth::write_instrument_file(file, vx::synth::hyperspectral_meter(8), vx::synth::Cast{}, 30, 1.0, 3);
        data->load(file, false);
        onboard = data->ctd_per_sample.records;
    }
};

Base& base() {
    static Base b;
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const std::string path = vxfuzz::write_file("input.csv", input, size);
    const std::size_t lines = static_cast<std::size_t>(std::count(input, input + size, '\n')) + 1;

    // Columns out of range, repeated or in another order only leave fields unset, or refuse a
    // line without a time; a refusal leaves no records.
    const int other[][4] = {{2, 1, 1, 4}, {0, -1, 100000, 3}};
    for (const auto& c : other) {
        CTD_Data odd;
        try {
            odd.load_ctd(path, c[0], c[1], c[2], c[3]);
        } catch (const vx::Error&) {
            check(odd.records.empty(), "a refused CTD file left records");
        }
        check(odd.records.size() <= lines, "more CTD records than lines");
    }

    // A file taken for a CTD file has a line of numbers that the reader makes a record of, unless
    // a line's time is refused.
    const std::string problem = ctd_file_problem(path);
    if (problem.empty()) {
        CTD_Data read;
        bool refused = false;
        try {
            read.load_ctd(path, 1, 3, 5, 2);
        } catch (const vx::Error&) {
            refused = true;
        }
        check(refused || !read.records.empty(), "a file taken for a CTD file gave no record");
    }

    Base& b = base();
    VXH_Data& d = *b.data;
    d.ctd_raw.records.clear();
    d.ctd_per_sample.records = b.onboard;
    d.ctd_merged = false;
    // Appending: records read before stay in front.
    d.ctd_raw.records.push_back({-1.0, 1.0, 2.0, 3.0, 0.0});
    try {
        d.ctd_raw.load_ctd(path, 1, 3, 5, 2);
    } catch (const vx::Error&) {
        // Refused for a line's time: what was read before stays, alone.
        check(d.ctd_raw.records.size() == 1, "a refused CTD file changed the records read before");
    }
    check(d.ctd_raw.records.size() <= lines + 1, "more CTD records than lines");
    check(d.ctd_raw.records.front().time == -1.0 && d.ctd_raw.records.front().salinity == 2.0,
          "loading a CTD file changed the records read before");
    d.ctd_raw.records.erase(d.ctd_raw.records.begin());
    for (const auto& r : d.ctd_raw.records) check(r.spare == 0.0, "a CTD record has a spare value");

    const CtdOverlap overlap = ctd_overlap(d.samples, d.ctd_raw.records);
    check(overlap.samples == d.samples.size() && overlap.within <= overlap.samples, "an overlap of more samples than held");
    check(overlap.ctd_empty == d.ctd_raw.records.empty(), "the overlap misread whether there are records");
    d.merge_ctd();
    vxfuzz::check_merge(d);
    if (d.ctd_raw.records.empty()) check(!d.ctd_merged, "an empty CTD file counts as merged");
    if (vxfuzz::deep) vxfuzz::check_corrections(d);
    return 0;
}
