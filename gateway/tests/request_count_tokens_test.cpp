// count_tokens answered locally by the real `bees gateway` process: no upstream is ever called
// (the provider's base URL points at a closed port).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gateway/request.hpp"
#include "gateway/tests/support/gateway_process.hpp"
#include "gateway/tests/support/net.hpp"
#include "base/fs.hpp"

namespace gateway {
namespace {

using namespace gateway::testing;

// The fixture's state is static, so one gateway process, started before the first test and deleted
// after the last, serves the whole suite. A test that changed or stopped it would affect those
// that run after it.
class CountTokensRoute : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new GatewayHome();
        home_->write_config({ProviderSpec{.id = "chat", .wire = "openai_chat", .base_url = "http://127.0.0.1:9"}});
        gw_ = new GatewayProcess(*home_, "chat");
        ASSERT_TRUE(gw_->started()) << gw_->log_text();
    }
    static void TearDownTestSuite() {
        // This reverses the setup: the process was constructed from the home, so it goes first.
        delete gw_;
        delete home_;
    }

    // Builds the request by hand. Content-Length must count bytes, which is what size() gives, so
    // a body with non-ASCII text is framed correctly too.
    static std::optional<HttpReply> post(std::string_view body) {
        std::string req = fmt::format(
            "POST /v1/messages/count_tokens HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: {}\r\n"
            "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
            gw_->token(), body.size(), body);
        return parse_reply(exchange(gw_->port(), req));
    }

    static GatewayHome* home_;
    static GatewayProcess* gw_;
};

GatewayHome* CountTokensRoute::home_ = nullptr;
GatewayProcess* CountTokensRoute::gw_ = nullptr;

TEST_F(CountTokensRoute, CountsARealisticRequest) {
    auto body = base::read_file(std::filesystem::path(NB_SOURCE_DIR) / "gateway/tests/golden/tool_round_trip.request.json");
    ASSERT_TRUE(body.has_value());
    auto parsed = parse_messages_request(*body);
    ASSERT_TRUE(parsed.has_value());
    auto reply = post(*body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("Content-Type"), "application/json");
    // The expected number comes from running the same body through the parser and estimator in
    // this process, so a change to the estimate needs no new constant here. The doubled braces are
    // fmt's escape for literal ones.
    EXPECT_EQ(reply->body, fmt::format(R"({{"input_tokens":{}}})", estimate_tokens(*parsed)));
}

TEST_F(CountTokensRoute, MalformedBodiesGetTheParserMessage) {
    auto bad_content = post(R"({"messages":[{"role":"user","content":42}]})");
    ASSERT_TRUE(bad_content.has_value());
    EXPECT_EQ(bad_content->status, 400);
    EXPECT_EQ(bad_content->body,
              R"({"type":"error","error":{"type":"invalid_request_error","message":"invalid message content"}})");

    auto not_json = post(R"({"model":"m",})");
    ASSERT_TRUE(not_json.has_value());
    EXPECT_EQ(not_json->status, 400);
    // The wording of the syntax error is taken from the parser itself, so this checks that the
    // route passes it on unchanged; only its prefix is fixed, below.
    auto expected = parse_messages_request(R"({"model":"m",})");
    ASSERT_FALSE(expected.has_value());
    base::Json err = base::Json::object();
    err["type"] = "error";
    err["error"] = base::Json::object({{"type", "invalid_request_error"}, {"message", expected.error().to_string()}});
    EXPECT_EQ(not_json->body, base::to_json(err));
    EXPECT_TRUE(expected.error().to_string().starts_with("invalid request: "));
}

}  // namespace
}  // namespace gateway
