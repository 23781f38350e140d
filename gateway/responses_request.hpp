#pragma once
// The body of an OpenAI Responses request for one parsed Anthropic request: messages become
// input items, reasoning items come back from this gateway's thinking signatures, and two repair
// passes keep DeepSeek's reasoning order and pair every call with one output.
#include <string_view>

#include "gateway/request.hpp"
#include "gateway/route.hpp"
#include "base/json.hpp"

namespace gateway {

base::Json to_responses_request(const MessagesRequest& request, const Route& route, std::string_view upstream_model);

// {"type":"reasoning","summary":[],"content":[{"type":"reasoning_text","text":text}]}
base::Json reasoning_text_item(std::string_view text);

// The repair passes over finished input items, exposed for their own tests.
base::Json order_reasoning_first(base::Json items);
base::Json pair_calls_with_outputs(base::Json items);

}  // namespace gateway
