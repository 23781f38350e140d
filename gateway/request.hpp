#pragma once
// One Anthropic Messages request as the gateway understands it: parsed once, leniently, with
// every missing or malformed piece already defaulted. Also the tool-id transforms that keep
// client-visible ids inside Anthropic's alphabet, the effort-word reader and the local token
// estimate behind count_tokens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace gateway {

enum class Role : std::uint8_t { User = 0, Assistant = 1 };

// Fields are empty when absent.
struct ImageSource {
    std::string media_type;
    std::string data;
    std::string url;
    friend bool operator==(const ImageSource&, const ImageSource&) = default;
};

namespace block {
struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Image {
    ImageSource source;
    friend bool operator==(const Image&, const Image&) = default;
};
struct ToolUse {
    std::string id;     // already restored from its client-visible form
    std::string name;
    std::string input;  // compact JSON text
    friend bool operator==(const ToolUse&, const ToolUse&) = default;
};
struct ToolResult {
    std::string tool_use_id;  // already restored
    std::string content;
    std::vector<ImageSource> images;
    bool is_error = false;
    friend bool operator==(const ToolResult&, const ToolResult&) = default;
};
struct Thinking {
    std::string thinking;
    std::string signature;
    friend bool operator==(const Thinking&, const Thinking&) = default;
};
}  // namespace block

// The variant order is relied on by the translators and the token estimate.
using ContentBlock = std::variant<block::Text, block::Image, block::ToolUse, block::ToolResult, block::Thinking>;

struct RequestMessage {
    Role role = Role::User;
    std::vector<ContentBlock> content;
};

struct ToolDef {
    std::string name;  // never empty
    std::string description;
    base::Json input_schema;
};

struct ToolChoice {
    enum class Kind : std::uint8_t { Auto, None, Any, Tool };
    Kind kind = Kind::Auto;
    std::string name;  // only for Tool
    friend bool operator==(const ToolChoice&, const ToolChoice&) = default;
};

struct MessagesRequest {
    std::string model;
    std::string system;
    std::optional<std::uint64_t> max_tokens;
    std::optional<double> temperature;
    std::optional<double> top_p;
    std::vector<std::string> stop_sequences;
    bool stream = false;
    std::vector<RequestMessage> messages;
    std::unordered_set<std::string> tool_use_ids;  // as the client sent them
    std::vector<ToolDef> tools;
    std::optional<ToolChoice> tool_choice;
    std::optional<bool> parallel_tool_calls;  // only ever false
    bool thinking_enabled = false;
    std::optional<std::string> effort;  // "low", "medium", "high", "xhigh" or "max"
};

// Fails only with "invalid request: <reader's message>" or "invalid message content".
base::Result<MessagesRequest> parse_messages_request(std::string_view body);

// The text of a "system" value or of a tool result's "content".
std::string content_text(const base::Json& value, std::string_view separator);
std::optional<ImageSource> parse_image_source(const base::Json& source);

// A tool id the client may see: unchanged when it is already safe, else "gw_" + base64url.
std::string safe_tool_id(std::string_view id);
// The inverse of safe_tool_id for ids the gateway made; any other id comes back unchanged.
std::string restore_tool_id(std::string_view id);

// "low", "medium", "high", "xhigh", "max"; "none" and "minimal" read as "low".
std::optional<std::string> normalize_effort(std::string_view word);

// Strict unpadded URL-safe base64: padding, foreign characters and stray trailing bits fail.
std::optional<std::string> base64url_decode(std::string_view text);

// A quarter of the bytes of the prompt's texts, schemas and tool inputs.
std::uint64_t estimate_tokens(const MessagesRequest& request);

// The local answer of count_tokens: 200 with {"input_tokens":n}, or 400 with the parse error.
struct CountTokensReply {
    std::uint16_t status = 200;
    base::Json body;          // the answer on 200
    std::string message;      // the error message on 400
};
CountTokensReply count_tokens_reply(std::string_view body);

}  // namespace gateway
