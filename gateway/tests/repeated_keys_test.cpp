// A key repeated inside a JSON object reads as its last value everywhere the gateway reads JSON
// from a client or a provider, as the JavaScript parsers on both ends do.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "gateway/chat_stream.hpp"
#include "gateway/errors.hpp"
#include "gateway/events.hpp"
#include "gateway/request.hpp"
#include "gateway/tests/support/gateway_process.hpp"
#include "gateway/tests/support/mock_upstream.hpp"
#include "gateway/tests/support/net.hpp"
#include "gateway/tests/support/openai_events.hpp"

using namespace gateway;
using namespace gateway::testing;

// The repeats sit at two depths, in the top-level object and in the message inside the array, and
// the parse must accept both without an error.
TEST(RepeatedKeys, ClientRequestIsRead) {
    auto r = parse_messages_request(
        R"({"model":"a","model":"b","max_tokens":1,"max_tokens":9,"messages":[{"role":"user","content":"x","content":"hi"}]})");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->model, "b");
    EXPECT_EQ(r->max_tokens, 9u);
    ASSERT_EQ(r->messages.size(), 1u);
}

TEST(RepeatedKeys, ChatChunkKeepsItsText) {
    ChatTranslator t;
    EventLog log;
    auto sink = log.sink();
    t.feed(R"({"id":"c1","model":"m","choices":[{"index":0,"delta":{"content":"lost","content":"kept"}}]})", sink);
    // Reading the first value would give the stop reason for "stop"; it is the later "length" that
    // the translator reports as max_tokens, the line looked for below.
    t.feed(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop","finish_reason":"length"}]})", sink);
    t.finish(sink);
    auto lines = log.merged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "text kept"), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "stop max_tokens"), lines.end()) << ::testing::PrintToString(lines);
}

TEST(RepeatedKeys, CollectedToolInputKeepsTheLastValue) {
    CollectedMessage m;
    m.id = "x";
    // The collected input is still raw JSON text here, so it holds both values. The repeat
    // collapses when message_json turns the text into a JSON value.
    m.blocks.push_back(CollectedToolUse{"call_1", "Bash", R"({"a":1,"a":2})"});
    ToolIdSet ids;
    base::Json doc = message_json(std::move(m), "model", ids);
    EXPECT_EQ(base::to_json(doc["content"][0]["input"]), R"({"a":2})");
}

TEST(RepeatedKeys, UpstreamErrorBodyGivesItsMessage) {
    auto e = upstream_error(400, R"({"error":{"message":"first","message":"last"}})");
    EXPECT_EQ(e.message, "last");
}

TEST(RepeatedKeys, AnthropicWireForwardsTheBody) {
    MockUpstream mock([](const RecordedRequest&, std::size_t) {
        return MockReply::json(200, R"({"id":"msg_x","type":"message"})");
    });
    // Locals are destroyed in reverse order, so the gateway process goes before its home and
    // before the mock it calls. The mock is also built first because the config needs its base
    // URL.
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = mock.base_url(), .model = "up-model"}});
    home.write_key("mock", "sk-test");
    GatewayProcess gw(home, "mock");
    ASSERT_TRUE(gw.started()) << gw.log_text();
    std::string reply = exchange_open(
        gw.port(), authed_request("POST", "/v1/messages", gw.token(), R"({"max_tokens":5,"messages":[],"max_tokens":7})"));
    EXPECT_NE(reply.find(" 200 "), std::string::npos) << reply;
    ASSERT_EQ(mock.requests().size(), 1u);
    // The comparison is on exact text. max_tokens keeps the place of its first appearance but
    // carries the last value, 7, and the configured model is added at the end although the client
    // sent none.
    EXPECT_EQ(mock.requests().back().body, R"({"max_tokens":7,"messages":[],"model":"up-model"})");
}
