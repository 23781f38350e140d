// OpenAI Responses events and plain replies into Anthropic events: reasoning with signatures,
// deferred and replayed function calls, arguments sent exactly once, stop reasons, usage, errors.
#include <gtest/gtest.h>

#include "gateway/chat_stream.hpp"
#include "gateway/request.hpp"
#include "gateway/responses_request.hpp"
#include "gateway/responses_stream.hpp"
#include "gateway/route.hpp"
#include "gateway/sse.hpp"
#include "gateway/tests/support/openai_events.hpp"

using namespace gateway;
using namespace gateway::testing;

namespace {

using Lines = std::vector<std::string>;

// Drives one fresh translator over the payloads and returns its events in EventLog's one-line text
// form, so a test can compare a whole sequence at once. Feed and finish write to the same log:
// calls still held when the payloads run out are sent by finish and must land after everything
// streamed before.
Lines run(const std::vector<std::string>& payloads, bool finish = true) {
    ResponsesTranslator t;
    EventLog log;
    auto sink = log.sink();
    for (const auto& p : payloads) t.feed(p, sink);
    if (finish) t.finish(sink);
    return log.lines();
}

// Arguments a client assembles from the events of each tool call.
std::vector<std::string> tool_inputs(const Lines& lines) {
    // Rebuilds what a client ends up with: a "tool " line opens a new entry and each "json " line
    // is appended to the newest one, with substr(5) cutting off "json ". So "tool c T", "json {",
    // "json }" gives one entry, {}. This works only because calls come out one after the other;
    // fragments of two mixed calls would all land in the later one.
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (l.starts_with("tool ")) out.emplace_back();
        // The empty check keeps back() off an empty vector; a fragment before the first tool line
        // is dropped here, so a test for that has to compare the lines themselves.
        if (l.starts_with("json ") && !out.empty()) out.back() += l.substr(5);
    }
    return out;
}

// The id and model here are what the expected "start resp_1 gpt-x 0/0/0/0/0" lines repeat. A test
// that leaves this event out gets no start line.
const char* kCreated = R"({"type":"response.created","response":{"id":"resp_1","model":"gpt-x","status":"in_progress"}})";

// The values are pasted into the JSON unescaped, so pass only plain names without quotes or
// backslashes. The doubled braces are fmt's way to print a single one. The arguments stay empty
// here because their text follows in later events.
std::string added_call(int index, const char* id, const char* call_id, const char* name) {
    return fmt::format(R"({{"type":"response.output_item.added","output_index":{},"item":{{"type":"function_call","id":"{}","call_id":"{}","name":"{}","arguments":""}}}})",
                       index, id, call_id, name);
}
// Goes through base::Json instead of fmt because a fragment such as {"pa holds quotes that must be
// escaped to travel as a JSON string.
std::string args_delta(int index, const char* id, std::string_view delta) {
    base::Json e = {{"type", "response.function_call_arguments.delta"}, {"item_id", id}, {"output_index", index}, {"delta", delta}};
    return base::to_json(e);
}
// Carries the whole argument text once more, not a further fragment; appending it to the deltas
// would double the arguments.
std::string args_done(int index, const char* id, std::string_view args) {
    base::Json e = {{"type", "response.function_call_arguments.done"}, {"item_id", id}, {"output_index", index}, {"arguments", args}};
    return base::to_json(e);
}
// Closes the call and reports its full arguments again, which the translator can compare with what
// the deltas brought.
std::string call_done(int index, const char* id, const char* call_id, const char* name, std::string_view args) {
    base::Json item = {{"type", "function_call"}, {"id", id}, {"call_id", call_id}, {"name", name}, {"arguments", args}, {"status", "completed"}};
    base::Json e = {{"type", "response.output_item.done"}, {"output_index", index}, {"item", item}};
    return base::to_json(e);
}
// The argument is pasted in as the members of the response object, so it has to be a
// comma-separated member list without outer braces. With the default it yields
// {"type":"response.completed","response":{"status":"completed"}}.
std::string completed(std::string_view extra = R"("status":"completed")") {
    return fmt::format(R"({{"type":"response.completed","response":{{{}}}}})", extra);
}

