// A small screen built the way the program's views are: a row of 28-px buttons from plain
// builder functions and a wrapped paragraph of English and Chinese, drawn through the
// headless window.
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

constexpr float kUiFont = 14;
// About 17.7, more than half of the 28 px button height, so painting has to reduce it.
constexpr float kRadius20 = 20 / 1.13f;

const Hsla kStrong = rgb(0x1a150f), kAccentText = rgb(0xfffdfb), kField = rgb(0xfffdfb);
const Hsla kFieldHover = rgb(0xf9f6f1), kFieldPressed = rgb(0xf2ece3), kHairline = rgb(0x1a150f).with_alpha(0.14f);
const Hsla kAccentHover = rgb(0x3a342c), kAccentPressed = rgb(0x59534a);

// The look both kinds of button share. The screen test depends on these numbers: it finds buttons
// by their height of 28, counts 2 * 12 px of padding in their width, and repeats the text size and
// weight in label_width().
Div padded_row(ElementId id) {
    return div()
        .id(std::move(id))
        .flex_row()
        .flex_none()
        .items_center()
        .justify_center()
        .gap(6)
        .h(28)
        .px(12)
        .rounded(kRadius20)
        .shape(2)
        .text_size(kUiFont * 0.875f)
        .font_weight(500)
        .cursor(Cursor::PointingHand);
}

// The name serves as element id; callers add the visible label as a child. The quiet look has a 1
// px border, which makes it 2 px wider than the accent look for the same label. Both bring their
// own hover and pressed fills.
Div text_button(const char* name, bool quiet) {
    if (quiet)
        return padded_row(name)
            .bg(kField)
            .text_color(kStrong)
            .border(1, kHairline)
            .shadow({BoxShadow{rgb(0x1a150f).with_alpha(0.06f), {0, 1}, 2, 0, false}})
            .hover([](StyleEdit s) { s.bg(kFieldHover); })
            .active([](StyleEdit s) { s.bg(kFieldPressed); });
    return padded_row(name)
        .bg(kStrong)
        .text_color(kAccentText)
        .shadow({BoxShadow{rgb(0x1a150f).with_alpha(0.2f), {0, 2}, 6, -1, false}})
        .hover([](StyleEdit s) { s.bg(kAccentHover); })
        .active([](StyleEdit s) { s.bg(kAccentPressed); });
}

const std::string kParagraph = "The quick brown fox jumps over the lazy dog. 敏捷的棕色狐狸跳过了那只懒狗。";

// The fallback family comes from outside because it is read from the loaded font file. It must
// stay the first field after the base, since the test fills it by position with Screen{{},
// family}.
struct Screen : View<Screen> {
    std::string cjk_family;
    int added = 0;
    AnyElement render(Window&, Context<Screen>& cx) {
        return div()
            .flex_col()
            .size_full()
            .p(16)
            .gap(12)
            .font_family("DejaVu Sans")
            .font_fallbacks({cjk_family})
            .child(div()
                       .flex_row()
                       .gap(8)
                       .child(text_button("welcome-add", false)
                                  .child("Add project")
                                  .on_click(cx.listener([](Screen& s, const ClickEvent&, Window&, Context<Screen>& cx) {
                                      ++s.added;
                                      // Without notify() the counter would change but the window
                                      // would not know that this view needs another frame.
                                      cx.notify();
                                  })))
                       .child(text_button("pref-update", true).child("Update"))
                       .child(text_button("ranks-retry", true).child("重试")))
            .child(div().w(240).text_size(kUiFont).line_height(px(20)).child(kParagraph));
    }
};

struct ScreenTest : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
    std::shared_ptr<TextSystem> ts = std::make_shared<TextSystem>();
    // Glyph keys carry a font id as their source; comparing it with these two tells which face
    // drew a glyph.
    FontId dejavu = 0, cjk = 0;

    void SetUp() override {
        auto a = ts->add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        auto b = ts->add_font_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
        // Both loads are checked before front() is called on their results.
        ASSERT_TRUE(a && b);
        dejavu = a->front();
        // The .ttc file is a collection of faces, and the first one is used throughout.
        cjk = b->front();
        app.set_global(ts);
    }

    // Shapes a label by itself to get the width a button should give it. Family, weight, fallback
    // and size have to match what Screen::render() and padded_row() set, or the expected button
    // widths drift. The run length is in bytes, so it is s.size() and not a character count.
    float label_width(const std::string& s) {
        Font f;
        f.family = "DejaVu Sans";
        f.weight = 500;
        f.fallbacks = {ts->family_name(cjk)};
        TextRun r;
        r.len = s.size();
        r.font = f;
        return ts->shape_line(s, kUiFont * 0.875f, std::span<const TextRun>(&r, 1))->width;
    }
};

