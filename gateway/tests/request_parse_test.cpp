/*
 * Feeds JSON literals to the request parser and compares the resulting fields and blocks with
 * exact values, then does the same for the helpers around it: tool ids, effort words, base64url
 * and token counts. Most parser tests go through two small wrappers, one for bodies that must
 * parse and one for bodies that must fail. Tables of cases print the failing input, so one bad row
 * doesn't hide the rest. The line the cases draw is between input that fails the whole request,
 * such as broken JSON or message content of a wrong type, and odd values that are dropped or
 * replaced by a default.
 */
#include <gtest/gtest.h>

#include "gateway/request.hpp"

namespace gateway {
namespace {

// A failed parse is recorded without ending the test, and a default request is returned. Callers
// that index into the result therefore assert its size first.
MessagesRequest parse(std::string_view body) {
    auto r = parse_messages_request(body);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? std::move(*r) : MessagesRequest{};
}

// An unexpected success is recorded here and gives an empty string, which then also fails the
// caller's comparison.
std::string parse_error(std::string_view body) {
    auto r = parse_messages_request(body);
    EXPECT_FALSE(r.has_value());
    return r ? std::string() : r.error().to_string();
}

TEST(RequestParse, BodiesThatAreNotJsonFail) {
    EXPECT_TRUE(parse_error("").starts_with("invalid request: "));
    EXPECT_TRUE(parse_error("{").starts_with("invalid request: "));
    EXPECT_TRUE(parse_error("{} x").starts_with("invalid request: "));
    // A repeated key is no error: the last value counts, as the client's own JSON reader has it.
    EXPECT_TRUE(parse_messages_request(R"({"a":1,"a":2})").has_value());
    // 129 nested arrays, properly closed, are valid JSON by syntax, so it is the depth alone that
    // makes this body fail.
    std::string deep(129, '[');
    deep += std::string(129, ']');
    EXPECT_TRUE(parse_error(deep).starts_with("invalid request: "));
}

// Valid JSON that isn't an object is accepted and reads like an empty object: every field checked
// here stays at its default.
TEST(RequestParse, NonObjectBodyGivesDefaults) {
    for (auto body : {"[]", "5", "\"x\"", "null"}) {
        MessagesRequest r = parse(body);
        EXPECT_TRUE(r.model.empty());
        EXPECT_TRUE(r.messages.empty());
        EXPECT_FALSE(r.max_tokens);
        EXPECT_FALSE(r.stream);
    }
}

TEST(RequestParse, MessageContentKinds) {
    EXPECT_EQ(parse_error(R"({"messages":[{"role":"user","content":5}]})"), "invalid message content");
    EXPECT_EQ(parse_error(R"({"messages":[{"role":"user","content":{"type":"text"}}]})"), "invalid message content");
    EXPECT_EQ(parse_error(R"({"messages":[{"content":true}]})"), "invalid message content");

    // Null content is allowed, unlike the number, object and boolean above. The bare 7 isn't
    // skipped: it keeps its place as an empty user message, so five entries give five messages. A
    // system role inside messages reads as user.
    MessagesRequest r = parse(R"({"messages":[
        {"role":"user","content":""},
        {"role":"system","content":"a"},
        {"content":null},
        7,
        {"role":"assistant","content":[{"type":"text","text":""},{"type":"redacted_thinking","data":"x"},
                                       {"type":5},"str",{"type":"server_tool_use","id":"s1"}]}]})");
    ASSERT_EQ(r.messages.size(), 5u);
    // An empty content string gives no block at all, whereas an empty text block inside an array
    // is kept, as the last message shows.
    EXPECT_TRUE(r.messages[0].content.empty());
    EXPECT_EQ(r.messages[1].role, Role::User);
    ASSERT_EQ(r.messages[1].content.size(), 1u);
    EXPECT_EQ(std::get<block::Text>(r.messages[1].content[0]).text, "a");
    EXPECT_TRUE(r.messages[2].content.empty());
    EXPECT_EQ(r.messages[3].role, Role::User);
    EXPECT_TRUE(r.messages[3].content.empty());
    EXPECT_EQ(r.messages[4].role, Role::Assistant);
    ASSERT_EQ(r.messages[4].content.size(), 1u);  // only the empty text survives
    EXPECT_EQ(std::get<block::Text>(r.messages[4].content[0]).text, "");
}

