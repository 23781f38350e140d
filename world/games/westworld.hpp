#pragma once
// The rules of the dial machine, Westworld: one slot per distinct tool on a wheel (at least 12),
// a hit level per slot raised by the events it is shown, sprays of particles from the strongest
// visible slots with a budget of live particles, and the detent click as the wheel passes slots.
// Instants are monotonic nanoseconds, stamps Unix milliseconds; the painter supplies geometry.
//
//     world::games::WestworldState s;
//     prepare(s, slot_count(tools), now_ns);
//     auto hit = take_event(s, incoming, slot_count(tools));
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "world/games/rng.hpp"

namespace world::games {

inline constexpr std::size_t kMinSlots = 12;
inline constexpr std::uint64_t kParticleBudget = 2400;
inline constexpr std::size_t kMaxSprays = 6;
inline constexpr std::uint64_t kBurstCountsNs = 1'600'000'000;
inline constexpr double kEmitPeriod = 0.033;
inline constexpr std::uint64_t kEmitPeriodNs = 33'000'000;
// A stamp further ahead of the clock than this is a wrong time, not a call happening now.
inline constexpr std::uint64_t kFutureSlackMs = 10'000;

struct LiveBurst {
    std::uint64_t deadline = 0;  // monotonic ns
    std::uint64_t count = 0;
};

struct WestworldState {
    std::optional<std::int64_t> last_detent;
    std::vector<float> levels;
    std::vector<float> emit_carry;
    std::deque<LiveBurst> bursts;
    std::optional<std::uint64_t> last_step;  // monotonic ns
    float last_step_angle = 0;
    std::uint64_t seen_event = 0;
    GameRng rng;
    bool spraying = false;
};

enum class EventKind : std::uint8_t { None, Output, ToolCall };

struct Incoming {
    EventKind kind = EventKind::None;
    std::uint64_t id = 0;
    std::size_t tool_slot = 0;
    std::optional<std::size_t> last_tool_slot;
};

// The call the frame is playing, as the sprays see it.
struct RunningCall {
    bool running = false;  // a tool call whose progress is below 1
    std::size_t tool_slot = 0;
    std::uint32_t calls = 1;
    float progress = 1;
    float pulse = 0;
};

struct Candidate {
    std::size_t slot = 0;
    float level = 0;
};

// One spray particle in the toolkit's record order; colours premultiplied.
struct SprayParticle {
    float x = 0, y = 0, vx = 0, vy = 0;
    float delay = 0, life = 0, trail = 0, size = 0;
    float red = 0, green = 0, blue = 0, alpha = 0;
    float drag = 0, size2 = 0, glow = 0, spare = 0;
};

// Where the nozzles are: slot k sits at angle k·step + dial angle on the circle of `radius`.
struct Nozzles {
    float cx = 0, cy = 0, radius = 0;
    float step = 0;
};

struct SprayLook {
    std::array<float, 3> active{}, ink{};  // 0..1 RGB of the amber and ink tokens
    float active_alpha = 1, ink_alpha = 1;
    bool dark = false;
};

std::size_t slot_count(std::size_t tool_count);
float slot_step(std::size_t slots);

// Milliseconds since `stamp`: 0 for a stamp up to ten seconds ahead, none for one further ahead.
std::optional<std::uint64_t> stamp_age(std::uint64_t stamp, std::uint64_t now_ms);

// Whether the game still animates: the clock before 1970 (0), the newest call younger than
// 2.5 s, or a live spray.
bool still_animating(const WestworldState& state, std::optional<std::uint64_t> newest_start_ms, std::uint64_t now_ms);

// Sizes the slot lists to `slots` (new slots at 0) and drops the bursts due by `now_ns`.
void prepare(WestworldState& state, std::size_t slots, std::uint64_t now_ns);
// Takes the frame's event in once; the slot it hit, if any.
std::optional<std::size_t> take_event(WestworldState& state, const Incoming& event, std::size_t slots);

// The running call's spray strength: `calls` pulses over its progress, times the frame's pulse.
float call_envelope(const RunningCall& call);
// The spray strength of each slot; `last_ms` holds each tool's last call.
std::vector<float> shown_levels(const WestworldState& state, const RunningCall& call, std::span<const std::uint64_t> last_ms,
                                std::uint64_t now_ms);
// The sprays, strongest first (ties to the lower slot), at most six, from the slots above 0.02
// that `visible` marks.
std::vector<Candidate> pick_candidates(std::span<const float> shown, std::span<const bool> visible);

// One emission step at `now_ns`: decays the levels, carries fractions, and gives the particles
// within the budget (empty when less than 0.033 s passed since the last step, with nothing
// changed). A step with particles counts them as a live burst.
struct Emission {
    bool stepped = false;
    std::vector<SprayParticle> particles;
};
Emission emit_sprays(WestworldState& state, std::uint64_t now_ns, float dial_angle, const Nozzles& nozzles,
                     std::span<const Candidate> candidates, const RunningCall& call, const SprayLook& look);
// Under reduced motion: no steps, the levels hold.
void hold_sprays(WestworldState& state, std::uint64_t now_ns, float dial_angle);
// The twelve-particle burst of a hit at angle `a` under reduced motion, counted as a live burst.
std::vector<SprayParticle> hit_burst(WestworldState& state, std::uint64_t now_ns, float a, const Nozzles& nozzles, bool dark);

// The slot the wheel rests nearest: round(angle / step), saturating, 0 for NaN.
std::int64_t detent_of(float angle, float step);
// Whether the wheel moved to another slot since the last paint (whole turns do not count).
bool detent_click(WestworldState& state, std::int64_t detent, std::size_t slots);

// What the music hears: the strongest spray plus 0.15 of them all; 0 without sprays.
float spray_effect_level(std::span<const Candidate> sprays);

// `a` − `b` reduced to −π … π.
float short_turn(float a, float b);

}  // namespace world::games
