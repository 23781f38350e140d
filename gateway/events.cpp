/*
 * Folds a stream of events into one complete message and renders it as JSON. collect_event takes
 * the events in order and updates the collector; finish_collect then closes and empties it, and
 * message_json turns the result into the reply object. Tool arguments arrive in fragments and wait
 * in the collector until the next block, a Stop or the finish writes them into their tool block.
 * The remaining functions make the ids, usage and signatures used along the way.
 */
#include "gateway/events.hpp"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "gateway/request.hpp"
#include "gateway/text.hpp"

namespace gateway {
namespace {

// Relaxed order is enough: callers need distinct numbers, and no other data is published through
// the counter.
std::atomic<std::uint32_t> g_suffix_counter{0};

bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// While input_pending is set, the last block is the tool call the fragments belong to. This must
// therefore run before another block is appended; afterwards back() would be a different block and
// the arguments would be lost. Blank arguments become {}.
void flush_tool_input(MessageCollector& c) {
    if (!c.input_pending) return;
    c.input_pending = false;
    std::string taken = std::move(c.pending_input);
    c.pending_input.clear();
    if (!c.blocks.empty()) {
        if (auto* tool = std::get_if<CollectedToolUse>(&c.blocks.back())) {
            std::string_view trimmed = trim_ws(taken);
            tool->input = trimmed.empty() ? std::string("{}") : std::string(trimmed);
        }
    }
}

// The last block when it is a thinking block that still takes reasoning or a signature.
CollectedThinking* open_thinking(MessageCollector& c) {
    // A seal or a signature closes the block. Thinking "a", ThinkingBreak, Thinking "b" therefore
    // gives two blocks, as does more reasoning after a signature.
    if (c.thinking_sealed || c.blocks.empty()) return nullptr;
    auto* t = std::get_if<CollectedThinking>(&c.blocks.back());
    if (!t || !t->signature.empty()) return nullptr;
    return t;
}

struct Collect {
    MessageCollector& c;