TEST(ResponsesStream, TextReplyWithUsage) {
    Lines got = run({
        kCreated,
        R"({"type":"response.in_progress","response":{}})",
        R"({"type":"response.output_item.added","output_index":0,"item":{"type":"message","id":"m1"}})",
        R"({"type":"response.content_part.added","output_index":0})",
        R"({"type":"response.output_text.delta","output_index":0,"delta":"Hel"})",
        R"({"type":"response.output_text.delta","output_index":0,"delta":"lo"})",
        R"({"type":"response.output_text.done","output_index":0,"text":"Hello"})",
        completed(R"("status":"completed","usage":{"input_tokens":120,"input_tokens_details":{"cached_tokens":100},"output_tokens":30,"output_tokens_details":{"reasoning_tokens":12}})"),
        "[DONE]",
    });
    // The usage numbers are uncached input, output, cache read, cache write and reasoning tokens.
    // The upstream's 120 input tokens include the 100 cached ones, so 120 - 100 = 20 is reported
    // as plain input. The output_text.done event repeats "Hello" and must add no line, or the
    // client would see the text twice.
    EXPECT_EQ(got, (Lines{"start resp_1 gpt-x 0/0/0/0/0", "text Hel", "text lo", "stop end_turn", "usage 20/30/100/0/12"}));
}

// The first item opens as rs_first but is closed as rs_changed, and the signature keeps the id
// announced first. The second closes with empty encrypted_content and so gets no signature. The
// third announces no id, so the closing item's own id stays, and its members keep their order with
// "id" before "type". No completion is fed, hence no stop or usage line.
TEST(ResponsesStream, ReasoningItemsCarryTheFirstIdInTheirSignature) {
    Lines got = run({
        kCreated,
        R"({"type":"response.output_item.added","output_index":0,"item":{"type":"reasoning","id":"rs_first","summary":[]}})",
        R"({"type":"response.reasoning_summary_text.delta","output_index":0,"delta":"Think"})",
        R"({"type":"response.reasoning_summary_text.delta","output_index":0,"delta":"ing"})",
        R"({"type":"response.output_item.done","output_index":0,"item":{"type":"reasoning","id":"rs_changed","summary":[{"type":"summary_text","text":"Thinking"}],"encrypted_content":"ENC=="}})",
        R"({"type":"response.output_item.added","output_index":1,"item":{"type":"reasoning","id":"rs_two"}})",
        R"({"type":"response.reasoning_text.delta","output_index":1,"delta":"more"})",
        R"({"type":"response.output_item.done","output_index":1,"item":{"type":"reasoning","id":"rs_two","encrypted_content":""}})",
        R"({"type":"response.output_item.added","output_index":2,"item":{"type":"reasoning"}})",
        R"({"type":"response.output_item.done","output_index":2,"item":{"id":"kept","type":"reasoning","encrypted_content":"E2"}})",
    });
    EXPECT_EQ(got, (Lines{"start resp_1 gpt-x 0/0/0/0/0", "break", "think Think", "think ing",
                          R"(sig {"type":"reasoning","id":"rs_first","summary":[{"type":"summary_text","text":"Thinking"}],"encrypted_content":"ENC=="})",
                          "break", "think more", "break", R"(sig {"id":"kept","type":"reasoning","encrypted_content":"E2"})"}));
}

