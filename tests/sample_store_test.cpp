#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#endif

#include "heap_hint.h"
#include "sample_store.h"
#include "test_support.h"

using vx::core::Sample;
using vx::core::SampleRef;
using vx::core::SampleStore;
using vx::core::SampleView;

namespace {

// Sample n of a run of width w: every value tells which sample and which place it is.
Sample numbered(std::size_t n, std::size_t w) {
    Sample s;
    s.time_ms = 250.0 * static_cast<double>(n);
    for (std::size_t k = 0; k < w; ++k) {
        // Sample 2, place 3 holds 2.003 in a and -2.003 in c, so a mixed-up sample, place or
        // channel shows in the value. This stays unambiguous below 1000 places, and the widest run
        // here has 86.
        s.a.push_back(static_cast<double>(n) + 0.001 * static_cast<double>(k));
        s.c.push_back(-static_cast<double>(n) - 0.001 * static_cast<double>(k));
    }
    return s;
}

// Exact comparison is right here: both sides come from the same expressions in numbered(), and the
// store must not alter a bit. n only labels the failure message.
void expect_sample(SampleView got, const Sample& want, std::size_t n) {
    EXPECT_EQ(got.time_ms, want.time_ms) << "sample " << n;
    EXPECT_EQ(got.a, want.a) << "sample " << n;
    EXPECT_EQ(got.c, want.c) << "sample " << n;
}

}  // namespace

TEST(SampleStore, SamplesAcrossManyBlocksReadBackAsWritten) {
    SampleStore s;
    s.set_width(86, 86);
    const std::size_t count = 3 * s.samples_per_block() + 17;
    for (std::size_t n = 0; n < count; ++n) s.push_back(numbered(n, 86));
    ASSERT_EQ(s.size(), count);
    EXPECT_EQ(s.blocks(), 4u);
    for (std::size_t n : {std::size_t{0}, s.samples_per_block() - 1, s.samples_per_block(), count - 1})
        expect_sample(s[n], numbered(n, 86), n);
    std::size_t n = 0;
    for (SampleView x : s) expect_sample(x, numbered(n, 86), n), ++n;
    EXPECT_EQ(n, count);
    expect_sample(s.back(), numbered(count - 1, 86), count - 1);
}

TEST(SampleStore, AppendingNeverMovesWhatIsStored) {
    SampleStore s;
    s.set_width(86, 86);
    s.push_back(numbered(0, 86));
    // References into the store stay usable only if growth adds blocks and leaves old ones alone.
    // A store that reallocated would change this address during the five blocks that follow.
    const double* first = s[0].a.data();
    for (std::size_t n = 1; n < 5 * s.samples_per_block(); ++n) s.push_back(numbered(n, 86));
    EXPECT_EQ(s[0].a.data(), first);
    expect_sample(s[0], numbered(0, 86), 0);
}

TEST(SampleStore, ADecoderWritesItsSampleInPlace) {
    SampleStore s;
    for (std::size_t n = 0; n < 5; ++n) {
        const Sample want = numbered(n, 9);
        // No width was set beforehand: append() itself must make room for 9 and 9 values. The
        // reference points into the store, so the writes below need no push_back().
        SampleRef r = s.append(9, 9);
        r.time_ms = want.time_ms;
        for (std::size_t k = 0; k < 9; ++k) r.a[k] = want.a[k], r.c[k] = want.c[k];
    }
    ASSERT_EQ(s.size(), 5u);
    for (std::size_t n = 0; n < 5; ++n) expect_sample(s[n], numbered(n, 9), n);
}

