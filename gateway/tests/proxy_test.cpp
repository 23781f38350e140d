// POST /v1/messages on the Anthropic wire: the real gateway process against a mock provider.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "gateway/tests/support/gateway_process.hpp"
#include "gateway/tests/support/mock_upstream.hpp"
#include "gateway/tests/support/net.hpp"
#include "base/json.hpp"

using namespace gateway;
using namespace gateway::testing;
using namespace std::chrono_literals;

namespace {

// Replies chosen by the "case" field of the forwarded body.
MockReply scripted(const RecordedRequest& r, std::size_t) {
    // A body that fails to parse, is not an object or has no string "case" leaves c empty, so it
    // falls through every branch to the default 200 reply. That is why tests that care only about
    // the request can post anything.
    auto doc = base::parse_json(r.body);
    std::string c = doc && doc->is_object() ? base::get_string(*doc, "case").value_or("") : "";
    // The JSON content type is filled in only when no headers are given. A case that passes its
    // own list must name Content-Type itself, as "429" does beside Retry-After.
    auto err = [](int status, std::string body, std::vector<std::pair<std::string, std::string>> h = {}) {
        if (h.empty()) h.emplace_back("Content-Type", "application/json");
        return MockReply::json(status, std::move(body), std::move(h));
    };
    if (c == "sse") {
        // The pause between pieces keeps the stream open for a while, which the client-leaving
        // test relies on. The delta holds a two-byte UTF-8 character and the third piece is an SSE
        // comment, so a relay that re-encodes or drops either one shows up in the byte comparison.
        return MockReply::sse({"event: message_start\ndata: {\"type\":\"message_start\"}\n\n",
                               "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"h\xC3\xA9\"}}\n\n",
                               ": keep-alive comment\n\n", "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"},
                              30ms);
    }
    if (c == "unframed") return MockReply::unframed(200, "application/json", {R"({"id":"msg_1",)", R"("type":"message"})"}, 20ms);
    // The second piece stops inside an event, with no blank line to finish it. The first is a
    // whole event, so the test can tell what must be passed on from what must be held back.
    if (c == "cut") return MockReply::unframed(200, "text/event-stream", {"data: {\"a\":1}\n\n", "data: {\"b\":"});
    if (c == "stall") {
        MockReply r = MockReply::chunked(200, "text/event-stream", {"data: first\n\n"});
        // The test still waits for "data: first", so the piece dropped here has to be one that
        // follows the event. Together with the stall flag this leaves the reply begun but never
        // finished.
        r.pieces.pop_back();
        r.stall = true;
        return r;
    }
    if (c == "no-type") {
        // The head is written by hand because this case needs a reply without a Content-Type.
        // Content-Length must stay equal to the size of the piece, 2 for "{}".
        MockReply r;
        r.head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
        r.pieces.push_back({0ms, "{}"});
        return r;
    }
    if (c == "429") return err(429, R"({"type":"error","error":{"type":"rate_limit_error","message":"slow down"}})", {{"Retry-After", "7"}, {"Content-Type", "application/json"}});
    if (c == "413") return err(413, R"({"error":{"message":"payload is big"}})");
    // Same status as the case above; only the wording about the maximum context differs, and that
    // is what turns the expected answer from 413 into 400.
    if (c == "413-overflow") return err(413, R"({"error":{"message":"Request exceeds the model's maximum context"}})");
    if (c == "500-empty") return err(500, "");
    if (c == "529") return err(529, R"({"error":{"type":"overloaded_error","message":"Overloaded"}})");
    if (c == "src-error-string") return err(400, R"({"error":"flat text"})");
    // The nested message is a single space. The expected result is "top level", so a blank message
    // counts as absent and the search moves on to the next place.
    if (c == "src-message") return err(400, R"({"error":{"message":" "},"message":"top level"})");
    if (c == "src-msg") return err(403, R"({"msg":"no access"})");
    if (c == "src-detail") return err(422, R"({"detail":"field x"})");
    if (c == "src-base-resp") return err(500, R"({"base_resp":{"status_msg":"minimax says no"}})");
    if (c == "src-errors") return err(401, R"({"errors":[{"message":"bad key"}]})");
    // This text goes out labelled as JSON, since err fills in that type. The expected message is
    // the raw text, so the mapping has to cope with a body that does not parse whatever its label
    // says.
    if (c == "src-text") return err(502, "upstream proxy error page");
    // Default: echo a message.
    return MockReply::json(200, R"({"id":"msg_x","type":"message"})");
}

// One mock, one home and one gateway process serve all tests of this fixture. Requests and log
// lines therefore pile up from test to test, and a test must look at the latest request or at a
// difference in counts, never at absolute totals.
class Proxy : public ::testing::Test {
protected:
    // Order matters: the mock must exist before its address goes into the config, and config and
    // keys are written before the gateway process that uses them is created.
    static void SetUpTestSuite() {
        mock_ = new MockUpstream(&scripted);
        home_ = new GatewayHome();
        // The trailing slash of the "mock" address is deliberate: requests must arrive at
        // /anthropic/v1/messages with no doubled slash. "uncapped" has no max_output, "nokey" gets
        // no key below, and "gone" points at a port where nothing is expected to listen.
        home_->write_config({ProviderSpec{.id = "mock",
                                          .base_url = mock_->base_url() + "/anthropic/",
                                          .model = "up-model",
                                          .small_model = "up-small",
                                          .max_output = 32000},
                             ProviderSpec{.id = "uncapped", .base_url = mock_->base_url(), .model = "up-model"},
                             ProviderSpec{.id = "nokey", .base_url = mock_->base_url()},
                             ProviderSpec{.id = "gone", .base_url = "http://127.0.0.1:1/"}});
        home_->write_key("mock", "sk-test");
        home_->write_key("uncapped", "sk-u");
        home_->write_key("gone", "sk-g");
        // The short read time-out, 1.5 seconds, is what ends the stalled stream in the stall test;
        // a longer one must still fit in the 20 seconds that test waits.
        gw_ = new GatewayProcess(*home_, "mock", {{"BEES_GATEWAY_READ_TIMEOUT_MS", "1500"}});
        ASSERT_TRUE(gw_->started()) << gw_->log_text();
    }
    static void TearDownTestSuite() {
        // Reverse of the set-up order, so the gateway is gone before the home and the provider it
        // was started with.
        delete gw_;
        delete home_;
        delete mock_;
    }

    // Returns the raw reply, head and framing included; callers parse it themselves. A null gw
    // selects the shared gateway, and a test with its own process passes that one so that port and
    // token match.
    static std::string post(const std::string& body, const std::string& headers = "", GatewayProcess* gw = nullptr) {
        gw = gw ? gw : gw_;
        return exchange_open(gw->port(), authed_request("POST", "/v1/messages", gw->token(), body, headers));
    }
    // The body the provider received for the last request.
    static std::string forwarded() { return mock_->requests().back().body; }

    // Static because GoogleTest builds a new fixture object for each test, while these must live
    // for the whole suite.
    static MockUpstream* mock_;
    static GatewayHome* home_;
    static GatewayProcess* gw_;
};

MockUpstream* Proxy::mock_ = nullptr;
GatewayHome* Proxy::home_ = nullptr;
GatewayProcess* Proxy::gw_ = nullptr;

}  // namespace

TEST_F(Proxy, BodyModelAndCap) {
    struct Case {
        std::string sent;
        std::string upstream;
    };
    // Bodies are compared as exact text, so member order counts: an existing model is replaced in
    // place, a missing one is appended at the end. With the cap of 32000, 64000 becomes 32000 and
    // 100 stays. Values that are not integers, such as 64000.5 or "64000", pass unchanged, as does
    // -5. "HAIKU" in the name selects the small model despite its case, and a null body is treated
    // as an empty object.
    std::vector<Case> cases = {
        {R"({"model":"claude-sonnet-4","max_tokens":64000,"stream":false,"messages":[]})",
         R"({"model":"up-model","max_tokens":32000,"stream":false,"messages":[]})"},
        {R"({"max_tokens":100,"model":"claude-3-5-HAIKU-latest"})", R"({"max_tokens":100,"model":"up-small"})"},
        {R"({"model":"up-small"})", R"({"model":"up-small"})"},
        {R"({"model":"up-model"})", R"({"model":"up-model"})"},
        {R"({"model":""})", R"({"model":"up-model"})"},
        {R"({"model":7})", R"({"model":"up-model"})"},
        {R"({ "max_tokens" : 10 , "x" : [ 1 , 2 ] })", R"({"max_tokens":10,"x":[1,2],"model":"up-model"})"},
        {R"({"max_tokens":64000.5})", R"({"max_tokens":64000.5,"model":"up-model"})"},
        {R"({"max_tokens":-5})", R"({"max_tokens":-5,"model":"up-model"})"},
        {R"({"max_tokens":"64000"})", R"({"max_tokens":"64000","model":"up-model"})"},
        {R"({"metadata":{"user_id":"é"}})", R"({"metadata":{"user_id":"é"},"model":"up-model"})"},
        {"null", R"({"model":"up-model"})"},
    };
    for (auto& c : cases) {
        auto reply = parse_reply(post(c.sent));
        ASSERT_TRUE(reply) << c.sent;
        // The status check also guards the next line: if the gateway had answered by itself,
        // forwarded() would return the body of an earlier request.
        EXPECT_EQ(reply->status, 200) << c.sent;
        EXPECT_EQ(forwarded(), c.upstream) << c.sent;
    }
    // A second gateway on the same home with another provider. Without max_output there is no cap,
    // so 64000 goes through while the model is still replaced.
    GatewayProcess uncapped(*home_, "uncapped");
    ASSERT_TRUE(uncapped.started());
    post(R"({"model":"m","max_tokens":64000})", "", &uncapped);
    EXPECT_EQ(forwarded(), R"({"model":"up-model","max_tokens":64000})");
}

TEST_F(Proxy, UpstreamHeaders) {
    struct Case {
        const char* name;
        std::string client_headers;
        std::string version;
        // Empty means the header must not be sent at all, which differs from being sent with an
        // empty value.
        std::optional<std::string> beta;
    };
    // Each header line carries its own CRLF because the string is spliced into the request. The
    // second case varies the case of the names and sends beta twice: only "one" may go upstream.
    std::vector<Case> cases = {
        {"defaults", "", "2023-06-01", std::nullopt},
        {"client version and first beta", "Anthropic-Version: 2024-10-22\r\nANTHROPIC-BETA: one\r\nanthropic-beta: two\r\n",
         "2024-10-22", "one"},
        {"client credentials stay here", "x-api-key: whatever\r\nCookie: c=1\r\n", "2023-06-01", std::nullopt},
    };
    for (auto& c : cases) {
        post(R"({"model":"m"})", c.client_headers);
        auto r = mock_->requests().back();
        EXPECT_EQ(r.method, "POST") << c.name;
        EXPECT_EQ(r.target, "/anthropic/v1/messages") << c.name;
        EXPECT_EQ(r.header("authorization"), "Bearer sk-test") << c.name;
        EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
        EXPECT_EQ(r.header("anthropic-version"), c.version) << c.name;
        EXPECT_EQ(r.header("anthropic-beta"), c.beta) << c.name;
        // Counting as well as reading the value makes sure a repeated client header does not
        // arrive twice.
        EXPECT_EQ(r.count("anthropic-beta"), c.beta ? 1u : 0u) << c.name;
        EXPECT_EQ(r.count("x-api-key"), 0u) << c.name;
        EXPECT_EQ(r.count("cookie"), 0u) << c.name;
        // This works as an allow-list: a header outside these names fails the test, so a newly
        // forwarded client header has to be added here on purpose. Names are compared with their
        // exact spelling.
        for (auto& [n, v] : r.headers) {
            if (n == "anthropic-version" || n == "anthropic-beta" || n == "Authorization" || n == "Content-Type") continue;
            EXPECT_TRUE(n == "Host" || n == "Accept" || n == "Content-Length" || n == "Expect") << c.name << ": " << n;
        }
        EXPECT_EQ(r.body.find(gw_->token()), std::string::npos);
    }
    // Authenticated by x-api-key: the launch token still never goes upstream.
    exchange_open(gw_->port(), fmt::format("POST /v1/messages HTTP/1.1\r\nx-api-key: {}\r\nContent-Length: 2\r\n\r\n{{}}", gw_->token()));
    auto r = mock_->requests().back();
    EXPECT_EQ(r.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(r.count("x-api-key"), 0u);
}

TEST_F(Proxy, RepliesPassThroughChunked) {
    struct Case {
        const char* name;
        std::string body;
        std::string content_type;
        std::string bytes;
    };
    // "plain" matches no scripted case and so gets the default reply. However the provider framed
    // its body, the client must see the same chunked form, and a reply without a type is labelled
    // application/json.
    std::vector<Case> cases = {
        {"event stream", R"({"case":"sse","stream":true})", "text/event-stream",
         "event: message_start\ndata: {\"type\":\"message_start\"}\n\n"
         "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"h\xC3\xA9\"}}\n\n"
         ": keep-alive comment\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"},
        {"unframed body", R"({"case":"unframed"})", "application/json", R"({"id":"msg_1","type":"message"})"},
        {"content-length body", R"({"case":"plain"})", "application/json", R"({"id":"msg_x","type":"message"})"},
        {"no content type", R"({"case":"no-type"})", "application/json", "{}"},
        // The cut event is not passed on half; an error event tells the client the stream broke.
        {"cut in the middle of an event", R"({"case":"cut"})", "text/event-stream",
         "data: {\"a\":1}\n\nevent: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"api_error\",\"message\":\"the upstream stream "
         "ended in the middle of an event\"}}\n\n"},
    };
    for (auto& c : cases) {
        std::string raw = post(c.body);
        // The chunked body is taken from the raw bytes, since the framing itself is under test;
        // the 4 added below skips the blank line that ends the head.
        auto split = raw.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos) << c.name;
        auto reply = parse_reply(raw);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, 200) << c.name;
        // The whole head is compared, so adding, dropping or reordering a response header breaks
        // this check.
        EXPECT_EQ(reply->head, "HTTP/1.1 200 OK\r\nContent-Type: " + c.content_type +
                                   "\r\nConnection: close\r\nCache-Control: no-cache\r\nTransfer-Encoding: chunked")
            << c.name;
        bool complete = false;
        auto body = dechunk(std::string_view(raw).substr(split + 4), &complete);
        ASSERT_TRUE(body) << c.name;
        // Checked apart from the bytes because even the cut stream has to end as a well-formed
        // chunked message, with the failure told in an event rather than by a broken body.
        EXPECT_TRUE(complete) << c.name;
        EXPECT_EQ(*body, c.bytes) << c.name;
    }
}