    void operator()(event::MessageStart& e) {
        c.id = std::move(e.id);
        c.model = std::move(e.model);
        c.usage.merge(e.usage);
    }
    void operator()(event::Text& e) {
        if (!c.blocks.empty()) {
            if (auto* t = std::get_if<CollectedText>(&c.blocks.back())) {
                t->text += e.text;
                c.thinking_sealed = false;
                return;
            }
        }
        flush_tool_input(c);
        c.blocks.emplace_back(CollectedText{std::move(e.text)});
        c.thinking_sealed = false;
    }
    void operator()(event::Thinking& e) {
        if (auto* t = open_thinking(c)) {
            t->thinking += e.text;
        } else {
            flush_tool_input(c);
            c.blocks.emplace_back(CollectedThinking{std::move(e.text), {}});
        }
        c.thinking_sealed = false;
    }
    void operator()(event::ThinkingBreak&) { c.thinking_sealed = true; }
    void operator()(event::Signature& e) {
        std::string sig = signature_text(e.payload);
        if (auto* t = open_thinking(c)) {
            t->signature = std::move(sig);
        } else {
            flush_tool_input(c);
            c.blocks.emplace_back(CollectedThinking{{}, std::move(sig)});
        }
        c.thinking_sealed = false;
    }
    void operator()(event::ToolUse& e) {
        flush_tool_input(c);
        c.blocks.emplace_back(CollectedToolUse{std::move(e.id), std::move(e.name), {}});
        c.input_pending = true;
        c.thinking_sealed = false;
    }
    void operator()(event::InputJson& e) {
        // Fragments with no open tool call, such as those after a Stop, are dropped.
        if (c.input_pending) c.pending_input += e.fragment;
        c.thinking_sealed = false;
    }
    void operator()(event::Stop& e) {
        flush_tool_input(c);
        c.stop_reason = e.reason;
        c.thinking_sealed = false;
    }
    void operator()(event::UsageUpdate& e) { c.usage.merge(e.usage); }
    void operator()(event::Error& e) { c.error = MessageCollector::Failure{e.status, std::move(e.message)}; }
};

}  // namespace

std::string_view stop_reason_text(StopReason reason) {
    switch (reason) {
        case StopReason::EndTurn: return "end_turn";
        case StopReason::MaxTokens: return "max_tokens";
        case StopReason::ToolUse: return "tool_use";
        case StopReason::Refusal: return "refusal";
    }
    return "end_turn";
}

void Usage::merge(const Usage& o) {
    // Counts replace, they are not added, and a zero leaves the earlier value: input 120, then an
    // update with input 0 and output 30, gives 120 and 30.
    if (o.input_tokens) input_tokens = o.input_tokens;
    if (o.output_tokens) output_tokens = o.output_tokens;
    if (o.cache_read_input_tokens) cache_read_input_tokens = o.cache_read_input_tokens;
    if (o.cache_creation_input_tokens) cache_creation_input_tokens = o.cache_creation_input_tokens;
    if (o.thinking_tokens) thinking_tokens = o.thinking_tokens;
}

void collect_event(MessageCollector& collector, AnthropicEvent event) { std::visit(Collect{collector}, event); }

CollectedMessage finish_collect(MessageCollector& c) {
    flush_tool_input(c);
    StopReason reason = c.stop_reason.value_or(StopReason::EndTurn);
    // A plain end, or no Stop at all, is reported as tool_use when a tool block exists. MaxTokens
    // and Refusal are kept.
    if (reason == StopReason::EndTurn) {
        for (const auto& b : c.blocks) {
            if (std::holds_alternative<CollectedToolUse>(b)) reason = StopReason::ToolUse;
        }
    }
    CollectedMessage out{std::move(c.id), std::move(c.model), std::move(c.blocks), c.usage, reason};
    // The reset also clears error, which the returned message does not carry, so it has to be read
    // before this call.
    c = MessageCollector{};
    return out;
}

base::Json message_json(CollectedMessage m, std::string_view default_model, ToolIdSet& ids) {
    base::Json content = base::Json::array();
    for (auto& block : m.blocks) {
        if (auto* t = std::get_if<CollectedText>(&block)) {
            base::Json o = base::Json::object();
            o["type"] = "text";
            o["text"] = std::move(t->text);
            content.push_back(std::move(o));
        } else if (auto* u = std::get_if<CollectedToolUse>(&block)) {
            base::Json o = base::Json::object();
            o["type"] = "tool_use";
            // An empty id gets a fresh one; others go through ids, so calls repeating an upstream
            // id come out different.
            o["id"] = u->id.empty() ? "toolu_" + unique_suffix() : tool_use_id(u->id, ids);
            o["name"] = std::move(u->name);
            auto input = base::parse_json(u->input);
            // Arguments that do not parse, such as a call cut off at {"a":, become an empty
            // object.
            o["input"] = input ? std::move(*input) : base::Json::object();
            content.push_back(std::move(o));
        } else if (auto* k = std::get_if<CollectedThinking>(&block)) {
            if (k->thinking.empty() && k->signature.empty()) continue;
            base::Json o = base::Json::object();
            o["type"] = "thinking";
            o["thinking"] = std::move(k->thinking);
            o["signature"] = std::move(k->signature);
            content.push_back(std::move(o));
        }
    }
    base::Json msg = base::Json::object();
    msg["id"] = message_id(m.id);
    msg["type"] = "message";
    msg["role"] = "assistant";
    msg["model"] = m.model.empty() ? std::string(default_model) : std::move(m.model);
    msg["content"] = std::move(content);
    msg["stop_reason"] = stop_reason_text(m.stop_reason);
    msg["stop_sequence"] = nullptr;
    msg["usage"] = usage_json(m.usage);
    return msg;
}

std::string message_id(std::string_view id) {
    // Prefixes are stripped in this order, so msg_chatcmpl-a.b is reduced to a.b. The filter below
    // drops the dot, giving msg_ab_ plus a suffix that keeps replies with the same upstream id
    // apart.
    for (std::string_view prefix : {"msg_", "chatcmpl-", "resp_"}) {
        while (id.starts_with(prefix)) id.remove_prefix(prefix.size());
    }
    std::string clean;
    for (char c : id) {
        if (clean.size() == 48) break;
        if (is_id_char(c)) clean += c;
    }
    if (clean.empty()) return "msg_" + unique_suffix();
    return fmt::format("msg_{}_{}", clean, unique_suffix());
}

std::string tool_use_id(std::string_view upstream_id, ToolIdSet& ids) {
    std::string candidate = safe_tool_id(upstream_id);
    // The insert fails when the candidate is already in the set. The id is then built from the
    // upstream id, a NUL as divider and a fresh suffix, encoded to letters, digits, - and _.
    if (ids.insert(candidate).second) return candidate;
    std::string raw(upstream_id);
    raw.push_back('\0');
    raw += unique_suffix();
    std::string out = "gw_" + base64url_encode(raw);
    ids.insert(out);
    return out;
}

std::string unique_suffix() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::uint64_t t = ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
    std::uint32_t n = g_suffix_counter.fetch_add(1, std::memory_order_relaxed);
    // The counter separates calls that read the same clock value. Its eight digits keep the border
    // clear: time 255 and count 1 give ff00000001.
    return fmt::format("{:x}{:08x}", t, n);
}

base::Json usage_json(const Usage& u) {
    base::Json o = base::Json::object();
    o["input_tokens"] = u.input_tokens;
    o["output_tokens"] = u.output_tokens;
    o["cache_read_input_tokens"] = u.cache_read_input_tokens;
    o["cache_creation_input_tokens"] = u.cache_creation_input_tokens;
    if (u.thinking_tokens) {
        base::Json d = base::Json::object();
        d["thinking_tokens"] = u.thinking_tokens;
        o["output_tokens_details"] = std::move(d);
    }
    return o;
}

// The encoding has no dot, so the one in the prefix marks where the payload starts.
std::string signature_text(std::string_view payload) { return "bees-rs1." + base64url_encode(payload); }

std::string base64url_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Four thirds of the size rounded up, as no = padding is written: 1 byte gives 2 characters, 2
    // give 3, 3 give 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    // Going through unsigned char keeps a byte such as 0xff from being sign-extended into the
    // higher bits.
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    // Leftover bytes are filled with zero bits to whole 6-bit groups: M gives TQ and Ma gives TWE,
    // while the full group Man gives TWFu.
    if (rest == 1) {
        std::uint32_t v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace gateway