TEST(ResponsesStream, SignatureRoundTripsIntoTheNextRequest) {
    // Stream a reasoning item to a client, collect the message it sees, and send that back.
    const char* item = R"({"type":"reasoning","id":"rs_9","summary":[{"type":"summary_text","text":"s"}],"encrypted_content":"gAAAA-opaque"})";
    SseEncoder enc("gpt-x", {});
    ResponsesTranslator t;
    // Sends the events through the real encoder instead of the log, so the signature is tested in
    // the form a client receives.
    EventSink sink = [&](AnthropicEvent e) { sse_event(enc, std::move(e)); };
    t.feed(kCreated, sink);
    t.feed(R"({"type":"response.output_item.added","output_index":0,"item":{"type":"reasoning","id":"rs_9"}})", sink);
    t.feed(R"({"type":"response.reasoning_summary_text.delta","output_index":0,"delta":"s"})", sink);
    // The closing item is inserted as raw text, which lets the later comparison use the very same
    // string.
    t.feed(fmt::format(R"({{"type":"response.output_item.done","output_index":0,"item":{}}})", item), sink);
    t.feed(R"({"type":"response.output_text.delta","output_index":1,"delta":"answer"})", sink);
    t.feed(completed(), sink);
    t.finish(sink);
    finish_sse(enc);
    std::string thinking, signature;
    // Text and signature are joined over all their deltas, as a client does, so the test does not
    // depend on how many frames carry them.
    for (const auto& f : parse_frames(enc.out)) {
        if (f.name != "content_block_delta") continue;
        const auto& d = f.data["delta"];
        if (d["type"] == "thinking_delta") thinking += d["thinking"].get<std::string>();
        if (d["type"] == "signature_delta") signature += d["signature"].get<std::string>();
    }
    EXPECT_EQ(thinking, "s");
    // On the wire the item travels behind this prefix, while the event log of the other tests
    // shows it as bare JSON. Going on without a signature would only make the checks below fail
    // for a second reason.
    ASSERT_TRUE(signature.starts_with("bees-rs1."));

    base::Json body = {{"model", "m"}, {"max_tokens", 100}};
    // The thinking block goes back with its text and signature as received, in front of the answer
    // text, which is how the history of an earlier turn reaches the gateway.
    body["messages"] = base::Json::array({
        {{"role", "user"}, {"content", "q"}},
        {{"role", "assistant"},
         {"content", base::Json::array({{{"type", "thinking"}, {"thinking", thinking}, {"signature", signature}},
                                         {{"type", "text"}, {"text", "answer"}}})}},
        {{"role", "user"}, {"content", "next"}},
    });
    auto req = parse_messages_request(base::to_json(body));
    ASSERT_TRUE(req);
    Route route;
    route.provider = "p";
    route.wire = hive::Wire::OpenaiResponses;
    route.base_url = "http://127.0.0.1:1";
    route.model = "gpt-x";
    base::Json out = to_responses_request(*req, route, "gpt-x");
    // Without this flag a request that lost the reasoning item would pass, because the loop would
    // then compare nothing.
    bool found = false;
    for (const auto& in : out["input"]) {
        if (in.value("type", "") == "reasoning") {
            // Compares serialized text, so member order counts as well as content: the item must
            // come back exactly as the upstream sent it, with the encrypted part untouched.
            EXPECT_EQ(base::to_json(in), item);
            found = true;
        }
    }
    EXPECT_TRUE(found) << base::to_json(out);
}

// The same arguments reach the translator three times: in pieces, in the arguments.done event and
// in the closed item. Only the pieces go out, with their cuts unchanged. The stop reason is
// tool_use although the completion lists an empty output, so it must also follow from the call
// already sent.
TEST(ResponsesStream, SingleCallSendsArgumentsExactlyOnce) {
    Lines got = run({
        kCreated,
        added_call(0, "fc_1", "call_1", "Read"),
        args_delta(0, "fc_1", "{\"pa"),
        args_delta(0, "fc_1", "th\":\"/w\""),
        args_delta(0, "fc_1", "}"),
        args_done(0, "fc_1", "{\"path\":\"/w\"}"),
        call_done(0, "fc_1", "call_1", "Read", "{\"path\":\"/w\"}"),
        completed(R"("status":"completed","output":[])"),
    });
    EXPECT_EQ(got, (Lines{"start resp_1 gpt-x 0/0/0/0/0", "tool call_1 Read", "json {\"pa", "json th\":\"/w\"", "json }",
                          "stop tool_use", "usage 0/0/0/0/0"}));
}

// After two pieces that already form the full text, a third delta repeats all of it. Appending it
// blindly would give {"cmd":"ls"}{"cmd":"ls"}, which is not valid JSON. The test looks at the
// assembled input, so the cuts of the pieces are left open.
TEST(ResponsesStream, RepeatedFinalDeltaIsNotSentTwice) {
    const char* args = "{\"cmd\":\"ls\"}";
    Lines got = run({
        kCreated, added_call(0, "fc_1", "call_1", "Bash"), args_delta(0, "fc_1", "{\"cmd\":"), args_delta(0, "fc_1", "\"ls\"}"),
        args_delta(0, "fc_1", args), args_done(0, "fc_1", args), call_done(0, "fc_1", "call_1", "Bash", args), completed(),
    });
    EXPECT_EQ(tool_inputs(got), (std::vector<std::string>{args}));
}

