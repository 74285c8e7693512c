/*
 * Splits the whole pages of a large block into shares of about 32 MB or more, at most one per
 * allowed thread, and has a task pool return them with madvise.
 */
#include "task_pool.h"
#include "heap_hint.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>
#endif

namespace vx {

void release_pages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr std::size_t piece = std::size_t{32} << 20;
    if (bytes < 2 * piece) return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down to whole pages, because MADV_DONTNEED would also
    // wipe neighbouring heap data on a shared page. With 4096-byte pages, a start of 5000 becomes
    // 8192.
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    const std::size_t pieces = std::min<std::size_t>((last - first) / piece, vx::core::thread_limit());
    if (pieces < 2) return;
    auto give_back = [=](std::size_t k) {
        // madvise wants a start on a page boundary, so shares are cut there; the last one runs to
        // the end and takes the remainder.
        const std::uintptr_t from = first + ((last - first) / pieces * k & ~(page - 1));
        const std::uintptr_t to = k + 1 == pieces ? last : first + ((last - first) / pieces * (k + 1) & ~(page - 1));
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    };
    try {
        vx::core::TaskPool pool(pieces - 1);
        vx::core::run_split(pool, pieces, give_back);
    } catch (const std::system_error&) {
        // No more threads: the pieces not handed out go back with the free.
    }
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace vx
