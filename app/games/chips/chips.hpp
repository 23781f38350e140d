#pragma once
// The chips table: every tool the agent uses is dealt as a card, every call adds chips and MULT to
// a hand (world/games/chips), the called tool's card is picked up and flipped, and a hand of eight
// calls, or one left idle, is banked into the score with a burst. The paint pass lays the table
// out and hands `paint_board` two records a frame.
//
//     auto chips = std::make_unique<games::Chips>(context);   // made by game_view::make_game
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/game_kit/frame.hpp"
#include "app/shell/motion.hpp"
#include "world/games/chips.hpp"
#include "world/games/rng.hpp"

namespace games {

using world::games::LastPlay;
using world::games::Nanos;

// One cached finished mesh of the table's static geometry: rebuilt when its key or the theme
// changes (theme 0 light, 1 dark, 2 empty).
struct MeshCache {
    std::vector<std::int64_t> key;
    std::uint8_t theme = 2;
    std::shared_ptr<const ui::Mesh> mesh;
};
// Emblem body, plain body, focus ring, card back, wheel face, wheel highlight, wheel frame, felt.
using ChipsMeshes = std::array<MeshCache, 8>;

// One card of the row, one per tool slot.
struct ChipCard {
    shell::Spring x, lift;
    Nanos flip_start = 0;
    float flip_from = 0, flip_to = 0;  // half turns
    float flip_delay = 0;              // seconds
    std::optional<Nanos> appear_at;    // not drawn before it; flies in from the deck for 0.5 s after
};

struct ChipsLayout {
    float wheel_cx = 0, wheel_cy = 0, wheel_edge_x = 0, wheel_edge_y = 0;
    float card_w = 0, card_h = 0;
    float pot_x = 0, pot_y = 0;
    float score_x = 0, score_y = 0;
    float hand_x0 = 0, hand_x1 = 0;
    float deck_x = 0, card_y = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
    float wheel_inner = 0, wheel_outer = 0, wheel_radius = 0;
    float pot_w = 0;
    float hand_y = 0;  // card_y again: where the row and the deck sit
    float arc_lift = 0;
    // How a small stage fits: the board's rows from the top (a row left out has no room), the
    // cards' parts under it, and the held card's size at rest in cards.
    float hand_label_y = 0, boxes_y = 0, number_y = 0;
    float hand_room = 0, score_room = 0;  // 0: left out
    bool boxes = true, hand_number = true, deck = true, row = true, lifts = true;
    bool draw_above = true;  // the pile's caption over it, else at draw_y under it
    float draw_y = 0;
    float held_scale = 1.3f;
    std::uint32_t pile_squares = 16;
};

// The rectangles the board's parts take at rest (the held card lifted, the pile at six cards),
// for keeping them apart; a part left out is empty.
struct ChipsParts {
    std::optional<ui::Bounds> hand, score, chips, mult, number, deck, row, held, wheel;
};
ChipsParts chips_parts(const ChipsLayout& layout);

struct CardView {
    std::uint64_t slot = 0;
    float x = 0, y = 0;  // centre
    float tilt = 0;      // radians
    float scale = 1;
    float squash = 1;  // horizontal scale of the flip, at least 0.02
    float lift = 0;
    std::uint8_t face = 0;  // 0 emblem, 1 plain, 2 back
    bool held = false;
};

struct BankView {
    std::uint64_t banked = 0;
    std::uint32_t banked_chips = 0, banked_mult = 0;
    float since = 0;
    float wobble = 0;
};

struct NewSlotView {
    std::uint64_t slot = 0;
    float since = 0;
};

struct ChipsView {
    std::optional<std::uint64_t> last_tool_slot;
    std::optional<BankView> bank;
    std::optional<NewSlotView> new_slot;
    std::vector<CardView> cards;
    std::optional<LastPlay> last_play;
    double shown_score = 0;
    float hit_wobble = 0, mult_wobble = 0;
    std::uint64_t queue_len = 0;
    float wheel_angle = 0;
    float shown_chips = 0, shown_mult = 1;
    std::uint32_t hand_calls = 0, hands = 0;
    float pulse = 0;
};

// Draws the table from the records; called once a paint inside a mask of the bounds.
using BoardPainter = std::function<void(ui::Bounds, ChipsMeshes&, const ChipsLayout&, const world::Mind&, const ChipsView&, ui::App&,
                                        const game_view::EffectList&, ui::Window&)>;
void paint_board(ui::Bounds bounds, ChipsMeshes& meshes, const ChipsLayout& layout, const world::Mind& log, const ChipsView& view,
                 ui::App& app, const game_view::EffectList& effects, ui::Window& window);

// Particles flying out from (x, y) in every direction at about `speed`, coloured from `token`.
std::shared_ptr<const ui::ParticleBatch> radial_burst(world::games::GameRng& rng, float x, float y, std::uint64_t count, float speed,
                                                      int token, float delay);
// Particles starting inside the w × h box about (x, y) and gliding to within ±15 × ±9 of (tx, ty).
std::shared_ptr<const ui::ParticleBatch> aimed_burst(world::games::GameRng& rng, float x, float y, float w, float h, float tx, float ty,
                                                     std::uint64_t count, int token, float delay);

// The table's layout in `bounds` with the frame's covered share and insets.
ChipsLayout chips_layout(ui::Bounds bounds, const game_view::GameFrame& frame);
// The wheel's arc of one cycle for this many tools, and the angle between slots.
float wheel_span(std::size_t tools);
float wheel_pitch(std::size_t tools);

class Chips final : public game_view::Minigame {
public:
    explicit Chips(const game_view::GameContext& context);

    bool update(float dt, const world::Mind& log, const game_view::GameFrame& frame) override;
    void paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
               ui::App& app) override;

    // The paint pass without a window: everything but the painter, at `now`. Whether a spring or
    // the wheel still moves goes to `wants_frame`.
    std::pair<ChipsLayout, ChipsView> paint_pass(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame,
                                                 game_view::EffectList& effects, Nanos now, bool reduced, bool& wants_frame);

    // Tests swap in a recording painter.
    void set_board_painter(BoardPainter painter) { painter_ = std::move(painter); }

    const world::games::ChipsHand& hand() const { return hand_; }
    const std::vector<ChipCard>& cards() const { return cards_; }
    const game_view::AngleSpring& wheel() const { return wheel_; }
    const ChipsMeshes& meshes() const { return meshes_; }
    ChipsMeshes& meshes() { return meshes_; }
    float wheel_angle() const { return wheel_angle_; }
    std::uint64_t seen_event() const { return seen_event_; }
    bool started() const { return started_; }
    const world::games::GameRng& rng() const { return rng_; }
    // The card's flip at `now`, in half turns.
    static float flip_at(const ChipCard& card, Nanos now);

private:
    Nanos now() const;
    void score(const game_view::GameFrame& frame, const ChipsLayout& layout, game_view::EffectList& effects, Nanos now);

    const base::Clock* clock_;
    game_view::SoundPort sound_;
    world::games::CueSink cue_;
    world::games::ChipsHand hand_;
    std::vector<ChipCard> cards_;
    game_view::AngleSpring wheel_;
    ChipsMeshes meshes_;
    std::uint64_t seen_event_ = 0;
    float wheel_angle_ = 0;
    world::games::GameRng rng_;
    bool started_ = false;
    BoardPainter painter_ = paint_board;
};

}  // namespace games