// A loader reserves the samples of a block of lines at once and fills them on several threads.
TEST(SampleStore, SamplesAppendedAtOnceAreFilledOnSeveralThreads) {
    SampleStore s;
    s.set_width(7, 7);
    s.push_back(numbered(0, 7));
    const std::size_t count = 3 * s.samples_per_block() + 5;
    // The return value is the index of the first new sample, 1 here because sample 0 is already
    // stored.
    ASSERT_EQ(s.append_full(count), 1u);
    ASSERT_EQ(s.size(), count + 1);
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < 3; ++t) {
        pool.emplace_back([&, t] {
            // Thread 0 takes 1, 4, 7, thread 1 takes 2, 5, 8, thread 2 takes 3, 6, 9. No sample
            // has two writers, so no lock is used, yet neighbours in a block are written at the
            // same time.
            for (std::size_t n = 1 + t; n <= count; n += 3) {
                const Sample want = numbered(n, 7);
                SampleRef r = s[n];
                ASSERT_EQ(r.a.size(), 7u);
                ASSERT_EQ(r.c.size(), 7u);
                r.time_ms = want.time_ms;
                for (std::size_t k = 0; k < 7; ++k) r.a[k] = want.a[k], r.c[k] = want.c[k];
                // Samples 100, 200 and 300 fall to threads 0, 1 and 2, so shortening too happens
                // on different threads.
                if (n % 100 == 0) s.shorten(n, 2, 7);
            }
        });
    }
    for (auto& t : pool) t.join();
    for (std::size_t n = 0; n <= count; ++n) {
        Sample want = numbered(n, 7);
        // Sample 0 came from push_back() and was not cut, although 0 is a multiple of 100.
        if (n % 100 == 0 && n > 0) want.a.resize(2);
        expect_sample(s[n], want, n);
    }
}

// Samples appended at once share their memory; cut back into it and appended to again (a load
// dropping the blank lines of a piece, then reading on), every sample reads back as written.
TEST(SampleStore, SamplesAppendedAtOnceCutBackAndAppendedToAgain) {
    SampleStore s;
    s.set_width(5, 5);
    const std::size_t per = s.samples_per_block();
    const std::size_t base = s.append_full(3 * per + 5);
    for (std::size_t n = base; n < s.size(); ++n) {
        const Sample want = numbered(n, 5);
        SampleRef r = s[n];
        r.time_ms = want.time_ms;
        for (std::size_t k = 0; k < 5; ++k) r.a[k] = want.a[k], r.c[k] = want.c[k];
    }
    s.resize(per + per / 2);
    while (s.size() < 4 * per) s.push_back(numbered(s.size(), 5));
    ASSERT_EQ(s.size(), 4 * per);
    for (std::size_t n = 0; n < s.size(); ++n) expect_sample(s[n], numbered(n, 5), n);
    s.resize(0);
    EXPECT_EQ(s.blocks(), 0u);
    s.push_back(numbered(7, 5));
    expect_sample(s[0], numbered(7, 5), 0);
}

#if defined(__linux__)
// Every whole page of the block goes back, however it is cut among the threads (a page left
// out would keep what was written on it), and the bytes of the pages it only partly covers stay.
TEST(ReleasePages, EveryWholePageOfALargeBlockGoesBack) {
    const std::size_t bytes = (std::size_t{100} << 20) + 12345;
    std::vector<unsigned char> block(bytes + 8192, 0xAB);
    unsigned char* start = block.data() + 1000;  // not on a page boundary
    vx::release_pages(start, bytes);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
    std::size_t kept_inside = 0, lost_outside = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto at = reinterpret_cast<std::uintptr_t>(block.data() + i);
        const bool inside = at >= first && at < last;
        kept_inside += inside && block[i] != 0;
        lost_outside += !inside && block[i] != 0xAB;
    }
    EXPECT_GT(last - first, bytes - 2 * page);
    EXPECT_EQ(kept_inside, 0u);
    EXPECT_EQ(lost_outside, 0u);
}
#endif

