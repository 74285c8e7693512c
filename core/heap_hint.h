#pragma once
// A hint that about `bytes` of small allocations are coming (the samples of a long capture): the
// heap grows for them at once and, where the system offers it, on huge pages. Hundreds of
// thousands of samples of two small arrays each otherwise cost a page fault every few samples,
// which on a virtual machine is most of the time a replay takes. Does nothing elsewhere, and
// nothing for small amounts.

#include <cstddef>

namespace vx {

void expect_small_allocations(std::size_t bytes);

}  // namespace vx
