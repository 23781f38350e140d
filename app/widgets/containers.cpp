/*
 * Builds the shared visual pieces as element trees, reading theme colours and text sizes at the
 * moment of the call, so a theme change shows once a view builds its elements again. The surface
 * and frame functions take an element by value, style it and hand it back, so the caller's later
 * styles follow in the same chain. A signed-in person's picture goes from `user_card` through
 * `avatar` to `letter_avatar`, which stands in when there is no usable picture. The remaining
 * helpers split text into rows, compute and paint sprite colours, and describe a one-shot
 * animation.
 */
#include "app/widgets/containers.hpp"

#include <algorithm>

#include "app/shell/keys.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "hive/shell/unicode.hpp"

namespace widgets {
namespace {

using shell::theme_color;

// Indices for `theme_color`, not colours, so they must match the theme's token order. Several
// builders below pass the same tokens as bare numbers: `popover_surface` uses 4, 2 and 21, which
// are kStrongText, kCardFill and kPlaceholderIcon here. A renumbering has to cover both forms.
constexpr int kStrongText = 4, kFaintText = 14, kCardFill = 2, kPanelFill = 31, kHairline = 23, kPlaceholderIcon = 21,
              kFloorFill = 1, kFaintHairline = 22, kFieldBorder = 25;

// Callers name an icon by its position, so inserting or reordering entries would change icons
// elsewhere. Two assets hold two positions: the folder at 1 and 46, the code icon at 23 and 47.
// With fewer entries than kIconCount the tail would be empty paths; with more, the array would not
// compile.
constexpr std::string_view kIcons[kIconCount] = {
    "icons/brand-nuvrin.svg", "icons/folder.svg",       "icons/folder-plus.svg",   "icons/chevron-right-sm.svg",
    "icons/plus.svg",         "icons/terminal.svg",     "icons/bot.svg",           "icons/close.svg",
    "icons/maximize.svg",     "icons/minimize.svg",     "icons/minus.svg",         "icons/brand-claude.svg",
    "icons/file-text.svg",    "icons/gauge.svg",        "icons/trophy.svg",        "icons/at.svg",
    "icons/check-circle.svg", "icons/alert-circle.svg", "icons/key.svg",           "icons/search.svg",
    "icons/check.svg",        "icons/tag.svg",          "icons/clock.svg",         "icons/code.svg",
    "icons/download.svg",     "icons/sign-in.svg",      "icons/log-out.svg",       "icons/refresh.svg",
    "icons/arrow-up-right.svg", "icons/settings.svg",   "icons/sliders.svg",       "icons/palette.svg",
    "icons/keyboard.svg",     "icons/volume.svg",       "icons/volume-off.svg",    "icons/waveform.svg",
    "icons/info.svg",         "icons/user.svg",         "icons/user-plus.svg",     "icons/brand-x.svg",
    "icons/brand-google.svg", "icons/chevrons-up-down.svg", "icons/trash.svg",     "icons/pencil.svg",
    "icons/globe.svg",        "icons/checklist.svg",    "icons/folder.svg",        "icons/code.svg",
    "icons/sparkle.svg",      "icons/bolt.svg",
};

constexpr shell::TextRecord kLogIn{"Log in", "登录", "サインイン"};

// Outside text is shown as valid UTF-8: ill-formed bytes read as U+FFFD.
std::string shown(std::string_view s) { return hive::shell::to_valid_utf8(s); }

}  // namespace

std::string_view icon_path(int index) { return index >= 0 && index < kIconCount ? kIcons[index] : std::string_view(); }

// `flex_none` keeps the icon square when a tight row shrinks its other children. An index outside
// the table hands `ui::svg` an empty path.
ui::Svg icon(int index, float size, ui::Hsla colour) {
    return ui::svg(std::string(icon_path(index))).flex_none().w(size).h(size).text_color(colour);
}

// For the id "abc" this asks for brands/abc.color.svg first and brands/abc.svg second. `colour`
// reaches the second form alone, so a caller can't count on its tint being applied. When neither
// asset loads, the caller gets nullopt and has to choose a substitute.
std::optional<ui::AnyElement> brand_icon(std::string_view id, float size, ui::Hsla colour, ui::App& app) {
    const std::string base = "brands/" + std::string(id);
    // Only names of the brands table: a path elsewhere is never formed from the id's own dots
    // or slashes, since the table holds none.
    if (std::string coloured = base + ".color.svg"; app.load_asset(coloured))
        return ui::AnyElement(ui::asset_img(std::move(coloured)).flex_none().w(size).h(size));
    if (std::string tinted = base + ".svg"; app.load_asset(tinted))
        return ui::AnyElement(ui::svg(std::move(tinted)).flex_none().w(size).h(size).text_color(colour));
    return std::nullopt;
}

namespace {

// Takes the full width and height of its parent, which therefore needs a definite size for the
// centring to have room. The two public forms differ just in the text size they pass.
ui::Div placeholder(int icon_index, std::string message, float text_size) {
    return ui::div()
        .w(ui::relative(1))
        .h(ui::relative(1))
        .flex()
        .flex_col()
        .items_center()
        .justify_center()
        .content_center()
        .gap(12)
        .bg(theme_color(kCardFill))
        .child(icon(icon_index, 32, theme_color(kPlaceholderIcon)))
        .child(ui::div().text_size(text_size).text_color(theme_color(kFaintText)).child(std::move(message)));
}

}  // namespace

ui::Div empty_state(int icon_index, std::string message) {
    return placeholder(icon_index, std::move(message), control_text_size());
}

ui::Div section_header(int icon_index, std::string message) {
    // A buffer font of 16 gives 14, by the same 0.875 factor `control_text_size` applies to the
    // interface font.
    return placeholder(icon_index, std::move(message), shell::current_appearance().buffer_font.size * 0.875f);
}

ui::Div card_frame(ui::Div element) {
    // 28 / 1.13 is about 24.8, the same corner that `card_surface` writes as 14 / 0.565; change
    // both to keep the two kinds of card alike.
    return std::move(element).bg(theme_color(kFloorFill)).border(1, theme_color(kFaintHairline)).rounded(radius(28)).shape(2.0f);
}

ui::Div field_frame(ui::Div element) {
    return std::move(element).bg(theme_color(kCardFill)).border(1, theme_color(kFieldBorder)).rounded(radius(12)).shape(2.0f).shadow(
        shell::theme_shadows(9));
}

ui::Div panel() {
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .p(2)
        .gap(2)
        .bg(theme_color(kPanelFill))
        .border(1, theme_color(kHairline))
        .rounded(radius(20))
        .shape(2.0f);
}

ui::Div inset_overlay() {
    std::vector<ui::BoxShadow> inset;
    // Outer shadows of the set are left out, as this layer draws inside the card's edge. It sets
    // no fill, which would hide the content lying beneath it.
    for (const auto& s : shell::theme_shadows(4))
        if (s.inset) inset.push_back(s);
    // Absolute with zero insets stretches the layer over its parent without taking a place in that
    // parent's flow.
    return ui::div().absolute().inset(ui::px(0)).rounded(radius(26)).shape(2.0f).shadow(std::move(inset));
}

ui::Div login_button(const char* name, bool quiet) {
    // The icon's token switches on the same flag as the look of `text_button`, so icon and button
    // change together. The action is dispatched through the window, so the handler captures
    // nothing and needs no view.
    return text_button(name, quiet)
        .child(ui::svg("icons/sign-in.svg").flex_none().w(14).h(14).text_color(theme_color(quiet ? 15 : 8)))
        .child(std::string(shell::ui_text(kLogIn)))
        .on_click([](const ui::ClickEvent&, ui::Window& w, ui::App&) { w.dispatch_action(shell::actions::workspace::OpenLogin{}); });
}

ui::Div user_card(const account::Profile& profile, float avatar_size) {
    // The zero minimum width is repeated on the line, the column and the row. A flex item
    // otherwise refuses to shrink below its content, and a long name would widen the layout
    // instead of ending in an ellipsis.
    auto line = [](std::string text, float size, ui::Hsla colour) {
        return ui::div()
            .min_w(ui::px(0))
            .overflow_x_hidden()
            .whitespace_nowrap()
            .text_ellipsis()
            .text_size(size)
            .text_color(colour)
            .child(std::move(text));
    };
    ui::Div texts = ui::div().flex().flex_col().min_w(ui::px(0)).child(
        line(shown(profile.name), control_text_size(), theme_color(kStrongText)).font_weight(strong_weight()));
    // Without a handle the name stands alone in the column. `child` changes `texts` in place, so
    // its result is not used.
    if (profile.handle) texts.child(line("@" + shown(*profile.handle), small_text_size(), theme_color(kFaintText)));
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(8)
        .min_w(ui::px(0))
        .child(avatar(profile.avatar_url, profile.name, avatar_size))
        .child(std::move(texts));
}

ui::Div popover_surface(ui::Div element) {
    // Both shadows are tints of the strong text colour and so follow the theme: a tight one at 6 %
    // near the edge, and a wide one at 14 % moved down by 12.
    const ui::Hsla shade = theme_color(4);
    return std::move(element)
        .bg(theme_color(2))
        .border(1, theme_color(21))
        .rounded(radius(20))
        .shadow({ui::BoxShadow{shade.with_alpha(0.06f), {0, 1}, 2, 0, false},
                 ui::BoxShadow{shade.with_alpha(0.14f), {0, 12}, 32, -6, false}});
}

ui::Div card_surface(ui::Div element) {
    return std::move(element).bg(theme_color(2)).border(1, theme_color(23)).rounded(14 / 0.565f).shape(2.0f).shadow(
        shell::theme_shadows(3));
}

ui::Div inset_surface(ui::Div element) {
    return std::move(element).bg(theme_color(12)).border(1, theme_color(22)).rounded(radius(12)).shape(2.0f);
}

ui::Div floating_surface(ui::Div element) {
    // 24.8 is already on the scale `radius` produces, so passing it through `radius` would shrink
    // it again. The border opacity depends on the mode: 12 % in dark, 14 % in light.
    return std::move(element)
        .bg(theme_color(56))
        .border(1, theme_color(58).with_alpha(shell::dark_mode() ? 0.12f : 0.14f))
        .rounded(24.8f)
        .shadow(shell::theme_shadows(2));
}

// `flex_none` keeps the line at 1 px when a crowded menu column has to shrink its children.
ui::Div menu_separator() { return ui::div().h(1).flex_none().mt(ui::px(4)).mb(ui::px(4)).mx(ui::px(8)).bg(theme_color(22)); }

std::vector<ui::Div> text_rows(std::span<const std::optional<std::string>> texts) {
    std::vector<ui::Div> rows;
    for (const auto& t : texts) {
        // The texts "a", absent, "b" give one row, since nothing after a gap is shown. A present
        // but empty text still gets a row, held open by its minimum height.
        if (!t) break;
        rows.push_back(ui::div().min_h(ui::px(12)).child(*t));
    }
    return rows;
}

std::vector<ui::Div> text_lines(std::string_view text) {
    std::vector<ui::Div> rows;
    const float height = control_text_size();
    std::size_t start = 0;
    // The text "a\r\n\nb\n" gives the rows "a", "" and "b": after the final newline `start` equals
    // the size and the loop ends, so no empty row follows. An empty text gives no rows at all.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The minimum height keeps a blank line as tall as a line of control text; an empty row
        // would otherwise collapse.
        rows.push_back(ui::div().min_h(ui::px(height)).child(std::string(line)));
        if (last) break;
        start = end + 1;
    }
    return rows;
}

