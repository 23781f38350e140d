/*
 * Checks how a parsed Messages request becomes the message list of a chat request. The main table
 * drives the full path, from request text through parsing and conversion to serialised JSON, and
 * compares the result as exact text. The tests after it call the building blocks directly: image
 * parts, content merging, the empty-assistant check and the pairing of tool calls with results,
 * which takes messages already in chat form. Generated call ids differ from call to call, so they
 * are tested apart from the table, by shape.
 */
#include <gtest/gtest.h>


#include "gateway/chat_messages.hpp"

namespace gateway {
namespace {

using base::Json;

// "call_", the time in hex and an 8-digit counter.
bool is_call_id(std::string_view id) {
    // The shortest id accepted has 14 characters: five for the prefix, at least one digit of time
    // and eight of counter.
    if (!id.starts_with("call_") || id.size() < 5 + 9) return false;
    // Both parts are checked as one run of lower-case hex digits, so an upper-case digit fails,
    // while the border between time and counter is not checked.
    return id.substr(5).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Returns the compact JSON text of the converted messages. A body that does not parse marks the
// test as failed and yields an empty string, because a fatal assertion cannot be used in a
// function that returns a value.
std::string convert(std::string_view body, bool deepseek = false, bool minimax = false) {
    auto req = parse_messages_request(body);
    EXPECT_TRUE(req.has_value()) << body;
    if (!req) return {};
    return base::to_json(chat_messages(*req, deepseek, minimax));
}

// One row of the conversion table. The strings are plain pointers, so they must outlive the test
// run, which literals do.
struct Case {
    const char* name;
    // Adds reasoning_content to assistant messages that take part in a tool exchange. In the
    // DeepseekReasoning row the first call carries its thinking "t", while "done", which follows a
    // tool result, and the later call to B have none and get a single space. "plain" answers
    // ordinary user text without a call, so it gets no such key.
    bool deepseek;
    // Moves thinking into the content, wrapped in think tags and placed before the text. A message
    // with nothing but thinking therefore stays in the list, whereas with both flags off the
    // ThinkingOnlyRemoved row loses it.
    bool minimax;
    // Images inside a tool result do not stay in the tool message. A note takes their place there,
    // and the images follow in a user message under a label: "Read (tool call t1)" when the call
    // is known, just "tool call t9" when it is not. User text after the result, such as "look",
    // lands in that same message behind the image.
    const char* request;
    // Compared character by character, so key order and the lack of spaces matter as much as the
    // values.
    const char* messages;
};

class ChatMessages : public testing::TestWithParam<Case> {};

// The user rows pin two ways of joining. Text blocks within one message join with nothing between
// them, so "a" and "b" give "ab"; neighbouring user messages join with a blank line, giving
// "a\n\nb". Once the first message is an array, later texts are appended as parts of their own,
// and a blank one is left out: an image, "a", " " and "b" end as three parts.
TEST_P(ChatMessages, Converts) {
    const Case& c = GetParam();
    EXPECT_EQ(convert(c.request, c.deepseek, c.minimax), c.messages);
}

// The tool rows share one rule: a message with calls is followed by one result for each call, in
// the order of the calls. Calls a and b from two assistant messages are grouped into one, and
// results sent as b, a come out as a, b. In PartialAnswerGetsPlaceholder a is answered twice and b
// not at all, so "again" is dropped and b gets the placeholder text. A result whose id matches no
// call becomes user text, and a blank one turns into "Tool result received."
const Case kCases[] = {
    {"Nothing", false, false, R"({})", R"([])"},
    {"BlankSystemStillSent", false, false, R"({"system":"  "})", R"([{"role":"system","content":"  "}])"},
    {"SeparateCallsGroupedAndResultsOrdered", false, false,
     R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"a","name":"A","input":{}}]},
                     {"role":"assistant","content":[{"type":"tool_use","id":"b","name":"B","input":{"x":1}}]},
                     {"role":"user","content":[{"type":"tool_result","tool_use_id":"b","content":"rb"},
                                               {"type":"tool_result","tool_use_id":"a","content":"ra"}]}]})",
     R"([{"role":"assistant","tool_calls":[{"id":"a","type":"function","function":{"name":"A","arguments":"{}"}},)"
     R"({"id":"b","type":"function","function":{"name":"B","arguments":"{\"x\":1}"}}]},)"
     R"({"role":"tool","tool_call_id":"a","content":"ra"},{"role":"tool","tool_call_id":"b","content":"rb"}])"},
    {"TextOnlyAssistantsStaySeparate", false, false,
     R"({"messages":[{"role":"assistant","content":"x"},{"role":"assistant","content":"y"}]})",
     R"([{"role":"assistant","content":"x"},{"role":"assistant","content":"y"}])"},
    {"AssistantTextJoined", false, false,
     R"({"messages":[{"role":"assistant","content":[{"type":"text","text":"Hel"},{"type":"text","text":"lo"}]}]})",
     R"([{"role":"assistant","content":"Hello"}])"},
    {"ThinkingOnlyRemoved", false, false,
     R"({"messages":[{"role":"user","content":"q"},{"role":"assistant","content":[{"type":"thinking","thinking":"t","signature":"s"}]}]})",
     R"([{"role":"user","content":"q"}])"},
    {"MinimaxThinkTags", false, true,
     R"({"messages":[{"role":"assistant","content":[{"type":"thinking","thinking":"t"},{"type":"text","text":"a"}]},
                     {"role":"assistant","content":[{"type":"thinking","thinking":"only"}]}]})",
     R"([{"role":"assistant","content":"<think>t\n</think>\n\na"},{"role":"assistant","content":"<think>only\n</think>\n\n"}])"},
    {"DeepseekReasoning", true, false,
     R"({"messages":[{"role":"assistant","content":[{"type":"thinking","thinking":"t"},{"type":"tool_use","id":"a","name":"A"}]},
                     {"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"r"}]},
                     {"role":"assistant","content":"done"},
                     {"role":"user","content":"next"},
                     {"role":"assistant","content":"plain"},
                     {"role":"assistant","content":[{"type":"tool_use","id":"b","name":"B"}]}]})",
     R"([{"role":"assistant","tool_calls":[{"id":"a","type":"function","function":{"name":"A","arguments":"{}"}}],"reasoning_content":"t"},)"
     R"({"role":"tool","tool_call_id":"a","content":"r"},)"
     R"({"role":"assistant","content":"done","reasoning_content":" "},)"
     R"({"role":"user","content":"next"},)"
     R"({"role":"assistant","content":"plain"},)"
     R"({"role":"assistant","tool_calls":[{"id":"b","type":"function","function":{"name":"B","arguments":"{}"}}],"reasoning_content":" "},)"
     R"({"role":"tool","tool_call_id":"b","content":"[The result of this tool call is unavailable: the turn was interrupted.]"}])"},
    {"BlankInputIsEmptyObject", false, false,
     R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"a","name":"A","input":"  "}]}]})",
     R"([{"role":"assistant","tool_calls":[{"id":"a","type":"function","function":{"name":"A","arguments":"\"  \""}}]},)"
     R"({"role":"tool","tool_call_id":"a","content":"[The result of this tool call is unavailable: the turn was interrupted.]"}])"},
    {"PartialAnswerGetsPlaceholder", false, false,
     R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"a","name":"A"},{"type":"tool_use","id":"b","name":"B"}]},
                     {"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"ra"},
                                               {"type":"tool_result","tool_use_id":"a","content":"again"}]}]})",
     R"([{"role":"assistant","tool_calls":[{"id":"a","type":"function","function":{"name":"A","arguments":"{}"}},)"
     R"({"id":"b","type":"function","function":{"name":"B","arguments":"{}"}}]},)"
     R"({"role":"tool","tool_call_id":"a","content":"ra"},)"
     R"({"role":"tool","tool_call_id":"b","content":"[The result of this tool call is unavailable: the turn was interrupted.]"}])"},
    {"OrphanResultJoinsUserText", false, false,
     R"({"messages":[{"role":"user","content":"q"},{"role":"user","content":[{"type":"tool_result","tool_use_id":"zz","content":"orphan"}]},
                     {"role":"user","content":[{"type":"tool_result","tool_use_id":"zz2","content":" "}]}]})",
     R"([{"role":"user","content":"q\n\norphan\n\nTool result received."}])"},
    {"OrphanResultAlone", false, false,
     R"({"messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"zz","content":"x"}]}]})",
     R"([{"role":"user","content":"x"}])"},
    {"ToolImageGoesToNextUserMessage", false, false,
     R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"Read"}]},
                     {"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"done"},
                        {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}}]},
                        {"type":"text","text":"look"}]}]})",
     R"([{"role":"assistant","tool_calls":[{"id":"t1","type":"function","function":{"name":"Read","arguments":"{}"}}]},)"
     R"({"role":"tool","tool_call_id":"t1","content":"done\n\n[The tool returned an image; it follows in the next message.]"},)"
     R"({"role":"user","content":[{"type":"text","text":"[From the result of Read (tool call t1):]"},)"
     R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}},{"type":"text","text":"look"}]}])"},
    {"ToolImagesBeforeNextAssistant", false, false,
     R"({"messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"t9","content":[
                        {"type":"image","source":{"url":"u1"}},{"type":"image","source":{"url":"u2"}},{"type":"image","source":{"url":"u3"}}]}]},
                     {"role":"assistant","content":"ok"}]})",
     R"([{"role":"user","content":"[The tool returned 3 images; they follow in the next message.]"},)"
     R"({"role":"user","content":[{"type":"text","text":"[From the result of tool call t9:]"},)"
     R"({"type":"image_url","image_url":{"url":"u1"}},{"type":"image_url","image_url":{"url":"u2"}},)"
     R"({"type":"image_url","image_url":{"url":"u3"}}]},{"role":"assistant","content":"ok"}])"},
    {"UserTurnShapes", false, false,
     R"({"messages":[{"role":"user","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]},
                     {"role":"assistant","content":"1"},
                     {"role":"user","content":[{"type":"text","text":"a"},{"type":"image","source":{"url":"u"}}]}]})",
     R"([{"role":"user","content":"ab"},{"role":"assistant","content":"1"},)"
     R"({"role":"user","content":[{"type":"text","text":"a"},{"type":"image_url","image_url":{"url":"u"}}]}])"},
    {"NeighbouringUsersMerge", false, false,
     R"({"messages":[{"role":"user","content":"a"},{"role":"user","content":"b"},{"role":"user","content":[{"type":"image","source":{"url":"u"}}]}]})",
     R"([{"role":"user","content":[{"type":"text","text":"a\n\nb"},{"type":"image_url","image_url":{"url":"u"}}]}])"},
    {"UserRunFoldsIntoTheFirst", false, false,
     R"({"messages":[{"role":"user","content":[{"type":"image","source":{"url":"u"}}]},{"role":"user","content":"a"},
                     {"role":"user","content":" "},{"role":"user","content":"b"}]})",
     R"([{"role":"user","content":[{"type":"image_url","image_url":{"url":"u"}},{"type":"text","text":"a"},{"type":"text","text":"b"}]}])"},
};

