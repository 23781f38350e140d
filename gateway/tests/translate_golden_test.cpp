// Realistic Claude Code requests translated for every provider we adapt to, compared with the
// exact compact bodies in golden/. Each expected file maps a provider to its body; it is stored
// pretty for reading and compared in compact form, so key order and number forms count.
// NB_UPDATE_GOLDEN=1 rewrites the expected files from the current output (review the diff!).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gateway/chat_request.hpp"
#include "gateway/responses_request.hpp"
#include "base/fs.hpp"

namespace gateway {
namespace {

using base::Json;

// Anchored at NB_SOURCE_DIR rather than the working directory, because update mode writes the
// expected files back to the same place they are read from.
const std::filesystem::path kGolden = std::filesystem::path(NB_SOURCE_DIR) / "gateway/tests/golden";

// `key` is the member name in the expected files and may differ from the route's provider id:
// "other" stands for a route whose provider is "openrouter".
struct Provider {
    const char* key;
    Route route;
    const char* upstream_model;
};

Route route(const char* id, hive::Wire wire, const char* base_url, const char* model) {
    Route r;
    r.provider = id;
    r.wire = wire;
    r.base_url = base_url;
    r.model = model;
    return r;
}

// Walked twice by check(), to build the bodies and to compare them. A new entry fails with "lacks
// <key>" until the expected files are rewritten.
std::vector<Provider> providers(hive::Wire wire) {
    return {
        {"openai", route("openai", wire, "https://api.openai.com/v1", "gpt-5"), "gpt-5"},
        {"deepseek", route("deepseek", wire, "https://api.deepseek.com", "deepseek-reasoner"), "deepseek-reasoner"},
        {"kimi", route("kimi", wire, "https://api.moonshot.ai/v1", "kimi-k2.5"), "kimi-k2.5"},
        {"minimax", route("minimax", wire, "https://api.minimax.io/v1", "MiniMax-M2"), "MiniMax-M2"},
        {"xai", route("xai", wire, "https://api.x.ai/v1", "grok-code-fast-1"), "grok-code-fast-1"},
        {"other", route("openrouter", wire, "https://openrouter.ai/api/v1", "qwen/qwen3-coder"), "qwen/qwen3-coder"},
    };
}

// Returns a value, so it cannot use the ASSERT macros, which return void. A missing or malformed
// file is recorded as a failure and an empty request is handed on, so the caller needs no check of
// its own.
MessagesRequest load_request(const std::string& name) {
    auto text = base::read_file(kGolden / (name + ".request.json"));
    EXPECT_TRUE(text.has_value()) << name;
    auto req = parse_messages_request(text ? *text : std::string());
    EXPECT_TRUE(req.has_value()) << name << ": " << (req ? "" : req.error().to_string());
    return req ? std::move(*req) : MessagesRequest{};
}

// Must return void for the ASSERT macros. An expected file that can't be read or parsed ends the
// check at once, while a differing body is only recorded, so one run shows the mismatches of
// several providers.
void check(const std::string& name, const char* wire_name, hive::Wire wire) {
    MessagesRequest request = load_request(name);
    auto path = kGolden / (name + "." + wire_name + ".json");
    Json actual = Json::object();
    for (const Provider& p : providers(wire)) {
        actual[p.key] = wire == hive::Wire::OpenaiChat ? to_chat_request(request, p.route, p.upstream_model)
                                                       : to_responses_request(request, p.route, p.upstream_model);
    }
    // Update mode returns before anything is compared, so such a run passes whenever the file can
    // be written.
    if (std::getenv("NB_UPDATE_GOLDEN")) {
        ASSERT_TRUE(base::write_file_atomic(path, base::to_json_pretty(actual) + "\n"));
        return;
    }
    auto text = base::read_file(path);
    ASSERT_TRUE(text.has_value()) << path;
    auto expected = base::parse_json(*text);
    ASSERT_TRUE(expected.has_value()) << path << ": " << expected.error().to_string();
    for (const Provider& p : providers(wire)) {
        const Json* want = base::find_key(*expected, p.key);
        ASSERT_NE(want, nullptr) << path << " lacks " << p.key;
        EXPECT_EQ(base::to_json(actual[p.key]), base::to_json(*want)) << name << " " << wire_name << " for " << p.key;
    }
}

class Golden : public testing::TestWithParam<const char*> {};

TEST_P(Golden, Chat) { check(GetParam(), "chat", hive::Wire::OpenaiChat); }
TEST_P(Golden, Responses) { check(GetParam(), "responses", hive::Wire::OpenaiResponses); }

// Each name is both a file prefix and a test name, hence underscores and no hyphens.
// "tool_round_trip" reads tool_round_trip.request.json and is compared with
// tool_round_trip.chat.json and tool_round_trip.responses.json.
INSTANTIATE_TEST_SUITE_P(Requests, Golden, testing::Values("tools_and_system", "tool_round_trip", "thinking_blocks"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace gateway