std::uint32_t sprite_color(std::uint32_t rgb, SpriteLook look) {
    const std::uint32_t mode = look.word & 0xFF;
    const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (mode == 0) return rgb & 0xFFFFFF;
    if (mode == 1) {
        // Weighted brightness in whole numbers, then lifted a quarter of the way to white so
        // greyed sprites look faded, not just colourless. Pure red 0xFF0000 gives 7650 / 100 = 76,
        // plus 179 / 4 = 44, so 120 and the colour 0x787878.
        std::uint32_t y = (30 * r + 59 * g + 11 * b) / 100;
        y = std::min<std::uint32_t>(y + (255 - y) / 4, 255);
        return (y << 16) | (y << 8) | y;
    }
    const std::uint32_t a = (look.word >> 8) & 0xFF;
    const std::uint32_t tint = (look.word >> 32) & 0xFFFFFF;
    // Amount 0 keeps the channel and 255 replaces it with the tint. A channel of 200 with tint 100
    // and amount 51 gives (200 × 204 + 100 × 51) / 255 = 180.
    auto mix = [&](std::uint32_t c, std::uint32_t t) { return (c * (255 - a) + t * a) / 255; };
    return (mix(r, (tint >> 16) & 0xFF) << 16) | (mix(g, (tint >> 8) & 0xFF) << 8) | mix(b, tint & 0xFF);
}

