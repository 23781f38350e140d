#include "gateway/chat_stream.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "gateway/errors.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

struct ThinkTag {
    std::string_view open, close;
};
constexpr std::array<ThinkTag, 3> kThinkTags{{{"<thought>", "</thought>"}, {"<thinking>", "</thinking>"}, {"<think>", "</think>"}}};

bool positive(const base::Json& v) { return base::count_or_zero(v) > 0; }

std::optional<std::int64_t> int64_of(const base::Json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// The choice index: an integer, a whole float, or decimal digits with an optional sign.
std::optional<std::int64_t> choice_index(const base::Json& v) {
    if (auto n = int64_of(v)) return n;
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d > -9.2e18 && d < 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
        return std::nullopt;
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::size_t i = 0;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
        if (i == s.size()) return std::nullopt;
        std::int64_t n = 0;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            if (n > (std::numeric_limits<std::int64_t>::max() - (s[i] - '0')) / 10) return std::nullopt;
            n = n * 10 + (s[i] - '0');
        }
        return neg ? -n : n;
    }
    return std::nullopt;
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void emit_held(ChatTranslator& t, const EventSink& sink) {
    if (t.held.empty()) return;
    std::string h = std::move(t.held);
    t.held.clear();
    if (t.in_think) {
        sink(event::Thinking{std::move(h)});
    } else {
        sink(event::Text{std::move(h)});
    }
}

// Could `rest` still grow into an opening think tag?
bool may_become_tag(std::string_view rest) {
    auto prefix_of = [&](std::string_view tag) { return tag.starts_with(rest); };
    if (rest.size() <= 6) return prefix_of("<thought>") || prefix_of("<thinking>") || prefix_of("<think>");
    if (rest.size() <= 8) return prefix_of("<thought>") || prefix_of("<thinking>");
    if (rest.size() == 9) return rest == "<thinking";
    return false;
}

void emit_answer(ChatTranslator& t, std::string_view text, const EventSink& sink) {
    if (t.strip_newlines) {
        while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
        if (text.empty()) return;
        t.strip_newlines = false;
    }
    sink(event::Text{std::string(text)});
}

void scan_think(ChatTranslator& t, std::string_view text, const EventSink& sink) {
    std::string buf = std::move(t.held);
    t.held.clear();
    buf.append(text);
    std::size_t i = 0;
    const std::size_t n = buf.size();
    std::optional<std::size_t> hold_at;
    std::optional<std::size_t> close_at;
    while (i < n) {
        char c = buf[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '\n') {
            t.inline_ticks = 0;
            t.line_has_content = false;
            ++i;
        } else if (c == '`') {
            std::size_t j = i;
            while (j < n && buf[j] == '`') ++j;
            if (j == n) {
                hold_at = i;  // the run's length is still open
                break;
            }
            std::uint64_t k = j - i;
            if (t.fence_ticks == 0) {
                if (t.inline_ticks != 0) {
                    if (k == t.inline_ticks) t.inline_ticks = 0;
                } else if (k < 3 || t.line_has_content) {
                    t.inline_ticks = k;
                } else {
                    t.fence_ticks = k;
                }
            } else if (k >= t.fence_ticks && !t.line_has_content) {
                t.fence_ticks = 0;
            }
            t.line_has_content = true;
            i = j;
        } else if (c == '<' && t.inline_ticks == 0 && t.fence_ticks == 0) {
            std::string_view rest = std::string_view(buf).substr(i);
            if (rest.starts_with(t.close_tag)) {
                close_at = i;
                break;
            }
            if (rest.size() < t.close_tag.size() && std::string_view(t.close_tag).starts_with(rest)) {
                hold_at = i;
                break;
            }
            t.line_has_content = true;
            ++i;
        } else {
            t.line_has_content = true;
            ++i;
        }
    }
    if (close_at) {
        if (*close_at > 0) sink(event::Thinking{buf.substr(0, *close_at)});
        std::string_view after = std::string_view(buf).substr(*close_at + t.close_tag.size());
        t.in_think = false;
        t.think_decided = true;
        t.strip_newlines = true;
        while (!after.empty() && (after.front() == '\r' || after.front() == '\n')) after.remove_prefix(1);
        if (!after.empty()) {
            t.strip_newlines = false;
            sink(event::Text{std::string(after)});
        }
        return;
    }
    std::size_t end = hold_at.value_or(n);
    if (end > 0) sink(event::Thinking{buf.substr(0, end)});
    if (hold_at) t.held = buf.substr(*hold_at);
}

