#pragma once
// The loom's rules: every tool call the Game View plays weaves one pick (a band of weft rows)
// across the warp, every output event a thin seed-stitch pick; the weave of a pick and the scatter
// of a seed stitch are pure functions of the pick, so a pick woven twice is the same cloth.
//
//     world::games::LoomWeaving w;
//     world::games::reset_cloth(w, mind.tools.size(), mind.events_total);
//     world::games::weave_event(w, call, mind, [&](std::uint64_t cue) { port.send_cue(cue); });
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "world/games/rng.hpp"
#include "world/mind.hpp"

namespace world::games {

inline constexpr float kPickGap = 0.8f;
inline constexpr float kTokenThickness = 3.4f;
inline constexpr float kToolUnits = 42;  // cloth units of one tool's six columns
inline constexpr float kColumnUnits = 7;
inline constexpr std::uint32_t kMaxUnits = 6;
inline constexpr std::uint64_t kThrowCue = 9, kFinishCue = 10;

enum class PickKind : std::uint8_t { Tool, Output };
enum class PickClass : std::uint8_t { Light = 0, Plain = 1, Flagged = 2 };

struct Knot {
    float position = 0;  // -1 .. 1 across the warp
    bool flagged = false;
};

struct Pick {
    PickKind kind = PickKind::Tool;
    // Tool picks.
    PickClass cls = PickClass::Plain;
    std::uint32_t units = 1;
    std::uint64_t tool_slot = 0;
    std::uint64_t hash = 0;
    std::optional<Knot> knot;
    // Token picks.
    std::uint64_t think_tokens = 0, out_tokens = 0;
    // Both.
    std::uint64_t tool_count = 0;  // warp columns / 6 when woven
    std::uint64_t unit_index = 0;  // weft rows woven before it
    float start = 0, thickness = 0;
};

struct Weave {
    std::uint64_t period, over;
    std::array<std::string_view, 3> names;  // English, Simplified Chinese, Japanese
};

inline constexpr std::array<Weave, 5> WEAVES{{
    {2, 1, {"PLAIN 1/1", "平纹 1/1", "平織り1/1"}},
    {3, 2, {"TWILL 2/1", "斜纹 2/1", "綾織り2/1"}},
    {3, 1, {"TWILL 1/2", "斜纹 1/2", "綾織り1/2"}},
    {4, 2, {"TWILL 2/2", "斜纹 2/2", "綾織り2/2"}},
    {4, 3, {"TWILL 3/1", "斜纹 3/1", "綾織り3/1"}},
}};
inline constexpr std::array<std::string_view, 3> kSeedStitchNames{"SEED STITCH", "起针", "シードステッチ"};

// What the intake reads of the event the Game View is playing.
struct LoomEvent {
    std::uint64_t seq = 0;
    bool tokens = false;
    std::string_view tool, target;
    std::uint64_t tool_slot = 0;
    bool flag = false;
    std::uint32_t calls = 1;
    std::uint64_t thinking = 0, output = 0;
    float since = 0, progress = 0;
};

// The loom's state apart from its meshes and springs.
struct LoomWeaving {
    std::vector<Pick> picks;
    std::uint64_t units_woven = 0;
    std::uint64_t last_event_id = 0, burst_event_id = 0, cue_event_id = 0;
    std::uint64_t seen_tools = 0, seen_revision = 0;
    float energy = 0;
    float shuttle_phase = 0;
    GameRng rng;
    bool started = false;
};

// Energy decays (to exactly 0 below 0.01) and the sway phase advances.
void step_energy(LoomWeaving& w, float dt);
// Drops the cloth when the log shrank or was replaced; notes the revision either way. Whether
// the cloth was dropped.
bool reset_cloth(LoomWeaving& w, std::uint64_t tool_count, std::uint64_t revision);

// FNV-1a 64 over the tool name, one 0xFF byte, then the target.
std::uint64_t pick_hash(std::string_view tool, std::string_view target);
PickClass pick_class(std::string_view tool, bool flag);
float unit_thickness(PickClass cls);
std::uint32_t pick_units(std::uint32_t calls);
// The x in -1..1 of the log's place for `target`, when it has one.
std::optional<float> target_place(const Mind& log, std::string_view target);
float next_start(const LoomWeaving& w);

// Weaves the event once per `seq` and judges the completion cue once per event.
void weave_event(LoomWeaving& w, const std::optional<LoomEvent>& event, const Mind& log,
                 const std::function<void(std::uint64_t)>& cue);

// Whether the weft lies over warp column `c` in row `r` of a tool pick.
bool weft_on_top(const Pick& pick, std::uint64_t r, std::uint64_t c);
// The seed stitch of a token pick: counts, and the place across a warp of `width` units.
std::uint64_t seed_strokes(std::uint64_t out_tokens);
std::uint64_t seed_dots(std::uint64_t think_tokens);
float seed_stroke_x(std::uint64_t unit_index, std::uint64_t k, float width);
float seed_dot_x(std::uint64_t unit_index, std::uint64_t k, float width);

}  // namespace world::games
