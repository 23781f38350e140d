#include <gtest/gtest.h>

#include "gateway/errors.hpp"

using namespace gateway;

TEST(ErrorBody, TypeFollowsStatus) {
    struct Case {
        std::uint16_t status;
        const char* type;
    };
    for (auto c : std::vector<Case>{{400, "invalid_request_error"}, {422, "invalid_request_error"},
                                    {401, "authentication_error"},  {403, "permission_error"},
                                    {404, "not_found_error"},        {413, "request_too_large"},
                                    {429, "rate_limit_error"},       {529, "overloaded_error"},
                                    {402, "api_error"},              {500, "api_error"},
                                    {502, "api_error"},              {503, "api_error"}}) {
        EXPECT_EQ(base::to_json(error_body(c.status, "m")),
                  std::string(R"({"type":"error","error":{"type":")") + c.type + R"(","message":"m"}})")
            << c.status;
    }
}

TEST(UpstreamError, MessageSourcesInOrder) {
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        UpstreamError want;
    };
    std::vector<Case> cases = {
        {"error.message", 500, R"({"error":{"message":" boom "},"message":"no"})", {500, "boom"}},
        {"error string", 500, R"({"error":"flat"})", {500, "flat"}},
        {"blank error.message falls to message", 400, R"({"error":{"message":"  "},"message":"top"})",
         {400, "top"}},
        {"msg", 503, R"({"msg":"busy"})", {503, "busy"}},
        {"detail", 422, R"({"detail":"bad field"})", {422, "bad field"}},
        {"base_resp", 500, R"({"base_resp":{"status_code":1,"status_msg":"mm"}})", {500, "mm"}},
        {"errors array", 400, R"({"errors":[{"message":"first"},{"message":"second"}]})", {400, "first"}},
        {"non-string detail is skipped", 400, R"({"detail":[{"loc":1}]})",
         {400, R"({"detail":[{"loc":1}]})"}},
        {"plain text body", 502, "  Bad gateway from nginx\n", {502, "Bad gateway from nginx"}},
        {"empty body", 503, "", {503, "upstream answered HTTP 503"}},
        {"blank body", 500, " \n\t", {500, "upstream answered HTTP 500"}},
        {"invalid UTF-8 becomes U+FFFD", 500, "bad \xff byte", {500, "bad \xEF\xBF\xBD byte"}},
        {"context overflow becomes 400", 413, R"({"error":{"message":"Input is too long for this model"}})",
         {400, "prompt is too long: Input is too long for this model"}},
        {"prompt is too long is not prefixed twice", 400, R"({"error":{"message":"Prompt Is Too Long: 9 > 8"}})",
         {400, "Prompt Is Too Long: 9 > 8"}},
        {"Chinese overflow", 400, R"({"error":{"message":"输入内容过长，请缩短后重试"}})",
         {400, "prompt is too long: 输入内容过长，请缩短后重试"}},
        {"429 about context stays 429", 429, R"({"error":{"message":"maximum context length reached"}})",
         {429, "maximum context length reached"}},
        {"max_tokens wording is no overflow", 400,
         R"({"error":{"message":"Input length and `max_tokens` exceed context limit: 150000 + 32000 > 163840"}})",
         {400, "Input length and `max_tokens` exceed context limit: 150000 + 32000 > 163840"}},
        {"pace wording is no overflow", 400, R"({"error":{"message":"too many tokens per minute"}})",
         {400, "too many tokens per minute"}},
        {"500 is never an overflow", 500, R"({"error":{"message":"prompt is too long"}})",
         {500, "prompt is too long"}},
    };
    for (auto& c : cases) EXPECT_EQ(upstream_error(c.status, c.body), c.want) << c.name;

    std::string long_text(5000, 'x');
    long_text.replace(0, 3, "\xC3\xA9z");  // a two-byte character first: characters, not bytes
    auto e = upstream_error(502, long_text);
    EXPECT_EQ(e.status, 502);
    EXPECT_EQ(e.message, long_text.substr(0, 1001));
}

TEST(ContextOverflow, Wordings) {
    struct Case {
        const char* text;
        bool overflow;
    };
    std::vector<Case> cases = {
        {"This model's maximum context length is 131072 tokens", true},
        {"context_length_exceeded", true},
        {"Request exceeds the model's maximum context", true},
        {"the context window is full", true},
        {"超过了模型的最大上下文", true},
        {"上下文长度超限", true},
        {"prompt token count of 1,234 exceeds the limit", true},
        {"RATE LIMIT reached: prompt is too long", false},
        {"请稍后再试: prompt is too long", false},
        {"TPM exceeded: context window exceeds limit", false},
        {"max_completion_tokens too large: maximum context length", false},
        {"something else went wrong", false},
    };
    for (auto& c : cases) EXPECT_EQ(is_context_overflow(400, c.text), c.overflow) << c.text;
    EXPECT_FALSE(is_context_overflow(399, "prompt is too long"));
    EXPECT_FALSE(is_context_overflow(500, "prompt is too long"));
    EXPECT_TRUE(is_context_overflow(499, "prompt is too long"));
}

TEST(ContextOverflow, Headroom) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> headroom;
    };
    std::vector<Case> cases = {
        {"Input length and `max_tokens` exceed context limit: 150000 + 32000 > 163840", 13840},
        {"This model's maximum context length is 131072 tokens. However, you requested 140000 tokens "
         "(120000 in the messages, 20000 in the completion).",
         11072},
        {"maximum context length is 131072 tokens. However (140000 in the messages, 1 in the completion)",
         std::nullopt},
        {"Maximum context length is 100 tokens,\nyour prompt contains at least 60 input tokens", 40},
        {"maximum context length is 100 tokens (0 in the messages, 5 in the completion)", std::nullopt},
        {"maximum context length is 99999999999999999999999 tokens (5 in the messages, 5 in the completion)",
         std::nullopt},
        {"nothing here", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(overflow_numbers(c.text), c.headroom) << c.text;
}

TEST(StreamError, Events) {
    struct Case {
        const char* data;
        std::optional<std::pair<std::string, std::uint16_t>> want;
    };
    std::vector<Case> cases = {
        {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
         std::pair<std::string, std::uint16_t>{"Overloaded", 0}},
        {R"({"type":"response.failed","response":{"error":{"code":"server_error","message":"went wrong"}}})",
         std::pair<std::string, std::uint16_t>{"went wrong", 0}},
        {R"({"error":{"message":"slow down","code":429}})", std::pair<std::string, std::uint16_t>{"slow down", 429}},
        {R"({"error":{"message":"odd","code":200}})", std::pair<std::string, std::uint16_t>{"odd", 0}},
        {R"({"error":{"message":"s","status":503}})", std::pair<std::string, std::uint16_t>{"s", 503}},
        {R"({"error":"plain"})", std::pair<std::string, std::uint16_t>{"plain", 0}},
        {R"({"type":"error","message":"  "})",
         std::pair<std::string, std::uint16_t>{"the upstream reported an error", 0}},
        {R"({"type":"response.completed","response":{"error":null}})", std::nullopt},
        {R"({"type":"message_delta","delta":{}})", std::nullopt},
        {R"({"error":null})", std::nullopt},
        {"[DONE]", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (auto& c : cases) {
        auto got = stream_error_event(c.data);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.data;
        if (got) {
            EXPECT_EQ(got->message, c.want->first) << c.data;
            EXPECT_EQ(got->status, c.want->second) << c.data;
        }
    }
}
