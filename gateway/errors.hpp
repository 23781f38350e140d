#pragma once
// Failures as the client sees them: the Anthropic error object, the mapping of a provider's
// failed reply to a status and message (context overflows become 400 "prompt is too long"),
// the headroom named in an overflow message, and errors reported inside an event stream.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/events.hpp"
#include "base/json.hpp"

namespace gateway {

// "invalid_request_error", "authentication_error", ... by status alone.
std::string_view error_type(std::uint16_t status);

// {"type":"error","error":{"type":…,"message":…}}
base::Json error_body(std::uint16_t status, std::string_view message);

struct UpstreamError {
    std::uint16_t status = 0;
    std::string message;
    friend bool operator==(const UpstreamError&, const UpstreamError&) = default;
};

// The status and message to answer a provider's failed reply (status >= 400, body as sent) with.
UpstreamError upstream_error(std::uint16_t status, std::string_view body);

// A 4xx (not 429) whose text says the prompt does not fit the model's context.
bool is_context_overflow(std::uint16_t status, std::string_view text);

// Context limit minus prompt size, when the message names both and the prompt fits below it.
std::optional<std::uint64_t> overflow_numbers(std::string_view text);

// The Error event of one upstream stream payload, or nothing when it reports no error.
std::optional<event::Error> stream_error_event(std::string_view data);

// The Error event (502) for an upstream stream payload that did not parse as JSON.
event::Error unreadable_event(const base::Error& why);

}  // namespace gateway
