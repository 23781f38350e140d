#include "gateway/workers.hpp"

#include <thread>

namespace gateway {

void Workers::run(std::move_only_function<void()> task) {
    std::unique_lock lock(m_);
    if (waiting_ > tasks_.size()) {
        tasks_.push_back(std::move(task));
        work_.notify_one();
        return;
    }
    ++threads_;
    lock.unlock();
    try {
        // A new thread starts with its own task, so a failure to start leaves nothing queued.
        std::thread([this, first = std::move(task)]() mutable {
            try {
                first();
            } catch (...) {
            }
            first = nullptr;
            loop();
        }).detach();
    } catch (...) {
        lock.lock();
        --threads_;
        throw;
    }
}

void Workers::loop() {
    std::unique_lock lock(m_);
    for (;;) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // A task's failure ends that task only.
            }
            task = nullptr;  // its captures go before the thread waits again
            lock.lock();
            continue;
        }
        ++waiting_;
        bool got = work_.wait_for(lock, linger_, [&] { return !tasks_.empty(); });
        --waiting_;
        if (!got) {
            --threads_;
            return;
        }
    }
}

std::size_t Workers::threads() const {
    std::lock_guard lock(m_);
    return threads_;
}

std::size_t Workers::waiting() const {
    std::lock_guard lock(m_);
    return waiting_;
}

Workers& workers() {
    static Workers* w = new Workers();
    return *w;
}

}  // namespace gateway
