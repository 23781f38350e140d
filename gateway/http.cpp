/*
 * Reads HTTP requests from a socket and writes replies framed by Content-Length or by chunks. One
 * SocketReader must serve the head and then the body, because its buffer may already hold bytes
 * past the line just read. A reply runs from begin_reply through write_head to the body, and
 * chunked replies end with end_chunked. These steps share a thread-local record, so they must run
 * on one thread. Input is checked against its limits while it is read, and failures come back as
 * base::Result.
 */
#include "gateway/http.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "gateway/errors.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

// The std::unexpected converts to a Result of whatever value type the caller returns.
std::unexpected<base::Error> invalid_data(std::string message) { return base::fail(std::move(message)); }

// keep_alive is set by begin_reply and read by write_head. complete turns true only after the last
// byte of a reply was sent, so false means the client may hold a partial reply.
struct ReplyFrame {
    bool keep_alive = false;
    bool complete = false;
};
thread_local ReplyFrame t_reply;

// Hex or decimal digits with an optional leading "+", no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, unsigned base) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (d >= base) return std::nullopt;
        // Tested before multiplying, since the product itself could wrap. In base 16, sixteen "f"
        // digits still fit and a seventeenth digit is refused.
        if (v > (UINT64_MAX - d) / base) return std::nullopt;
        v = v * base + d;
    }
    return v;
}

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// One line of the head within what is left of its budget.
base::Result<std::string> read_head_line(SocketReader& reader, std::size_t& head_bytes) {
    bool truncated = false;
    // The budget covers the request line and the headers together. read_line returns at most what
    // is left, so head_bytes never passes kHeadLimit and the subtraction cannot wrap.
    auto line = reader.read_line(kHeadLimit - head_bytes, truncated);
    if (!line) return line;
    head_bytes += line->size();
    if (!valid_utf8(*line)) return invalid_data("request head is not UTF-8");
    // A missing newline means the peer stopped sending or the budget ran out; either way the head
    // is unusable, so truncated needs no check of its own.
    if (line->empty() || line->back() != '\n') return invalid_data("truncated request head");
    return line;
}

// A line inside a chunked body: bounded like a head, so a peer cannot grow it without limit.
base::Result<std::string> read_body_line(SocketReader& reader, std::size_t limit) {
    bool truncated = false;
    auto line = reader.read_line(limit, truncated);
    // The end of the stream is not an error here: it gives an empty or unterminated line, which
    // the caller has to judge.
    if (!line) return line;
    if (truncated) return invalid_data("chunk line too long");
    if (!valid_utf8(*line)) return invalid_data("chunk line is not UTF-8");
    return line;
}

}  // namespace

// The first match wins when a header repeats. The view points into `headers` and must not outlive
// it.
std::optional<std::string_view> find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers) {
        if (iequals_ascii(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

bool is_chunked(std::string_view value) { return lower_ascii(value).find("chunked") != std::string::npos; }

// Call it only when pos_ has reached len_, because recv overwrites the buffer from its start. True
// means bytes arrived, false that the peer finished sending.
base::Result<bool> SocketReader::fill() {
    for (;;) {
        if (deadline_) {
            // The deadline is a fixed point in time, so a peer that trickles bytes cannot extend
            // it. Less than a full millisecond left rounds to 0 and counts as expired.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now()).count();
            if (left <= 0) return invalid_data("time-out");
            pollfd p{fd_, POLLIN, 0};
            // The cap of 60 seconds keeps the value inside an int; a longer wait goes round the
            // loop again.
            int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) continue;
        }
        ssize_t n = ::recv(fd_, buf_, sizeof buf_, 0);
        if (n >= 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return n > 0;
        }
        if (errno == EINTR) continue;
        return base::fail_os(errno);
    }
}

// The line keeps its "\n". If the stream ends first, what was gathered is returned without one and
// truncated stays false.
base::Result<std::string> SocketReader::read_line(std::size_t max, bool& truncated) {
    std::string line;
    truncated = false;
    while (line.size() < max) {
        if (pos_ == len_) {
            auto more = fill();
            if (!more) return std::unexpected(more.error());
            if (!*more) return line;
        }
        std::size_t room = std::min(len_ - pos_, max - line.size());
        const char* start = buf_ + pos_;
        const void* nl = std::memchr(start, '\n', room);
        std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : room;
        line.append(start, take);
        pos_ += take;
        if (nl) return line;
    }
    // Reached when max bytes hold no newline; a line whose newline is exactly byte max has
    // returned above.
    truncated = true;
    return line;
}

// Appends to `out`, which lets read_chunked_body gather all chunks in one string.
base::Result<> SocketReader::read_exact(std::string& out, std::uint64_t n) {
    while (n > 0) {
        if (pos_ == len_) {
            auto more = fill();
            if (!more) return std::unexpected(more.error());
            if (!*more) return invalid_data("stream ended inside the body");
        }
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, len_ - pos_));
        // Grow by doubling what has arrived, but never past what is still announced.
        if (out.capacity() < out.size() + take) {
            // For an empty string, an announced 100 bytes reserve 100, while a megabyte starts at
            // 65536 and doubles as data comes in.
            std::uint64_t want = std::max<std::uint64_t>(out.capacity() * 2, 65536);
            out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(want, out.size() + n)));
        }
        out.append(buf_ + pos_, take);
        pos_ += take;
        n -= take;
    }
    return {};
}