void split_answer(ChatTranslator& t, std::string_view text, const EventSink& sink) {
    if (t.in_think) {
        scan_think(t, text, sink);
        return;
    }
    if (t.think_decided) {
        emit_answer(t, text, sink);
        return;
    }
    t.held.append(text);
    std::string_view rest = t.held;
    while (!rest.empty() && is_blank_byte(rest.front())) rest.remove_prefix(1);
    if (may_become_tag(rest)) return;
    for (const ThinkTag& tag : kThinkTags) {
        if (!rest.starts_with(tag.open)) continue;
        std::string after(rest.substr(tag.open.size()));
        t.in_think = true;
        t.close_tag = std::string(tag.close);
        t.held.clear();
        scan_think(t, after, sink);
        return;
    }
    t.think_decided = true;
    std::string h = std::move(t.held);
    t.held.clear();
    sink(event::Text{std::move(h)});
}

void start_live_call(ChatTranslator& t, std::int64_t index, std::string id, std::string name, std::string args,
                     const EventSink& sink) {
    t.current_call = ChatTranslator::Call{index, id};
    t.current_args_complete = false;
    t.args_tracker = JsonTracker{};
    sink(event::ToolUse{std::move(id), std::move(name)});
    if (!args.empty()) {
        t.current_args_complete = track_json(t.args_tracker, args);
        sink(event::InputJson{std::move(args)});
    }
}

void tool_fragment(ChatTranslator& t, const base::Json& el, std::size_t position, const EventSink& sink) {
    std::int64_t index = base::get_i64(el, "index").value_or(static_cast<std::int64_t>(position));
    std::string id = base::string_or_empty(base::json_member(el, "id"));
    const base::Json& fn = base::json_member(el, "function");
    std::string name = base::string_or_empty(base::json_member(fn, "name"));
    std::string args = base::string_or_empty(base::json_member(fn, "arguments"));

    for (auto it = t.pending_calls.rbegin(); it != t.pending_calls.rend(); ++it) {
        if (it->index != index) continue;
        if (id.empty() || id == it->id) {
            it->arguments += args;
            return;
        }
        break;
    }
    if (t.current_call && t.current_call->index == index && (id.empty() || id == t.current_call->id)) {
        if (!args.empty()) {
            t.current_args_complete = track_json(t.args_tracker, args);
            sink(event::InputJson{std::move(args)});
        }
        return;
    }
    if (t.current_call && (!t.current_args_complete || !t.pending_calls.empty())) {
        t.pending_calls.push_back(PendingToolCall{std::move(id), std::move(name), std::move(args), index});
        return;
    }
    start_live_call(t, index, std::move(id), std::move(name), std::move(args), sink);
}

StopReason chat_stop_reason(std::string_view r) {
    if (r == "length") return StopReason::MaxTokens;
    if (r == "tool_calls" || r == "function_call") return StopReason::ToolUse;
    if (r == "content_filter" || r == "sensitive") return StopReason::Refusal;
    return StopReason::EndTurn;
}

