// The Anthropic event stream written for a streaming client: frame order, block indexes, the
// message start, tool input placeholders, errors, the closing frames and keep-alives.
#include <gtest/gtest.h>

#include "gateway/sse.hpp"
#include "gateway/tests/support/openai_events.hpp"

using namespace gateway;
using namespace gateway::testing;

namespace {

using Names = std::vector<std::string>;

// The names run parallel to the frames, so a test that has asserted the whole name list can then
// index frames by position without running past the end.
struct Encoded {
    std::vector<SseFrame> frames;
    Names names;
};

// Feeds the events to a fresh encoder and parses the text it wrote back into frames. With finish
// false the stream is left as the last event left it, so the block still open has no
// content_block_stop. The ids are tool ids the conversation has already used.
Encoded encode(std::vector<AnthropicEvent> events, bool finish = true, ToolIdSet ids = {}) {
    SseEncoder enc("default-model", std::move(ids));
    for (auto& e : events) sse_event(enc, std::move(e));
    if (finish) finish_sse(enc);
    Encoded out{parse_frames(enc.out), {}};
    out.names = frame_names(out.frames);
    return out;
}

TEST(SseEncoder, EmptyStreamStillFormsAMessage) {
    SseEncoder enc("default-model", {});
    // No event was sent, so finishing has to write the message_start itself before it can close
    // the message.
    finish_sse(enc);
    std::string text = enc.out;
    auto frames = parse_frames(text);
    ASSERT_EQ(frame_names(frames), (Names{"message_start", "message_delta", "message_stop"}));
    const base::Json& msg = frames[0].data["message"];
    EXPECT_TRUE(msg["id"].get<std::string>().starts_with("msg_"));
    EXPECT_EQ(msg["model"], "default-model");
    EXPECT_EQ(base::to_json(msg["content"]), "[]");
    EXPECT_TRUE(msg["stop_reason"].is_null());
    EXPECT_EQ(base::to_json(msg["usage"]),
              R"({"input_tokens":0,"output_tokens":0,"cache_read_input_tokens":0,"cache_creation_input_tokens":0})");
    // With no Stop event the reason falls back to end_turn, and the four counters are written even
    // when zero. The comparison is on text, so key order counts as well.
    EXPECT_EQ(base::to_json(frames[1].data),
              R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"input_tokens":0,"output_tokens":0,"cache_read_input_tokens":0,"cache_creation_input_tokens":0}})");
    EXPECT_EQ(base::to_json(frames[2].data), R"({"type":"message_stop"})");
    // Exact framing: event line, data line, blank line.
    EXPECT_TRUE(text.ends_with("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"));
}

