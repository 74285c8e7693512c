#include "heap_hint.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#endif

namespace vx {

void expect_small_allocations(std::size_t bytes) {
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
    while (taken < amount && n < 64) {
        blocks[n] = std::malloc(block);
        if (!blocks[n]) break;
        const auto first = (reinterpret_cast<std::uintptr_t>(blocks[n]) + huge - 1) & ~(huge - 1);
        const auto last = (reinterpret_cast<std::uintptr_t>(blocks[n]) + block) & ~(huge - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        taken += block;
        ++n;
    }
    for (int k = n - 1; k >= 0; --k) std::free(blocks[k]);
#else
    (void)bytes;
#endif
}

}  // namespace vx
