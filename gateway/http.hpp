#pragma once
// The gateway's HTTP/1.1 server side below the routes: reading one request from an accepted
// socket (request line, headers, body) within fixed limits, and the unbuffered response writers
// every route and the message proxy use. One request per connection; every reply says
// "Connection: close".
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace gateway {

inline constexpr std::size_t kReadBuffer = 8192;
inline constexpr std::size_t kHeadLimit = 65536;
inline constexpr std::uint64_t kBodyLimit = 268435456;  // 256 MiB, itself accepted
inline constexpr int kReceiveTimeoutMs = 60000;
inline constexpr int kHeadDeadlineMs = 10000;   // from accept to the end of the head
inline constexpr int kBodyDeadlineMs = 120000;  // from the end of the head to the end of the body

struct Header {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;
    std::string path;  // without the query string
    std::vector<Header> headers;
    std::string body;
    std::string version;  // the request line's third word, e.g. "HTTP/1.1"; may be empty
};

struct ResponseHeader {
    std::string_view name;
    std::string value;
};

// The value of the first header with this name (ASCII case-insensitive).
std::optional<std::string_view> find_header(const std::vector<Header>& headers, std::string_view name);
bool is_chunked(std::string_view transfer_encoding);

// Buffered reads from a socket with the 8192-byte buffer of the request reader.
class SocketReader {
public:
    explicit SocketReader(int fd) : fd_(fd) {}
    // Reads after this instant fail ("time-out"): a head or body must arrive whole in time, not
    // merely byte by byte.
    void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    // Up to `max` bytes through the first "\n"; fewer at the end of the stream. `truncated` is
    // set when `max` bytes were read without a line end.
    base::Result<std::string> read_line(std::size_t max, bool& truncated);
    // Exactly `n` bytes appended to `out` as they arrive; the end of the stream is a failure.
    base::Result<> read_exact(std::string& out, std::uint64_t n);
    // Some bytes (0 at the end of the stream).
    base::Result<std::size_t> read_some(char* dst, std::size_t n);
    // True when bytes of a next request are already buffered.
    bool has_buffered() const { return pos_ < len_; }

private:
    base::Result<bool> fill();
    int fd_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    char buf_[kReadBuffer];
    std::size_t pos_ = 0, len_ = 0;
};

// The request line and headers; `path` is cut at the first "?". Failures are never answered.
base::Result<HttpRequest> read_request_head(SocketReader& reader);
// The body announced by the head (chunked wins over Content-Length); grows as bytes arrive.
base::Result<std::string> read_request_body(SocketReader& reader, const std::vector<Header>& headers);
base::Result<std::string> read_chunked_body(SocketReader& reader);

// Complete write with MSG_NOSIGNAL, retried when interrupted.
base::Result<> send_all(int fd, std::string_view bytes);

// True unless the value holds a byte below 0x20 other than tab, or 0x7F: such a byte could end
// the header line or the head. Every header value written by the gateway passes through here.
bool header_value_ok(std::string_view value);

std::string_view reason_phrase(std::uint16_t status);
// Whether the connection may carry another request after this reply: the reply of the current
// request on this thread says "Connection: keep-alive" instead of "close", and the reply counts
// as complete once its last byte went out whole (a cut reply ends the connection).
void begin_reply(bool keep_alive);
bool reply_complete();
// HTTP/1.1 and no "close" among the Connection header's tokens.
bool wants_keep_alive(const HttpRequest& request);

// Status line, Content-Type, Connection: close, Cache-Control: no-cache, the extra headers, then
// Content-Length or Transfer-Encoding: chunked, in one write. A header whose value fails
// `header_value_ok` is left out (a content type falls back to "application/octet-stream").
base::Result<> write_head(int fd, std::uint16_t status, std::string_view content_type,
                          std::span<const ResponseHeader> headers, std::optional<std::uint64_t> content_length);
// True when the client has closed its side or the connection is broken (checked without waiting).
bool client_hung_up(int fd);
// One chunk; an empty string writes nothing.
base::Result<> write_chunk(int fd, std::string_view bytes);
// The chunked-encoding frame of non-empty bytes: size line, bytes, line end.
std::string chunk_frame(std::string_view bytes);
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";
// Sends the last bytes of a chunked body (already framed) and the closing chunk; a reply that
// got here whole is complete.
base::Result<> end_chunked(int fd, std::string_view framed_rest = {});
// An Anthropic error object with this status; write failures are swallowed. Returns the status.
std::uint16_t error_reply(int fd, std::uint16_t status, std::string_view message,
                          std::optional<std::string_view> retry_after = std::nullopt);
// 200 with the compact JSON of the value.
void json_reply(int fd, const base::Json& value);

}  // namespace gateway
