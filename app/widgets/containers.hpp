#pragma once
// The second set of shared builders: the icon element and its table of 50, brand logos, the
// empty state, the panel track, the inset overlay of modal cards, the "Log in" button, the
// signed-in user's card, rows of short texts, the pixel-sprite painter, the pop-in animation, and
// the avatars. Nothing here keeps state between frames.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/session.hpp"
#include "ui/element/element.hpp"
#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace widgets {

inline constexpr int kIconCount = 50;
// The asset path of a table entry ("icons/<name>.svg"); empty outside 0..49.
std::string_view icon_path(int index);
// The entry drawn at `size` in `colour`; an index outside the table paints nothing.
ui::Svg icon(int index, float size, ui::Hsla colour);
// "brands/<id>.color.svg" in its own colours, else "brands/<id>.svg" in `colour`, else nothing.
std::optional<ui::AnyElement> brand_icon(std::string_view id, float size, ui::Hsla colour, ui::App& app);

ui::Div empty_state(int icon_index, std::string message);
// `empty_state` with its message in the buffer font's size: the heading of a page-sized panel.
ui::Div section_header(int icon_index, std::string message);
ui::Div panel();
// The floor-coloured frame of a page-sized panel, hairline and large corners.
ui::Div card_frame(ui::Div element);
// The look of a text edited in place.
ui::Div field_frame(ui::Div element);
// The inset shadows of level 4, laid over a card's content as its last child.
ui::Div inset_overlay();
// Dispatches workspace::OpenLogin on click.
ui::Div login_button(const char* name, bool quiet);
ui::Div user_card(const account::Profile& profile, float avatar_size);
// A floating panel (menus): the card colour, a thin border, a soft two-layer shadow.
ui::Div popover_surface(ui::Div element);
// The shared card look: the card colour, a 1 px border in token 23, the smoothed 14-px corners
// and the theme's third shadow set; the caller may override any of it.
ui::Div card_surface(ui::Div element);
// An inset well inside a card: the sunken fill, a hairline border, 12-px corners, no shadow.
ui::Div inset_surface(ui::Div element);
// A bar floating over content (the terminal's search): the page colour, a hairline border in the
// text colour, fully rounded ends, the theme's third shadow set.
ui::Div floating_surface(ui::Div element);
// The 1 px divider line between menu groups.
ui::Div menu_separator();

// A row per entry up to the first absent one.
std::vector<ui::Div> text_rows(std::span<const std::optional<std::string>> texts);
// A row per line ("\n", one "\r" before it dropped, none after a final "\n").
std::vector<ui::Div> text_lines(std::string_view text);

struct SpriteRun {
    std::uint8_t x = 0, y = 0, w = 0, h = 0;
    std::uint32_t rgb = 0;  // 0xRRGGBB
};
static_assert(sizeof(SpriteRun) == 8);

// Bits 0-7 the mode (0 natural, 1 greyed, other tinted), 8-15 the tint amount, 32-55 the tint.
struct SpriteLook {
    std::uint64_t word = 0;
    static SpriteLook natural() { return {0}; }
    static SpriteLook greyed() { return {1}; }
    static SpriteLook tinted(std::uint32_t rgb, std::uint8_t amount) {
        return {2 | (std::uint64_t{amount} << 8) | (std::uint64_t{rgb & 0xFFFFFF} << 32)};
    }
};
// The colour a run is painted in under a look.
std::uint32_t sprite_color(std::uint32_t rgb, SpriteLook look);
// Paints the runs as plain quads, each pixel `pixel_size` square, during the caller's paint.
void paint_pixel_row(std::span<const SpriteRun> runs, ui::Point origin, float pixel_size, SpriteLook look,
                     ui::Window& window);

ui::Animation pop_animation(bool long_pace);
// The element fading in while it rises 8 px into place.
ui::AnimationElement pop_in(ui::Div element, ui::ElementId id);

// The person's picture (https addresses only) over their letter disc, a circle of `size`.
ui::Div avatar(const std::optional<std::string>& url, std::string_view name, float size);
ui::Div letter_avatar(std::string_view name, float size);
// Which of the eight letter colours (tokens 48 to 55) a name gets.
int letter_color_index(std::string_view name);
// The upper-cased first character of the name ("" for none).
std::string avatar_letter(std::string_view name);
// Every "_normal." made "_400x400.".
std::string large_avatar_url(std::string_view url);

}  // namespace widgets