TEST_F(ScreenTest, ButtonsAndParagraphLayOutAndPaint) {
    auto screen = app.insert_entity(Screen{{}, ts->family_name(cjk)});
    Window w(app, {{480, 320}}, screen);
    w.draw();
    const Scene& scene = w.scene();

    // The three button fills, in paint order, with the row's geometry.
    std::vector<const Quad*> buttons;
    // Height picks out the buttons; their paint order is the order of the labels below.
    for (const Quad* q : scene.all<Quad>())
        if (q->bounds.size.height == 28) buttons.push_back(q);
    ASSERT_EQ(buttons.size(), 3u);
    // The first button starts after the screen's 16 px padding; each later one starts 8 px, the
    // row gap, after the right edge before it.
    float x = 16;
    const char* labels[] = {"Add project", "Update", "重试"};
    for (int i = 0; i < 3; ++i) {
        const Bounds b = buttons[i]->bounds;
        EXPECT_NEAR(b.left(), x, 0.01f) << labels[i];
        EXPECT_NEAR(b.top(), 16, 0.01f);
        const float border = i == 0 ? 0 : 2;  // the quiet look has a 1 px border
        // 24 is the 12 px padding on both sides; the border and the shaped label make up the rest.
        EXPECT_NEAR(b.size.width, 24 + border + label_width(labels[i]), 0.01f) << labels[i];
        // The design radius exceeds half the height; painted, it is clamped to a full round end.
        EXPECT_EQ(buttons[i]->radii, Corners::all(14));
        EXPECT_EQ(buttons[i]->shape, 2.0f);
        x = b.right() + 8;
    }
    EXPECT_EQ(buttons[0]->fill.color, kStrong);
    EXPECT_TRUE(buttons[0]->border_widths.is_zero());
    EXPECT_EQ(buttons[1]->fill.color, kField);
    EXPECT_EQ(buttons[1]->border_widths, Edges::all(1));
    EXPECT_EQ(buttons[1]->border_color, kHairline);
    EXPECT_EQ(scene.count<Shadow>(), 3u);

    // Labels: accent text on the accent button; the Chinese label comes from the CJK face.
    std::size_t cjk_glyphs_in_button = 0;
    for (const MonochromeSprite* s : scene.all<MonochromeSprite>()) {
        // The button row spans y 16 to 44, which is 16 + 28. Together with the first button's
        // right edge this selects the "Add project" glyphs.
        if (s->bounds.top() >= 16 && s->bounds.top() < 44 && s->origin.x < buttons[0]->bounds.right()) {
            EXPECT_EQ(s->color, kAccentText);
        }
        // Counts the glyphs of the third label, two characters that have to come from the fallback
        // face.
        if (s->key.source == cjk && s->origin.x > buttons[2]->bounds.left() && s->origin.y < 44) ++cjk_glyphs_in_button;
    }
    EXPECT_EQ(cjk_glyphs_in_button, 2u);

    // The paragraph wraps inside its 240 px box, 20 px a line, mixing both faces.
    std::vector<const MonochromeSprite*> para;
    for (const MonochromeSprite* s : scene.all<MonochromeSprite>())
        if (s->bounds.top() >= 56) para.push_back(s);
    ASSERT_FALSE(para.empty());
    float bottom = 0;
    bool latin = false, chinese = false;
    for (const MonochromeSprite* s : para) {
        EXPECT_GE(s->origin.x, 16 - 0.01f);
        EXPECT_LE(s->origin.x, 16 + 240);
        // Glyph tops fall on a 20 px grid from 56, so characters from the fallback face share the
        // same line boxes as the Latin ones.
        EXPECT_NEAR(std::fmod(s->bounds.top() - 56, 20.0f), 0, 0.01f);
        bottom = std::max(bottom, s->bounds.bottom());
        latin |= s->key.source == dejavu;
        chinese |= s->key.source == cjk;
    }
    EXPECT_TRUE(latin && chinese);
    // Turns the lowest glyph edge into a line count; a bottom of 116 gives (116 - 56) / 20 = 3.
    const int lines = static_cast<int>(std::lround((bottom - 56) / 20));
    EXPECT_GE(lines, 3);
    {
        Font f;
        f.family = "DejaVu Sans";
        f.fallbacks = {ts->family_name(cjk)};
        TextRun r;
        r.len = kParagraph.size();
        r.font = f;
        // Lays out the same text directly with the font, size, line height and width the view
        // uses, so the painted line count is compared with the text system's own answer. No weight
        // is set because the paragraph sets none.
        const WrappedText expect = ts->layout_paragraph(kParagraph, kUiFont, std::span<const TextRun>(&r, 1), 20, 240);
        EXPECT_EQ(static_cast<std::size_t>(lines), expect.line_count());
    }

    // Hover and press use the static overrides; a click reaches the view.
    const Point on_update = buttons[1]->bounds.center();
    const Point on_add = buttons[0]->bounds.center();
    w.mouse_move(on_update);
    // The hover fill shows up in the scene once a frame is drawn after the move.
    w.draw();
    EXPECT_EQ(w.cursor(), Cursor::PointingHand);
    bool hovered_fill = false;
    for (const Quad* q : w.scene().all<Quad>()) hovered_fill |= q->fill.color == kFieldHover;
    EXPECT_TRUE(hovered_fill);
    w.click(on_add);
    EXPECT_EQ(screen.read(app).added, 1);
    EXPECT_TRUE(w.needs_frame());

    // A second frame of unchanged text shapes nothing.
    w.draw();
    // The count is taken after the click's frame has been drawn, so work caused by the click is
    // not charged to the next one.
    const auto shaped = ts->shape_count();
    // notify() forces the view to render again. Without it the draw might have nothing to do, and
    // an unchanged count would prove nothing.
    screen.update(app, [](Screen&, Context<Screen>& cx) { cx.notify(); });
    w.draw();
    EXPECT_EQ(ts->shape_count(), shaped);
}

}  // namespace
}  // namespace ui
