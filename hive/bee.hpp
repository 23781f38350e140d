#pragma once
// One worker bee as a hive listing sees it: its meta.json record and what its run log says.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hive {

// The record of meta.json; the field order is the key order of the file.
struct Meta {
    std::string name;
    std::filesystem::path repo;
    std::filesystem::path worktree;
    std::string branch;
    std::string base;
    std::string model;
    std::uint32_t max_turns = 0;
    std::uint64_t started_at = 0;
    std::optional<std::uint64_t> finished_at;
    std::optional<std::int32_t> exit_code;
    std::optional<std::uint32_t> pid;

    friend bool operator==(const Meta&, const Meta&) = default;
};

enum class BeeState { Flying = 0, Returned = 1, Lost = 2 };

// "flying", "returned" or "lost".
std::string_view state_word(BeeState state);

inline constexpr std::size_t kRecentLines = 5;

struct Bee {
    Meta meta;
    std::string folder;  // the bee folder's name, which identifies the bee in its hive
    std::string brief;
    std::string last = "taking off";
    std::vector<std::string> recent;  // oldest first, the newest equals `last`
    std::uint32_t tools = 0;
    std::uint32_t turns = 0;
    std::uint64_t input_tokens = 0;   // cache reads included
    std::uint64_t output_tokens = 0;
    std::optional<std::uint64_t> duration_secs;
    std::optional<std::string> result;
    std::optional<bool> outcome;
    BeeState state = BeeState::Flying;

    friend bool operator==(const Bee&, const Bee&) = default;
};

// The state rule: the run's outcome when it reported one, else lost once the flight wrote
// `finished_at`, else flying.
BeeState derive_state(const Bee& bee);

// Reads meta.json by its strict rules; nothing on any failure.
std::optional<Meta> read_meta(const std::filesystem::path& path);

// Sets `last` and appends to `recent`, keeping the newest five.
void push_activity(Bee& bee, std::string_view line);

// One complete run-log line (without its line end) into the bee's activity and figures.
void read_run_log(Bee& bee, std::string_view line);

// The first non-empty line of the brief with its leading "#" marks removed; a view into it.
std::string_view brief_title(const Bee& bee);

// The text on one line (line feeds become spaces) of at most `max_chars` characters, ending in
// "…" when it had to be cut.
std::string clip_line(std::string_view text, std::size_t max_chars);

}  // namespace hive
