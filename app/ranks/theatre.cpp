// The cards over the painted stage: the screen's two lines, a name card over each of the ten
// best, the gold "YOU" card over the viewer and the hover card. Placed from the layout of the last
// paint, so they follow the figures one frame behind.
#include <cmath>

#include "app/ranks/ranks.hpp"
#include "app/ranks/texts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"

namespace ranks {

namespace {

using shell::TextRecord;
constexpr TextRecord kYou{"YOU", "你", "あなた"};
constexpr TextRecord kTotal{"Total", "合计", "合計"};
constexpr TextRecord kOutput{"Output", "输出", "出力"};
constexpr TextRecord kOpenOnX{"Click to open on X", "点击在 X 上打开", "クリックしてXで開く"};

float ui_size() { return shell::current_appearance().ui_font.size; }
// Reads the theme at each call, so a colour must not be kept across frames or it would miss a
// theme switch.
ui::Hsla pick(std::uint32_t light, std::uint32_t dark) { return ui::rgb(shell::dark_mode() ? dark : light); }
ui::Hsla gold() { return ui::hsla(0.11081082f, 0.9296482f, 0.6098039f, 1); }
ui::Hsla dark_gold() { return ui::hsla(0.11046512f, 0.754386f, 0.22352941f, 1); }
ui::Hsla card_surface_colour() { return pick(0xfffdfb, 0x1e1d1a); }
ui::Hsla card_ink() { return pick(0x1a150f, 0xf8f5f1); }
ui::Hsla card_line() { return shell::dark_mode() ? ui::rgb(0xf8f5f1).with_alpha(0.07f) : ui::rgb(0x1a150f).with_alpha(0.08f); }
ui::Hsla place_ink() { return pick(0x766f65, 0xa9a49c); }
ui::Hsla quiet_ink() { return pick(0x8e867b, 0x7c776f); }

bool is_https(const std::string& url) { return url.size() >= 8 && url.starts_with("https://"); }

// A box 182 wide and 24 high, centred on x with its bottom at y. The child sits centred at the
// bottom, so a card of any width stays over its figure: x 200 and y 100 give a box from 109 to 291
// and from 76 to 100.
ui::Div tag_anchor(float x, float y, ui::Div child) {
    return ui::div()
        .absolute()
        .left(ui::px(x - 91))
        .top(ui::px(y - 24))
        .w(182)
        .h(24)
        .flex()
        .flex_row()
        .justify_center()
        .items_end()
        .child(std::move(child));
}

// Two of these share a row equally; the zero minimum width lets a column get narrower than its
// text.
ui::Div stat_block(std::string label, std::string value) {
    return ui::div()
        .flex()
        .flex_col()
        .flex_1()
        .min_w(ui::px(0))
        .child(ui::div().text_size(ui_size() * 0.75f).text_color(quiet_ink()).child(std::move(label)))
        .child(ui::div().text_size(ui_size()).font_weight(widgets::strong_weight()).child(std::move(value)));
}

// The height of 20 has to stay within the 24 of tag_anchor, and the callers' width limit within
// its 182.
ui::Div small_card() {
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(4)
        .px(ui::px(6))
        .h(20)
        .rounded(widgets::radius(8))
        .shape(2.0f)
        .shadow(shell::theme_shadows(1))
        .text_size(ui_size() * 0.75f)
        .font_weight(widgets::strong_weight());
}

// The index doubles as a style choice: entry 0 asks for a different avatar than the others, so the
// same seed may give another head height there.
std::uint8_t head_top(StageCache::Contents& c, const StageInput& in, std::size_t i) {
    return avatar_for(c.avatars, in.seeds[i], i == 0)->head_top;
}

}  // namespace

// Elements are added in a fixed order: the screen's lines, the name cards, the viewer's card, the
// hover card. hover_index counts only when hover_valid is set.
std::vector<ui::AnyElement> theatre_overlay(StageCache& cache, const StageInput& in, std::string title,
                                            std::string headline, bool hover_valid, std::size_t hover_index) {
    std::vector<ui::AnyElement> out;
    // The layout below is a reference reached through this borrow, so c has to stay in scope to
    // the end.
    StageCache::Borrow c = cache.borrow();
    // Before the first paint there is no layout, and after the board changes the old one has
    // another row count; either way no card is drawn. The seeds are checked too because head_top
    // indexes them without a check of its own.
    if (!c->layout || c->layout->rows != in.entries.size() || in.seeds.size() != in.entries.size()) return out;
    const StageLayout& l = *c->layout;
    // Placements are divided by S to become px. The screen's rect is counted in units of l.u, so k
    // does both steps: with u 6 and S 2, a width of 40 becomes 120 px. A scale of zero or less
    // reads as 1, which keeps the divisions valid.
    const float S = l.scale > 0 ? l.scale : 1;
    const float k = l.u / S;

    const Rect4& r = l.screen;
    // Both lines are centred in the upper 66% of the screen, and their sizes follow its height: at
    // 100 px the title is 26 px, the headline 11 and the gap 2.
    out.emplace_back(ui::div()
                         .absolute()
                         .left(ui::px(r.x * k))
                         .top(ui::px(r.y * k))
                         .w(r.w * k)
                         .h(0.66f * r.h * k)
                         .flex()
                         .flex_col()
                         .items_center()
                         .justify_center()
                         .gap(0.02f * r.h * k)
                         .child(ui::div()
                                    .text_size(0.26f * r.h * k)
                                    .line_height(ui::px(0.26f * r.h * k))
                                    .font_weight(widgets::strong_weight())
                                    .text_color(ui::hsla(0.5714286f, 1.0f, 0.9588236f, 1))
                                    .child(std::move(title)))
                         .child(ui::div()
                                    .text_size(0.11f * r.h * k)
                                    .text_color(ui::hsla(0.5714286f, 1.0f, 0.9588236f, 0.7f))
                                    .child(std::move(headline))));

    // The loop indexes both lists, so it ends with the shorter one.
    const std::size_t n = std::min(l.placements.size(), in.entries.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Placement& p = l.placements[i];
        if (!p.podium) continue;
        const std::uint8_t h = head_top(*c, in, i);
        // From the fourth entry on, bit 1 of the place i + 1 raises some cards by 24 px, the
        // height of one anchor box, so neighbours are not all on one line: places 4 and 5 stay, 6
        // and 7 rise, 8 and 9 stay, 10 rises.
        const float lift = (i >= 3 && ((i + 1) & 2)) ? 24.0f : 0.0f;
        const float ax = p.x / S;
        // p.y is the figure's bottom and p.s the size of one of its 16 rows. Leaving out the h
        // rows above the head gives the head's top, and one more row is the gap: with h 3 and s 4
        // that is 52 + 4 = 56 above p.y.
        const float ay = (p.y - (16 - h) * p.s - p.s) / S - lift;
        const account::BoardEntry& e = in.entries[i];
        std::string name = e.x_handle.empty() ? e.display_name : "@" + e.x_handle;
        // Goes by position in the list, while the card shows e.rank, so only one card is gold even
        // if ranks tie.
        const bool first = i == 0;
        ui::Div card = small_card()
                           .max_w(150)
                           .border(1, card_line())
                           .bg(first ? gold().with_alpha(0.9f) : card_surface_colour().with_alpha(0.9f))
                           .child(ui::div()
                                      .flex_none()
                                      .text_color(first ? dark_gold().with_alpha(0.75f) : place_ink())
                                      .child(ordinal_text(e.rank)))
                           .child(ui::div()
                                      .min_w(ui::px(0))
                                      .whitespace_nowrap()
                                      .overflow_x_hidden()
                                      .text_ellipsis()
                                      .text_color(first ? dark_gold() : card_ink())
                                      .child(std::move(name)));
        out.emplace_back(tag_anchor(ax, ay, std::move(card)));
    }

    // The viewer may be absent from the board, and the index is held against both lists before
    // use.
    if (in.me && *in.me < l.placements.size() && *in.me < in.entries.size()) {
        const std::size_t m = *in.me;
        const Placement& p = l.placements[m];
        const std::uint8_t h = head_top(*c, in, m);
        // Half a figure row, at least 1 and rounded to a whole number; s 3 gives 1.5 and so 2.
        // Eight of these are left free between the head and the card.
        const float b = std::round(std::max(0.5f * p.s, 1.0f));
        const float ax = p.x / S;
        // On a podium of 1 a name card already stands over this figure, so the viewer's card goes
        // 24 px higher.
        const float ay = (p.y - (16 - h) * p.s - 8 * b - p.s) / S - (p.podium == 1 ? 24.0f : 0.0f);
        ui::Div card = small_card()
                           .bg(gold())
                           .text_color(dark_gold())
                           .child(std::string(shell::ui_text(kYou)))
                           .child(ui::div().text_color(dark_gold().with_alpha(0.75f)).child(ordinal_text(in.entries[m].rank)));
        out.emplace_back(tag_anchor(ax, ay, std::move(card)));
    }

    if (hover_valid && hover_index < l.placements.size() && hover_index < in.entries.size()) {
        const Placement& p = l.placements[hover_index];
        const account::BoardEntry& e = in.entries[hover_index];
        // The figure is a square of 16 rows centred on p.x, so its edges are half of L to each
        // side.
        const float L = 16 * p.s;
        const float edge = p.x - L / 2;
        const float W = l.bounds.size.width, H = l.bounds.size.height;
        const float right = (edge + L) / S + 8;
        // The card goes 8 px right of the figure if its 248 px and an 8 px margin fit, else to the
        // left, but never nearer than 8 px to the edge. With W 800, right 500 fits (748 < 792);
        // right 560 does not, and a figure starting at 488 puts the card at 232.
        const float left = right + 248 < W - 8 ? right : std::max(edge / S - 8 - 248, 8.0f);
        // Lines up with the figure's top, keeping 158.72 px and a margin free below. The inner max
        // is needed because std::clamp is undefined when its upper bound is under the lower: H 160
        // would give -6.72, and 8 is used.
        const float top = std::clamp((p.y - L) / S, 8.0f, std::max(H - 158.72f - 8, 8.0f));
        // An empty in.me equals no index, so a viewer who is not on the board gilds nothing. The
        // rank is tested, not the index, so each entry sharing rank 1 is gold.
        const bool gold_rank = e.rank == 1 || in.me == hover_index;
        ui::Div names = ui::div()
                            .flex()
                            .flex_col()
                            .flex_1()
                            .min_w(ui::px(0))
                            .child(ui::div()
                                       .whitespace_nowrap()
                                       .overflow_x_hidden()
                                       .text_ellipsis()
                                       .text_size(ui_size() * 0.875f)
                                       .font_weight(widgets::strong_weight())
                                       .child(e.display_name))
                            .child(ui::div()
                                       .whitespace_nowrap()
                                       .overflow_x_hidden()
                                       .text_ellipsis()
                                       .text_size(ui_size() * 0.75f)
                                       .text_color(quiet_ink())
                                       .child(e.x_handle.empty() ? std::string() : "@" + e.x_handle));
        ui::Div head = ui::div()
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(8)
                           .child(widgets::avatar(e.avatar_url, e.display_name, 40))
                           .child(std::move(names))
                           .child(ui::div()
                                      .flex_none()
                                      .text_size(ui_size())
                                      .font_weight(widgets::strong_weight())
                                      .text_color(shell::theme_color(gold_rank ? 37 : 13))
                                      .child("#" + std::to_string(e.rank)));
        // The width of 248 is also written into the sum for left; change both together.
        ui::Div card = widgets::card_surface(ui::div())
                           .id("ranks-hover")
                           .absolute()
                           .left(ui::px(left))
                           .top(ui::px(top))
                           .w(248)
                           .flex()
                           .flex_col()
                           .gap(12)
                           .p(12)
                           
                           .child(std::move(head))
                           .child(ui::div()
                                      .flex()
                                      .flex_row()
                                      .gap(12)
                                      .child(stat_block(std::string(shell::ui_text(kTotal)), compact_count(e.total)))
                                      .child(stat_block(std::string(shell::ui_text(kOutput)), compact_count(e.output))));
        // Without an https address the card ends after the figures and does not invite a click.
        if (is_https(e.x_url))
            card.child(ui::div()
                           .id("ranks-hover-link")
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(4)
                           .text_size(ui_size() * 0.75f)
                           .text_color(quiet_ink())
                           .child(widgets::icon(28, 14, quiet_ink()).flex_none())
                           .child(std::string(shell::ui_text(kOpenOnX))));
        out.emplace_back(std::move(card));
    }
    return out;
}

}  // namespace ranks
