#pragma once
// One transcript file of a coding CLI, read line by line, and the helpers that every adapter's
// ingest_line folds lines with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hive/trace.hpp"

namespace hive {

inline constexpr std::size_t kMaxSessionEvents = 4096;
inline constexpr std::size_t kMaxSeenIds = 65535;

struct Session {
    std::filesystem::path path;
    std::uint64_t offset = 0;  // just past the last complete line read
    bool skipping = false;     // `offset` lies inside a line that is passed over (too long, or cut by the first look)
    bool looked = false;       // the file was looked at once (a huge one is then read from near its end)
    std::optional<std::string> agent;
    std::optional<std::string> agent_kind;
    std::optional<std::int64_t> first_at, last_at;  // Unix seconds
    std::optional<std::string> title;
    std::optional<std::string> model;
    std::uint64_t input_tokens = 0, output_tokens = 0, cache_read_tokens = 0, cache_creation_tokens = 0,
                  thinking_tokens = 0;
    std::uint32_t prompts = 0;
    std::uint32_t responses = 0;
    std::unordered_set<std::string> seen;
    std::vector<Trace> events;
};

Session open_session(std::filesystem::path path, std::optional<std::string> agent = std::nullopt,
                     std::optional<std::string> agent_kind = std::nullopt);

// True the first time a non-empty id is seen. The set is emptied once it holds more than
// 65535 ids, so memory stays bounded on endless transcripts.
bool mark_seen(Session& session, std::string_view id);

// Keeps the tool call of a subagent transcript (up to 4096 waiting); discards it otherwise.
void add_event(Session& session, Trace trace, std::string_view cli);

// YYYY-MM-DDTHH:MM:SS read by byte position as UTC; fraction and zone ignored.
std::optional<std::int64_t> parse_time_secs(std::string_view text);
// The same plus up to three fraction digits after a "." at byte 19.
std::optional<std::uint64_t> parse_time_ms(std::string_view text);

// Widens the session's time span with one line time.
void note_time(Session& session, std::int64_t secs);

}  // namespace hive
