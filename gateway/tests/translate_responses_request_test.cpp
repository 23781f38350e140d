/*
 * Checks how a Messages request becomes a Responses API body, mostly by comparing compact JSON
 * text, so member order is part of what is tested. The small helpers parse a request literal,
 * build a route and run the translation; many tests look only at the "input" array that results.
 * Later tests call the two passes over that array directly: one puts reasoning items first, the
 * other makes sure that calls and outputs come in pairs. Those take hand-written item arrays, so
 * they can cover shapes that are awkward to reach through a whole request.
 */
#include <gtest/gtest.h>


#include "gateway/events.hpp"
#include "gateway/responses_request.hpp"

namespace gateway {
namespace {

using base::Json;

// "call_", the time in hex and an 8-digit counter.
bool is_call_id(std::string_view id) {
    // After the 5-character prefix at least 9 characters must follow: 8 for the counter and one or
    // more for the time. Only lower-case hex digits pass.
    if (!id.starts_with("call_") || id.size() < 5 + 9) return false;
    return id.substr(5).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// An absent `effort` and a blank one are different inputs; ReasoningSamplingAndTools passes both.
Route make_route(std::string base_url, std::optional<std::string> effort = std::nullopt) {
    Route r;
    r.provider = "p";
    r.wire = hive::Wire::OpenaiResponses;
    r.base_url = std::move(base_url);
    r.model = "m";
    r.effort = std::move(effort);
    return r;
}

// A request that fails to parse is reported here and replaced by an empty one, so the calling test
// goes on and may report a second mismatch that only follows from the first.
MessagesRequest parse(std::string_view body) {
    auto r = parse_messages_request(body);
    EXPECT_TRUE(r.has_value()) << body;
    return r ? std::move(*r) : MessagesRequest{};
}

// `model` is the upstream model name, while the route's own model stays "m". A case that reacts to
// "deepseek-reasoner" therefore shows that the upstream name decides.
std::string input(std::string_view request, std::string_view model = "m", std::string base_url = "https://h.example") {
    return base::to_json(to_responses_request(parse(request), make_route(std::move(base_url)), model)["input"]);
}

// A thinking block carrying `item` as one of our signatures.
std::string signed_thinking(std::string_view thinking, std::string_view item) {
    // Built as Json rather than pasted text because `item` is itself JSON full of quotes. The
    // result is spliced unquoted into a content array.
    Json block = Json::object();
    block["type"] = "thinking";
    block["thinking"] = thinking;
    block["signature"] = signature_text(item);
    return base::to_json(block);
}

// Carries a "content" member on purpose: SignedThinkingReturnsTheReasoningItem expects it to be
// gone when the item is sent back, with "encrypted_content" kept.
constexpr std::string_view kReasoningItem =
    R"({"type":"reasoning","id":"rs_1","summary":[],"content":[{"type":"reasoning_text","text":"x"}],"encrypted_content":"enc"})";

// Pins the members present even in a small body and their order. Plain string content becomes a
// list with one input_text part, and the system text goes to "instructions", not into "input".
TEST(ResponsesRequest, MinimalBody) {
    EXPECT_EQ(base::to_json(to_responses_request(parse(R"({"system":"s","messages":[{"role":"user","content":"hi"}]})"),
                                                 make_route("https://h.example"), "m")),
              R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]}],)"
              R"("stream":true,"store":false,"instructions":"s"})");
}

