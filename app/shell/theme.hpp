#pragma once
// The light and dark theme: one process-wide flag chosen by `resolve_dark_mode`, 105 numbered
// colour tokens, ten shadow levels, two colour-mixing operations and the two font builders.
#include <cstdint>
#include <vector>

#include "ui/color/color.hpp"
#include "ui/overlay/prompt.hpp"
#include "ui/style/style.hpp"
#include "ui/text/text.hpp"
#include "ui/window/window.hpp"

namespace shell {

inline constexpr int kThemeTokens = 105;
inline constexpr int kShadowLevels = 10;

bool dark_mode();
// BEES_APPEARANCE ("dark"/"light") wins, then `theme.mode` of the settings, then the window.
// Gives whether the flag changed.
bool resolve_dark_mode(ui::Window::Appearance window_appearance);

// A token in the current theme; a number outside 0..104 is a programming error.
ui::Hsla theme_color(int token);
ui::Hsla theme_color_into(int token, float opacity);
// The level's shadows in the current theme (0..9).
std::vector<ui::BoxShadow> theme_shadows(int level);

// The window's modal prompts in the current theme: the toolkit's light card, or the dark theme's.
ui::PromptLook prompt_look();

// The packed 0xRRGGBB as HSLA, by the theme's conversion.
ui::Hsla hsla_of_rgb(std::uint32_t rgb, float alpha);

// The top colour over the base, both alphas counted (the toolkit's).
using ui::composite_over;
// Opaque: the colour at 40 % over the panel colour at 35 % over the page colour.
ui::Hsla blend_with_page(ui::Hsla color);

// Interface text: the settings' UI font with the fallback chain.
ui::Font ui_font();
// Code and terminal text: weight 700 when bold, else the settings' weight.
ui::Font buffer_font(bool bold = false, ui::FontStyle style = ui::FontStyle::Normal);
// The same fonts as text-style refinements for an element.
ui::TextStyleRefinement ui_text_style();
ui::TextStyleRefinement buffer_text_style(bool bold = false, ui::FontStyle style = ui::FontStyle::Normal);

}  // namespace shell
