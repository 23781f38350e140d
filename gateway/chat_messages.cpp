#include "gateway/chat_messages.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "gateway/events.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

using base::Json;

constexpr std::string_view kInterrupted = "[The result of this tool call is unavailable: the turn was interrupted.]";
constexpr std::string_view kResultReceived = "Tool result received.";

bool is_blank(std::string_view s) { return trim_ws(s).empty(); }

Json text_part(std::string text) {
    Json part = Json::object();
    part["type"] = "text";
    part["text"] = std::move(text);
    return part;
}

Json role_message(std::string_view role, Json content) {
    Json msg = Json::object();
    msg["role"] = role;
    msg["content"] = std::move(content);
    return msg;
}

bool has_role(const Json& msg, std::string_view role) {
    auto it = msg.find("role");
    return it != msg.end() && it->is_string() && it->get_ref<const std::string&>() == role;
}

bool non_blank_string(const Json& msg, std::string_view key) {
    auto it = msg.find(key);
    return it != msg.end() && it->is_string() && !is_blank(it->get_ref<const std::string&>());
}

std::vector<Json> content_parts(const Json& content) {
    std::vector<Json> parts;
    if (content.is_string()) {
        if (!is_blank(content.get_ref<const std::string&>())) parts.push_back(text_part(content.get<std::string>()));
    } else if (content.is_array()) {
        for (const Json& el : content) parts.push_back(el);
    }
    return parts;
}

struct Converter {
    bool deepseek = false;
    bool minimax = false;
    Json out = Json::array();
    std::vector<Json> pending;  // user parts from tool results with images
    std::unordered_map<std::string, std::string> call_names;
    bool tool_turn = false;

    void flush_pending() {
        if (pending.empty()) return;
        Json parts = Json::array();
        for (Json& p : pending) parts.push_back(std::move(p));
        pending.clear();
        out.push_back(role_message("user", std::move(parts)));
    }

    void assistant(const Turn& turn) {
        flush_pending();
        std::string reasoning, answer;
        Json calls = Json::array();
        for (const ContentBlock* b : turn.blocks) {
            if (auto* use = std::get_if<block::ToolUse>(b)) {
                std::string id = use->id.empty() ? new_call_id() : use->id;
                call_names[id] = use->name;
                std::string_view args = trim_ws(use->input);
                Json fn = Json::object();
                fn["name"] = use->name;
                fn["arguments"] = args.empty() ? std::string("{}") : std::string(args);
                Json call = Json::object();
                call["id"] = std::move(id);
                call["type"] = "function";
                call["function"] = std::move(fn);
                calls.push_back(std::move(call));
            } else if (auto* th = std::get_if<block::Thinking>(b)) {
                reasoning += th->thinking;
            } else if (auto* t = std::get_if<block::Text>(b)) {
                answer += t->text;
            }
        }
        if (minimax && !reasoning.empty()) answer = "<think>" + reasoning + "\n</think>\n\n" + answer;
        Json msg = Json::object();
        msg["role"] = "assistant";
        bool has_calls = !calls.empty();
        if (!answer.empty() || !has_calls) msg["content"] = std::move(answer);
        if (has_calls) msg["tool_calls"] = std::move(calls);
        if (deepseek) {
            if (!reasoning.empty()) msg["reasoning_content"] = std::move(reasoning);
            else if (has_calls || tool_turn) msg["reasoning_content"] = " ";
        }
        out.push_back(std::move(msg));
        tool_turn = false;
    }

