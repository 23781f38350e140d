#pragma once
// The rhythm game on screen: a perspective highway whose lanes are the agent's tools, fanning
// from a horizon line down to a great arc above a turntable. The game state keeps the rules, the
// two display springs, the turntable's needle and the cache of the stage's static meshes; each
// paint lays the stage out into a RhythmView, adds the bursts and lane trails to the Game View's
// effects and hands the view to `paint_stage`.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_kit/frame.hpp"
#include "app/game_kit/mesh.hpp"
#include "app/shell/motion.hpp"
#include "world/games/rhythm.hpp"
#include "world/games/rng.hpp"

namespace games::rhythm {

using world::games::QueueItem;

inline constexpr std::uint8_t kRhythmFx = 3;  // the game's mode number on the effect list
inline constexpr std::size_t kMaxLaneTrails = 96;

struct NoteView {
    std::uint64_t slot = 0;
    float age = 0;  // 0 at birth, 1 at 2.4 s
};

// One frame's stage: every layout value the layers draw from.
struct RhythmView {
    std::vector<NoteView> lane_notes;
    std::optional<world::games::Grade> judgement;
    const game_view::GameFrame* frame = nullptr;
    std::vector<QueueItem> queue;
    ui::Point center;
    float inner_radius = 0, radius = 0, lane_radius = 0;
    float apex_y = 0, band_y = 0, span = 0;
    float left = 0, top = 0, bottom = 0, width = 0;
    float lanes = 1, sweep = 0;
    std::uint64_t ticks = 10;
    std::uint64_t tokens = 0;
    float think_meter = 0, out_meter = 0;
    float dial_angle = 0;
    std::uint32_t combo = 0, max_combo = 0, bpm = 0;
    float beat = 0, clock = 0;
};

// The scene's circle for a stage of `width` × `height` below `top`: R rises above the bottom edge,
// D is the radius. R below 8 (a stage under 16 px) leaves the circle undefined.
struct StageCircle {
    float W = 0, H = 0, top = 0, R = 0, D = 0;
    ui::Point center;
    bool drawable = false;
};
StageCircle stage_circle(ui::Bounds bounds, const game_view::GameFrame& frame);
// The stage's frame and arc for `lanes` lanes; no arc where the circle is not drawable.
RhythmView stage_view(ui::Bounds bounds, const StageCircle& circle, float lanes);
// The angle all `lanes` cover on the arc of a circle of radius `D` within `span`.
float lane_sweep(float lanes, float span, float D);

// The current tool call as the stage sees it.
struct StageEvent {
    std::string_view name, target;
    std::uint64_t slot = 0;
    std::uint32_t calls = 1, retargets = 0;
    std::uint8_t cls = 0;
};
std::optional<StageEvent> stage_event(const game_view::GameFrame& frame);
// 1 as a call starts, 0 after 0.45 s; 0 without a call.
float stage_fade(const game_view::GameFrame& frame, const std::optional<StageEvent>& event);

// One cached mesh: the rounded layout, one more key, the theme it was built for (2: empty).
struct MeshCache {
    using Layout = std::array<std::int32_t, 6>;
    Layout layout{};
    std::int64_t extra = 0;
    std::uint8_t theme = 2;
    std::shared_ptr<const ui::Mesh> mesh;
    std::uint64_t builds = 0;  // how often it was rebuilt
};

struct StageCache {
    MeshCache disc_mesh, slot_mesh, rail_mesh, map_mesh, highway_mesh, rim_mesh, flash_mesh;
};

// Nearest integer, halves away from zero, saturating; NaN gives 0.
std::int32_t round_key(float v);
MeshCache::Layout layout_key(const RhythmView& view);
// The extra key of each entry, in the cache's order.
std::array<std::int64_t, 7> extra_keys(const RhythmView& view, std::uint64_t revision);
bool cache_stale(const MeshCache& cache, const MeshCache::Layout& layout, std::int64_t extra, bool dark);
// Rebuilds the entry when stale (through `build`) and gives the mesh to paint, if any.
template <class Build>
const std::shared_ptr<const ui::Mesh>& refresh_cache(MeshCache& cache, const MeshCache::Layout& layout, std::int64_t extra, bool dark,
                                                     Build&& build) {
    if (cache_stale(cache, layout, extra, dark)) {
        game_view::GameMesh mesh;
        build(mesh);
        ++cache.builds;
        cache.layout = layout;
        cache.extra = extra;
        if (auto done = game_view::finish_mesh(std::move(mesh))) {
            cache.mesh = std::move(*done);
            cache.theme = dark ? 1 : 0;
        } else {
            cache.mesh.reset();
            cache.theme = 2;
        }
    }
    return cache.mesh;
}

// The lane model: a lane position t on the arc and on the horizon, and the point at `depth`
// (0 the arc, 1 the horizon) between them.
ui::Point arc_point(const RhythmView& view, float t);
ui::Point horizon_point(const RhythmView& view, float t);
ui::Point lane_point(const RhythmView& view, float t, float depth);
// Perspective: 4.2 u / (3.2 u + 1).
float depth_of(float u);

struct NoteGlyph {
    std::uint64_t slot = 0;
    std::uint32_t calls = 1;
    std::uint8_t cls = 0;
};
// Adds a note in its lane at `depth`; gives the centre of its body.
ui::Point draw_queue_note(game_view::GameMesh& mesh, const RhythmView& view, const NoteGlyph& note, float depth, float alpha, float scale);
// The amber glow of one lane, fading toward the horizon.
void fill_lane(const RhythmView& view, game_view::GameMesh& mesh, std::uint64_t slot, float alpha);
// The rounded plate behind a centred label.
void draw_label_pill(const RhythmView& view, ui::Window& window, float top, float width, float height);
using game_view::mesh_line;

// The highway's static part: lanes, borders, horizon and vanishing mark.
void build_highway(game_view::GameMesh& mesh, const RhythmView& view);
// What moves on it each frame: lane flashes, beat bars, queued notes with chords, the hit flash.
void build_moving(game_view::GameMesh& mesh, const RhythmView& view, const std::optional<StageEvent>& event, float fade);

void paint_stage(ui::Bounds bounds, const world::Mind& log, const RhythmView& view, StageCache& cache, const game_view::EffectList& effects,
                 ui::Window& window, ui::App& app);

class Rhythm final : public game_view::Minigame {
public:
    explicit Rhythm(const game_view::GameContext& context);
    bool update(float dt, const world::Mind& log, const game_view::GameFrame& frame) override;
    void paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
               ui::App& app) override;

    const world::games::RhythmRules& rules() const { return rules_; }
    const StageCache& stage_cache() const { return cache_; }
    const game_view::AngleSpring& dial() const { return dial_; }
    const shell::Spring& lane_spring() const { return lane_spring_; }
    const shell::Spring& token_spring() const { return token_spring_; }
    // The view of the latest paint, without its frame.
    const RhythmView& last_view() const { return view_; }
    // The state as text, for the replays.
    std::string dump() const;

private:
    void burst(const StageCircle& c, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Instant now);
    void lane_trails(const StageCircle& c, std::uint64_t tool_count, float band_y, float span, game_view::EffectList& effects,
                     ui::Instant now);

    game_view::GameContext context_;
    world::games::RhythmCueSink cue_;
    world::games::RhythmRules rules_;
    shell::Spring lane_spring_, token_spring_;
    game_view::AngleSpring dial_;
    std::uint64_t painted_event_ = 0;
    world::games::GameRng rng_;
    bool painted_ = false;
    StageCache cache_;
    RhythmView view_;
};

}  // namespace games::rhythm
