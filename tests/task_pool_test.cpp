#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "task_pool.h"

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