// Each case compares the whole input array, so a missing, extra or misplaced item fails as well as
// a wrong one.
TEST(ResponsesRequest, Items) {
    struct Case {
        const char* name;
        const char* request;
        const char* input;
    };
    // A call is an item of its own, so text, call, text in one assistant message gives three
    // items. Images from the assistant are dropped; for the user, inline data wins over a url in
    // the same source. In a tool result a blank text part beside an image is left out, but the
    // plain string " x " is sent untrimmed, and is_error leaves no mark.
    const Case cases[] = {
        {"TextToolText",
         R"({"messages":[{"role":"assistant","content":[{"type":"text","text":"a"},{"type":"tool_use","id":"c1","name":"T","input":{"k":1}},{"type":"text","text":"b"}]},
                         {"role":"user","content":[{"type":"tool_result","tool_use_id":"c1","content":"r"}]}]})",
         R"([{"type":"message","role":"assistant","content":[{"type":"output_text","text":"a"}]},)"
         R"({"type":"function_call","call_id":"c1","name":"T","arguments":"{\"k\":1}"},)"
         R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"b"}]},)"
         R"({"type":"function_call_output","call_id":"c1","output":"r"}])"},
        {"ImagesByRole",
         R"({"messages":[{"role":"assistant","content":[{"type":"image","source":{"url":"u"}}]},
                         {"role":"user","content":[{"type":"image","source":{"media_type":"image/png","data":"AA","url":"u"}},
                                                   {"type":"image","source":{"url":"u2"}},{"type":"text","text":""}]}]})",
         R"([{"type":"message","role":"user","content":[{"type":"input_image","detail":"auto","image_url":"data:image/png;base64,AA"},)"
         R"({"type":"input_image","detail":"auto","image_url":"u2"},{"type":"input_text","text":""}]}])"},
        {"ToolOutputs",
         R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"a","name":"T"},{"type":"tool_use","id":"b","name":"T"}]},
                         {"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":[{"type":"text","text":"  "},{"type":"image","source":{"url":"u"}}]},
                                                   {"type":"tool_result","tool_use_id":"b","content":" x ","is_error":true}]}]})",
         R"([{"type":"function_call","call_id":"a","name":"T","arguments":"{}"},{"type":"function_call","call_id":"b","name":"T","arguments":"{}"},)"
         R"({"type":"function_call_output","call_id":"a","output":[{"type":"input_image","detail":"auto","image_url":"u"}]},)"
         R"({"type":"function_call_output","call_id":"b","output":" x "}])"},
        {"RepeatedResultsDropped",
         R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"a","name":"T"}]},
                         {"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"1"},{"type":"tool_result","tool_use_id":"a","content":"2"}]},
                         {"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"3"}]}]})",
         R"([{"type":"function_call","call_id":"a","name":"T","arguments":"{}"},{"type":"function_call_output","call_id":"a","output":"1"}])"},
        {"ThreeUnansweredCalls",
         R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"a","name":"T"},{"type":"tool_use","id":"b","name":"T"},
                                                        {"type":"tool_use","id":"c","name":"T"}]},{"role":"user","content":"stop"}]})",
         R"([{"type":"function_call","call_id":"a","name":"T","arguments":"{}"},{"type":"function_call","call_id":"b","name":"T","arguments":"{}"},)"
         R"({"type":"function_call","call_id":"c","name":"T","arguments":"{}"},)"
         R"({"type":"function_call_output","call_id":"a","output":"[The result of this tool call is unavailable: the turn was interrupted.]"},)"
         R"({"type":"function_call_output","call_id":"b","output":"[The result of this tool call is unavailable: the turn was interrupted.]"},)"
         R"({"type":"function_call_output","call_id":"c","output":"[The result of this tool call is unavailable: the turn was interrupted.]"},)"
         R"({"type":"message","role":"user","content":[{"type":"input_text","text":"stop"}]}])"},
        {"OrphanResults",
         R"({"messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"z","content":" keep "},
                                                   {"type":"tool_result","tool_use_id":"y","content":[{"type":"image","source":{"url":"u"}}]}]}]})",
         R"([{"type":"message","role":"user","content":[{"type":"input_text","text":" keep "}]},)"
         R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Tool result received."}]}])"},
        {"UnsignedAndForeignThinkingDropped",
         R"({"messages":[{"role":"assistant","content":[{"type":"thinking","thinking":"t"},{"type":"thinking","thinking":"t","signature":"EqQB"},
                                                        {"type":"thinking","thinking":"t","signature":"bees-rs1."},
                                                        {"type":"thinking","thinking":"t","signature":"bees-rs1.e30="},
                                                        {"type":"thinking","thinking":"t","signature":"bees-rs1.e3+"},
                                                        {"type":"text","text":"a"}]}]})",
         R"([{"type":"message","role":"assistant","content":[{"type":"output_text","text":"a"}]}])"},
    };
    // The later cases concern pairing. The first result for an id wins: of "1", "2" and "3" for
    // call a only "1" is sent, even though "3" comes in a later message. Unanswered calls get
    // placeholder outputs in call order, before the user's next message. A result with no matching
    // call becomes a user message, with a fixed sentence if it has no text. Thinking whose
    // signature yields no item vanishes, its text included.
    for (const Case& c : cases) EXPECT_EQ(input(c.request), c.input) << c.name;
}

