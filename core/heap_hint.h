#pragma once
// A hint that about `bytes` of small allocations are coming (the sample blocks of a long
// capture or file): the heap grows for them at once and, where the system offers it, on huge
// pages. Those blocks otherwise cost a page fault every 4 KB, which on a virtual machine is
// most of the time a replay or a load takes. Does nothing elsewhere, and nothing for small
// amounts.
//
// The pages are then made present by a helper thread while the caller fills them, so the
// kernel's zeroing of them runs on another core. Keep the hint alive while the allocations are
// made; it waits for the helper (or stops it early) when it goes.

#include <atomic>
#include <cstddef>
#include <thread>

namespace vx {

class AllocationHint {
public:
    AllocationHint() = default;
    AllocationHint(AllocationHint&&) = delete;  // the helper reads stop_ in place
    AllocationHint& operator=(AllocationHint&&) = delete;
    ~AllocationHint();

private:
    friend void expect_small_allocations(AllocationHint& hint, std::size_t bytes);

// Hands the pages of a large block (hundreds of megabytes) back to the system on several
// threads, before the block is freed: one thread takes about as long to give back that many
// small pages as all of them took to fill them. The block's contents are gone afterwards.
// Does nothing for small blocks and where the system offers no way.
void release_pages(void* block, std::size_t bytes);
    std::atomic<bool> stop_{false};
    std::thread helper_;
};

void expect_small_allocations(AllocationHint& hint, std::size_t bytes);

// Hands the pages of a large block (hundreds of megabytes) back to the system on several
// threads, before the block is freed: one thread takes about as long to give back that many
// small pages as all of them took to fill them. The block's contents are gone afterwards.
// Does nothing for small blocks and where the system offers no way.
void release_pages(void* block, std::size_t bytes);

}  // namespace vx
