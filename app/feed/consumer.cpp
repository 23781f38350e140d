#include "app/feed/consumer.hpp"

#include <algorithm>
#include <limits>

#include "base/json.hpp"

namespace feed {

namespace {

constexpr std::size_t kFoldFrom = 16;
constexpr std::size_t kFoldAllFrom = 64;
constexpr std::size_t kFoldLookback = 8;

void add_saturating(std::uint32_t& n, std::uint64_t more) {
    std::uint64_t sum = std::uint64_t{n} + more;
    n = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

bool same_call(const CallEntry& a, const CallEntry& b) {
    return a.tool_index == b.tool_index && a.target == b.target && a.label.slot == b.label.slot && a.label.text == b.label.text;
}

}  // namespace

std::string agent_label_text(const std::optional<std::string>& id, const std::optional<std::string>& title) {
    if (!id) return "main";
    if (title) return *title;
    std::string text = base::utf8_lossy(*id);
    // Seven characters: cut before the eighth lead byte, never inside a character.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == 7) return text.substr(0, i);
    }
    return text;
}

AgentLabel agent_label(const world::Mind& log, const std::optional<std::string>& id) {
    if (!id) return {"main", 0};
    for (const world::AgentRecord& a : log.agents)
        if (a.id == id) return {agent_label_text(id, a.agent_kind), a.order};
    return {agent_label_text(id, std::nullopt), (fnv1a(*id) & 63u) + 1};
}

std::optional<CallEntry> to_call_entry(const world::Mind& log, const world::FeedEvent& event) {
    auto it = log.tool_index.find(event.tool);
    if (it == log.tool_index.end()) return std::nullopt;
    CallEntry e;
    e.tool = event.tool;
    e.target = event.label;
    e.label = agent_label(log, event.agent);
    e.tool_index = it->second;
    e.writes = event.edits;
    e.kind = event.kind;
    return e;
}

namespace {

// The entry that took `entry` in: a folding one, or the appended one.
CallEntry& push_into(FeedConsumer& consumer, CallEntry entry) {
    auto& q = consumer.queue;
    if (!q.empty()) {
        CallEntry& last = q.back();
        if (last.tokens && entry.tokens) {
            last.thinking += entry.thinking;
            last.output += entry.output;
            return last;
        }
        if (!last.tokens && !entry.tokens && same_call(last, entry)) {
            add_saturating(last.count, 1);
            return last;
        }
    }
    if (!entry.tokens && q.size() > kFoldFrom) {
        std::size_t reach = q.size() > kFoldAllFrom ? q.size() : kFoldLookback;
        std::size_t looked = 0;
        for (auto it = q.rbegin(); it != q.rend() && looked < reach; ++it, ++looked) {
            if (it->tokens || it->tool_index != entry.tool_index) continue;
            add_saturating(it->count, 1);
            if (it->target != entry.target) {
                add_saturating(it->retargets, 1);
                it->target = entry.target;
            }
            it->writes = it->writes || entry.writes;
            return *it;
        }
    }
    entry.count = 1;
    entry.retargets = 0;
    q.push_back(std::move(entry));
    return q.back();
}

}  // namespace

void push_call_entry(FeedConsumer& consumer, CallEntry entry) { push_into(consumer, std::move(entry)); }

bool sync_from_feed(FeedConsumer& consumer, const Feed& feed) {
    const world::Mind& log = *feed.log;
    const auto& session = feed_session(feed);
    std::uint64_t output = session ? session->output_tokens : 0;
    std::uint64_t thinking = session ? session->thinking_tokens : 0;
    if (!consumer.synced) {
        consumer.last_tool = log.last_tool;
        consumer.seen_total = log.events_total;
        consumer.seen_output = output;
        consumer.seen_thinking = thinking;
        consumer.synced = true;
        return true;
    }
    if (log.events_total == consumer.seen_total && output == consumer.seen_output && thinking == consumer.seen_thinking)
        return false;
    std::uint64_t fresh = log.events_total > consumer.seen_total ? log.events_total - consumer.seen_total : 0;
    std::uint64_t held = log.events.size();
    std::uint64_t lost = fresh > held ? fresh - held : 0;
    std::uint64_t take = std::min(fresh, held);
    bool first = true;
    for (std::size_t i = held - take; i < held; ++i) {
        auto entry = to_call_entry(log, log.events[i]);
        if (!entry) continue;
        if (first) {
            // The events dropped unseen count toward the first entry, in one step.
            first = false;
            if (lost > 0) {
                add_saturating(push_into(consumer, std::move(*entry)).count, lost);
                continue;
            }
        }
        push_call_entry(consumer, std::move(*entry));
    }
    std::uint64_t d_output = output > consumer.seen_output ? output - consumer.seen_output : 0;
    std::uint64_t d_thinking = thinking > consumer.seen_thinking ? thinking - consumer.seen_thinking : 0;
    if (d_output + d_thinking > 0) {
        CallEntry tokens;
        tokens.tokens = true;
        tokens.thinking = d_thinking;
        tokens.output = d_output;
        push_call_entry(consumer, std::move(tokens));
    }
    consumer.seen_total = log.events_total;
    consumer.seen_output = output;
    consumer.seen_thinking = thinking;
    return true;
}

}  // namespace feed
