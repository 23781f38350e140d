/*
 * Builds the JSON body of a Responses API call from a parsed MessagesRequest. to_responses_request
 * walks the messages in order, gathers text and images into message parts, and flushes them
 * whenever a call, result or reasoning item must stand as an item of its own. The flat list then
 * goes through order_reasoning_first, for DeepSeek models on other hosts, and through
 * pair_calls_with_outputs, which matches calls and outputs by id. Both passes consume the list
 * they are given and return a new one. Model settings, reasoning options and tools are added last,
 * partly depending on the host.
 */
#include "gateway/responses_request.hpp"

#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gateway/chat_messages.hpp"
#include "gateway/schema.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

using base::Json;

// Marks a thinking signature whose remainder is a base64url-encoded JSON reasoning item;
// signed_item ignores signatures without it.
constexpr std::string_view kSignaturePrefix = "bees-rs1.";
constexpr std::string_view kInterrupted = "[The result of this tool call is unavailable: the turn was interrupted.]";

// The view points into item, so it must not be used after item is moved from or changed. A missing
// or non-string member reads as empty.
std::string_view text_member(const Json& item, std::string_view key) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

Json image_part(const ImageSource& src) {
    Json part = Json::object();
    part["type"] = "input_image";
    part["detail"] = "auto";
    // Inline data wins when both forms are present; the URL is used when data is empty. PNG data
    // becomes "data:image/png;base64," followed by the data.
    part["image_url"] = (src.data.empty() && !src.url.empty()) ? src.url
                                                              : "data:" + src.media_type + ";base64," + src.data;
    return part;
}

Json text_part(std::string_view type, std::string_view text) {
    Json part = Json::object();
    part["type"] = type;
    part["text"] = text;
    return part;
}

// Does nothing for empty parts, so callers can flush before every standalone item without creating
// empty messages. The array is set up afresh at the end because its contents were moved out and
// the caller goes on filling it.
void flush_message(std::string_view role, Json& parts, Json& items) {
    if (parts.empty()) return;
    Json msg = Json::object();
    msg["type"] = "message";
    msg["role"] = role;
    msg["content"] = std::move(parts);
    items.push_back(std::move(msg));
    parts = Json::array();
}

// Removes "content" the way the reasoning item was first stored: the last member takes its place.
void remove_content(Json& object) {
    auto it = object.find("content");
    if (it == object.end()) return;
    auto at = static_cast<std::size_t>(std::distance(object.begin(), it));
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(object.size());
    for (auto m = object.begin(); m != object.end(); ++m) members.emplace_back(m.key(), std::move(m.value()));
    // Members a, content, b, c become a, c, b. When content is already last, the test avoids
    // moving an element onto itself and the pop alone removes it.
    if (at + 1 != members.size()) members[at] = std::move(members.back());
    members.pop_back();
    Json out = Json::object();
    for (auto& [k, v] : members) out[k] = std::move(v);
    object = std::move(out);
}

// The reasoning item carried in one of our signatures, when it is one.
std::optional<Json> signed_item(const block::Thinking& th) {
    // Each failed step, from prefix to base64 to JSON, gives nullopt, and the caller then leaves
    // the thinking block out.
    if (th.signature.size() < kSignaturePrefix.size() || !th.signature.starts_with(kSignaturePrefix)) return std::nullopt;
    auto bytes = base64url_decode(std::string_view(th.signature).substr(kSignaturePrefix.size()));
    if (!bytes) return std::nullopt;
    auto value = base::parse_json(*bytes);
    if (!value) return std::nullopt;
    return std::move(*value);
}

// Sorts items for order_reasoning_first: 1 reasoning, 2 assistant message, 3 call, 4 call output,
// 5 message of another role, 0 anything else. Classes 1 to 3 are what the model produced, and that
// function treats them as one run. An item with a role but no type counts as a message.
int item_class(const Json& item) {
    std::string_view type = text_member(item, "type");
    std::string_view role = text_member(item, "role");
    if (type == "reasoning") return 1;
    if (type.ends_with("_output")) return 4;
    if (type.ends_with("_call")) return 3;
    if (type == "message" || (type.empty() && !role.empty())) return role == "assistant" ? 2 : 5;
    return 0;
}

}  // namespace

Json reasoning_text_item(std::string_view text) {
    Json item = Json::object();
    item["type"] = "reasoning";
    item["summary"] = Json::array();
    item["content"] = Json::array({text_part("reasoning_text", text)});
    return item;
}

