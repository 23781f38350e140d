#include "gateway/responses_stream.hpp"

#include <limits>

#include "gateway/errors.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

std::optional<std::int64_t> output_index(const base::Json& ev) { return base::get_i64(ev, "output_index"); }

bool parses(std::string_view text) { return base::parse_json(text).has_value(); }

void close_function_call(ResponsesTranslator& t, const EventSink& sink) {
    if (!t.call_live) return;
    t.call_live = false;
    std::string taken = std::move(t.emitted);
    t.emitted.clear();
    std::string c = choose_arguments(taken + t.held_args, t.final_args);
    if (std::string_view(c).starts_with(taken)) {
        if (c.size() > taken.size()) sink(event::InputJson{c.substr(taken.size())});
    } else if (!t.held_args.empty()) {
        // What was sent cannot be taken back; send what is still held.
        sink(event::InputJson{t.held_args});
    }
    t.held_args.clear();
    t.final_args.clear();
    t.args_tracker = JsonTracker{};
}

void stream_call_arguments(ResponsesTranslator& t, const std::string& f, const EventSink& sink) {
    if (track_json(t.args_tracker, f)) {
        t.held_args += f;
        return;
    }
    std::string out = std::move(t.held_args);
    t.held_args.clear();
    out += f;
    t.emitted += out;
    sink(event::InputJson{std::move(out)});
}

std::optional<std::size_t> find_deferred_call(const ResponsesTranslator& t, std::string_view item_id,
                                              std::optional<std::int64_t> index) {
    if (!item_id.empty()) {
        for (std::size_t i = 0; i < t.deferred_calls.size(); ++i) {
            if (t.deferred_calls[i].item_id == item_id) return i;
        }
    }
    if (index) {
        for (std::size_t i = 0; i < t.deferred_calls.size(); ++i) {
            if (t.deferred_calls[i].output_index == *index) return i;
        }
    }
    if (item_id.empty() && !index && !t.call_live && !t.deferred_calls.empty()) return 0;
    return std::nullopt;
}

void replay_deferred_call(ResponsesTranslator& t, std::size_t pos, const EventSink& sink) {
    DeferredCall call = std::move(t.deferred_calls[pos]);
    t.deferred_calls.erase(t.deferred_calls.begin() + static_cast<std::ptrdiff_t>(pos));
    t.replaying = true;
    for (const auto& payload : call.events) responses_stream_events(t, payload, sink);
    t.replaying = false;
}

void replay_deferred_calls(ResponsesTranslator& t, bool all, const EventSink& sink) {
    for (;;) {
        std::optional<std::size_t> pick;
        for (std::size_t i = 0; i < t.deferred_calls.size(); ++i) {
            const DeferredCall& c = t.deferred_calls[i];
            if (!all && !c.done) continue;
            if (!pick || c.output_index < t.deferred_calls[*pick].output_index) pick = i;
        }
        if (!pick) {
            if (all) close_function_call(t, sink);
            return;
        }
        replay_deferred_call(t, *pick, sink);
    }
}

void responses_error(ResponsesTranslator& t, const base::Json& ev, std::string_view raw, const EventSink& sink) {
    close_function_call(t, sink);
    const base::Json* err = &base::json_member(ev, "error");
    if (err->is_null()) err = &base::json_member(base::json_member(ev, "response"), "error");
    std::uint16_t status = base::string_or_empty(base::json_member(*err, "type")) == "invalid_request_error" ? 400 : 0;
    std::string message;
    if (base::json_member(*err, "message").is_string()) {
        message = base::string_or_empty(base::json_member(*err, "message"));
    } else {
        message = base::string_or_empty(base::json_member(ev, "message"));
    }
    if (!trim_ws(message).empty()) {
        sink(event::Error{std::move(message), status});
        return;
    }
    if (auto e = stream_error_event(raw)) {
        sink(std::move(*e));
        return;
    }
    sink(event::Error{"the upstream response failed", status});
}

bool has_function_call(const base::Json& output) {
    if (!output.is_array()) return false;
    for (const auto& item : output) {
        if (base::string_or_empty(base::json_member(item, "type")) == "function_call") return true;
    }
    return false;
}

StopReason end_reason(const ResponsesTranslator& t, const base::Json& r) {
    if (base::string_or_empty(base::json_member(r, "status")) == "incomplete") {
        if (base::string_or_empty(base::json_member(base::json_member(r, "incomplete_details"), "reason")) == "content_filter") return StopReason::Refusal;
        return StopReason::MaxTokens;
    }
    if (t.tool_emitted || has_function_call(base::json_member(r, "output"))) return StopReason::ToolUse;
    return StopReason::EndTurn;
}

void response_end(ResponsesTranslator& t, std::string_view type, const base::Json& ev, std::string_view raw,
                  const EventSink& sink) {
    close_function_call(t, sink);
    const base::Json& r = base::json_member(ev, "response");
    bool failed = !base::json_member(r, "error").is_null() || type == "response.failed" || base::string_or_empty(base::json_member(r, "status")) == "failed";
    if (failed) {
        responses_error(t, ev, raw, sink);
        return;
    }
    replay_deferred_calls(t, true, sink);
    sink(event::Stop{end_reason(t, r)});
    sink(event::UsageUpdate{responses_usage(base::json_member(r, "usage"))});
}

