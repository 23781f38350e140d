// Chat Completions chunks and plain replies into Anthropic events: message start, reasoning,
// think tags split out of the answer, live and held-back tool calls, stop reasons and usage.
#include <gtest/gtest.h>

#include "gateway/chat_stream.hpp"
#include "gateway/tests/support/openai_events.hpp"

using namespace gateway;
using namespace gateway::testing;

namespace {

using Lines = std::vector<std::string>;

Lines run(const std::vector<std::string>& payloads, bool finish = true) {
    ChatTranslator t;
    EventLog log;
    auto sink = log.sink();
    for (const auto& p : payloads) t.feed(p, sink);
    if (finish) t.finish(sink);
    return log.lines();
}

Lines run_merged(const std::vector<std::string>& payloads) {
    ChatTranslator t;
    EventLog log;
    auto sink = log.sink();
    for (const auto& p : payloads) t.feed(p, sink);
    t.finish(sink);
    return log.merged();
}

std::string content_chunk(std::string_view text) {
    base::Json c = base::Json::object();
    c["choices"] = base::Json::array({base::Json{{"index", 0}, {"delta", {{"content", text}}}}});
    return base::to_json(c);
}

TEST(ChatStream, RoleContentStopUsageDone) {
    Lines got = run({
        R"({"id":"chatcmpl-1","model":"up-m","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})",
        R"({"id":"chatcmpl-1","choices":[{"index":0,"delta":{"content":"Hel"}}]})",
        R"({"id":"other","model":"x","choices":[{"index":0,"delta":{"content":"lo"}}]})",
        R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
        R"({"choices":[],"usage":{"prompt_tokens":100,"completion_tokens":7,"prompt_tokens_details":{"cached_tokens":40},"completion_tokens_details":{"reasoning_tokens":3}}})",
        " [DONE]\n",
    });
    EXPECT_EQ(got, (Lines{"start chatcmpl-1 up-m 0/0/0/0/0", "text Hel", "text lo", "stop end_turn", "usage 60/7/40/0/3"}));
}

TEST(ChatStream, MessageStartCarriesPromptUsageOnly) {
    Lines got = run({R"({"id":"a","usage":{"prompt_tokens":10,"completion_tokens":4,"completion_tokens_details":{"reasoning_tokens":2}},"choices":[]})"});
    EXPECT_EQ(got, (Lines{"start a  10/0/0/0/0", "usage 10/4/0/0/2"}));
}

TEST(ChatStream, StopReasons) {
    struct Case {
        const char* finish;
        const char* stop;
    };
    for (Case c : {Case{"length", "max_tokens"}, Case{"tool_calls", "tool_use"}, Case{"function_call", "tool_use"},
                   Case{"content_filter", "refusal"}, Case{"sensitive", "refusal"}, Case{"stop", "end_turn"},
                   Case{"eos", "end_turn"}}) {
        Lines got = run({fmt::format(R"({{"choices":[{{"index":0,"delta":{{}},"finish_reason":"{}"}}]}})", c.finish)});
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], std::string("stop ") + c.stop) << c.finish;
    }
    // Empty or null finish_reason is no stop.
    EXPECT_EQ(run({R"({"choices":[{"index":0,"delta":{},"finish_reason":""}]})", R"({"choices":[{"finish_reason":null}]})"}).size(), 1u);
}

TEST(ChatStream, UsageNamings) {
    struct Case {
        const char* usage;
        const char* expect;
    };
    for (Case c : {
             Case{R"({"prompt_tokens":100,"completion_tokens":5,"prompt_tokens_details":{"cached_tokens":30,"cache_write_tokens":20}})", "50/5/30/20/0"},
             Case{R"({"prompt_tokens":100,"completion_tokens":5,"prompt_cache_hit_tokens":64,"prompt_cache_miss_tokens":36})", "36/5/64/0/0"},
             Case{R"({"prompt_tokens":100,"completion_tokens":5,"cached_tokens":10})", "90/5/10/0/0"},
             // The other naming counts the prompt as already without the cached part when it is smaller.
             Case{R"({"prompt_tokens":100,"completion_tokens":5,"cache_read_input_tokens":30,"cache_creation_input_tokens":10})", "60/5/30/10/0"},
             Case{R"({"prompt_tokens":20,"completion_tokens":5,"cache_read_input_tokens":30,"cache_creation_input_tokens":10})", "20/5/30/10/0"},
             Case{R"({"prompt_tokens":10,"completion_tokens":5,"prompt_tokens_details":{"cached_tokens":30}})", "0/5/30/0/0"},
             Case{R"({"prompt_tokens":-1,"completion_tokens":2.5})", ""},
         }) {
        Usage u = chat_usage(*base::parse_json(c.usage));
        std::string got = fmt::format("{}/{}/{}/{}/{}", u.input_tokens, u.output_tokens, u.cache_read_input_tokens,
                                      u.cache_creation_input_tokens, u.thinking_tokens);
        if (*c.expect) {
            EXPECT_EQ(got, c.expect) << c.usage;
        } else {
            EXPECT_EQ(got, "0/0/0/0/0") << c.usage;
        }
    }
}

