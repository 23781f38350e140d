/*
 * Listens on a loopback port, reads HTTP requests, plain or over TLS, and plays back the reply a
 * script returns for each one. The constructor binds the port and starts an accept thread, which
 * gives each accepted connection its own thread in serve. There, read_request parses a request
 * through Conn, the request is recorded, the script is called, and the head and pieces are sent in
 * order. The mutex guards the recorded requests and the open sockets; one condition variable wakes
 * waiters both for new requests and for the stop. The destructor sets the stop flag, ends the
 * accept thread, then unblocks and joins the connection threads.
 */
#include "testing/loopback_server.hpp"
#include "testing/net.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "testing/tls.hpp"

namespace nbtest {
namespace {

// The casts to unsigned char are needed because std::tolower is undefined for negative char
// values.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        case 529: return "Overloaded";
        // Any other status still gets a well-formed status line, so a script may send any code.
        default: return "Whatever";
    }
}

// framing is either empty or a whole header line with its own line end; the blank line that closes
// the head is added here.
std::string head_of(int status, const std::vector<std::pair<std::string, std::string>>& headers, std::string_view framing) {
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, reason(status));
    for (const auto& [n, v] : headers) head += fmt::format("{}: {}\r\n", n, v);
    head += framing;
    head += "\r\n";
    return head;
}

// A buffered reader over one connection.
struct Conn {
    int fd;
    // Bytes received but not yet consumed. They outlive a request, so what arrives early stays for
    // the next read_request on the same connection.
    std::string buf;
    // Null on a plain connection. serve creates and frees it; Conn owns neither this nor the
    // socket.
    SSL* ssl = nullptr;

