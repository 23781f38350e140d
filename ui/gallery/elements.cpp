/*
 * Builds the gallery's element page as two columns side by side, one in a light and one in a dark
 * palette. render calls column once for each Theme, and column assembles its cards from the small
 * label, button and card helpers. Both columns come from the same view object, so they show the
 * same click count, and a click in either one changes both. The tree is built anew on each render;
 * colours that hover, press and paint closures need later are captured by value.
 */
#include "ui/gallery/elements.hpp"

#include <fmt/format.h>

namespace gallery {
namespace {

using namespace ui;

// Both palettes fill this struct by position, so a field that is added, removed or moved here has
// to change in kLight and kDark at the same place. Most fields share the type Hsla, so the
// compiler would not notice two colours that were swapped.
struct Theme {
    bool dark;
    Hsla page, card, field, hover, pressed, line, text, muted, strong, on_strong, accent;
};
// Card and field have the same colour here, so a plain button stands out from its card by border
// and shadow alone. Hover and pressed get darker step by step. The line colour is translucent and
// takes on some of the surface under it.
const Theme kLight{false,          rgb(0xf4f1ec), rgb(0xfffdfb), rgb(0xfffdfb), rgb(0xf9f6f1), rgb(0xf2ece3),
                   rgb(0x1a150f).with_alpha(0.14f), rgb(0x1e1d1a), rgb(0x8e867b), rgb(0x1a150f), rgb(0xfffdfb),
                   rgb(0xdb9a0d)};
// The steps run the other way than in the light palette: field, hover and pressed get lighter.
// strong is a light colour here and on_strong a dark one, so strong buttons are inverted in both
// palettes.
const Theme kDark{true,           rgb(0x171614), rgb(0x1e1d1a), rgb(0x262420), rgb(0x2d2b27), rgb(0x35322d),
                  rgb(0xffffff).with_alpha(0.1f), rgb(0xeeeae4), rgb(0x7c776f), rgb(0xeeeae4), rgb(0x1a150f),
                  rgb(0xffcb70)};

// The base text size that the helpers scale: labels use 14 * 0.75 = 10.5 and buttons 14 * 0.875 =
// 12.25.
constexpr float kUi = 14;

Div label(const Theme& t, const char* text) {
    return div().text_size(kUi * 0.75f).font_weight(700).text_color(t.muted).child(text);
}

// Sets up the shape shared by both variants, then finishes the chain with the colours of one of
// them. No click handler is attached, so a caller that wants one adds it to the returned div.
Div button(const Theme& t, std::string id, const char* text, bool strong) {
    auto b = div()
                 .id(ElementId(std::move(id)))
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .justify_center()
                 .h(28)
                 .px(12)
                 .rounded(20 / 1.13f)
                 .text_size(kUi * 0.875f)
                 .font_weight(500)
                 .cursor(Cursor::PointingHand);
    // The strong variant has its own hover and pressed shades, since the theme's pair belongs to
    // the field colour. They move away from the resting colour towards the middle: lighter in the
    // light palette, darker in the dark one.
    if (strong) {
        const Hsla hover = t.dark ? rgb(0xd6d1c9) : rgb(0x3a342c), pressed = t.dark ? rgb(0xbdb7ae) : rgb(0x59534a);
        // b is a named variable and a div does not copy, so it has to be moved into the chain that
        // is returned. Nothing may use b after this.
        return std::move(b)
            .bg(t.strong)
            .text_color(t.on_strong)
            .shadow({BoxShadow{black().with_alpha(0.2f), {0, 2}, 6, -1, false}})
            .hover([hover](StyleEdit s) { s.bg(hover); })
            .active([pressed](StyleEdit s) { s.bg(pressed); })
            .child(text);
    }
    const Hsla hover = t.hover, pressed = t.pressed;
    return std::move(b)
        .bg(t.field)
        .text_color(t.text)
        .border(1, t.line)
        .shadow({BoxShadow{black().with_alpha(0.06f), {0, 1}, 2, 0, false}})
        .hover([hover](StyleEdit s) { s.bg(hover); })
        .active([pressed](StyleEdit s) { s.bg(pressed); })
        .child(text);
}

// Two shadows are stacked, a tight one and a wider, softer one. Both are much stronger in the dark
// palette (0.5 and 0.25 against 0.08 and 0.06), since a faint black shadow would hardly show on a
// dark page.
Div card(const Theme& t) {
    return div()
        .flex_col()
        .gap(8)
        .p(12)
        .rounded(12 / 1.13f)
        .bg(t.card)
        .border(1, t.line)
        .shadow({BoxShadow{black().with_alpha(t.dark ? 0.5f : 0.08f), {0, 1}, 3, 0, false},
                 BoxShadow{black().with_alpha(t.dark ? 0.25f : 0.06f), {0, 4}, 12, -2, false}});
}

// Builds the full page for one palette. side goes in front of the button ids, giving "light-retry"
// and "dark-retry", because both columns live in one tree and their buttons need ids of their own.
Div column(const Theme& t, const std::string& side, Elements& self, Context<Elements>& cx) {
    // Only the retry button gets a click handler; the other two are there to show their hover and
    // press styles. The listener receives the view as a parameter, so the closure does not have to
    // hold on to self.
    auto buttons = div()
                       .flex_row()
                       .flex_wrap()
                       .gap(8)
                       .child(button(t, side + "-add", "Add project", false))
                       .child(button(t, side + "-update", "Update", true))
                       .child(button(t, side + "-retry", "重试", false)
                                  .on_click(cx.listener([](Elements& e, const ClickEvent&, Window&, Context<Elements>& cx) {
                                      ++e.clicks;
                                      cx.notify();
                                  })));
    // The text is a snapshot of the count at build time, which is why the listener has to notify
    // after raising it.
    const std::string counter = fmt::format("{} clicks on 重试", self.clicks);
    // A row built in a loop: change the named builder in place, then move it into its parent
    // once. (`chips = std::move(chips).child(x)` is as good; `Div c = chips.px(4)` does not
    // compile, since a div does not copy; hold a chain by value, never as `auto&&`.)
    auto chips = div().flex_row().flex_wrap().gap(6);
    for (int i = 1; i <= 6; ++i)
        chips.child(div().px(8).py(2).rounded(9999).bg(t.field).border(1, t.line).text_size(12).child(fmt::format("chip {}", i)));
    // A zero basis with equal growth gives both columns the same width whatever they contain. The
    // highlight ranges further down are half-open offsets into the code string: 0 to 2 is "fn", 3
    // to 7 "main", 12 to 15 "let", 25 to 27 "42" and 31 to 38 the trailing comment, while the
    // monospaced range 12 to 27 covers "let answer = 42". Editing that string means recomputing
    // them. In the clipping sample, four bars of 16 fill the 64 high box exactly, so its rounded
    // corners have something to cut.
    return div()
        .flex_col()
        .flex_grow(1)
        .flex_basis(0)
        .gap(12)
        .p(16)
        .bg(t.page)
        .text_color(t.text)
        .child(div().text_size(18).font_weight(700).child(t.dark ? "Elements — dark" : "Elements — light"))
        .child(card(t).child(label(t, "BUTTONS (HOVER AND PRESS)")).child(std::move(buttons)).child(div().text_size(12).text_color(t.muted).child(counter)))
        .child(card(t)
                   .child(label(t, "TEXT: WRAPPED, NOWRAP WITH ELLIPSIS, STYLES"))
                   .child(div().text_size(kUi).line_height(px(20)).child(
                       "The quick brown fox jumps over the lazy dog. 敏捷的棕色狐狸跳过了那只懒狗。素早い茶色の狐がのろまな犬を飛び越える。"))
                   .child(div().w(220).overflow_hidden().whitespace_nowrap().text_ellipsis().text_size(kUi).child(
                       "A long line that does not fit in its box is cut with an ellipsis"))
                   .child(div().flex_row().gap(12).text_size(kUi)
                              .child(div().font_weight(700).child("Bold"))
                              .child(div().italic().child("Italic"))
                              .child(div().underline().child("Underline"))
                              .child(div().strikethrough().child("Struck"))
                              .child(div().text_color(t.accent).child("Accent"))))
        .child(card(t)
                   .child(label(t, "FLEX, BORDERS, RADII, GRADIENTS, OPACITY, CLIPPING"))
                   .child(div()
                              .flex_row()
                              .gap(10)
                              .h(64)
                              .child(div().w(64).h_full().rounded(8).bg(rgb(0x3a81d7)))
                              .child(div().w(64).h_full().rounded(Corners{0, 16, 4, 24}).border(2, rgb(0x2a9b4f)))
                              .child(div().w(64).h_full().rounded(9999).bg(
                                  linear_gradient(135, {rgb(0xdb9a0d), 0}, {rgb(0xdc2627), 1}, ColorSpace::Oklab)))
                              .child(div().w(64).h_full().rounded(8).bg(rgb(0x2a9b4f)).opacity(0.45f))
                              .child(div()
                                         .w(80)
                                         .h_full()
                                         .rounded(16)
                                         .overflow_hidden()
                                         .flex_col()
                                         .child(div().h(16).flex_none().bg(rgb(0xdc2627)))
                                         .child(div().h(16).flex_none().bg(rgb(0xdb9a0d)))
                                         .child(div().h(16).flex_none().bg(rgb(0x2a9b4f)))
                                         .child(div().h(16).flex_none().bg(rgb(0x3a81d7))))
                              .child(div().flex_grow(1).h_full().rounded(8).bg(t.field).shadow(
                                  {BoxShadow{black().with_alpha(0.3f), {0, 2}, 8, 0, true}}))))
        .child(card(t).child(label(t, "BUILDERS: A ROW BUILT IN A LOOP")).child(std::move(chips)))
        .child(card(t)
                   .child(label(t, "HIGHLIGHT RUNS AND ALIGNED TEXT"))
                   .child(div().text_size(kUi).child(highlighted_text(
                       "fn main() { let answer = 42; } // done",
                       {{0, 2, {rgb(t.dark ? 0xc894d8 : 0x834791), {}, {}, {}, {}, {}, {}}},
                        {3, 7, {rgb(t.dark ? 0x7fb6ee : 0x3766aa), std::uint16_t(700), {}, {}, {}, {}, {}}},
                        {12, 15, {{}, {}, FontStyle::Italic, rgb(t.dark ? 0x45310b : 0xffe8c2), {}, {}, {}}},
                        {25, 27, {rgb(t.dark ? 0xeba16e : 0xad5622), {}, {}, {}, Decoration{}, {}, {}}},
                        {31, 38, {{}, {}, FontStyle::Italic, {}, {}, Decoration{}, 0.5f}}},
                       {{12, 27, "DejaVu Sans Mono"}})))
                   .child(div().flex_row().border(1, t.line).text_size(kUi)
                              .child(div().flex_grow(1).flex_basis(0).px(8).child("start"))
                              .child(div().flex_grow(1).flex_basis(0).px(8).border_l(1).border_color(t.line).text_align(TextAlign::Center).child("centre"))
                              .child(div().flex_grow(1).flex_basis(0).px(8).border_l(1).border_color(t.line).text_align(TextAlign::End).child("end"))))
        .child(card(t)
                   .child(label(t, "ABSOLUTE POSITIONING AND A CANVAS"))
                   .child(div()
                              .relative_position()
                              .h(70)
                              .child(canvas([dark = t.dark](Bounds b, Window&, PaintContext& p) {
                                         for (int i = 0; i < 12; ++i) {
                                             // Each bar gets a twelfth of the width but is only a
                                             // fourteenth wide, which leaves the gap: at width 840
                                             // the step is 70, the bar 60 and the gap 10.
                                             const float x = b.left() + i * (b.size.width / 12);
                                             // The top rises by as much as the height grows, so
                                             // all bars end at the same line, 41 below the top of
                                             // the canvas. The first is 6 high and starts at 35,
                                             // the last is 33.5 high and starts at 7.5. Opacity
                                             // climbs from 0.3 to 0.85 along the way.
                                             p.quad(Bounds{{x, b.top() + 35 - i * 2.5f}, {b.size.width / 14, 6 + i * 2.5f}},
                                                    Fill(rgb(dark ? 0xffcb70 : 0xdb9a0d).with_alpha(0.3f + i * 0.05f)),
                                                    Corners::all(2));
                                         }
                                     }).size_full())
                              .child(div()
                                         .absolute()
                                         .top(6)
                                         .right(6)
                                         .px(8)
                                         .py(2)
                                         .rounded(9999)
                                         .bg(t.strong)
                                         .text_color(t.on_strong)
                                         .text_size(11)
                                         .child("badge"))));
}

}  // namespace

// The fonts are set here once for both columns, which name none for their ordinary text. The
// fallback family is there for the Chinese and Japanese samples.
AnyElement Elements::render(Window&, Context<Elements>& cx) {
    return div()
        .flex_row()
        .size_full()
        .font_family("DejaVu Sans")
        .font_fallbacks({"Noto Sans CJK SC"})
        .child(column(kLight, "light", *this, cx))
        .child(column(kDark, "dark", *this, cx));
}

}  // namespace gallery
