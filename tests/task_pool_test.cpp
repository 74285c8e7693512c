#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <filesystem>

#include "task_pool.h"
#include "test_support.h"
#include "vxh_data.h"

// A load hands its parts to the same few threads block after block: each part runs once, on
// the caller or on one of at most as many threads as the pool was given.
TEST(TaskPool, EveryPartRunsOnceOnTheCallerOrThePoolsFewThreads) {
    vx::core::TaskPool pool(2);
    std::mutex m;
    std::set<std::thread::id> ran_on;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::atomic<int>> runs(3);
        vx::core::run_split(pool, runs.size(), [&](std::size_t k) {
            runs[k]++;
            std::lock_guard lock(m);
            ran_on.insert(std::this_thread::get_id());
        });
        for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << "round " << round << " part " << k;
    }
    EXPECT_LE(pool.threads_started(), 2u);
    EXPECT_LE(ran_on.size(), 3u);
    EXPECT_TRUE(ran_on.count(std::this_thread::get_id()));
}

// A part that fails is reported only once every other part has finished: they work on the
// caller's locals, which go when the failure unwinds.
TEST(TaskPool, AFailureComesBackAfterTheOtherPartsHaveFinished) {
    vx::core::TaskPool pool(3);
    for (std::size_t failing : {0u, 1u}) {
        std::atomic<int> finished{0};
        try {
            vx::core::run_split(pool, 4, [&](std::size_t k) {
                if (k == failing) throw std::runtime_error("bad line");
                // The later parts take longest: they are the ones still running.
                volatile double x = 0;
                for (std::size_t i = 0; i < 300000 * k; ++i) x = x + 1;
                finished++;
            });
            ADD_FAILURE() << "part " << failing << " failed unseen";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bad line");
        }
        EXPECT_EQ(finished.load(), 3) << "part " << failing << " failing";
    }
}

// What was queued still runs when the pool goes (a read ahead into the caller's buffer).
TEST(TaskPool, QueuedTasksRunBeforeThePoolGoes) {
    std::atomic<int> ran{0};
    {
        vx::core::TaskPool pool(2);
        for (int k = 0; k < 100; ++k) pool.submit([&ran] { ran++; });
    }
    EXPECT_EQ(ran.load(), 100);
}

#if defined(__linux__)
namespace {

std::size_t threads_of_process() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Restores the limit the user (or the CPUs the process may use) gave.
struct LimitSet {
    explicit LimitSet(std::size_t n) { vx::core::set_thread_limit(n); }
    ~LimitSet() { vx::core::set_thread_limit(0); }
};

}  // namespace

// The parallel text writer takes its threads from the one pool within the thread limit (the
// process's CPUs, or --threads): counted while the work runs, from its progress reports.
TEST(ThreadLimit, HoldsForTheTextWriterFromThePool) {
    vxtest::TempDir dir;
    VXH_Data d;
    d.file_type = 1;
    d.a_wavelengths = {650.0, 676.0, 700.0, 715.0};
    d.c_wavelengths = {650.2, 676.1, 700.3, 715.2};
    d.build_ts_rows();
    d.set_scat_ref(715);
    for (int n = 0; n < 20000; ++n) {
        VXH_Data::vxh_data s;
        s.time_ms = 250.0 * n;
        for (int i = 0; i < 4; ++i) {
            s.a.push_back(0.3 - 0.01 * i + 1e-6 * n);
            s.c.push_back(0.9 - 0.02 * i + 1e-6 * n);
        }
        d.samples.push_back(s);
    }
    const std::size_t before = threads_of_process();
    for (std::size_t limit : {1u, 2u, 3u}) {
        SCOPED_TRACE(limit);
        const LimitSet set(limit);
        std::size_t most = 0;
        d.write_processed(dir.path("limit.dat"), false, false, [&](std::uint64_t, std::uint64_t) {
            most = std::max(most, threads_of_process());
            return true;
        });
        ASSERT_GT(most, 0u) << "no progress was reported";
        // The calling thread counts as one of the limit.
        EXPECT_LE(most - before, limit - 1);
        if (limit > 1) {
            EXPECT_GT(most, before) << "the work found no thread beside the caller";
        }
    }
}
#endif