TEST_F(Proxy, StreamReachesClientWhileUpstreamStalls) {
    // A plain socket is used instead of post(), which hands back nothing until the exchange is
    // over; here the first bytes must be seen while the reply is still running.
    int fd = connect_loopback(gw_->port());
    send_bytes(fd, authed_request("POST", "/v1/messages", gw_->token(), R"({"case":"stall","stream":true})"));
    // The first event arrives while the provider still holds the stream open.
    std::string got = read_until(fd, "data: first\n\n", 10s);
    EXPECT_NE(got.find("data: first\n\n"), std::string::npos) << got;
    // After the read time-out the stream ends with an error event and the closing chunk.
    got += read_until_close(fd, 20s);
    ::close(fd);
    EXPECT_TRUE(got.ends_with("\r\n0\r\n\r\n")) << got;
    auto reply = parse_reply(got);
    ASSERT_TRUE(reply);
    // Only the start of the event and, below, the fixed part of its message are compared, because
    // the reason after "broke: " is left open.
    EXPECT_TRUE(reply->body.starts_with("data: first\n\nevent: error\ndata: {\"type\":\"error\"")) << reply->body;
    EXPECT_NE(reply->body.find("the upstream stream broke: "), std::string::npos) << reply->body;
}

TEST_F(Proxy, ErrorsAreMapped) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string type;
        std::string message;
        std::optional<std::string> retry_after;
    };
    // Where the provider's body names no error type, the expected one follows from the status: 401
    // gives authentication_error, 403 permission_error, 422 invalid_request_error, 502 api_error.
    // The cases named after a path show where in the body the message is found.
    std::vector<Case> cases = {
        {"429 keeps retry-after", R"({"case":"429"})", 429, "rate_limit_error", "slow down", "7"},
        {"413", R"({"case":"413"})", 413, "request_too_large", "payload is big", std::nullopt},
        {"413 overflow becomes 400", R"({"case":"413-overflow"})", 400, "invalid_request_error",
         "prompt is too long: Request exceeds the model's maximum context", std::nullopt},
        {"500 empty", R"({"case":"500-empty"})", 500, "api_error", "upstream answered HTTP 500", std::nullopt},
        {"529", R"({"case":"529"})", 529, "overloaded_error", "Overloaded", std::nullopt},
        {"/error", R"({"case":"src-error-string"})", 400, "invalid_request_error", "flat text", std::nullopt},
        {"/message", R"({"case":"src-message"})", 400, "invalid_request_error", "top level", std::nullopt},
        {"/msg", R"({"case":"src-msg"})", 403, "permission_error", "no access", std::nullopt},
        {"/detail", R"({"case":"src-detail"})", 422, "invalid_request_error", "field x", std::nullopt},
        {"/base_resp/status_msg", R"({"case":"src-base-resp"})", 500, "api_error", "minimax says no", std::nullopt},
        {"/errors/0/message", R"({"case":"src-errors"})", 401, "authentication_error", "bad key", std::nullopt},
        {"plain text", R"({"case":"src-text"})", 502, "api_error", "upstream proxy error page", std::nullopt},
    };
    for (auto& c : cases) {
        auto reply = parse_reply(post(c.body));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name;
        // The expected body is compared as serialized text, so "type" must come before "error",
        // and inside it "type" before "message".
        base::Json want = {{"type", "error"}, {"error", {{"type", c.type}, {"message", c.message}}}};
        EXPECT_EQ(reply->body, base::to_json(want)) << c.name;
        // Cases without a value require the header to be absent, so the gateway may not make up a
        // Retry-After.
        EXPECT_EQ(reply->header("Retry-After"), c.retry_after) << c.name;
        // Mapped errors are sent with a length, unlike successful replies, which are chunked.
        EXPECT_EQ(reply->header("Content-Length"), std::to_string(reply->body.size())) << c.name;
    }
    std::string log = gw_->log_text();
    EXPECT_NE(log.find("POST /v1/messages 429 "), std::string::npos) << log;
    EXPECT_NE(log.find("POST /v1/messages 529 "), std::string::npos) << log;
}