// The row's name becomes the last part of the test name, as in
// Conversation/ChatMessages.Converts/Nothing. GoogleTest needs these names to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Conversation, ChatMessages, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Neither the call nor the result carries an id, and the two are not paired for that. The call
// gets a generated id and the placeholder as its answer, and the result's text "r" moves to a user
// message, which makes three messages.
TEST(ChatMessagesIds, EmptyToolIdGetsFreshCallId) {
    auto req = parse_messages_request(R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","name":"A"}]},
        {"role":"user","content":[{"type":"tool_result","content":"r"}]}]})");
    ASSERT_TRUE(req);
    Json out = chat_messages(*req, false, false);
    // Fatal on purpose: the lines below index up to the third message, so they must not run on a
    // shorter list.
    ASSERT_EQ(out.size(), 3u) << base::to_json(out);
    std::string id = out[0]["tool_calls"][0]["id"];
    EXPECT_TRUE(is_call_id(id)) << id;
    // The placeholder has to carry the very id that was generated for the call, or the two would
    // not match.
    EXPECT_EQ(out[1]["tool_call_id"], id);
    EXPECT_EQ(out[1]["content"], "[The result of this tool call is unavailable: the turn was interrupted.]");
    EXPECT_EQ(base::to_json(out[2]), R"({"role":"user","content":"r"})");
    // Two ids made back to back must differ, even when they fall within the same tick of the
    // clock.
    EXPECT_NE(new_call_id(), new_call_id());
}

