// Many streaming clients at once through the real `bees gateway` on the Chat wire, in front of a
// fast keep-alive provider stand-in: every stream arrives whole, and the gateway stays up. Run
// under the sanitizers this is the test that catches threads sharing what they must not.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gateway/tests/support/gateway_process.hpp"
#include "gateway/tests/support/mock_upstream.hpp"
#include "gateway/tests/support/net.hpp"

using namespace gateway::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kClients = 32;
constexpr int kRounds = 6;
constexpr int kTextEvents = 20;

// A 22-event Chat Completions stream: a role chunk, 20 text deltas, the stop chunk, then [DONE].
MockReply chat_stream() {
    std::vector<std::string> events;
    events.push_back(R"(data: {"id":"chatcmpl-s","model":"m","choices":[{"index":0,"delta":{"role":"assistant"}}]})"
                     "\n\n");
    for (int i = 0; i < kTextEvents; ++i) {
        events.push_back(fmt::format(R"(data: {{"choices":[{{"index":0,"delta":{{"content":"w{} "}}}}]}})"
                                     "\n\n",
                                     i));
    }
    events.push_back(R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":20}})"
                     "\n\n"
                     "data: [DONE]\n\n");
    MockReply r = MockReply::sse(std::move(events));
    r.close = false;
    return r;
}

const std::string kBody =
    R"({"model":"claude-sonnet-4","max_tokens":256,"stream":true,"messages":[{"role":"user","content":"go"}]})";

}  // namespace

TEST(GatewayStress, ConcurrentStreamsArriveWhole) {
    MockUpstream upstream(chat_stream());
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .wire = "openai_chat", .base_url = upstream.base_url()}});
    home.write_key("mock", "sk-test");
    GatewayProcess gw(home, "mock");
    ASSERT_TRUE(gw.started()) << gw.log_text();

    const std::string request = authed_request("POST", "/v1/messages", gw.token(), kBody);
    std::atomic<int> whole{0};
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int round = 0; round < kRounds; ++round) {
                auto reply = parse_reply(exchange_open(gw.port(), request));
                bool ok = reply && reply->status == 200 && reply->body.ends_with("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
                std::size_t deltas = 0;
                for (std::size_t at = 0; reply && (at = reply->body.find("\"text_delta\"", at)) != std::string::npos; ++at) ++deltas;
                if (ok && deltas == kTextEvents && reply->body.find("\"end_turn\"") != std::string::npos) {
                    whole.fetch_add(1);
                } else if (failures[c].empty()) {
                    failures[c] = reply ? reply->head + "\n" + reply->body : "no reply";
                }
            }
        });
    }
    for (auto& t : clients) t.join();
    for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f;
    EXPECT_EQ(whole.load(), kClients * kRounds);

    auto health = parse_reply(exchange(gw.port(), authed_request("GET", "/health", gw.token())));
    ASSERT_TRUE(health) << gw.log_text();
    EXPECT_EQ(health->status, 200);
    EXPECT_FALSE(gw.wait_exit(0ms)) << gw.log_text();
    EXPECT_EQ(gw.log_text().find("Sanitizer"), std::string::npos) << gw.log_text();
    // Upstream connections are reused: far fewer than one per request.
    EXPECT_LT(upstream.connections(), static_cast<std::size_t>(kClients * kRounds));
}
