#pragma once
// The samples of a run, held in large blocks instead of two small arrays per sample.
//
// A block holds the time, the a values and the c values of many samples packed one after the
// other, so a million samples of 86 wavelengths cost the values themselves and little more, and
// appending a sample writes into the last block or starts a new one: what is stored is never
// copied again. A sample may hold fewer values than the store has room for (a short line of a
// text file); its own lengths are kept, and reading past them is the caller's to check, as
// with the vectors of a Sample.
//
// Readers index it as they would a vector of Sample: samples[n].time_ms, samples[n].a[k],
// samples[n].a.size(), back(), range-for. What they get is a view into the block (SampleView,
// or SampleRef to write); Sample remains the type that owns one sample's values.
//
// Several holders may share one store (share): the meter's reader appends and the data set
// reads the same samples. Assigning to a store replaces its samples for every holder; copying
// one makes a store of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace vx::core {

// One sample that owns its values: a corrected sample, a water sample, a line being parsed.
struct Sample {
    double time_ms = 0.0;
    std::vector<double> a;
    std::vector<double> c;
};

// The values of one channel of a sample held elsewhere, read as its vector would be.
// T is double (writable) or const double.
template <class T>
class SampleValues {
public:
    using value_type = std::remove_const_t<T>;
    using iterator = T*;
    using const_iterator = const value_type*;

