#pragma once
// Per-sample series computed on every core: what a view draws of a long cast.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "vxh_data.h"

namespace vx::core {

class TaskPool;

// Calls fill(from, to) for consecutive pieces that cover [0, count) exactly once, on the pool's
// threads and the caller's (at most thread_limit() at once, up to four pieces each, taken in
// turn; a short range stays in one piece, on the caller).
// Returns when all have run; the first failure is rethrown then.
void fill_in_pieces(TaskPool& pool, std::size_t count, const std::function<void(std::size_t, std::size_t)>& fill);

// What d.corrected_series(channel, k, first) gives, to the bit, with the samples shared out as
// fill_in_pieces shares them; the same errors for the same settings.
std::vector<double> corrected_series(const VXH_Data& d, VXH_Data::Channel channel, std::size_t k, std::size_t first,
                                     TaskPool& pool);

}  // namespace vx::core
