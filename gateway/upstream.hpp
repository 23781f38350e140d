#pragma once
// The gateway's side of the conversation with the model provider: the one shared HTTP client
// (libcurl; DNS answers and TLS sessions shared, upstream connections kept in a pool of handles
// that each serve one request at a time), the upstream POST with the classification of
// its outcome, the reply body read as a stream or whole as text, and the reader of an upstream
// event stream that hands each payload to the connection thread through a bounded queue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gateway/route.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace gateway {

inline constexpr std::size_t kTextBodyLimit = 10485760;         // 10 MiB
inline constexpr std::size_t kEventLineLimit = 16u << 20;       // one event-stream line
inline constexpr std::size_t kEventDataLimit = 16u << 20;       // the data of one pending event

struct AgentSettings {
    long connect_timeout_ms = 30000;
    // The longest wait for the next upstream byte; a slow but flowing stream is never cut.
    long read_timeout_ms = 600000;
    // The proxy for every upstream request; empty means direct connections.
    std::string proxy;
    // The certificate authorities HTTPS upstreams are checked against; empty means libcurl's own.
    std::string ca_bundle;
};

// The system's bundle of public root certificate authorities (Debian's ca-certificates).
inline constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
// The bundle path when that file exists, else an error that says what to install.
base::Result<std::string> find_ca_bundle(const std::string& path = kSystemCaBundle);

// The first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that is set
// and reads as a proxy URL (a missing scheme means http://); empty when none does.
std::string proxy_from_environment();

// The process's one upstream HTTP client. Safe to use from many threads: DNS answers and TLS
// sessions are shared between requests; connections are not (libcurl cannot share a connection
// cache between threads), they stay with the handle that opened them, and a request takes an idle
// handle from the pool, so it usually finds a connection open.
class Agent {
public:
    explicit Agent(AgentSettings settings);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    const AgentSettings& settings() const { return settings_; }
    void* share_handle() const { return share_; }

    // A multi handle with one easy handle, used by one request at a time.
    struct Handles {
        void* multi = nullptr;
        void* easy = nullptr;
    };
    Handles take_handles() const;
    void give_back(Handles h) const;

private:
    AgentSettings settings_;
    void* share_ = nullptr;
    std::unique_ptr<std::mutex[]> locks_;
    mutable std::mutex pool_mutex_;
    mutable std::vector<Handles> idle_;
    friend struct AgentLocks;
};

struct Transfer;

// A successful upstream answer (status below 400) whose body has not been read yet.
class UpstreamReply {
public:
    explicit UpstreamReply(std::unique_ptr<Transfer> transfer);
    UpstreamReply(UpstreamReply&&) noexcept;
    UpstreamReply& operator=(UpstreamReply&&) noexcept;
    ~UpstreamReply();

    std::uint16_t status() const;
    // The first header of that name, ASCII case-insensitive.
    std::optional<std::string> header(std::string_view name) const;
    // Up to `n` body bytes as they arrive; 0 at the end of the body.
    base::Result<std::size_t> read(char* dst, std::size_t n);
    // The same, but nothing when the deadline passes before any byte came.
    base::Result<std::optional<std::size_t>> read_until(char* dst, std::size_t n, std::chrono::steady_clock::time_point deadline);
    // The whole body as text (invalid UTF-8 as U+FFFD); fails past 10 MiB or when the body is cut.
    base::Result<std::string> read_text();
    // A flag that, once set from any thread, makes the next wait for upstream bytes fail within
    // a second (the client has gone; the upstream request is given up).
    std::shared_ptr<std::atomic<bool>> cancel_flag() const;
    // Stops asking post_upstream's `client_gone`: the body is about to be read on another thread.
    void forget_client();

private:
    std::unique_ptr<Transfer> transfer_;
};

struct Unreachable {
    std::string message;  // "cannot reach {host}: {transport error}"
};
struct Refused {
    std::uint16_t status = 0;
    std::string body;  // as text; empty when unreadable
    std::optional<std::string> retry_after;
};
using UpstreamFailure = std::variant<Unreachable, Refused>;

