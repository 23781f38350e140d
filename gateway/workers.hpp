#pragma once
// Threads for connections and upstream readers that outlive their task: a task goes to a thread
// that is waiting for work, or to a new one when none is, so there is still one thread per open
// connection, but starting and ending a thread (its stack mapped and unmapped, the kernel's
// memory-map lock taken each time) is no longer paid per request. A thread that finds nothing to
// do for a while ends.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace gateway {

class Workers {
public:
    explicit Workers(std::chrono::milliseconds linger = std::chrono::seconds(30)) : linger_(linger) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs the task on a waiting thread or a new one; throws std::system_error when no thread
    // can be started (the task is then dropped without running).
    void run(std::move_only_function<void()> task);

    // Threads alive, and of those the ones waiting for work.
    std::size_t threads() const;
    std::size_t waiting() const;

private:
    void loop();

    mutable std::mutex m_;
    std::condition_variable work_;
    std::deque<std::move_only_function<void()>> tasks_;
    std::size_t threads_ = 0;
    std::size_t waiting_ = 0;
    std::chrono::milliseconds linger_;
};

// The process's workers; never destroyed, since detached threads use them until the process ends.
Workers& workers();

}  // namespace gateway