void read_choice(ChatTranslator& t, const base::Json& choice, const EventSink& sink) {
    if (auto idx = choice_index(base::json_member(choice, "index")); idx && *idx >= 0) {
        if (!t.followed_choice) {
            t.followed_choice = *idx;
        } else if (*t.followed_choice != *idx) {
            return;
        }
    }
    const base::Json& delta = base::json_member(choice, "delta");
    std::string reasoning;
    const base::Json& rc = base::json_member(delta, "reasoning_content");
    if (rc.is_string() && !rc.get_ref<const std::string&>().empty()) {
        reasoning = rc.get<std::string>();
    } else {
        reasoning = base::string_or_empty(base::json_member(delta, "reasoning"));
    }
    std::string answer;
    const base::Json& content = base::json_member(delta, "content");
    if (content.is_string()) {
        answer = content.get<std::string>();
    } else if (content.is_array()) {
        for (const auto& part : content) {
            std::string type = base::string_or_empty(base::json_member(part, "type"));
            if (type == "text") {
                answer += base::string_or_empty(base::json_member(part, "text"));
            } else if (type == "thinking") {
                const base::Json& th = base::json_member(part, "thinking");
                if (th.is_string()) {
                    reasoning += th.get_ref<const std::string&>();
                } else if (th.is_array()) {
                    for (const auto& piece : th) reasoning += base::string_or_empty(base::json_member(piece, "text"));
                }
            }
        }
    }
    if (!reasoning.empty()) {
        sink(event::Thinking{std::move(reasoning)});
        if (!t.in_think && t.held.empty()) t.think_decided = true;
    }
    if (!answer.empty()) split_answer(t, answer, sink);
    const base::Json& calls = base::json_member(delta, "tool_calls");
    if (calls.is_array() && !calls.empty()) {
        emit_held(t, sink);
        std::size_t p = 0;
        for (const auto& el : calls) tool_fragment(t, el, p++, sink);
    }
    const base::Json& finish = base::json_member(choice, "finish_reason");
    if (finish.is_string() && !finish.get_ref<const std::string&>().empty()) {
        emit_held(t, sink);
        flush_pending_tool_calls(t, sink);
        sink(event::Stop{chat_stop_reason(finish.get_ref<const std::string&>())});
    }
}

}  // namespace

bool track_json(JsonTracker& k, std::string_view text) {
    for (char c : text) {
        if (k.escaped) {
            k.escaped = false;
            continue;
        }
        if (k.in_string) {
            if (c == '"') {
                k.in_string = false;
            } else if (c == '\\') {
                k.escaped = true;
            }
            continue;
        }
        switch (c) {
            case '\t':
            case '\n':
            case '\r':
            case ' ': break;
            case '"':
                k.in_string = true;
                if (k.depth == 0) k.opened = false;
                break;
            case '{':
            case '[':
                ++k.depth;
                k.opened = true;
                break;
            case '}':
            case ']': --k.depth; break;
            default:
                if (k.depth == 0) k.opened = false;
        }
    }
    return k.depth == 0 && k.opened && !k.in_string;
}

Usage chat_usage(const base::Json& u) {
    Usage out;
    out.output_tokens = base::count_or_zero(base::json_member(u, "completion_tokens"));
    out.thinking_tokens = base::count_or_zero(base::json_member(base::json_member(u, "completion_tokens_details"), "reasoning_tokens"));
    std::uint64_t prompt = base::count_or_zero(base::json_member(u, "prompt_tokens"));
    std::uint64_t read = base::count_or_zero(base::json_member(base::json_member(u, "prompt_tokens_details"), "cached_tokens"));
    if (read == 0) {
        std::uint64_t hit = base::count_or_zero(base::json_member(u, "prompt_cache_hit_tokens"));
        read = hit != 0 ? hit : base::count_or_zero(base::json_member(u, "cached_tokens"));
    }
    std::uint64_t creation = base::count_or_zero(base::json_member(base::json_member(u, "prompt_tokens_details"), "cache_write_tokens"));
    if (read == 0 && creation == 0) {
        read = base::count_or_zero(base::json_member(u, "cache_read_input_tokens"));
        creation = base::count_or_zero(base::json_member(u, "cache_creation_input_tokens"));
        // Some providers count the prompt without the cached part already.
        out.input_tokens = prompt >= read + creation ? prompt - read - creation : prompt;
    } else {
        std::uint64_t sub = read + creation;
        out.input_tokens = prompt > sub ? prompt - sub : 0;
    }
    out.cache_read_input_tokens = read;
    out.cache_creation_input_tokens = creation;
    return out;
}