// Splits the list into runs of model items and makes sure that a run with a call, or one that
// follows a tool output, starts with reasoning. For example, user, assistant text, reasoning, call
// becomes user, reasoning, assistant text, call. Plain assistant text after a user message stays
// as it is.
Json order_reasoning_first(Json items) {
    Json out = Json::array();
    bool after_output = false;
    std::size_t i = 0, n = items.size();
    while (i < n) {
        int cls = item_class(items[i]);
        if (cls == 0 || cls == 4 || cls == 5) {
            // The flag lasts until a non-assistant message resets it, so several runs after one
            // output are all affected.
            if (cls == 4) after_output = true;
            if (cls == 5) after_output = false;
            out.push_back(std::move(items[i]));
            ++i;
            continue;
        }
        std::size_t end = i;
        bool has_call = false;
        std::optional<std::size_t> first_reasoning;
        while (end < n) {
            int c = item_class(items[end]);
            if (c < 1 || c > 3) break;
            if (c == 3) has_call = true;
            if (c == 1 && !first_reasoning) first_reasoning = end;
            ++end;
        }
        bool lead = (has_call || after_output) && item_class(items[i]) != 1;
        if (lead) {
            // The run's first reasoning item is moved to the front; if it has none, a reasoning
            // item holding a single space stands in.
            if (first_reasoning) out.push_back(std::move(items[*first_reasoning]));
            else out.push_back(reasoning_text_item(" "));
        }
        for (std::size_t k = i; k < end; ++k) {
            // This item was already moved to the front, and pushing it again would add a
            // moved-from value.
            if (lead && first_reasoning && k == *first_reasoning) continue;
            out.push_back(std::move(items[k]));
        }
        i = end;
    }
    return out;
}

// Works in two passes: the first collects the ids of calls and outputs over the whole list, the
// second rebuilds it. An output without a call turns into a user message, and a call without an
// output gets the kInterrupted text as its output.
Json pair_calls_with_outputs(Json items) {
    std::unordered_set<std::string> calls, outputs;
    for (const Json& item : items) {
        std::string_view type = text_member(item, "type");
        if (type == "function_call") calls.emplace(text_member(item, "call_id"));
        else if (type == "function_call_output") outputs.emplace(text_member(item, "call_id"));
    }
    Json out = Json::array();
    std::vector<std::string> pending;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Json& item = items[i];
        std::string_view type = text_member(item, "type");
        // Copied, not viewed, because the id is still needed after item has been moved into out.
        std::string call_id(text_member(item, "call_id"));
        if (type == "function_call_output" && !calls.contains(call_id)) {
            std::string text = "Tool result received.";
            // A non-blank string output is carried over as the message text; a blank or array
            // output is replaced by the fixed sentence.
            if (auto o = item.find("output"); o != item.end() && o->is_string() && !trim_ws(o->get_ref<const std::string&>()).empty())
                text = o->get<std::string>();
            Json msg = Json::object();
            msg["type"] = "message";
            msg["role"] = "user";
            msg["content"] = Json::array({text_part("input_text", text)});
            out.push_back(std::move(msg));
            continue;
        }
        // Must be worked out before the move below, since type views into item.
        bool is_call = type == "function_call";
        out.push_back(std::move(item));
        if (is_call && !outputs.contains(call_id)) pending.push_back(std::move(call_id));
        bool next_is_call = i + 1 < items.size() && text_member(items[i + 1], "type") == "function_call";
        // Placeholders wait until a row of consecutive calls ends, so they don't split it: call A,
        // call B, output B becomes call A, call B, placeholder A, output B.
        if (next_is_call) continue;
        for (std::string& id : pending) {
            Json placeholder = Json::object();
            placeholder["type"] = "function_call_output";
            placeholder["call_id"] = std::move(id);
            placeholder["output"] = kInterrupted;
            out.push_back(std::move(placeholder));
        }
        pending.clear();
    }
    return out;
}

