// POST /v1/messages on the OpenAI wires: in-process against a scripted provider (keep-alives, a
// client that hangs up, a stream that breaks, the max_tokens retry), and end to end through the
// real `bees gateway` for both wires, streaming and plain, upstream streamed and upstream plain.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "gateway/openai_proxy.hpp"
#include "gateway/tests/support/gateway_process.hpp"
#include "gateway/tests/support/mock_upstream.hpp"
#include "gateway/tests/support/net.hpp"
#include "gateway/tests/support/openai_events.hpp"
#include "base/json.hpp"
#include "platform/system.hpp"

using namespace gateway;
using namespace gateway::testing;
using namespace std::chrono_literals;

namespace {

using Names = std::vector<std::string>;

// Also used for payloads that are not JSON, such as [DONE] and the garbage lines of the failure
// cases.
std::string chunk(std::string_view json) { return data_event(json); }

// ---- fixture streams -------------------------------------------------------------------------

std::vector<std::string> chat_tools_stream() {
    // The first delta has empty content and must not open a text block, so reasoning becomes block
    // 0, text block 1 and the call block 2. The arguments are cut in the middle of the JSON. Usage
    // comes after finish_reason in a chunk without choices, so the closing message_delta has to
    // wait for it. Of the 1000 prompt tokens 800 were cache hits, which leaves 200 as
    // input_tokens.
    return {
        chunk(R"({"id":"chatcmpl-42","model":"up-chat","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})"),
        chunk(R"({"id":"chatcmpl-42","choices":[{"index":0,"delta":{"reasoning_content":"Look first."}}]})"),
        chunk(R"({"id":"chatcmpl-42","choices":[{"index":0,"delta":{"content":"Reading."}}]})"),
        chunk(R"({"id":"chatcmpl-42","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_r","type":"function","function":{"name":"Read","arguments":""}}]}}]})"),
        chunk(R"({"id":"chatcmpl-42","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"file_path\":"}}]}}]})"),
        chunk(R"({"id":"chatcmpl-42","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"/w/a\"}"}}]}}]})"),
        chunk(R"({"id":"chatcmpl-42","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})"),
        chunk(R"({"id":"chatcmpl-42","choices":[],"usage":{"prompt_tokens":1000,"completion_tokens":50,"prompt_cache_hit_tokens":800,"prompt_cache_miss_tokens":200,"completion_tokens_details":{"reasoning_tokens":20}}})"),
        chunk("[DONE]"),
    };
}

// The opening tag is split as "<thi" and "nk>", so a reader has to hold back a possible tag start
// instead of passing it on as text. The blank lines after the closing tag belong to neither part:
// the result is thinking "hmm" and text "Hi". Usage shares the chunk with finish_reason here,
// unlike in chat_tools_stream.
std::vector<std::string> chat_think_stream() {
    return {
        chunk(R"({"id":"c2","choices":[{"index":0,"delta":{"content":"<thi"}}]})"),
        chunk(R"({"id":"c2","choices":[{"index":0,"delta":{"content":"nk>hmm"}}]})"),
        chunk(R"({"id":"c2","choices":[{"index":0,"delta":{"content":"</think>\n\nHi"}}]})"),
        chunk(R"({"id":"c2","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":2}})"),
        chunk("[DONE]"),
    };
}

// A whole reply instead of a stream, with text and two calls. Its prompt_tokens include the cached
// ones, so 30 with 10 cached must become 20 input tokens and 10 read from cache.
const char* kChatPlain = R"({"id":"chatcmpl-p","object":"chat.completion","model":"up-chat","choices":[{"index":0,"message":{"role":"assistant","content":"Two calls.","tool_calls":[{"id":"call_a","type":"function","function":{"name":"Glob","arguments":"{\"pattern\":\"*.md\"}"}},{"id":"call_b","type":"function","function":{"name":"Grep","arguments":"{\"q\":\"x\"}"}}]},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":30,"completion_tokens":12,"prompt_tokens_details":{"cached_tokens":10}}})";

// The finished item carries another id than the rs_first announced when it was added. The stream
// test expects the signature to hold rs_first, so the id seen first has to win.
const char* kReasoningItem = R"({"id":"rs_changed","type":"reasoning","summary":[{"type":"summary_text","text":"Plan."}],"encrypted_content":"gAAAAB-secret"})";

// The call's arguments come as two fragments, then once more in full as a third delta, and again
// in both done events. Only the first two may reach the client, or the joined JSON would be
// doubled. Cached tokens are part of input_tokens: 500 with 300 cached gives 200.
std::vector<std::string> responses_full_stream() {
    return {
        chunk(R"({"type":"response.created","response":{"id":"resp_77","model":"up-resp","status":"in_progress"}})"),
        "event: response.output_item.added\n" + chunk(R"({"type":"response.output_item.added","output_index":0,"item":{"type":"reasoning","id":"rs_first","summary":[]}})"),
        chunk(R"({"type":"response.reasoning_summary_text.delta","output_index":0,"delta":"Pl"})"),
        chunk(R"({"type":"response.reasoning_summary_text.delta","output_index":0,"delta":"an."})"),
        chunk(fmt::format(R"({{"type":"response.output_item.done","output_index":0,"item":{}}})", kReasoningItem)),
        chunk(R"({"type":"response.output_item.added","output_index":1,"item":{"type":"message","id":"msg_1"}})"),
        chunk(R"({"type":"response.output_text.delta","output_index":1,"delta":"On it"})"),
        chunk(R"({"type":"response.output_item.added","output_index":2,"item":{"type":"function_call","id":"fc_1","call_id":"call_9","name":"Bash","arguments":""}})"),
        chunk(R"({"type":"response.function_call_arguments.delta","item_id":"fc_1","output_index":2,"delta":"{\"command\":"})"),
        chunk(R"({"type":"response.function_call_arguments.delta","item_id":"fc_1","output_index":2,"delta":"\"ls\"}"})"),
        chunk(R"({"type":"response.function_call_arguments.delta","item_id":"fc_1","output_index":2,"delta":"{\"command\":\"ls\"}"})"),
        chunk(R"({"type":"response.function_call_arguments.done","item_id":"fc_1","output_index":2,"arguments":"{\"command\":\"ls\"}"})"),
        chunk(R"({"type":"response.output_item.done","output_index":2,"item":{"type":"function_call","id":"fc_1","call_id":"call_9","name":"Bash","arguments":"{\"command\":\"ls\"}","status":"completed"}})"),
        chunk(R"({"type":"response.completed","response":{"id":"resp_77","status":"completed","usage":{"input_tokens":500,"input_tokens_details":{"cached_tokens":300},"output_tokens":40,"output_tokens_details":{"reasoning_tokens":25}}}})"),
    };
}

// The status says just "completed", so the tool_use stop reason must be derived from the function
// call in the output.
const char* kResponsesPlain = R"({"id":"resp_p","object":"response","model":"up-resp","status":"completed","output":[{"type":"message","id":"m","role":"assistant","content":[{"type":"output_text","text":"Done."}]},{"type":"function_call","id":"fc_2","call_id":"call_2","name":"Write","arguments":"{\"path\":\"/w/x\"}"}],"usage":{"input_tokens":80,"output_tokens":6}})";