TEST(RequestParse, ScalarFields) {
    struct Case {
        const char* body;
        std::optional<std::uint64_t> max_tokens;
        std::optional<double> temperature;
    };
    // An empty optional means the value was ignored while the request still parsed. max_tokens
    // takes only non-negative integer literals, so 1024.0 and 1e3 are dropped although they are
    // whole numbers; temperature takes integers as well, 1 becoming 1.0.
    const Case cases[] = {
        {R"({"max_tokens":0})", 0, std::nullopt},
        {R"({"max_tokens":1024})", 1024, std::nullopt},
        {R"({"max_tokens":1024.0})", std::nullopt, std::nullopt},
        {R"({"max_tokens":1e3})", std::nullopt, std::nullopt},
        {R"({"max_tokens":-1})", std::nullopt, std::nullopt},
        {R"({"max_tokens":"5"})", std::nullopt, std::nullopt},
        {R"({"temperature":1})", std::nullopt, 1.0},
        {R"({"temperature":0.25})", std::nullopt, 0.25},
        {R"({"temperature":"hot"})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        MessagesRequest r = parse(c.body);
        EXPECT_EQ(r.max_tokens, c.max_tokens) << c.body;
        EXPECT_EQ(r.temperature, c.temperature) << c.body;
    }
    MessagesRequest r = parse(R"({"model":"m","top_p":0.9,"stop_sequences":["a","",3,"b"],"stream":true})");
    EXPECT_EQ(r.model, "m");
    EXPECT_EQ(r.top_p, 0.9);
    // The non-string 3 is dropped, but the empty string stays in the list.
    EXPECT_EQ(r.stop_sequences, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(r.stream);
    // Only a JSON boolean turns streaming on; the string "true" leaves it off.
    EXPECT_FALSE(parse(R"({"stream":"true"})").stream);
}

TEST(RequestParse, SystemText) {
    EXPECT_EQ(parse(R"({"system":"plain"})").system, "plain");
    EXPECT_EQ(parse(R"({"system":[{"type":"text","text":"a","cache_control":{"type":"ephemeral"}},
                                  {"type":"text","text":"b"}]})").system,
              "a\n\nb");
    // Pieces are joined by a blank line. The image adds no piece, while the text with a non-string
    // value adds an empty one, so three pieces are joined by two separators: that gives the four
    // newlines in a row. A reference with no name leaves two spaces.
    EXPECT_EQ(parse(R"({"system":[{"type":"tool_reference","tool_name":"Read"},{"type":"image"},
                                  {"type":"text","text":5},{"type":"tool_reference"}]})").system,
              "Tool Read loaded.\n\n\n\nTool  loaded.");
    EXPECT_EQ(parse(R"({"system":7})").system, "");
}