    void user(const Turn& turn) {
        std::vector<Json> parts;
        std::vector<Json> tools;
        bool text_only = true;
        for (const ContentBlock* b : turn.blocks) {
            if (auto* t = std::get_if<block::Text>(b)) {
                parts.push_back(text_part(t->text));
            } else if (auto* img = std::get_if<block::Image>(b)) {
                parts.push_back(image_url_part(img->source));
                text_only = false;
            } else if (auto* res = std::get_if<block::ToolResult>(b)) {
                std::string text = res->content;
                if (!res->images.empty()) {
                    if (!is_blank(text)) text += "\n\n";
                    if (res->images.size() == 1)
                        text += "[The tool returned an image; it follows in the next message.]";
                    else
                        text += fmt::format("[The tool returned {} images; they follow in the next message.]",
                                            res->images.size());
                    auto name = call_names.find(res->tool_use_id);
                    std::string label = name != call_names.end()
                                            ? fmt::format("{} (tool call {})", name->second, res->tool_use_id)
                                            : fmt::format("tool call {}", res->tool_use_id);
                    pending.push_back(text_part(fmt::format("[From the result of {}:]", label)));
                    for (const ImageSource& src : res->images) pending.push_back(image_url_part(src));
                }
                Json msg = Json::object();
                msg["role"] = "tool";
                msg["tool_call_id"] = res->tool_use_id;
                msg["content"] = std::move(text);
                tools.push_back(std::move(msg));
            }
        }
        tool_turn = !tools.empty() && parts.empty() && pending.empty();
        for (Json& t : tools) out.push_back(std::move(t));
        if (parts.empty()) return;
        Json content;
        if (!pending.empty()) {
            content = Json::array();
            for (Json& p : pending) content.push_back(std::move(p));
            pending.clear();
            for (Json& p : parts) content.push_back(std::move(p));
        } else if (text_only) {
            std::string joined;
            for (const Json& p : parts) joined += p["text"].get_ref<const std::string&>();
            content = std::move(joined);
        } else {
            content = Json::array();
            for (Json& p : parts) content.push_back(std::move(p));
        }
        out.push_back(role_message("user", std::move(content)));
    }
};

// Folds runs of user messages into the first, appending in place so that a long run costs
// linear time (merge_content on the growing message would copy it at every step).
Json merge_neighbouring_users(Json list) {
    static const Json null_value;
    Json out = Json::array();
    for (Json& msg : list) {
        if (out.empty() || !has_role(msg, "user") || !has_role(out.back(), "user")) {
            out.push_back(std::move(msg));
            continue;
        }
        auto it = msg.find("content");
        const Json& second = it == msg.end() ? null_value : *it;
        auto kt = out.back().find("content");
        if (kt == out.back().end()) {
            out.back()["content"] = merge_content(null_value, second);
        } else if (kt->is_string() && second.is_string()) {
            std::string& text = kt->get_ref<std::string&>();
            text += "\n\n";
            text += second.get_ref<const std::string&>();
        } else if (kt->is_array()) {
            for (Json& p : content_parts(second)) kt->push_back(std::move(p));
        } else {
            *kt = merge_content(*kt, second);
        }
    }
    return out;
}

struct Pairing {
    Json out = Json::array();
    std::vector<std::string> open;
    std::unordered_map<std::string, std::size_t> positions;
    std::unordered_set<std::string> answered;
    std::vector<Json> held;

    void flush() {
        auto position = [&](const Json& msg) {
            auto it = msg.find("tool_call_id");
            if (it == msg.end() || !it->is_string()) {
                auto p = positions.find(std::string());
                return p == positions.end() ? std::numeric_limits<std::size_t>::max() : p->second;
            }
            auto p = positions.find(it->get_ref<const std::string&>());
            return p == positions.end() ? std::numeric_limits<std::size_t>::max() : p->second;
        };
        std::stable_sort(held.begin(), held.end(),
                         [&](const Json& a, const Json& b) { return position(a) < position(b); });
        for (Json& m : held) out.push_back(std::move(m));
        for (const std::string& id : open) {
            if (answered.contains(id)) continue;
            Json msg = Json::object();
            msg["role"] = "tool";
            msg["tool_call_id"] = id;
            msg["content"] = kInterrupted;
            out.push_back(std::move(msg));
        }
        open.clear();
        positions.clear();
        answered.clear();
        held.clear();
    }