// A chunked reply cut inside a chunk: the provider's connection drops in the middle of an event.
MockReply broken_stream(std::string first_event) {
    MockReply r;
    r.head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    // A proper chunk: its size in hex, the event, and the line end. The client is therefore sure
    // to get this event before the break.
    r.pieces.push_back({0ms, fmt::format("{:x}\r\n{}\r\n", first_event.size(), first_event)});
    // Announces hex 200, which is 512 bytes, and sends only a few dozen. The word "lost" sits in
    // an unfinished event and must not reach the client.
    r.pieces.push_back({20ms, "200\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"lost"});
    return r;
}

// Finds the test case by searching the raw body, which works for both wires since the user text
// survives either translation. From "case:chat-tools please" it takes "chat-tools": the five
// characters of the marker are skipped and the space ends the name. Without a marker it returns an
// empty string, which leads scripted() to its last reply.
std::string case_of(const RecordedRequest& r) {
    auto at = r.body.find("case:");
    if (at == std::string::npos) return "";
    std::size_t end = at + 5;
    while (end < r.body.size() && (std::isalnum(static_cast<unsigned char>(r.body[end])) || r.body[end] == '-')) ++end;
    return r.body.substr(at + 5, end - at - 5);
}

MockReply sse_reply(std::vector<std::string> events, std::chrono::milliseconds delay = 0ms) {
    return MockReply::sse(std::move(events), delay);
}

// The reply depends on the request body alone and not on how many requests came before, so one
// mock can serve many tests in any order. A retry is told apart from the first attempt by the
// token limit it carries. Names not listed get the "default" stream at the end, in Chat
// Completions form.
MockReply scripted(const RecordedRequest& r, std::size_t) {
    std::string c = case_of(r);
    if (c == "chat-tools") return sse_reply(chat_tools_stream());
    if (c == "chat-think") return sse_reply(chat_think_stream());
    if (c == "chat-plain") return MockReply::json(200, kChatPlain, {{"Content-Type", "application/json; charset=utf-8"}});
    // The error comes after a 200 and some content, so it can no longer become a status for a
    // streaming client. Its code 429 decides the error type. The [DONE] behind it must not turn
    // the failed answer into a finished one.
    if (c == "chat-error") {
        return sse_reply({chunk(R"({"id":"e","choices":[{"index":0,"delta":{"content":"par"}}]})"),
                          chunk(R"({"error":{"message":"Rate limit reached","code":429}})"), chunk("[DONE]")});
    }
    if (c == "broken") return broken_stream(chunk(R"({"id":"b","choices":[{"index":0,"delta":{"content":"first"}}]})"));
    // 400 events 15 ms apart last about six seconds, long enough for a client to leave while the
    // provider is still sending.
    if (c == "slow") {
        std::vector<std::string> many;
        for (int i = 0; i < 400; ++i) many.push_back(chunk(R"({"choices":[{"index":0,"delta":{"content":"tick "}}]})"));
        return sse_reply(std::move(many), 15ms);
    }
    if (c == "overflow") {
        // Refuses only the size request_body() asks for by default, under each name the field may
        // have on the wire. Any lower limit passes, so a retry that did lower it gets an answer.
        if (r.body.find("\"max_tokens\":64000") != std::string::npos || r.body.find("\"max_completion_tokens\":64000") != std::string::npos ||
            r.body.find("\"max_output_tokens\":64000") != std::string::npos) {
            return MockReply::json(400, R"({"error":{"message":"This model's maximum context length is 131072 tokens. However, you requested 164000 tokens (100000 in the messages, 64000 in the completion)."}})",
                                   {{"Content-Type", "application/json"}});
        }
        // The reply has to match the wire the request came in on, and the path is what tells them
        // apart here.
        if (r.target.ends_with("/responses")) {
            return sse_reply({chunk(R"({"type":"response.created","response":{"id":"resp_o"}})"),
                              chunk(R"({"type":"response.output_text.delta","output_index":0,"delta":"fits"})"),
                              chunk(R"({"type":"response.completed","response":{"status":"completed"}})")});
        }
        return sse_reply({chunk(R"({"choices":[{"index":0,"delta":{"content":"fits"},"finish_reason":"stop"}]})"), chunk("[DONE]")});
    }
    // Refuses at any size, even the one its own message suggests. That makes it the case that
    // would loop if the proxy retried more than once.
    if (c == "always-400") {
        return MockReply::json(400, R"({"error":{"message":"max_tokens must be at most 16384, got 32000"}})", {{"Content-Type", "application/json"}});
    }
    if (c == "rate") return MockReply::json(429, R"({"error":{"message":"slow"}})", {{"Retry-After", "3"}});
    // Both calls open in one chunk, and the next chunk finishes call 1 before call 0. Fragments
    // must be sorted by index: call_x gets {"p": and "a"}, call_y gets {"q" and :"b"}. Joined in
    // order of arrival they would not parse.
    if (c == "chat-parallel") {
        return sse_reply({
            chunk(R"({"id":"par","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_x","function":{"name":"Read","arguments":"{\"p\":"}},{"index":1,"id":"call_y","function":{"name":"Grep","arguments":"{\"q\""}}]}}]})"),
            chunk(R"({"id":"par","choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"function":{"arguments":":\"b\"}"}},{"index":0,"function":{"arguments":"\"a\"}"}}]}}]})"),
            chunk(R"({"id":"par","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})"),
            chunk("[DONE]"),
        });
    }
    // The second call is finished first, while the client must still see the calls in the order
    // they were opened. The output indexes start at 1, so they cannot be passed on as block
    // indexes, which start at 0.
    if (c == "resp-interleaved") {
        return sse_reply({
            chunk(R"({"type":"response.created","response":{"id":"resp_il","model":"up-resp"}})"),
            chunk(R"({"type":"response.output_item.added","output_index":1,"item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"Read","arguments":""}})"),
            chunk(R"({"type":"response.output_item.added","output_index":2,"item":{"type":"function_call","id":"fc_2","call_id":"call_2","name":"Grep","arguments":""}})"),
            chunk(R"({"type":"response.function_call_arguments.delta","item_id":"fc_1","output_index":1,"delta":"{\"p\":"})"),
            chunk(R"({"type":"response.function_call_arguments.delta","item_id":"fc_2","output_index":2,"delta":"{\"q\":"})"),
            chunk(R"({"type":"response.function_call_arguments.delta","item_id":"fc_2","output_index":2,"delta":"\"b\"}"})"),
            chunk(R"({"type":"response.function_call_arguments.delta","item_id":"fc_1","output_index":1,"delta":"\"a\"}"})"),
            chunk(R"({"type":"response.output_item.done","output_index":2,"item":{"type":"function_call","id":"fc_2","call_id":"call_2","name":"Grep","arguments":"{\"q\":\"b\"}"}})"),
            chunk(R"({"type":"response.output_item.done","output_index":1,"item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"Read","arguments":"{\"p\":\"a\"}"}})"),
            chunk(R"({"type":"response.completed","response":{"status":"completed","usage":{"input_tokens":9,"output_tokens":8}}})"),
        });
    }
    if (c == "resp-full") return sse_reply(responses_full_stream());
    if (c == "resp-plain") return MockReply::json(200, kResponsesPlain, {{"Content-Type", "application/json"}});
    // One script for two reasons an answer stops early. The tests expect max_output_tokens to
    // become the stop reason max_tokens, and content_filter to become refusal.
    if (c == "resp-incomplete" || c == "resp-filter") {
        std::string reason = c == "resp-filter" ? "content_filter" : "max_output_tokens";
        return sse_reply({chunk(R"({"type":"response.created","response":{"id":"resp_i","model":"up-resp"}})"),
                          chunk(R"({"type":"response.output_text.delta","output_index":0,"delta":"cut"})"),
                          chunk(fmt::format(R"({{"type":"response.incomplete","response":{{"status":"incomplete","incomplete_details":{{"reason":"{}"}},"usage":{{"input_tokens":3,"output_tokens":4}}}}}})", reason))});
    }
    // The response is announced before it fails, and there is no content. A streaming client gets
    // message_start and then the error, a plain one a 502.
    if (c == "resp-failed") {
        return sse_reply({chunk(R"({"type":"response.created","response":{"id":"resp_f"}})"),
                          chunk(R"({"type":"response.failed","response":{"status":"failed","error":{"code":"server_error","message":"The model crashed"}}})")});
    }
    // The error is the very first event, with no response.created ahead of it. The streaming
    // client is still sent a message_start first.
    if (c == "resp-error") {
        return sse_reply({chunk(R"({"type":"error","error":{"type":"invalid_request_error","message":"Unsupported parameter"}})")});
    }
    return sse_reply({chunk(R"({"choices":[{"index":0,"delta":{"content":"default"},"finish_reason":"stop"}]})"), chunk("[DONE]")});
}

