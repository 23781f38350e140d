// The gateway's HTTP side, run as the real `bees gateway` process.
#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "gateway/tests/support/gateway_process.hpp"
#include "gateway/tests/support/net.hpp"

using namespace gateway;
using namespace gateway::testing;
using namespace std::chrono_literals;

namespace {

// Compared as the whole body, and its size also gives the expected Content-Length, so a change of
// wording in the gateway has to be made here as well.
constexpr const char* k401 =
    R"({"type":"error","error":{"type":"authentication_error","message":"this gateway takes only its own launch token"}})";
constexpr const char* k404 = R"({"type":"error","error":{"type":"not_found_error","message":"not found"}})";

// One gateway for a whole test suite; its log is read for access lines.
class GatewayServer : public ::testing::Test {
protected:
    // Static because gtest makes a new fixture object for each test while the process is shared.
    // The config has to be written before the process starts, since "mock" is looked up there.
    // Tests therefore also share one log, and each uses its own paths to find its lines.
    static void SetUpTestSuite() {
        home_ = new GatewayHome();
        home_->write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
        gw_ = new GatewayProcess(*home_, "mock");
        ASSERT_TRUE(gw_->started()) << gw_->log_text();
    }
    static void TearDownTestSuite() {
        // The process goes first because it was started on the home directory that the next line
        // destroys.
        delete gw_;
        delete home_;
    }

    static std::uint16_t port() { return gw_->port(); }
    static const std::string& token() { return gw_->token(); }
    // Sends the bytes as they are and returns all that came back; an empty string means the
    // gateway closed the connection without a reply.
    static std::string ask(std::string_view request) { return exchange(port(), request); }
    // The access lines written so far, waiting briefly for one that mentions `needle`.
    static std::string log_after(std::string_view needle) {
        for (int i = 0; i < 100; ++i) {
            std::string log = gw_->log_text();
            if (log.find(needle) != std::string::npos) return log;
            std::this_thread::sleep_for(20ms);
        }
        return gw_->log_text();
    }

    static GatewayHome* home_;
    static GatewayProcess* gw_;
};

GatewayHome* GatewayServer::home_ = nullptr;
GatewayProcess* GatewayServer::gw_ = nullptr;

// The text goes into the JSON unescaped, so use plain letters only.
std::string count_body(std::string_view text) {
    return fmt::format(R"({{"model":"m","messages":[{{"role":"user","content":"{}"}}]}})", text);
}

}  // namespace

