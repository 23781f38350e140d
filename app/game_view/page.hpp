#pragma once
// The Game View page around the floor: the top fade and the mode switch, and the bottom bar with
// the detail panel over a blurred, fading backdrop. Both bars are measured every frame so that
// the games keep clear of them. `GameView::render` builds it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/edge/edge.hpp"
#include "app/shell/state.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/color/color.hpp"
#include "ui/style/style.hpp"

namespace game_view {

class GameView;

// The bottom backdrop's blur: radii 8/3 × √1 … √11, bands from the bottom edge.
inline constexpr std::array<edge::BlurLayer, 6> kPanelBlurLayers{{{2.6667f, 0.7333f, 0.88f},
                                                                 {4.6188f, 0.5867f, 0.7333f},
                                                                 {5.9628f, 0.44f, 0.5867f},
                                                                 {7.0553f, 0.2933f, 0.44f},
                                                                 {8.0f, 0.1467f, 0.2933f},
                                                                 {8.8443f, 0.0f, 0.1467f}}};

struct ModeTab {
    shell::GameMode mode;
    std::string_view label;  // the same in every language
    std::uint8_t music;      // the music mode that goes with it
};
inline constexpr std::array<ModeTab, 5> kModeTabs{{{shell::GameMode::Westworld, "Westworld", 0},
                                                   {shell::GameMode::Factory, "Factory", 3},
                                                   {shell::GameMode::Chips, "Chips", 1},
                                                   {shell::GameMode::Rhythm, "Rhythm", 2},
                                                   {shell::GameMode::Loom, "Loom", 3}}};

// Writes `game_mode` into state.json, keeping the rest of it. A file that exists but cannot be
// read as the UI state is left as it is (saving the defaults over it would lose every project):
// false then, and the mode holds for this run only.
bool save_game_mode(shell::GameMode mode);

// The panel's title: the CLI the feed follows, else "GAME VIEW" in the current language.
std::string panel_title(const std::optional<std::string>& cli);

// How a mode tab looks at hover progress `hover` and selected progress `selected`.
struct TabLook {
    ui::Hsla background;
    ui::Hsla text;
    std::vector<ui::BoxShadow> shadows;
};
TabLook tab_look(float hover, float selected);

// The paint step of a bar's measuring element: stores the bar's height (its width with
// `width`) in `cell` and, when it changed (by its bits, so a NaN from layout counts once), has
// the Game View render again after this frame.
ui::Canvas::PaintFn inset_probe(std::shared_ptr<float> cell, ui::WeakEntity<GameView> view, bool width = false);

}  // namespace game_view