TEST(SampleStore, ShortSamplesKeepTheirOwnLengths) {
    // A text file whose lines stop early: each sample holds what its line held.
    struct Case {
        std::size_t a, c;
    };
    const std::vector<Case> cases = {{86, 86}, {0, 0}, {3, 0}, {86, 40}, {1, 86}};
    SampleStore s;
    s.set_width(86, 86);
    for (const Case& k : cases) {
        Sample x = numbered(s.size(), 86);
        x.a.resize(k.a);
        x.c.resize(k.c);
        s.push_back(x);
    }
    for (std::size_t n = 0; n < cases.size(); ++n) {
        EXPECT_EQ(s[n].a.size(), cases[n].a) << n;
        EXPECT_EQ(s[n].c.size(), cases[n].c) << n;
        Sample want = numbered(n, 86);
        want.a.resize(cases[n].a);
        want.c.resize(cases[n].c);
        expect_sample(s[n], want, n);
        EXPECT_EQ(s[n].to_sample().a, want.a) << n;
    }
    // Cut afterwards, as a loader cuts a line it finds short.
    s.shorten(0, 2, 86);
    EXPECT_EQ(s[0].a.size(), 2u);
    EXPECT_EQ(s[0].c.size(), 86u);
    s.shorten(1, 5, 5);  // never lengthened
    EXPECT_EQ(s[1].a.size(), 0u);
}

TEST(SampleStore, ALongerSampleWidensTheStoreAndKeepsTheOthers) {
    SampleStore s;
    s.push_back(numbered(0, 4));
    s.push_back(numbered(1, 2));
    s.push_back(numbered(2, 9));
    // The store may widen further than asked, so only a lower bound is checked.
    EXPECT_GE(s.width_a(), 9u);
    expect_sample(s[0], numbered(0, 4), 0);
    expect_sample(s[1], numbered(1, 2), 1);
    expect_sample(s[2], numbered(2, 9), 2);
}

TEST(SampleStore, TheReaderAndTheDataSetReadTheSameSamples) {
    SampleStore reader, data_set;
    data_set.share(reader);
    ASSERT_TRUE(data_set.shares_with(reader));
    for (std::size_t n = 0; n < 10; ++n) reader.push_back(numbered(n, 86));
    ASSERT_EQ(data_set.size(), 10u);
    EXPECT_EQ(data_set[7].a.data(), reader[7].a.data());  // the same values, not a copy
    expect_sample(data_set.back(), numbered(9, 86), 9);
}

TEST(SampleStore, ClearAfterAScheduledSaveEmptiesEveryHolderAndTheRunGoesOn) {
    SampleStore reader, data_set;
    data_set.share(reader);
    for (std::size_t n = 0; n < 2 * reader.samples_per_block() + 1; ++n) reader.push_back(numbered(n, 86));
    data_set.clear();
    EXPECT_EQ(reader.size(), 0u);
    // Cleared through one holder, the three blocks must be gone for the other as well.
    EXPECT_EQ(reader.blocks(), 0u);  // the memory goes back
    reader.push_back(numbered(100, 86));
    ASSERT_EQ(data_set.size(), 1u);
    expect_sample(data_set[0], numbered(100, 86), 0);
    EXPECT_TRUE(data_set.shares_with(reader));
}

TEST(SampleStore, ACopyIsItsOwn) {
    SampleStore s;
    for (std::size_t n = 0; n < 3; ++n) s.push_back(numbered(n, 5));
    SampleStore copy = s;
    EXPECT_FALSE(copy.shares_with(s));
    copy[0].a[0] = 42.0;
    s.push_back(numbered(3, 5));
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(s[0].a[0], 0.0);
    EXPECT_EQ(copy[0].a[0], 42.0);
    // Starts at 1 because sample 0 of the copy was changed above.
    for (std::size_t n = 1; n < 3; ++n) expect_sample(copy[n], numbered(n, 5), n);
}

TEST(SampleStore, KeepAndResizeDropTheRightSamples) {
    SampleStore s;
    s.set_width(6, 6);
    const std::size_t count = s.samples_per_block() + 10;
    for (std::size_t n = 0; n < count; ++n) s.push_back(numbered(n, 6));
    const std::vector<std::size_t> rows = {1, 2, s.samples_per_block() + 3, count - 1};
    s.keep(rows);
    ASSERT_EQ(s.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) expect_sample(s[k], numbered(rows[k], 6), rows[k]);
    s.resize(6);
    ASSERT_EQ(s.size(), 6u);
    // Growing from 4 to 6 adds samples with time 0 and no values, not leftovers of those dropped
    // by keep().
    EXPECT_EQ(s[5].time_ms, 0.0);
    EXPECT_TRUE(s[5].a.empty());
    s.resize(1);
    ASSERT_EQ(s.size(), 1u);
    expect_sample(s[0], numbered(1, 6), 1);
}