// The space after the case name is what ends it for case_of(). The default limit of 64000 is the
// size the overflow case refuses, and nullopt leaves the field out altogether, which is not the
// same as sending 0.
std::string request_body(std::string_view c, bool stream, std::optional<std::uint64_t> max_tokens = 64000) {
    base::Json body = base::Json::object();
    body["model"] = "claude-sonnet-4";
    if (max_tokens) body["max_tokens"] = *max_tokens;
    body["stream"] = stream;
    body["messages"] = base::Json::array({{{"role", "user"}, {"content", fmt::format("case:{} please", c)}}});
    return base::to_json(body);
}

// ---- in-process runs of the proxy over a socket pair -----------------------------------------

struct Outcome {
    // What proxy_openai returned, which can differ from the status line in raw. After a hang-up it
    // is 499 although the client had already received a 200.
    std::uint16_t status = 0;
    std::string raw;
};

// Reader threads are detached and may outlive a test (one blocked on a stalled provider): like
// the gateway's own, the shared state they use stays for the life of the process.
std::vector<std::unique_ptr<ServeState>>& kept_states() {
    // A pointer that is never deleted, so no destructor runs at process exit while a detached
    // thread may still be reading. The states are held by unique_ptr so that the references
    // InProcess keeps stay valid when the vector grows.
    static auto* states = new std::vector<std::unique_ptr<ServeState>>();
    return *states;
}

// Calls proxy_openai directly, without a gateway process, which gives the tests its return value
// and lets them set the keep-alive interval and the clock. One object can run several requests in
// a row on the same state.
class InProcess {
public:
    // The state is created inside kept_states() and only referenced here, so it outlives this
    // object. The key comes from a fixed function, so no key file is needed. The route's model is
    // set apart from the claude-sonnet-4 that request_body() names.
    InProcess(const std::string& base_url, hive::Wire wire) : st_(*kept_states().emplace_back(std::make_unique<ServeState>())) {
        st_.route.provider = "mock";
        st_.route.wire = wire;
        st_.route.base_url = base_url;
        st_.route.model = "up-model";
        st_.key_source = [] { return base::Result<std::string>("sk-test"); };
        st_.agent = std::make_unique<Agent>(AgentSettings{});
    }

    // Runs the proxy on one end; `client` reads the other and may close it early.
    Outcome run(const std::string& body, const OpenaiProxyOptions& opts,
                const std::function<std::string(int)>& client = {}) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // Handed over as if already parsed, so these runs skip the gateway's own reading of HTTP
        // and carry no headers.
        HttpRequest req{"POST", "/v1/messages", {}, body, "HTTP/1.1"};
        Outcome out;
        // The proxy needs its own thread because it writes while this one reads. Closing its end
        // when it returns is what lets read_until_close() finish.
        std::thread server([&] {
            out.status = proxy_openai(st_, req, fds[0], opts);
            ::close(fds[0]);
        });
        // A client callback decides for itself how much to read. Without one, everything is read
        // until the proxy closes, for at most 20 seconds.
        if (client) {
            out.raw = client(fds[1]);
        } else {
            out.raw = read_until_close(fds[1], 20s);
        }
        ::close(fds[1]);
        // The reading end is closed before the join, so a proxy that is still writing gets an
        // error instead of waiting on a full buffer. The join must come before the return, because
        // the thread writes out.status.
        server.join();
        return out;
    }

private:
    ServeState& st_;
};

// Drops trailing line ends and then keeps what follows the last newline: from "note\n{}\r\n" it
// returns "{}". The result points into the argument, which has to outlive it.
std::string_view trim_line(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    auto nl = s.rfind('\n');
    return nl == std::string_view::npos ? s : s.substr(nl + 1);
}

// A reply that cannot be parsed becomes an empty body, so the caller's frame checks fail instead
// of dereferencing nothing.
std::string stream_body(const std::string& raw) {
    auto reply = parse_reply(raw);
    return reply ? reply->body : std::string();
}

TEST(OpenaiProxyInProcess, KeepalivesWhileTheProviderIsSilent) {
    MockReply r = MockReply::sse({chunk(R"({"id":"k","choices":[{"index":0,"delta":{"role":"assistant"}}]})"),
                                  chunk(R"({"choices":[{"index":0,"delta":{"content":"late"},"finish_reason":"stop"}]})"),
                                  chunk("[DONE]")},
                                 400ms);
    MockUpstream mock(r);
    // The events are 400 ms apart and the keep-alive interval is 20 ms, so there is room for about
    // twenty in each gap. The checks ask for one at least, which leaves slack for a slow machine.
    InProcess p(mock.base_url(), hive::Wire::OpenaiChat);
    base::FakeClock clock;
    OpenaiProxyOptions opts{.keepalive_ms = 20, .clock = &clock};

    Outcome streamed = p.run(request_body("x", true), opts);
    EXPECT_EQ(streamed.status, 200);
    auto frames = parse_frames(stream_body(streamed.raw));
    auto names = frame_names(frames);
    auto start = std::find(names.begin(), names.end(), "message_start");
    // Has to stop the test here: the code below builds a range from start + 1, which is invalid
    // when start is the end.
    ASSERT_NE(start, names.end()) << streamed.raw;
    // Before the message starts only comments; after it one ping (the clock stands still), then comments.
    for (auto it = names.begin(); it != start; ++it) EXPECT_EQ(*it, ":");
    EXPECT_GE(start - names.begin(), 1);
    auto after_start = std::vector<std::string>(start + 1, names.end());
    EXPECT_EQ(std::count(after_start.begin(), after_start.end(), "ping"), 1);
    // The comments go on although the fake clock is never advanced, so it holds back the pings but
    // not the keep-alives.
    EXPECT_GE(std::count(after_start.begin(), after_start.end(), ":"), 1);
    EXPECT_EQ(names.back(), "message_stop");
    for (const auto& f : frames) {
        if (f.name == ":") {
            EXPECT_EQ(f.data, ": keepalive");
        }
        if (f.name == "ping") {
            EXPECT_EQ(base::to_json(f.data), R"({"type":"ping"})");
        }
    }

    // A plain client gets nothing but the message.
    Outcome plain = p.run(request_body("x", false), opts);
    auto reply = parse_reply(plain.raw);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // Keep-alive bytes ahead of the message or inside it would make this parse, or the one of the
    // reply head, fail.
    auto msg = base::parse_json(reply->body);
    ASSERT_TRUE(msg) << reply->body;
    EXPECT_EQ((*msg)["content"][0]["text"], "late");
}

TEST(OpenaiProxyInProcess, ClientThatHangsUpGets499) {
    // One event and then silence on an open connection. The hang-up therefore has to be noticed
    // while nothing arrives from the provider.
    MockReply r = MockReply::sse({chunk(R"({"id":"h","choices":[{"index":0,"delta":{"content":"one"}}]})")});
    r.pieces.pop_back();  // no end chunk: the provider stays silent and the connection open
    r.stall = true;
    MockUpstream mock(r);
    InProcess p(mock.base_url(), hive::Wire::OpenaiChat);
    OpenaiProxyOptions opts{.keepalive_ms = 20};
    Outcome out = p.run(request_body("x", true), opts, [](int fd) {
        // Waiting for the first text makes sure the reply has begun, so the hang-up falls in the
        // middle of a stream. Shutting down both directions ends it for the proxy at once, before
        // run() closes the descriptor.
        std::string got = read_until(fd, "text_delta", 10s);
        ::shutdown(fd, SHUT_RDWR);
        return got;
    });
    EXPECT_NE(out.raw.find("\"text\":\"one\""), std::string::npos);
    // The 499 is the proxy's return value, kept for the caller. The client's own copy of the reply
    // began with a 200.
    EXPECT_EQ(out.status, 499);
}