    void take(Json msg) {
        if (has_role(msg, "assistant")) {
            std::vector<std::string> ids;
            if (auto calls = msg.find("tool_calls"); calls != msg.end() && calls->is_array())
                for (const Json& call : *calls)
                    if (auto id = call.find("id"); id != call.end() && id->is_string()) ids.push_back(id->get<std::string>());
            if (!ids.empty()) {
                flush();
                out.push_back(std::move(msg));
                for (std::size_t p = 0; p < ids.size(); ++p) {
                    positions[ids[p]] = p;
                    open.push_back(ids[p]);
                }
            } else if (!open.empty()) {
                if (non_blank_string(msg, "reasoning_content") || non_blank_string(msg, "content")) {
                    flush();
                    out.push_back(std::move(msg));
                }
            } else {
                flush();
                out.push_back(std::move(msg));
            }
        } else if (has_role(msg, "tool")) {
            std::string id;
            if (auto it = msg.find("tool_call_id"); it != msg.end() && it->is_string()) id = it->get<std::string>();
            if (positions.contains(id)) {
                if (answered.insert(id).second) held.push_back(std::move(msg));
                return;
            }
            flush();
            std::string text(kResultReceived);
            if (non_blank_string(msg, "content")) text = msg["content"].get<std::string>();
            if (!out.empty() && has_role(out.back(), "user")) {
                Json& last = out.back();
                if (auto c = last.find("content"); c != last.end() && c->is_string()) {
                    c->get_ref<std::string&>() += "\n\n" + text;
                    return;
                }
            }
            out.push_back(role_message("user", std::move(text)));
        } else {
            flush();
            out.push_back(std::move(msg));
        }
    }
};

}  // namespace

std::string new_call_id() { return "call_" + unique_suffix(); }

Json image_url_part(const ImageSource& source) {
    Json url = Json::object();
    url["url"] = source.data.empty() ? source.url : "data:" + source.media_type + ";base64," + source.data;
    Json part = Json::object();
    part["type"] = "image_url";
    part["image_url"] = std::move(url);
    return part;
}

std::vector<Turn> group_messages(const std::vector<RequestMessage>& messages) {
    std::vector<Turn> turns;
    turns.reserve(messages.size());
    for (const RequestMessage& msg : messages) {
        bool join = false;
        if (!turns.empty() && msg.role == Role::Assistant && turns.back().role == Role::Assistant) {
            for (const ContentBlock* b : turns.back().blocks)
                if (std::holds_alternative<block::ToolUse>(*b)) join = true;
        }
        if (!join) turns.push_back(Turn{msg.role, {}});
        for (const ContentBlock& b : msg.content) turns.back().blocks.push_back(&b);
    }
    return turns;
}

Json merge_content(const Json& first, const Json& second) {
    if (first.is_string() && second.is_string())
        return first.get_ref<const std::string&>() + "\n\n" + second.get_ref<const std::string&>();
    Json out = Json::array();
    for (Json& p : content_parts(first)) out.push_back(std::move(p));
    for (Json& p : content_parts(second)) out.push_back(std::move(p));
    return out;
}

bool is_empty_assistant(const Json& message) {
    if (!has_role(message, "assistant")) return false;
    if (auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array() && !calls->empty())
        return false;
    auto content = message.find("content");
    if (content == message.end() || content->is_null()) return true;
    return content->is_string() && is_blank(content->get_ref<const std::string&>());
}

Json pair_tool_results(Json messages) {
    Pairing pairing;
    for (Json& msg : messages) pairing.take(std::move(msg));
    pairing.flush();
    return std::move(pairing.out);
}

Json chat_messages(const MessagesRequest& request, bool deepseek, bool minimax) {
    Converter conv;
    conv.deepseek = deepseek;
    conv.minimax = minimax;
    if (!request.system.empty()) conv.out.push_back(role_message("system", request.system));
    for (const Turn& turn : group_messages(request.messages)) {
        if (turn.role == Role::Assistant) conv.assistant(turn);
        else conv.user(turn);
    }
    conv.flush_pending();

    Json kept = Json::array();
    for (Json& msg : conv.out)
        if (!is_empty_assistant(msg)) kept.push_back(std::move(msg));
    return pair_tool_results(merge_neighbouring_users(std::move(kept)));
}

}  // namespace gateway
