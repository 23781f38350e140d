#pragma once
// The factory game's rules: every tool call becomes a parcel that a robot arm lifts from the pick
// stack onto a winding conveyor belt; it rides to the far end and is delivered with sparks, a
// ripple, a glow and a burst. Output tokens make the newest parcel still on its way grow by size
// tier. Everything here is plain data stepped once a frame; the painters live in the app.
//
//     world::games::Factory f;
//     f.belt = world::games::belt_layout({0, 0, 900, 600});     // the paint pass does this
//     auto step = world::games::update(f, dt, event);          // cues in `step`
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/games/rng.hpp"

namespace world::games {

// The one projection of every factory painter, 2:1 dimetric: one unit along x moves a point
// right and down, along y left and down, and height straight up. Constants by their bits.
inline constexpr float kIsoAcross = 0.70710677f;  // 0x3F3504F3
inline constexpr float kIsoDepth = 0.35355338f;   // 0x3EB504F3, half the above
inline constexpr float kIsoHeight = -0.86603f;    // 0xBF5DB424, not -sqrt(3)/2

struct IsoOffset {
    float x = 0, y = 0;  // pixels from the screen point of the world origin, y downward
};

// The screen offset of a world point at scale `s`, in this exact order of operations so that
// every painter lines up to the bit.
inline IsoOffset iso_offset(float x, float y, float z, float s) {
    return {((x - y) * s) * kIsoAcross, (z * kIsoHeight + (x + y) * kIsoDepth) * s};
}
// Callables for the box painters; they read the scale (and the floor offset) through the
// references at every call, so a scale changed later is seen by the next call.
inline auto iso_project(const float& s) {
    return [&s](float x, float y, float z) { return iso_offset(x, y, z, s); };
}
inline auto iso_project_at(const float& s, const float& dx, const float& dy) {
    return [&s, &dx, &dy](float x, float y, float z) { return iso_offset(x + dx, y + dy, z, s); };
}

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

enum class ParcelState : std::uint32_t { Waiting = 0, Carried = 1, Falling = 2, OnBelt = 3, Arrived = 4 };

struct Parcel {
    std::string tool, target, agent_label;
    std::uint64_t agent_slot = 0;  // 0 the main agent
    std::uint64_t id = 0;
    std::uint64_t tokens = 0;
    std::uint64_t tier = 0;   // 0..5
    std::uint64_t shape = 0;  // row of the shape table
    ParcelState state = ParcelState::Waiting;
    float fall_height = 0;  // while Falling: bottom above the belt top; once Arrived: `clock` at arrival
    float fall_speed = 0;
    std::uint32_t calls = 1, retargets = 0;
    float belt_pos = 0.55f;
    float pos_x = 0, pos_y = 0;  // while Waiting or Carried
    float z = 0;
    float bump_at = -1e6f;
    float bump = 0;  // landing impact 0.3..1, or -0.5 at the grab
    float grown_from = 0;
    float grown_at = -1e6f;
    float grow_kick = 0;
    std::uint8_t flag = 0;
    bool grabbed = false;
    std::uint8_t tool_kind = 0;

