#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "base/json.hpp"
#include "gateway/events.hpp"

using namespace gateway;
using base::Json;

namespace {

Json collect(std::vector<AnthropicEvent> events, ToolIdSet ids = {}) {
    MessageCollector c;
    for (auto& e : events) collect_event(c, std::move(e));
    return message_json(finish_collect(c), "default-model", ids);
}

// Hex time and an 8-digit hex counter.
bool is_suffix(const std::string& s) {
    if (s.size() < 9) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

TEST(Collector, BuildsContentBlocksFromEvents) {
    struct Case {
        const char* name;
        std::vector<AnthropicEvent> events;
        const char* content;  // compact JSON of "content", tool ids blanked
        const char* stop;
    };
    std::vector<Case> cases = {
        {"text pieces join", {event::Text{"he"}, event::Text{"llo"}}, R"([{"type":"text","text":"hello"}])", "end_turn"},
        {"tool without input gets an empty object",
         {event::ToolUse{"call_1", "Read"}, event::InputJson{""}},
         R"([{"type":"tool_use","id":"","name":"Read","input":{}}])", "tool_use"},
        {"input fragments are trimmed and parsed",
         {event::ToolUse{"c", "Bash"}, event::InputJson{" \n{\"cmd\":"}, event::InputJson{"\"ls\"}\n "}},
         R"([{"type":"tool_use","id":"","name":"Bash","input":{"cmd":"ls"}}])", "tool_use"},
        {"an array input stays an array",
         {event::ToolUse{"c", "T"}, event::InputJson{"[1,2]"}},
         R"([{"type":"tool_use","id":"","name":"T","input":[1,2]}])", "tool_use"},
        {"input cut off becomes an empty object",
         {event::ToolUse{"c", "T"}, event::InputJson{"{\"a\":"}},
         R"([{"type":"tool_use","id":"","name":"T","input":{}}])", "tool_use"},
        {"input after a text block is dropped",
         {event::Text{"x"}, event::InputJson{"{}"}}, R"([{"type":"text","text":"x"}])", "end_turn"},
        {"a break splits thinking",
         {event::Thinking{"a"}, event::ThinkingBreak{}, event::Thinking{"b"}},
         R"([{"type":"thinking","thinking":"a","signature":""},{"type":"thinking","thinking":"b","signature":""}])",
         "end_turn"},
        {"a signature seals its block",
         {event::Thinking{"a"}, event::Signature{"p"}, event::Thinking{"b"}, event::Signature{""}},
         R"([{"type":"thinking","thinking":"a","signature":"bees-rs1.cA"},{"type":"thinking","thinking":"b","signature":"bees-rs1."}])",
         "end_turn"},
        {"a signature after a break opens a block",
         {event::Thinking{"a"}, event::ThinkingBreak{}, event::Signature{"xyz"}},
         R"([{"type":"thinking","thinking":"a","signature":""},{"type":"thinking","thinking":"","signature":"bees-rs1.eHl6"}])",
         "end_turn"},
        {"empty text after a tool still makes a block, empty thinking does not",
         {event::ToolUse{"c", "T"}, event::Text{""}, event::Thinking{""}},
         R"([{"type":"tool_use","id":"","name":"T","input":{}},{"type":"text","text":""}])", "tool_use"},
        {"end_turn with a tool becomes tool_use",
         {event::ToolUse{"c", "T"}, event::Stop{StopReason::EndTurn}},
         R"([{"type":"tool_use","id":"","name":"T","input":{}}])", "tool_use"},
        {"max_tokens with a tool stays",
         {event::ToolUse{"c", "T"}, event::Stop{StopReason::MaxTokens}},
         R"([{"type":"tool_use","id":"","name":"T","input":{}}])", "max_tokens"},
        {"last stop wins", {event::Stop{StopReason::MaxTokens}, event::Stop{StopReason::Refusal}}, "[]", "refusal"},
    };
    for (auto& c : cases) {
        Json msg = collect(std::move(c.events));
        for (auto& block : msg["content"]) {
            if (block["type"] == "tool_use") block["id"] = "";
        }
        EXPECT_EQ(base::to_json(msg["content"]), c.content) << c.name;
        EXPECT_EQ(msg["stop_reason"], c.stop) << c.name;
    }
}

TEST(Collector, MessageObjectKeysAndDefaults) {
    Json msg = collect({event::MessageStart{"chatcmpl-abc.1", "", {.input_tokens = 5}},
                        event::UsageUpdate{{.input_tokens = 0, .output_tokens = 7}}, event::Text{"hi"}});
    std::vector<std::string> keys;
    for (auto& [k, v] : msg.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "role", "model", "content", "stop_reason",
                                               "stop_sequence", "usage"}));
    EXPECT_EQ(msg["model"], "default-model");
    EXPECT_TRUE(msg["stop_sequence"].is_null());
    EXPECT_EQ(base::to_json(msg["usage"]),
              R"({"input_tokens":5,"output_tokens":7,"cache_read_input_tokens":0,"cache_creation_input_tokens":0})");
    std::string id = msg["id"];
    ASSERT_TRUE(id.starts_with("msg_abc1_")) << id;
    EXPECT_TRUE(is_suffix(id.substr(9))) << id;
}