TEST(OpenaiProxyInProcess, BrokenStream) {
    MockUpstream mock(&scripted);
    InProcess p(mock.base_url(), hive::Wire::OpenaiChat);
    OpenaiProxyOptions opts;

    Outcome streamed = p.run(request_body("broken", true), opts);
    EXPECT_EQ(streamed.status, 200);
    auto frames = parse_frames(stream_body(streamed.raw));
    // The 200 has already gone out, so the break can only be reported as an event. The open text
    // block is closed first, and there is neither a message_delta nor a message_stop that would
    // make the answer look finished.
    ASSERT_EQ(frame_names(frames), (Names{"message_start", "content_block_start", "content_block_delta", "content_block_stop", "error"}))
        << streamed.raw;
    EXPECT_EQ(frames[2].data["delta"]["text"], "first");
    EXPECT_EQ(frames[4].data["error"]["type"], "api_error");
    EXPECT_TRUE(frames[4].data["error"]["message"].get<std::string>().starts_with("the upstream stream broke: "));
    // The last chunk of the client's reply is still sent. The upstream broke off inside a chunk,
    // but the client gets a complete HTTP body that ends with the error.
    EXPECT_TRUE(streamed.raw.ends_with("0\r\n\r\n"));

    // The plain client has been sent nothing when the stream breaks, so the same failure becomes a
    // 502, and the partial text "first" is dropped.
    Outcome plain = p.run(request_body("broken", false), opts);
    EXPECT_EQ(plain.status, 502);
    auto reply = parse_reply(plain.raw);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 502);
    auto err = base::parse_json(reply->body);
    ASSERT_TRUE(err);
    EXPECT_EQ((*err)["error"]["type"], "api_error");
    EXPECT_TRUE((*err)["error"]["message"].get<std::string>().starts_with("the upstream stream broke: "));
}

// A 200 the gateway cannot read is a failure with its reason, never an empty finished answer.
TEST(OpenaiProxyInProcess, UnreadableSuccessIsABadGateway) {
    // The length is given because the data holds zero bytes, and a string built from the bare
    // pointer would end at the first of them.
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\xae\x05\x00", 14);
    struct Case {
        std::string name;
        hive::Wire wire;
        MockReply reply;
        // Compared as a prefix, since what follows it is detail from the parser or the reply.
        std::string reason;
    };
    const auto chat = hive::Wire::OpenaiChat;
    const auto resp = hive::Wire::OpenaiResponses;
    // The messages name the media type without its parameters: "text/html; charset=utf-8" is
    // reported as (text/html). Valid JSON is not enough either, as an object without choices or
    // output, or an array, is refused as well. In the two stream cases a good event comes first,
    // so the reply to a streaming client has already begun when the bad one arrives.
    std::vector<Case> cases{
        {"html page", chat, MockReply::json(200, "<html><body>Bad gateway</body></html>", {{"Content-Type", "text/html"}}), "the upstream reply (text/html) is not JSON: "},
        {"html page", resp, MockReply::json(200, "<html>proxy</html>", {{"Content-Type", "text/html; charset=utf-8"}}), "the upstream reply (text/html) is not JSON: "},
        {"gzip nobody asked for", chat, MockReply::json(200, gzip, {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}}), "the upstream reply (application/json) is not JSON: "},
        {"empty object", chat, MockReply::json(200, "{}", {{"Content-Type", "application/json"}}), "the upstream reply holds no choices"},
        {"no choices", chat, MockReply::json(200, R"({"id":"c","choices":[]})", {{"Content-Type", "application/json"}}), "the upstream reply holds no choices"},
        {"empty object", resp, MockReply::json(200, "{}", {{"Content-Type", "application/json"}}), "the upstream reply holds no output"},
        {"an array", resp, MockReply::json(200, "[1]", {{"Content-Type", "application/json"}}), "the upstream reply is not a JSON object"},
        {"stream line not JSON", chat,
         MockReply::sse({chunk(R"({"id":"s","choices":[{"index":0,"delta":{"content":"par"}}]})"), chunk("<html>oops</html>"),
                         chunk(R"({"choices":[{"index":0,"delta":{"content":"after"},"finish_reason":"stop"}]})"), chunk("[DONE]")}),
         "the upstream sent an event that is not JSON: "},
        {"stream line not JSON", resp,
         MockReply::sse({chunk(R"({"type":"response.created","response":{"id":"r"}})"), chunk("not json"),
                         chunk(R"({"type":"response.completed","response":{"status":"completed"}})")}),
         "the upstream sent an event that is not JSON: "},
    };
    for (const Case& c : cases) {
        // Some names occur once for each wire, so the trace needs both to identify a case.
        SCOPED_TRACE(c.name + (c.wire == chat ? " (chat)" : " (responses)"));
        MockUpstream mock(c.reply);
        InProcess p(mock.base_url(), c.wire);
        // Read from the mock's own reply head. It decides which of the two outcomes a streaming
        // client should see below.
        const bool in_stream = c.reply.head.find("event-stream") != std::string::npos;

        // Collecting the message first means a plain client gets the 502 in every case, even when
        // part of the text had already arrived.
        Outcome plain = p.run(request_body("x", false), {});
        EXPECT_EQ(plain.status, 502);
        auto reply = parse_reply(plain.raw);
        ASSERT_TRUE(reply) << plain.raw;
        EXPECT_EQ(reply->status, 502);
        auto err = base::parse_json(reply->body);
        ASSERT_TRUE(err) << reply->body;
        EXPECT_EQ((*err)["error"]["type"], "api_error");
        EXPECT_TRUE((*err)["error"]["message"].get<std::string>().starts_with(c.reason)) << reply->body;

        Outcome streamed = p.run(request_body("x", true), {});
        if (!in_stream) {
            // Nothing was sent yet, so a streaming client is answered with the status as well.
            EXPECT_EQ(streamed.status, 502);
            auto r = parse_reply(streamed.raw);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 502);
            continue;
        }
        // The first event was readable, so the 200 is out and the failure has to travel inside the
        // stream.
        EXPECT_EQ(streamed.status, 200);
        auto frames = parse_frames(stream_body(streamed.raw));
        auto names = frame_names(frames);
        ASSERT_FALSE(names.empty()) << streamed.raw;
        // The error is the last word: no content after it, and no message_stop.
        EXPECT_EQ(names.back(), "error") << streamed.raw;
        EXPECT_EQ(std::count(names.begin(), names.end(), "message_stop"), 0);
        // In the chat case the script goes on with good content after the broken line. None of it
        // may follow the error.
        EXPECT_EQ(streamed.raw.find("after"), std::string::npos);
        EXPECT_TRUE(frames.back().data["error"]["message"].get<std::string>().starts_with(c.reason)) << streamed.raw;
    }
}

TEST(OpenaiProxyInProcess, FailuresBeforeTheReply) {
    MockUpstream mock(&scripted);
    InProcess p(mock.base_url(), hive::Wire::OpenaiChat);
    struct Case {
        std::string body;
        int status;
        std::string message_start;
        // The expected Retry-After header. An empty value means the header must be absent, not
        // that it goes unchecked.
        std::optional<std::string> retry_after;
    };
    for (const Case& c : std::vector<Case>{
             {"{not json", 400, "invalid request: ", std::nullopt},
             {request_body("rate", true), 429, "slow", "3"},
             {request_body("always-400", false, 32000), 400, "max_tokens must be at most 16384", std::nullopt},
         }) {
        // One mock serves all the cases, so requests are counted as a difference.
        std::size_t before = mock.request_count();
        Outcome out = p.run(c.body, {});
        EXPECT_EQ(out.status, c.status) << c.body;
        auto reply = parse_reply(out.raw);
        ASSERT_TRUE(reply) << out.raw;
        EXPECT_EQ(reply->status, c.status);
        auto err = base::parse_json(reply->body);
        ASSERT_TRUE(err);
        EXPECT_TRUE((*err)["error"]["message"].get<std::string>().starts_with(c.message_start)) << reply->body;
        EXPECT_EQ(reply->header("retry-after"), c.retry_after);
        // Picks out the last case: the malformed body has no quote in second place, and the rate
        // case expects 429.
        if (c.status == 400 && c.body.front() == '{' && c.body[1] == '"') {
            // The hint names 16384 < 32000: one retry at that size, then the second 400 is answered.
            EXPECT_EQ(mock.request_count() - before, 2u);
            auto second = base::parse_json(mock.requests().back().body);
            ASSERT_TRUE(second);
            EXPECT_EQ((*second).value("max_tokens", 0), 16384);
        }
    }
    // A connection to this port is expected to fail, so no reply ever starts and even a streaming
    // client gets a real 502. The message names the host without the port.
    InProcess gone("http://127.0.0.1:1", hive::Wire::OpenaiResponses);
    Outcome out = gone.run(request_body("x", true), {});
    EXPECT_EQ(out.status, 502);
    auto reply = parse_reply(out.raw);
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("cannot reach 127.0.0.1: "), std::string::npos) << reply->body;
}

