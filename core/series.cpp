#include "series.h"

#include <algorithm>
#include <atomic>

#include "corrector.h"
#include "task_pool.h"

namespace vx::core {

namespace {
// Below this many samples a piece costs more to hand out than to compute.
constexpr std::size_t kPiece = 4096;
constexpr std::size_t kPiecesPerThread = 4;
}  // namespace

void fill_in_pieces(TaskPool& pool, std::size_t count, const std::function<void(std::size_t, std::size_t)>& fill) {
    if (count == 0) return;
    const std::size_t threads = std::max<std::size_t>(thread_limit(), 1);
    // Several pieces a thread, taken in turn: on a busy machine a thread that starts late
    // takes fewer, and the caller does not wait long for the last.
    const std::size_t pieces = std::clamp<std::size_t>(count / kPiece, 1, kPiecesPerThread * threads);
    const std::size_t size = (count + pieces - 1) / pieces;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    run_split(pool, std::min(threads, pieces), [&](std::size_t) {
        try {
            for (std::size_t p = next++; p < pieces && !failed; p = next++) {
                const std::size_t from = p * size, to = std::min(count, from + size);
                if (from < to) fill(from, to);
            }
        } catch (...) {
            failed = true;
            throw;
        }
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
