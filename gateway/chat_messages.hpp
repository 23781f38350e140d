#pragma once
// The conversation of an Anthropic request as the "messages" array of a Chat Completions
// request: turns grouped, tool results turned into tool messages (their images passed on as
// user content), then three clean-up passes so every tool call is answered exactly once.
#include <vector>

#include "gateway/request.hpp"
#include "base/json.hpp"

namespace gateway {

struct Turn {
    Role role = Role::User;
    std::vector<const ContentBlock*> blocks;  // point into the request's messages
};

// An assistant message continues the previous assistant turn when that one called a tool.
std::vector<Turn> group_messages(const std::vector<RequestMessage>& messages);

// deepseek: reasoning goes back in "reasoning_content"; minimax: inside <think> in the content.
base::Json chat_messages(const MessagesRequest& request, bool deepseek, bool minimax);

base::Json image_url_part(const ImageSource& source);
// "call_" and a unique suffix.
std::string new_call_id();

// The clean-up helpers, exposed for their own tests.
base::Json merge_content(const base::Json& first, const base::Json& second);
bool is_empty_assistant(const base::Json& message);
// Pairs every tool call with exactly one tool message right after its assistant message.
base::Json pair_tool_results(base::Json messages);

}  // namespace gateway