TEST_F(GatewayServer, HealthAndRefusals) {
    std::string t = token();
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string body;
    };
    // The Bearer scheme is matched with its exact case: "bearer" is passed over and x-api-key then
    // decides. A proper Bearer header with a wrong token is final, even beside a right x-api-key.
    // Blanks around the token are ignored. The wrong-byte case swaps only the last digit for
    // another valid one, so length and alphabet cannot give it away. Paths match without their
    // query, but method case and a trailing slash count.
    std::vector<Case> cases = {
        {"health with query", authed_request("GET", "/health?probe=1", t), 200, R"({"ok":true,"provider":"mock"})"},
        {"x-api-key alone", "GET /health HTTP/1.1\r\nx-api-key: " + t + "\r\n\r\n", 200, R"({"ok":true,"provider":"mock"})"},
        {"bearer with blanks", "GET /health HTTP/1.1\r\nAuthorization: Bearer    " + t + "   \r\n\r\n", 200,
         R"({"ok":true,"provider":"mock"})"},
        {"no token", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", 401, k401},
        {"lower-case scheme", "GET /health HTTP/1.1\r\nAuthorization: bearer " + t + "\r\n\r\n", 401, k401},
        {"lower-case scheme with x-api-key", "GET /health HTTP/1.1\r\nAuthorization: bearer " + t + "\r\nX-Api-Key: " + t + "\r\n\r\n",
         200, R"({"ok":true,"provider":"mock"})"},
        {"wrong bearer beats right x-api-key",
         "GET /health HTTP/1.1\r\nAuthorization: Bearer " + std::string(64, '0') + "\r\nx-api-key: " + t + "\r\n\r\n", 401, k401},
        {"one wrong byte", authed_request("GET", "/health", t.substr(0, 63) + (t[63] == 'a' ? "b" : "a")), 401, k401},
        {"token too short", authed_request("GET", "/health", t.substr(0, 63)), 401, k401},
        {"POST of /health", authed_request("POST", "/health", t), 404, k404},
        {"lower-case method", authed_request("get", "/health", t), 404, k404},
        {"trailing slash", authed_request("GET", "/health/", t), 404, k404},
        {"unknown path", authed_request("GET", "/v1/models", t), 404, k404},
    };
    for (auto& c : cases) {
        auto reply = parse_reply(ask(c.request));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name;
        EXPECT_EQ(reply->body, c.body) << c.name;
        // A client that does not ask to close may send more requests; a refused one never.
        bool keep = c.status != 401 && c.request.find("Connection: close") == std::string::npos;
        // The whole head is compared, order included. The Keep-Alive line exists only on
        // connections that stay open, so it is spliced in as part of the Connection value.
        EXPECT_EQ(reply->head, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nConnection: {}\r\n"
                                           "Cache-Control: no-cache\r\nContent-Length: {}",
                                           c.status, c.status == 200 ? "OK" : c.status == 401 ? "Unauthorized" : "Not Found",
                                           keep ? "keep-alive\r\nKeep-Alive: timeout=5" : "close", c.body.size()))
            << c.name;
    }
    // This request is the last of the table, so once its line is there the earlier ones have had
    // their turn and the checks for missing lines mean something.
    std::string log = log_after("GET /v1/models 404");
    // Nothing is logged for the path /health, whatever the method or status.
    EXPECT_EQ(log.find("POST /health "), std::string::npos) << log;
    EXPECT_EQ(log.find("get /health "), std::string::npos) << log;
    // With the trailing slash it is an ordinary unknown path, so this one is logged.
    EXPECT_NE(log.find("GET /health/ 404 "), std::string::npos) << log;
    EXPECT_EQ(log.find("GET /health 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("GET /health 401"), std::string::npos) << log;
    EXPECT_EQ(log.find(t), std::string::npos) << "the token is never logged";
}

TEST_F(GatewayServer, MalformedRequestsCloseSilently) {
    std::string t = token();
    // Each header passed in must bring its own line end; the last one here is the blank line that
    // closes the head. The token is valid, so an empty reply comes from the broken part and not
    // from a refusal.
    auto authed_head = [&](std::string path, std::string headers) {
        return fmt::format("POST {} HTTP/1.1\r\nAuthorization: Bearer {}\r\n{}\r\n", path, t, headers);
    };
    struct Case {
        const char* name;
        std::string request;
    };
    // 268435457 is one byte above the limit of 256 MiB. In the wrapping case 2 + ffffffffffffffff
    // comes to 1 in 64 bits, so a sum checked only after adding would look small. A size line
    // without an end must be given up at some length instead of being collected forever. Short
    // bodies and chunks end with the stream: 10 bytes announced and 3 sent, or hex 10 = 16
    // announced and 3 sent.
    std::vector<Case> cases = {
        {"one word", "GET\r\n\r\n"},
        {"header without colon", "GET /m1 HTTP/1.1\r\nAuthorization: Bearer " + t + "\r\nbroken\r\n\r\n"},
        {"head not UTF-8", "GET /m2\xff HTTP/1.1\r\nAuthorization: Bearer " + t + "\r\n\r\n"},
        {"stream ends in the head", "GET /m3 HTTP/1.1\r\nAuthorization: Bearer " + t},
        {"content-length letters", authed_head("/m4", "Content-Length: 12a\r\n") + "x"},
        {"content-length lone sign", authed_head("/m5", "Content-Length: +\r\n")},
        {"content-length empty", authed_head("/m6", "Content-Length:\r\n")},
        {"content-length overflow", authed_head("/m7", "Content-Length: 99999999999999999999999\r\n")},
        {"content-length too large", authed_head("/m8", "Content-Length: 268435457\r\n")},
        {"body cut short", authed_head("/m9", "Content-Length: 10\r\n") + "abc"},
        {"chunk size with a blank before ;", authed_head("/m10", "Transfer-Encoding: chunked\r\n") + "1a ;x\r\n"},
        {"empty chunk size", authed_head("/m11", "Transfer-Encoding: chunked\r\n") + "\r\n"},
        {"chunk total wraps", authed_head("/m12", "Transfer-Encoding: chunked\r\n") + "2\r\nab\r\nffffffffffffffff\r\n"},
        {"chunk size line without end", authed_head("/m13", "Transfer-Encoding: chunked\r\n") + std::string(70000, '1')},
        {"chunk cut short", authed_head("/m14", "Transfer-Encoding: chunked\r\n") + "10\r\nabc"},
    };
    for (auto& c : cases) EXPECT_EQ(ask(c.request), "") << c.name;
    // A valid request afterwards is served and logged; none of the broken ones is.
    ask(authed_request("GET", "/after-malformed", t));
    std::string log = log_after("/after-malformed");
    // The blank after the number keeps /m1 from matching /m10 to /m14.
    for (int i = 1; i <= 14; ++i) EXPECT_EQ(log.find(fmt::format("/m{} ", i)), std::string::npos) << i << log;
}

TEST_F(GatewayServer, HeadBudget) {
    std::string t = token();
    std::string base = "GET /h HTTP/1.1\r\nAuthorization: Bearer " + t + "\r\nX-Pad: ";
    // Makes the head exactly 65536 bytes, counting the request line and the closing blank line.
    std::size_t pad = 65536 - base.size() - 4;  // "\r\n" after the pad and the blank line
    auto exact = parse_reply(ask(base + std::string(pad, 'p') + "\r\n\r\n"));
    ASSERT_TRUE(exact);
    // A 404 shows that the head was read in full and the token accepted; one more byte of padding
    // ends in a silent close.
    EXPECT_EQ(exact->status, 404);
    EXPECT_EQ(ask(base + std::string(pad + 1, 'p') + "\r\n\r\n"), "");
}

TEST_F(GatewayServer, TokenIsCheckedBeforeTheBody) {
    // No token and a huge announced body: answered at once, nothing of the body is awaited.
    int fd = connect_loopback(port());
    ASSERT_GE(fd, 0);
    // The announced length is the largest one allowed, so the reply is a proper 401 and not the
    // silent close of an oversized body. Only seven bytes of the body are ever sent.
    send_bytes(fd, "POST /v1/messages HTTP/1.1\r\nContent-Length: 268435456\r\n\r\npartial");
    auto reply = parse_reply(read_until_close(fd, 10s));
    ::close(fd);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(reply->body, k401);

    // With Expect: 100-continue and no token, no 100 goes out; the 401 does.
    int fd2 = connect_loopback(port());
    send_bytes(fd2, "POST /v1/messages HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    std::string got = read_until_close(fd2, 10s);
    ::close(fd2);
    // An interim reply would come first and make the text start with "HTTP/1.1 100".
    EXPECT_TRUE(got.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << got;
}

TEST_F(GatewayServer, ChunkedBodiesAndContinue) {
    std::string t = token();
    std::string body = count_body(std::string(40, 'a'));  // 10 tokens
    // Each size line covers 26 bytes, so all of them must spell hex 1a. The rest goes into one
    // last chunk, followed by the zero chunk, the trailer and a blank line. The body has 95 bytes:
    // three size lines leave 95 - 78 = 17, written as 11. A fourth would move past the end and
    // make substr throw. A trailer must bring its own line ends.
    auto chunked = [&](std::vector<std::string> size_lines, std::string trailer = "") {
        std::string out;
        std::size_t at = 0;
        for (auto& line : size_lines) {
            out += line + "\r\n" + body.substr(at, 26) + "\r\n";
            at += 26;
        }
        std::string rest = body.substr(at);
        out += fmt::format("{:x}\r\n{}\r\n0\r\n{}\r\n", rest.size(), rest, trailer);
        return out;
    };
    // Left open without the blank line, so that each case can add headers of its own.
    std::string head = "POST /v1/messages/count_tokens HTTP/1.1\r\nAuthorization: Bearer " + t + "\r\n";
    struct Case {
        const char* name;
        std::string request;
    };
    // Chunked framing wins over the false Content-Length of 3. With gzip alone the length counts
    // and the body is taken as it is, without unpacking. A plus sign is accepted before a decimal
    // length and before a chunk size, though a lone plus is malformed.
    std::vector<Case> cases = {
        {"sizes 1a, 1A;ext, +1a", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked({"1a", "1A;name=value", "+1a"})},
        {"trailers", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked({"1a"}, "X-Trailer: 1\r\nX-More: 2\r\n")},
        {"gzip, chunked is chunked", head + "Transfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n\r\n" + chunked({"1a"})},
        {"gzip alone uses the length", head + fmt::format("Transfer-Encoding: gzip\r\nContent-Length: {}\r\n\r\n", body.size()) + body},
        {"content-length with plus", head + fmt::format("Content-Length: +{}\r\n\r\n", body.size()) + body},
    };
    for (auto& c : cases) {
        auto reply = parse_reply(ask(c.request));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, 200) << c.name;
        EXPECT_EQ(reply->body, R"({"input_tokens":10})") << c.name;
    }

    // The expectation is compared without regard to case.
    for (std::string expect : {"100-continue", "100-CONTINUE", "100-Continue"}) {
        int fd = connect_loopback(port());
        send_bytes(fd, head + "Expect: " + expect + fmt::format("\r\nContent-Length: {}\r\n\r\n", body.size()));
        // The body is held back until this arrives, as a waiting client would do, so a missing
        // interim reply shows up here as a timeout.
        std::string interim = read_until(fd, "\r\n\r\n", 5s);
        EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n") << expect;
        send_bytes(fd, body);
        auto reply = parse_reply(read_until_close(fd, 10s));
        ::close(fd);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, R"({"input_tokens":10})");
    }
    // Anything more after the word gets no interim reply.
    int fd = connect_loopback(port());
    send_bytes(fd, head + fmt::format("Expect: 100-continue, x\r\nContent-Length: {}\r\n\r\n", body.size()));
    pollfd p{fd, POLLIN, 0};
    // A result of 0 means that nothing became readable within 300 ms. The body is then sent
    // anyway, and the final 200 must be the first thing to arrive.
    EXPECT_EQ(::poll(&p, 1, 300), 0);
    send_bytes(fd, body);
    std::string raw = read_until_close(fd, 10s);
    ::close(fd);
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw;
}

// Four letters of content count as one token, so the eight of abcdefgh give 2; the JSON around
// them does not count.
TEST_F(GatewayServer, CountTokensAnswersLocally) {
    auto ok = parse_reply(ask(authed_request("POST", "/v1/messages/count_tokens", token(), count_body("abcdefgh"))));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"input_tokens":2})");
    auto bad = parse_reply(ask(authed_request("POST", "/v1/messages/count_tokens", token(), "{")));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    // Only the fixed start is compared, as the detail after the colon is left open.
    EXPECT_TRUE(bad->body.starts_with(R"({"type":"error","error":{"type":"invalid_request_error","message":"invalid request: )"))
        << bad->body;
}

