#pragma once
// The incremental listing of one hive folder: a bee per sub-folder with a readable meta.json,
// its run log read only as far as it has grown since the last scan.
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hive/bee.hpp"

namespace hive {

struct LogCursor {
    std::uint64_t offset = 0;        // bytes of log.jsonl consumed
    std::string partial;             // bytes after the last line feed, waiting for the rest
    bool skipping = false;           // inside a line past the line cap (or cut by a tail start): dropped
    std::optional<std::int64_t> meta_mtime;  // last-write time of meta.json in ns, when read
    std::size_t slot = 0;            // index of the bee in Hive::bees
};

// A seeded string hash, so folder names chosen by others cannot aim at one bucket.
struct SeededHash {
    using is_transparent = void;
    std::uint64_t seed = 0;
    std::size_t operator()(std::string_view s) const;
};

struct Hive {
    std::filesystem::path dir;
    std::vector<Bee> bees;  // by started_at, then name byte by byte
    std::unordered_map<std::string, LogCursor, SeededHash, std::equal_to<>> cursors;
    // The last scan stopped at its byte budget with some run log still unread.
    bool behind = false;
    // A run log first met is read from at most this many bytes before its end, from the first
    // line that starts there.
    std::uint64_t first_tail = UINT64_MAX;
};

// A hive with a fresh seed, scanned once. A run log's line longer than kMaxLineBytes is passed
// over whole; `first_tail` bounds what is read of a log first met (`bees status`).
Hive open_hive(const std::filesystem::path& dir, std::uint64_t first_tail = UINT64_MAX);

// Brings the listing up to date with its folder; failures only mean nothing new this time.
// Reading the run logs stops once `budget` bytes are read (`behind` then says so); the next scan
// goes on where it stopped, so scans in several steps give the listing of one.
void scan_hive(Hive& hive, std::uint64_t budget = UINT64_MAX);

// The listed bee of that name, if any.
const Bee* find_bee(const Hive& hive, std::string_view name);

}  // namespace hive
