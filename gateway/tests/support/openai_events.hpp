#pragma once
// Test helpers for the OpenAI-wire translations: a sink that records Anthropic events as short
// readable lines, a reader of Anthropic event-stream frames, and the "data:" framing of fixtures.
#include <string>
#include <string_view>
#include <vector>

#include "gateway/events.hpp"
#include "base/json.hpp"

namespace gateway::testing {

// "start id model in/out/read/write/think", "text …", "think …", "break", "sig …",
// "tool id name", "json …", "stop tool_use", "usage in/out/read/write/think", "error 502 …".
std::string describe(const AnthropicEvent& event);

struct EventLog {
    std::vector<AnthropicEvent> events;
    EventSink sink() {
        return [this](AnthropicEvent e) { events.push_back(std::move(e)); };
    }
    std::vector<std::string> lines() const;
    // Consecutive Text (and Thinking, and InputJson) events joined, so splits do not matter.
    std::vector<std::string> merged() const;
};

struct SseFrame {
    std::string name;
    base::Json data;
};
// Frames of an Anthropic event stream; comment lines are kept as frames named ":".
std::vector<SseFrame> parse_frames(std::string_view text);
// The event names in order (with ":" for comments).
std::vector<std::string> frame_names(const std::vector<SseFrame>& frames);

// "data: <payload>\n\n"
std::string data_event(std::string_view payload);

}  // namespace gateway::testing