TEST(ChatMessagesParts, ImageUrl) {
    // The fields are media type, data and URL. When there is data it is sent inline as a data URL
    // and the URL field is not used; the second check has no data and falls back to the URL.
    EXPECT_EQ(base::to_json(image_url_part({"image/png", "AAAA", "ignored"})),
              R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}})");
    EXPECT_EQ(base::to_json(image_url_part({"", "", "u"})), R"({"type":"image_url","image_url":{"url":"u"}})");
}

// Two strings join with a blank line even when the first is empty, which gives "\n\nb". If one
// side is an array the result is an array: the string becomes a text part in front, or vanishes
// when it is blank. Null and a number contribute nothing, so that pair ends as an empty array.
TEST(ChatMessagesParts, MergeContent) {
    struct Case {
        const char* a;
        const char* b;
        const char* out;
    };
    const Case cases[] = {
        {R"("a")", R"("b")", R"("a\n\nb")"},
        {R"("")", R"("b")", R"("\n\nb")"},
        {R"("a")", R"([{"type":"text","text":"x"}])", R"([{"type":"text","text":"a"},{"type":"text","text":"x"}])"},
        {R"(" ")", R"([{"type":"text","text":"x"}])", R"([{"type":"text","text":"x"}])"},
        {R"(null)", R"(5)", R"([])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::to_json(merge_content(*base::parse_json(c.a), *base::parse_json(c.b))), c.out) << c.a << c.b;
}

// Empty means an assistant message with no tool calls whose content is missing, null or blank
// text. One call is enough to keep it, even a call without fields, and so is content in array
// form, even with no elements. A user message is not empty in this sense, whatever it holds.
TEST(ChatMessagesParts, EmptyAssistant) {
    struct Case {
        const char* msg;
        bool empty;
    };
    const Case cases[] = {
        {R"({"role":"assistant"})", true},
        {R"({"role":"assistant","content":null})", true},
        {R"({"role":"assistant","content":" \n"})", true},
        {R"({"role":"assistant","content":"","tool_calls":[]})", true},
        {R"({"role":"assistant","content":"","tool_calls":[{}]})", false},
        {R"({"role":"assistant","content":"x"})", false},
        {R"({"role":"assistant","content":[]})", false},
        {R"({"role":"user","content":""})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_empty_assistant(*base::parse_json(c.msg)), c.empty) << c.msg;
}

// Calls stay open until they are answered or a message closes them; the placeholders for those
// still open go in before the closing message. In the fourth row b is answered first and keeps its
// result, then the user message "u" closes a with a placeholder. The late result "ra" no longer
// has an open call, so it is added to the user text as "u\n\nra".
TEST(ChatMessagesPairing, CleanUpPass) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // a text-free assistant message between a call and its result is dropped, the result still pairs
        {R"([{"role":"assistant","tool_calls":[{"id":"a"}]},{"role":"assistant","content":" "},{"role":"tool","tool_call_id":"a","content":"r"}])",
         R"([{"role":"assistant","tool_calls":[{"id":"a"}]},{"role":"tool","tool_call_id":"a","content":"r"}])"},
        // an assistant message with text closes the open calls
        {R"([{"role":"assistant","tool_calls":[{"id":"a"}]},{"role":"assistant","content":"x"},{"role":"tool","tool_call_id":"a","content":"r"}])",
         R"([{"role":"assistant","tool_calls":[{"id":"a"}]},)"
         R"({"role":"tool","tool_call_id":"a","content":"[The result of this tool call is unavailable: the turn was interrupted.]"},)"
         R"({"role":"assistant","content":"x"},{"role":"user","content":"r"}])"},
        // so does reasoning alone
        {R"([{"role":"assistant","tool_calls":[{"id":"a"}]},{"role":"assistant","content":"","reasoning_content":"t"}])",
         R"([{"role":"assistant","tool_calls":[{"id":"a"}]},)"
         R"({"role":"tool","tool_call_id":"a","content":"[The result of this tool call is unavailable: the turn was interrupted.]"},)"
         R"({"role":"assistant","content":"","reasoning_content":"t"}])"},
        // results across a user message: the user message flushes, later results become user text
        {R"([{"role":"assistant","tool_calls":[{"id":"a"},{"id":"b"}]},{"role":"tool","tool_call_id":"b","content":"rb"},)"
         R"({"role":"user","content":"u"},{"role":"tool","tool_call_id":"a","content":"ra"}])",
         R"([{"role":"assistant","tool_calls":[{"id":"a"},{"id":"b"}]},{"role":"tool","tool_call_id":"b","content":"rb"},)"
         R"({"role":"tool","tool_call_id":"a","content":"[The result of this tool call is unavailable: the turn was interrupted.]"},)"
         R"({"role":"user","content":"u\n\nra"}])"},
        // a result after an array user message becomes its own user message
        {R"([{"role":"user","content":[{"type":"text","text":"x"}]},{"role":"tool","tool_call_id":"q","content":5}])",
         R"([{"role":"user","content":[{"type":"text","text":"x"}]},{"role":"user","content":"Tool result received."}])"},
    };
    // The parse result is dereferenced at once, so the input of each row must be valid JSON.
    for (const Case& c : cases) EXPECT_EQ(base::to_json(pair_tool_results(*base::parse_json(c.in))), c.out) << c.in;
}

}  // namespace
}  // namespace gateway