// Hands out what is buffered and receives at most once, so fewer than n bytes is normal. For a
// non-zero n, 0 means the stream ended.
base::Result<std::size_t> SocketReader::read_some(char* dst, std::size_t n) {
    if (pos_ == len_) {
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::size_t{0};
    }
    std::size_t take = std::min(n, len_ - pos_);
    std::memcpy(dst, buf_ + pos_, take);
    pos_ += take;
    return take;
}

base::Result<HttpRequest> read_request_head(SocketReader& reader) {
    std::size_t head_bytes = 0;
    auto first = read_head_line(reader, head_bytes);
    if (!first) return std::unexpected(first.error());
    auto words = split_ws(*first);
    if (words.size() < 2) return invalid_data("bad request line");
    HttpRequest req;
    req.method = std::string(words[0]);
    if (words.size() >= 3) req.version = std::string(words[2]);
    std::string_view target = words[1];
    // The query is dropped: "/v1/messages?x=1" becomes "/v1/messages".
    req.path = std::string(target.substr(0, target.find('?')));
    for (;;) {
        auto line = read_head_line(reader, head_bytes);
        if (!line) return std::unexpected(line.error());
        std::string_view text = strip_line_end(*line);
        if (text.empty()) break;
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return invalid_data("bad header");
        // Only the first colon splits, so a value such as "localhost:8080" stays whole. Repeated
        // headers are all kept, in order.
        req.headers.push_back({std::string(trim_ws(text.substr(0, colon))), std::string(trim_ws(text.substr(colon + 1)))});
    }
    return req;
}

base::Result<std::string> read_request_body(SocketReader& reader, const std::vector<Header>& headers) {
    // Chunked framing is looked for first, so a Content-Length beside it is ignored. With neither
    // header the body is empty.
    if (auto te = find_header(headers, "transfer-encoding"); te && is_chunked(*te)) return read_chunked_body(reader);
    auto cl = find_header(headers, "content-length");
    if (!cl) return std::string();
    auto length = parse_unsigned(*cl, 10);
    if (!length) return invalid_data("bad content-length");
    if (*length > kBodyLimit) return invalid_data("request body too large");
    // The buffer grows with the bytes that really arrive, never to the announced size up front.
    std::string body;
    if (auto r = reader.read_exact(body, *length); !r) return std::unexpected(r.error());
    return body;
}

base::Result<std::string> read_chunked_body(SocketReader& reader) {
    std::string body;
    for (;;) {
        auto line = read_body_line(reader, kHeadLimit);
        if (!line) return std::unexpected(line.error());
        std::string_view text = trim_ws(*line);
        // A chunk extension after ";" is cut off: "1a;x=y" gives 26. At the end of the stream the
        // text is empty and the parse fails, so a cut body is an error.
        auto size = parse_unsigned(text.substr(0, text.find(';')), 16);
        if (!size) return invalid_data("bad chunk size");
        if (*size == 0) break;
        // The body never exceeds the limit, so the subtraction cannot wrap, whereas adding a huge
        // announced size could.
        if (*size > kBodyLimit - body.size()) return invalid_data("request body too large");
        if (auto r = reader.read_exact(body, *size); !r) return std::unexpected(r.error());
        // Takes the line end after the chunk data, which would otherwise be read as the next size
        // line.
        if (auto end = read_body_line(reader, kHeadLimit); !end) return std::unexpected(end.error());
    }
    // Trailers are discarded; together they get the same budget as a head.
    std::size_t trailer_bytes = 0;
    for (;;) {
        if (trailer_bytes >= kHeadLimit) return invalid_data("trailers too long");
        auto line = read_body_line(reader, kHeadLimit - trailer_bytes);
        if (!line) return std::unexpected(line.error());
        trailer_bytes += line->size();
        // The blank line ends the trailers, and so does the end of the stream.
        if (line->empty() || trim_ws(*line).empty()) break;
    }
    return body;
}

