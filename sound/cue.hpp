#pragma once
// The sound cue: one 64-bit word naming what should be heard. Kind in bits 0–7, sub id in 8–15,
// tool voice in 16–23 (tool hits only), repeat count in 32–63 (tool hits only). Senders only name
// the cue; the engine decides whether it is heard.
//
//     sound::play_cue(sound::tool_hit_cue(sound::tool_voice("Read", 255), count, repeat));
#include <cstdint>
#include <string_view>

namespace sound {

using Cue = std::uint64_t;

inline constexpr std::uint8_t kToolHit = 0;
inline constexpr std::uint8_t kActivityPing = 14;  // the engine's own commands: 14 to 16
inline constexpr std::uint8_t kMusicPreview = 15;
inline constexpr std::uint8_t kToolTour = 16;

constexpr std::uint8_t cue_kind(Cue c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t cue_sub(Cue c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t cue_voice(Cue c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint32_t cue_repeats(Cue c) { return static_cast<std::uint32_t>(c >> 32); }

// Any cue but a tool hit: the kind and its sub id (a rhythm judgement, a preview's deck).
constexpr Cue plain_cue(std::uint8_t kind, std::uint8_t sub = 0) { return Cue{kind} | Cue{sub} << 8; }

// A tool hit: the event's count (clamped to 255) spreads it across the stereo field, its repeat
// number asks for more hits.
constexpr Cue tool_hit_cue(std::uint8_t voice, std::uint32_t count, std::uint32_t repeats) {
    const Cue sub = count > 255 ? 255 : count;
    return Cue{kToolHit} | sub << 8 | Cue{voice} << 16 | Cue{repeats} << 32;
}

// The tool voice of a tool call (0 to 16): the tool's name decides first, else the Game View's kind
// byte (0 forge … 6 chant, 255 free text).
std::uint8_t tool_voice(std::string_view tool, std::uint8_t tool_kind);

inline constexpr Cue kBeeTookOff = 11;
inline constexpr Cue kBeeReturned = 12;
inline constexpr Cue kBeeEnded = 13;  // lost, or ended without returning

}  // namespace sound