TEST(OpenaiProxyInProcess, RetriesOnceWithTheRoomAnOverflowLeaves) {
    MockUpstream mock(&scripted);
    for (hive::Wire wire : {hive::Wire::OpenaiChat, hive::Wire::OpenaiResponses}) {
        InProcess p(mock.base_url(), wire);
        std::size_t before = mock.request_count();
        // The script refuses 64000 and says that the context holds 131072 tokens with 100000 taken
        // by the messages. The room left is 131072 - 100000 = 31072, which the second request must
        // ask for. The client sees only the 200 that follows.
        Outcome out = p.run(request_body("overflow", false), {});
        ASSERT_EQ(mock.request_count() - before, 2u);
        auto second = base::parse_json(mock.requests().back().body);
        ASSERT_TRUE(second);
        // The two wires name the limit differently, and the retry has to lower the field its own
        // wire uses.
        std::string_view field = wire == hive::Wire::OpenaiChat ? "max_tokens" : "max_output_tokens";
        EXPECT_EQ((*second).value(std::string(field), 0), 31072) << mock.requests().back().body;
        EXPECT_EQ(out.status, 200);
    }
    // Without max_tokens there is nothing to lower: the 400 is answered at once.
    InProcess p(mock.base_url(), hive::Wire::OpenaiChat);
    std::size_t before = mock.request_count();
    Outcome out = p.run(request_body("always-400", false, std::nullopt), {});
    // The refusal does suggest 16384, but the request set no limit that could be lowered to it.
    EXPECT_EQ(out.status, 400);
    EXPECT_EQ(mock.request_count() - before, 1u);
}

TEST(OpenaiProxy, MaxTokensHint) {
    struct Case {
        const char* text;
        // The limit that was just refused. A hint has to be below it, or the retry would gain
        // nothing.
        std::uint64_t current;
        std::optional<std::uint64_t> want;
    };
    // The largest number below the current limit wins: for 9000, the list 8192, 1000, 4096 gives
    // 8192. With 16000 neither 32000 nor 16384 is below it, so there is no hint. Values as small
    // as 100 and 512 are passed over, and so is a number too long for 64 bits, which leaves 2048.
    // The text has to name a token field, in upper or lower case, so "the output limit is 4096"
    // gives nothing.
    for (Case c : std::vector<Case>{
             {"max_tokens: 32000 is too large, at most 16384 allowed", 32000, 16384},
             {"max_tokens: 32000 is too large, at most 16384 allowed", 16000, std::nullopt},
             {"MAX_OUTPUT_TOKENS must be <= 8192 (1000, 4096)", 9000, 8192},
             {"max_completion_tokens is too big: 100, 512", 600, std::nullopt},
             {"the output limit is 4096", 8000, std::nullopt},
             {"max_tokens too big: 99999999999999999999999 and 2048", 4096, 2048},
             // An overflow message belongs to the room rule.
             {"max_tokens: maximum context length is 131072 tokens. However (100000 in the messages, 64000 in the completion)", 64000, std::nullopt},
         }) {
        EXPECT_EQ(max_tokens_hint(c.text, c.current), c.want) << c.text << " " << c.current;
    }
}

// ---- the real gateway process ----------------------------------------------------------------

class OpenaiGateway : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one mock and two gateways. They look up
    // their own upstream request as the last one recorded, and so must check it before sending
    // another.
    static void SetUpTestSuite() {
        mock_ = new MockUpstream(&scripted);
        home_ = new GatewayHome();
        // The extra slashes are deliberate: the first stream test expects the path
        // /v1/chat/completions, so they have to be trimmed before the endpoint is added.
        home_->write_config({ProviderSpec{.id = "chat", .wire = "openai_chat", .base_url = mock_->base_url() + "/v1///", .model = "up-chat"},
                             ProviderSpec{.id = "resp", .wire = "openai_responses", .base_url = mock_->base_url() + "/v1", .model = "up-resp"}});
        // Different keys for the two providers let the tests see in the authorization header that
        // each gateway sends its own.
        home_->write_key("chat", "sk-chat");
        home_->write_key("resp", "sk-resp");
        chat_ = new GatewayProcess(*home_, "chat");
        resp_ = new GatewayProcess(*home_, "resp");
        ASSERT_TRUE(chat_->started()) << chat_->log_text();
        ASSERT_TRUE(resp_->started()) << resp_->log_text();
    }
    // The gateways go first, because they use the home and the mock that are deleted after them.
    static void TearDownTestSuite() {
        delete chat_;
        delete resp_;
        delete home_;
        delete mock_;
    }

    static HttpReply post(GatewayProcess& gw, const std::string& body) {
        auto reply = parse_reply(exchange_open(gw.port(), authed_request("POST", "/v1/messages", gw.token(), body)));
        // EXPECT and not ASSERT, since the fatal form needs a function that returns void. A reply
        // that cannot be parsed is recorded as a failure and replaced by an empty one.
        EXPECT_TRUE(reply);
        return reply.value_or(HttpReply{});
    }
    // Demands a 200 even for the cases that fail upstream, because in those the error comes as a
    // frame after the stream has begun.
    static std::vector<SseFrame> stream(GatewayProcess& gw, std::string_view c) {
        HttpReply r = post(gw, request_body(c, true));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), "text/event-stream");
        return parse_frames(r.body);
    }
    // The expected status is a parameter, as a plain client learns of an upstream failure from the
    // status. The body has to be JSON either way.
    static base::Json plain(GatewayProcess& gw, std::string_view c, int status = 200) {
        HttpReply r = post(gw, request_body(c, false));
        EXPECT_EQ(r.status, status) << r.body;
        auto doc = base::parse_json(r.body);
        EXPECT_TRUE(doc) << r.body;
        return doc.value_or(base::Json());
    }

    // Static because SetUpTestSuite() runs before any test object exists. They stay null until
    // then.
    static MockUpstream* mock_;
    static GatewayHome* home_;
    static GatewayProcess* chat_;
    static GatewayProcess* resp_;
};

MockUpstream* OpenaiGateway::mock_ = nullptr;
GatewayHome* OpenaiGateway::home_ = nullptr;
GatewayProcess* OpenaiGateway::chat_ = nullptr;
GatewayProcess* OpenaiGateway::resp_ = nullptr;