// A loader drops the blank lines of the last block read: what came before stays as it is.
TEST(SampleStore, KeepFromAPlaceLeavesTheSamplesBeforeIt) {
    SampleStore s;
    s.set_width(6, 6);
    const std::size_t count = 2 * s.samples_per_block() + 10;
    for (std::size_t n = 0; n < count; ++n) s.push_back(numbered(n, 6));
    // Cut before keep(), so that the move must carry a sample's own lengths along with its values.
    s.shorten(count - 2, 3, 1);
    // Two places before the end of the first block, so the four kept samples land across the
    // boundary. The rows are indexes into the whole store, not offsets from this place.
    const std::size_t from = s.samples_per_block() - 2;
    const std::vector<std::size_t> rows = {from + 1, from + 5, count - 2, count - 1};
    s.keep(rows, from);
    ASSERT_EQ(s.size(), from + rows.size());
    for (std::size_t n = 0; n < from; ++n) expect_sample(s[n], numbered(n, 6), n);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        Sample want = numbered(rows[k], 6);
        if (rows[k] == count - 2) want.a.resize(3), want.c.resize(1);
        expect_sample(s[from + k], want, rows[k]);
    }
}

namespace {

// The files the folder holds by name.
std::size_t files_in(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

// A run far longer than its memory window: every sample reads back as it was stored, samples
// cut short keep their lengths, and memory never holds more than the window and two blocks.
TEST(SampleStoreSpill, ARunLongerThanTheWindowReadsBackWholeWithMemoryBounded) {
    vxtest::TempDir dir;
    const std::string folder = dir.path("store");
    std::filesystem::create_directories(folder);
    SampleStore s;
    s.set_width(86, 86);
    const std::size_t per = s.samples_per_block();
    const std::size_t window = 3 * per;
    ASSERT_TRUE(s.spill_to(folder, window)) << s.spill_error();
    const std::size_t count = 40 * per + 5;
    std::size_t most_held = 0;
    for (std::size_t n = 0; n < count; ++n) {
        if (n % 7 == 3) {
            // A decoder's sample, written in place, one value short.
            SampleRef r = s.append(85, 86);
            const Sample want = numbered(n, 86);
            r.time_ms = want.time_ms;
            std::copy(want.a.begin(), want.a.end() - 1, r.a.begin());
            std::copy(want.c.begin(), want.c.end(), r.c.begin());
        } else {
            s.push_back(numbered(n, 86));
        }
        most_held = std::max(most_held, s.held_in_memory());
    }
    EXPECT_LE(most_held, window + 2 * per);
    EXPECT_GE(s.spilled(), count - window - 2 * per);
    EXPECT_EQ(s.spilled() + s.held_in_memory(), count);
    EXPECT_TRUE(s.spill_error().empty());
    ASSERT_EQ(s.size(), count);
    for (std::size_t n = 0; n < count; ++n) {
        Sample want = numbered(n, 86);
        if (n % 7 == 3) want.a.pop_back();
        expect_sample(s[n], want, n);
    }
    // The file has no name another program could open, nor one left behind.
    EXPECT_EQ(files_in(folder), 0u);
    // What is read back from the file can be changed in place, as in memory.
    s[1].a[4] = 42.0;
    EXPECT_EQ(s[1].a[4], 42.0);
    // The pages read go back to the system; what they held, the change too, is read again.
    s.forget_read_pages();
    EXPECT_EQ(s[1].a[4], 42.0);
    for (std::size_t n : {std::size_t{0}, per + 3, count / 2}) expect_sample(s[n], numbered(n, 86), n);
    // A copy is whole in memory and equal.
    const SampleStore copy = s;
    EXPECT_EQ(copy.spilled(), 0u);
    ASSERT_EQ(copy.size(), count);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, per + 3, count / 2, count - 1})
        EXPECT_EQ(copy[n].a, s[n].a) << n;
}