void item_added(ResponsesTranslator& t, const base::Json& ev, std::string_view raw, const EventSink& sink) {
    close_function_call(t, sink);
    const base::Json& item = base::json_member(ev, "item");
    std::string type = base::string_or_empty(base::json_member(item, "type"));
    if (type == "reasoning") {
        sink(event::ThinkingBreak{});
        if (auto idx = output_index(ev)) t.reasoning_ids[*idx] = base::string_or_empty(base::json_member(item, "id"));
    } else if (type == "function_call") {
        if (t.replaying) {
            t.tool_emitted = true;
            t.call_live = true;
            sink(event::ToolUse{base::string_or_empty(base::json_member(item, "call_id")), base::string_or_empty(base::json_member(item, "name"))});
        } else {
            t.deferred_calls.push_back(
                DeferredCall{base::string_or_empty(base::json_member(item, "id")), {std::string(raw)}, output_index(ev).value_or(0), false});
        }
    }
}

void reasoning_done(ResponsesTranslator& t, const base::Json& ev, const EventSink& sink) {
    const base::Json& item = base::json_member(ev, "item");
    const base::Json& enc = base::json_member(item, "encrypted_content");
    if (!enc.is_string() || enc.get_ref<const std::string&>().empty()) return;
    base::Json copy = item;
    if (auto idx = output_index(ev)) {
        auto it = t.reasoning_ids.find(*idx);
        // The id announced first is the one the upstream accepts back.
        if (it != t.reasoning_ids.end() && !it->second.empty()) copy["id"] = it->second;
    }
    sink(event::Signature{base::to_json(copy)});
}

void call_done(ResponsesTranslator& t, const base::Json& ev, std::string_view raw, const EventSink& sink) {
    const base::Json& item = base::json_member(ev, "item");
    if (!t.replaying) {
        if (auto pos = find_deferred_call(t, base::string_or_empty(base::json_member(item, "id")), output_index(ev))) {
            DeferredCall& c = t.deferred_calls[*pos];
            c.events.emplace_back(raw);
            c.done = true;
            if (!t.call_live) replay_deferred_call(t, *pos, sink);
            return;
        }
    }
    const base::Json& args = base::json_member(item, "arguments");
    if (args.is_string() && !args.get_ref<const std::string&>().empty()) t.final_args = args.get<std::string>();
    close_function_call(t, sink);
    if (!t.replaying) replay_deferred_calls(t, false, sink);
}

void arguments_delta(ResponsesTranslator& t, const base::Json& ev, std::string_view raw, const EventSink& sink) {
    if (!t.replaying) {
        if (auto pos = find_deferred_call(t, base::string_or_empty(base::json_member(ev, "item_id")), output_index(ev))) {
            t.deferred_calls[*pos].events.emplace_back(raw);
            if (!t.call_live) replay_deferred_call(t, *pos, sink);
            return;
        }
    }
    std::string f = base::string_or_empty(base::json_member(ev, "delta"));
    if (t.call_live) {
        stream_call_arguments(t, f, sink);
    } else {
        sink(event::InputJson{std::move(f)});
    }
}

void arguments_done(ResponsesTranslator& t, const base::Json& ev, std::string_view raw) {
    if (!t.replaying) {
        if (auto pos = find_deferred_call(t, base::string_or_empty(base::json_member(ev, "item_id")), output_index(ev))) {
            t.deferred_calls[*pos].events.emplace_back(raw);
            return;
        }
    }
    const base::Json& args = base::json_member(ev, "arguments");
    if (t.call_live && args.is_string() && !args.get_ref<const std::string&>().empty()) {
        t.final_args = args.get<std::string>();
    }
}

}  // namespace

std::string choose_arguments(std::string_view s, std::string_view r) {
    std::string_view st = trim_ws(s), rt = trim_ws(r);
    bool sp = parses(st), rp = parses(rt);
    bool pick_s = rp ? (sp && st.size() >= rt.size()) : (sp || rt.empty());
    return std::string(pick_s ? s : r);
}

Usage responses_usage(const base::Json& u) {
    Usage out;
    const base::Json& in = base::json_member(u, "input_tokens_details");
    out.cache_read_input_tokens = base::count_or_zero(base::json_member(in, "cached_tokens"));
    out.cache_creation_input_tokens = base::count_or_zero(base::json_member(in, "cache_write_tokens"));
    std::uint64_t input = base::count_or_zero(base::json_member(u, "input_tokens"));
    std::uint64_t sub = out.cache_read_input_tokens + out.cache_creation_input_tokens;
    out.input_tokens = input > sub ? input - sub : 0;
    out.output_tokens = base::count_or_zero(base::json_member(u, "output_tokens"));
    out.thinking_tokens = base::count_or_zero(base::json_member(base::json_member(u, "output_tokens_details"), "reasoning_tokens"));
    return out;
}