// The message a client assembles from the stream, in the shape of a plain reply.
base::Json assemble(const std::vector<SseFrame>& frames) {
    base::Json msg;
    // Holds the JSON text of each tool input while its pieces arrive. Every block gets an entry,
    // text and thinking included, so that a frame's index fits both this list and the content
    // array.
    std::vector<std::string> inputs;
    for (const auto& f : frames) {
        if (f.name == "message_start") msg = f.data["message"];
        if (f.name == "content_block_start") {
            // Blocks are appended in the order they start, while deltas address them by index.
            // This relies on the indexes counting up from 0 without gaps.
            msg["content"].push_back(f.data["content_block"]);
            inputs.emplace_back();
        }
        if (f.name == "content_block_delta") {
            auto& block = msg["content"][f.data["index"].get<std::size_t>()];
            const auto& d = f.data["delta"];
            if (d["type"] == "text_delta") block["text"] = block["text"].get<std::string>() + d["text"].get<std::string>();
            if (d["type"] == "thinking_delta") block["thinking"] = block["thinking"].get<std::string>() + d["thinking"].get<std::string>();
            // A signature arrives whole and is set, whereas text and thinking are appended piece
            // by piece.
            if (d["type"] == "signature_delta") block["signature"] = d["signature"];
            if (d["type"] == "input_json_delta") inputs[f.data["index"].get<std::size_t>()] += d["partial_json"].get<std::string>();
        }
        if (f.name == "content_block_stop") {
            std::size_t i = f.data["index"];
            if (msg["content"][i]["type"] == "tool_use") {
                // The pieces are valid JSON only once joined, so parsing waits for the end of the
                // block. Input that does not parse becomes a marker string, which differs from any
                // expected object and shows up in the comparison.
                auto input = base::parse_json(inputs[i]);
                msg["content"][i]["input"] = input ? *input : base::Json("<bad input>");
            }
        }
        if (f.name == "message_delta") {
            msg["stop_reason"] = f.data["delta"]["stop_reason"];
            // Replaces the usage from message_start, since the final counts come with this frame.
            msg["usage"] = f.data["usage"];
        }
    }
    return msg;
}

// Ids differ between two replies; everything else must match.
base::Json without_ids(base::Json m) {
    // Works on its own copy, so callers can go on checking the ids of the original. The message id
    // is removed, while a block's id is replaced by a marker: a block that lacks one in just one
    // of the two replies still makes them differ.
    m.erase("id");
    for (auto& b : m["content"]) {
        if (b.contains("id")) b["id"] = "<id>";
    }
    return m;
}

TEST_F(OpenaiGateway, ChatStreamWithReasoningTextAndToolCall) {
    auto frames = stream(*chat_, "chat-tools");
    // Must be fatal, because the checks below index into the frames by position.
    ASSERT_EQ(frame_names(frames), (Names{"message_start", "content_block_start", "content_block_delta", "content_block_stop",
                                          "content_block_start", "content_block_delta", "content_block_stop",
                                          "content_block_start", "content_block_delta", "content_block_delta", "content_block_stop",
                                          "message_delta", "message_stop"}));
    const auto& m = frames[0].data["message"];
    // The middle part comes from the provider's id, chatcmpl-42, with its prefix replaced. What
    // follows differs from reply to reply.
    EXPECT_TRUE(m["id"].get<std::string>().starts_with("msg_42_"));
    EXPECT_EQ(m["model"], "up-chat");
    // Compared as text, so the order of the keys is checked along with their values.
    EXPECT_EQ(base::to_json(frames[1].data), R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"","signature":""}})");
    EXPECT_EQ(base::to_json(frames[2].data), R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Look first."}})");
    EXPECT_EQ(base::to_json(frames[5].data), R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Reading."}})");
    EXPECT_EQ(base::to_json(frames[7].data), R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"call_r","name":"Read","input":{}}})");
    EXPECT_EQ(frames[8].data["delta"]["partial_json"], "{\"file_path\":");
    EXPECT_EQ(frames[9].data["delta"]["partial_json"], "\"/w/a\"}");
    // The provider counted 1000 prompt tokens, 800 from cache and 200 not. These must be reported
    // apart, as 200 input and 800 cache read tokens, and the 20 reasoning tokens stay part of the
    // 50 for output.
    EXPECT_EQ(base::to_json(frames[11].data),
              R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"input_tokens":200,"output_tokens":50,"cache_read_input_tokens":800,"cache_creation_input_tokens":0,"output_tokens_details":{"thinking_tokens":20}}})");

    // Read before the plain request below, which would become the last one recorded.
    auto r = mock_->requests().back();
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.header("accept"), "text/event-stream");
    EXPECT_EQ(r.header("authorization"), "Bearer sk-chat");
    auto sent = base::parse_json(r.body);
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["model"], "up-chat");
    EXPECT_EQ((*sent)["stream"], true);

    // The plain client gets the same message, collected.
    base::Json collected = plain(*chat_, "chat-tools");
    // Joins the streamed frames and compares them with the collected reply, so both ways out of
    // the gateway must agree on content, stop reason and usage.
    EXPECT_EQ(base::to_json(without_ids(collected)), base::to_json(without_ids(assemble(frames))));
    EXPECT_EQ(base::to_json(collected["content"][2]), R"({"type":"tool_use","id":"call_r","name":"Read","input":{"file_path":"/w/a"}})");
    EXPECT_EQ(collected["stop_reason"], "tool_use");
}

TEST_F(OpenaiGateway, ChatInlineThinkSplitAcrossChunks) {
    auto frames = stream(*chat_, "chat-think");
    base::Json msg = assemble(frames);
    // The split tag shows up in neither block, and the line breaks between the tag and "Hi" are
    // gone.
    EXPECT_EQ(base::to_json(msg["content"]), R"([{"type":"thinking","thinking":"hmm","signature":""},{"type":"text","text":"Hi"}])");
    EXPECT_EQ(msg["stop_reason"], "end_turn");
    EXPECT_EQ(base::to_json(without_ids(plain(*chat_, "chat-think"))), base::to_json(without_ids(msg)));
}

TEST_F(OpenaiGateway, ChatPlainUpstreamReply) {
    auto frames = stream(*chat_, "chat-plain");
    // The provider sent one JSON document, and a streaming client still gets a full event
    // sequence, with a single delta for each block since there were no pieces to pass on.
    ASSERT_EQ(frame_names(frames), (Names{"message_start", "content_block_start", "content_block_delta", "content_block_stop",
                                          "content_block_start", "content_block_delta", "content_block_stop",
                                          "content_block_start", "content_block_delta", "content_block_stop",
                                          "message_delta", "message_stop"}));
    base::Json msg = assemble(frames);
    EXPECT_EQ(base::to_json(msg["content"]),
              R"([{"type":"text","text":"Two calls."},{"type":"tool_use","id":"call_a","name":"Glob","input":{"pattern":"*.md"}},{"type":"tool_use","id":"call_b","name":"Grep","input":{"q":"x"}}])");
    // 30 prompt tokens less 10 cached gives 20. The upstream reported no reasoning tokens, so the
    // details field is left out and not sent as 0.
    EXPECT_EQ(base::to_json(msg["usage"]), R"({"input_tokens":20,"output_tokens":12,"cache_read_input_tokens":10,"cache_creation_input_tokens":0})");
    base::Json collected = plain(*chat_, "chat-plain");
    EXPECT_EQ(base::to_json(without_ids(collected)), base::to_json(without_ids(msg)));
    EXPECT_TRUE(collected["id"].get<std::string>().starts_with("msg_p_"));
}

TEST_F(OpenaiGateway, ErrorInsideTheStream) {
    auto frames = stream(*chat_, "chat-error");
    ASSERT_EQ(frame_names(frames), (Names{"message_start", "content_block_start", "content_block_delta", "content_block_stop", "error"}));
    EXPECT_EQ(base::to_json(frames[4].data), R"({"type":"error","error":{"type":"rate_limit_error","message":"Rate limit reached"}})");
    // The same failure with nothing sent yet: the code 429 from inside the upstream's 200 stream
    // becomes the real status.
    base::Json err = plain(*chat_, "chat-error", 429);
    EXPECT_EQ(base::to_json(err), R"({"type":"error","error":{"type":"rate_limit_error","message":"Rate limit reached"}})");

    auto failed = stream(*resp_, "resp-failed");
    ASSERT_EQ(frame_names(failed), (Names{"message_start", "error"}));
    // The provider's server_error turns into api_error with its message kept, and for a plain
    // client into a 502.
    EXPECT_EQ(base::to_json(failed[1].data), R"({"type":"error","error":{"type":"api_error","message":"The model crashed"}})");
    EXPECT_EQ(base::to_json(plain(*resp_, "resp-failed", 502)), R"({"type":"error","error":{"type":"api_error","message":"The model crashed"}})");
    auto error = stream(*resp_, "resp-error");
    ASSERT_EQ(frame_names(error), (Names{"message_start", "error"}));
    EXPECT_EQ(error[1].data["error"]["type"], "invalid_request_error");
    // The returned document is not needed, as plain() itself checks the status and that the body
    // is JSON.
    plain(*resp_, "resp-error", 400);
}