    float arrived_at() const { return fall_height; }
};

struct BeltSegment {
    std::uint32_t kind = 0;  // 0 line, 1 arc
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;                            // line
    float radius = 0, start_angle = 0, end_angle = 0, cx = 0, cy = 0;  // arc
    float start_distance = 0;
};

struct BeltLayout {
    std::vector<BeltSegment> segments;
    float total_length = 0;
    float origin_x = 0, origin_y = 0;  // world (0, 0, 0) on screen, before any shake
    std::uint64_t rows = 3;
    float area_x = 0, area_y = 0, area_w = 1, area_h = 1;
    float scale = 0;
    float row_length = 5;
    bool roomy = false;
};

struct Shake {
    float elapsed = 0;
    std::uint64_t tier = 0;
};

struct Spark {
    std::uint64_t kind = 0;
    float x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
    float angle = 0, spin = 0, size = 0, age = 0;
    bool landed = false;
};

struct Ripple {
    float x = 0, y = 0, z = 0.18f, age = 0;
};

struct Glow {
    std::uint64_t tier = 0;
    float x = 0, y = 0, z = 0, size = 0, age = 0;
};

struct BurstRequest {
    std::uint64_t tier = 0;
    float x = 0, y = 0, z = 0, w = 0, d = 0, h = 0;
    bool reduced = false;
};

// Fixed world points.
inline constexpr float kPickX = -1.95f, kPickY = -0.6f;
inline constexpr float kPivotX = -0.55f, kPivotY = -1.65f;
inline constexpr float kDropX = -0.55f, kDropY = 0.0f;
inline constexpr float kBeltTop = 0.18f;
inline constexpr float kTravelZ = 1.73f;
inline constexpr float kLandAt = 0.55f;  // belt distance under the drop point
inline constexpr std::size_t kMaxUnderWay = 72;

struct Factory {
    std::optional<Shake> shake;
    std::vector<Spark> sparks;
    std::vector<Ripple> ripples;
    std::vector<Glow> glows;
    std::vector<BurstRequest> burst_requests;  // taken whole by the next paint
    GameRng rng;
    std::optional<std::uint64_t> arm_parcel;
    std::optional<std::uint64_t> newest_parcel;
    std::vector<Parcel> parcels;  // oldest first
    std::optional<BeltLayout> belt;  // from the last paint
    std::uint64_t pending_tokens = 0;
    std::uint64_t seen_event = 0;
    std::uint64_t seen_revision = 0;
    std::uint64_t next_parcel_id = 1;
    Vec3 arm_tip{kDropX, kDropY, kTravelZ};
    float arm_grip = 0.5f;
    float arm_grip_closed = 0;
    float arm_carry = 0;
    std::uint64_t arm_event = 0;
    float arm_parcel_h = 0, arm_parcel_d = 0;
    float clock = 0;  // seconds; moves back to 0 with every stamp of it now and then (see update)
    float belt_speed = 0;
    float belt_phase = 0;  // 0 <= phase < 0.34
    float belt_backlog = 0;
    Vec3 arm_from{kDropX, kDropY, kTravelZ};
    float pick_x = kPickX, pick_y = kPickY;
    float pick_z = 0.14f;
    float arm_progress = 1;
    bool belt_running = false;
    bool reduced_motion = false;  // written by every paint
};

enum class FactoryEventKind : std::uint8_t { None, Output, Tool };

// What `update` reads of the frame and the log.
struct FactoryEvent {
    std::uint64_t event_id = 0;
    FactoryEventKind kind = FactoryEventKind::None;
    std::string_view tool, target, agent_label;
    std::uint64_t agent_slot = 0;
    std::uint8_t flag = 0, tool_kind = 0;
    std::uint32_t calls = 1, retargets = 0;
    std::uint64_t think_tokens = 0, out_tokens = 0;
    std::uint64_t queue_len = 0;
    float seconds = 1, progress = 1, pulse = 0;
    // A counter of the log that only grows while the log lives; a smaller value means a new log.
    std::uint64_t revision = 0;
};

// Cue codes.
inline constexpr std::uint32_t kLandCue = 10;
inline constexpr std::uint32_t kDeliverCue = 9;

struct FactoryStep {
    bool animating = false;
    bool landed = false;          // send kLandCue once, before the deliveries
    std::uint32_t delivered = 0;  // send kDeliverCue this many times
};

// One frame of the simulation.
FactoryStep update(Factory& state, float dt, const FactoryEvent& event);

// Size rules: the tier of a token count (tiers start at 120, 312, 812, 2110 and 5484 tokens),
// the size factor, the shape row of a call and the box of a parcel in world units.
std::uint64_t size_tier(std::uint64_t tokens);
float size_factor(std::uint64_t tier);
std::uint64_t parcel_shape(std::string_view tool, std::string_view target);
struct ShapeRow {
    float width, depth, height;
};
inline constexpr ShapeRow kShapes[3] = {{1.0f, 1.0f, 0.8f}, {1.25f, 0.85f, 0.65f}, {0.9f, 0.9f, 1.05f}};
struct ParcelSize {
    float w = 0, d = 0, h = 0;
};
ParcelSize parcel_size(std::uint64_t tier, std::uint64_t shape);

// The arm's pose at progress `p` of a move that started at `from`, for a parcel of height `h`
// and depth `d` picked from a stack topped at `pick_z`.
struct ArmPose {
    Vec3 tip;
    float grip = 0, grip_closed = 0, carry = 0;
};
ArmPose arm_pose(Vec3 from, float p, float h, float d, float pick_z);

// The belt fitted into a canvas: bounds and the share and insets the Game View covers. A bound
// that is not finite counts as 0; a tiny area still gives a small belt (3 rows, length 5).
struct SceneBounds {
    float x = 0, y = 0, w = 0, h = 0;
    float panel_share = 0, inset_top = 0, inset_bottom = 0;
};
BeltLayout belt_layout(const SceneBounds& bounds);
// Rows' vertical spread of a belt of `rows` rows.
float row_spread(std::uint64_t rows);

struct BeltPoint {
    float x = 0, y = 0, dx = 1, dy = 0;  // point and unit direction of travel
};
// The point at distance `s` along the belt, clamped to its ends.
BeltPoint belt_point(const BeltLayout& belt, float s);
// A parcel's world point (its bottom) by its state; sub-agents ride beside the belt's middle.
Vec3 parcel_position(const Parcel& parcel, const BeltLayout& belt);

// Round half away from zero into an i32, saturating; NaN gives 0. For cache keys.
std::int32_t key_of(float v);

}  // namespace world::games