    constexpr SampleValues() = default;
    constexpr SampleValues(T* values, std::size_t count) : data_(values), size_(count) {}
    template <class U>
        requires(std::is_const_v<T> && std::is_same_v<U, value_type>)
    constexpr SampleValues(SampleValues<U> other) : data_(other.data()), size_(other.size()) {}

    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr T& operator[](std::size_t i) const { return data_[i]; }
    constexpr T* data() const { return data_; }
    constexpr T* begin() const { return data_; }
    constexpr T* end() const { return data_ + size_; }
    constexpr T& front() const { return data_[0]; }
    constexpr T& back() const { return data_[size_ - 1]; }
    std::vector<value_type> to_vector() const { return {begin(), end()}; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

template <class T, class U>
bool operator==(SampleValues<T> x, SampleValues<U> y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}
template <class T>
bool operator==(SampleValues<T> x, const std::vector<std::remove_const_t<T>>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace vx::core

// The values live in the store, not in the view: a span may outlive the view it came from.
template <class T>
inline constexpr bool std::ranges::enable_borrowed_range<vx::core::SampleValues<T>> = true;

namespace vx::core {

class SampleStore;

// One sample held elsewhere: in a store's block, or a Sample's vectors. T is double (SampleRef,
// writable) or const double (SampleView).
template <class T>
class BasicSampleRef {
public:
    T& time_ms;
    SampleValues<T> a;
    SampleValues<T> c;

    // A view of a sample that owns its values; it must outlive the view.
    BasicSampleRef(std::conditional_t<std::is_const_v<T>, const Sample&, Sample&> s)
        : time_ms(s.time_ms), a(s.a.data(), s.a.size()), c(s.c.data(), s.c.size()) {}
    // A writable sample read through a view.
    template <class U>
        requires(std::is_const_v<T> && std::is_same_v<U, double>)
    BasicSampleRef(const BasicSampleRef<U>& other) : time_ms(other.time_ms), a(other.a), c(other.c) {}

    // A copy that owns its values.
    Sample to_sample() const { return Sample{time_ms, a.to_vector(), c.to_vector()}; }
    explicit operator Sample() const { return to_sample(); }

private:
    friend class SampleStore;
    BasicSampleRef(T* time, T* a_values, std::size_t na, T* c_values, std::size_t nc)
        : time_ms(*time), a(a_values, na), c(c_values, nc) {}
};

using SampleView = BasicSampleRef<const double>;
using SampleRef = BasicSampleRef<double>;

class SampleStore {
    template <bool Const>
    class Iterator;

public:
    using size_type = std::size_t;
    using reference = SampleRef;
    using const_reference = SampleView;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    SampleStore();
    ~SampleStore();
    // A store of its own holding the same samples.
    SampleStore(const SampleStore& other);
    // Takes over other's samples and whoever shares them; other is left empty, on its own.
    SampleStore(SampleStore&& other);
    // Replace the samples, for every holder of this store. Copying leaves other as it was (and
    // this store's memory window as it was); moving takes its samples and window, and other's
    // store (with whoever shares it) is left empty.
    SampleStore& operator=(const SampleStore& other);
    SampleStore& operator=(SampleStore&& other);

    // From now on this holds other's samples themselves: what one appends, the other reads.
    void share(SampleStore& other) { state_ = other.state_; }
    bool shares_with(const SampleStore& other) const { return state_ == other.state_; }

    std::size_t size() const { return state_->size; }
    bool empty() const { return state_->size == 0; }

    SampleRef operator[](std::size_t n) { return at<double>(*state_, n); }
    SampleView operator[](std::size_t n) const { return at<const double>(*state_, n); }
    SampleRef front() { return (*this)[0]; }
    SampleView front() const { return (*this)[0]; }
    SampleRef back() { return (*this)[size() - 1]; }
    SampleView back() const { return (*this)[size() - 1]; }

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    // Appends a copy of s. A sample longer than the room per sample widens the store first,
    // which copies what it holds; set_width beforehand avoids that.
    void push_back(SampleView s);
    void push_back(const Sample& s) { push_back(SampleView(s)); }
    // Appends a sample of na a values and nc c values for the caller to write (time and values
    // are undefined until then): a decoder's packets go straight into the block.
    SampleRef append(std::size_t na, std::size_t nc);
    // Appends count samples of the full width for the caller to write, and gives the index of
    // the first. Only the table of blocks and the lengths are touched, not the values, so
    // several threads may then fill different samples (and shorten them) at once.
    std::size_t append_full(std::size_t count);
    template <class It>
    void assign(It first, It last) {
        clear();
        for (; first != last; ++first) push_back(*first);
    }

    // Drops every sample and gives their blocks back; the room per sample stays.
    void clear();
    // Room for n samples in the table of blocks (the blocks come as they fill).
    void reserve(std::size_t n);
    // Drops samples from the end, or appends empty ones (time 0, no values).
    void resize(std::size_t n);
    // Keeps the samples before `start` and after them the samples at rows (ascending, each once,
    // none before `start`) in that order, and drops the others.
    void keep(std::span<const std::size_t> rows, std::size_t start = 0);
    // Cuts sample n to its first a and c values, as a line of a file that stops early gives
    // it; a sample is never lengthened.
    void shorten(std::size_t n, std::size_t a, std::size_t c);

    // Room for at least a and c values per sample. It only widens; widening a store that holds
    // samples copies them once.
    void set_width(std::size_t a, std::size_t c);
    std::size_t width_a() const { return state_->width_a; }
    std::size_t width_c() const { return state_->width_c; }
    std::size_t samples_per_block() const { return std::size_t{1} << state_->shift; }
    std::size_t blocks() const { return state_->blocks.size(); }

    // Keeps about `window` samples in memory (never fewer than the last two blocks): as samples
    // are appended one by one (push_back, append), the oldest full blocks go to a file of the
    // store's own in `folder` and are read back through a mapping of it, so every reader indexes
    // them as before and what they hold is what was stored, bit for bit. The file leaves no
    // name behind and the system takes its room back when the program ends, however it ends.
    // False, keeping everything in memory, when the file cannot be made (spill_error says why).
    // Calling it again changes the window; a window of 0 keeps everything in memory from now on.
    bool spill_to(const std::string& folder, std::size_t window);
    // The pages of the file that readers brought in go back to the system; the samples stay
    // as they are and are read back again when next wanted. For after a pass over the whole run.
    void forget_read_pages() const;
    // Samples in blocks of memory, and in blocks read back from the file.
    std::size_t held_in_memory() const;
    std::size_t spilled() const;
    // Why the file could not be made or written (a full disk); empty while all is well. From a
    // failure on, samples stay in memory; what is in the file stays readable.
    const std::string& spill_error() const { return state_->spill_error; }

private:
    struct Block {
        double* values;          // per sample: time, a values, c values
        std::uint32_t* lengths;  // per sample: a length, c length
    };
    // The memory of one or more consecutive blocks, from blocks[first] on: a block appended on
    // its own has one, the blocks append_full adds share one, so their pages are the system's
    // to hand out (and the filling threads' to touch), not the heap's one at a time.
    struct Slab {
        // A large slab's pages go back to the system on several threads (see release_pages).
        struct Release {
            std::size_t bytes = 0;
            void operator()(double* block) const;
        };
        std::size_t first;
        std::size_t count;  // blocks
        std::unique_ptr<double[], Release> values;
        std::unique_ptr<std::uint32_t[]> lengths;
    };
    // The file the oldest blocks went to: block k lies at k * region bytes, read through
    // mappings of `segment` bytes each.
    struct Spill;
    struct SpillDeleter {
        void operator()(Spill* s) const;
    };
    struct State {
        std::vector<Block> blocks;
        std::vector<Slab> slabs;  // the memory of blocks[spilled_blocks] on
        std::unique_ptr<Spill, SpillDeleter> spill;
        std::size_t window = 0;          // samples kept in memory; 0: all
        std::size_t spilled_blocks = 0;  // blocks[0 .. spilled_blocks) are read from the file
        std::string spill_error;
        std::size_t size = 0;
        std::size_t width_a = 0, width_c = 0;
        std::size_t stride = 1;  // doubles per sample
        unsigned shift = 0;      // samples per block = 1 << shift
        bool sized = false;      // the room per sample is set
    };

    template <class T, class S>
    static BasicSampleRef<T> at(S& s, std::size_t n) {
        const Block& b = s.blocks[n >> s.shift];
        const std::size_t i = n & ((std::size_t{1} << s.shift) - 1);
        T* p = b.values + i * s.stride;
        return BasicSampleRef<T>(p, p + 1, b.lengths[2 * i], p + 1 + s.width_a, b.lengths[2 * i + 1]);
    }
    static void size_blocks(State& s, std::size_t a, std::size_t c);
    // Adds `count` blocks in one slab.
    static void add_blocks(State& s, std::size_t count);
    // Keeps the first `count` blocks and the slabs they use.
    static void keep_blocks(State& s, std::size_t count);
    static void copy_into(State& to, const State& from);
    // Room at the end of s for one more sample: its place in its block, and its two lengths.
    static double* grow(State& s, std::uint32_t*& lengths);
    // Moves the oldest blocks in memory to the file while more than the window is held.
    static void spill_old(State& s);
    // Forgets the file's blocks (the samples are gone or copied) and empties it.
    static void drop_spilled(State& s);

    std::shared_ptr<State> state_;
};

template <bool Const>
class SampleStore::Iterator {
public:
    using Store = std::conditional_t<Const, const SampleStore, SampleStore>;
    using value_type = std::conditional_t<Const, SampleView, SampleRef>;
    using reference = value_type;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;

    Iterator() = default;
    Iterator(Store* store, std::size_t n) : store_(store), n_(n) {}
    reference operator*() const { return (*store_)[n_]; }
    reference operator[](difference_type k) const { return (*store_)[n_ + static_cast<std::size_t>(k)]; }
    Iterator& operator++() { ++n_; return *this; }
    Iterator operator++(int) { Iterator t = *this; ++n_; return t; }
    Iterator& operator--() { --n_; return *this; }
    Iterator operator--(int) { Iterator t = *this; --n_; return t; }
    Iterator& operator+=(difference_type k) { n_ += static_cast<std::size_t>(k); return *this; }
    Iterator& operator-=(difference_type k) { n_ -= static_cast<std::size_t>(k); return *this; }
    friend Iterator operator+(Iterator i, difference_type k) { return i += k; }
    friend Iterator operator+(difference_type k, Iterator i) { return i += k; }
    friend Iterator operator-(Iterator i, difference_type k) { return i -= k; }
    friend difference_type operator-(const Iterator& x, const Iterator& y) {
        return static_cast<difference_type>(x.n_) - static_cast<difference_type>(y.n_);
    }
    friend bool operator==(const Iterator& x, const Iterator& y) { return x.n_ == y.n_; }
    friend auto operator<=>(const Iterator& x, const Iterator& y) { return x.n_ <=> y.n_; }

private:
    Store* store_ = nullptr;
    std::size_t n_ = 0;
};

inline SampleStore::iterator SampleStore::begin() { return {this, 0}; }
inline SampleStore::iterator SampleStore::end() { return {this, size()}; }
inline SampleStore::const_iterator SampleStore::begin() const { return {this, 0}; }
inline SampleStore::const_iterator SampleStore::end() const { return {this, size()}; }

}  // namespace vx::core
