#pragma once
// The transcript side of an activity feed: incremental reading of a coding CLI's transcript
// files into sessions, one conversation with its subagents, and the event rings that show every
// tool call once although the hook and the transcript may both report it.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "hive/cli/adapter.hpp"
#include "hive/session.hpp"
#include "hive/trace.hpp"

namespace hive {

// The bytes one refresh may still read from transcripts; `cut` once a read stopped at it with
// more of its file unread.
struct ReadBudget {
    std::uint64_t left = UINT64_MAX;
    bool cut = false;
};

// Reads what was appended since the last call and hands each complete line that parses as JSON
// to the adapter. True when at least one complete line was found. With a budget, reading stops
// after the line that uses it up; the next call goes on from there. The budget counts every byte
// scanned, and a pass scans at most the budget and one line of the line cap past it: a longer
// line is passed over (once; where it ends is found by the passes after). A file of more than
// kFirstLookBytes is first read from that far before its end.
bool tail_lines(Session& session, const CliAdapter& adapter, ReadBudget* budget = nullptr);

inline constexpr std::uint64_t kFirstLookBytes = 64u << 20;

inline constexpr std::size_t kMaxSubagentSessions = 64;

// One conversation: its main transcript and the transcripts of its subagents.
struct SessionTracker {
    const CliAdapter* adapter = nullptr;
    std::filesystem::path main_path;
    Session main;
    std::vector<Session> subagents;

    // Sessions dropped to make room, never read again, and what they had counted.
    std::set<std::filesystem::path> retired;
    std::uint32_t retired_responses = 0;
    std::uint64_t retired_input_tokens = 0, retired_output_tokens = 0, retired_cache_read_tokens = 0,
                  retired_cache_creation_tokens = 0, retired_thinking_tokens = 0;
    std::optional<std::int64_t> retired_first_at, retired_last_at;

    // The summary over all sessions, recomputed by scan_subagent_transcripts.
    std::optional<std::int64_t> first_at, last_at;
    std::optional<std::string> title, model;
    std::uint32_t prompts = 0, responses = 0;
    std::uint64_t input_tokens = 0, output_tokens = 0, cache_read_tokens = 0, cache_creation_tokens = 0,
                  thinking_tokens = 0;
    // The adapter's transcript folders as they were when last listed; while none changed the
    // subagent list is not read again.
    struct FolderStamp {
        std::filesystem::path path;
        std::uint64_t dev = 0, ino = 0;
        std::int64_t mtime_ns = -1;  // -1: missing
        friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
    };
    std::vector<FolderStamp> folders;
    // While a budgeted pass runs: what its reads may still take. Sessions are read in list
    // order, so reads over several passes hand out their events in the order of one.
    ReadBudget* budget = nullptr;
};

SessionTracker scan_sessions(const std::filesystem::path& main_transcript, const CliAdapter& adapter,
                             ReadBudget* budget = nullptr);
// Adds one subagent transcript and reads it once; a known path only gains a missing kind.
void tail_transcript(SessionTracker& tracker, const std::filesystem::path& path, const std::string& agent,
                     const std::optional<std::string>& agent_kind);
// Reads every session further, adds the subagent transcripts the adapter now lists and
// recomputes the summary. True when anything new was read or added.
bool scan_subagent_transcripts(SessionTracker& tracker);
// The waiting tool events of every subagent session, in list order; they are gone afterwards.
std::vector<Trace> drain_session_events(SessionTracker& tracker);

inline constexpr std::size_t kMaxRecentIds = 8192;
inline constexpr std::size_t kMaxPending = 512;
// Two reports of one call may lie this far apart.
inline constexpr std::uint64_t kMatchWindowMs = 300000;

struct PendingEvent {
    std::string cli;
    std::string tool;
    std::string target;
    std::uint64_t at = 0;
    std::uint64_t seq = 0;
};

struct EventRings {
    std::deque<std::string> recent_ids;
    std::unordered_set<std::string> recent_set;
    std::deque<PendingEvent> trace_ring;
    std::deque<PendingEvent> session_ring;
};

enum class PushKind { New, Repeat, Completes };

struct PushResult {
    PushKind kind = PushKind::New;
    // The seq of the earlier event that this one completes.
    std::uint64_t seq = 0;
    friend bool operator==(const PushResult&, const PushResult&) = default;
};

// The path as text, else the command, else empty.
std::string event_target(const Trace& trace);
// False when the trace's id was seen recently; remembers a new id.
bool remember_event_id(EventRings& rings, const Trace& trace);
// True when a hook trace is new, false when it repeats an event already shown.
bool push_trace_event(EventRings& rings, const Trace& trace, std::uint64_t seq);
PushResult push_session_event(EventRings& rings, const Trace& trace, std::uint64_t seq);

// The feed's side of the two sources: follows the main transcript the traces name, hands the
// subagent transcripts they name to the tracker, and decides which events to show.
class TranscriptFollower {
public:
    // One shown event: a new one (`completes` absent) or, with `completes` set, the subagent
    // name and kind for the earlier event with that seq.
    struct Update {
        std::optional<std::uint64_t> completes;
        Trace trace;
    };

    // Feeds the traces newly read from trace.jsonl and reads the transcripts further. While
    // `traces_behind` (trace.jsonl has more to read) the transcripts wait, so they are read after
    // every trace as in one pass; a budget bounds what the transcripts may take.
    std::vector<Update> pass(const std::vector<Trace>& traces, bool traces_behind = false, ReadBudget* budget = nullptr);

    const std::optional<SessionTracker>& tracker() const { return tracker_; }
    std::uint64_t logged() const { return logged_; }
    // The last pass left bytes to read: traces it held the transcripts for, or a cut budget.
    bool behind() const { return behind_; }

private:
    struct Request {
        std::filesystem::path path;
        std::string agent;
        std::optional<std::string> agent_kind;
    };

    EventRings rings_;
    std::optional<SessionTracker> tracker_;
    std::optional<std::filesystem::path> main_path_;
    const CliAdapter* main_adapter_ = nullptr;
    std::optional<std::uint64_t> earliest_at_;
    std::uint64_t logged_ = 0;
    std::vector<Request> stored_;
    // Carried over passes that waited for the rest of the traces.
    std::vector<Request> gathered_;
    bool main_changed_ = false;
    bool behind_ = false;
};

inline constexpr std::size_t kMaxStoredRequests = 16;
inline constexpr std::uint64_t kTranscriptLeadMs = 10000;

}  // namespace hive
