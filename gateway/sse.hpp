#pragma once
// The Anthropic event stream for a streaming client: frames with block indexes, one open block at
// a time, a message_start before anything else, keep-alive pings or comments, and the closing
// message_delta/message_stop built from everything collected along the way. Also the sink that
// routes each event either to the encoder or, for a non-streaming client, to the collector.
#include <cstdint>
#include <optional>
#include <string>

#include "gateway/events.hpp"
#include "base/clock.hpp"

namespace gateway {

// What the closing message_delta needs of a stream; the text, thinking and tool input themselves
// are sent on and never kept, so a long stream takes no more memory than a short one.
struct StreamSummary {
    Usage usage;
    std::optional<StopReason> stop_reason;
    bool tool_use = false;
    bool error = false;
};

struct SseEncoder {
    static constexpr std::uint8_t kNone = 255, kText = 0, kThinking = 1, kToolUse = 2;

    SseEncoder(std::string model, ToolIdSet ids, const base::Clock& clk = base::system_clock())
        : default_model(std::move(model)), issued_tool_ids(std::move(ids)), clock(&clk) {}

    std::string default_model;
    std::string out;  // frames not yet sent
    StreamSummary summary;
    std::optional<std::uint64_t> last_ping_ms;  // monotonic
    ToolIdSet issued_tool_ids;
    std::uint64_t next_index = 0;
    bool input_sent = false;
    bool thinking_sealed = false;
    bool started = false;
    std::uint8_t open_kind = kNone;
    const base::Clock* clock;
};

// Appends the frames of one event and notes what the summary needs.
void sse_event(SseEncoder& encoder, AnthropicEvent event);
// A ping once the message has started and 15 s have passed since the last one, else a comment.
void sse_keepalive(SseEncoder& encoder);
// Closes the open block and writes message_delta and message_stop, unless an error was streamed.
void finish_sse(SseEncoder& encoder);

// The proxy's sink: the encoder for a streaming client, the collector otherwise.
void emit_event(bool stream, SseEncoder& encoder, MessageCollector& collector, AnthropicEvent event);

}  // namespace gateway
