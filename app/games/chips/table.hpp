#pragma once
// The card meshes of the chips table, in card space (origin at the card's centre, y down, unscaled
// card units): the blank body, its faces and its back. Each is built once per card size and theme
// and cached by the painters; painting moves, turns and squeezes it with a transform.
//
//     auto face = games::card_face_mesh(112, 156, true);
//     if (face) paint.mesh(*face, transform);
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/game_kit/mesh.hpp"
#include "app/games/chips/chips.hpp"

namespace games {

// The 36 points of a rounded rectangle of w × h, `inset` inside its edge, nine a corner, running
// clockwise on screen from the right end of the top edge.
std::array<ui::Point, 36> rounded_outline(float w, float h, float radius, float inset);
// A fan about the points' centroid, coloured from `top` at y0 to `bottom` at y1.
void mesh_polygon(game_view::GameMesh& mesh, const std::vector<ui::Point>& points, float y0, float y1, game_view::MeshColor top,
                  game_view::MeshColor bottom);
// The blank card: body, border, two inner rules and the gloss line.
void card_body(game_view::GameMesh& mesh, float w, float h);
// The finished body of a face: the blank card with its two diamonds and, for the emblem face, the
// medallion and the panel.
std::optional<std::shared_ptr<const ui::Mesh>> card_face_mesh(float w, float h, bool emblem);
// The card back of this size from its cache slot, built when the whole-pixel size or the theme
// changed.
std::optional<std::shared_ptr<const ui::Mesh>> card_back_mesh(ChipsMeshes& cache, ui::Size size);

// One card of the board: shadow, body, the focus ring, and its face's texts and icons when the card
// has a tool (`tally`). `detail` is the held card's latest call.
void paint_card(const ChipsLayout& layout, const CardView& card, const world::ToolStats* tally, const world::Mind& log,
                const LastPlay* detail, ChipsMeshes& cache, ui::Window& window, ui::App& app);

// Segments of a full circle of radius r whose chords stay within 0.25.
std::uint64_t circle_segments(float r);
// A float rounded to a whole number, saturating at the 32-bit limits; NaN gives 0.
std::int32_t round_key(float v);

}  // namespace games
