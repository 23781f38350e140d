#pragma once
// Pictures named by URL (avatars) for the UI toolkit: GET requests through the shared HTTP agent,
// at most 8 at once and the rest waiting in order, each body read up to 8 MiB and cut there. The
// reply comes back through a one-shot channel; dropping the receiving `FetchFuture` abandons the
// request (a waiting one is skipped, a running one's reply is discarded). No cache, no headers
// beyond the agent's own.
//
//     account::http_fetcher().send("GET", url).then([](account::FetchReply r) { … });  // any thread
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace account {

struct FetchResponse {
    std::uint16_t status = 0;  // 100 to 999
    std::string body;          // at most kFetchBodyLimit bytes
};
using FetchReply = base::Result<FetchResponse>;

inline constexpr std::size_t kFetchBodyLimit = std::size_t{8} << 20;
inline constexpr std::size_t kFetchThreads = 8;

namespace detail {
struct FetchChannel;
}

// The receiving side of one request's channel.
class FetchFuture {
public:
    explicit FetchFuture(std::shared_ptr<detail::FetchChannel> c) : channel_(std::move(c)) {}
    FetchFuture(FetchFuture&&) noexcept = default;
    FetchFuture& operator=(FetchFuture&&) noexcept;
    ~FetchFuture();

    // Blocks until the reply is there.
    FetchReply get() &&;
    // Hands the reply to `done` when it comes (on the fetch thread, or here when it is already
    // there). The request then counts as wanted until it is answered.
    void then(std::function<void(FetchReply)> done) &&;

private:
    void abandon();
    std::shared_ptr<detail::FetchChannel> channel_;
};

class HttpFetcher {
public:
    HttpFetcher();
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    // Never blocks. Any method but GET finishes with "only GET is supported" and sends nothing.
    FetchFuture send(std::string_view method, std::string url);

    // The blocking fetch a fetch thread runs.
    static FetchReply http_get(const std::string& url);

    // Fetch threads running now, and the most that ever ran at once.
    std::size_t threads_running() const;
    std::size_t threads_peak() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The process's fetcher, built on first use.
HttpFetcher& http_fetcher();

}  // namespace account
