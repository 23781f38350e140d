#include "app/feed/consumer.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace feed {

namespace {

constexpr std::size_t kFoldFrom = 16;
constexpr std::size_t kFoldAllFrom = 64;
constexpr std::size_t kFoldLookback = 8;
constexpr std::size_t kPrefetchAhead = 8;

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

void prefetch_event(const world::FeedEvent& e) {
    const char* bytes = reinterpret_cast<const char*>(&e);
    for (std::size_t at = 0; at < sizeof(e); at += 64) __builtin_prefetch(bytes + at);
}

// A call entry's matching fields, borrowed: a call folded into an entry never needs its own strings.
struct CallRef {
    std::size_t tool_index = 0;
    std::string_view target;
    const AgentLabel& label;
    bool writes = false;
};

bool same_call(const CallEntry& a, const CallRef& b) {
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

// The entry a call folds into: the last one when it is the same call, else (past kFoldFrom
// entries) the newest of its tool within the lookback, retargeted. Null when it must be appended.
CallEntry* fold_call(std::deque<CallEntry>& q, const CallRef& call) {
    if (!q.empty() && !q.back().tokens && same_call(q.back(), call)) {
        add_saturating(q.back().count, 1);
        return &q.back();
    }
    if (q.size() > kFoldFrom) {
        const std::size_t reach = q.size() > kFoldAllFrom ? q.size() : kFoldLookback;
        // Walked back with a plain iterator: a deque's reverse iterator steps twice per entry.
        auto it = q.end();
        for (std::size_t looked = 0; looked < reach && it != q.begin(); ++looked) {
            --it;
            if (it->tokens || it->tool_index != call.tool_index) continue;
            add_saturating(it->count, 1);
            if (std::string_view(it->target) != call.target) {
                add_saturating(it->retargets, 1);
                it->target.assign(call.target);
            }
            it->writes = it->writes || call.writes;
            return &*it;
        }
    }
    return nullptr;
}

// The entry that took `entry` in: a folding one, or the appended one.
CallEntry& push_into(FeedConsumer& consumer, CallEntry entry) {
    auto& q = consumer.queue;
    if (entry.tokens) {
        if (!q.empty() && q.back().tokens) {
            q.back().thinking += entry.thinking;
            q.back().output += entry.output;
            return q.back();
        }
    } else if (CallEntry* into = fold_call(q, {entry.tool_index, entry.target, entry.label, entry.writes})) {
        return *into;
    }
    entry.count = 1;
    entry.retargets = 0;
    q.push_back(std::move(entry));
    return q.back();
}

}  // namespace

void push_call_entry(FeedConsumer& consumer, CallEntry entry) { push_into(consumer, std::move(entry)); }

bool sync_from_feed(FeedConsumer& consumer, const Feed& feed) {
    if (feed.first_read_pending) return false;
    const world::Mind& log = *feed.log;
    const auto& session = feed_session(feed);
    std::uint64_t output = session ? session->output_tokens : 0;
    std::uint64_t thinking = session ? session->thinking_tokens : 0;
    // A log rebuilt from a cut trace file is no news: noted again where it stands.
    if (consumer.synced && consumer.seen_rebuilds != feed.rebuilds) consumer.synced = false;
    consumer.seen_rebuilds = feed.rebuilds;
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
    // Runs of events share their agent: its label is looked up once a run.
    const std::optional<std::string>* label_of = nullptr;
    AgentLabel label;
    // The few tools of a run are found again by name before the hash is asked.
    std::array<std::size_t, 4> recent{};
    std::size_t recent_n = 0;
    const auto end = log.events.end();
    auto at = end - static_cast<std::ptrdiff_t>(take);
    // The events lie in blocks scattered over the heap and are cold after a refresh: those a few
    // steps ahead are fetched while this one is folded in (their labels once they are near).
    auto ahead = at, near = at;
    for (std::size_t k = 0; k < 2 * kPrefetchAhead && ahead != end; ++k, ++ahead) {
        prefetch_event(*ahead);
        if (k >= kPrefetchAhead) __builtin_prefetch((near++)->label.data());
    }
    for (; at != end; ++at) {
        if (ahead != end) prefetch_event(*ahead++);
        if (near != end) __builtin_prefetch((near++)->label.data());
        const world::FeedEvent& event = *at;
        std::optional<std::size_t> tool_index;
        for (std::size_t k = 0; k < recent_n && !tool_index; ++k)
            if (log.tools[recent[k]].name == event.tool) tool_index = recent[k];
        if (!tool_index) {
            auto found = log.tool_index.find(event.tool);
            if (found == log.tool_index.end()) continue;
            tool_index = found->second;
            std::shift_right(recent.begin(), recent.end(), 1);
            recent[0] = found->second;
            recent_n = std::min(recent_n + 1, recent.size());
        }
        if (!label_of || *label_of != event.agent) {
            label = agent_label(log, event.agent);
            label_of = &event.agent;
        }
        CallEntry* into = fold_call(consumer.queue, {*tool_index, event.label, label, event.edits});
        if (!into) {
            CallEntry& e = consumer.queue.emplace_back();
            e.tool = event.tool;
            e.target = event.label;
            e.label = label;
            e.tool_index = *tool_index;
            e.writes = event.edits;
            e.kind = event.kind;
            into = &e;
        }
        // The events dropped unseen count toward the first entry, in one step.
        if (std::exchange(first, false) && lost > 0) add_saturating(into->count, lost);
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
