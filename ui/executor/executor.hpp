#pragma once
// The foreground executor (UI thread), the background pool, tasks that cancel when dropped,
// timers and channels. The foreground queue is driven by the host (the Qt event loop in the
// program, a test by hand); the clock is injected so tests move time themselves.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <utility>
#include <vector>

#include "base/clock.hpp"

namespace ui {

// Nanoseconds on the monotonic clock.
using Instant = std::chrono::nanoseconds;
using Duration = std::chrono::nanoseconds;
using Job = std::function<void()>;

class ForegroundExecutor {
public:
    explicit ForegroundExecutor(const base::Clock& clock = base::system_clock());
    ~ForegroundExecutor();
    ForegroundExecutor(const ForegroundExecutor&) = delete;
    ForegroundExecutor& operator=(const ForegroundExecutor&) = delete;

    const base::Clock& clock() const { return clock_; }
    Instant now() const { return Instant(clock_.steady_ns()); }

    // Queues a job for the UI thread; callable from any thread.
    void post(Job job);
    // Runs a job on the UI thread once `delay` has passed. The returned flag cancels it when set.
    std::shared_ptr<bool> post_after(Duration delay, Job job);

    // The host's wake-up: called (from any thread) when new work is queued or the earliest
    // deadline changes, with that deadline.
    void set_waker(std::function<void(std::optional<Instant>)> waker);

    // On the UI thread: runs every job queued before the call and every timer that is due.
    // Gives the number of jobs run.
    std::size_t run_ready();
    // Runs until nothing is ready (time does not move).
    std::size_t run_until_idle();
    std::optional<Instant> next_deadline() const;
    bool has_pending() const;

    // Times every job run from now on (on the real clock: what the UI thread spent), for the frame
    // log; without it no job is timed. Both on the UI thread.
    void set_job_timing(bool on) { timing_ = on; }
    // The longest job run since the last call.
    Duration take_longest_job() { return std::exchange(longest_job_, Duration{}); }

private:
    struct Timer {
        Instant deadline;
        std::uint64_t seq;
        std::shared_ptr<bool> cancelled;
        Job job;
    };
    void wake();

    const base::Clock& clock_;
    mutable std::mutex mutex_;
    std::deque<Job> queue_;
    std::vector<Timer> timers_;  // a heap ordered by deadline, then sequence
    std::uint64_t seq_ = 0;
    std::function<void(std::optional<Instant>)> waker_;
    bool timing_ = false;  // UI thread only, as is longest_job_
    Duration longest_job_{};
};

class BackgroundExecutor {
public:
    explicit BackgroundExecutor(unsigned threads = 0);  // 0: the number of cores, at least 2
    ~BackgroundExecutor();  // finishes queued jobs, then joins
    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;
    void post(Job job);
    unsigned threads() const { return static_cast<unsigned>(workers_.size()); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

namespace detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct TaskState {
    std::mutex mutex;
    std::optional<Stored<T>> value;
    bool cancelled = false;
    ForegroundExecutor* fg = nullptr;
    std::function<void(Stored<T>)> continuation;
    std::shared_ptr<bool> timer;  // set when the task is a timer

    // Called once the value is there (any thread): hands it to the continuation on the UI thread.
    void deliver_if_ready(std::unique_lock<std::mutex>& lock, const std::shared_ptr<TaskState>& self) {
        if (!value || !continuation || cancelled || !fg) return;
        ForegroundExecutor* exec = fg;
        lock.unlock();
        exec->post([self] {
            std::function<void(Stored<T>)> cont;
            std::optional<Stored<T>> v;
            {
                std::lock_guard g(self->mutex);
                if (self->cancelled || !self->continuation || !self->value) return;
                cont = std::move(self->continuation);
                self->continuation = nullptr;
                v = std::move(self->value);
                self->value.reset();
            }
            cont(std::move(*v));
        });
    }
};

}  // namespace detail

// A unit of work whose result reaches the UI thread. Dropping the task cancels it: its
// continuation never runs and a pending timer never fires.
template <class T>
class [[nodiscard]] Task {
public:
    using Value = detail::Stored<T>;
    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            cancel();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Task() { cancel(); }

    // A task that already holds its value.
    static Task ready(Value v) {
        auto s = std::make_shared<detail::TaskState<T>>();
        s->value = std::move(v);
        return Task(std::move(s));
    }

    // Runs `fn` with the value on the UI thread of `fg`, unless the task is dropped first.
    Task& then(ForegroundExecutor& fg, std::function<void(Value)> fn) {
        if (!state_) return *this;
        std::unique_lock lock(state_->mutex);
        state_->fg = &fg;
        state_->continuation = std::move(fn);
        state_->deliver_if_ready(lock, state_);
        return *this;
    }