TEST_F(GatewayServer, LeaseHeldUntilClosed) {
    int fd = connect_loopback(port());
    send_bytes(fd, fmt::format("POST /lease HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Length: 0\r\n\r\n", token()));
    std::string head = read_until(fd, "\r\n\r\n", 5s);
    // The reply announces an empty body and a close, yet the gateway keeps the socket open. The
    // lease lasts as long as the connection, so a client must not take the end of the reply for
    // the end of the lease.
    EXPECT_EQ(head,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nCache-Control: no-cache\r\n"
              "Content-Length: 0\r\n\r\n");
    // Still open: bytes sent by the client are read and ignored, nothing comes back.
    send_bytes(fd, "ignored bytes");
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 300), 0);
    // While the lease is held it has no access line; the line is written once the client closes.
    // The wait below is needed because the gateway notices that in its own time.
    EXPECT_EQ(gw_->log_text().find("POST /lease"), std::string::npos);
    ::close(fd);
    std::string log = log_after("POST /lease 200 ");
    EXPECT_NE(log.find("POST /lease 200 "), std::string::npos) << log;
}

// A raw escape byte from a path could steer the terminal of whoever reads the log, so control
// bytes are written as text such as \x1b. The printable [31mred between them stays unchanged.
TEST_F(GatewayServer, AccessLineEscapesControlCharacters) {
    ask(authed_request("GET", "/esc\x1b[31mred\x07", token()));
    std::string log = log_after("/esc");
    EXPECT_NE(log.find("GET /esc\\x1b[31mred\\x07 404 "), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// Sends 256 blocks of 1 MiB, exactly the 268435456 bytes allowed; the malformed cases show that
// one byte more is cut off without a reply. It runs its own gateway, apart from the shared one.
TEST(GatewayBodyLimit, LargestBodyIsAccepted) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    GatewayProcess gw(home, "mock");
    ASSERT_TRUE(gw.started()) << gw.log_text();
    int fd = connect_loopback(gw.port());
    send_bytes(fd, fmt::format("POST /big HTTP/1.1\r\nAuthorization: Bearer {}\r\nContent-Length: 268435456\r\n\r\n", gw.token()));
    std::string block(1 << 20, 'b');
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(send_bytes(fd, block));
    auto reply = parse_reply(read_until_close(fd, 60s));
    ::close(fd);
    ASSERT_TRUE(reply);
    // The path does not exist, so 404 is the normal answer here and shows that the size was
    // accepted.
    EXPECT_EQ(reply->status, 404);
}

// All requests of a case go out in one write, so the gateway must keep the bytes behind the first
// request for the next one and answer in order. After an HTTP/1.0 request or a refusal the second
// request is already waiting but gets no answer, which is why those rows expect a single value.
TEST_F(GatewayServer, KeptAliveConnectionCarriesSeveralRequests) {
    struct Case {
        const char* name;
        std::string requests;
        std::vector<std::string> connection;  // the Connection value of each reply, in order
    };
    std::string t = token();
    std::string keep = "GET /health HTTP/1.1\r\nAuthorization: Bearer " + t + "\r\n\r\n";
    std::vector<Case> cases = {
        {"pipelined, then close", keep + keep + authed_request("GET", "/health", t), {"keep-alive", "keep-alive", "close"}},
        {"count_tokens between", keep + authed_request("POST", "/v1/messages/count_tokens", t, count_body("abcd")), {"keep-alive", "close"}},
        {"HTTP/1.0 closes", "GET /health HTTP/1.0\r\nAuthorization: Bearer " + t + "\r\n\r\n" + keep, {"close"}},
        {"a refusal closes", "GET /health HTTP/1.1\r\n\r\n" + keep, {"close"}},
    };
    for (const auto& c : cases) {
        int fd = connect_loopback(port());
        ASSERT_GE(fd, 0);
        send_bytes(fd, c.requests);
        std::string raw = read_until_close(fd, 10s);
        ::close(fd);
        std::vector<std::string> seen;
        // Collects the Connection value of each reply from the raw bytes. The searched text is 14
        // bytes long, so at += 14 lands on the value, which runs to the next line end; it also
        // moves the next search past this match.
        for (std::size_t at = 0; (at = raw.find("\r\nConnection: ", at)) != std::string::npos;) {
            at += 14;
            seen.push_back(raw.substr(at, raw.find("\r\n", at) - at));
        }
        EXPECT_EQ(seen, c.connection) << c.name << "\n" << raw;
    }
}