TEST_F(Proxy, LocalFailures) {
    auto invalid = parse_reply(post("{\"model\":"));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->status, 400);
    EXPECT_TRUE(invalid->body.starts_with(R"({"type":"error","error":{"type":"invalid_request_error","message":"invalid request: )"))
        << invalid->body;
    // Valid JSON, but not an object, so there is nowhere to put the model. Unlike null, an array
    // is refused.
    auto array = parse_reply(post("[1,2]"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->status, 400);

    GatewayProcess nokey(*home_, "nokey");
    ASSERT_TRUE(nokey.started());
    // The shared mock has already served other requests, so only an unchanged count proves that
    // this one stayed local.
    std::size_t before = mock_->request_count();
    auto missing = parse_reply(post(R"({"model":"m"})", "", &nokey));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 401);
    auto doc = base::parse_json(missing->body).value();
    EXPECT_EQ(doc["error"]["type"], "authentication_error");
    std::string message = doc["error"]["message"];
    EXPECT_TRUE(message.starts_with("missing nokey key at ")) << message;
    EXPECT_EQ(mock_->request_count(), before) << "nothing goes upstream without a key";

    GatewayProcess gone(*home_, "gone");
    ASSERT_TRUE(gone.started());
    auto unreachable = parse_reply(post(R"({"model":"m"})", "", &gone));
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->status, 502);
    // The message names the host without its port, followed by a reason that the check leaves
    // open.
    std::string why = base::parse_json(unreachable->body).value()["error"]["message"];
    EXPECT_TRUE(why.starts_with("cannot reach 127.0.0.1: ")) << why;
}