    // Lets the work run to its end with nobody owning it.
    void detach() { state_.reset(); }
    bool valid() const { return state_ != nullptr; }
    bool is_ready() const {
        if (!state_) return false;
        std::lock_guard g(state_->mutex);
        return state_->value.has_value();
    }
    // Takes the value when it is there.
    std::optional<Value> take() {
        if (!state_) return std::nullopt;
        std::lock_guard g(state_->mutex);
        auto v = std::move(state_->value);
        state_->value.reset();
        return v;
    }
    void cancel() {
        if (!state_) return;
        std::function<void(Value)> dropped;
        {
            std::lock_guard g(state_->mutex);
            state_->cancelled = true;
            dropped = std::move(state_->continuation);
            state_->continuation = nullptr;
            if (state_->timer) *state_->timer = true;
        }
        state_.reset();
    }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

// Runs `fn` on the pool; the result arrives through the task.
template <class F, class R = std::invoke_result_t<F>>
Task<R> spawn_background(BackgroundExecutor& bg, F fn) {
    auto state = std::make_shared<detail::TaskState<R>>();
    bg.post([fn = std::move(fn), state]() mutable {
        {
            std::lock_guard g(state->mutex);
            if (state->cancelled) return;
        }
        detail::Stored<R> value;
        if constexpr (std::is_void_v<R>)
            fn();
        else
            value = fn();
        std::unique_lock lock(state->mutex);
        state->value = std::move(value);
        state->deliver_if_ready(lock, state);
    });
    return Task<R>(std::move(state));
}

// A task that completes on the UI thread after `delay`.
Task<void> timer(ForegroundExecutor& fg, Duration delay);

// A one-shot channel: one value, sent from any thread, received on the UI thread.
template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot();

template <class T>
class OneshotSender {
public:
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&&) noexcept = default;
    ~OneshotSender() { close(); }
    // Sends the value; gives false when the receiver is gone or a value was sent already.
    bool send(T value) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        if (state_->cancelled) return false;
        state_->value = std::move(value);
        state_->deliver_if_ready(lock, state_);
        state_.reset();
        return true;
    }

private:
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
    explicit OneshotSender(std::shared_ptr<detail::TaskState<std::optional<T>>> s) : state_(std::move(s)) {}
    // A dropped sender completes the receiver with nothing.
    void close() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (!state_->value) {
            state_->value.emplace(std::nullopt);
            state_->deliver_if_ready(lock, state_);
        }
        state_.reset();
    }
    std::shared_ptr<detail::TaskState<std::optional<T>>> state_;
};

// The receiving end is a task that gives the value, or nothing when the sender was dropped.
template <class T>
class OneshotReceiver : public Task<std::optional<T>> {
public:
    using Task<std::optional<T>>::Task;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto s = std::make_shared<detail::TaskState<std::optional<T>>>();
    return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

// An unbounded channel: any thread sends, the UI thread receives each value in order.
template <class T>
class Channel {
    struct State {
        std::mutex mutex;
        std::deque<T> items;
        bool receiver_alive = true;
        bool scheduled = false;
        ForegroundExecutor* fg = nullptr;
        std::function<void(T)> on_item;
    };

public:
    class Sender {
    public:
        bool send(T value) const {
            std::lock_guard g(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->items.push_back(std::move(value));
            schedule_locked(state_);
            return true;
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    // Ends delivery when dropped.
    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver() {
            if (!state_) return;
            std::lock_guard g(state_->mutex);
            state_->receiver_alive = false;
            state_->on_item = nullptr;
        }
        // Every value, in order, goes to `fn` on the UI thread.
        void for_each(ForegroundExecutor& fg, std::function<void(T)> fn) {
            std::lock_guard g(state_->mutex);
            state_->fg = &fg;
            state_->on_item = std::move(fn);
            schedule_locked(state_);
        }
        // Takes whatever is queued, without a callback.
        std::vector<T> drain() {
            std::lock_guard g(state_->mutex);
            std::vector<T> out(std::make_move_iterator(state_->items.begin()), std::make_move_iterator(state_->items.end()));
            state_->items.clear();
            return out;
        }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> create() {
        auto s = std::make_shared<State>();
        return {Sender(s), Receiver(s)};
    }

private:
    static void schedule_locked(const std::shared_ptr<State>& s) {
        if (s->scheduled || !s->fg || !s->on_item || s->items.empty()) return;
        s->scheduled = true;
        s->fg->post([s] {
            std::unique_lock lock(s->mutex);
            s->scheduled = false;
            while (!s->items.empty() && s->on_item && s->receiver_alive) {
                T item = std::move(s->items.front());
                s->items.pop_front();
                auto fn = s->on_item;
                lock.unlock();
                fn(std::move(item));
                lock.lock();
            }
        });
    }
};

}  // namespace ui