void paint_pixel_row(std::span<const SpriteRun> runs, ui::Point origin, float pixel_size, SpriteLook look,
                     ui::Window& window) {
    // Each run is one quad, however many pixels it spans. With a pixel size of 4, a run at x 3 and
    // width 2 covers 12 to 20 from the origin.
    for (const SpriteRun& run : runs) {
        const ui::Bounds b{{origin.x + run.x * pixel_size, origin.y + run.y * pixel_size},
                           {run.w * pixel_size, run.h * pixel_size}};
        window.paint().quad(b, ui::rgb(sprite_color(run.rgb, look)));
    }
}

ui::Animation pop_animation(bool long_pace) {
    ui::Animation a;
    const float seconds = shell::pace_duration(long_pace ? shell::Pace::Medium : shell::Pace::Short);
    // The pace is in seconds; going through a floating-point duration keeps the fraction, which a
    // direct conversion to whole seconds would lose.
    a.duration = std::chrono::duration_cast<ui::Duration>(std::chrono::duration<double>(seconds));
    a.once = true;
    a.easing = &shell::ease;
    return a;
}

ui::AnimationElement pop_in(ui::Div element, ui::ElementId id) {
    return ui::with_animation(std::move(element), std::move(id), pop_animation(true), shell::fade_slide_in(8));
}

