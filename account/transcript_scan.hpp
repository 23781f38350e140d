#pragma once
// The transcript scan: one pass over Claude Code's transcripts (`~/.claude/projects` and the
// `projects` folder of each folder that CLAUDE_CONFIG_DIR lists, comma-separated) that counts
// every assistant reply once into the usage ledger, by its UTC day, and times each transcript's
// activity. A pass reads only complete lines appended since the last one and writes nothing when
// nothing changed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/usage.hpp"

namespace account {

struct Tokens {
    std::uint64_t input_tokens = 0, output_tokens = 0, cache_creation_input_tokens = 0, cache_read_input_tokens = 0;
    friend bool operator==(const Tokens&, const Tokens&) = default;
};

struct Message {
    std::optional<std::string> id;
    std::optional<Tokens> usage;
    friend bool operator==(const Message&, const Message&) = default;
};

// The members of one transcript line that the scan reads; null counts as absent.
struct Line {
    std::optional<std::string> type;
    std::optional<std::string> timestamp;
    std::optional<std::string> request_id;  // "requestId"
    std::optional<Message> message;
    friend bool operator==(const Line&, const Line&) = default;
};

// One line as JSON; none when it is no JSON, a member has another type, a token count is not an
// unsigned integer, or a member of a record is given twice.
std::optional<Line> read_line(std::string_view text);

// The UTC day ("%Y-%m-%d") and the Unix time in ms of an RFC 3339 date-time with an offset.
std::optional<std::pair<std::string, std::int64_t>> day_and_millis(std::string_view timestamp);

// The id a reply is remembered by in `seen`: the first 8 bytes, little-endian, of the SHA-256 of
// "<message id>:<request id>".
std::uint64_t seen_id(std::string_view message_id, std::string_view request_id);

// The folders a pass walks, duplicates (by their resolved path) left out.
std::vector<std::filesystem::path> transcript_roots();
// Appends the *.jsonl files under `folder`, depth first in listing order; symbolic links are
// never followed and a folder reached twice is walked once.
void walk_jsonl_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// One pass; true when some reply was counted. Saves the ledger when a mark or a day changed.
bool scan_transcripts(UsageStore& store);

}  // namespace account