// The deltas stop at {"cmd":"l while the closed item reports {"cmd":"ls -la"}. What was already
// sent cannot be taken back, so just the missing tail, s -la"}, follows as a second fragment.
TEST(ResponsesStream, ShortArgumentsAreCompletedFromTheReportedOnes) {
    Lines got = run({
        kCreated, added_call(0, "fc_1", "call_1", "Bash"), args_delta(0, "fc_1", "{\"cmd\":\"l"),
        call_done(0, "fc_1", "call_1", "Bash", "{\"cmd\":\"ls -la\"}"), completed(),
    });
    EXPECT_EQ(got, (Lines{"start resp_1 gpt-x 0/0/0/0/0", "tool call_1 Bash", "json {\"cmd\":\"l", "json s -la\"}", "stop tool_use",
                          "usage 0/0/0/0/0"}));
}

// The stream breaks off after the delta, with neither a closing event nor a completion. The text
// received so far must still reach the client by the time run calls finish.
TEST(ResponsesStream, NothingReportedSendsTheHeldText) {
    Lines got = run({kCreated, added_call(0, "fc_1", "call_1", "T"), args_delta(0, "fc_1", "{\"a\":1}")});
    EXPECT_EQ(tool_inputs(got), (std::vector<std::string>{"{\"a\":1}"}));
}

// Fragments of two calls arrive mixed, but a client must get each call as one unbroken run. The
// second call is therefore recorded, even though its arguments.done comes before the first one's.
// Text that arrives after the first call has closed does not wait for it: "text between" precedes
// "tool call_2 B", whose fragments then keep their original cuts.
TEST(ResponsesStream, InterleavedCallsComeOutOneAfterTheOther) {
    Lines got = run({
        kCreated,
        added_call(1, "fc_1", "call_1", "A"),
        added_call(2, "fc_2", "call_2", "B"),
        args_delta(1, "fc_1", "{\"a\":"),
        args_delta(2, "fc_2", "{\"b\":"),
        args_delta(1, "fc_1", "1}"),
        args_delta(2, "fc_2", "2}"),
        args_done(2, "fc_2", "{\"b\":2}"),
        args_done(1, "fc_1", "{\"a\":1}"),
        call_done(1, "fc_1", "call_1", "A", "{\"a\":1}"),
        R"({"type":"response.output_text.delta","output_index":3,"delta":"between"})",
        call_done(2, "fc_2", "call_2", "B", "{\"b\":2}"),
        completed(),
    });
    EXPECT_EQ(got, (Lines{"start resp_1 gpt-x 0/0/0/0/0", "tool call_1 A", "json {\"a\":", "json 1}", "text between",
                          "tool call_2 B", "json {\"b\":", "json 2}", "stop tool_use", "usage 0/0/0/0/0"}));
}

// Output index decides the order, not arrival: index 4 is announced first yet comes out after
// index 2. An announcement alone must therefore send no tool line, or call_4 would already be out.
// Neither call has arguments, so there are no json lines.
TEST(ResponsesStream, CallsStillRecordedAreReplayedInOutputOrderAtTheEnd) {
    Lines got = run({
        kCreated,
        added_call(4, "fc_4", "call_4", "D"),
        added_call(2, "fc_2", "call_2", "B"),
        R"({"type":"response.completed","response":{"status":"completed"}})",
    });
    EXPECT_EQ(got, (Lines{"start resp_1 gpt-x 0/0/0/0/0", "tool call_2 B", "tool call_4 D", "stop tool_use", "usage 0/0/0/0/0"}));
    // Without a completion the stream ends with the replay alone.
    EXPECT_EQ(run({added_call(1, "fc_1", "call_1", "A"), args_delta(1, "fc_1", "{}")}), (Lines{"tool call_1 A", "json {}"}));
}

