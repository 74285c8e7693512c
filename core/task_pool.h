#pragma once
// Threads kept for the length of one job (a load of a file) that take its small tasks in turn.
// Starting a thread costs about 50 µs on a virtual machine, and a load used to start two for
// every megabyte of the file: a tenth of the time it took.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vx::core {

class TaskPool {
public:
    // At most `threads` threads, each started when a task first finds none free.
    explicit TaskPool(std::size_t threads) : max_(threads) {}
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Runs what is still queued, then ends the threads.
    ~TaskPool();

    // Queues task for the next free thread; its future tells when it has run and gives what
    // it threw.
    std::future<void> submit(std::function<void()> task);
    std::size_t threads_started() const;

private:
    void serve();

    mutable std::mutex m_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t max_, idle_ = 0;
    bool stop_ = false;
};

// The threads the program's work may take at once: the CPUs the process may use
// (usable_cpus), unless the user set another number (--threads). Every part that works on
// several cores asks here.
std::size_t thread_limit();
// 0 goes back to the CPUs the process may use.
void set_thread_limit(std::size_t threads);

// Runs job(0) here and job(1) ... job(count - 1) on the pool, and returns when all have run;
// the first failure is rethrown then.
void run_split(TaskPool& pool, std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace vx::core
