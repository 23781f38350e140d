#pragma once
// The rules of the chips table, without any drawing: what a call or a token report adds to the
// hand, when the hand is banked into the score, and how the shown numbers follow the real ones.
// Instants are monotonic nanoseconds; cues go out through the given callback.
//
//     world::games::ChipsHand hand;
//     world::games::score_event(hand, event, now, cue);      // once per new event
//     world::games::idle_bank(hand, backlog, progress, now, cue);  // every paint
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace world::games {

using Nanos = std::int64_t;
using CueSink = std::function<void(std::uint64_t)>;

// Sound cues of the table.
inline constexpr std::uint64_t kChipsDealCue = 3;
inline constexpr std::uint64_t kChipsHitCue = 4;
inline constexpr std::uint64_t kChipsCountCue = 5;
inline constexpr std::uint64_t kChipsBankCue = 6;

inline constexpr std::uint32_t kHandSize = 8;
inline constexpr double kIdleBankSeconds = 0.45;

// The latest scored call of the hand, for the held card.
struct LastPlay {
    std::string target;
    std::uint64_t seq = 0;
    std::uint32_t chips_gain = 0, mult_gain = 0;
    std::uint32_t count = 0, retargets = 0;
    Nanos played_at = 0;
    std::uint64_t slot = 0;
};

// One event as the table scores it.
struct ChipsEvent {
    bool tokens = false;  // a token report rather than a call
    std::string_view tool;
    bool writes = false;
    std::uint8_t kind = 0;
    std::uint32_t count = 1, retargets = 0;
    std::uint64_t backlog = 0;
    std::uint64_t thinking = 0, output = 0;
};

struct ChipsGain {
    std::uint32_t chips = 0, mult = 0;
};

struct ChipsHand {
    std::optional<std::string> last_tool;
    std::uint32_t chips = 0, mult = 1, hand_calls = 0;
    std::uint64_t score = 0;
    std::uint32_t hands = 0;
    std::optional<LastPlay> last_play;
    std::optional<Nanos> banked_at;
    std::uint64_t banked = 0;
    std::uint32_t banked_chips = 0, banked_mult = 0;
    bool bank_burst_done = false;
    std::optional<Nanos> hit_at, mult_at, idle_since;
    std::uint64_t new_slot = 0;
    std::optional<Nanos> new_slot_at;
    float shown_chips = 0, shown_mult = 1;
    double shown_score = 0;
};

// Chips of a token report: one per 50 tokens, at least one; never wraps.
std::uint32_t output_chips(std::uint64_t thinking, std::uint64_t output);
// Chips and MULT a call adds, `last_tool` being the previous call of the hand.
ChipsGain call_gain(const std::optional<std::string>& last_tool, const ChipsEvent& call);

// Scores one new event at `now`: banks a full hand first, then adds the gains (saturating) and
// counts the event into the hand. Calls leave their tool as the hand's last one. The caller
// records the held card's play.
ChipsGain score_event(ChipsHand& hand, const ChipsEvent& event, Nanos now, const CueSink& cue);

// Moves the hand into the score and sends the bank cue. An empty hand is left as it is (false):
// banking it would count a hand of nothing and replay the popup.
bool bank_hand(ChipsHand& hand, Nanos now, const CueSink& cue);

// The idle rule of every paint: a hand waiting with nothing queued and the current call played
// out is banked 0.45 s after that was first seen. True when it banked.
bool idle_bank(ChipsHand& hand, std::uint64_t backlog, float progress, Nanos now, const CueSink& cue);

// Eases the shown numbers by `dt` seconds and lets the bank popup and the new-tool mark expire.
// Whether a shown number still differs from its target.
bool ease_shown(ChipsHand& hand, float dt, Nanos now);
// Whether the hand's own timers still animate: the last hit, MULT raise or play under 0.9 s.
bool hand_recent(const ChipsHand& hand, Nanos now);

// A shake of amplitude `a` that dies within 0.9 s of its start.
float wobble(float a, float t);
// Seconds from `then` to `now`, never below zero.
float seconds_since(Nanos then, Nanos now);

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b);
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace world::games