    bool send(std::string_view bytes) {
        if (!ssl) return send_bytes(fd, bytes);
        while (!bytes.empty()) {
            // SSL_write takes an int length, so a large piece goes out in slices of at most 1 MiB.
            int n = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Blocks until at least one byte is added to buf. False means the stream has ended or failed,
    // which the callers turn into nullopt.
    bool more() {
        char tmp[65536];
        for (;;) {
            if (ssl) {
                int n = SSL_read(ssl, tmp, sizeof tmp);
                if (n <= 0) return false;
                buf.append(tmp, static_cast<std::size_t>(n));
                return true;
            }
            ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buf.append(tmp, static_cast<std::size_t>(n));
            return true;
        }
    }
    // Takes one line off the buffer without its line end. Text left unterminated when the stream
    // ends is not returned.
    std::optional<std::string> line() {
        for (;;) {
            auto nl = buf.find("\r\n");
            if (nl != std::string::npos) {
                std::string l = buf.substr(0, nl);
                buf.erase(0, nl + 2);
                return l;
            }
            if (!more()) return std::nullopt;
        }
    }
    // With n = 0 this returns an empty string at once, without touching the socket.
    std::optional<std::string> exact(std::size_t n) {
        while (buf.size() < n) {
            if (!more()) return std::nullopt;
        }
        std::string out = buf.substr(0, n);
        buf.erase(0, n);
        return out;
    }
};

// Returns nullopt when the connection ends before a whole request has arrived, which is how serve
// learns that the peer is done.
std::optional<RecordedRequest> read_request(Conn& c) {
    auto first = c.line();
    if (!first) return std::nullopt;
    RecordedRequest r;
    auto sp1 = first->find(' ');
    auto sp2 = first->find(' ', sp1 + 1);
    if (sp1 == std::string::npos) return std::nullopt;
    r.method = first->substr(0, sp1);
    // For "POST /v1 HTTP/1.1" the spaces are at 4 and 8, so the target is the 3 characters from 5,
    // "/v1". Without a second space it is the rest of the line.
    r.target = first->substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    for (;;) {
        auto l = c.line();
        if (!l) return std::nullopt;
        if (l->empty()) break;
        auto colon = l->find(':');
        if (colon == std::string::npos) continue;
        std::string value = l->substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        r.headers.emplace_back(l->substr(0, colon), value);
    }
    // A client that sent this header may hold its body back until the interim reply comes, so it
    // must go out before the body is read.
    if (auto expect = r.header("expect"); expect && ieq(*expect, "100-continue")) {
        if (!c.send("HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
    }
    // Chunked framing wins over Content-Length when both are present; with neither, the body stays
    // empty.
    if (auto te = r.header("transfer-encoding"); te && te->find("chunked") != std::string::npos) {
        for (;;) {
            auto size_line = c.line();
            if (!size_line) return std::nullopt;
            // Parsing stops at the first character that is not a hex digit, so "1a;x=y" gives 26.
            std::size_t size = std::stoul(*size_line, nullptr, 16);
            if (size == 0) {
                // Trailer lines are read and dropped, so that the next request starts at the right
                // byte.
                while (auto t = c.line()) {
                    if (t->empty()) break;
                }
                break;
            }
            auto data = c.exact(size);
            // The extra line call eats the line end that follows the chunk's data.
            if (!data || !c.line()) return std::nullopt;
            r.body += *data;
        }
    } else if (auto cl = r.header("content-length")) {
        auto data = c.exact(std::stoul(*cl));
        if (!data) return std::nullopt;
        r.body = std::move(*data);
    }
    return r;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (ieq(n, name)) return v;
    }
    return std::nullopt;
}

// Unlike header, this shows whether a client sent the same header twice.
std::size_t RecordedRequest::count(std::string_view name) const {
    std::size_t k = 0;
    for (const auto& [n, v] : headers) k += ieq(n, name);
    return k;
}

ScriptedReply ScriptedReply::json(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    ScriptedReply r;
    // The default type is added only to an empty list; a caller who passes any header must include
    // Content-Type to have one.
    if (headers.empty()) headers.emplace_back("Content-Type", "application/json");
    // The size must be taken before the body is moved into the piece below.
    r.head = head_of(status, headers, fmt::format("Content-Length: {}\r\n", body.size()));
    r.pieces.push_back({std::chrono::milliseconds(0), std::move(body)});
    return r;
}

ScriptedReply ScriptedReply::chunked(int status, std::string content_type, std::vector<std::string> chunks,
                             std::chrono::milliseconds delay) {
    ScriptedReply r;
    r.head = head_of(status, {{"Content-Type", content_type}}, "Transfer-Encoding: chunked\r\n");
    // "hello" becomes "5\r\nhello\r\n". An empty string would become the closing chunk and end the
    // body early for the client, so chunks should not be empty.
    for (auto& c : chunks) r.pieces.push_back({delay, fmt::format("{:x}\r\n{}\r\n", c.size(), c)});
    r.pieces.push_back({std::chrono::milliseconds(0), "0\r\n\r\n"});
    return r;
}

ScriptedReply ScriptedReply::unframed(int status, std::string content_type, std::vector<std::string> pieces,
                              std::chrono::milliseconds delay) {
    ScriptedReply r;
    // The reply keeps its default close = true; that close is what ends the body.
    r.head = head_of(status, {{"Content-Type", content_type}, {"Connection", "close"}}, "");
    for (auto& p : pieces) r.pieces.push_back({delay, std::move(p)});
    return r;
}

ScriptedReply ScriptedReply::sse(std::vector<std::string> events, std::chrono::milliseconds delay) {
    return chunked(200, "text/event-stream", std::move(events), delay);
}

// The script holds a copy of the reply and returns a fresh copy for each request.
LoopbackServer::LoopbackServer(ScriptedReply reply, const TlsIdentity* tls)
    : LoopbackServer([reply](const RecordedRequest&, std::size_t) { return reply; }, tls) {}

LoopbackServer::LoopbackServer(Script script, const TlsIdentity* tls) : script_(std::move(script)) {
    if (tls) {
        // A TLS write to a peer that has gone must fail, not kill the test.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // The PEM text is parsed right here, so the identity need not outlive the constructor.
        BIO* cert = BIO_new_mem_buf(tls->cert_pem.data(), static_cast<int>(tls->cert_pem.size()));
        BIO* key = BIO_new_mem_buf(tls->key_pem.data(), static_cast<int>(tls->key_pem.size()));
        X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
        EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        if (!ctx || !x || !k || SSL_CTX_use_certificate(ctx, x) != 1 || SSL_CTX_use_PrivateKey(ctx, k) != 1) std::abort();
        // The context holds its own references to the certificate and the key, so these can go.
        X509_free(x);
        EVP_PKEY_free(k);
        BIO_free(cert);
        BIO_free(key);
        tls_ = ctx;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one; getsockname reads it back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 1024) != 0) {
        std::abort();
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since the thread uses the listening socket and the TLS context. The socket
    // already listens, so clients can connect as soon as the constructor returns.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    // Set before the shutdown, so that when accept fails the accept thread sees the flag and
    // returns.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Once this thread has ended, no connection can be added, so the lists below are complete.
    acceptor_.join();
    ::close(listen_fd_);
    {
        // Notifying under the lock closes a gap: a waiter that saw the flag unset is already
        // waiting by the time this gets the mutex.
        std::lock_guard lock(m_);
        // Wakes threads blocked reading or writing. The sockets are only shut down here; each
        // serve closes its own.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        cv_.notify_all();
    }
    for (auto& t : threads_) t.join();
    // Freed after the joins, as the connections use it until they end. Freeing null does nothing.
    SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string LoopbackServer::base_url() const {
    return fmt::format("{}://127.0.0.1:{}", tls_ ? "https" : "http", port_);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

std::size_t LoopbackServer::request_count() const {
    std::lock_guard lock(m_);
    return requests_.size();
}

bool LoopbackServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

// True when the whole delay has passed, false when the server is stopping. New requests also
// notify the condition variable, but the predicate sends the wait back to sleep.
bool LoopbackServer::sleep_or_stop(std::chrono::milliseconds d) {
    std::unique_lock lock(m_);
    return !cv_.wait_for(lock, d, [&] { return stopping_.load(); });
}

void LoopbackServer::accept_loop() {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        connections_++;
        std::lock_guard lock(m_);
        // Checked again under the lock, for a connection accepted just as the destructor began.
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    Conn conn{fd, {}};
    if (tls_) {
        conn.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(conn.ssl, fd);
        if (SSL_accept(conn.ssl) != 1) {
            ERR_clear_error();
            SSL_free(conn.ssl);
            // The handshake failed, so the connection ends without a recorded request, though it
            // was counted as accepted.
            conn.ssl = nullptr;
            ::shutdown(fd, SHUT_RDWR);
            std::lock_guard lock(m_);
            std::erase(open_fds_, fd);
            ::close(fd);
            return;
        }
    }
    for (;;) {
        auto req = read_request(conn);
        if (!req) break;
        std::size_t index;
        {
            std::lock_guard lock(m_);
            // The index counts from zero over all connections, in order of arrival.
            index = requests_.size();
            requests_.push_back(*req);
            cv_.notify_all();
        }
        // Called without the lock, so a script may query the server. Scripts for different
        // connections can run at the same time and must guard state they share.
        ScriptedReply reply = script_(*req, index);
        bool ok = conn.send(reply.head);
        for (auto& p : reply.pieces) {
            if (!ok) break;
            if (p.delay.count() > 0 && !sleep_or_stop(p.delay)) {
                ok = false;
                break;
            }
            ok = conn.send(p.bytes);
        }
        if (ok && reply.stall) {
            // The wait releases the mutex, so other connections go on while this one stalls.
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return stopping_.load(); });
            ok = false;
        }
        if (!ok || reply.close) break;
    }
    if (conn.ssl) {
        // Must come before the socket is shut down, or the TLS closing alert could not be sent.
        SSL_shutdown(conn.ssl);
        SSL_free(conn.ssl);
    }
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard lock(m_);
    // Removed and closed under one lock, so the destructor cannot shut down a descriptor number
    // that has since been reused.
    std::erase(open_fds_, fd);
    ::close(fd);
}

}  // namespace nbtest
