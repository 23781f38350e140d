#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 that stands in for any peer of ours (a model provider,
// an HTTP proxy, a hosted service):
// it records every request and answers each from a script of raw pieces, so tests can send any
// framing (Content-Length, chunked, unframed), server-sent events with delays, a stall, or a
// connection closed in the middle of an event.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nbtest {

struct TlsIdentity;

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: a path, or an absolute URL through a proxy
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
    std::string body;

    // The first header of that name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    std::size_t count(std::string_view name) const;
};

struct ScriptedReply {
    struct Piece {
        std::chrono::milliseconds delay{0};  // waited before the bytes go out
        std::string bytes;
    };
    std::string head;  // status line and headers, through the blank line
    std::vector<Piece> pieces;
    // After the pieces: keep the connection open without sending anything until the server stops.
    bool stall = false;
    // Close after the reply; otherwise the next request may follow on the same connection.
    bool close = true;

    // Content-Length framing.
    static ScriptedReply json(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {});
    // Chunked framing, one chunk per piece.
    static ScriptedReply chunked(int status, std::string content_type, std::vector<std::string> chunks,
                             std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // No framing: the body ends when the connection closes.
    static ScriptedReply unframed(int status, std::string content_type, std::vector<std::string> pieces,
                              std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Server-sent events, chunked, each given event text (e.g. "event: x\ndata: {}\n\n") one chunk.
    static ScriptedReply sse(std::vector<std::string> events, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
};

class LoopbackServer {
public:
    using Script = std::function<ScriptedReply(const RecordedRequest&, std::size_t index)>;

    // With `tls`, every connection is TLS with that certificate (the server copies it).
    explicit LoopbackServer(Script script, const TlsIdentity* tls = nullptr);
    // Every request gets the same reply.
    explicit LoopbackServer(ScriptedReply reply, const TlsIdentity* tls = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>", or "https://…" with TLS.
    std::string base_url() const;
    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // Waits until `n` requests have arrived (false after the time-out).
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connections accepted so far.
    std::size_t connections() const { return connections_.load(); }

private:
    void accept_loop();
    void serve(int fd);
    bool sleep_or_stop(std::chrono::milliseconds d);

    Script script_;
    void* tls_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> open_fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace nbtest
