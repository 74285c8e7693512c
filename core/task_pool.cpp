#include "task_pool.h"

#include <atomic>
#include <exception>

#include "platform.h"
#include <utility>

namespace vx::core {

namespace {

std::atomic<std::size_t> chosen_limit{0};

// Waits for every task, then rethrows the first one's failure: none is left running on the
// caller's locals.
void wait_all(std::vector<std::future<void>>& tasks) {
    for (std::future<void>& t : tasks)
        if (t.valid()) t.wait();
    for (std::future<void>& t : tasks)
        if (t.valid()) t.get();
}

}  // namespace

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::future<void> TaskPool::submit(std::function<void()> task) {
    std::packaged_task<void()> job(std::move(task));
    std::future<void> done = job.get_future();
    {
        std::lock_guard lock(m_);
        queue_.push_back(std::move(job));
        // Compares with the queue length because a woken thread counts as idle until it gets the
        // lock: with one idle thread, a second quick submit can see 2 > 1 and start another.
        if (queue_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { serve(); });
    }
    wake_.notify_one();
    return done;
}

std::size_t TaskPool::threads_started() const {
    std::lock_guard lock(m_);
    return threads_.size();
}

void TaskPool::serve() {
    std::unique_lock lock(m_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping, and nothing left to run
        std::packaged_task<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();  // what it throws goes to its future
        lock.lock();
    }
}

void run_split(TaskPool& pool, std::size_t count, const std::function<void(std::size_t)>& job) {
    std::vector<std::future<void>> others;
    others.reserve(count > 0 ? count - 1 : 0);
    try {
        for (std::size_t k = 1; k < count; ++k) others.push_back(pool.submit([&job, k] { job(k); }));
    } catch (...) {
        // No thread could be started: what was queued still runs on the caller's job.
        for (std::future<void>& t : others) t.wait();
        throw;
    }
    std::exception_ptr failed;
    try {
        if (count > 0) job(0);
    } catch (...) {
        failed = std::current_exception();
    }
    wait_all(others);
    if (failed) std::rethrow_exception(failed);
}

std::size_t thread_limit() {
    static const std::size_t usable = vx::usable_cpus();
    const std::size_t chosen = chosen_limit.load(std::memory_order_relaxed);
    return chosen > 0 ? chosen : usable;
}

void set_thread_limit(std::size_t threads) { chosen_limit.store(threads, std::memory_order_relaxed); }

}  // namespace vx::core