TEST(ResponsesRequest, SignedThinkingReturnsTheReasoningItem) {
    std::string req = std::string(R"({"messages":[{"role":"assistant","content":[{"type":"text","text":"a"},)") +
                      signed_thinking("t", kReasoningItem) + R"(,{"type":"text","text":"b"}]}]})";
    // The item returns at the block's own position, so texts a and b stay in separate messages
    // around it. The thinking text "t" is not sent, since the item stands in for it.
    EXPECT_EQ(input(req),
              R"([{"type":"message","role":"assistant","content":[{"type":"output_text","text":"a"}]},)"
              R"({"type":"reasoning","id":"rs_1","summary":[],"encrypted_content":"enc"},)"
              R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"b"}]}])");
    // the last member takes the removed member's place
    std::string moved = std::string(R"({"messages":[{"role":"assistant","content":[)") +
                        signed_thinking("", R"({"content":1,"a":2,"b":3})") + "," + signed_thinking("", "[1]") + "]}]}";
    // Traced: removing "content" from content, a, b moves the last member b into its slot, which
    // gives b, a. The second item is an array, not an object, and passes through as it was.
    // Switching to a removal that keeps the order would change this text.
    EXPECT_EQ(input(moved), R"([{"b":3,"a":2},[1]])");
    // under the DeepSeek reasoning rules the text is sent instead, and empty text is dropped
    std::string ds = std::string(R"({"messages":[{"role":"assistant","content":[)") + signed_thinking("why", kReasoningItem) +
                     "," + signed_thinking("", kReasoningItem) + R"(,{"type":"text","text":"a"}]}]})";
    // The new item is built from the thinking text alone, so neither the id nor the encrypted
    // content of the signed item appears. The second block has a valid signature but no text and
    // leaves nothing.
    EXPECT_EQ(input(ds, "deepseek-reasoner"),
              R"([{"type":"reasoning","summary":[],"content":[{"type":"reasoning_text","text":"why"}]},)"
              R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"a"}]}])");
}

// The request holds a tool call with no thinking before it. Where the DeepSeek rules apply, the
// call must be led by a reasoning item; elsewhere the input stays as it is.
TEST(ResponsesRequest, DeepseekReasoningFlag) {
    const char* req = R"({"messages":[{"role":"user","content":"q"},{"role":"assistant","content":[{"type":"tool_use","id":"a","name":"T"}]},
                         {"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"r"}]}]})";
    const char* plain = R"([{"type":"message","role":"user","content":[{"type":"input_text","text":"q"}]},)"
                        R"({"type":"function_call","call_id":"a","name":"T","arguments":"{}"},{"type":"function_call_output","call_id":"a","output":"r"}])";
    // The inserted lead holds a single space as its text, not an empty string. It sits directly
    // before the call, after the user's question.
    const char* with_lead = R"([{"type":"message","role":"user","content":[{"type":"input_text","text":"q"}]},)"
                            R"({"type":"reasoning","summary":[],"content":[{"type":"reasoning_text","text":" "}]},)"
                            R"({"type":"function_call","call_id":"a","name":"T","arguments":"{}"},{"type":"function_call_output","call_id":"a","output":"r"}])";
    // The model name is matched without regard to case, and the neutral host does not stand in the
    // way.
    EXPECT_EQ(input(req, "DeepSeek-R1"), with_lead);
    // On this host and the next the same model name does not turn the rules on, so the host can
    // veto what the name suggests.
    EXPECT_EQ(input(req, "deepseek-r1", "https://api.x.ai/v1"), plain);
    EXPECT_EQ(input(req, "deepseek-r1", "https://api.openai.com/v1"), plain);
    EXPECT_EQ(input(req, "qwen", "https://api.deepseek.com"), plain);  // only the model name counts here
}

// Neither block has an id. The call is given a generated one, the result can't be matched to it,
// and so both fall back: the call gets a placeholder output and the result's text becomes a user
// message. That makes three items out of two blocks.
TEST(ResponsesRequest, EmptyToolIdGetsFreshCallId) {
    Json in = to_responses_request(parse(R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","name":"T"}]},
        {"role":"user","content":[{"type":"tool_result","content":"r"}]}]})"),
                                   make_route("https://h.example"), "m")["input"];
    // Fatal, because the lines below index into the array. The items are printed on failure.
    ASSERT_EQ(in.size(), 3u) << base::to_json(in);
    // The id differs from run to run, so its form is checked first and the placeholder output is
    // then compared with this same value.
    std::string id = in[0]["call_id"];
    EXPECT_TRUE(is_call_id(id)) << id;
    EXPECT_EQ(in[1]["call_id"], id);
    EXPECT_EQ(in[1]["output"], "[The result of this tool call is unavailable: the turn was interrupted.]");
    EXPECT_EQ(base::to_json(in[2]), R"({"type":"message","role":"user","content":[{"type":"input_text","text":"r"}]})");
}

