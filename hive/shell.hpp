#pragma once
// Turns an agent's tool call, above all a shell command line, into short activity items: a verb
// from the tool table (or one made from the program name), a display target and, when one can be
// worked out, the absolute path the call touched.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hive/trace.hpp"

namespace hive {

// Kind of a verb: 0 build/install, 1 test/lint, 2 version control, 3 search/list, 4 sub-agents,
// 5 web, 6 commands that run or change things, 255 none.
using ToolKind = std::uint8_t;
inline constexpr ToolKind kNoKind = 255;
inline constexpr ToolKind kCommandKind = 6;

enum class ToolAccess : std::uint8_t { None = 0, Read = 1, Write = 2 };

struct ToolInfo {
    std::string_view name;
    ToolKind kind = kNoKind;
    ToolAccess access = ToolAccess::None;
};

struct ActivityItem {
    std::string verb;
    std::string target;
    std::optional<std::filesystem::path> path;
    ToolKind kind = kCommandKind;

    friend bool operator==(const ActivityItem&, const ActivityItem&) = default;
};

// At most this many items come out of one command line.
inline constexpr std::size_t kMaxItems = 24;
// Targets are clipped to this many characters.
inline constexpr std::size_t kMaxTargetChars = 120;

// The working record of one summary.
struct SummaryState {
    std::vector<ActivityItem> items;
    // Relative paths resolve against this; absent means they resolve to nothing.
    std::optional<std::filesystem::path> cwd;
    // The user's home folder for "~" and a bare "cd"; looked up from the system on first use
    // unless `home_known` is set (tests pass their own).
    std::optional<std::filesystem::path> home;
    bool home_known = false;
    // Items past this many are not built; a summary keeps only the first 24 anyway.
    std::size_t keep = SIZE_MAX;
};

// The home folder of the state (absent when the system reports none).
const std::optional<std::filesystem::path>& home_folder(SummaryState& state);

// The fixed tool table; lookup is by exact name.
std::optional<ToolInfo> lookup_tool(std::string_view name);

// ("Write" | "Edit", path text) for each file header of an apply_patch text, in line order.
std::vector<std::pair<std::string, std::string>> patch_files(std::string_view text);

ActivityItem make_item(std::string_view verb, std::optional<std::filesystem::path> path, std::string target);
void push_path_item(SummaryState& state, std::string_view verb, std::string_view word);
void push_text_item(SummaryState& state, std::string_view verb, std::string target);

// White space collapsed to single spaces, trimmed, at most 120 characters ending in "…".
std::string clip_target(std::string_view text);
// "first · second", or whichever of the two is non-empty; clipped.
std::string join_pair(std::string_view first, std::string_view second);
// The words as a shell would show them (quoted when empty or holding white space), with
// " <<DELIM" for a here-document; clipped.
std::string command_text(std::span<const std::string> words, std::optional<std::string_view> heredoc = std::nullopt);
// The absolute, lexically normalised path a word names, or absent when it cannot be worked out
// (options, variables, globs, substitutions, relative words without a working directory).
std::optional<std::filesystem::path> resolve_word_path(SummaryState& state, std::string_view word);

// The items of one shell command line (at most 24). `home` replaces the system's home folder.
std::vector<ActivityItem> summarize_command(std::string_view command,
                                            const std::optional<std::filesystem::path>& cwd);
std::vector<ActivityItem> summarize_command(std::string_view command,
                                            const std::optional<std::filesystem::path>& cwd,
                                            const std::optional<std::filesystem::path>& home);

// The items of one trace record: the shell summary of a "Bash" command, else one item naming the
// tool.
std::vector<ActivityItem> summarize_tool_call(const Trace& trace);

}  // namespace hive
