#pragma once
// The desktop program's one HTTP agent: every account request (token calls, the hosted API) and
// the picture downloads of the views go through it. libcurl underneath: DNS answers and TLS
// sessions are shared between requests, connections stay with the easy handle that opened them
// (libcurl cannot share a connection cache between threads) and handles are pooled, so a request
// usually finds a connection open. Safe for concurrent use; `api_agent()` builds it on first use.
//
//     auto reply = account::api_agent().send(account::HttpRequest::get(url));
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace account {

inline constexpr std::string_view kUserAgent = "nuvrin-bees/0.1.0";

// Why a request got no usable reply; `failure_text` gives each kind's fixed text.
enum class HttpFailureKind {
    BadUrl,
    UnknownScheme,
    DnsFailed,
    ConnectionFailed,  // also a connect time-out and a failed TLS handshake or verification
    TooManyRedirects,
    BadStatus,
    BadHeader,
    NetworkError,      // reading or writing failed, the read and write time-outs included
    BodyTooLarge,      // the body passed the request's limit
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::NetworkError;
    // The reply head had arrived; the body was cut (so the caller reads this as an unreadable body).
    bool in_body = false;
    // No byte came within the read or write time-out.
    bool timed_out = false;
    // libcurl's own words, for a caller that wants them; never holds request headers or bodies.
    std::string detail;

    std::string_view text() const;
};

std::string_view failure_text(HttpFailureKind kind);

enum class Redirects {
    // Up to 5, http and https only; an Authorization header is not carried to another host.
    Follow,
    // Up to 5, and only to the same origin over https; any other target is not followed and
    // its 3xx reply is returned as it stands. For requests whose body or headers hold secrets.
    SameOriginHttps,
};

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    // Sent in this order after the agent's own (user agent, Host, Accept).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent with POST
    Redirects redirects = Redirects::Follow;
    std::size_t body_limit = std::size_t{8} << 20;
    // A longer body is cut at `body_limit` and the reply given as it stands, instead of failing.
    bool cut_at_limit = false;
    // Replies with this status or above come back with their body unread; 0 reads every body.
    int skip_body_from_status = 0;
    // A certificate authority bundle to trust instead of the system's; empty for the system store.
    std::string ca_file;

    static HttpRequest get(std::string url);
    static HttpRequest post(std::string url, std::string body);
};

struct HttpReply {
    int status = 0;
    // The headers of the final reply, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name, ASCII case-insensitive.
    std::optional<std::string> header(std::string_view name) const;
};

using HttpResult = std::expected<HttpReply, HttpFailure>;

class HttpAgent {
public:
    HttpAgent();
    ~HttpAgent();
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    // Blocks until the reply has been read or the request has failed.
    HttpResult send(const HttpRequest& request) const;

    // For tests: shorter waits than the 10 s connect and 30 s read and write time-outs.
    void set_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::seconds read_write);
    // Requests sent so far (each redirect hop counts).
    std::size_t requests_sent() const { return sent_.load(); }

    struct Impl;

private:
    Impl* impl_;
    std::atomic<long> connect_ms_{10000};
    std::atomic<long> read_write_s_{30};
    mutable std::atomic<std::size_t> sent_{0};
};

// The process's agent, created race-free on the first call and never replaced.
HttpAgent& api_agent();

}  // namespace account