void responses_stream_events(ResponsesTranslator& t, std::string_view data, const EventSink& sink) {
    // Some servers end the stream the Chat way; that is no event of this wire.
    if (trim_ws(data) == "[DONE]") return;
    auto parsed = base::parse_json(data);
    if (!parsed) {
        close_function_call(t, sink);
        sink(unreadable_event(parsed.error()));
        return;
    }
    const base::Json& ev = *parsed;
    const base::Json& type_v = base::json_member(ev, "type");
    if (!type_v.is_string()) return;
    const std::string& type = type_v.get_ref<const std::string&>();
    if (type == "response.created") {
        if (t.started) return;
        t.started = true;
        const base::Json& r = base::json_member(ev, "response");
        sink(event::MessageStart{base::string_or_empty(base::json_member(r, "id")), base::string_or_empty(base::json_member(r, "model")), Usage{}});
    } else if (type == "response.output_text.delta") {
        close_function_call(t, sink);
        sink(event::Text{base::string_or_empty(base::json_member(ev, "delta"))});
    } else if (type == "response.reasoning_summary_text.delta" || type == "response.reasoning_text.delta") {
        close_function_call(t, sink);
        sink(event::Thinking{base::string_or_empty(base::json_member(ev, "delta"))});
    } else if (type == "response.output_item.added") {
        item_added(t, ev, data, sink);
    } else if (type == "response.output_item.done") {
        std::string kind = base::string_or_empty(base::json_member(base::json_member(ev, "item"), "type"));
        if (kind == "reasoning") {
            reasoning_done(t, ev, sink);
        } else if (kind == "function_call") {
            call_done(t, ev, data, sink);
        }
    } else if (type == "response.function_call_arguments.delta") {
        arguments_delta(t, ev, data, sink);
    } else if (type == "response.function_call_arguments.done") {
        arguments_done(t, ev, data);
    } else if (type == "response.completed" || type == "response.incomplete" || type == "response.failed") {
        response_end(t, type, ev, data, sink);
    } else if (type == "error") {
        responses_error(t, ev, data, sink);
    }
}

void finish_responses_stream(ResponsesTranslator& t, const EventSink& sink) { replay_deferred_calls(t, true, sink); }

void ResponsesTranslator::feed(std::string_view data, const EventSink& sink) { responses_stream_events(*this, data, sink); }
void ResponsesTranslator::finish(const EventSink& sink) { finish_responses_stream(*this, sink); }

std::vector<std::string> responses_reply_events(const base::Json& reply) {
    std::vector<std::string> out;
    auto typed = [](std::string_view type) {
        base::Json o = base::Json::object();
        o["type"] = type;
        return o;
    };
    {
        base::Json r = base::Json::object();
        r["id"] = base::json_member(reply, "id");
        r["model"] = base::json_member(reply, "model");
        base::Json e = typed("response.created");
        e["response"] = std::move(r);
        out.push_back(base::to_json(e));
    }
    const base::Json& output = base::json_member(reply, "output");
    if (output.is_array()) {
        std::size_t pos = 0;
        for (const auto& item : output) {
            std::string type = base::string_or_empty(base::json_member(item, "type"));
            if (type == "message") {
                const base::Json& content = base::json_member(item, "content");
                if (content.is_array()) {
                    for (const auto& part : content) {
                        if (base::string_or_empty(base::json_member(part, "type")) != "output_text") continue;
                        base::Json e = typed("response.output_text.delta");
                        e["output_index"] = pos;
                        e["delta"] = base::json_member(part, "text");
                        out.push_back(base::to_json(e));
                    }
                }
            } else if (type == "function_call") {
                base::Json head = base::Json::object();
                head["type"] = "function_call";
                head["id"] = base::json_member(item, "id");
                head["call_id"] = base::json_member(item, "call_id");
                head["name"] = base::json_member(item, "name");
                head["arguments"] = "";
                base::Json added = typed("response.output_item.added");
                added["output_index"] = pos;
                added["item"] = std::move(head);
                out.push_back(base::to_json(added));
                base::Json done = typed("response.output_item.done");
                done["output_index"] = pos;
                done["item"] = item;
                out.push_back(base::to_json(done));
            } else if (type == "reasoning") {
                base::Json head = base::Json::object();
                head["type"] = "reasoning";
                head["id"] = base::json_member(item, "id");
                base::Json added = typed("response.output_item.added");
                added["output_index"] = pos;
                added["item"] = std::move(head);
                out.push_back(base::to_json(added));
                const base::Json& summary = base::json_member(item, "summary");
                if (summary.is_array()) {
                    for (const auto& s : summary) {
                        base::Json e = typed("response.reasoning_summary_text.delta");
                        e["output_index"] = pos;
                        e["delta"] = base::json_member(s, "text");
                        out.push_back(base::to_json(e));
                    }
                }
                base::Json done = typed("response.output_item.done");
                done["output_index"] = pos;
                done["item"] = item;
                out.push_back(base::to_json(done));
            }
            ++pos;
        }
    }
    base::Json end = typed(base::string_or_empty(base::json_member(reply, "status")) == "incomplete" ? "response.incomplete" : "response.completed");
    end["response"] = reply;
    out.push_back(base::to_json(end));
    return out;
}

}  // namespace gateway