TEST(ResponsesRequest, ReasoningSamplingAndTools) {
    struct Case {
        const char* request;
        const char* base_url;
        // Nullopt means the route sets no effort; a string of spaces tests that a blank setting
        // counts as none.
        std::optional<std::string> route_effort;
        const char* tail;  // the body after "store"
    };
    // A route effort alone turns reasoning on and is trimmed: " xhigh " is sent as "xhigh". The
    // request's "max" is sent as "high". A blank route effort leaves only the summary. The OpenAI
    // and Azure hosts get no temperature or top_p, while another host gets both, with 1 written as
    // 1.0. Stop sequences are not passed on. A tool_choice without tools is dropped together with
    // its parallel flag.
    const Case cases[] = {
        {R"({})", "https://h.example", " xhigh ", R"({"reasoning":{"effort":"xhigh","summary":"auto"}})"},
        {R"({"thinking":{"type":"enabled"},"output_config":{"effort":"max"}})", "https://h.example", std::nullopt,
         R"({"reasoning":{"effort":"high","summary":"auto"}})"},
        {R"({"thinking":{"type":"enabled"}})", "https://h.example", "  ", R"({"reasoning":{"summary":"auto"}})"},
        {R"({"thinking":{"type":"disabled"}})", "https://h.example", std::nullopt, R"({})"},
        {R"({"thinking":{"type":"enabled"},"temperature":0.5,"top_p":1,"max_tokens":7})", "https://api.openai.com/v1", std::nullopt,
         R"({"max_output_tokens":7,"reasoning":{"summary":"auto"},"include":["reasoning.encrypted_content"]})"},
        {R"({"temperature":0.5,"top_p":1})", "https://x.openai.azure.com", std::nullopt, R"({})"},
        {R"({"temperature":0.5,"top_p":1,"stop_sequences":["x"]})", "https://h.example", std::nullopt,
         R"({"temperature":0.5,"top_p":1.0})"},
        {R"({"tool_choice":{"type":"any","disable_parallel_tool_use":true}})", "https://h.example", std::nullopt, R"({})"},
        {R"({"tools":[{"name":"A"}],"tool_choice":{"type":"tool","name":"A","disable_parallel_tool_use":true}})", "https://h.example",
         std::nullopt,
         R"({"tools":[{"type":"function","name":"A","description":"","parameters":{"type":"object"},"strict":false}],)"
         R"("tool_choice":{"type":"function","name":"A"},"parallel_tool_calls":false})"},
    };
    for (const Case& c : cases) {
        Json body = to_responses_request(parse(c.request), make_route(c.base_url, c.route_effort), "m");
        // MinimalBody already pins these four, so each tail holds only what its own case adds.
        for (auto key : {"model", "input", "stream", "store"}) body.erase(key);
        EXPECT_EQ(base::to_json(body), c.tail) << c.request << " on " << c.base_url;
    }
}

// Fills the request by hand to place invalid UTF-8 in the system text, a call id and the call's
// arguments. Writing the body must not fail on any of them, as one bad byte in a long conversation
// would otherwise block every later turn.
TEST(ResponsesRequest, WriterSurvivesBadText) {
    MessagesRequest req;
    req.system = "s\xff";
    // Two kinds of damage: "\xc3" and "\xe2\x82" are sequences cut off before their last byte,
    // while the "\xff" above can't occur in UTF-8 at all.
    req.messages.push_back({Role::Assistant, {block::ToolUse{"id\xc3", "n", "{\"a\":\"\xe2\x82\"}"}}});
    std::string body = base::to_json(to_responses_request(req, make_route("https://h.example"), "m"));
    // The bytes ef bf bd are U+FFFD, the replacement character. The bad byte is replaced in place
    // and the text before it stays.
    EXPECT_NE(body.find("\"instructions\":\"s\xef\xbf\xbd\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"call_id\":\"id\xef\xbf\xbd\""), std::string::npos) << body;
}

