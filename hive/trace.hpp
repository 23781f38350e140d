#pragma once
// One agent tool call, as a line of a hive's trace.jsonl, and the incremental reader of that file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hive {

struct Trace {
    std::uint64_t at = 0;  // Unix milliseconds
    std::optional<std::string> cli;
    std::string tool;
    std::optional<std::filesystem::path> path;
    std::optional<std::string> command;
    std::optional<std::filesystem::path> cwd;
    std::optional<std::filesystem::path> transcript;
    std::optional<std::string> id;
    std::optional<std::string> agent;
    std::optional<std::string> agent_kind;

    friend bool operator==(const Trace&, const Trace&) = default;
};

// The compact JSON line of a trace, without the line feed.
std::string trace_to_line(const Trace& trace);
// Parses one line; absent when it is not a valid trace record.
std::optional<Trace> trace_from_line(std::string_view line);
// The same through the general JSON reader only (the reference for the fast path).
std::optional<Trace> trace_from_line_slow(std::string_view line);

struct TraceTail {
    std::filesystem::path path;
    std::string partial;
    std::uint64_t offset = 0;
    // Set while the rest of an over-long line is being dropped, up to its line feed.
    bool skipping = false;
    // The last read stopped at its byte budget with more of the file still unread.
    bool behind = false;
    // Set when a read found the file shorter than what was read and started again at its first
    // byte; the reader clears it once it has started over too.
    bool rewound = false;

    explicit TraceTail(std::filesystem::path p) : path(std::move(p)) {}
};

// The records appended since the last call, in file order. Never fails. Reading stops once
// `budget` bytes are read (`behind` then tells whether more waits); the next call goes on where
// it stopped, so reads in several steps give the records of one.
std::vector<Trace> read_new_traces(TraceTail& tail, std::uint64_t budget = UINT64_MAX);

}  // namespace hive