TEST_F(OpenaiGateway, ResponsesStreamWithReasoningTextAndCall) {
    auto frames = stream(*resp_, "resp-full");
    // The first block has three deltas: two of thinking text and then the signature. The call has
    // two, although the provider sent three.
    ASSERT_EQ(frame_names(frames), (Names{"message_start",
                                          "content_block_start", "content_block_delta", "content_block_delta", "content_block_delta", "content_block_stop",
                                          "content_block_start", "content_block_delta", "content_block_stop",
                                          "content_block_start", "content_block_delta", "content_block_delta", "content_block_stop",
                                          "message_delta", "message_stop"}));
    EXPECT_TRUE(frames[0].data["message"]["id"].get<std::string>().starts_with("msg_77_"));
    EXPECT_EQ(frames[0].data["message"]["model"], "up-resp");
    EXPECT_EQ(frames[4].data["delta"]["type"], "signature_delta");
    std::string sig = frames[4].data["delta"]["signature"];
    // The signature encodes the provider's whole reasoning item, encrypted content included. The
    // item inside carries the id rs_first from its announcement and not the changed one from the
    // final event.
    EXPECT_EQ(sig, signature_text(R"({"id":"rs_first","type":"reasoning","summary":[{"type":"summary_text","text":"Plan."}],"encrypted_content":"gAAAAB-secret"})"));
    // The client sees call_9, the call_id, and not the item's own id fc_1. That is the id a tool
    // result has to refer to.
    EXPECT_EQ(base::to_json(frames[9].data), R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"call_9","name":"Bash","input":{}}})");
    // The repeated final delta is held back and the arguments arrive exactly once.
    EXPECT_EQ(frames[10].data["delta"]["partial_json"].get<std::string>() + frames[11].data["delta"]["partial_json"].get<std::string>(),
              "{\"command\":\"ls\"}");
    // 500 input tokens less 300 cached gives 200. Of the 40 output tokens, 25 were spent on
    // reasoning.
    EXPECT_EQ(base::to_json(frames[13].data),
              R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"input_tokens":200,"output_tokens":40,"cache_read_input_tokens":300,"cache_creation_input_tokens":0,"output_tokens_details":{"thinking_tokens":25}}})");
    auto r = mock_->requests().back();
    EXPECT_EQ(r.target, "/v1/responses");
    EXPECT_EQ(r.header("accept"), "text/event-stream");
    EXPECT_EQ(r.header("authorization"), "Bearer sk-resp");

    base::Json collected = plain(*resp_, "resp-full");
    EXPECT_EQ(base::to_json(without_ids(collected)), base::to_json(without_ids(assemble(frames))));
    EXPECT_EQ(collected["content"][0]["signature"], sig);
}

TEST_F(OpenaiGateway, InterleavedCallsArriveOneCompleteBlockAfterAnother) {
    // The order is that of the calls' opening, whichever of them finished first.
    const char* want = R"([{"type":"tool_use","id":"call_x","name":"Read","input":{"p":"a"}},{"type":"tool_use","id":"call_y","name":"Grep","input":{"q":"b"}}])";
    auto frames = stream(*chat_, "chat-parallel");
    // The first call is passed on as it arrives, in two deltas. The second is held back until the
    // first block is closed, so its two fragments come out joined in one.
    ASSERT_EQ(frame_names(frames), (Names{"message_start", "content_block_start", "content_block_delta", "content_block_delta",
                                          "content_block_stop", "content_block_start", "content_block_delta", "content_block_stop",
                                          "message_delta", "message_stop"}));
    EXPECT_EQ(base::to_json(assemble(frames)["content"]), want);
    EXPECT_EQ(base::to_json(plain(*chat_, "chat-parallel")["content"]), want);

    const char* want_resp = R"([{"type":"tool_use","id":"call_1","name":"Read","input":{"p":"a"}},{"type":"tool_use","id":"call_2","name":"Grep","input":{"q":"b"}}])";
    auto rframes = stream(*resp_, "resp-interleaved");
    base::Json rmsg = assemble(rframes);
    // Here the first fragment of each call arrives before either is finished, and fc_2 is done
    // before fc_1. The blocks must still come as call_1 and then call_2, each with its own
    // arguments.
    EXPECT_EQ(base::to_json(rmsg["content"]), want_resp);
    EXPECT_EQ(rmsg["stop_reason"], "tool_use");
    EXPECT_EQ(base::to_json(plain(*resp_, "resp-interleaved")["content"]), want_resp);
}

TEST_F(OpenaiGateway, ResponsesPlainUpstreamReply) {
    // The streaming client is served from a single JSON document here, as in the chat case. The
    // plain request at the end must give the same message.
    base::Json msg = assemble(stream(*resp_, "resp-plain"));
    EXPECT_EQ(base::to_json(msg["content"]),
              R"([{"type":"text","text":"Done."},{"type":"tool_use","id":"call_2","name":"Write","input":{"path":"/w/x"}}])");
    EXPECT_EQ(msg["stop_reason"], "tool_use");
    EXPECT_EQ(msg["model"], "up-resp");
    EXPECT_EQ(base::to_json(without_ids(plain(*resp_, "resp-plain"))), base::to_json(without_ids(msg)));
}

TEST_F(OpenaiGateway, ResponsesIncomplete) {
    // Both replies carry the same text and usage, so the stop reason can only come from the reason
    // inside incomplete_details.
    for (auto [c, stop] : {std::pair{"resp-incomplete", "max_tokens"}, std::pair{"resp-filter", "refusal"}}) {
        base::Json msg = assemble(stream(*resp_, c));
        EXPECT_EQ(msg["stop_reason"], stop) << c;
        EXPECT_EQ(base::to_json(msg["usage"]), R"({"input_tokens":3,"output_tokens":4,"cache_read_input_tokens":0,"cache_creation_input_tokens":0})");
        EXPECT_EQ(plain(*resp_, c)["stop_reason"], stop) << c;
    }
}

TEST_F(OpenaiGateway, ClientThatHangsUpIsLoggedAs499) {
    // Works on a raw socket because post() reads the reply to its end, while this client has to
    // leave in the middle.
    int fd = connect_loopback(chat_->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_bytes(fd, authed_request("POST", "/v1/messages", chat_->token(), request_body("slow", true))));
    // The first text proves that the stream is running. The script would go on for about six
    // seconds, so the close falls well before its end.
    std::string got = read_until(fd, "text_delta", 10s);
    EXPECT_NE(got.find("tick"), std::string::npos);
    ::close(fd);
    std::string log;
    // The line is written only after the gateway has noticed the closed connection, so the log is
    // polled, for about ten seconds at most.
    for (int i = 0; i < 200; ++i) {
        log = chat_->log_text();
        if (log.find("POST /v1/messages 499 ") != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(log.find("POST /v1/messages 499 "), std::string::npos) << log;
    // The gateway goes on serving.
    EXPECT_EQ(assemble(stream(*chat_, "chat-think"))["stop_reason"], "end_turn");
}

TEST_F(OpenaiGateway, MaxOutputCapsTheRequest) {
    // Needs a gateway of its own, as the shared ones have no cap in their config. The mock is
    // still the shared one.
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "capped", .wire = "openai_chat", .base_url = mock_->base_url(), .model = "up-chat", .max_output = 8000}});
    home.write_key("capped", "sk");
    GatewayProcess gw(home, "capped");
    ASSERT_TRUE(gw.started()) << gw.log_text();
    plain(gw, "x");
    auto sent = base::parse_json(mock_->requests().back().body);
    ASSERT_TRUE(sent);
    // The client asked for 64000, so the value sent upstream is the provider's cap of 8000.
    EXPECT_EQ((*sent).value("max_tokens", 0), 8000) << mock_->requests().back().body;
}

}  // namespace

