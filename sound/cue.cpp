/*
 * Turns a tool call into a voice number from 0 to 16: an exact name wins, then the name's prefix,
 * then the kind byte.
 */
#include "sound/cue.hpp"

namespace sound {

std::uint8_t tool_voice(std::string_view tool, std::uint8_t tool_kind) {
    struct Named {
        std::string_view name;
        std::uint8_t voice;
    };
    static constexpr Named kNamed[] = {
        {"Read", 0},     {"Edit", 1},     {"MultiEdit", 1},  {"NotebookEdit", 1}, {"Write", 2},
        {"Bash", 3},     {"Grep", 4},     {"Glob", 5},       {"LS", 5},           {"Task", 6},
        {"Agent", 6},    {"WebFetch", 7}, {"WebSearch", 8},  {"TodoWrite", 9},
    };
    // The match is case-sensitive and an unlisted name falls through: "Grep" with kind 0 gives 4,
    // while "grep" gives 10.
    for (const Named& n : kNamed)
        if (n.name == tool) return n.voice;
    if (tool.starts_with("mcp__")) return 15;
    switch (tool_kind) {
        case 0: return 10;  // forge
        case 1: return 11;  // ward
        case 2: return 12;  // branch
        case 3: return 13;  // seek
        case 4: return 6;   // summon
        case 5: return 7;   // far
        case 6: return 14;  // chant
        default: return 16;
    }
}

}  // namespace sound
