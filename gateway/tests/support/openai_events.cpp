/*
 * Turns gateway events into short text lines and event-stream text into frames, so that tests can
 * compare plain strings. The event log passes each recorded event through one visitor, and its
 * merged form then cuts and joins those lines, which ties it to the visitor's layout of a kind
 * word, one space and the payload. The frame reader does not fail on malformed input: it leaves
 * fields unset or stores a marker, and the comparison in the test shows the difference.
 */
#include "gateway/tests/support/openai_events.hpp"

#include <fmt/format.h>

namespace gateway::testing {
namespace {

std::string usage_text(const Usage& u) {
    return fmt::format("{}/{}/{}/{}/{}", u.input_tokens, u.output_tokens, u.cache_read_input_tokens,
                       u.cache_creation_input_tokens, u.thinking_tokens);
}

// There is no catch-all overload, so an event type that none of these accepts stops the build at
// the visit.
struct Describe {
    std::string operator()(const event::MessageStart& e) const {
        return fmt::format("start {} {} {}", e.id, e.model, usage_text(e.usage));
    }
    std::string operator()(const event::Text& e) const { return "text " + e.text; }
    std::string operator()(const event::Thinking& e) const { return "think " + e.text; }
    std::string operator()(const event::ThinkingBreak&) const { return "break"; }
    std::string operator()(const event::Signature& e) const { return "sig " + e.payload; }
    std::string operator()(const event::ToolUse& e) const { return fmt::format("tool {} {}", e.id, e.name); }
    std::string operator()(const event::InputJson& e) const { return "json " + e.fragment; }
    std::string operator()(const event::Stop& e) const { return fmt::format("stop {}", stop_reason_text(e.reason)); }
    std::string operator()(const event::UsageUpdate& e) const { return "usage " + usage_text(e.usage); }
    std::string operator()(const event::Error& e) const { return fmt::format("error {} {}", e.status, e.message); }
};

}  // namespace

std::string describe(const AnthropicEvent& event) { return std::visit(Describe{}, event); }

std::vector<std::string> EventLog::lines() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
}

std::vector<std::string> EventLog::merged() const {
    std::vector<std::string> out;
    // No event has this index, so the first one starts a line of its own.
    std::size_t last_kind = SIZE_MAX;
    for (const auto& e : events) {
        std::string line = describe(e);
        std::size_t kind = e.index();
        bool joinable = std::holds_alternative<event::Text>(e) || std::holds_alternative<event::Thinking>(e) ||
                        std::holds_alternative<event::InputJson>(e);
        if (joinable && kind == last_kind && !out.empty()) {
            // Drops the kind word and its space: "text lo" after "text Hel" gives "text Hello".
            // Only the first space counts, so spaces in the payload survive.
            out.back() += line.substr(line.find(' ') + 1);
        } else {
            out.push_back(std::move(line));
        }
        last_kind = joinable ? kind : SIZE_MAX;
    }
    return out;
}

std::vector<SseFrame> parse_frames(std::string_view text) {
    std::vector<SseFrame> out;
    while (!text.empty()) {
        std::size_t end = text.find("\n\n");
        std::string_view block = text.substr(0, end);
        // An unterminated last block is kept and ends the loop. Without the npos case, npos + 2
        // would wrap to 1 and the tail would be read again from its second character.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        if (block.starts_with(":")) {
            out.push_back({":", base::Json(std::string(block))});
            continue;
        }
        // Reads just the first two lines of a block, the event name and then the data. A line with
        // another prefix leaves its field as it was.
        SseFrame f;
        std::size_t nl = block.find('\n');
        std::string_view first = block.substr(0, nl);
        if (first.starts_with("event: ")) f.name = std::string(first.substr(7));
        if (nl != std::string_view::npos) {
            std::string_view second = block.substr(nl + 1);
            if (second.starts_with("data: ")) {
                auto doc = base::parse_json(second.substr(6));
                f.data = doc ? *doc : base::Json("<bad json>");
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<std::string> frame_names(const std::vector<SseFrame>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(f.name);
    return out;
}

// The payload goes in unchecked, so a fixture can also carry text that is not JSON.
std::string data_event(std::string_view payload) { return fmt::format("data: {}\n\n", payload); }

}  // namespace gateway::testing