namespace {

// `bees fly` on an OpenAI-wire provider: the fake `claude` asks the leased gateway for one message,
// which the gateway answers from the provider's Chat Completions stream.
TEST(OpenaiFlight, FliesThroughTheGateway) {
    MockUpstream mock(&scripted);
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "chat", .wire = "openai_chat", .base_url = mock.base_url() + "/v1", .model = "up-chat"}},
                      "chat");
    home.write_key("chat", "sk-chat");
    std::filesystem::path root = home.home() / "world";
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "claude" / "modes");
    // Copied under the name claude into a folder that comes first on the child's PATH, so that
    // `bees fly` finds this script instead of an installed program. It has to be executable for
    // that.
    std::filesystem::copy_file(NB_SOURCE_DIR "/bees/tests/support/fake_claude.sh", root / "bin" / "claude");
    std::filesystem::permissions(root / "bin" / "claude", std::filesystem::perms::owner_all);
    {
        // Both streams are temporaries, closed at the end of their statement, so the files are
        // complete before the child starts.
        std::ofstream(root / "claude" / "modes" / "a") << "gateway";
        std::ofstream(root / "brief.md") << "say hi\n";
    }
    const char* path = std::getenv("PATH");
    // HOME and the hive lie inside the test's own folder, and the system-wide git config is
    // ignored, so settings on this machine do not affect the run. The author and committer come
    // from the environment because git refuses to commit without an identity.
    auto env = home.child_env({{"HOME", root.string()},
                               {"BEES_HIVE", (root / "hive").string()},
                               {"FAKE_CLAUDE_DIR", (root / "claude").string()},
                               {"PATH", (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                               {"GIT_CONFIG_NOSYSTEM", "1"},
                               {"GIT_AUTHOR_NAME", "T"},
                               {"GIT_AUTHOR_EMAIL", "t@example.com"},
                               {"GIT_COMMITTER_NAME", "T"},
                               {"GIT_COMMITTER_EMAIL", "t@example.com"}});
    // Sets up a repository with one commit and flies from inside it. With set -e a failing git
    // step ends the script at once. The exec replaces the shell with bees, so the status collected
    // below is that of the flight.
    std::string script = fmt::format(
        "set -e; mkdir -p '{0}/repo'; cd '{0}/repo'; git init -q -b main; echo x > README.md; git add README.md; "
        "git commit -q -m first; exec '{1}' fly a '{0}/brief.md'",
        root.string(), bees_program().string());
    std::filesystem::path log = root / "fly.log";
    auto child = spawn_process("/bin/sh", {"-c", script}, env, log);
    ASSERT_TRUE(child) << child.error().message();
    std::optional<platform::ExitStatus> status;
    // Polls for about 60 seconds at most, so a flight that hangs fails the test instead of
    // blocking it.
    for (int i = 0; i < 1200 && !status; ++i) {
        // The outer check is for an error from the call, the inner one for a process that has
        // already exited. Until both hold the loop sleeps and tries again.
        if (auto s = child->try_wait(); s && *s) status = **s;
        else std::this_thread::sleep_for(50ms);
    }
    // The gateway started for the flight runs on after it and has to be stopped here, before the
    // assertions, which could leave the test early.
    if (auto s = read_state(home.gateway_dir())) ::kill(static_cast<pid_t>(s->pid), SIGTERM);
    std::ifstream logf(log);
    std::string log_text((std::istreambuf_iterator<char>(logf)), {});
    // If the wait ran out, status is empty and does not equal the default either, so one check
    // covers both a timeout and a bad exit.
    ASSERT_EQ(status, platform::ExitStatus{}) << log_text;
    std::ifstream replyf(root / "claude" / "runs" / "a.1.reply");
    std::string reply((std::istreambuf_iterator<char>(replyf)), {});
    auto msg = base::parse_json(reply);
    ASSERT_TRUE(msg) << reply << "\n" << log_text;
    EXPECT_EQ((*msg)["type"], "message");
    // The brief names no case, so the mock answers with its fallback stream, whose text is
    // "default".
    EXPECT_EQ(base::to_json((*msg)["content"]), R"([{"type":"text","text":"default"}])");
    EXPECT_EQ((*msg)["stop_reason"], "end_turn");
    ASSERT_GE(mock.request_count(), 1u);
    // The path shows that the message went upstream on the chat wire, so the gateway did translate
    // it.
    EXPECT_EQ(mock.requests().back().target, "/v1/chat/completions");
}

}  // namespace

namespace {

// The streamed replies read by the Anthropic SDK's own stream parser build the same message as
// the plain replies. Runs only where node and the SDK are installed in the check's folder.
TEST(OpenaiSdkConformance, StreamedAndPlainRepliesAgree) {
    const std::filesystem::path dir = NB_SOURCE_DIR "/gateway/tests/support/openai_sdk_check";
    auto node = platform::find_on_path("node");
    if (!node || !std::filesystem::exists(dir / "node_modules" / "@anthropic-ai" / "sdk")) {
        GTEST_SKIP() << "needs node and `npm install` in " << dir.string();
    }
    MockUpstream mock(&scripted);
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "chat", .wire = "openai_chat", .base_url = mock.base_url(), .model = "up-chat"},
                       ProviderSpec{.id = "resp", .wire = "openai_responses", .base_url = mock.base_url(), .model = "up-resp"}});
    home.write_key("chat", "sk");
    home.write_key("resp", "sk");
    GatewayProcess chat(home, "chat"), resp(home, "resp");
    ASSERT_TRUE(chat.started() && resp.started());
    // Gives every run an output file of its own.
    int n = 0;
    for (auto [gw, c] : std::vector<std::pair<GatewayProcess*, const char*>>{
             {&chat, "chat-tools"}, {&chat, "chat-think"}, {&chat, "chat-plain"}, {&resp, "resp-full"},
             {&resp, "resp-plain"}, {&resp, "resp-incomplete"}}) {
        // A small max_tokens: the SDK asks for streaming above its own long-request threshold.
        base::Json body = *base::parse_json(request_body(c, false, 1024));
        // One run of the script reports both a streamed and a plain reply, so the body must not
        // settle on one of them.
        body.erase("stream");
        std::filesystem::path out = home.home() / fmt::format("sdk-{}.out", n++);
        auto child = spawn_process(*node, {(dir / "check.mjs").string(), fmt::format("http://127.0.0.1:{}", gw->port()), gw->token(),
                                           base::to_json(body)},
                                   home.child_env(), out);
        ASSERT_TRUE(child) << child.error().message();
        auto status = child->wait();
        ASSERT_TRUE(status) << status.error().message();
        std::ifstream f(out);
        std::string text((std::istreambuf_iterator<char>(f)), {});
        ASSERT_EQ(*status, platform::ExitStatus{}) << text;
        // Only the last line of the output is taken as the result, so anything printed before it
        // does no harm. If the parse fails, the whole text is shown.
        auto doc = base::parse_json(trim_line(text));
        ASSERT_TRUE(doc) << text;
        // Checked first and fatally, because a streamed result that is an error has no message to
        // compare.
        ASSERT_FALSE((*doc)["streamed"].contains("error")) << c << ": " << text;
        // Compared as unordered JSON: the SDK builds its objects in its own key order.
        (*doc)["streamed"].erase("parsed_output");  // the SDK's own addition
        auto streamed = nlohmann::json::parse(base::to_json(without_ids((*doc)["streamed"])));
        auto plain = nlohmann::json::parse(base::to_json(without_ids((*doc)["plain"])));
        EXPECT_EQ(streamed, plain) << c;
        // Two empty messages would agree as well, so the comparison means something only when
        // there is content.
        EXPECT_FALSE((*doc)["plain"]["content"].empty()) << c;
    }
}

}  // namespace