TEST(ChatStream, ReasoningContentThenAnswerIsNeverScannedForTags) {
    Lines got = run_merged({
        R"({"choices":[{"index":0,"delta":{"reasoning_content":"ponder"}}]})",
        R"({"choices":[{"index":0,"delta":{"reasoning":"ignored?","reasoning_content":""}}]})",
        R"({"choices":[{"index":0,"delta":{"content":"<think>not a tag</think>"}}]})",
    });
    EXPECT_EQ(got, (Lines{"start   0/0/0/0/0", "think ponderignored?", "text <think>not a tag</think>"}));
}

TEST(ChatStream, ContentPartsWithThinking) {
    Lines got = run({R"({"choices":[{"index":0,"delta":{"content":[{"type":"thinking","thinking":[{"text":"a"},{"text":"b"}]},{"type":"text","text":"x"},{"type":"thinking","thinking":"c"},{"type":"image"},{"type":"text","text":"y"}]}}]})"});
    EXPECT_EQ(got, (Lines{"start   0/0/0/0/0", "think abc", "text xy"}));
}

TEST(ChatStream, ThinkTagInOnePieceOrCharByChar) {
    std::string answer = "<think>\nplan\n</think>\n\nDone";
    EXPECT_EQ(run({content_chunk(answer)}), (Lines{"start   0/0/0/0/0", "think \nplan\n", "text Done"}));

    ChatTranslator t;
    EventLog log;
    auto sink = log.sink();
    t.feed(content_chunk("x").substr(0, 0) + R"({"choices":[]})", sink);
    for (std::size_t i = 0; i < std::string_view("<think>").size() - 1; ++i) {
        t.feed(content_chunk(answer.substr(i, 1)), sink);
    }
    EXPECT_EQ(log.events.size(), 1u) << "nothing before the opening tag is complete";
    for (std::size_t i = 6; i < answer.size(); ++i) t.feed(content_chunk(answer.substr(i, 1)), sink);
    t.finish(sink);
    EXPECT_EQ(log.merged(), (Lines{"start   0/0/0/0/0", "think \nplan\n", "text Done"}));
}

TEST(ChatStream, ThinkTagStartVariants) {
    // Leading blanks are held while they may precede a tag, and dropped with it.
    EXPECT_EQ(run_merged({content_chunk("  <thi"), content_chunk("nking>deep</thinking>ok")}),
              (Lines{"start   0/0/0/0/0", "think deep", "text ok"}));
    EXPECT_EQ(run_merged({content_chunk("<thought>t</thought>\r\nanswer")}), (Lines{"start   0/0/0/0/0", "think t", "text answer"}));
    // Not a tag: everything at once, blanks included.
    EXPECT_EQ(run({content_chunk("  <abc"), content_chunk("d")}), (Lines{"start   0/0/0/0/0", "text   <abc", "text d"}));
    // A tag later in the answer, or a second think block, is plain text.
    EXPECT_EQ(run_merged({content_chunk("hi <think>x</think>")}), (Lines{"start   0/0/0/0/0", "text hi <think>x</think>"}));
    EXPECT_EQ(run_merged({content_chunk("<think>a</think>b<think>c</think>")}),
              (Lines{"start   0/0/0/0/0", "think a", "text b<think>c</think>"}));
    // Newlines after the block are dropped even when they come in their own piece.
    EXPECT_EQ(run({content_chunk("<think>a</think>"), content_chunk("\n\n"), content_chunk("\nb\n")}),
              (Lines{"start   0/0/0/0/0", "think a", "text b\n"}));
}

TEST(ChatStream, CloseTagInsideCodeDoesNotEndTheBlock) {
    EXPECT_EQ(run_merged({content_chunk("<think>use `</think>` here</think>A")}),
              (Lines{"start   0/0/0/0/0", "think use `</think>` here", "text A"}));
    EXPECT_EQ(run_merged({content_chunk("<think>\n```\n</think>\n```\n</think>B")}),
              (Lines{"start   0/0/0/0/0", "think \n```\n</think>\n```\n", "text B"}));
    // A backtick run split over pieces keeps its length.
    EXPECT_EQ(run_merged({content_chunk("<think>\n`"), content_chunk("``\n</think>\n``"), content_chunk("`\n</think>C")}),
              (Lines{"start   0/0/0/0/0", "think \n```\n</think>\n```\n", "text C"}));
    // An inline span never crosses a line.
    EXPECT_EQ(run_merged({content_chunk("<think>a `b\n</think>D")}), (Lines{"start   0/0/0/0/0", "think a `b\n", "text D"}));
}

