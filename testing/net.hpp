#pragma once
// Raw loopback clients for tests: send exact bytes, read whatever comes back until the peer closes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nbtest {

// A connected socket to 127.0.0.1:port, or -1.
int connect_loopback(std::uint16_t port);
bool send_bytes(int fd, std::string_view bytes);
// Everything until the peer closes (or the time-out passes; then `timed_out` is set).
std::string read_until_close(int fd, std::chrono::milliseconds timeout, bool* timed_out = nullptr);
// Reads until `needle` has arrived (or the peer closes / the time-out passes); returns all read.
std::string read_until(int fd, std::string_view needle, std::chrono::milliseconds timeout);

// Connects, sends the bytes and shuts its sending side, reads the whole reply, closes.
std::string exchange(std::uint16_t port, std::string_view request,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
// The same, but the sending side stays open until the reply has ended, as a client that waits
// for its answer does (the gateway takes a client's end of stream as the client going away).
std::string exchange_open(std::uint16_t port, std::string_view request,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

struct HttpReply {
    int status = 0;
    std::string head;  // status line and headers, without the blank line
    std::string body;  // de-chunked when the reply is chunked
    std::optional<std::string> header(std::string_view name) const;
};
// Parses a whole reply as read by `exchange`; nothing when it is not one.
std::optional<HttpReply> parse_reply(std::string_view raw);
// The body of a chunked message (without its head), or nothing when the framing is broken.
std::optional<std::string> dechunk(std::string_view body, bool* complete = nullptr);

}  // namespace nbtest
