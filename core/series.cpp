#include "series.h"

#include <algorithm>

#include "corrector.h"
#include "task_pool.h"

namespace vx::core {

namespace {
// Below this many samples a piece costs more to hand out than to compute.
constexpr std::size_t kPiece = 4096;
}  // namespace

void fill_in_pieces(TaskPool& pool, std::size_t count, const std::function<void(std::size_t, std::size_t)>& fill) {
    if (count == 0) return;
    const std::size_t parts = std::clamp<std::size_t>(count / kPiece, 1, std::max<std::size_t>(thread_limit(), 1));
    const std::size_t size = (count + parts - 1) / parts;
    run_split(pool, parts, [&](std::size_t p) {
        const std::size_t from = p * size, to = std::min(count, from + size);
        if (from < to) fill(from, to);
    });
}

std::vector<double> corrected_series(const VXH_Data& d, VXH_Data::Channel channel, std::size_t k, std::size_t first,
                                     TaskPool& pool) {
    // Made once: it checks the settings (and a fit's currency) for every piece alike.
    const Corrector corr(d, true);
    first = std::min(first, d.samples.size());
    std::vector<double> out(d.samples.size() - first);
    fill_in_pieces(pool, out.size(), [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) out[i] = corr.value(first + i, channel, k);
    });
    return out;
}

}  // namespace vx::core