TEST(SseEncoder, TextFirstGetsAMessageStartAndBlockZero) {
    // Both texts land in block 0: the second adds a delta and no new start. The stream isn't
    // finished, so no stop frame follows.
    auto out = encode({event::Text{"hi"}, event::Text{" there"}}, false);
    ASSERT_EQ(out.names, (Names{"message_start", "content_block_start", "content_block_delta", "content_block_delta"}));
    EXPECT_EQ(out.frames[0].data["message"]["model"], "default-model");
    EXPECT_EQ(base::to_json(out.frames[1].data), R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    EXPECT_EQ(base::to_json(out.frames[3].data), R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":" there"}})");
}

TEST(SseEncoder, LateMessageStartWritesNothingButItsUsageCounts) {
    Usage u;
    u.input_tokens = 12;
    u.cache_read_input_tokens = 3;
    Usage later;
    later.output_tokens = 5;
    later.thinking_tokens = 2;
    // The first text forces the message_start out, so the id and model that come afterwards have
    // no frame left to go into. The counts still add up: 12 input and 3 cached from the start
    // event, 5 output and 2 thinking from the update, all reported in the closing message_delta.
    auto out = encode({event::Text{"a"}, event::MessageStart{"chatcmpl-9", "up", u}, event::UsageUpdate{later},
                       event::Stop{StopReason::MaxTokens}});
    ASSERT_EQ(out.names, (Names{"message_start", "content_block_start", "content_block_delta", "content_block_stop",
                                "message_delta", "message_stop"}));
    EXPECT_EQ(base::to_json(out.frames[4].data),
              R"({"type":"message_delta","delta":{"stop_reason":"max_tokens","stop_sequence":null},"usage":{"input_tokens":12,"output_tokens":5,"cache_read_input_tokens":3,"cache_creation_input_tokens":0,"output_tokens_details":{"thinking_tokens":2}}})");
}

TEST(SseEncoder, BlocksAreNumberedInOrderOneOpenAtATime) {
    // A new kind of block, or another tool call, closes the one before it. The last two tools get
    // no input at all, so each is given a single "{}" delta to leave the client with parseable
    // JSON.
    auto out = encode({event::MessageStart{"chatcmpl-abc", "up-model", {}}, event::Thinking{"hm"}, event::Text{"a"},
                       event::ToolUse{"call_1", "Read"}, event::InputJson{"{\"p\":"}, event::InputJson{"1}"},
                       event::ToolUse{"call_2", "Grep"}, event::ToolUse{"", "Bash"}, event::Stop{StopReason::ToolUse}});
    Names expect{"message_start",
                 "content_block_start", "content_block_delta", "content_block_stop",                         // 0 thinking
                 "content_block_start", "content_block_delta", "content_block_stop",                         // 1 text
                 "content_block_start", "content_block_delta", "content_block_delta", "content_block_stop",  // 2 tool
                 "content_block_start", "content_block_delta", "content_block_stop",                         // 3 "{}"
                 "content_block_start", "content_block_delta", "content_block_stop",                         // 4 "{}"
                 "message_delta", "message_stop"};
    ASSERT_EQ(out.names, expect);
    const auto& m = out.frames[0].data["message"];
    // The chatcmpl- prefix is replaced by msg_ and more text follows the upstream id. Only the
    // leading part is checked.
    EXPECT_TRUE(m["id"].get<std::string>().starts_with("msg_abc_"));
    EXPECT_EQ(m["model"], "up-model");
    EXPECT_EQ(base::to_json(out.frames[1].data["content_block"]), R"({"type":"thinking","thinking":"","signature":""})");
    EXPECT_EQ(out.frames[4].data["index"], 1);
    EXPECT_EQ(base::to_json(out.frames[7].data),
              R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"call_1","name":"Read","input":{}}})");
    // Input pieces are passed on as they arrive, not joined: frame 8 carries the opening half of
    // the object and frame 9 carries "1}", which is not valid JSON by itself.
    EXPECT_EQ(out.frames[9].data["delta"]["partial_json"], "1}");
    EXPECT_EQ(base::to_json(out.frames[12].data),
              R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{}"}})");
    // The Bash call came with an empty id, so the encoder has to make one up; a client needs an id
    // to tie its tool result to the call.
    EXPECT_TRUE(out.frames[14].data["content_block"]["id"].get<std::string>().starts_with("toolu_"));
    EXPECT_EQ(out.frames[16].data["index"], 4);
    EXPECT_EQ(out.frames[17].data["delta"]["stop_reason"], "tool_use");
}

TEST(SseEncoder, ToolIdsNeverRepeatTheConversationsOrEachOther) {
    // The first call_1 is free and is kept. The second repeats an id from this stream, and call_2
    // is already in the conversation's set, so both are replaced, and by different ids.
    auto out = encode({event::ToolUse{"call_1", "A"}, event::ToolUse{"call_1", "B"}, event::ToolUse{"call_2", "C"}},
                      true, ToolIdSet{"call_2"});
    std::vector<std::string> ids;
    for (const auto& f : out.frames) {
        if (f.name == "content_block_start") ids.push_back(f.data["content_block"]["id"]);
    }
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], "call_1");
    EXPECT_NE(ids[1], "call_1");
    EXPECT_NE(ids[2], "call_2");
    EXPECT_NE(ids[1], ids[2]);
}