// A scheduled save clears the run: the next one goes to the same file from its start, and what
// is then read back is the new run, not what the file held before.
TEST(SampleStoreSpill, AClearedRunSpillsAgainAndReadsBackTheNewSamples) {
    vxtest::TempDir dir;
    const std::string folder = dir.path("");
    SampleStore reader, data_set;
    data_set.share(reader);
    reader.set_width(9, 9);
    const std::size_t per = reader.samples_per_block();
    ASSERT_TRUE(reader.spill_to(folder, per));
    for (std::size_t n = 0; n < 10 * per; ++n) reader.push_back(numbered(n, 9));
    ASSERT_GT(data_set.spilled(), 0u);
    data_set.clear();
    EXPECT_EQ(reader.spilled(), 0u);
    for (std::size_t n = 0; n < 6 * per; ++n) reader.push_back(numbered(1000 + n, 9));
    EXPECT_GT(reader.spilled(), 0u);
    EXPECT_LE(reader.held_in_memory(), 3 * per);
    for (std::size_t n = 0; n < 6 * per; ++n) expect_sample(data_set[n], numbered(1000 + n, 9), n);
}

// A longer sample widens the store: the samples already in the file are kept, and spilling goes
// on at the new width.
TEST(SampleStoreSpill, WideningASpilledStoreKeepsEverySample) {
    vxtest::TempDir dir;
    SampleStore s;
    s.set_width(4, 4);
    const std::size_t per = s.samples_per_block();
    ASSERT_TRUE(s.spill_to(dir.path(""), per));
    for (std::size_t n = 0; n < 8 * per; ++n) s.push_back(numbered(n, 4));
    ASSERT_GT(s.spilled(), 0u);
    s.push_back(numbered(8 * per, 6));
    const std::size_t wide = s.samples_per_block();
    for (std::size_t n = 8 * per + 1; n < 8 * per + 8 * wide; ++n) s.push_back(numbered(n, 6));
    EXPECT_GT(s.spilled(), 0u);
    EXPECT_LE(s.held_in_memory(), 3 * wide);
    for (std::size_t n = 0; n < s.size(); ++n) expect_sample(s[n], numbered(n, n < 8 * per ? 4 : 6), n);
}

// Where no file can be made, everything stays in memory and says why.
TEST(SampleStoreSpill, AFolderThatCannotHoldTheFileKeepsEverythingInMemory) {
    vxtest::TempDir dir;
    SampleStore s;
    s.set_width(4, 4);
    EXPECT_FALSE(s.spill_to(dir.path("no such folder"), s.samples_per_block()));
    EXPECT_NE(s.spill_error().find("no such folder"), std::string::npos) << s.spill_error();
    const std::size_t count = 10 * s.samples_per_block();
    for (std::size_t n = 0; n < count; ++n) s.push_back(numbered(n, 4));
    EXPECT_EQ(s.spilled(), 0u);
    EXPECT_EQ(s.held_in_memory(), count);
    for (std::size_t n = 0; n < count; ++n) expect_sample(s[n], numbered(n, 4), n);
}

#if defined(__linux__)
// A disk that fills up (here the process's own limit on a file's size): what the file holds stays
// readable, the samples from then on stay in memory, and the store says why.
TEST(SampleStoreSpill, AFullDiskKeepsTheRestInMemoryAndSaysWhy) {
    vxtest::TempDir dir;
    SampleStore s;
    s.set_width(86, 86);
    const std::size_t per = s.samples_per_block();
    ASSERT_TRUE(s.spill_to(dir.path(""), per));
    const std::size_t block_bytes = per * (1 + 86 + 86) * sizeof(double) + 2 * per * sizeof(std::uint32_t);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = static_cast<rlim_t>(2 * block_bytes + 2 * block_bytes / 3 + 128);  // two blocks and a part
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::size_t count = 20 * per;
    for (std::size_t n = 0; n < count; ++n) s.push_back(numbered(n, 86));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(s.spill_error().find("File too large"), std::string::npos) << s.spill_error();
    EXPECT_EQ(s.spilled(), 2 * per);
    EXPECT_EQ(s.held_in_memory(), count - 2 * per);
    for (std::size_t n = 0; n < count; ++n) expect_sample(s[n], numbered(n, 86), n);
}
#endif