// "{base}/v1/messages", "{base}/chat/completions" or "{base}/responses", trailing "/" removed.
std::string upstream_url(const Route& route);
// Fails, naming the provider and its base URL, unless the upstream URL is http or https as
// libcurl reads it (a URL without a scheme included) and the base URL holds no fragment; fails
// too when this libcurl cannot be held to those two schemes.
base::Result<> check_upstream_scheme(const Route& route);

// POSTs the compact JSON with "Authorization: Bearer <key>", "Content-Type: application/json" and
// the extra headers in order. Blocks until the reply head has arrived or the call has failed; a
// header value with a control byte is never sent (Unreachable, naming the header). `client_gone`,
// when given, is asked about once a second while waiting: true gives the request up.
std::expected<UpstreamReply, UpstreamFailure> post_upstream(const Agent& agent, const Route& route,
                                                            const base::Json& body, std::string_view key,
                                                            const std::vector<std::pair<std::string, std::string>>& extra,
                                                            std::function<bool()> client_gone = {});

// The first of the request's outgoing header values (the key as "Authorization", then the extra
// headers) that holds a control byte; its name.
std::optional<std::string> unsendable_header(std::string_view key,
                                             const std::vector<std::pair<std::string, std::string>>& extra);

// One payload of the upstream event stream, or the end of readable data.
struct UpstreamData {
    std::string text;
};
struct UpstreamBroken {
    std::string message;
};
using UpstreamItem = std::variant<UpstreamData, UpstreamBroken>;

class UpstreamQueue;

class QueueProducer {
public:
    explicit QueueProducer(std::shared_ptr<UpstreamQueue> q) : q_(std::move(q)) {}
    QueueProducer(QueueProducer&&) noexcept = default;
    QueueProducer& operator=(QueueProducer&&) noexcept;
    ~QueueProducer();
    // Waits for room; false when the consumer side is gone.
    bool put(UpstreamItem item);

private:
    std::shared_ptr<UpstreamQueue> q_;
};

struct QueueWait {
    enum class Kind { Item, Closed, Timeout } kind = Kind::Closed;
    UpstreamItem item;
};

class QueueConsumer {
public:
    explicit QueueConsumer(std::shared_ptr<UpstreamQueue> q) : q_(std::move(q)) {}
    QueueConsumer(QueueConsumer&&) noexcept = default;
    QueueConsumer& operator=(QueueConsumer&&) noexcept;
    ~QueueConsumer();
    QueueWait wait(std::chrono::steady_clock::time_point deadline);
    // Everything queued so far (waiting until there is something, the queue closes or the
    // deadline passes), so items that arrived together are handled in one pass. `closed` tells
    // that the producer is gone and nothing is left behind these items.
    struct Batch {
        QueueWait::Kind kind = QueueWait::Kind::Closed;
        std::vector<UpstreamItem> items;
        bool closed = false;
    };
    Batch wait_all(std::chrono::steady_clock::time_point deadline);

private:
    std::shared_ptr<UpstreamQueue> q_;
};

// First in, first out, 256 items by default.
std::pair<QueueProducer, QueueConsumer> make_upstream_queue(std::size_t capacity = 256);

// Server-sent events as bytes arrive: each event's "data:" lines, joined by "\n", become one
// payload; other fields and comments are ignored. A line or event past 16 MiB is an error.
class EventStreamParser {
public:
    // Appends the payloads completed by these bytes; false (with `error`) past a limit.
    bool feed(std::string_view bytes, std::vector<std::string>& out, std::string& error);
    // The end of the body: a last line without "\n" and a last event without a blank line count.
    void finish(std::vector<std::string>& out);

private:
    bool take_line(std::vector<std::string>& out, std::string& error);
    std::string line_;
    std::string pending_;
};

// Reads bytes into the buffer; 0 at the end of the stream.
using ByteSource = std::function<base::Result<std::size_t>(char*, std::size_t)>;
// The event-stream reader over any byte source (the upstream body in the gateway).
void pump_event_stream(const ByteSource& read, QueueProducer& producer);

// Body of the reader thread: every event's data lines, joined by "\n", become one item; a read
// failure (or a line or event past 16 MiB) ends with one Broken item.
void pump_upstream_sse(UpstreamReply body, QueueProducer producer);

}  // namespace gateway