// An incomplete response maps max_output_tokens to max_tokens and content_filter to refusal, and
// falls back to max_tokens when no reason is given. A completed one gives tool_use if its output
// lists a function call, even when none was streamed, and end_turn otherwise, also when the
// response object is absent.
TEST(ResponsesStream, StopReasons) {
    struct Case {
        std::string end;
        const char* stop;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}}})", "max_tokens"},
             {R"({"type":"response.incomplete","response":{"status":"incomplete","incomplete_details":{"reason":"content_filter"}}})", "refusal"},
             {R"({"type":"response.incomplete","response":{"status":"incomplete"}})", "max_tokens"},
             {R"({"type":"response.completed","response":{"status":"completed","output":[{"type":"function_call"}]}})", "tool_use"},
             {R"({"type":"response.completed","response":{"status":"completed","output":[{"type":"message"}]}})", "end_turn"},
             {R"({"type":"response.completed"})", "end_turn"},
         }) {
        Lines got = run({c.end});
        // The two lines are stop and usage; there is no start because no created event was fed.
        // The assertion has to come before got[0] is read.
        ASSERT_EQ(got.size(), 2u) << c.end;
        EXPECT_EQ(got[0], std::string("stop ") + c.stop) << c.end;
    }
}

// The number after "error" is 400 for the type invalid_request_error and 0 in the table's other
// rows. A blank message is replaced by a fixed text. A completed event whose status is failed, or
// which carries an error, counts as an error and not as an ending. In every row the error is the
// only line: no stop or usage follows, even after finish.
TEST(ResponsesStream, Errors) {
    struct Case {
        std::string payload;
        const char* expect;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"type":"error","code":"rate_limit","message":"Slow down"})", "error 0 Slow down"},
             {R"({"type":"error","error":{"type":"invalid_request_error","message":"bad input"}})", "error 400 bad input"},
             {R"({"type":"error","message":"  "})", "error 0 the upstream reported an error"},
             {R"({"type":"response.failed","response":{"status":"failed","error":{"code":"server_error","message":"it broke"}}})", "error 0 it broke"},
             {R"({"type":"response.completed","response":{"status":"failed"}})", "error 0 the upstream response failed"},
             {R"({"type":"response.completed","response":{"status":"completed","error":{"message":"late"}}})", "error 0 late"},
         }) {
        EXPECT_EQ(run({c.payload}), (Lines{c.expect})) << c.payload;
    }
    // An error closes a live call first; a "[DONE]" is no event of this wire, a line that is not
    // JSON is an error (502) of its own.
    Lines got = run({added_call(0, "fc", "c", "T"), args_delta(0, "fc", "{\"a\":1}"), "[DONE]",
                     R"({"type":"error","message":"gone"})"});
    EXPECT_EQ(got, (Lines{"tool c T", "json {\"a\":1}", "error 0 gone"}));
    got = run({added_call(0, "fc", "c", "T"), args_delta(0, "fc", "{\"a\":1}"), "not json"});
    // Guards the iterator range and got[2] below.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 2), (Lines{"tool c T", "json {\"a\":1}"}));
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_TRUE(got[2].starts_with("error 502 the upstream sent an event that is not JSON: ")) << got[2];
}

// s is the streamed text, r the reported one. The streamed text wins if it is valid JSON by itself
// or if the report is blank; otherwise the report wins. So a doubled {"a":1}{"a":1} gives way to
// the report, {"a": 1 } keeps its own spacing, and a broken {"a" loses even to a report that is
// not JSON, but not to a single blank.
TEST(ResponsesStream, ChooseArguments) {
    struct Case {
        const char *s, *r, *expect;
    };
    for (Case c : {Case{"{\"a\":1}{\"a\":1}", "{\"a\":1}", "{\"a\":1}"}, Case{"{\"a\":1", "{\"a\":1}", "{\"a\":1}"},
                   Case{" {\"a\":1} ", "", " {\"a\":1} "}, Case{"{\"a\": 1 }", "{\"a\":1}", "{\"a\": 1 }"},
                   Case{"{\"a\"", "not json", "not json"}, Case{"{\"a\"", " ", "{\"a\""}}) {
        EXPECT_EQ(choose_arguments(c.s, c.r), c.expect) << c.s << " | " << c.r;
    }
}

