#include "gateway/chat_request.hpp"

#include "gateway/chat_messages.hpp"
#include "gateway/schema.hpp"
#include "gateway/text.hpp"

namespace gateway {

using base::Json;

std::optional<std::pair<std::uint32_t, std::string_view>> leading_number(std::string_view text) {
    std::size_t n = 0;
    std::uint64_t value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[n] - '0');
        if (value > UINT32_MAX) return std::nullopt;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(value), text.substr(n)};
}

bool kimi_fixed_sampling(std::string_view model) {
    std::string lower = lower_ascii(model);
    std::string_view m = lower;
    if (auto slash = m.rfind('/'); slash != std::string_view::npos) m.remove_prefix(slash + 1);
    if (m.starts_with("kimi-for-coding")) return true;
    std::string_view rest;
    if (m.starts_with("kimi-k")) rest = m.substr(6);
    else if (m.starts_with("k")) rest = m.substr(1);
    else return false;
    auto major = leading_number(rest);
    if (!major) return false;
    if (major->first != 2) return major->first > 2;
    std::string_view after = major->second;
    if (!after.starts_with('.')) return false;
    auto minor = leading_number(after.substr(1));
    return minor && minor->first >= 5;
}

Json to_chat_request(const MessagesRequest& request, const Route& route, std::string_view upstream_model) {
    bool deepseek = is_deepseek(route, upstream_model);
    bool minimax = is_minimax(route);
    bool kimi = is_kimi(route);
    bool openai = is_openai_host(route);

    Json body = Json::object();
    body["model"] = upstream_model;
    body["messages"] = chat_messages(request, deepseek, minimax);
    body["stream"] = true;
    body["stream_options"] = Json::object({{"include_usage", true}});
    if (request.max_tokens) body[openai ? "max_completion_tokens" : "max_tokens"] = *request.max_tokens;
    if (!openai && !(kimi && kimi_fixed_sampling(upstream_model))) {
        if (request.temperature) body["temperature"] = *request.temperature;
        if (request.top_p) body["top_p"] = *request.top_p;
    }
    if (!request.stop_sequences.empty()) body["stop"] = request.stop_sequences;
    if (auto effort = pick_effort(route, request)) body["reasoning_effort"] = std::move(*effort);
    if (!request.tools.empty()) {
        Json tools = Json::array();
        for (const ToolDef& tool : request.tools) {
            Json fn = Json::object();
            fn["name"] = tool.name;
            fn["description"] = tool.description;
            fn["parameters"] = clean_schema(tool.input_schema, route, upstream_model);
            Json t = Json::object();
            t["type"] = "function";
            t["function"] = std::move(fn);
            tools.push_back(std::move(t));
        }
        body["tools"] = std::move(tools);
        if (request.tool_choice) {
            switch (request.tool_choice->kind) {
            case ToolChoice::Kind::Auto: body["tool_choice"] = "auto"; break;
            case ToolChoice::Kind::None: body["tool_choice"] = "none"; break;
            case ToolChoice::Kind::Any: body["tool_choice"] = "required"; break;
            case ToolChoice::Kind::Tool: {
                Json choice = Json::object();
                choice["type"] = "function";
                choice["function"] = Json::object({{"name", request.tool_choice->name}});
                body["tool_choice"] = std::move(choice);
                break;
            }
            }
        }
        if (request.parallel_tool_calls) body["parallel_tool_calls"] = *request.parallel_tool_calls;
    }
    return body;
}

}  // namespace gateway
