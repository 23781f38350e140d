#pragma once
// The body of an OpenAI Chat Completions request for one parsed Anthropic request, with the
// small differences that OpenAI/Azure, DeepSeek, Kimi and MiniMax endpoints need.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "gateway/request.hpp"
#include "gateway/route.hpp"
#include "base/json.hpp"

namespace gateway {

// `upstream_model` is the model the request is sent with.
base::Json to_chat_request(const MessagesRequest& request, const Route& route, std::string_view upstream_model);

// Kimi models that only take their own fixed sampling settings (kimi-k2.5 and later, kimi-for-coding).
bool kimi_fixed_sampling(std::string_view model);

// The leading decimal digits as a 32-bit number and the text after them.
std::optional<std::pair<std::uint32_t, std::string_view>> leading_number(std::string_view text);

}  // namespace gateway
