#pragma once
// What a terminal's agent is doing, as the meadow and the Game View see it: the files it touches
// laid out as places in the unit disc, its moves of attention, its tools, its sub-agents and the
// ring of recent tool-call events.
//
//     world::Mind mind;
//     world::ingest_activity(mind, trace, project_root);   // one call, one or more events
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hive/shell.hpp"
#include "hive/trace.hpp"

namespace world {

inline constexpr std::size_t kMaxEvents = 400;
inline constexpr std::size_t kMaxMoves = 480;
inline constexpr std::size_t kMaxRecentLabels = 16;
inline constexpr std::size_t kMaxSubagents = 32;
// Longer relative paths only label their event: each component would make a place of its own.
inline constexpr std::size_t kMaxPlacePath = 4095;
inline constexpr float kDiscRadius = 0.96f;

struct FeedEvent {
    std::string tool;
    std::string label;
    std::optional<std::string> agent;
    std::uint64_t at = 0;
    std::uint64_t call = 0;
    bool edits = false;
    std::uint8_t kind = 0;
};

struct Place {
    std::string path;
    std::uint64_t last_at = 0;
    float x = 0, y = 0;
    std::uint32_t reads = 0, writes = 0;
    bool is_folder = false;
};

// kind 0: folder to child (at 0); kind 1: a move of attention.
struct Link {
    std::uint64_t from = 0, to = 0, at = 0;
    std::uint8_t kind = 0;
};

struct ToolStats {
    std::string name;
    std::deque<std::string> recent;  // newest first
    std::uint64_t first_at = 0, last_at = 0;
    std::uint32_t calls = 0;
    std::uint8_t kind = 0;
    hive::ToolAccess access = hive::ToolAccess::None;  // looked up once, when the tool first appears
};

struct AgentRecord {
    std::string last_tool;
    std::optional<std::string> id;  // none for the main agent
    std::optional<std::string> agent_kind;
    std::uint64_t order = 0;
    std::uint64_t first_at = 0, last_at = 0;
    std::uint32_t calls = 0;
};

struct Mind {
    std::optional<std::size_t> current_place;
    std::optional<std::size_t> last_tool;
    std::deque<FeedEvent> events;
    std::vector<Place> places;
    std::vector<Link> links;
    std::deque<Link> moves;
    std::vector<ToolStats> tools;
    std::vector<AgentRecord> agents;
    std::unordered_map<std::string, std::size_t> place_index;
    std::unordered_map<std::string, std::size_t> tool_index;
    std::uint64_t calls = 0;
    std::uint64_t events_total = 0;
    std::uint64_t agents_made = 0;
};

// What one call comes to before it meets a mind: its items, each with the label it is shown by
// (`place`: a path under the project, which names a place). Made on any thread.
struct ActivityRecord {
    struct Item {
        std::string verb;
        hive::ToolKind kind = hive::kCommandKind;
        std::string label;
        bool place = false;
    };
    std::vector<Item> items;
};
ActivityRecord prepare_activity(const hive::Trace& trace, const std::filesystem::path& project_root);

// False (and nothing changes) when the trace names no tool.
bool ingest_activity(Mind& mind, const hive::Trace& trace, const std::filesystem::path& project_root);
// The same with the record made beforehand from this trace.
bool ingest_activity(Mind& mind, const hive::Trace& trace, ActivityRecord record);
// Gives the events of call `call` to the sub-agent `id`, unless they already name an agent.
void assign_agent(Mind& mind, std::uint64_t call, const std::string& id, const std::optional<std::string>& agent_kind);
// The index of the place for `path`, made with its missing ancestors.
std::size_t intern_place(Mind& mind, const std::string& path, bool is_folder);

}  // namespace world
