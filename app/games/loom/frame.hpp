#pragma once
// The loom game: the agent's work woven into cloth. The warp grows six threads a tool and hangs
// from a beam; every call the Game View plays weaves one pick across it, every output event a thin
// seed stitch that sets the cloth swaying. Picks but the newest are cached in chunks of 32, only
// while they are in the cloth window; the newest is revealed behind the shuttle.
//
//     auto game = std::make_unique<loom::Loom>(context);   // one per terminal slot
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game_kit/frame.hpp"
#include "app/game_kit/mesh.hpp"
#include "app/games/loom/wheel.hpp"
#include "app/shell/motion.hpp"
#include "world/games/loom.hpp"

namespace loom {

inline constexpr std::uint64_t kChunkPicks = 32;
inline constexpr std::uint8_t kNoTheme = 2;
inline constexpr std::uint8_t kLoomEffects = 4;  // the loom's mode number on the effect list

struct MeshCache {
    std::uint64_t key = 0;
    std::uint8_t theme = kNoTheme;  // 0 light, 1 dark
    std::optional<std::shared_ptr<const ui::Mesh>> mesh;

    bool fresh(std::uint64_t k, bool dark) const { return theme != kNoTheme && theme == (dark ? 1 : 0) && key == k; }
    void clear() {
        theme = kNoTheme;
        mesh.reset();
    }
};

// The scene's geometry at one paint, in window pixels.
struct LoomLayout {
    ui::Bounds bounds;
    ui::Point wheel_center;
    float wheel_inner_radius = 0, wheel_radius = 0, wheel_mid_angle = 0, corner_distance = 0;
    float scale = 1;
    float cloth_left = 0, cloth_origin_y = 0;
    float warp_width = 0;
    float beam_y = 0, cloth_top = 0, cloth_bottom = 0, floor_y = 0;
    float play_right = 0, play_left = 0;
    float play_top = 0, play_bottom = 0;  // the play area below the top inset and above the bottom one
};

// Everything but the scroll, for a warp `warp_width` units wide; `cloth_origin_y` is for scroll 0.
// Bounds and frame measures that are not finite count as 0.
LoomLayout loom_layout(ui::Bounds bounds, const game_view::GameFrame& frame, float warp_width);
// The scroll in cloth units that puts the newest pick's lower edge at 72 % of the cloth window.
float scroll_target(const LoomLayout& layout, const std::vector<world::games::Pick>& picks);
// The shuttle's travel across the newest pick, 0..1, over the first 80 % of the call.
float shuttle_travel(float progress);
// The shuttle's opacity at travel `t`: it fades over the last 15 %.
float shuttle_opacity(float t);
// How many characters of a tool name fit a column at `scale` with labels of `font_size`.
std::uint64_t label_chars(float scale, float font_size);
// Spools drawn under a floor of `width` px, at most 28.
std::uint64_t spool_slots(float width);
// The card's suffix: "×n" for folded calls, then two spaces and the retargets' count text.
std::string card_suffix(std::uint32_t calls, std::uint32_t retargets);

struct CardText {
    std::string title, suffix, detail, pick_line;
};
// What the card says of the current event and the newest pick, in the current language; the
// detail not yet shortened.
CardText card_text(const feed::CallEntry& event, const world::games::Pick& newest);

// The y of the card's rule beside the newest pick for labels of base size `u`: below the wheel
// where there is room, its lines inside the play area; none when they do not fit.
std::optional<float> card_y_of(const LoomLayout& layout, const world::games::Pick& newest, float u);
// The card's four lines, from the play area's left edge to the rulers, when they show.
std::optional<ui::Bounds> card_box(const LoomLayout& layout, const world::games::Pick& newest, float u);

struct RulerMark {
    std::size_t pick;
    float y;
    bool big, numbered;
};
// The ruler's ticks over the picks in the cloth window (found by binary search).
std::vector<RulerMark> ruler_marks(const LoomLayout& layout, const std::vector<world::games::Pick>& picks);

struct QueueLabel {
    std::string text;
    bool bold;
    int token;
};
QueueLabel queue_label(std::uint64_t backlog);

class Loom final : public game_view::Minigame {
public:
    explicit Loom(const game_view::GameContext& context = {});
    bool update(float dt, const world::Mind& log, const game_view::GameFrame& frame) override;
    void paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
               ui::App& app) override;

    world::games::LoomWeaving weave;
    std::vector<MeshCache> chunk_meshes;
    MeshCache tip_mesh, warp_mesh;
    shell::Spring width_spring, scroll_spring;
    game_view::AngleSpring wheel;
    float wheel_shown = 0;
    MeshCache shuttle_mesh;             // key unused: rebuilt with the theme only
    WheelCaches wheel_meshes;           // the slot wheel's own
    LoomLayout layout;                  // the last paint's
    std::uint64_t mesh_builds = 0;      // every cache rebuild, for the tests and benchmarks

private:
    void paint_warp(ui::PaintContext& paint, const world::Mind& log, bool dark);
    struct Shuttle {
        bool shown = false;
        float x = 0, y = 0, t = 1;
    };
    Shuttle paint_cloth(ui::PaintContext& paint, const game_view::GameFrame& frame, bool dark);
    void throw_bursts(bool was_started, std::uint64_t tool_count, const game_view::GameFrame& frame, game_view::EffectList& effects, bool dark,
                      ui::App& app);
    void paint_beam(ui::Window& window, ui::App& app, const world::Mind& log, const game_view::GameFrame& frame, bool dark);
    void paint_shuttle(ui::PaintContext& paint, const Shuttle& shuttle, bool dark);
    void paint_marks(ui::Window& window, ui::App& app, const game_view::GameFrame& frame, bool dark);
    void rebuild(MeshCache& cache, std::uint64_t key, bool dark, game_view::GameMesh mesh);

    game_view::SoundPort sound_;
};

// The state as text for the replay dumps: every pick, the units, ids, energy, springs and needle.
std::string dump_loom(const Loom& loom);
// The intake's view of the frame's event.
std::optional<world::games::LoomEvent> loom_event(const game_view::GameFrame& frame);

}  // namespace loom
