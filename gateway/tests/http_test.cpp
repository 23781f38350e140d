#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "gateway/http.hpp"
#include "gateway/tests/support/net.hpp"

using namespace gateway;
using namespace std::chrono_literals;

namespace {

// What the writer puts on the wire.
template <class F>
std::string written(F write) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    write(sv[0]);
    ::close(sv[0]);
    std::string out = gateway::testing::read_until_close(sv[1], 5s);
    ::close(sv[1]);
    return out;
}

}  // namespace

TEST(ResponseWriters, Framing) {
    EXPECT_EQ(written([](int fd) { ASSERT_TRUE(write_chunk(fd, "")); }), "");
    EXPECT_EQ(written([](int fd) { ASSERT_TRUE(write_chunk(fd, std::string(300, 'x'))); }),
              "12c\r\n" + std::string(300, 'x') + "\r\n");
    std::vector<ResponseHeader> extra{{"Retry-After", "7"}, {"X-A", "b"}};
    EXPECT_EQ(written([&](int fd) { ASSERT_TRUE(write_head(fd, 429, "application/json", extra, 12)); }),
              "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\nConnection: close\r\n"
              "Cache-Control: no-cache\r\nRetry-After: 7\r\nX-A: b\r\nContent-Length: 12\r\n\r\n");
    EXPECT_EQ(written([](int fd) { ASSERT_TRUE(write_head(fd, 299, "text/event-stream", {}, std::nullopt)); }),
              "HTTP/1.1 299 Status\r\nContent-Type: text/event-stream\r\nConnection: close\r\n"
              "Cache-Control: no-cache\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_EQ(written([](int fd) { EXPECT_EQ(error_reply(fd, 529, "busy", "3"), 529); }),
              "HTTP/1.1 529 Overloaded\r\nContent-Type: application/json\r\nConnection: close\r\nCache-Control: no-cache\r\n"
              "Retry-After: 3\r\nContent-Length: 69\r\n\r\n"
              R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})");
    // A peer that is gone: the failure is swallowed, no signal kills us.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ::close(sv[1]);
    EXPECT_EQ(error_reply(sv[0], 400, "x"), 400);
    EXPECT_FALSE(write_chunk(sv[0], "abc"));
    ::close(sv[0]);
}

TEST(ResponseWriters, ReasonPhrases) {
    struct Case {
        std::uint16_t status;
        const char* reason;
    };
    for (auto c : std::vector<Case>{{200, "OK"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
                                    {404, "Not Found"}, {413, "Payload Too Large"}, {429, "Too Many Requests"},
                                    {500, "Internal Server Error"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
                                    {529, "Overloaded"}, {201, "Status"}, {422, "Status"}}) {
        EXPECT_EQ(reason_phrase(c.status), c.reason) << c.status;
    }
}

TEST(Headers, LookupAndChunked) {
    std::vector<Header> h{{"Content-Type", "a"}, {"content-type", "b"}, {"X-Api-Key", "k"}};
    EXPECT_EQ(find_header(h, "CONTENT-TYPE"), "a");
    EXPECT_EQ(find_header(h, "x-api-key"), "k");
    EXPECT_EQ(find_header(h, "authorization"), std::nullopt);
    EXPECT_TRUE(is_chunked("gzip, CHUNKED"));
    EXPECT_FALSE(is_chunked("gzip"));
}
