#include "gateway/sse.hpp"

#include <string_view>

#include <fmt/format.h>

#include "gateway/errors.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

constexpr std::uint64_t kPingGapMs = 15000;
constexpr std::string_view kKeepaliveComment = ": keepalive\n\n";

void frame(SseEncoder& e, std::string_view name, const base::Json& body) {
    e.out += "event: ";
    e.out += name;
    e.out += "\ndata: ";
    e.out += base::to_json(body);
    e.out += "\n\n";
}

base::Json typed(std::string_view type) {
    base::Json o = base::Json::object();
    o["type"] = type;
    return o;
}

void stop_block(SseEncoder& e) {
    if (e.open_kind == SseEncoder::kNone) return;
    std::uint8_t closed = e.open_kind;
    e.open_kind = SseEncoder::kNone;
    if (closed == SseEncoder::kToolUse && !e.input_sent) {
        // A client reads a tool call without input as malformed; "{}" is the empty input.
        base::Json d = typed("content_block_delta");
        d["index"] = e.next_index;
        base::Json delta = typed("input_json_delta");
        delta["partial_json"] = "{}";
        d["delta"] = std::move(delta);
        frame(e, "content_block_delta", d);
    }
    base::Json s = typed("content_block_stop");
    s["index"] = e.next_index;
    frame(e, "content_block_stop", s);
    ++e.next_index;
}

void start_block(SseEncoder& e, std::uint8_t kind, base::Json block) {
    if (kind != SseEncoder::kToolUse && kind == e.open_kind) return;
    stop_block(e);
    e.input_sent = false;
    e.thinking_sealed = false;
    base::Json s = typed("content_block_start");
    s["index"] = e.next_index;
    s["content_block"] = std::move(block);
    frame(e, "content_block_start", s);
    e.open_kind = kind;
}

void block_delta(SseEncoder& e, base::Json delta) {
    base::Json d = typed("content_block_delta");
    d["index"] = e.next_index;
    d["delta"] = std::move(delta);
    frame(e, "content_block_delta", d);
}


void text_delta(SseEncoder& e, std::string_view type, std::string_view field, std::string_view text) {
    if (!valid_utf8(text)) {
        base::Json d = typed(type);
        d[std::string(field)] = text;
        block_delta(e, std::move(d));
        return;
    }
    e.out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":";
    e.out += fmt::format_int(e.next_index).str();
    e.out += ",\"delta\":{\"type\":\"";
    e.out += type;
    e.out += "\",\"";
    e.out += field;
    e.out += "\":";
    base::append_json_string(e.out, text);
    e.out += "}}\n\n";
}

base::Json thinking_block() {
    base::Json b = typed("thinking");
    b["thinking"] = "";
    b["signature"] = "";
    return b;
}

void open_thinking_block(SseEncoder& e) {
    if (e.thinking_sealed) {
        stop_block(e);
        e.thinking_sealed = false;
    }
    start_block(e, SseEncoder::kThinking, thinking_block());
}

void send_message_start(SseEncoder& e, std::string_view id, std::string_view model, const Usage& usage) {
    if (e.started) return;
    e.started = true;
    base::Json m = base::Json::object();
    m["id"] = message_id(id);
    m["type"] = "message";
    m["role"] = "assistant";
    m["model"] = model.empty() ? e.default_model : std::string(model);
    m["content"] = base::Json::array();
    m["stop_reason"] = nullptr;
    m["stop_sequence"] = nullptr;
    m["usage"] = usage_json(usage);
    base::Json s = typed("message_start");
    s["message"] = std::move(m);
    frame(e, "message_start", s);
}

struct Encode {
    SseEncoder& e;

