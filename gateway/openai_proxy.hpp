#pragma once
// POST /v1/messages on the OpenAI wires: parse and translate the Anthropic request, ask the
// provider for an event stream (with one retry at a smaller max_tokens after an overflow), read
// its events on a reader thread, translate them back and answer with an Anthropic event stream
// or one collected message, with keep-alives while the provider is silent.
#include <cstdint>
#include <optional>
#include <string_view>

#include "gateway/http.hpp"
#include "gateway/server.hpp"
#include "base/clock.hpp"

namespace gateway {

struct OpenaiProxyOptions {
    // How long the provider may stay silent before a keep-alive goes to a streaming client.
    std::uint64_t keepalive_ms = 10000;
    // The monotonic clock behind the ping interval.
    const base::Clock* clock = &base::system_clock();
};

// Answers the request; returns the status for the access line (499 when the client went away).
std::uint16_t proxy_openai(ServeState& state, const HttpRequest& request, int fd,
                           const OpenaiProxyOptions& options = {});

// A smaller max_tokens named in a refusal that mentions one of the output-limit fields.
std::optional<std::uint64_t> max_tokens_hint(std::string_view text, std::uint64_t current);

}  // namespace gateway
