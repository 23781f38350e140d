/*
 * Runs GET requests on at most kFetchThreads detached threads that share one queue. `send` makes a
 * channel held by both the returned future and the queue, and starts a thread only while fewer
 * than the limit are running. A thread takes requests from the front, fetches without any lock
 * held, and passes the reply to the channel, where `get`, `then` or an abandoned future decides
 * what becomes of it. The queue's mutex may be held while a channel's mutex is taken, so code
 * holding a channel's mutex must not take the queue's.
 */
#include "account/fetcher.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "account/api_agent.hpp"

namespace account {

namespace detail {

// Written once by a fetch thread (or at once by `send`), read once by the future.
struct FetchChannel {
    std::string url;
    std::mutex m;
    std::condition_variable cv;
    std::optional<FetchReply> reply;
    std::function<void(FetchReply)> done;
    // Set when the future is dropped and also once the reply has been handed out; from then on
    // `deliver` discards what it gets.
    bool receiver_gone = false;

    bool abandoned() {
        std::lock_guard g(m);
        return receiver_gone;
    }
    // Either `done` is already there and gets the reply, or the reply is stored for a later `get`
    // or `then`. The callback runs after the unlock, so it never runs under the channel's mutex.
    void deliver(FetchReply r) {
        std::unique_lock lock(m);
        if (receiver_gone) return;  // nobody waits: the reply is dropped
        if (done) {
            auto fn = std::move(done);
            done = nullptr;
            receiver_gone = true;  // answered
            lock.unlock();
            fn(std::move(r));
            return;
        }
        reply = std::move(r);
        lock.unlock();
        cv.notify_all();
    }
};

}  // namespace detail

using detail::FetchChannel;

struct HttpFetcher::State {
    std::mutex m;
    std::deque<std::shared_ptr<FetchChannel>> waiting;
    // Both counts are guarded by `m`, like the queue.
    std::size_t running = 0, peak = 0;

    // Runs requests in order until none is left; a request whose future was dropped is skipped.
    static void work(std::shared_ptr<State> self) {
        for (;;) {
            std::shared_ptr<FetchChannel> next;
            {
                std::lock_guard g(self->m);
                while (!self->waiting.empty() && !next) {
                    next = std::move(self->waiting.front());
                    self->waiting.pop_front();
                    if (next->abandoned()) next.reset();
                }
                if (!next) {
                    // The count drops under the same lock that found the queue empty. `send`
                    // therefore either queues before this check and is served, or sees the lower
                    // count and may start a new thread.
                    --self->running;
                    return;
                }
            }
            next->deliver(HttpFetcher::http_get(next->url));
        }
    }
};

FetchFuture& FetchFuture::operator=(FetchFuture&& o) noexcept {
    // Without this test a self-move would abandon the future's own request.
    if (this != &o) {
        abandon();
        channel_ = std::move(o.channel_);
    }
    return *this;
}

FetchFuture::~FetchFuture() { abandon(); }

void FetchFuture::abandon() {
    if (!channel_) return;
    std::lock_guard g(channel_->m);
    channel_->receiver_gone = true;
    channel_->done = nullptr;
}

// Moving the channel out leaves the destructor nothing to abandon. The predicate also covers a
// reply that came before the wait began; a future already used or moved from has no channel and
// must not be used here.
FetchReply FetchFuture::get() && {
    auto c = std::move(channel_);
    std::unique_lock lock(c->m);
    c->cv.wait(lock, [&] { return c->reply.has_value(); });
    FetchReply r = std::move(*c->reply);
    c->reply.reset();
    c->receiver_gone = true;
    return r;
}

void FetchFuture::then(std::function<void(FetchReply)> done) && {
    auto c = std::move(channel_);
    std::unique_lock lock(c->m);
    // The check and the storing of `done` share one lock, so a reply arriving at the same time is
    // either found here or finds the callback in `deliver`.
    if (c->reply) {
        FetchReply r = std::move(*c->reply);
        c->reply.reset();
        c->receiver_gone = true;
        lock.unlock();
        done(std::move(r));
        return;
    }
    c->done = std::move(done);
}

HttpFetcher::HttpFetcher() : state_(std::make_shared<State>()) {}
HttpFetcher::~HttpFetcher() = default;

FetchFuture HttpFetcher::send(std::string_view method, std::string url) {
    auto channel = std::make_shared<FetchChannel>();
    channel->url = std::move(url);
    FetchFuture future(channel);
    if (method != "GET") {
        // No lock is needed, as no other thread has the channel yet.
        channel->reply = base::fail("only GET is supported");
        return future;
    }
    std::unique_lock lock(state_->m);
    state_->waiting.push_back(channel);
    if (state_->running >= kFetchThreads) return future;  // a running thread takes it in turn
    ++state_->running;
    state_->peak = std::max(state_->peak, state_->running);
    try {
        // The thread holds its own reference to the state, so it can outlive the fetcher, whose
        // destructor does not wait for it.
        std::thread(&State::work, state_).detach();
    } catch (const std::system_error& e) {
        --state_->running;
        if (state_->running > 0) return future;  // the threads already running will get to it
        // No thread can serve the queue: every waiting request gets the error.
        auto failed = std::move(state_->waiting);
        // A moved-from deque has unspecified contents, so it is emptied explicitly.
        state_->waiting.clear();
        lock.unlock();
        for (auto& c : failed) c->deliver(base::fail("cannot start a fetch thread: {}", e.what()));
    }
    return future;
}

FetchReply HttpFetcher::http_get(const std::string& url) {
    HttpRequest request = HttpRequest::get(url);
    request.body_limit = kFetchBodyLimit;
    request.cut_at_limit = true;
    auto reply = api_agent().send(request);
    if (!reply) {
        const HttpFailure& f = reply.error();
        return f.detail.empty() ? base::fail("{}", f.text()) : base::fail("{}: {}", f.text(), f.detail);
    }
    // A status no HTTP peer sends carries no picture.
    if (reply->status < 100 || reply->status > 999) return base::fail("bad status {}", reply->status);
    // The range check above makes the narrowing to 16 bits lossless.
    return FetchResponse{static_cast<std::uint16_t>(reply->status), std::move(reply->body)};
}

std::size_t HttpFetcher::threads_running() const {
    std::lock_guard g(state_->m);
    return state_->running;
}

std::size_t HttpFetcher::threads_peak() const {
    std::lock_guard g(state_->m);
    return state_->peak;
}

HttpFetcher& http_fetcher() {
    static HttpFetcher fetcher;
    return fetcher;
}

}  // namespace account
