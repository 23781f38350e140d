/*
 * Checks the chat request body built from a parsed Messages request, a route and a model name. The
 * first tables cover which keys appear: the host, provider and model decide the length key and the
 * sampling values, and the request's own fields add the optional ones. Messages are cut out before
 * those comparisons. The last tests take the Kimi model rule and its number reader on their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gateway/chat_request.hpp"

namespace gateway {
namespace {

using base::Json;

// The route's own model is "m", but the body uses the model passed beside the route: the rows
// below expect "gpt-5" and the like.
Route make_route(std::string base_url, std::string provider = "p") {
    Route r;
    r.provider = std::move(provider);
    r.wire = hive::Wire::OpenaiChat;
    r.base_url = std::move(base_url);
    r.model = "m";
    return r;
}

MessagesRequest parse(std::string_view body) {
    auto r = parse_messages_request(body);
    EXPECT_TRUE(r.has_value()) << body;
    // After a failed parse the test goes on with an empty request, already marked as failed.
    return r ? std::move(*r) : MessagesRequest{};
}

// The body without its messages, which have their own tests.
std::string head(const Json& body) {
    // Erasing works on a copy, so the caller's body keeps its messages.
    Json copy = body;
    copy.erase("messages");
    return base::to_json(copy);
}

// The OpenAI and Azure rows send the limit as max_completion_tokens and leave out temperature and
// top_p; the others use max_tokens. The last two rows share a neutral host: provider "moonshot-cn"
// with Kimi-K3 loses the sampling values, while provider "Kimi" with kimi-k3 keeps them, so the
// model name alone does not decide.
TEST(ChatRequest, ProviderRulesForLengthAndSampling) {
    const char* sampled = R"({"max_tokens":1000,"temperature":0.2,"top_p":0.9,"messages":[{"role":"user","content":"hi"}]})";
    struct Case {
        const char* base_url;
        const char* provider;
        const char* model;
        const char* head;
    };
    const Case cases[] = {
        {"https://api.openai.com/v1", "openai", "gpt-5",
         R"({"model":"gpt-5","stream":true,"stream_options":{"include_usage":true},"max_completion_tokens":1000})"},
        {"https://my.openai.azure.com/openai", "az", "gpt-5",
         R"({"model":"gpt-5","stream":true,"stream_options":{"include_usage":true},"max_completion_tokens":1000})"},
        {"https://openrouter.ai/api/v1", "or", "x",
         R"({"model":"x","stream":true,"stream_options":{"include_usage":true},"max_tokens":1000,"temperature":0.2,"top_p":0.9})"},
        {"https://api.moonshot.ai/v1", "k", "kimi-k2.5",
         R"({"model":"kimi-k2.5","stream":true,"stream_options":{"include_usage":true},"max_tokens":1000})"},
        {"https://api.moonshot.ai/v1", "k", "kimi-k2-0905-preview",
         R"({"model":"kimi-k2-0905-preview","stream":true,"stream_options":{"include_usage":true},"max_tokens":1000,"temperature":0.2,"top_p":0.9})"},
        {"https://llm.example.com", "moonshot-cn", "Kimi-K3",
         R"({"model":"Kimi-K3","stream":true,"stream_options":{"include_usage":true},"max_tokens":1000})"},
        {"https://llm.example.com", "Kimi", "kimi-k3",
         R"({"model":"kimi-k3","stream":true,"stream_options":{"include_usage":true},"max_tokens":1000,"temperature":0.2,"top_p":0.9})"},
    };
    MessagesRequest req = parse(sampled);
    for (const Case& c : cases)
        EXPECT_EQ(head(to_chat_request(req, make_route(c.base_url, c.provider), c.model)), c.head) << c.base_url << " " << c.model;
}

// The body streams even when the request says false. An empty stop list adds no key, and a tool
// choice without tools is dropped together with its parallel setting. With tools, "any" becomes
// "required", and a missing description or schema is filled in as an empty string or a bare object
// type.
TEST(ChatRequest, OptionalKeys) {
    struct Case {
        const char* request;
        const char* head;
    };
    const Case cases[] = {
        {R"({"stream":false})", R"({"model":"m","stream":true,"stream_options":{"include_usage":true}})"},
        {R"({"stop_sequences":["x"]})", R"({"model":"m","stream":true,"stream_options":{"include_usage":true},"stop":["x"]})"},
        {R"({"stop_sequences":[]})", R"({"model":"m","stream":true,"stream_options":{"include_usage":true}})"},
        {R"({"thinking":{"type":"enabled","budget_tokens":30000}})",
         R"({"model":"m","stream":true,"stream_options":{"include_usage":true},"reasoning_effort":"high"})"},
        {R"({"tool_choice":{"type":"any","disable_parallel_tool_use":true}})",
         R"({"model":"m","stream":true,"stream_options":{"include_usage":true}})"},
        {R"({"tools":[{"name":"Read"}],"tool_choice":{"type":"any"}})",
         R"({"model":"m","stream":true,"stream_options":{"include_usage":true},"tools":[{"type":"function","function":)"
         R"({"name":"Read","description":"","parameters":{"type":"object"}}}],"tool_choice":"required"})"},
        {R"({"tools":[{"name":"Read","description":"r"}],"tool_choice":{"type":"tool","name":"Read","disable_parallel_tool_use":true}})",
         R"({"model":"m","stream":true,"stream_options":{"include_usage":true},"tools":[{"type":"function","function":)"
         R"({"name":"Read","description":"r","parameters":{"type":"object"}}}],"tool_choice":{"type":"function","function":{"name":"Read"}},)"
         R"("parallel_tool_calls":false})"},
        {R"({"tools":[{"name":"A"}],"tool_choice":{"type":"none"}})",
         R"({"model":"m","stream":true,"stream_options":{"include_usage":true},"tools":[{"type":"function","function":)"
         R"({"name":"A","description":"","parameters":{"type":"object"}}}],"tool_choice":"none"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(head(to_chat_request(parse(c.request), make_route("https://h.example"), "m")), c.head) << c.request;
}

TEST(ChatRequest, EmptyRequestHasEmptyMessages) {
    EXPECT_EQ(base::to_json(to_chat_request(parse("{}"), make_route(""), "")),
              R"({"model":"","messages":[],"stream":true,"stream_options":{"include_usage":true}})");
}

// The name matches in any letter case and behind a prefix such as "Org/". A plain text reply looks
// the same for both models, so the difference has to be shown with a tool call, which gains a
// reasoning_content of one space.
TEST(ChatRequest, DeepseekByModelNameOnAnyHost) {
    MessagesRequest req = parse(R"({"messages":[{"role":"assistant","content":"a"}]})");
    Json plain = to_chat_request(req, make_route("https://h.example"), "qwen");
    Json ds = to_chat_request(req, make_route("https://h.example"), "Org/DeepSeek-V3");
    EXPECT_EQ(base::to_json(plain["messages"]), R"([{"role":"assistant","content":"a"}])");
    EXPECT_EQ(base::to_json(ds["messages"]), R"([{"role":"assistant","content":"a"}])");
    Json tools = to_chat_request(parse(R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"x","name":"n"}]}]})"),
                                 make_route("https://h.example"), "DEEPSEEK-chat");
    EXPECT_EQ(tools["messages"][0]["reasoning_content"], " ");
}

// The request is built by hand because JSON text cannot carry NaN. Each bad byte becomes U+FFFD:
// \xc3 opens a two-byte sequence that "(" cannot complete, so just the first byte is replaced and
// "(" stays. NaN is written as null.
TEST(ChatRequest, WriterSurvivesBadTextAndOddNumbers) {
    MessagesRequest req;
    req.system = "bad \xff byte";
    req.temperature = std::nan("");
    req.messages.push_back({Role::User, {block::Text{"\xc3("}}});
    std::string body = base::to_json(to_chat_request(req, make_route("https://h.example"), "m"));
    EXPECT_EQ(body,
              "{\"model\":\"m\",\"messages\":[{\"role\":\"system\",\"content\":\"bad \xef\xbf\xbd byte\"},"
              "{\"role\":\"user\",\"content\":\"\xef\xbf\xbd(\"}],\"stream\":true,\"stream_options\":{\"include_usage\":true},"
              "\"temperature\":null}");
}

// The part after the dot counts as a whole number, not as a decimal: k2.10 is fixed because 10 is
// above 5, while k2.4 is not. A k2 without digits after a dot is not fixed either, nor is a number
// too large for 32 bits. Letter case and any path before the last slash make no difference.
TEST(KimiSampling, FixedModels) {
    struct Case {
        const char* model;
        bool fixed;
    };
    const Case cases[] = {
        {"kimi-k2.5", true},          {"kimi-k3", true},      {"K2.6", true},         {"moonshot/kimi-for-coding", true},
        {"KIMI-FOR-CODING-x", true},  {"kimi-k2.10", true},   {"kimi-k2", false},     {"kimi-k2-0905-preview", false},
        {"kimi-k2.4", false},         {"kimi-latest", false}, {"k1.5", false},        {"", false},
        {"kimi-k99999999999", false}, {"a/b/k3", true},       {"kimi-k2.", false},    {"moonshot-v1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kimi_fixed_sampling(c.model), c.fixed) << c.model;
}

// Returns the number and the text left after it. The largest 32-bit value still fits; one more
// gives no result and does not wrap to 0. At least one leading digit is required.
TEST(KimiSampling, LeadingNumber) {
    EXPECT_EQ(leading_number("12ab"), (std::pair<std::uint32_t, std::string_view>{12, "ab"}));
    EXPECT_EQ(leading_number("4294967295"), (std::pair<std::uint32_t, std::string_view>{4294967295u, ""}));
    EXPECT_FALSE(leading_number("4294967296"));
    EXPECT_FALSE(leading_number("x1"));
    EXPECT_FALSE(leading_number(""));
}

}  // namespace
}  // namespace gateway