// Runs the reordering pass alone. The "n" members mean nothing to the protocol; they only show
// which item ended up where.
TEST(ResponsesPasses, ReasoningOrder) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The pass works on runs of neighbouring reasoning, call and assistant items. A run needs a
    // lead if it holds a call, or if it answers a tool output, which the pass remembers in a flag.
    // Only the first reasoning item moves: 1, 2, 3 with reasoning at 2 and 3 becomes 2, 1, 3. If
    // the run has none, an item with a one-space text is inserted. An item with a role but no type
    // still counts as a message.
    const Case cases[] = {
        // a plain answer needs no reasoning
        {R"([{"type":"message","role":"assistant"}])", R"([{"type":"message","role":"assistant"}])"},
        // a run with a call gets a lead; an existing reasoning item is moved to the front, the others stay
        {R"([{"type":"function_call","n":1},{"type":"reasoning","n":2},{"type":"reasoning","n":3}])",
         R"([{"type":"reasoning","n":2},{"type":"function_call","n":1},{"type":"reasoning","n":3}])"},
        // an answer after tool output with its reasoning after the text
        {R"([{"type":"function_call_output"},{"role":"assistant","n":1},{"type":"reasoning","n":2}])",
         R"([{"type":"function_call_output"},{"type":"reasoning","n":2},{"role":"assistant","n":1}])"},
        // a user message in between clears the flag
        {R"([{"type":"function_call_output"},{"type":"message","role":"user"},{"type":"message","role":"assistant"}])",
         R"([{"type":"function_call_output"},{"type":"message","role":"user"},{"type":"message","role":"assistant"}])"},
        // an item of another kind leaves the flag as it is
        {R"([{"type":"custom_tool_call_output"},{"type":"item_reference"},{"type":"message","role":"assistant"}])",
         R"([{"type":"custom_tool_call_output"},{"type":"item_reference"},)"
         R"({"type":"reasoning","summary":[],"content":[{"type":"reasoning_text","text":" "}]},{"type":"message","role":"assistant"}])"},
        // already led by reasoning: unchanged
        {R"([{"type":"reasoning"},{"type":"function_call"}])", R"([{"type":"reasoning"},{"type":"function_call"}])"},
    };
    for (const Case& c : cases) EXPECT_EQ(base::to_json(order_reasoning_first(*base::parse_json(c.in))), c.out) << c.in;
}

// Runs the pairing pass alone, on items reduced to the members it needs. Pairs that are already
// complete must come out unchanged.
TEST(ResponsesPasses, CallPairing) {
    // A fragment of an object, not a whole value: the expected texts put it after the call_id
    // member and add the closing brace themselves.
    constexpr const char* P = R"("output":"[The result of this tool call is unavailable: the turn was interrupted.]")";
    struct Case {
        const char* in;
        std::string out;
    };
    // In the second case calls a and b are both open when a message arrives, so their placeholder
    // outputs go in before it, a first. In the third, an output holding [1] has no text and "  "
    // is blank, so both orphans turn into the same fixed sentence.
    const Case cases[] = {
        {R"([{"type":"function_call","call_id":"a"},{"type":"function_call_output","call_id":"a","output":"r"}])",
         R"([{"type":"function_call","call_id":"a"},{"type":"function_call_output","call_id":"a","output":"r"}])"},
        {R"([{"type":"function_call","call_id":"a"},{"type":"function_call","call_id":"b"},{"type":"message"}])",
         std::string(R"([{"type":"function_call","call_id":"a"},{"type":"function_call","call_id":"b"},)") +
             R"({"type":"function_call_output","call_id":"a",)" + P + R"(},{"type":"function_call_output","call_id":"b",)" + P +
             R"(},{"type":"message"}])"},
        {R"([{"type":"function_call_output","call_id":"x","output":[1]},{"type":"function_call_output","output":"  "}])",
         R"([{"type":"message","role":"user","content":[{"type":"input_text","text":"Tool result received."}]},)"
         R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Tool result received."}]}])"},
        // a call without call_id pairs with an output without one
        {R"([{"type":"function_call"},{"type":"function_call_output","output":"r"}])",
         R"([{"type":"function_call"},{"type":"function_call_output","output":"r"}])"},
    };
    for (const Case& c : cases) EXPECT_EQ(base::to_json(pair_calls_with_outputs(*base::parse_json(c.in))), c.out) << c.in;
}

}  // namespace
}  // namespace gateway
