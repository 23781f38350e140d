#pragma once
// The readers' side of a feed: the queue of calls the Game View plays, filled from the log with
// repeats folded, dropped events counted and token growth as entries of its own; agent labels.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "app/feed/feed.hpp"
#include "world/mind.hpp"

namespace feed {

struct AgentLabel {
    std::string text;
    std::uint64_t slot = 0;  // 0 the main agent
    friend bool operator==(const AgentLabel&, const AgentLabel&) = default;
};

// A call entry, or with `tokens` set a token entry of the session's growth.
struct CallEntry {
    bool tokens = false;
    std::string tool;
    std::string target;
    AgentLabel label;
    std::size_t tool_index = 0;
    bool writes = false;
    std::uint8_t kind = 0;
    std::uint32_t count = 1;
    std::uint32_t retargets = 0;
    std::uint64_t thinking = 0, output = 0;
};

struct FeedConsumer {
    std::optional<std::size_t> last_tool;
    std::deque<CallEntry> queue;
    std::uint64_t seen_total = 0, seen_output = 0, seen_thinking = 0;
    std::uint64_t seen_rebuilds = 0;
    bool synced = false;
};

// Takes what the log gained since the last sync; the first sync only notes where it stands (once
// the feed's first read is in).
// True when the consumer changed and should render again.
bool sync_from_feed(FeedConsumer& consumer, const Feed& feed);
std::optional<CallEntry> to_call_entry(const world::Mind& log, const world::FeedEvent& event);
void push_call_entry(FeedConsumer& consumer, CallEntry entry);
AgentLabel agent_label(const world::Mind& log, const std::optional<std::string>& id);
std::string agent_label_text(const std::optional<std::string>& id, const std::optional<std::string>& title);

}  // namespace feed