    void operator()(const event::MessageStart& m) { send_message_start(e, m.id, m.model, m.usage); }
    void operator()(const event::Text& t) {
        if (t.text.empty()) return;
        base::Json b = typed("text");
        b["text"] = "";
        start_block(e, SseEncoder::kText, std::move(b));
        text_delta(e, "text_delta", "text", t.text);
    }
    void operator()(const event::Thinking& t) {
        if (t.text.empty()) return;
        open_thinking_block(e);
        text_delta(e, "thinking_delta", "thinking", t.text);
    }
    void operator()(const event::ThinkingBreak&) { e.thinking_sealed = true; }
    void operator()(const event::Signature& s) {
        if (e.open_kind != SseEncoder::kThinking || e.thinking_sealed) open_thinking_block(e);
        base::Json d = typed("signature_delta");
        d["signature"] = signature_text(s.payload);
        block_delta(e, std::move(d));
        e.thinking_sealed = true;
    }
    void operator()(const event::ToolUse& t) {
        std::string id = t.id.empty() ? "toolu_" + unique_suffix() : tool_use_id(t.id, e.issued_tool_ids);
        base::Json b = typed("tool_use");
        b["id"] = std::move(id);
        b["name"] = t.name;
        b["input"] = base::Json::object();
        start_block(e, SseEncoder::kToolUse, std::move(b));
    }
    void operator()(const event::InputJson& j) {
        if (e.open_kind != SseEncoder::kToolUse || j.fragment.empty()) return;
        e.input_sent = true;
        text_delta(e, "input_json_delta", "partial_json", j.fragment);
    }
    void operator()(const event::Stop&) {}
    void operator()(const event::UsageUpdate&) {}
    void operator()(const event::Error& err) {
        stop_block(e);
        base::Json inner = base::Json::object();
        inner["type"] = error_type(err.status);
        inner["message"] = err.message;
        base::Json o = typed("error");
        o["error"] = std::move(inner);
        frame(e, "error", o);
    }
};

}  // namespace

void sse_event(SseEncoder& e, AnthropicEvent event) {
    if (!std::holds_alternative<event::MessageStart>(event) && !e.started) send_message_start(e, {}, {}, Usage{});
    std::visit(Encode{e}, event);
    StreamSummary& sum = e.summary;
    if (auto* m = std::get_if<event::MessageStart>(&event)) sum.usage.merge(m->usage);
    else if (auto* u = std::get_if<event::UsageUpdate>(&event)) sum.usage.merge(u->usage);
    else if (auto* s = std::get_if<event::Stop>(&event)) sum.stop_reason = s->reason;
    else if (std::holds_alternative<event::ToolUse>(event)) sum.tool_use = true;
    else if (std::holds_alternative<event::Error>(event)) sum.error = true;
}

void sse_keepalive(SseEncoder& e) {
    std::uint64_t now = e.clock->steady_ms();
    if (e.started && (!e.last_ping_ms || now - *e.last_ping_ms >= kPingGapMs)) {
        e.last_ping_ms = now;
        frame(e, "ping", typed("ping"));
        return;
    }
    e.out += kKeepaliveComment;
}

void finish_sse(SseEncoder& e) {
    if (e.summary.error) return;
    if (!e.started) send_message_start(e, {}, {}, Usage{});
    stop_block(e);
    StopReason reason = e.summary.stop_reason.value_or(StopReason::EndTurn);
    if (reason == StopReason::EndTurn && e.summary.tool_use) reason = StopReason::ToolUse;
    base::Json delta = base::Json::object();
    delta["stop_reason"] = stop_reason_text(reason);
    delta["stop_sequence"] = nullptr;
    base::Json d = typed("message_delta");
    d["delta"] = std::move(delta);
    d["usage"] = usage_json(e.summary.usage);
    frame(e, "message_delta", d);
    frame(e, "message_stop", typed("message_stop"));
}

void emit_event(bool stream, SseEncoder& encoder, MessageCollector& collector, AnthropicEvent event) {
    if (stream) {
        sse_event(encoder, std::move(event));
    } else {
        collect_event(collector, std::move(event));
    }
}

}  // namespace gateway