TEST(RequestParse, Blocks) {
    MessagesRequest r = parse(R"({"messages":[{"role":"user","content":[
        {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}},
        {"type":"image","source":{"type":"url","url":"https://x/y.png"}},
        {"type":"image","source":{"type":"base64","media_type":"image/png"}},
        {"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"JVBE"}},
        {"type":"document","source":{"type":"text","media_type":"text/plain","data":"doc text"}},
        {"type":"document"},
        {"type":"tool_use","id":"call:1","name":"Read"},
        {"type":"tool_use","id":"gw_Y2FsbDox","name":"Bash","input":{"a" : 1 , "b" : [1, 2]}},
        {"type":"tool_use","id":7,"input":"str"},
        {"type":"tool_result","tool_use_id":"gw_Y2FsbDox","is_error":true,"content":[
            {"type":"text","text":"x"},{"type":"image","source":{"media_type":"image/jpeg","data":"BBBB"}},
            {"type":"text","text":"y"}]},
        {"type":"tool_result","tool_use_id":"t2","content":"whole"},
        {"type":"thinking","thinking":"hmm","signature":"sig"},
        {"type":"thinking"}
    ]}]})");
    ASSERT_EQ(r.messages.size(), 1u);
    const auto& c = r.messages[0].content;
    // Thirteen blocks go in and twelve come out: the base64 image without data is dropped, which
    // shifts each later index down by one. A document without usable text becomes a placeholder
    // naming its media type, empty if there is none.
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(std::get<block::Image>(c[0]).source, (ImageSource{"image/png", "AAAA", ""}));
    EXPECT_EQ(std::get<block::Image>(c[1]).source, (ImageSource{"", "", "https://x/y.png"}));
    EXPECT_EQ(std::get<block::Text>(c[2]).text, "[attachment application/pdf]");
    EXPECT_EQ(std::get<block::Text>(c[3]).text, "doc text");
    EXPECT_EQ(std::get<block::Text>(c[4]).text, "[attachment ]");
    // Tool input is held as JSON text. A missing input becomes {}, an object is written again
    // without the client's spacing, and a string keeps its quotes. The encoded id in the second
    // call is restored to call:1, so it matches the result further down.
    EXPECT_EQ(std::get<block::ToolUse>(c[5]), (block::ToolUse{"call:1", "Read", "{}"}));
    EXPECT_EQ(std::get<block::ToolUse>(c[6]), (block::ToolUse{"call:1", "Bash", R"({"a":1,"b":[1,2]})"}));
    EXPECT_EQ(std::get<block::ToolUse>(c[7]), (block::ToolUse{"", "", R"("str")"}));
    const auto& res = std::get<block::ToolResult>(c[8]);
    EXPECT_EQ(res.tool_use_id, "call:1");
    // Text parts of a result are joined by a single newline, and its images move to a separate
    // list, so their position between the texts isn't kept.
    EXPECT_EQ(res.content, "x\ny");
    EXPECT_TRUE(res.is_error);
    EXPECT_EQ(res.images, (std::vector<ImageSource>{{"image/jpeg", "BBBB", ""}}));
    EXPECT_EQ(std::get<block::ToolResult>(c[9]).content, "whole");
    EXPECT_FALSE(std::get<block::ToolResult>(c[9]).is_error);
    EXPECT_EQ(std::get<block::Thinking>(c[10]), (block::Thinking{"hmm", "sig"}));
    EXPECT_EQ(std::get<block::Thinking>(c[11]), (block::Thinking{"", ""}));
    // ids as the client sent them, the non-string one as empty
    EXPECT_EQ(r.tool_use_ids, (std::unordered_set<std::string>{"call:1", "gw_Y2FsbDox", ""}));
}

TEST(RequestParse, ToolsAreFiltered) {
    MessagesRequest r = parse(R"({"tools":[
        {"name":"Read","description":"reads","input_schema":{"type":"object","properties":{}}},
        {"name":"DeferredToolPlaceholder","input_schema":{}},
        {"description":"no name","input_schema":{}},
        {"name":""},
        {"type":"web_search_20250305","name":"web_search","max_uses":5},
        {"type":"custom","name":"Custom"},
        {"type":"","name":"EmptyType"},
        {"type":"computer_x","name":"Typed","input_schema":null},
        {"name":"Bare","description":3},
        "x"
    ]})");
    // Five of ten entries survive. The placeholder name, the missing and empty names and the bare
    // string are dropped. Of the two entries with a type other than custom or empty, web_search
    // has no input_schema and goes, while computer_x has the key and stays.
    ASSERT_EQ(r.tools.size(), 5u);
    EXPECT_EQ(r.tools[0].name, "Read");
    EXPECT_EQ(r.tools[0].description, "reads");
    EXPECT_EQ(base::to_json(r.tools[0].input_schema), R"({"type":"object","properties":{}})");
    EXPECT_EQ(r.tools[1].name, "Custom");
    EXPECT_EQ(base::to_json(r.tools[1].input_schema), R"({"type":"object"})");
    EXPECT_EQ(r.tools[2].name, "EmptyType");
    EXPECT_EQ(r.tools[3].name, "Typed");
    // An explicit null schema is passed on as null. The default object schema fills in only for a
    // missing key, as for Custom above.
    EXPECT_TRUE(r.tools[3].input_schema.is_null());
    EXPECT_EQ(r.tools[4].name, "Bare");
    EXPECT_EQ(r.tools[4].description, "");
}

