#pragma once
// Short texts and icons that the game painters put straight onto the canvas, and the probe with
// which the Game View page measures its top and bottom bars. Texts may hold any bytes: a byte
// that is not UTF-8 reads as U+FFFD, and nothing is ever cut inside a character.
//
//     float w = game_view::paint_label(window, app, game_view::ellipsize_start(target, 24), x, y, 0.5f, 12, font, colour);
//     game_view::paint_icon(window, app, game_view::tool_icon(name, kind), cx, cy, 16, 16, 0, 1, 1, 0, colour);
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/text/text.hpp"

namespace ui {
class Window;
}

namespace game_view {


// Every code point below U+0020 and from U+007F to U+009F, every bidi control (U+202A–202E,
// U+2066–2069, U+200E, U+200F, U+061C) and U+2028/2029 becomes one space.
std::string sanitize_label(std::string_view text);
// At most `n` code points keeping the end: "…" and the last n − 1, fewer where the cut would
// split a character (a letter from its marks, a flag, an emoji sequence); "…" alone for n below 2.
std::string ellipsize_start(std::string_view text, std::size_t n);
// Code points, not bytes.
std::size_t code_points(std::string_view text);

// The sanitised text as one line in one font and colour, shaped but not painted (the text system
// keeps it from frame to frame); callers paint it with `text_line` at a line height of 1.2 × size.
std::shared_ptr<const ui::ShapedLine> shape_label(ui::Window& window, std::string_view text, float size, ui::Font font, ui::Hsla colour);

// One line with its box's top at `y` and `anchor` along its width at `x` (0 left, 0.5 centre,
// 1 right); gives the painted width, 0 for an empty text or an invisible colour.
float paint_label(ui::Window& window, ui::App& app, std::string_view text, float x, float y, float anchor, float size,
                  ui::Font font, ui::Hsla colour);

// `paint_label` within `room` px of width: a longer line is cut at its end with "…", measured in
// its own font, as the page's one-line text cells are; nothing when not even "…" fits. A name of
// any length costs no more than what fits: it is shortened before it is shaped.
float paint_label_in(ui::Window& window, ui::App& app, std::string_view text, float x, float y, float anchor, float size,
                     ui::Font font, ui::Hsla colour, float room);
// The width `paint_label_in` would paint, and its text (sanitised, cut as painted).
float label_width_in(ui::Window& window, std::string_view text, float size, ui::Font font, float room);
std::string fit_label(ui::Window& window, std::string_view text, float size, ui::Font font, float room);
// `ellipsize_start` to at most `n` code points, and fewer while it is wider than `room` px in the
// font: the end of a path stays, and it stays in its room. Empty when not even "…" fits.
std::string ellipsize_start_in(ui::Window& window, std::string_view text, std::size_t n, float size, ui::Font font, float room);

// The icon number of a tool call, by its name (an "mcp__" name by its last part) or else its kind.
std::uint8_t tool_icon(std::string_view name, std::uint8_t kind);
// Icon `icon` in a box of (round(w), round(h)), at least 2 px a side, centred on (x, y): turned by
// `spin`, scaled by (sx, sy), then turned by `turn` about its centre. Nothing for an invisible
// colour or a scale of 0 or less.
void paint_icon(ui::Window& window, ui::App& app, std::uint8_t icon, float x, float y, float w, float h, float turn, float sx,
                float sy, float spin, ui::Hsla colour);
// The transform `paint_icon` gives the box about `centre`.
ui::Transform2D icon_transform(ui::Point centre, float turn, float sx, float sy, float spin);
// The brand mark in the emblem of a face-down card of `card_size`, following the card's turn,
// scale and flip squeeze.
void paint_brand_mark(ui::Size card_size, ui::Point center, float angle, float scale, float squeeze, ui::Window& window,
                      ui::App& app);

}  // namespace game_view
