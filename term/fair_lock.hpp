#pragma once
// A lock shared by the pty reader, the UI thread and the search scan, fair to the one that waits:
// taking it takes the queue lock, then the data lock, then gives the queue lock back. A thread
// waiting for the data lock holds the queue lock, so the reader, which takes the lock again for
// every read, cannot overtake it: the waiter gets the data after at most one read's worth.
#include <mutex>
#include <utility>

namespace term {

template <class T>
class FairLock {
public:
    template <class... Args>
    explicit FairLock(Args&&... args) : value_(std::forward<Args>(args)...) {}
    FairLock(const FairLock&) = delete;
    FairLock& operator=(const FairLock&) = delete;

    class Guard {
    public:
        T* operator->() const { return value_; }
        T& operator*() const { return *value_; }

    private:
        friend class FairLock;
        Guard(T* value, std::unique_lock<std::mutex> data) : value_(value), data_(std::move(data)) {}
        T* value_;
        std::unique_lock<std::mutex> data_;
    };

    Guard lock() {
        return lock([] {});
    }
    // As lock(), calling `queued` once the queue lock is held, before waiting for the data.
    template <class F>
    Guard lock(F&& queued) {
        std::unique_lock queue(queue_);
        queued();
        std::unique_lock data(data_);
        queue.unlock();
        return Guard(&value_, std::move(data));
    }

private:
    std::mutex queue_;
    std::mutex data_;
    T value_;
};

}  // namespace term
