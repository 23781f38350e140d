#pragma once
// The loom's cloth as game meshes, in cloth units (7 a warp column, y along the cloth): one pick's
// weft rows, warp floats and knot, or its seed stitch, and the plain warp threads under the cloth.
// Colours are theme tokens in the current theme, premultiplied; a cached mesh is rebuilt when the
// theme changes.
//
//     game_view::GameMesh m;
//     for (const auto& pick : chunk) loom::weave_pick(m, pick);
//     auto mesh = game_view::finish_mesh(std::move(m));
#include <cstdint>

#include "app/game_kit/mesh.hpp"
#include "world/games/loom.hpp"

namespace loom {

// Token `token` of the current theme at its alpha times `alpha`, premultiplied.
game_view::MeshColor token_colour(int token, float alpha);
// The accent token of tool slot `slot`: eight colours in turn.
int accent_token(std::uint64_t slot);

// Appends the quads of one pick; never touches what the mesh already holds.
void weave_pick(game_view::GameMesh& mesh, const world::games::Pick& pick);
// Two quads a thread for the six threads of each of `tool_count` tools, y from 0 to 1.
void weave_warp(game_view::GameMesh& mesh, std::uint64_t tool_count);

}  // namespace loom
