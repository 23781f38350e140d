/*
 * Keeps the score of a hand of events: score_event adds chips and a multiplier, and bank_hand
 * turns their product into score and empties the hand. Banking happens from score_event when the
 * hand is full, or from idle_bank when nothing is queued and the current call is played out. All
 * state lives in the caller's ChipsHand, whose timestamps then drive ease_shown and hand_recent.
 * Additions and products that could overflow are saturated or widened first.
 */
#include "world/games/chips.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace world::games {
namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// The product is formed in 64 bits, where two 32-bit factors fit, and then capped: 100000 * 100000
// gives 4294967295 instead of a wrapped value.
std::uint32_t saturating_mul(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(a) * b, kMax32));
}

// Tool kinds by number, as the feed gives them.
enum Kind : std::uint8_t { Forge = 0, Ward = 1, Branch = 2, Seek = 3, Summon = 4, Far = 5, Chant = 6 };

// The order of the tests matters: a writing call earns 25 whatever its name, and "Read" earns 10
// whatever its kind.
std::uint32_t base_chips(const ChipsEvent& call) {
    if (call.writes) return 25;
    if (call.tool == "Read") return 10;
    switch (call.kind) {
        case Seek: return 10;
        case Summon: return 30;
        case Far: return 20;
        case Forge:
        case Ward:
        case Branch:
        case Chant: return 15;
        default: return 12;
    }
}

// An exponential approach never quite arrives, so the last half unit is snapped; ease_shown relies
// on that when it compares for equality.
void ease_to(float& shown, float target, float k) {
    shown += (target - shown) * k;
    if (std::abs(target - shown) <= 0.5f) shown = target;
}

}  // namespace

// Comparing with the room left avoids computing a sum that wraps.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) { return a > kMax32 - b ? kMax32 : a + b; }
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax64 - b ? kMax64 : a + b; }

// 30 thinking and 90 output tokens make 120 / 50 = 2 chips; 49 tokens would give 0 and are raised
// to 1.
std::uint32_t output_chips(std::uint64_t thinking, std::uint64_t output) {
    const std::uint64_t tokens = saturating_add(thinking, output);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(tokens / 50, 1, kMax32));
}

// A Read with count 3, backlog 9 and the same tool before it gains 10 * 3 = 30 chips and 2 + 1 + 1
// = 4 MULT. The backlog's share stops at 4, and a count of 0 is scored as 1.
ChipsGain call_gain(const std::optional<std::string>& last_tool, const ChipsEvent& call) {
    const bool same = last_tool && *last_tool == call.tool;
    std::uint32_t mult = static_cast<std::uint32_t>(std::min<std::uint64_t>(call.backlog / 4, 4));
    if (call.count >= 2) mult += 1;
    if (same) mult += 1;
    if (call.retargets >= 1) mult += 1;
    if (call.tool == "Task" || call.tool == "Agent") mult += 2;
    return ChipsGain{saturating_mul(base_chips(call), std::max<std::uint32_t>(call.count, 1)), mult};
}

ChipsGain score_event(ChipsHand& hand, const ChipsEvent& event, Nanos now, const CueSink& cue) {
    hand.idle_since.reset();
    // Banking before the gain is worked out puts the ninth event in a new hand; bank_hand also
    // clears last_tool, so that call gets no repeat bonus.
    if (hand.hand_calls >= kHandSize) bank_hand(hand, now, cue);
    ChipsGain gain;
    if (event.tokens) {
        gain.chips = output_chips(event.thinking, event.output);
    } else {
        gain = call_gain(hand.last_tool, event);
        // Set after call_gain has compared against the previous tool. Token reports skip this, so
        // they do not break a run of one tool.
        hand.last_tool = std::string(event.tool);
    }
    hand.chips = saturating_add(hand.chips, gain.chips);
    hand.mult = saturating_add(hand.mult, gain.mult);
    hand.hand_calls = saturating_add(hand.hand_calls, 1u);
    hand.hit_at = now;
    if (gain.mult != 0) hand.mult_at = now;
    return gain;
}

bool bank_hand(ChipsHand& hand, Nanos now, const CueSink& cue) {
    if (hand.hand_calls == 0) return false;
    // Must be taken before the fields are reset below; 120 chips at MULT 5 bank 600. Two 32-bit
    // factors cannot overflow 64 bits.
    const std::uint64_t product = static_cast<std::uint64_t>(hand.chips) * hand.mult;
    hand.banked_chips = hand.chips;
    hand.banked_mult = hand.mult;
    hand.chips = 0;
    hand.mult = 1;
    hand.hand_calls = 0;
    hand.score = saturating_add(hand.score, product);
    hand.hands = saturating_add(hand.hands, 1u);
    hand.banked_at = now;
    hand.banked = product;
    hand.bank_burst_done = false;
    if (cue) cue(kChipsBankCue);
    hand.last_tool.reset();
    hand.last_play.reset();
    hand.idle_since.reset();
    return true;
}

bool idle_bank(ChipsHand& hand, std::uint64_t backlog, float progress, Nanos now, const CueSink& cue) {
    // The negated comparison makes a NaN progress count as unfinished. Any paint that fails the
    // test restarts the wait from zero.
    if (hand.hand_calls == 0 || backlog != 0 || !(progress >= 1)) {
        hand.idle_since.reset();
        return false;
    }
    if (!hand.idle_since) hand.idle_since = now;
    if (now - *hand.idle_since < static_cast<Nanos>(kIdleBankSeconds * 1e9)) return false;
    return bank_hand(hand, now, cue);
}

float seconds_since(Nanos then, Nanos now) { return now > then ? static_cast<float>(static_cast<double>(now - then) / 1e9) : 0.0f; }

bool ease_shown(ChipsHand& hand, float dt, Nanos now) {
    const float k = 1 - std::exp(-std::max(dt, 0.0f) / 0.12f);
    std::uint64_t target = hand.score;
    // For the first 0.35 s the banked amount is held back: a score of 1000 that includes 600 just
    // banked is shown heading for 400, then for 1000.
    if (hand.banked_at && seconds_since(*hand.banked_at, now) < 0.35f) target = target > hand.banked ? target - hand.banked : 0;
    const float chips = static_cast<float>(hand.chips), mult = static_cast<float>(hand.mult);
    ease_to(hand.shown_chips, chips, k);
    ease_to(hand.shown_mult, mult, k);
    const double score = static_cast<double>(target);
    hand.shown_score += (score - hand.shown_score) * k;
    if (std::abs(score - hand.shown_score) <= 0.5) hand.shown_score = score;
    if (hand.banked_at && seconds_since(*hand.banked_at, now) > 1.8f) hand.banked_at.reset();
    if (hand.new_slot_at && seconds_since(*hand.new_slot_at, now) > 2.4f) hand.new_slot_at.reset();
    return hand.shown_chips != chips || hand.shown_mult != mult || hand.shown_score != score;
}

bool hand_recent(const ChipsHand& hand, Nanos now) {
    // seconds_since clamps at zero, so an instant later than now counts as young.
    auto young = [&](const std::optional<Nanos>& at) { return at && seconds_since(*at, now) < 0.9f; };
    return young(hand.hit_at) || young(hand.mult_at) || (hand.last_play && young(hand.last_play->played_at));
}

float wobble(float a, float t) {
    // By 0.9 s the envelope is down to about 0.0016 of the amplitude, so the cut to zero is not
    // seen. NaN also gives 0.
    if (!(t >= 0 && t < 0.9f)) return 0;
    return a * std::cos(20.1061935f * t) * std::exp(-t / 0.14f);
}

}  // namespace world::games
