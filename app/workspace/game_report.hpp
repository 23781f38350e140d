#pragma once
// For whole-program tests only: in a build configured with NB_TEST_ENDPOINTS, when the endpoints
// file (BEES_TEST_ENDPOINTS) names a "game_file", what the active terminal's Game View holds is
// kept in that file as JSON: the chosen game, the chips hand and score, the wheel's angle and the
// sprays of the dial game, the loom's picks and cloth in window pixels, the factory's parcels and
// caption, the panel's call count, the CLI seen in the terminal and the connect prompt's line, the
// cues the sound port sent, and the toasts on screen. A test can then wait for what the games show
// instead of for a fixed time. In any other build, or without the key, nothing happens.
#include "app/workspace/workspace.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

namespace workspace {

void report_game(ui::App& app, ui::Window& window, const ui::Entity<Workspace>& ws);

}  // namespace workspace
