/*
 * Runs jobs on two kinds of queue: a foreground one drained in turns by whoever calls it, and a
 * background one served by worker threads. Foreground posts and timers go in under a mutex and
 * then call the waker, so its owner knows when to run the next turn. A turn moves due timers into
 * the queue and runs that batch with the mutex released. `timer` builds an awaitable task on top
 * of the foreground timers.
 */
#include "ui/executor/executor.hpp"

#include <algorithm>

namespace ui {
namespace {

struct Later {
    template <class T>
    bool operator()(const T& a, const T& b) const {
        // Reversed on purpose: the standard heap keeps its largest element in front, so "later" as
        // "less" puts the earliest deadline there. Equal deadlines fall back to `seq`, so of two
        // timers due at 50 with seq 3 and 4, 3 runs first.
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
    }
};

}  // namespace

ForegroundExecutor::ForegroundExecutor(const base::Clock& clock) : clock_(clock) {}
ForegroundExecutor::~ForegroundExecutor() = default;

void ForegroundExecutor::set_waker(std::function<void(std::optional<Instant>)> waker) {
    std::lock_guard g(mutex_);
    waker_ = std::move(waker);
}

void ForegroundExecutor::wake() {
    std::function<void(std::optional<Instant>)> w;
    std::optional<Instant> deadline;
    {
        std::lock_guard g(mutex_);
        w = waker_;
        if (!timers_.empty()) deadline = timers_.front().deadline;
    }
    // Called on a copy outside the lock, so the waker may call back into the executor without
    // deadlocking.
    if (w) w(deadline);
}

void ForegroundExecutor::post(Job job) {
    {
        std::lock_guard g(mutex_);
        queue_.push_back(std::move(job));
    }
    wake();
}

// Setting the returned flag to true drops the job when its deadline comes; the heap entry stays
// until then.
std::shared_ptr<bool> ForegroundExecutor::post_after(Duration delay, Job job) {
    auto cancelled = std::make_shared<bool>(false);
    {
        std::lock_guard g(mutex_);
        timers_.push_back({now() + std::max(delay, Duration(0)), seq_++, cancelled, std::move(job)});
        std::push_heap(timers_.begin(), timers_.end(), Later{});
    }
    wake();
    return cancelled;
}

// Due timers queue behind jobs already posted: with A queued and timers at 10 and 20, a turn at 15
// runs A, then the first timer. Jobs posted during the batch wait for the next turn.
std::size_t ForegroundExecutor::run_ready() {
    // An empty deque allocates: a turn with nothing to run makes none.
    std::optional<std::deque<Job>> batch;
    {
        std::lock_guard g(mutex_);
        const Instant t = now();
        while (!timers_.empty() && timers_.front().deadline <= t) {
            std::pop_heap(timers_.begin(), timers_.end(), Later{});
            Timer timer = std::move(timers_.back());
            timers_.pop_back();
            if (!*timer.cancelled) queue_.push_back(std::move(timer.job));
        }
        if (queue_.empty()) return 0;
        batch.emplace().swap(queue_);
    }
    if (!timing_) {
        for (auto& job : *batch) job();
        return batch->size();
    }
    for (auto& job : *batch) {
        const auto start = std::chrono::steady_clock::now();
        job();
        longest_job_ = std::max<Duration>(longest_job_, std::chrono::steady_clock::now() - start);
    }
    return batch->size();
}

std::size_t ForegroundExecutor::run_until_idle() {
    std::size_t total = 0;
    while (std::size_t n = run_ready()) total += n;
    return total;
}

std::optional<Instant> ForegroundExecutor::next_deadline() const {
    std::lock_guard g(mutex_);
    // Cancelled timers stay in the heap until they come due, so the front can be one of them.
    std::optional<Instant> next;
    for (const auto& t : timers_)
        if (!*t.cancelled && (!next || t.deadline < *next)) next = t.deadline;
    return next;
}

// Timers do not count here, even ones already due.
bool ForegroundExecutor::has_pending() const {
    std::lock_guard g(mutex_);
    return !queue_.empty();
}

BackgroundExecutor::BackgroundExecutor(unsigned threads) {
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) {
        workers_.emplace_back([this] {
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                    // Reached with an empty queue only when stopping, so jobs queued before
                    // destruction still run.
                    if (queue_.empty()) return;
                    job = std::move(queue_.front());
                    queue_.pop_front();
                }
                job();
            }
        });
    }
}

BackgroundExecutor::~BackgroundExecutor() {
    {
        std::lock_guard g(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& w : workers_) w.join();
}

void BackgroundExecutor::post(Job job) {
    {
        std::lock_guard g(mutex_);
        queue_.push_back(std::move(job));
    }
    cv_.notify_one();
}

Task<void> timer(ForegroundExecutor& fg, Duration delay) {
    auto state = std::make_shared<detail::TaskState<void>>();
    state->fg = &fg;
    state->timer = fg.post_after(delay, [state] {
        std::unique_lock lock(state->mutex);
        if (state->cancelled) return;
        state->value.emplace();
        // Already on the UI thread: run the continuation now rather than a turn later.
        auto cont = std::move(state->continuation);
        state->continuation = nullptr;
        if (cont) {
            // The continuation takes the result directly, so none stays stored; without a
            // continuation the value remains in the state.
            state->value.reset();
            lock.unlock();
            cont({});
        }
    });
    return Task<void>(std::move(state));
}

}  // namespace ui
