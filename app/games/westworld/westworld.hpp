#pragma once
// Westworld, the default game: a huge dial wheel with a slot per tool that turns and clicks to
// the called tool's slot, sprays from the rim, an activity map inside it and readouts around it.
// The rules are world::games' (world/games/westworld.hpp); this is the paint pass and the painter.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game_kit/frame.hpp"
#include "app/game_kit/mesh.hpp"
#include "world/games/westworld.hpp"

namespace games::westworld {

// A cached layer: rebuilt when its key or the theme changes; an empty mesh is never kept.
struct MeshCache {
    std::vector<std::int64_t> key;
    std::uint8_t theme = 2;  // 0 light, 1 dark, 2 nothing built
    std::shared_ptr<const ui::Mesh> mesh;
    std::uint64_t builds = 0;

    // `kept`: a mesh drawn where it stays, laid back from a picture (see finish_mesh).
    template <class Build>
    const ui::Mesh* get(std::vector<std::int64_t> wanted, bool dark, Build&& build, bool kept = false) {
        const std::uint8_t t = dark ? 1 : 0;
        if (mesh && theme == t && key == wanted) return mesh.get();
        game_view::GameMesh m;
        build(m);
        ++builds;
        auto done = game_view::finish_mesh(std::move(m), kept);
        mesh = done ? *done : nullptr;
        key = std::move(wanted);
        theme = mesh ? t : 2;
        return mesh.get();
    }
};

struct Caches {
    MeshCache grid, map, ring, playhead, bezel, peg;
};

struct MachineLayout {
    float centre_x = 0, centre_y = 0, map_radius = 0, inner_radius = 0, outer_radius = 0;
    float left = 0, top = 0, bottom = 0, right = 0;
    float clear_right = 0;  // the right edge of what the terminal card leaves in view
};

struct SprayHead {
    float x = 0, y = 0, level = 0;
    bool active = false;
};

struct MachineFrame {
    std::optional<std::uint64_t> last_tool_slot;
    std::vector<SprayHead> spray_heads;
    std::uint64_t event_id = 0;
    world::games::EventKind event_kind = world::games::EventKind::None;
    std::string tool_name, target;
    std::uint64_t think_tokens = 0, out_tokens = 0;
    std::uint32_t calls = 1, retargets = 0;
    std::uint64_t queue_len = 0;
    float dial_angle = 0, pulse = 0, progress = 1, seconds = 0;
};

struct MachineInputs {
    ui::Bounds bounds;
    Caches* caches = nullptr;
    std::uint64_t now_ms = 0;
    ui::Instant now{};
    MachineLayout layout;
    const MachineFrame* frame = nullptr;
    const world::Mind* log = nullptr;
    const game_view::EffectList* effects = nullptr;
};

// The layout of the machine in `bounds`, with the frame's side panel and bars left free.
MachineLayout machine_layout(ui::Bounds bounds, float side_share, float top_inset, float bottom_inset);
// The rounded layout values the dial and map caches are keyed by: the machine's shape against its
// centre, so a scene that only moved (a page sliding) keeps its meshes.
std::vector<std::int64_t> layout_key(const MachineLayout& l);
// The layout moved so that the centre is the origin: the meshes are built there and drawn moved.
MachineLayout centred(const MachineLayout& l);
// Rounds half away from zero into an i32, saturating; 0 for NaN.
std::int32_t round_i32(float v);
// A mesh line from `a` to `b` of width `w`: one quad.
void mesh_segment(game_view::GameMesh& m, ui::Point a, ui::Point b, float w, game_view::MeshColor c);
// A theme token at `alpha`, premultiplied for a mesh.
game_view::MeshColor token_mesh(int token, float alpha);
// The map point of a place at (x, y) in −1..1.
ui::Point map_point(const MachineLayout& l, float x, float y);
// The angles of the scene's top and bottom on the circle of the degree labels.
std::pair<float, float> visible_angles(const MachineLayout& l);
// The wheel's degree numbers the scene shows at `dial_angle`: (label, angle).
std::vector<std::pair<std::string, float>> degree_labels(const MachineLayout& l, float dial_angle);

// Keeps the shown wheel within a turn of its target by whole turns, which draw the same: calls
// that come faster than the wheel turns would otherwise leave it laps behind, spinning for
// minutes after they stop and, far enough behind, too coarse in float to come to rest.
void rein_needle(game_view::AngleSpring& dial);

// The activity map's mesh: tree links, trail links and places, in scene coordinates.
void build_map(game_view::GameMesh& m, const MachineLayout& l, const world::Mind& log);

// Paints the whole machine back to front.
void paint_machine(MachineInputs& in, ui::Window& window, ui::App& app);
// The dial layers (ring, playhead, bezel, pegs, degree labels).
void paint_dial(MachineInputs& in, ui::Window& window, ui::App& app);
// Slot cards, spray heads, this game's effects and the now-playing card.
void paint_readouts(MachineInputs& in, ui::Window& window, ui::App& app);
// The now-playing card's box, when the frame has an event to show on it and the stage room.
std::optional<ui::Bounds> now_playing_box(const MachineInputs& in);
// The left edge of slot texts at height `y`: right of the inner circle, and inside the stage.
float slot_column(const MachineLayout& l, float y);

struct DegreeLabel {
    std::string text;
    float angle = 0;
    ui::Bounds box;
};
// The rectangles the readouts over the dial take, for keeping them apart. The now-playing card
// keeps to the stage, shedding rows from the bottom on a short one (the queue and progress, then
// the target, then the title; none when not even its state row fits); a degree number gives way
// where it would leave the stage or lie under the card.
struct MachineParts {
    std::optional<ui::Bounds> card;
    int card_rows = 0;  // 1 the state row, 2 the title, 3 the target, 4 the progress and queue
    std::vector<DegreeLabel> degrees;
};
MachineParts machine_parts(const MachineLayout& l, bool event, float dial_angle, float ui_size);

// The texts of the readouts in the current language.
struct ReadoutTexts {
    std::string open_slot, new_tool, running, idle, queue, output_title;
    std::string output_line(std::uint64_t think, std::uint64_t out) const;
    std::uint8_t language = 0;
};
ReadoutTexts readout_texts(std::uint8_t language);
// The now-playing card's suffix: "×3" for folded calls, then the retargets.
std::string call_suffix(std::uint32_t calls, std::uint32_t retargets);

class Westworld final : public game_view::Minigame {
public:
    explicit Westworld(const game_view::GameContext& context);
    bool update(float dt, const world::Mind& log, const game_view::GameFrame& frame) override;
    void paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
               ui::App& app) override;

    const world::games::WestworldState& state() const { return state_; }
    const game_view::AngleSpring& dial() const { return dial_; }
    const Caches& caches() const { return caches_; }
    const MachineFrame& last_frame() const { return frame_; }
    float effect_level() const { return effect_level_; }
    std::uint64_t cues() const { return cues_; }
    // The state as text, for the replay dumps.
    std::string dump() const;

private:
    const base::Clock* clock_;
    game_view::SoundPort sound_;
    world::games::WestworldState state_;
    game_view::AngleSpring dial_;
    Caches caches_;
    MachineFrame frame_;
    float effect_level_ = 0;
    std::uint64_t cues_ = 0;
};

}  // namespace games::westworld