TEST(SseEncoder, EmptyPiecesAndStrayInputWriteNothing) {
    // Empty pieces open no block, and tool input is dropped while no tool block is open, so "x" is
    // the only delta. The tool block shows no "{}" either, since that placeholder is written when
    // a block closes and this stream is left open.
    auto out = encode({event::Text{""}, event::Thinking{""}, event::Text{"x"}, event::InputJson{"{\"a\":1}"},
                       event::ToolUse{"c", "T"}, event::InputJson{""}},
                      false);
    EXPECT_EQ(out.names, (Names{"message_start", "content_block_start", "content_block_delta", "content_block_stop",
                                "content_block_start"}));
}

TEST(SseEncoder, ThinkingBlocksSplitAtBreaksAndSignatures) {
    // The break puts "b" in block 1 instead of extending block 0. The signature is the last delta
    // of the block it signs, so "c" has to start block 2.
    auto out = encode({event::Thinking{"a"}, event::ThinkingBreak{}, event::Thinking{"b"}, event::Signature{"{\"id\":\"rs\"}"},
                       event::Thinking{"c"}},
                      false);
    Names expect{"message_start",
                 "content_block_start", "content_block_delta", "content_block_stop",
                 "content_block_start", "content_block_delta", "content_block_delta", "content_block_stop",
                 "content_block_start", "content_block_delta"};
    ASSERT_EQ(out.names, expect);
    // Frame 6 is the delta after "b". The expected value is built with signature_text, so this
    // checks that the encoder sends that function's result, not what the result looks like.
    EXPECT_EQ(base::to_json(out.frames[6].data["delta"]),
              R"({"type":"signature_delta","signature":")" + signature_text("{\"id\":\"rs\"}") + "\"}");
    EXPECT_EQ(out.frames[8].data["index"], 2);
}

TEST(SseEncoder, SignatureWithoutThinkingOpensItsOwnBlock) {
    // A text block can't carry a signature, so the text is closed and a thinking block opens with
    // the signature as its only delta. That block is then complete, and the later thinking goes to
    // block 2.
    auto out = encode({event::Text{"t"}, event::Signature{"p"}, event::Thinking{"after"}}, false);
    Names expect{"message_start", "content_block_start", "content_block_delta", "content_block_stop",
                 "content_block_start", "content_block_delta", "content_block_stop", "content_block_start",
                 "content_block_delta"};
    ASSERT_EQ(out.names, expect);
    EXPECT_EQ(out.frames[4].data["content_block"]["type"], "thinking");
    EXPECT_EQ(out.frames[5].data["delta"]["type"], "signature_delta");
    EXPECT_EQ(out.frames[7].data["index"], 2);
}

TEST(SseEncoder, ErrorEndsTheStreamWithoutClosingFrames) {
    struct Case {
        std::uint16_t status;
        const char* type;
    };
    for (Case c : {Case{0, "api_error"}, Case{502, "api_error"}, Case{529, "overloaded_error"}, Case{400, "invalid_request_error"},
                   Case{429, "rate_limit_error"}}) {
        // The helper still calls finish_sse after the error, and that must add nothing. The error
        // is the first event here, yet a message_start goes out ahead of it.
        auto out = encode({event::Error{"boom", c.status}});
        ASSERT_EQ(out.names, (Names{"message_start", "error"})) << c.status;
        EXPECT_EQ(base::to_json(out.frames[1].data), fmt::format(R"({{"type":"error","error":{{"type":"{}","message":"boom"}}}})", c.type));
    }
    // An error in the middle closes the open block first.
    auto mid = encode({event::Text{"partial"}, event::Error{"the upstream stream broke: reset", 502}});
    EXPECT_EQ(mid.names, (Names{"message_start", "content_block_start", "content_block_delta", "content_block_stop", "error"}));
}