Json to_responses_request(const MessagesRequest& request, const Route& route, std::string_view upstream_model) {
    bool openai = is_openai_host(route);
    // The model name is matched without regard to case. When this is set, thinking is sent as
    // plain reasoning text and signatures are ignored; otherwise the signed item is sent and the
    // plain text is not.
    bool deepseek_reasoning = lower_ascii(upstream_model).find("deepseek") != std::string::npos && !openai &&
                              !is_xai_host(route);

    Json items = Json::array();
    // Holds views into the request's own ids, which stay valid because the request is const and
    // outlives this function.
    std::unordered_set<std::string_view> answered;
    for (const RequestMessage& msg : request.messages) {
        bool assistant = msg.role == Role::Assistant;
        std::string_view role = assistant ? "assistant" : "user";
        std::string_view text_type = assistant ? "output_text" : "input_text";
        Json parts = Json::array();
        for (const ContentBlock& b : msg.content) {
            if (auto* t = std::get_if<block::Text>(&b)) {
                parts.push_back(text_part(text_type, t->text));
            } else if (auto* img = std::get_if<block::Image>(&b)) {
                if (!assistant) parts.push_back(image_part(img->source));
            } else if (auto* use = std::get_if<block::ToolUse>(&b)) {
                // Text gathered so far goes out first, which keeps it ahead of the call as in the
                // original message.
                flush_message(role, parts, items);
                std::string_view args = trim_ws(use->input);
                Json call = Json::object();
                call["type"] = "function_call";
                // A call without an id gets a fresh one, as call_id is what
                // pair_calls_with_outputs matches on.
                call["call_id"] = use->id.empty() ? new_call_id() : use->id;
                call["name"] = use->name;
                call["arguments"] = args.empty() ? std::string("{}") : std::string(args);
                items.push_back(std::move(call));
            } else if (auto* res = std::get_if<block::ToolResult>(&b)) {
                // the first result for an id wins, wherever it stands
                if (!answered.insert(res->tool_use_id).second) continue;
                flush_message(role, parts, items);
                Json output;
                // With images the output is an array of parts, and blank text is left out of it;
                // without images it is the plain string, even an empty one.
                if (!res->images.empty()) {
                    output = Json::array();
                    if (!trim_ws(res->content).empty()) output.push_back(text_part("input_text", res->content));
                    for (const ImageSource& src : res->images) output.push_back(image_part(src));
                } else {
                    output = res->content;
                }
                Json item = Json::object();
                item["type"] = "function_call_output";
                item["call_id"] = res->tool_use_id;
                item["output"] = std::move(output);
                items.push_back(std::move(item));
            } else if (auto* th = std::get_if<block::Thinking>(&b)) {
                if (!deepseek_reasoning) {
                    if (auto value = signed_item(*th)) {
                        // A signature may carry JSON of another type, and remove_content expects
                        // an object.
                        if (value->is_object()) remove_content(*value);
                        flush_message(role, parts, items);
                        items.push_back(std::move(*value));
                    }
                } else if (!th->thinking.empty()) {
                    flush_message(role, parts, items);
                    items.push_back(reasoning_text_item(th->thinking));
                }
            }
        }
        flush_message(role, parts, items);
    }
    if (deepseek_reasoning) items = order_reasoning_first(std::move(items));
    items = pair_calls_with_outputs(std::move(items));

    Json body = Json::object();
    body["model"] = upstream_model;
    body["input"] = std::move(items);
    // Set whatever request.stream says; that flag plays no part in this body.
    body["stream"] = true;
    body["store"] = false;
    if (!request.system.empty()) body["instructions"] = request.system;
    if (request.max_tokens) body["max_output_tokens"] = *request.max_tokens;
    if (!openai) {
        if (request.temperature) body["temperature"] = *request.temperature;
        if (request.top_p) body["top_p"] = *request.top_p;
    }
    auto effort = pick_effort(route, request);
    // Thinking without a chosen effort still sends a reasoning object, which then holds just the
    // summary setting.
    if (effort || request.thinking_enabled) {
        Json reasoning = Json::object();
        if (effort) reasoning["effort"] = std::move(*effort);
        reasoning["summary"] = "auto";
        body["reasoning"] = std::move(reasoning);
        // As store is false, the encrypted content is what lets a reasoning item be sent back on a
        // later turn.
        if (openai) body["include"] = Json::array({"reasoning.encrypted_content"});
    }
    if (!request.tools.empty()) {
        Json tools = Json::array();
        for (const ToolDef& tool : request.tools) {
            Json t = Json::object();
            t["type"] = "function";
            t["name"] = tool.name;
            t["description"] = tool.description;
            t["parameters"] = clean_schema(tool.input_schema, route, upstream_model);
            t["strict"] = false;
            tools.push_back(std::move(t));
        }
        body["tools"] = std::move(tools);
        // Nested under the tools check, so neither tool_choice nor parallel_tool_calls is sent for
        // a request without tools.
        if (request.tool_choice) {
            switch (request.tool_choice->kind) {
            case ToolChoice::Kind::Auto: body["tool_choice"] = "auto"; break;
            case ToolChoice::Kind::None: body["tool_choice"] = "none"; break;
            case ToolChoice::Kind::Any: body["tool_choice"] = "required"; break;
            case ToolChoice::Kind::Tool: {
                Json choice = Json::object();
                choice["type"] = "function";
                choice["name"] = request.tool_choice->name;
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