TEST_F(Proxy, ClientLeavingMidStreamDoesNotHurt) {
    int fd = connect_loopback(gw_->port());
    send_bytes(fd, authed_request("POST", "/v1/messages", gw_->token(), R"({"case":"sse","stream":true})"));
    // Once the first event is in, further pieces are still due from the provider, so closing now
    // makes the gateway lose its client in mid-relay.
    read_until(fd, "message_start", 10s);
    ::close(fd);
    // A normal request to the same process shows that it survived the lost connection and still
    // serves others.
    auto reply = parse_reply(post(R"({"model":"m"})"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

// Not part of the fixture, because the proxy variables must be in the environment of the gateway
// process from its start.
TEST(ProxyEnvironment, HttpsProxyCarriesUpstreamRequests) {
    // The "proxy" is a mock that answers the absolute-form request itself.
    MockUpstream proxy(MockReply::json(200, R"({"via":"proxy"})"));
    GatewayHome home;
    // Names under .invalid are reserved and never resolve, so a reply can only have come through
    // the proxy.
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://provider.invalid/api"}});
    home.write_key("mock", "sk-p");
    GatewayProcess gw(home, "mock", {{"HTTPS_PROXY", proxy.base_url()}, {"NO_PROXY", "*"}});
    ASSERT_TRUE(gw.started()) << gw.log_text();
    auto reply = parse_reply(exchange_open(gw.port(), authed_request("POST", "/v1/messages", gw.token(), "{}")));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, R"({"via":"proxy"})");
    // A fatal check, because the next line indexes the first request.
    ASSERT_EQ(proxy.request_count(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://provider.invalid/api/v1/messages");
}
