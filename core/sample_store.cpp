/*
 * Keeps samples at a fixed stride in blocks whose sample count is a power of two, so a shift and a
 * mask of the index find any sample. Single appends go through grow, which adds a block when the
 * last is full and lets spill_old move the oldest ones to a file; only pointers in the block table
 * change, so indexing works as before. Holders that share samples share one State, which
 * assignments and edits change in place. Between calls the number of blocks is size over samples
 * per block, rounded up; grow and copy_into count on that.
 */
#include "sample_store.h"

#include <bit>
#include <cstring>

#include "heap_hint.h"
#include "platform.h"

namespace vx::core {

namespace {

// At most 64 KB of values per block: small enough that the heap hands a block out from its own
// free lists (a short stream or test pays for no fresh pages from the system), large enough that
// a day's run at 4 Hz is about ten thousand blocks.
constexpr std::size_t block_bytes = std::size_t{64} << 10;
constexpr unsigned max_shift = 16;

// The file is mapped back in pieces this large: a few hundred mappings for weeks of a run.
constexpr std::size_t segment_bytes = std::size_t{256} << 20;

}  // namespace

struct SampleStore::Spill {
    explicit Spill(const std::string& folder) : file(folder) {}
    // This body runs before the file member is destroyed, so the mappings go while the file still
    // exists.
    ~Spill() { unmap(); }
    void unmap() {
        for (void* p : segments) vx::SpillFile::unmap(p, segment_bytes);
        segments.clear();
    }
    vx::SpillFile file;
    std::size_t region = 0;        // bytes per block: values, then lengths
    std::size_t per_segment = 0;   // blocks per mapping
    std::vector<void*> segments;
};

void SampleStore::SpillDeleter::operator()(Spill* s) const { delete s; }

// Only for a State without blocks, since stride and shift decide where every sample lies. With 86
// a and 86 c values the stride is 173 doubles, 1384 bytes; 47 samples fit in 64 KB, which rounds
// down to a shift of 5, or 32 samples per block.
void SampleStore::size_blocks(State& s, std::size_t a, std::size_t c) {
    s.width_a = a;
    s.width_c = c;
    s.stride = 1 + a + c;
    // A sample wider than a whole block still gets a block to itself, and bit_width below never
    // sees 0.
    const std::size_t fit = std::max<std::size_t>(1, block_bytes / (s.stride * sizeof(double)));
    s.shift = std::min(max_shift, static_cast<unsigned>(std::bit_width(fit) - 1));
    s.sized = true;
}

void SampleStore::Slab::Release::operator()(double* block) const {
    vx::release_pages(block, bytes);
    delete[] block;
}

// Values and lengths are left uninitialised: whoever adds samples must write both lengths before
// anyone reads them. The table's pointers stay valid when the slab is moved, as its arrays do not
// move with it.
void SampleStore::add_blocks(State& s, std::size_t count) {
    if (count == 0) return;
    const std::size_t per = std::size_t{1} << s.shift;
    const std::size_t values = count * per * s.stride;
    Slab slab{s.blocks.size(), count, std::unique_ptr<double[], Slab::Release>(new double[values], {values * sizeof(double)}),
              std::make_unique_for_overwrite<std::uint32_t[]>(count * 2 * per)};
    for (std::size_t k = 0; k < count; ++k)
        s.blocks.push_back(Block{slab.values.get() + k * per * s.stride, slab.lengths.get() + k * 2 * per});
    s.slabs.push_back(std::move(slab));
}

// A slab that begins before the cut stays whole, even if only its first block is still used,
// because its blocks cannot be freed singly.
void SampleStore::keep_blocks(State& s, std::size_t count) {
    if (count >= s.blocks.size()) return;
    s.blocks.resize(count);
    while (!s.slabs.empty() && s.slabs.back().first >= count) s.slabs.pop_back();
    // The file's blocks past the end are gone; block k keeps its place, so new ones overwrite them.
    s.spilled_blocks = std::min(s.spilled_blocks, count);
}

// Blocks go in index order, so the spilled ones are those below spilled_blocks. The last block is
// left out of the sum, as it may be nearly empty: with 32 samples per block and a window of 100,
// five blocks in memory count as 128 and the oldest goes, four count as 96 and the loop stops. A
// failure leaves the block in memory, and spill_error then stops further spilling.
void SampleStore::spill_old(State& s) {
    if (!s.spill || s.window == 0 || !s.spill_error.empty()) return;
    Spill& f = *s.spill;
    const std::size_t per = std::size_t{1} << s.shift;
    const std::size_t values = per * s.stride * sizeof(double), lengths = 2 * per * sizeof(std::uint32_t);
    if (f.region == 0) {
        // For 32 samples at stride 173 this is 44288 + 256 = 44544 bytes, already a multiple of
        // 64, and 6026 such blocks fit in a mapping. The remainder of each segment stays unused,
        // so no block straddles two mappings.
        f.region = (values + lengths + 63) / 64 * 64;
        f.per_segment = segment_bytes / f.region;
        if (f.per_segment == 0) {
            s.spill_error = "A block of samples is larger than the spill file's mappings.";
            return;
        }
    }
    // The block being filled and the one before stay: a decoder may still write into them.
    while (s.blocks.size() >= s.spilled_blocks + 3 &&
           (s.blocks.size() - 1 - s.spilled_blocks) * per > s.window) {
        const std::size_t k = s.spilled_blocks;
        Block& b = s.blocks[k];
        const std::size_t seg = k / f.per_segment;
        // With 6026 blocks per mapping, block 6030 is number 4 of segment 1 and starts at
        // 268435456 + 4 * 44544 = 268613632.
        const std::uint64_t at = static_cast<std::uint64_t>(seg) * segment_bytes +
                                 static_cast<std::uint64_t>(k % f.per_segment) * f.region;
        // Written first, mapped after: a mapped page is only read once the file holds it.
        if (!f.file.write_at(at, b.values, values) || !f.file.write_at(at + values, b.lengths, lengths)) {
            s.spill_error = "Unable to write the samples to the spill file: " + vx::SpillFile::error_text();
            return;
        }
        while (f.segments.size() <= seg) {
            void* p = f.file.map(static_cast<std::uint64_t>(f.segments.size()) * segment_bytes, segment_bytes);
            if (!p) {
                s.spill_error = "Unable to map the spill file: " + vx::SpillFile::error_text();
                return;
            }
            f.segments.push_back(p);
        }
        char* mapped = static_cast<char*>(f.segments[seg]) + (k % f.per_segment) * f.region;
        // Views taken before this point still refer to the slab's memory and dangle once the slab
        // is erased below.
        b.values = reinterpret_cast<double*>(mapped);
        b.lengths = reinterpret_cast<std::uint32_t*>(mapped + values);
        ++s.spilled_blocks;
        // A slab's memory goes once every block of it is in the file.
        while (!s.slabs.empty() && s.slabs.front().first + s.slabs.front().count <= s.spilled_blocks)
            s.slabs.erase(s.slabs.begin());
    }
}

// Table entries of spilled blocks point at nothing after this, so callers first drop those blocks
// or copy their samples. Unmapping precedes truncating because a mapped page past the file's end
// cannot be read.
void SampleStore::drop_spilled(State& s) {
    s.spilled_blocks = 0;
    if (!s.spill) return;
    s.spill->unmap();
    s.spill->file.truncate();
    s.spill->region = 0;  // the next blocks may be of another width
}

// When the file cannot be made, spill stays empty and a later call tries again. After a failed
// write or mapping the error stands, and further calls with a window return false.
bool SampleStore::spill_to(const std::string& folder, std::size_t window) {
    State& s = *state_;
    s.window = window;
    if (window == 0) return true;
    if (!s.spill) {
        s.spill.reset(new Spill(folder));
        if (!s.spill->file.is_open()) {
            s.spill_error = "Unable to make a spill file in " + folder + ": " + vx::SpillFile::error_text();
            s.spill.reset();
            return false;
        }
        s.spill_error.clear();
    }
    spill_old(s);
    return s.spill_error.empty();
}

void SampleStore::forget_read_pages() const {
    if (!state_->spill) return;
    for (void* p : state_->spill->segments) vx::SpillFile::forget_pages(p, segment_bytes);
}

std::size_t SampleStore::held_in_memory() const { return state_->size - spilled(); }

std::size_t SampleStore::spilled() const {
    // A cut can end inside a spilled block: with three spilled blocks of 32 and a resize to 70,
    // the answer is 70, not 96.
    return std::min(state_->size, state_->spilled_blocks << state_->shift);
}

double* SampleStore::grow(State& s, std::uint32_t*& lengths) {
    const std::size_t per = std::size_t{1} << s.shift;
    if (s.size == s.blocks.size() * per) {
        add_blocks(s, 1);
        spill_old(s);
    }
    // Looked up only now, because adding a block may move the table.
    Block& b = s.blocks[s.size >> s.shift];
    const std::size_t i = s.size & (per - 1);
    lengths = b.lengths + 2 * i;
    ++s.size;
    return b.values + i * s.stride;
}

// Spilled blocks are read through their mappings, so the copy lies wholly in memory, without file
// or window. Equal widths give equal shifts, so blocks match one to one.
void SampleStore::copy_into(State& to, const State& from) {
    to = State{};
    if (!from.sized) return;
    size_blocks(to, from.width_a, from.width_c);
    const std::size_t per = std::size_t{1} << from.shift;
    add_blocks(to, from.blocks.size());
    for (std::size_t k = 0; k < from.blocks.size(); ++k) {
        // No block is empty, so the subtraction cannot wrap: 70 samples in blocks of 32 copy as
        // 32, 32 and 6.
        const std::size_t count = std::min(per, from.size - k * per);
        // Bytes, not values: the room a short sample leaves unused holds no number.
        std::memcpy(to.blocks[k].values, from.blocks[k].values, count * from.stride * sizeof(double));
        std::memcpy(to.blocks[k].lengths, from.blocks[k].lengths, 2 * count * sizeof(std::uint32_t));
    }
    to.size = from.size;
}

SampleStore::SampleStore() : state_(std::make_shared<State>()) {}

SampleStore::~SampleStore() = default;

SampleStore::SampleStore(const SampleStore& other) : SampleStore() { copy_into(*state_, *other.state_); }

// Every method dereferences state_ unchecked, so other needs a fresh State.
SampleStore::SampleStore(SampleStore&& other) : state_(std::move(other.state_)) {
    other.state_ = std::make_shared<State>();
}

// The copy is built before this store is touched, so running out of memory while copying leaves
// the old samples in place.
SampleStore& SampleStore::operator=(const SampleStore& other) {
    if (state_ == other.state_) return *this;
    State copy;
    copy_into(copy, *other.state_);
    // The copy is in memory; this store's window and file stay its own.
    drop_spilled(*state_);
    copy.spill = std::move(state_->spill);
    copy.window = state_->window;
    copy.spill_error = state_->spill_error;
    *state_ = std::move(copy);
    return *this;
}

// Moves the contents, not the pointer, so this store's sharers see the new samples. A move leaves
// plain members such as size unchanged, hence the reset of other.
SampleStore& SampleStore::operator=(SampleStore&& other) {
    if (state_ == other.state_) return *this;
    *state_ = std::move(*other.state_);
    *other.state_ = State{};
    return *this;
}

void SampleStore::push_back(SampleView x) {
    State& s = *state_;
    if (!s.sized || x.a.size() > s.width_a || x.c.size() > s.width_c) set_width(x.a.size(), x.c.size());
    std::uint32_t* lengths = nullptr;
    double* p = grow(s, lengths);
    p[0] = x.time_ms;
    std::copy(x.a.begin(), x.a.end(), p + 1);
    // c starts after the full room for a, even when this sample's a is shorter.
    std::copy(x.c.begin(), x.c.end(), p + 1 + s.width_a);
    lengths[0] = static_cast<std::uint32_t>(x.a.size());
    lengths[1] = static_cast<std::uint32_t>(x.c.size());
}

// The returned reference holds until the store is widened or two newer blocks exist, when this one
// may go to the file.
SampleRef SampleStore::append(std::size_t na, std::size_t nc) {
    State& s = *state_;
    if (!s.sized || na > s.width_a || nc > s.width_c) set_width(na, nc);
    std::uint32_t* lengths = nullptr;
    double* p = grow(s, lengths);
    p[0] = 0.0;
    lengths[0] = static_cast<std::uint32_t>(na);
    lengths[1] = static_cast<std::uint32_t>(nc);
    return SampleRef(p, p + 1, na, p + 1 + s.width_a, nc);
}

// With 70 samples in blocks of 32, adding 100 needs (170 + 31) / 32 = 6 blocks, so three join the
// present three in one slab. Nothing spills here; that waits until grow next adds a block.
std::size_t SampleStore::append_full(std::size_t count) {
    State& s = *state_;
    if (!s.sized) size_blocks(s, 0, 0);
    const std::size_t first = s.size, per = std::size_t{1} << s.shift;
    const std::size_t needed = (first + count + per - 1) / per;
    if (needed > s.blocks.size()) add_blocks(s, needed - s.blocks.size());
    for (std::size_t n = first; n < first + count; ++n) {
        std::uint32_t* lengths = s.blocks[n >> s.shift].lengths + 2 * (n & (per - 1));
        lengths[0] = static_cast<std::uint32_t>(s.width_a);
        lengths[1] = static_cast<std::uint32_t>(s.width_c);
    }
    s.size += count;
    return first;
}

void SampleStore::clear() {
    State& s = *state_;
    // Swapping with an empty vector also frees the table's capacity, which clear() would keep.
    std::vector<Block>().swap(s.blocks);
    std::vector<Slab>().swap(s.slabs);
    drop_spilled(s);
    s.size = 0;
}

void SampleStore::reserve(std::size_t n) {
    State& s = *state_;
    if (!s.sized) return;
    const std::size_t per = std::size_t{1} << s.shift;
    s.blocks.reserve((n + per - 1) / per);
}

void SampleStore::resize(std::size_t n) {
    State& s = *state_;
    if (n <= s.size) {
        const std::size_t per = std::size_t{1} << s.shift;
        keep_blocks(s, (n + per - 1) / per);
        s.size = n;
        return;
    }
    if (!s.sized) size_blocks(s, 0, 0);
    while (s.size < n) {
        std::uint32_t* lengths = nullptr;
        grow(s, lengths)[0] = 0.0;
        lengths[0] = lengths[1] = 0;
    }
}

// Rows ascend without repeats from start on, so each sample moves down or stays, and none is
// overwritten before it is read. Rows 2 and 5 with start 1 land at 1 and 2, and the size becomes
// 3.
void SampleStore::keep(std::span<const std::size_t> rows, std::size_t start) {
    State& s = *state_;
    for (std::size_t k = start; k < start + rows.size(); ++k) {
        const std::size_t r = rows[k - start];
        if (r == k) continue;
        const Block& from = s.blocks[r >> s.shift];
        Block& to = s.blocks[k >> s.shift];
        const std::size_t i = r & ((std::size_t{1} << s.shift) - 1), j = k & ((std::size_t{1} << s.shift) - 1);
        std::memcpy(to.values + j * s.stride, from.values + i * s.stride, s.stride * sizeof(double));
        to.lengths[2 * j] = from.lengths[2 * i];
        to.lengths[2 * j + 1] = from.lengths[2 * i + 1];
    }
    resize(start + rows.size());
}

void SampleStore::shorten(std::size_t n, std::size_t a, std::size_t c) {
    State& s = *state_;
    std::uint32_t* lengths = s.blocks[n >> s.shift].lengths + 2 * (n & ((std::size_t{1} << s.shift) - 1));
    lengths[0] = static_cast<std::uint32_t>(std::min<std::size_t>(lengths[0], a));
    lengths[1] = static_cast<std::uint32_t>(std::min<std::size_t>(lengths[1], c));
}

// Neither width shrinks, so a sample longer in one channel leaves the other's room alone. While
// wider is filled it has no spill, so grow keeps it in memory and the old file stays readable as
// the source.
void SampleStore::set_width(std::size_t a, std::size_t c) {
    State& s = *state_;
    a = std::max(a, s.width_a);
    c = std::max(c, s.width_c);
    if (s.sized && a == s.width_a && c == s.width_c) return;
    if (s.size == 0) {
        s.blocks.clear();
        s.slabs.clear();
        drop_spilled(s);
        size_blocks(s, a, c);
        return;
    }
    State wider;
    size_blocks(wider, a, c);
    wider.blocks.reserve((s.size >> wider.shift) + 1);
    for (std::size_t n = 0; n < s.size; ++n) {
        const SampleView x = at<const double>(s, n);
        std::uint32_t* lengths = nullptr;
        double* p = grow(wider, lengths);
        p[0] = x.time_ms;
        std::copy(x.a.begin(), x.a.end(), p + 1);
        std::copy(x.c.begin(), x.c.end(), p + 1 + a);
        lengths[0] = static_cast<std::uint32_t>(x.a.size());
        lengths[1] = static_cast<std::uint32_t>(x.c.size());
    }
    // The copy is whole in memory; the file takes its oldest blocks again as samples come.
    drop_spilled(s);
    wider.spill = std::move(s.spill);
    wider.window = s.window;
    wider.spill_error = s.spill_error;
    s = std::move(wider);
}

}  // namespace vx::core
