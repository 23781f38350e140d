#pragma once
// Chat Completions replies back into Anthropic events: one translator per upstream reply reads
// each streamed chunk (or a plain reply turned into one chunk), splits reasoning written inline
// between think tags out of the answer, and keeps one tool call open at a time by streaming one
// call live and holding interleaved ones back until the choice finishes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/events.hpp"
#include "base/json.hpp"

namespace gateway {

// Whether streamed tool arguments form one complete JSON object or array so far.
struct JsonTracker {
    std::int32_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    bool opened = false;
};

bool track_json(JsonTracker& tracker, std::string_view text);

struct PendingToolCall {
    std::string id;
    std::string name;
    std::string arguments;
    std::int64_t index = 0;
};

class ChatTranslator final : public StreamTranslator {
public:
    void feed(std::string_view data, const EventSink& sink) override;
    void finish(const EventSink& sink) override;

    struct Call {
        std::int64_t index = 0;
        std::string id;
    };
    std::optional<Call> current_call;
    std::optional<std::int64_t> followed_choice;
    std::vector<PendingToolCall> pending_calls;
    std::string held;
    JsonTracker args_tracker;
    std::uint64_t inline_ticks = 0;
    std::uint64_t fence_ticks = 0;
    bool line_has_content = false;
    std::string close_tag;
    bool started = false;
    bool current_args_complete = false;
    bool in_think = false;
    bool think_decided = false;
    bool strip_newlines = false;
};

void chat_stream_events(ChatTranslator& t, std::string_view data, const EventSink& sink);
void finish_chat_stream(ChatTranslator& t, const EventSink& sink);
void flush_pending_tool_calls(ChatTranslator& t, const EventSink& sink);

// A plain reply as one chunk the translator reads like a streamed one.
base::Json chat_reply_events(const base::Json& reply);

Usage chat_usage(const base::Json& usage);

}  // namespace gateway