std::string large_avatar_url(std::string_view url) {
    constexpr std::string_view kFrom = "_normal.", kTo = "_400x400.";
    std::string out;
    std::size_t at = 0;
    // "a_normal.png" becomes "a_400x400.png", while "_normal" without a dot after it stays. The
    // search resumes behind the match in the source, so inserted text is not searched again;
    // whatever follows the last match is appended after the loop.
    for (std::size_t hit; (hit = url.find(kFrom, at)) != std::string_view::npos; at = hit + kFrom.size()) {
        out.append(url.substr(at, hit - at));
        out.append(kTo);
    }
    out.append(url.substr(at));
    return out;
}

ui::Div avatar(const std::optional<std::string>& url, std::string_view name, float size) {
    ui::Div box = ui::div().flex_none().w(size).h(size).rounded(9999).overflow_hidden();
    if (url && url->size() >= 8 && url->starts_with("https://")) {
        // The letter disc is built twice, to show while the picture loads and to remain if loading
        // fails. An absent address, or one without the https prefix, goes straight to the disc
        // below and requests nothing.
        return std::move(box).child(ui::img(large_avatar_url(*url))
                                        .w(size)
                                        .h(size)
                                        .rounded(9999)
                                        .placeholder(letter_avatar(name, size))
                                        .fallback(letter_avatar(name, size)));
    }
    return std::move(box).child(letter_avatar(name, size));
}

int letter_color_index(std::string_view name) {
    std::uint32_t h = 5381;
    // The hash must stay stable, or people's colours would change. Bytes are taken as unsigned so
    // that non-ASCII names hash alike on platforms with signed and unsigned `char`. For "a", 5381
    // × 33 = 177573, xor 97 leaves remainder 4, hence token 52; an empty name gives 5.
    for (unsigned char c : name) h = (h * 33) ^ c;
    return static_cast<int>(h % 8);
}

std::string avatar_letter(std::string_view name) {
    if (name.empty()) return {};
    std::size_t i = 0;
    const char32_t first = hive::shell::next_scalar(name, i);
    std::string out;
    // Upper-casing one character can yield several, so the result may be longer than one letter.
    for (char32_t c : hive::shell::upper_case(first)) hive::shell::append_utf8(out, c);
    return out;
}

// The index 0 to 7 is added to 48, so the theme has to keep the eight letter colours next to each
// other. The letter scales with the disc: a size of 20 gives text of 12.
ui::Div letter_avatar(std::string_view name, float size) {
    return ui::div()
        .flex()
        .items_center()
        .justify_center()
        .flex_none()
        .w(size)
        .h(size)
        .rounded(9999)
        .bg(theme_color(48 + letter_color_index(name)))
        .text_color(theme_color(8))
        .text_size(size * 0.6f)
        .font_weight(strong_weight())
        .child(avatar_letter(name));
}

}  // namespace widgets
