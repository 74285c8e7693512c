// The portability layer: each call against what the system's own gives, and files past the
// 32-bit offsets (sparse, so they take no room).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <sched.h>

#include "line_reader.h"
#include "platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(FindLast, FindsTheLastByteOrNone) {
    struct Case {
        std::string text;
        char c;
        // A byte offset from the start of the text, so a match is compared by position and not by
        // address.
        std::ptrdiff_t at;  // -1: none
    };
    // The last text is built with an explicit length, because a C string would end at its first
    // zero byte. Of the zero bytes at 1 and 3, the later one must be found.
    for (const Case& k : {Case{"", '\n', -1}, Case{"abc", '\n', -1}, Case{"\n", '\n', 0}, Case{"a\nb\nc", '\n', 3},
                          Case{"ab\n", '\n', 2}, Case{"\nab", '\n', 0}, Case{std::string("a\0b\0", 4), '\0', 3}}) {
        const char* got = vx::find_last(k.text.data(), k.c, k.text.size());
        // The subtraction is done only for a match; a null result stands as -1 in the table.
        EXPECT_EQ(got ? got - k.text.data() : -1, k.at) << '"' << k.text << '"';
    }
    // Only the first n bytes count.
    const std::string s = "a\nbc\n";
    // The newline at index 4 lies just outside the four bytes searched, so the one at index 1 is
    // the answer.
    EXPECT_EQ(vx::find_last(s.data(), '\n', 4), s.data() + 1);
}

#if defined(__SIZEOF_INT128__)
TEST(Wide128, AgreesWithTheCompilersOwn128BitIntegers) {
    // The type is a compiler extension; the keyword keeps a pedantic build from warning about it.
    __extension__ using u128 = unsigned __int128;
    auto same = [](const vx::Wide128& w, u128 v) {
        return w.hi == static_cast<std::uint64_t>(v >> 64) && w.lo == static_cast<std::uint64_t>(v);
    };
    std::mt19937_64 random(31);
    const std::uint64_t edges[] = {0, 1, 0xFFFFFFFFu, 0x100000000u, ~std::uint64_t{0}, std::uint64_t{1} << 63};
    for (int i = 0; i < 20000; ++i) {
        // The first 36 rounds pair each edge value with each other one and with itself: i % 6
        // picks a, i / 6 picks b. After that the shift gives b varied widths, so short and long
        // factors both occur. The fixed seed makes a failure repeatable.
        const std::uint64_t a = i < 36 ? edges[i % 6] : random(), b = i < 36 ? edges[i / 6] : random() >> (i % 64);
        const u128 p = static_cast<u128>(a) * b;
        const vx::Wide128 w = vx::Wide128::product(a, b);
        ASSERT_TRUE(same(w, p)) << a << " * " << b;
        // Kept below 128, since shifting a 128-bit integer by its whole width is undefined.
        const int k = static_cast<int>(random() % 128);
        ASSERT_TRUE(same(w >> k, p >> k)) << k;
        ASSERT_TRUE(same(vx::Wide128::bit(k), u128{1} << k)) << k;
        // Subtracting 1 from a single bit leaves a mask of the k bits below it. For k = 64 the low
        // half is zero, so the subtraction must borrow from the high half; for k = 0 the mask is
        // empty.
        ASSERT_TRUE(same(w & (vx::Wide128::bit(k) - 1), p & ((u128{1} << k) - 1))) << k;
        const vx::Wide128 other = vx::Wide128::product(random(), random());
        const u128 other_p = static_cast<u128>(other.hi) << 64 | other.lo;
        ASSERT_EQ(w < other, p < other_p);
        ASSERT_EQ(w > other, p > other_p);
        ASSERT_EQ(w == other, p == other_p);
    }
}
#endif

TEST(ClockText, IsWhatAsctimeWrites) {
    for (std::time_t t : {std::time_t{0}, std::time_t{951782400}, std::time_t{1798416000}, std::time_t{4102444799}}) {
        const std::tm tm = vx::local_time(t);
        // The text asctime gives ends in a newline, so clock_text must have it too. It is copied
        // into a string at once because asctime reuses one static buffer.
        EXPECT_EQ(vx::clock_text(tm), std::string(std::asctime(&tm))) << t;
    }
}

TEST(LocalTime, IsTheSystemsLocalTime) {
    const std::time_t t = 1798416000;
    const std::tm mine = vx::local_time(t);
    std::tm copy = mine;
    // mktime takes the local broken-down time back to the same instant.
    EXPECT_EQ(std::mktime(&copy), t);
}

