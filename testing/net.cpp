/*
 * Blocking client helpers for tests: they open a loopback connection, send raw bytes, collect the
 * answer up to a deadline and take an HTTP reply apart. The exchange functions do a whole round
 * trip and return the raw text, which parse_reply splits into head, status and body, using dechunk
 * for a chunked body. The functions share no state, and a descriptor from connect_loopback belongs
 * to its caller.
 */
#include "testing/net.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nbtest {

using Clock = std::chrono::steady_clock;

// Returns -1 on failure, with nothing left open.
int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return instead of SIGPIPE.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// An empty needle means read until the peer closes. The timeout covers the whole call, not each
// read, and what has arrived so far is returned in every case.
static std::string read_loop(int fd, std::string_view needle, std::chrono::milliseconds timeout, bool* timed_out) {
    std::string out;
    auto deadline = Clock::now() + timeout;
    if (timed_out) *timed_out = false;
    char buf[65536];
    for (;;) {
        // The whole text is searched each time, so a needle split over two reads is found. The
        // result may run on past the needle.
        if (!needle.empty() && out.find(needle) != std::string::npos) return out;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (timed_out) *timed_out = true;
            return out;
        }
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        // A poll that timed out goes back to the deadline check, which sets the flag.
        if (rc <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // A close or a read error ends the read without marking it as timed out.
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::string read_until_close(int fd, std::chrono::milliseconds timeout, bool* timed_out) {
    return read_loop(fd, {}, timeout, timed_out);
}

std::string read_until(int fd, std::string_view needle, std::chrono::milliseconds timeout) {
    return read_loop(fd, needle, timeout, nullptr);
}

std::string exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds timeout) {
    int fd = connect_loopback(port);
    if (fd < 0) return {};
    send_bytes(fd, request);
    // The request is complete: a reader waiting for more sees the end of the stream at once.
    ::shutdown(fd, SHUT_WR);
    std::string out = read_until_close(fd, timeout);
    ::close(fd);
    return out;
}

// Keeps the sending side open, so the server sees no end of stream; the call lasts until the
// server closes or the time is up.
std::string exchange_open(std::uint16_t port, std::string_view request, std::chrono::milliseconds timeout) {
    int fd = connect_loopback(port);
    if (fd < 0) return {};
    send_bytes(fd, request);
    std::string out = read_until_close(fd, timeout);
    ::close(fd);
    return out;
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
    // Starting at the first line end skips the status line. The last header has no line end after
    // it, as parse_reply cuts the head before the blank line.
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        std::size_t start = pos + 2;
        std::size_t end = head.find("\r\n", start);
        std::string_view line = std::string_view(head).substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto colon = line.find(':');
        if (colon != std::string_view::npos && colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon; ++i) same = same && std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
            if (same) {
                std::string_view v = line.substr(colon + 1);
                while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                return std::string(v);
            }
        }
        pos = end;
    }
    return std::nullopt;
}

// "5\r\nhello\r\n0\r\n\r\n" gives "hello" with complete set. A body that stops cleanly between
// chunks still returns its data, but complete stays false; one cut inside a chunk gives nullopt.
std::optional<std::string> dechunk(std::string_view body, bool* complete) {
    std::string out;
    if (complete) *complete = false;
    for (;;) {
        auto nl = body.find("\r\n");
        if (nl == std::string_view::npos) return body.empty() ? std::optional(out) : std::nullopt;
        std::size_t size = 0;
        for (char c : body.substr(0, nl)) {
            // Only lowercase hex digits are accepted, which is what the loopback server writes;
            // uppercase digits or a chunk extension give nullopt.
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (d < 0) return std::nullopt;
            size = size * 16 + static_cast<std::size_t>(d);
        }
        body.remove_prefix(nl + 2);
        if (size == 0) {
            // Exactly the final blank line must remain; trailers or extra bytes leave complete
            // false.
            if (complete) *complete = body == "\r\n";
            return out;
        }
        // The 2 is the line end after the chunk's data, which must have arrived too.
        if (body.size() < size + 2) return std::nullopt;
        out.append(body.substr(0, size));
        body.remove_prefix(size + 2);
    }
}

std::optional<HttpReply> parse_reply(std::string_view raw) {
    // Skip interim 100 replies.
    while (raw.starts_with("HTTP/1.1 100")) {
        auto end = raw.find("\r\n\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        raw.remove_prefix(end + 4);
    }
    auto split = raw.find("\r\n\r\n");
    if (split == std::string_view::npos || !raw.starts_with("HTTP/1.1 ")) return std::nullopt;
    HttpReply r;
    r.head = std::string(raw.substr(0, split));
    // "HTTP/1.1 " is 9 characters long, so the three-digit status starts at index 9.
    r.status = std::stoi(std::string(raw.substr(9, 3)));
    std::string_view body = raw.substr(split + 4);
    auto te = r.header("transfer-encoding");
    if (te && *te == "chunked") {
        // Called without the complete flag, so a reply that lacks its closing chunk still parses
        // if it ends between chunks.
        auto d = dechunk(body);
        if (!d) return std::nullopt;
        r.body = std::move(*d);
    } else {
        // Everything after the head is taken as it is; Content-Length is not compared with it.
        r.body = std::string(body);
    }
    return r;
}

}  // namespace nbtest