TEST(SseEncoder, KeepaliveIsACommentBeforeTheStartThenPingsEveryFifteenSeconds) {
    base::FakeClock clock(1000);
    // The encoder reads its time from this clock, so time passes only where the test advances it.
    SseEncoder enc("m", {}, clock);
    sse_keepalive(enc);
    EXPECT_EQ(enc.out, ": keepalive\n\n");
    // Output piles up in the buffer until the caller takes it. Clearing it between calls lets each
    // comparison see the bytes of one call alone.
    enc.out.clear();
    sse_event(enc, event::MessageStart{});
    enc.out.clear();
    std::vector<std::string> kinds;
    for (int i = 0; i < 5; ++i) {
        sse_keepalive(enc);
        // Anything that is neither form is recorded as its raw text, so a failed comparison shows
        // what was written.
        kinds.push_back(enc.out == ": keepalive\n\n" ? "comment" : enc.out == "event: ping\ndata: {\"type\":\"ping\"}\n\n" ? "ping" : enc.out);
        enc.out.clear();
        clock.advance_ms(10000);
    }
    // At 0 s a ping, 10 s a comment, 20 s a ping (20 >= 15), 30 s a comment, 40 s a ping.
    EXPECT_EQ(kinds, (std::vector<std::string>{"ping", "comment", "ping", "comment", "ping"}));
    // The last ping was at 40 s and the loop's final advance already added 10000 ms. Another 4999
    // makes 14999 since that ping, one millisecond short of the next.
    clock.advance_ms(14999 - 10000);
    sse_keepalive(enc);
    EXPECT_EQ(enc.out, ": keepalive\n\n");
}

TEST(SseEncoder, SinkRoutesToCollectorForPlainClients) {
    SseEncoder enc("m", {});
    MessageCollector col;
    // The flag picks the sink: false sends the event to the collector and true to the encoder, and
    // the sink not picked must stay as it was.
    emit_event(false, enc, col, event::Text{"x"});
    EXPECT_TRUE(enc.out.empty());
    ASSERT_EQ(col.blocks.size(), 1u);
    emit_event(true, enc, col, event::Text{"y"});
    EXPECT_FALSE(enc.out.empty());
    EXPECT_EQ(col.blocks.size(), 1u);
}

}  // namespace

// Builds the expected frame through the JSON library and compares bytes, so the encoder's escaping
// must match the library's for quotes, control characters, multi-byte text and an embedded NUL.
TEST(SseEncoder, DeltaFramesAreTheCompactJsonOfTheirObject) {
    // The explicit length of 10 keeps the string whole; built from the bare literal it would end
    // at the NUL and leave only "nul".
    std::vector<std::string> texts = {"plain", "quote \" and \\ back", "lines\n\r\ttab", std::string("nul\0and\x01\x1f\x7f", 10),
                                      "é ü 漢字 🐝", "</script>", ""};
    for (const auto& text : texts) {
        for (int kind = 0; kind < 3; ++kind) {
            SseEncoder enc("m", {});
            sse_event(enc, event::MessageStart{"id", "m", {}});
            // Input needs an open tool block or it is dropped. Opening it before the offset is
            // taken keeps its start frame out of the compared text.
            if (kind == 2) sse_event(enc, event::ToolUse{"call_1", "Read"});
            std::size_t from = enc.out.size();
            if (kind == 0) sse_event(enc, event::Text{text});
            if (kind == 1) sse_event(enc, event::Thinking{text});
            if (kind == 2) sse_event(enc, event::InputJson{text});
            std::string got = enc.out.substr(from);
            // Text and thinking may still differ in what else they write, so the check looks only
            // for a delta type name.
            if (text.empty()) {
                EXPECT_TRUE(got.find("_delta\"") == std::string::npos) << "an empty delta sends nothing";
                continue;
            }
            const char* type = kind == 0 ? "text_delta" : kind == 1 ? "thinking_delta" : "input_json_delta";
            const char* field = kind == 0 ? "text" : kind == 1 ? "thinking" : "partial_json";
            // Keys are written in the order they are added, so type has to come first here and in
            // the outer object for the bytes to match.
            base::Json delta = base::Json::object();
            delta["type"] = type;
            delta[field] = text;
            base::Json d = base::Json::object();
            d["type"] = "content_block_delta";
            d["index"] = 0;
            d["delta"] = delta;
            std::string want = "event: content_block_delta\ndata: " + base::to_json(d) + "\n\n";
            // For text and thinking the new output also holds the block's start frame, so only its
            // end is compared.
            EXPECT_TRUE(got.ends_with(want)) << type << ": " << got << "\nwant: " << want;
        }
    }
}
