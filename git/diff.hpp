#pragma once
// The diff of one status entry as display lines with their old and new line numbers: git's
// diff for a tracked entry (read as a stream and cut at 20,000 lines), the file itself, read from
// disk and bounded, for an untracked one; for an untracked folder, the untracked files in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "git/repo.hpp"
#include "git/status.hpp"

namespace git {

enum class DiffLineKind : std::uint8_t { hunk_header = 0, context = 1, added = 2, removed = 3 };

struct DiffLine {
    std::string text;  // without its line end and its marker character
    std::optional<std::uint32_t> old_line;
    std::optional<std::uint32_t> new_line;
    DiffLineKind kind = DiffLineKind::context;

    friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

struct FileDiff {
    std::vector<DiffLine> lines;  // at most kMaxDiffLines
    bool binary = false;
    bool truncated = false;
    // An untracked folder's listing: each line one untracked path inside it, relative to it,
    // without line numbers (another repository's checkout shows as one path ending in "/").
    bool folder = false;

    friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

inline constexpr std::size_t kMaxDiffLines = 20000;
inline constexpr std::size_t kMaxDiffText = std::size_t{32} << 20;       // kept line text
inline constexpr std::size_t kMaxUntrackedRead = std::size_t{4} << 20;   // bytes of an untracked file
inline constexpr std::size_t kBinaryProbe = 8192;

// The start line of one hunk range ("-12,7", "+1"); 0 when it cannot be read.
std::uint32_t hunk_start(std::string_view range);

// Reads git's unified diff one line at a time (line end removed). `line` returns false once the
// diff is full: more than kMaxDiffLines lines or kMaxDiffText bytes of text.
class DiffParser {
public:
    bool line(std::string_view line);
    // Marks the diff as cut short (the caller stopped reading).
    void cut() { diff_.truncated = true; }
    FileDiff finish() { return std::move(diff_); }

private:
    FileDiff diff_;
    bool in_hunk_ = false;
    std::uint32_t old_ = 0, new_ = 0;
    std::size_t text_bytes_ = 0;
};

// The whole text through a DiffParser (lines split at "\n", a "\r" before it removed).
FileDiff parse_diff(std::string_view text);

base::Result<FileDiff> read_file_diff(const RepoPaths& repo, const StatusEntry& entry);

}  // namespace git
