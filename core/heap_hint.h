#pragma once
// What the heap cannot do by itself for the large blocks of a long capture or file.

#include <cstddef>

namespace vx {

// Hands the pages of a large block (hundreds of megabytes) back to the system on several
// threads, before the block is freed: one thread takes about as long to give back that many
// small pages as all of them took to fill them. The block's contents are gone afterwards.
// Does nothing for small blocks and where the system offers no way.
void release_pages(void* block, std::size_t bytes);

}  // namespace vx