// A reply that was not streamed is turned into the events a stream would have sent and then takes
// the same path through the translator, so both kinds obey one set of rules. The refusal part of
// the message leaves no line.
TEST(ResponsesStream, PlainReplyFollowsTheSameRoad) {
    base::Json reply = *base::parse_json(R"({"id":"resp_p","object":"response","model":"gpt-y","status":"completed","output":[
        {"type":"reasoning","id":"rs_1","summary":[{"type":"summary_text","text":"plan"}],"encrypted_content":"X"},
        {"type":"message","id":"m","role":"assistant","content":[{"type":"output_text","text":"Sure"},{"type":"refusal","refusal":"no"}]},
        {"type":"function_call","id":"fc_1","call_id":"call_1","name":"Read","arguments":"{\"path\":\"/w\"}","status":"completed"},
        {"type":"function_call","id":"fc_2","call_id":"call_2","name":"Ls","arguments":""}],
        "usage":{"input_tokens":50,"input_tokens_details":{"cached_tokens":10,"cache_write_tokens":5},"output_tokens":9}})");
    auto payloads = responses_reply_events(reply);
    // Event 0 is the start, 1 to 3 belong to the reasoning item and 4 is the text. The calls begin
    // at 5.
    ASSERT_EQ(payloads.size(), 10u);
    EXPECT_EQ(payloads[0], R"({"type":"response.created","response":{"id":"resp_p","model":"gpt-y"}})");
    EXPECT_EQ(payloads[4], R"({"type":"response.output_text.delta","output_index":1,"delta":"Sure"})");
    // The announced call has empty arguments although the reply already holds them; their text
    // follows later, as in a real stream.
    EXPECT_EQ(payloads[5], R"({"type":"response.output_item.added","output_index":2,"item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"Read","arguments":""}})");
    // Input is 50 - 10 cached - 5 written to the cache = 35. The second call has empty arguments
    // and yields a tool line without a json line.
    EXPECT_EQ(run(payloads), (Lines{"start resp_p gpt-y 0/0/0/0/0", "break", "think plan",
                                    R"(sig {"type":"reasoning","id":"rs_1","summary":[{"type":"summary_text","text":"plan"}],"encrypted_content":"X"})",
                                    "text Sure", "tool call_1 Read", "json {\"path\":\"/w\"}", "tool call_2 Ls", "stop tool_use",
                                    "usage 35/9/10/5/0"}));
    // The closing event's type follows the reply's status, so a cut-off reply reaches the
    // incomplete branch of the stop reasons.
    base::Json incomplete = {{"status", "incomplete"}, {"incomplete_details", {{"reason", "max_output_tokens"}}}};
    EXPECT_TRUE(responses_reply_events(incomplete).back().starts_with(R"({"type":"response.incomplete","response":{"status")"));
    // Even a null reply gives a full start and end. The three blanks in the start line stand
    // around an empty id and an empty model.
    EXPECT_EQ(run(responses_reply_events(base::Json())), (Lines{"start   0/0/0/0/0", "stop end_turn", "usage 0/0/0/0/0"}));
}

}  // namespace

namespace {

// However the upstream cuts the arguments, and whether or not it repeats them whole at the end,
// the client assembles them exactly once.
TEST(ResponsesStream, ArgumentsArriveOnceForEveryCut) {
    // The outer brace closes last, so no shorter prefix is complete JSON, and the nested array and
    // the blank give cuts inside different kinds of token.
    const std::string args = R"({"command":"ls -la","n":[1,2]})";
    // Runs from 1 to size - 1, so neither fragment is empty. With 30 characters that makes 29
    // cuts, each tried in four variants.
    for (std::size_t cut = 1; cut < args.size(); ++cut) {
        for (bool repeat : {false, true}) {
            for (bool done_event : {false, true}) {
                std::vector<std::string> p{kCreated, added_call(0, "fc", "call", "T"), args_delta(0, "fc", args.substr(0, cut)),
                                           args_delta(0, "fc", args.substr(cut))};
                if (repeat) p.push_back(args_delta(0, "fc", args));
                if (done_event) p.push_back(args_done(0, "fc", args));
                // The closed item always reports the full text, so each variant contains at least
                // one repetition that must not be sent again.
                p.push_back(call_done(0, "fc", "call", "T", args));
                p.push_back(completed());
                EXPECT_EQ(tool_inputs(run(p)), (std::vector<std::string>{args})) << cut << " " << repeat << " " << done_event;
            }
        }
    }
}

}  // namespace