TEST(UsableCpus, AQuotaGivesItsCpusRoundedUp) {
    struct Case {
        const char* text;
        std::size_t cpus;
    };
    // The text is a quota and a period. 150000 / 100000 is 1.5 and rounds up to 2; half a CPU
    // still counts as 1. The answer 0 means no usable limit: "max", a negative or zero quota, a
    // zero period or unreadable text.
    for (const Case& c : {Case{"max 100000", 0}, Case{"-1 100000", 0}, Case{"", 0}, Case{"150000 100000", 2},
                          Case{"100000 100000", 1}, Case{"50000 100000", 1}, Case{"800000 100000", 8},
                          Case{"200000 0", 0}, Case{"0 100000", 0}, Case{"abc 100000", 0}, Case{"150000", 0}})
        EXPECT_EQ(vx::cpus_of_quota(c.text), c.cpus) << '"' << c.text << '"';
}

#if defined(__linux__)
TEST(UsableCpus, AreThoseOfTheAffinityMask) {
    std::size_t all = 0, one = 0;
    // Affinity is set for the calling thread alone, so a thread of its own keeps the narrowed mask
    // away from the other tests. The join comes before the two counts are read.
    std::thread([&] {
        all = vx::usable_cpus();
        cpu_set_t set;
        CPU_ZERO(&set);
        // The CPU the thread is running on is one it may use, which a fixed number such as 0 need
        // not be.
        CPU_SET(sched_getcpu(), &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        one = vx::usable_cpus();
    }).join();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::thread::hardware_concurrency());
    EXPECT_EQ(one, 1u);
}
#endif

TEST(SyncToDisk, SyncsAFileAndSaysWhenThereIsNone) {
    vxtest::TempDir dir;
    EXPECT_TRUE(vx::sync_to_disk(dir.write("a.txt", "bytes\n")));
    EXPECT_FALSE(vx::sync_to_disk(dir.path("missing.txt")));
}

// A file of `size` bytes, all zero but `tail` at its end, without taking the room.
std::string sparse_file(const vxtest::TempDir& dir, std::uint64_t size, const std::string& tail) {
    const std::string path = dir.path("big.bin");
    { std::ofstream(path, std::ios::binary); }
    // Growing the file leaves a hole that reads as zeros. The append mode below then keeps that
    // length and puts the tail right after it.
    fs::resize_file(path, size - tail.size());
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << tail;
    return path;
}

TEST(PositionalFile, ReadsPastFourGibibytes) {
    vxtest::TempDir dir;
    // Cut to 32 bits, this size would be 1 GiB + 7, a place inside the hole, so a truncated offset
    // would read zeros and not the last line.
    const std::uint64_t size = (std::uint64_t{5} << 30) + 7;
    const std::string path = sparse_file(dir, size, "last line\n");
    vx::PositionalFile f(path);
    ASSERT_TRUE(f.is_open());
    char buf[32] = {};
    // 32 bytes are asked for but 10 are left: the count is short, not a failure.
    EXPECT_EQ(f.read_at(size - 10, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "last line\n");
    // At the end and beyond it the answer is 0, which stays distinct from the -1 of a failed read.
    EXPECT_EQ(f.read_at(size, buf, sizeof buf), 0);
    EXPECT_EQ(f.read_at(size + (std::uint64_t{1} << 32), buf, sizeof buf), 0);

    // The line reader sees the whole size and finds the last line's start by position.
    LineReader in(path);
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(in.size(), size);
    // The position lies inside the last line, and no other line starts after it, so the search
    // ends at its limit.
    EXPECT_EQ(line_start_at(in, size - 5, size), size);
    std::vector<char> piece(64);
    std::string seen;
    for_each_line_at(in, size - 10, size, piece, [&](std::string_view l) { return seen = l, true; },
                     [](std::size_t) { return true; });
    EXPECT_EQ(seen, "last line");
}

TEST(PositionalFile, AMissingFileIsNotOpenAndReadsAsAFailure) {
    vxtest::TempDir dir;
    vx::PositionalFile f(dir.path("missing"));
    EXPECT_FALSE(f.is_open());
    char c;
    EXPECT_EQ(f.read_at(0, &c, 1), -1);
    // Moving a file that never opened must not turn it into one that seems open.
    vx::PositionalFile moved = std::move(f);
    EXPECT_EQ(moved.read_at(0, &c, 1), -1);
}

}  // namespace
