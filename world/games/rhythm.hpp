#pragma once
// The rhythm game's rules: every distinct tool is a lane, every tool call is judged by how long
// before its play it really started, calls within 8 s of each other build a combo, and output
// tokens fill two meters that speed the beat. Pure: instants are monotonic nanoseconds handed in,
// cues go out through a callback; the painter reads the record.
//
//     world::games::RhythmRules rules;
//     bool beating = world::games::rhythm_update(rules, dt, mind, input, now_ns, now_ms, cue);
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "world/mind.hpp"

namespace world::games {

inline constexpr std::uint32_t kRhythmComboBreakCue = 8;
inline constexpr double kRhythmComboWindow = 8.0;  // seconds
inline constexpr double kRhythmNoteLife = 2.4;     // seconds

enum class Grade : std::uint8_t { Perfect = 0, Great = 1, Good = 2 };

struct Judgement {
    std::string_view text;  // the same in every language
    std::uint8_t color;     // theme token
    bool perfect;
    std::uint32_t cue;  // kind 7 with the grade in the second byte
};
const Judgement& judgement_of(Grade grade);

struct LaneNote {
    std::uint64_t slot = 0;
    std::uint64_t born = 0;  // ns
};

// What the rules read of the frame being played.
struct RhythmInput {
    enum class Kind : std::uint8_t { None, Output, Tool };
    Kind kind = Kind::None;
    std::uint64_t seq = 0;
    std::string_view tool, target;
    std::uint64_t thinking = 0, output = 0;
    std::uint64_t out_total = 0;
    float since = 1, progress = 1, pulse = 0;
};

struct RhythmRules {
    std::deque<std::uint64_t> hit_times;  // ns of each change of the current event, last 8 s
    std::vector<LaneNote> notes;
    std::vector<std::uint64_t> fresh_slots;  // lanes unlocked since the last paint
    std::optional<std::uint64_t> last_hit;   // ns
    std::optional<Grade> judgement;
    std::uint64_t seen_event = 0;
    std::uint64_t token_total = 0;
    std::uint64_t seen_tools = 0;
    std::uint32_t combo = 0, max_combo = 0;
    float beat = 0;
    float clock = 0;
    float think_meter = 0, out_meter = 0;
    bool started = false;
};

using RhythmCueSink = std::function<void(std::uint32_t)>;

// One frame of the rules; true when the beat ran (the stage is busy). The caller decides the
// rest of the "still animating" answer, which depends on its needle.
bool rhythm_update(RhythmRules& rules, float dt, const Mind& log, const RhythmInput& input, std::uint64_t now_ns,
                   std::uint64_t now_ms, const RhythmCueSink& cue);
// The combo shown: the current one while the last hit is at most 8 s old, else 0.
std::uint32_t shown_combo(const RhythmRules& rules, std::uint64_t now_ns);
// Events of the last 8 s per minute, round(7.5 × hits), saturating.
std::uint32_t rhythm_bpm(const RhythmRules& rules);

// How a call looks on the stage: 0 writes a file, 1 reads or searches, 2 runs, 3 summons an agent.
std::uint8_t call_class(bool writes, std::string_view tool, std::uint8_t kind);

struct QueueItem {
    std::uint64_t slot = 0;
    std::uint64_t start_ms = 0;  // the newest call of the run
    std::uint32_t calls = 0;
    std::uint8_t cls = 0;
    friend bool operator==(const QueueItem&, const QueueItem&) = default;
};
inline constexpr std::size_t kRhythmShownQueue = 7;
inline constexpr std::uint64_t kRhythmQueueScan = 128;

// The waiting calls as runs of one tool and target, oldest first, at most 7: the newest runs of
// the log, since what still waits in the view is the log's newest.
std::vector<QueueItem> queue_runs(const Mind& log, std::uint64_t backlog);

// Float to integer, saturating at the ends and 0 for NaN.
std::uint64_t saturate_u64(double v);
std::uint32_t saturate_u32(double v);
std::int32_t saturate_i32(double v);

}  // namespace world::games
