#pragma once
// The Anthropic event vocabulary shared by the proxy, the stream translators, the collector and
// the event-stream encoder: what happened upstream (a message began, text or reasoning arrived, a
// tool call started, the model stopped, usage was counted, an error occurred), without framing.
// Also the collector that turns events into one Anthropic message for a non-streaming client,
// the ids the gateway gives out (message_id, tool_use_id, unique_suffix), usage_json and the
// text form of thinking signatures.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/json_fwd.hpp"

namespace gateway {

enum class StopReason : std::uint8_t { EndTurn = 0, MaxTokens = 1, ToolUse = 2, Refusal = 3 };

// "end_turn", "max_tokens", "tool_use", "refusal".
std::string_view stop_reason_text(StopReason reason);

// Zero means the upstream did not report the count.
struct Usage {
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_read_input_tokens = 0;
    std::uint64_t cache_creation_input_tokens = 0;
    std::uint64_t thinking_tokens = 0;

    // Each non-zero counter of `other` replaces the held one.
    void merge(const Usage& other);
    friend bool operator==(const Usage&, const Usage&) = default;
};

namespace event {
struct MessageStart {
    std::string id;
    std::string model;
    Usage usage;
};
struct Text {
    std::string text;
};
struct Thinking {
    std::string text;
};
// The current thinking block is finished.
struct ThinkingBreak {};
// Opaque reasoning payload the upstream needs back; it seals the current thinking block.
struct Signature {
    std::string payload;
};
struct ToolUse {
    std::string id;  // the upstream call id, may be empty
    std::string name;
};
struct InputJson {
    std::string fragment;
};
struct Stop {
    StopReason reason = StopReason::EndTurn;
};
struct UsageUpdate {
    Usage usage;
};
// An error reported inside the upstream stream; status 0 when the upstream gave none.
struct Error {
    std::string message;
    std::uint16_t status = 0;
};
}  // namespace event

// The variants in this order; index() gives the variant number.
using AnthropicEvent = std::variant<event::MessageStart, event::Text, event::Thinking, event::ThinkingBreak,
                                    event::Signature, event::ToolUse, event::InputJson, event::Stop,
                                    event::UsageUpdate, event::Error>;

using EventSink = std::function<void(AnthropicEvent)>;

// Turns upstream event payloads of one request into AnthropicEvents.
class StreamTranslator {
public:
    virtual ~StreamTranslator() = default;
    // `data` is one upstream "data:" payload.
    virtual void feed(std::string_view data, const EventSink& sink) = 0;
    // The upstream stream has ended: emit whatever is still held.
    virtual void finish(const EventSink& sink) = 0;
};

// Ids already present in a conversation or given out in this reply.
using ToolIdSet = std::unordered_set<std::string>;

// Blocks of a collected reply: only these three kinds occur.
struct CollectedText {
    std::string text;
};
struct CollectedToolUse {
    std::string id;  // upstream call id
    std::string name;
    std::string input;  // JSON text
};
struct CollectedThinking {
    std::string thinking;
    std::string signature;
};
using CollectedBlock = std::variant<CollectedText, CollectedToolUse, CollectedThinking>;

struct MessageCollector {
    std::string id;
    std::string model;
    std::vector<CollectedBlock> blocks;
    Usage usage;
    std::string pending_input;
    bool input_pending = false;
    bool thinking_sealed = false;
    std::optional<StopReason> stop_reason;
    struct Failure {
        std::uint16_t status = 0;
        std::string message;
    };
    std::optional<Failure> error;  // the last Error event
};

struct CollectedMessage {
    std::string id;
    std::string model;
    std::vector<CollectedBlock> blocks;
    Usage usage;
    StopReason stop_reason = StopReason::EndTurn;
};

void collect_event(MessageCollector& collector, AnthropicEvent event);
// Moves the contents out; the collector is left empty.
CollectedMessage finish_collect(MessageCollector& collector);
// The Anthropic message object for a non-streaming client. `ids` starts as a copy of the
// request's tool_use ids and receives every id given out.
base::Json message_json(CollectedMessage message, std::string_view default_model, ToolIdSet& ids);

// "msg_" ids from an upstream id (prefixes "msg_", "chatcmpl-", "resp_" removed, cleaned, at most
// 48 characters kept) plus a unique suffix.
std::string message_id(std::string_view upstream_id);
// A client-safe tool id for an upstream call id that repeats no id of `ids`; added to `ids`.
std::string tool_use_id(std::string_view upstream_id, ToolIdSet& ids);
// Nanoseconds since 1970 in hex and a process-wide counter as 8 hex digits.
std::string unique_suffix();

base::Json usage_json(const Usage& usage);

// "bees-rs1." and the payload in unpadded URL-safe base64.
std::string signature_text(std::string_view payload);

// URL-safe base64 (RFC 4648 section 5) without padding.
std::string base64url_encode(std::string_view bytes);

}  // namespace gateway
