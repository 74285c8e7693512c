#include "heap_hint.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>
#endif

namespace vx {

AllocationHint::~AllocationHint() {
    stop_ = true;
    if (helper_.joinable()) helper_.join();
}

void expect_small_allocations(AllocationHint& hint, std::size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr std::size_t huge = std::size_t{2} << 20;
    if (bytes < 16 * huge) return;
    // The heap grows by the whole amount now: one block that large is taken from it (not from a
    // mapping of its own) and given back without the heap shrinking. Its pages are then marked
    // for huge pages, which the kernel fills as the samples are placed there.
    const std::size_t amount = std::min<std::size_t>(bytes, std::size_t{1} << 31);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(amount * 2, INT32_MAX)));
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc allows; larger blocks are mapped
    const std::size_t block = std::min<std::size_t>(amount, 32u << 20) - 4096;
    std::size_t taken = 0;
    void* blocks[64];
    int n = 0;
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    while (taken < amount && n < 64) {
        blocks[n] = std::malloc(block);
        if (!blocks[n]) break;
        const auto first = (reinterpret_cast<std::uintptr_t>(blocks[n]) + huge - 1) & ~(huge - 1);
        const auto last = (reinterpret_cast<std::uintptr_t>(blocks[n]) + block) & ~(huge - 1);
        if (last > first) {
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
            low = std::min(low, first);
            high = std::max(high, last);
        }
        taken += block;
        ++n;
    }
    for (int k = n - 1; k >= 0; --k) std::free(blocks[k]);
#ifdef MADV_POPULATE_WRITE
    // Populating only maps pages (zeroed when new, untouched when present), so it is safe while
    // the heap hands the same memory out. The blocks are given out from the lowest address up,
    // which the helper follows a huge page at a time; where the caller overtakes it, each
    // takes its own faults. Kernels without it refuse the first call and the helper ends.
    high = std::min(high, low + amount);  // no further than the samples are expected to reach
    if (high > low && !hint.helper_.joinable()) {
        hint.helper_ = std::thread([&stop = hint.stop_, low, high] {
            for (std::uintptr_t at = low; at < high && !stop.load(std::memory_order_relaxed); at += huge)
                if (madvise(reinterpret_cast<void*>(at), huge, MADV_POPULATE_WRITE) != 0) return;
        });
    }
#endif
#else
    (void)hint;
    (void)bytes;
#endif
}

void release_pages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr std::size_t piece = std::size_t{32} << 20;
    if (bytes < 2 * piece) return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    const std::size_t pieces = std::min<std::size_t>((last - first) / piece, std::thread::hardware_concurrency());
    if (pieces < 2) return;
    auto give_back = [=](std::size_t k) {
        const std::uintptr_t from = first + ((last - first) / pieces * k & ~(page - 1));
        const std::uintptr_t to = k + 1 == pieces ? last : first + ((last - first) / pieces * (k + 1) & ~(page - 1));
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t k = 1; k < pieces; ++k) helpers.emplace_back(give_back, k);
    } catch (const std::system_error&) {
        // No more threads: the rest goes back on this one, with the free.
    }
    give_back(0);
    for (std::thread& t : helpers) t.join();
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace vx