// The choice and the parallel setting are read independently: disabling parallel use works even
// when the type is missing. The setting becomes false or stays unset, never true, so an explicit
// disable_parallel_tool_use of false looks the same as leaving it out.
TEST(RequestParse, ToolChoice) {
    using K = ToolChoice::Kind;
    struct Case {
        const char* body;
        std::optional<ToolChoice> choice;
        std::optional<bool> parallel;
    };
    const Case cases[] = {
        {R"({"tool_choice":{"type":"auto"}})", ToolChoice{K::Auto, ""}, std::nullopt},
        {R"({"tool_choice":{"type":"none"}})", ToolChoice{K::None, ""}, std::nullopt},
        {R"({"tool_choice":{"type":"any","disable_parallel_tool_use":false}})", ToolChoice{K::Any, ""}, std::nullopt},
        {R"({"tool_choice":{"type":"tool"}})", ToolChoice{K::Tool, ""}, std::nullopt},
        {R"({"tool_choice":{"type":"tool","name":"Read"}})", ToolChoice{K::Tool, "Read"}, std::nullopt},
        {R"({"tool_choice":{"type":"auto","disable_parallel_tool_use":true}})", ToolChoice{K::Auto, ""}, false},
        {R"({"tool_choice":{"disable_parallel_tool_use":true}})", std::nullopt, false},
        {R"({"tool_choice":{"type":"other"}})", std::nullopt, std::nullopt},
        {R"({"tool_choice":"auto"})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        MessagesRequest r = parse(c.body);
        EXPECT_EQ(r.tool_choice, c.choice) << c.body;
        EXPECT_EQ(r.parallel_tool_calls, c.parallel) << c.body;
    }
}

TEST(RequestParse, ThinkingAndEffort) {
    struct Case {
        const char* body;
        bool enabled;
        std::optional<std::string> effort;
    };
    // The budget rows sit on both sides of each limit: up to 4096 is low, up to 12000 medium, up
    // to 24000 high, and above that xhigh. Zero, negative and fractional-form budgets give no
    // effort. A recognised output_config effort beats the budget, so 1 with " High " gives high,
    // but "turbo" falls back to the budget and gives low. Without enabled thinking the effort
    // stays unset, even when output_config names one.
    const Case cases[] = {
        {R"({"thinking":{"type":"enabled","budget_tokens":4096}})", true, "low"},
        {R"({"thinking":{"type":"enabled","budget_tokens":4097}})", true, "medium"},
        {R"({"thinking":{"type":"enabled","budget_tokens":12000}})", true, "medium"},
        {R"({"thinking":{"type":"enabled","budget_tokens":12001}})", true, "high"},
        {R"({"thinking":{"type":"enabled","budget_tokens":24000}})", true, "high"},
        {R"({"thinking":{"type":"enabled","budget_tokens":24001}})", true, "xhigh"},
        {R"({"thinking":{"type":"enabled","budget_tokens":0}})", true, std::nullopt},
        {R"({"thinking":{"type":"enabled","budget_tokens":-5}})", true, std::nullopt},
        {R"({"thinking":{"type":"enabled","budget_tokens":2048.0}})", true, std::nullopt},
        {R"({"thinking":{"type":"adaptive"}})", true, std::nullopt},
        {R"({"thinking":{"type":"enabled","budget_tokens":1},"output_config":{"effort":" High "}})", true, "high"},
        {R"({"thinking":{"type":"adaptive"},"output_config":{"effort":"minimal"}})", true, "low"},
        {R"({"thinking":{"type":"enabled","budget_tokens":1},"output_config":{"effort":"turbo"}})", true, "low"},
        {R"({"thinking":{"type":"disabled"},"output_config":{"effort":"high"}})", false, std::nullopt},
        {R"({"thinking":{"budget_tokens":5000}})", false, std::nullopt},
        {R"({"thinking":"enabled"})", false, std::nullopt},
    };
    for (const Case& c : cases) {
        MessagesRequest r = parse(c.body);
        EXPECT_EQ(r.thinking_enabled, c.enabled) << c.body;
        EXPECT_EQ(r.effort, c.effort) << c.body;
    }
}

TEST(RequestParse, BadUtf8InTheBodyIsAClearError) {
    // This literal isn't raw, so the parser receives the byte 0xFF itself. The next one is raw and
    // sends the escape as typed, half of a surrogate pair, which has no UTF-8 form.
    EXPECT_TRUE(parse_error("{\"model\":\"\xff\"}").starts_with("invalid request: "));
    EXPECT_TRUE(parse_error(R"({"model":"\ud800"})").starts_with("invalid request: "));
}

TEST(ToolIds, SafeAndRestore) {
    struct Case {
        const char* id;
        const char* safe;
    };
    // Ids made of letters, digits, underscore and hyphen pass unchanged, others become gw_ plus
    // unpadded base64url. "gw_x" has only allowed characters but is encoded all the same, because
    // an id that already starts with the prefix could otherwise be mistaken for an encoded one on
    // the way back.
    const Case cases[] = {
        {"", ""},
        {"call_abc-1", "call_abc-1"},
        {"call:1", "gw_Y2FsbDox"},
        {"gw_x", "gw_Z3dfeA"},
        {"toolu_01.abc", "gw_dG9vbHVfMDEuYWJj"},
        {"functions.Read:0", "gw_ZnVuY3Rpb25zLlJlYWQ6MA"},
        {"ü", "gw_w7w"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_tool_id(c.id), c.safe) << c.id;
        EXPECT_EQ(restore_tool_id(c.safe), c.id) << c.id;
    }
}

TEST(ToolIds, RestoreLeavesForeignIdsAlone) {
    // An id is decoded only if the gateway could have produced it; anything else comes back as it
    // was. For the stray bits: "call:" is 40 bits in 7 characters of 6, leaving 2 spare bits that
    // must be zero. They are in "o" (40) but not in "p" (41).
    const char* unchanged[] = {
        "gw_x",          // not base64 of anything canonical
        "gw_",           // nothing encoded
        "gw_Y2FsbDo=",   // padding
        "gw_Y2FsbDp",    // stray trailing bits
        "gw_Y2Fs+Dox",   // foreign alphabet (also not an id character)
        "gw_Y2FsbA",     // "call" is already safe, so the gateway would never have encoded it
        "gw__w",         // decodes to bytes that are not UTF-8
        "plain",
        "g",
    };
    for (const char* id : unchanged) EXPECT_EQ(restore_tool_id(id), id) << id;
}

TEST(ToolIds, NulInsideCutsNulAtAnEdgeRoundTrips) {
    // what the reply side builds for a repeated id: the upstream id, a NUL and a suffix
    EXPECT_EQ(restore_tool_id("gw_Y2FsbDoxADE4ZjBhMDAwMDAwMDJh"), "call:1");
    // With the NUL as the last or first byte there is no text on both sides of it, so nothing is
    // cut. The explicit length of 3 is needed because a string built from the bare literal would
    // stop at the NUL.
    EXPECT_EQ(restore_tool_id("gw_YWIA"), std::string("ab\0", 3));
    EXPECT_EQ(restore_tool_id("gw_AGFi"), std::string("\0ab", 3));
    EXPECT_EQ(safe_tool_id(std::string("ab\0", 3)), "gw_YWIA");
}

TEST(Effort, Normalize) {
    struct Case {
        const char* word;
        std::optional<std::string> out;
    };
    // Words are trimmed and lowercased before matching, and the trimming covers the tab and the
    // ideographic space U+3000. "none" and "minimal" map to low, the lowest level here. Spaces
    // inside a word aren't removed, so "hi gh" is unknown and gives no value, like an empty word.
    const Case cases[] = {
        {"low", "low"},       {"MEDIUM", "medium"}, {" High ", "high"}, {"\u3000xhigh\t", "xhigh"},
        {"max", "max"},       {"none", "low"},      {"Minimal", "low"}, {"", std::nullopt},
        {"   ", std::nullopt}, {"turbo", std::nullopt}, {"hi gh", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_effort(c.word), c.out) << c.word;
}

TEST(Base64url, StrictDecode) {
    // Empty input is a success with an empty result, not a failure.
    EXPECT_EQ(base64url_decode(""), "");
    EXPECT_EQ(base64url_decode("YQ"), "a");
    EXPECT_EQ(base64url_decode("YWI"), "ab");
    EXPECT_EQ(base64url_decode("YWJj"), "abc");
    // The characters stand for 62, 63 and 60: 18 bits, of which the first 16 are FB FF and the
    // last two are zero.
    EXPECT_EQ(base64url_decode("-_8"), "\xfb\xff");
    EXPECT_FALSE(base64url_decode("YQ=="));
    // Two characters carry 12 bits for one byte, so the last four must be zero: "Q" is 16 and
    // passes, "R" is 17 and fails. A lone "Y" has only 6 bits, too few for a byte.
    EXPECT_FALSE(base64url_decode("YR"));
    EXPECT_FALSE(base64url_decode("Y"));
    EXPECT_FALSE(base64url_decode("+/8"));
}

TEST(CountTokens, Reply) {
    CountTokensReply ok = count_tokens_reply(R"({"model":"m","messages":[{"role":"user","content":"abcdefgh"}]})");
    // Eight characters of content divided by 4 give 2.
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(base::to_json(ok.body), R"({"input_tokens":2})");

    // A body that can't be parsed gives status 400 with the parser's own error text as the
    // message.
    CountTokensReply bad = count_tokens_reply("{");
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(bad.message.starts_with("invalid request: ")) << bad.message;
    EXPECT_EQ(count_tokens_reply(R"({"messages":[{"content":1}]})").message, "invalid message content");
}

TEST(CountTokens, EstimateCountsTheRightPieces) {
    // system 4 + text 4 + tool use name 1 + input 2 ({}) + result 4 + thinking 3 (signature not)
    // + tool: name 1, description 2, schema {"type":"object"} 17 = 38 -> 9
    MessagesRequest r = parse(R"({"model":"a-model-name","system":"ssss","max_tokens":99999,"messages":[
        {"role":"user","content":[{"type":"text","text":"tttt"},
                                  {"type":"image","source":{"data":"AAAAAAAAAAAAAAAA"}}]},
        {"role":"assistant","content":[{"type":"tool_use","id":"long-id-not-counted","name":"R"},
                                       {"type":"thinking","thinking":"hmm","signature":"sigsigsig"}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"long-id-not-counted","content":"rrrr"}]}],
        "tools":[{"name":"T","description":"dd"}]})");
    // Integer division drops the remainder, so 38 / 4 is 9. The uncounted pieces are long enough
    // to show: adding the 16 image characters would give 54 / 4 = 13, the 12 of the model name 50
    // / 4 = 12, and the 9 of the signature 47 / 4 = 11.
    EXPECT_EQ(estimate_tokens(r), 38u / 4);
}

}  // namespace
}  // namespace gateway