TEST(ChatStream, CloseTagSplitOverPieces) {
    EXPECT_EQ(run({content_chunk("<think>abc</th"), content_chunk("ink>answer")}),
              (Lines{"start   0/0/0/0/0", "think abc", "text answer"}));
}

TEST(ChatStream, FinishFlushesHeldText) {
    EXPECT_EQ(run({content_chunk("<thi")}), (Lines{"start   0/0/0/0/0", "text <thi"}));
    EXPECT_EQ(run({content_chunk("<think>abc</thi")}), (Lines{"start   0/0/0/0/0", "think abc", "think </thi"}));
    EXPECT_EQ(run({content_chunk("   ")}), (Lines{"start   0/0/0/0/0", "text    "}));
}

TEST(ChatStream, ToolCallStreamsLive) {
    Lines got = run({
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"Read","arguments":""}}]}}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":"}}]}}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_a","function":{"name":"Changed","arguments":"\"/w\"}"}}]}}]})",
        R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})",
        "[DONE]",
    });
    EXPECT_EQ(got, (Lines{"start   0/0/0/0/0", "tool call_a Read", "json {\"path\":", "json \"/w\"}", "stop tool_use"}));
}

TEST(ChatStream, InterleavedParallelCallsAreHeldUntilTheFinish) {
    Lines got = run({
        R"({"choices":[{"index":0,"delta":{"content":"<thi"}}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c0","function":{"name":"A","arguments":"{\"x\":"}},{"index":1,"id":"c1","function":{"name":"B","arguments":"{\"y\""}}]}}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"function":{"arguments":":2}"}},{"index":0,"function":{"arguments":"1}"}}]}}]})",
        R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})",
    });
    EXPECT_EQ(got, (Lines{"start   0/0/0/0/0", "text <thi", "tool c0 A", "json {\"x\":", "json 1}", "tool c1 B",
                          "json {\"y\":2}", "stop tool_use"}));
}

TEST(ChatStream, CompleteCallLetsTheNextStartLiveAndHeldOnesSortByIndex) {
    Lines got = run({
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":5,"id":"c5","function":{"name":"E","arguments":"{}"}}]}}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":3,"id":"c3","function":{"name":"D","arguments":"{\"a\":"}}]}}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":2,"id":"c2","function":{"name":"C"}},{"index":0,"id":"c0","function":{"name":"A"}},{"index":1,"id":"c1","function":{"name":"B","arguments":"{}"}}]}}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":3,"function":{"arguments":"1}"}}]}}]})",
        "[DONE]",
    });
    EXPECT_EQ(got, (Lines{"start   0/0/0/0/0", "tool c5 E", "json {}", "tool c3 D", "json {\"a\":", "json 1}", "tool c0 A",
                          "tool c1 B", "json {}", "tool c2 C"}));
}

TEST(ChatStream, FragmentWithAnotherIdStartsANewCall) {
    Lines got = run({
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c0","function":{"name":"A","arguments":"{}"}}]}}]})",
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c9","function":{"name":"Z","arguments":"{\"q\":1}"}}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"NoIndex"}}]}}]})",
    });
    EXPECT_EQ(got, (Lines{"start   0/0/0/0/0", "tool c0 A", "json {}", "tool c9 Z", "json {\"q\":1}"}));
}

TEST(ChatStream, TrackJson) {
    struct Case {
        std::vector<const char*> pieces;
        bool complete;
    };
    for (const Case& c : std::vector<Case>{
             {{"{\"a\":", "1}"}, true},
             {{"  [1, {\"b\": \"}\"}] "}, true},
             {{"{\"a\":\"\\\"}"}, false},
             {{"{\"a\":\"\\", "\"}\"}"}, true},
             {{"{}}"}, false},
             {{"{}", "x"}, false},
             {{"\"str\""}, false},
             {{"{", "}"}, true},
         }) {
        JsonTracker k;
        bool got = false;
        std::string all;
        for (const char* p : c.pieces) {
            got = track_json(k, p);
            all += p;
        }
        EXPECT_EQ(got, c.complete) << all;
    }
}