base::Result<> send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error code instead of a SIGPIPE that could end the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail_os(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Must come before write_head, which builds the Connection header from keep_alive.
void begin_reply(bool keep_alive) { t_reply = ReplyFrame{keep_alive, false}; }
bool reply_complete() { return t_reply.complete; }

bool wants_keep_alive(const HttpRequest& request) {
    if (request.version != "HTTP/1.1") return false;
    for (const auto& h : request.headers) {
        // Looks at each Connection header, not just the first one as find_header would.
        if (iequals_ascii(h.name, "connection") && lower_ascii(h.value).find("close") != std::string::npos) return false;
    }
    return true;
}

// `framed_rest` must already be in chunk framing, since the last chunk is appended directly behind
// it; it may be empty.
base::Result<> end_chunked(int fd, std::string_view framed_rest) {
    std::string bytes(framed_rest);
    bytes.append(kLastChunk);
    auto sent = send_all(fd, bytes);
    if (sent) t_reply.complete = true;
    return sent;
}

bool header_value_ok(std::string_view value) {
    for (char c : value) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below 0x20.
        // CR and LF must fail, as they would end the header line early.
        auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
    }
    return true;
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 529: return "Overloaded";
        default: return "Status";
    }
}

// With a content_length the caller must send exactly that many bytes; without one it must go on
// with chunks and end_chunked.
base::Result<> write_head(int fd, std::uint16_t status, std::string_view content_type,
                          std::span<const ResponseHeader> headers, std::optional<std::uint64_t> content_length) {
    if (!header_value_ok(content_type)) content_type = "application/octet-stream";
    t_reply.complete = false;
    // The idle limit is announced, so a client stops reusing the connection before it closes.
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nConnection: {}\r\nCache-Control: no-cache\r\n",
                                   status, reason_phrase(status), content_type,
                                   t_reply.keep_alive ? "keep-alive\r\nKeep-Alive: timeout=5" : "close");
    for (const auto& h : headers) {
        // A header with a bad value is left out and the reply still goes out.
        if (header_value_ok(h.value)) head += fmt::format("{}: {}\r\n", h.name, h.value);
    }
    if (content_length) {
        head += fmt::format("Content-Length: {}\r\n\r\n", *content_length);
    } else {
        head += "Transfer-Encoding: chunked\r\n\r\n";
    }
    return send_all(fd, head);
}

bool client_hung_up(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    char c;
    // Readable may mean more request bytes or a close. Peeking tells them apart and leaves the
    // byte for the next read; 0 means the peer closed its sending side.
    ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// The size is in hex, so 26 bytes start with "1a". Empty input would produce the chunk that ends
// the body, which is why write_chunk returns early for it.
std::string chunk_frame(std::string_view bytes) {
    std::string framed = fmt::format("{:x}\r\n", bytes.size());
    framed.reserve(framed.size() + bytes.size() + 2);
    framed.append(bytes);
    framed.append("\r\n");
    return framed;
}

base::Result<> write_chunk(int fd, std::string_view bytes) {
    // One send per chunk: an event then costs one segment on the wire, not three.
    if (bytes.empty()) return {};
    return send_all(fd, chunk_frame(bytes));
}

std::uint16_t error_reply(int fd, std::uint16_t status, std::string_view message,
                          std::optional<std::string_view> retry_after) {
    std::string body = base::to_json(error_body(status, message));
    std::vector<ResponseHeader> extra;
    if (retry_after) extra.push_back({"Retry-After", std::string(*retry_after)});
    // The body is sent only if the head went out. A failed send shows only in reply_complete, not
    // in the returned status.
    if (write_head(fd, status, "application/json", extra, body.size()) && send_all(fd, body)) t_reply.complete = true;
    return status;
}

void json_reply(int fd, const base::Json& value) {
    // Serialised before the head is written, because Content-Length needs its size.
    std::string body = base::to_json(value);
    if (write_head(fd, 200, "application/json", {}, body.size()) && send_all(fd, body)) t_reply.complete = true;
}

}  // namespace gateway