TEST(Collector, ErrorsAreKeptLastWins) {
    MessageCollector c;
    collect_event(c, event::Error{"first", 500});
    collect_event(c, event::Error{"second", 0});
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->message, "second");
    EXPECT_EQ(c.error->status, 0);
}

TEST(Ids, MessageIdCleaning) {
    struct Case {
        std::string upstream;
        std::string prefix;  // expected text before the suffix
    };
    std::vector<Case> cases = {
        {"msg_msg_abc", "msg_abc_"},
        {"resp_", "msg_"},
        {"", "msg_"},
        {"chatcmpl-a.b:c", "msg_abc_"},
        {"resp_xyz", "msg_xyz_"},
        {std::string(60, 'q'), "msg_" + std::string(48, 'q') + "_"},
        {"...", "msg_"},
    };
    for (auto& c : cases) {
        std::string id = message_id(c.upstream);
        ASSERT_TRUE(id.starts_with(c.prefix)) << c.upstream << " -> " << id;
        EXPECT_TRUE(is_suffix(id.substr(c.prefix.size()))) << id;
    }
}

TEST(Ids, ToolUseIdAvoidsRepeats) {
    ToolIdSet ids;
    EXPECT_EQ(tool_use_id("call_1", ids), "call_1");
    std::string again = tool_use_id("call_1", ids);
    ASSERT_TRUE(again.starts_with("gw_" + base64url_encode("call_1") + "A")) << again;
    EXPECT_NE(again, tool_use_id("call_1", ids));
    EXPECT_EQ(tool_use_id("a.b", ids), "gw_" + base64url_encode("a.b"));
    EXPECT_EQ(tool_use_id("gw_x", ids), "gw_Z3dfeA");

    ToolIdSet seeded{"call_9"};
    EXPECT_TRUE(tool_use_id("call_9", seeded).starts_with("gw_"));
}

TEST(Ids, UniqueSuffixDiffersAcrossThreads) {
    std::vector<std::string> got(8 * 200);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) got[t * 200 + i] = unique_suffix();
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), got.size());
}

TEST(Usage, JsonHasFourKeysUnlessThinking) {
    EXPECT_EQ(usage_json({}).size(), 4u);
    Json u = usage_json({.output_tokens = 3, .thinking_tokens = 2});
    EXPECT_EQ(base::to_json(u),
              R"({"input_tokens":0,"output_tokens":3,"cache_read_input_tokens":0,"cache_creation_input_tokens":0,"output_tokens_details":{"thinking_tokens":2}})");
    Usage held{.input_tokens = 1, .output_tokens = 2};
    held.merge({.input_tokens = 0, .output_tokens = 9});
    EXPECT_EQ(held, (Usage{.input_tokens = 1, .output_tokens = 9}));
}

TEST(Base64Url, Alphabet) {
    EXPECT_EQ(base64url_encode(""), "");
    EXPECT_EQ(base64url_encode("call:1"), "Y2FsbDox");
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    EXPECT_EQ(signature_text(""), "bees-rs1.");
}