void flush_pending_tool_calls(ChatTranslator& t, const EventSink& sink) {
    if (t.pending_calls.empty()) return;
    std::vector<PendingToolCall> calls = std::move(t.pending_calls);
    t.pending_calls.clear();
    std::stable_sort(calls.begin(), calls.end(),
                     [](const PendingToolCall& a, const PendingToolCall& b) { return a.index < b.index; });
    for (auto& c : calls) {
        sink(event::ToolUse{std::move(c.id), std::move(c.name)});
        if (!c.arguments.empty()) sink(event::InputJson{std::move(c.arguments)});
    }
    t.current_call.reset();
    t.current_args_complete = false;
    t.args_tracker = JsonTracker{};
}

void chat_stream_events(ChatTranslator& t, std::string_view data, const EventSink& sink) {
    std::string_view trimmed = trim_ws(data);
    if (trimmed == "[DONE]") {
        flush_pending_tool_calls(t, sink);
        return;
    }
    auto parsed = base::parse_json(trimmed);
    if (!parsed) {
        // Skipping the line would let the [DONE] after it close a message missing its content.
        flush_pending_tool_calls(t, sink);
        sink(unreadable_event(parsed.error()));
        return;
    }
    const base::Json& chunk = *parsed;
    const base::Json& err = base::json_member(chunk, "error");
    if (chunk.is_object() && base::find_key(chunk, "error") && !err.is_null()) {
        if (auto e = stream_error_event(data)) sink(std::move(*e));
        return;
    }
    const base::Json& usage = base::json_member(chunk, "usage");
    if (!t.started) {
        t.started = true;
        Usage start;
        if (positive(base::json_member(usage, "prompt_tokens"))) {
            start = chat_usage(usage);
            start.output_tokens = 0;
            start.thinking_tokens = 0;
        }
        sink(event::MessageStart{base::string_or_empty(base::json_member(chunk, "id")), base::string_or_empty(base::json_member(chunk, "model")), start});
    }
    const base::Json& choices = base::json_member(chunk, "choices");
    if (choices.is_array()) {
        for (const auto& choice : choices) read_choice(t, choice, sink);
    }
    if (positive(base::json_member(usage, "prompt_tokens")) || positive(base::json_member(usage, "completion_tokens"))) {
        sink(event::UsageUpdate{chat_usage(usage)});
    }
}

void finish_chat_stream(ChatTranslator& t, const EventSink& sink) {
    emit_held(t, sink);
    flush_pending_tool_calls(t, sink);
}

void ChatTranslator::feed(std::string_view data, const EventSink& sink) { chat_stream_events(*this, data, sink); }
void ChatTranslator::finish(const EventSink& sink) { finish_chat_stream(*this, sink); }

base::Json chat_reply_events(const base::Json& reply) {
    base::Json chunk = reply;
    if (!chunk.is_object()) return chunk;
    auto it = chunk.find("choices");
    if (it == chunk.end() || !it->is_array()) return chunk;
    for (auto& choice : *it) {
        if (!choice.is_object()) continue;
        auto m = choice.find("message");
        if (m == choice.end()) continue;
        base::Json message = std::move(*m);
        choice.erase("message");
        if (message.is_object()) {
            auto calls = message.find("tool_calls");
            if (calls != message.end() && calls->is_array()) {
                std::size_t pos = 0;
                for (auto& call : *calls) {
                    if (call.is_object()) call["index"] = pos;
                    ++pos;
                }
            }
        }
        choice["delta"] = std::move(message);
    }
    return chunk;
}

}  // namespace gateway
