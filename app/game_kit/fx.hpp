#pragma once
// The Game View's short-lived particle effects, shared by its five games, and the notched spring
// that turns dial needles. A game makes a burst with the toolkit's `ParticleBatch::create`, pushes
// it with its mode number and paints the entries of its own mode; the Game View drops burnt-out
// entries after each paint.
//
//     game_view::push_fx(effects, 1, ui::ParticleBatch::create(std::move(particles)), app.now());
//     game_view::paint_effects(effects, 1, window, paint, app.now());
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/app/app.hpp"
#include "ui/scene/scene.hpp"

namespace ui {
class Window;
class PaintContext;
}  // namespace ui

namespace game_view {

inline constexpr std::size_t kMaxEffects = 96;

struct GameFx {
    ui::Instant start{};
    std::shared_ptr<const ui::ParticleBatch> burst;
    std::uint8_t mode = 0;  // the game that made it, by GameMode
};

using EffectList = std::vector<GameFx>;

// Appends an entry starting at `now`; with 96 listed the oldest goes first.
void push_fx(EffectList& effects, std::uint8_t mode, std::shared_ptr<const ui::ParticleBatch> burst, ui::Instant now);
// Seconds since the entry's start, 0 when the clock reads earlier.
float fx_elapsed(const GameFx& fx, ui::Instant now);
// Paints the entries of `mode`, oldest first, in screen coordinates.
void paint_effects(const EffectList& effects, std::uint8_t mode, ui::PaintContext& paint, ui::Instant now, bool light_theme,
                   ui::Transform2D transform = {});
// Drops the entries whose elapsed time is past their burst's lifetime, keeping the order; whether
// any remain.
bool expire_effects(EffectList& effects, ui::Instant now);

// One needle followed by `follow_angle`.
struct AngleSpring {
    std::optional<ui::Instant> last;
    float shown = 0;
    float velocity = 0;
    float target = 0;  // unwrapped: never jumps by more than half a turn
};

// The angle to draw for `target`, moving in notches of `detent`; asks `window` for another frame
// while the needle moves. Jumps to the target with the application's reduced motion.
float follow_angle(AngleSpring& spring, float target, float detent, ui::Window& window, ui::App& app);
// The same at `now`; `wants_frame` tells whether the needle still moves.
float follow_angle_at(AngleSpring& spring, float target, float detent, ui::Instant now, bool reduced, bool& wants_frame);
// Keeps the shown angle within a turn of its target by whole turns, which draw the same: targets
// that move faster than the needle's top speed would otherwise leave it laps behind, spinning
// for minutes after they stop. Called before each `follow_angle`.
void rein_angle(AngleSpring& spring);

}  // namespace game_view