TEST(ChatStream, ChoiceFilterFollowsTheFirstIndex) {
    Lines got = run({
        R"({"choices":[{"index":"0","delta":{"content":"a"}},{"index":1,"delta":{"content":"b"}}]})",
        R"({"choices":[{"index":1.0,"delta":{"content":"c"}},{"index":0.0,"delta":{"content":"d"}},{"index":-1,"delta":{"content":"e"}},{"delta":{"content":"f"}}]})",
    });
    EXPECT_EQ(got, (Lines{"start   0/0/0/0/0", "text a", "text d", "text e", "text f"}));
}

TEST(ChatStream, ErrorChunkAndJunk) {
    Lines got = run({
        "not json",
        R"({"error":{"message":"quota exhausted","code":429}})",
        R"({"error":null,"id":"x","choices":[{"index":0,"delta":{"content":"ok"}}]})",
        "[1,2]",
        R"({"error":{"message":"later"}})",
    });
    // A line that is not JSON is an error (502) of its own: skipped, the [DONE] after it would
    // close a message that lost its content.
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got[0].starts_with("error 502 the upstream sent an event that is not JSON: ")) << got[0];
    EXPECT_EQ(Lines(got.begin() + 1, got.end()), (Lines{"error 429 quota exhausted", "start x  0/0/0/0/0", "text ok", "error 0 later"}));
    EXPECT_EQ(run({"[1]"}), (Lines{"start   0/0/0/0/0"}));
}

TEST(ChatStream, PlainReplyReadsLikeOneChunk) {
    base::Json reply = *base::parse_json(R"({"id":"chatcmpl-p","object":"chat.completion","model":"m1","choices":[{"index":0,"message":{"role":"assistant","content":null,"reasoning_content":"why","tool_calls":[{"id":"t1","type":"function","function":{"name":"A","arguments":"{\"a\":1}"}},{"index":7,"id":"t2","type":"function","function":{"name":"B","arguments":"{\"b\":2}"}}]},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":9,"completion_tokens":4}})");
    base::Json chunk = chat_reply_events(reply);
    EXPECT_EQ(chunk["choices"][0]["delta"]["tool_calls"][1]["index"], 1);
    EXPECT_FALSE(chunk["choices"][0].contains("message"));
    EXPECT_EQ(run({base::to_json(chunk), "[DONE]"}),
              (Lines{"start chatcmpl-p m1 9/0/0/0/0", "think why", "tool t1 A", "json {\"a\":1}", "tool t2 B", "json {\"b\":2}",
                     "stop tool_use", "usage 9/4/0/0/0"}));
    // Calls whose arguments are not complete JSON wait for the finish, in reply order.
    base::Json partial = *base::parse_json(R"({"choices":[{"message":{"tool_calls":[{"function":{"name":"A","arguments":"{\"a\""}},{"function":{"name":"B","arguments":""}}]},"finish_reason":"tool_calls"}]})");
    EXPECT_EQ(run({base::to_json(chat_reply_events(partial)), "[DONE]"}),
              (Lines{"start   0/0/0/0/0", "tool  A", "json {\"a\"", "tool  B", "stop tool_use"}));
    EXPECT_EQ(run({base::to_json(chat_reply_events(base::Json())), "[DONE]"}), (Lines{"start   0/0/0/0/0"}));
}

TEST(ChatStream, PlainReplyWithThinkTags) {
    base::Json reply = *base::parse_json(R"({"choices":[{"message":{"content":"<think>\nhm\n</think>\n\nyes"},"finish_reason":"stop"}]})");
    EXPECT_EQ(run({base::to_json(chat_reply_events(reply)), "[DONE]"}),
              (Lines{"start   0/0/0/0/0", "think \nhm\n", "text yes", "stop end_turn"}));
}

}  // namespace

namespace {

// However the answer is cut into pieces, the thinking and the text that come out are the same.
TEST(ChatStream, ThinkSplitterDoesNotDependOnPieceBoundaries) {
    for (std::string answer : {std::string("  <think>\n```\n</think>\n```\na `</think>` b\n</think>\n\nAnswer <think>x</think>"),
                               std::string("<thinking>``x``</thinking>\r\n\r\nok"), std::string("\n<thought>a</thoughtx</thought>b"),
                               std::string("<thin>not a tag"), std::string("<think>never closed ``")}) {
        Lines whole = run_merged({content_chunk(answer)});
        std::vector<std::string> chars;
        for (char c : answer) chars.push_back(content_chunk(std::string(1, c)));
        EXPECT_EQ(run_merged(chars), whole) << answer;
        for (std::size_t cut = 1; cut < answer.size(); ++cut) {
            EXPECT_EQ(run_merged({content_chunk(answer.substr(0, cut)), content_chunk(answer.substr(cut))}), whole)
                << answer << " cut at " << cut;
        }
    }
}

}  // namespace
