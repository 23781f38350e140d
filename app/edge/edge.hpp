#pragma once
// Soft edges for scrolling content: where more lies beyond an edge, the content is blurred more
// and more toward it and a band of the background colour fades in over it. Builders only; they
// keep no state.
//
//     list_box.child(scroll_fades(theme_color(2), scrolled_above, left_below))
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "ui/element/element.hpp"

namespace edge {

enum class FadeEdge : std::uint8_t { Bottom = 0, Top = 1 };

struct BlurLayer {
    float radius, inner, outer;  // inner and outer: fractions of the strip from the edge
};
inline constexpr std::array<BlurLayer, 6> kBlurLayers{{{1.0f, 0.6796f, 1.0f},
                                                       {1.7321f, 0.576f, 0.6796f},
                                                       {2.2361f, 0.4917f, 0.576f},
                                                       {2.6458f, 0.4108f, 0.4917f},
                                                       {3.0f, 0.3086f, 0.4108f},
                                                       {3.3166f, 0.0f, 0.3086f}}};
// The fade colour's opacity from the edge inward; consecutive pairs make ten segments.
inline constexpr std::array<float, 11> kRamp{1.0f, 0.983f, 0.941f, 0.847f, 0.689f, 0.483f,
                                             0.286f, 0.136f, 0.053f, 0.027f, 0.0f};

// One blur layer per row of the table along one edge, positioned absolutely over the whole strip;
// by default the six layers of the scrolling lists.
ui::Div edge_blur(FadeEdge edge, std::span<const BlurLayer> layers = kBlurLayers);
// The ten ramp segments, gradients at `angle` (the toolkit's degrees) in Oklab.
std::vector<ui::Div> fade_ramp(ui::Hsla colour, float angle);
std::vector<ui::Div> fade_ramp_across(ui::Hsla colour);
// One strip `length` px long at the top or bottom: the blur stack under the colour ramp.
ui::Div edge_fade(ui::Hsla colour, float length, FadeEdge edge);
// The longest strip a fade draws: a row scrolled into view keeps this far from a faded edge.
inline constexpr float kFadeStrip = 24.0f;
// The overlay of a scrolling list: a strip at each edge beyond which it can still scroll, as long
// as the first kFadeStrip px scrolled.
ui::Div scroll_fades(ui::Hsla colour, float above, float below);

// The distances a list's fades are built from are read at render, but the list's offset also moves
// without one (a wheel only redraws the window; a scroll to a row lands at layout). Laid after the
// list, this element without paint reads the list's distances once it has settled in the frame
// (`settled`) and, when the strips drawn for `above` and `below` would differ from theirs, calls
// `stale` on the window's next turn, where the caller renders its view again.
ui::Canvas fades_follow(float above, float below, std::function<std::pair<float, float>()> settled, std::function<void(ui::App&)> stale);

}  // namespace edge
