// What divs and text paint: the primitives, their order, masks and opacity groups.
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

// A view whose render() calls a stored closure, so each test can describe its element tree inline.
// The closure runs again on each render, so what it captures by reference has to live until the
// last draw of that view.
struct Fixed : View<Fixed> {
    std::function<AnyElement()> build;
    AnyElement render(Window&, Context<Fixed>&) { return build(); }
};

struct PaintTest : ::testing::Test {
    // Declaration order matters: App is built from the clock, and members are destroyed in
    // reverse, so window_ goes first, then view_, the text system, the app and the clock.
    base::FakeClock clock;
    App app{clock, 1};
    std::shared_ptr<TextSystem> ts = std::make_shared<TextSystem>();
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so a machine without this font
        // fails here and not later on missing glyphs.
        ASSERT_TRUE(ts->add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").has_value());
        // The app and the tests share one text system, which lets a test compare the font ids in
        // glyph keys with ts->resolve_font().
        app.set_global(ts);
    }
    // Builds a new view and window, draws one frame and returns that window's scene by reference.
    // The next call replaces window_, so the reference and any primitive pointers taken from it
    // must be finished with, or copied out, before drawing again.
    const Scene& draw(std::function<AnyElement()> build, Size size = {300, 200}) {
        view_ = app.insert_entity(Fixed{{}, std::move(build)});
        window_ = std::make_unique<Window>(app, WindowOptions(size), *view_);
        window_->draw();
        return window_->scene();
    }
    std::optional<Entity<Fixed>> view_;
    std::unique_ptr<Window> window_;
};

TEST_F(PaintTest, BoxPaintsShadowsBlurFillAndInsetShadowsInOrder) {
    const Scene& s = draw([] {
        return div().child(div()
                               .w(100)
                               .h(50)
                               .rounded(8)
                               .shape(2)
                               .bg(linear_gradient(90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1}, ColorSpace::Oklab))
                               .border(2, rgb(0x00ff00))
                               .backdrop_blur({12, BackdropBlurStyle::Axis::Vertical, 0.25f, 1})
                               .shadow({BoxShadow{black().with_alpha(0.5f), {0, 2}, 4, -1, false},
                                        BoxShadow{white().with_alpha(0.3f), {0, 1}, 0, 0, true}}));
    });
    // The outer div has no fill, border or shadow and adds nothing, so the inner box owns all four
    // entries. The assertion is fatal because the fixed indices below depend on it.
    ASSERT_EQ(s.size(), 4u);
    const auto& p = s.primitives();
    ASSERT_TRUE(std::holds_alternative<Shadow>(p[0].data));
    EXPECT_FALSE(std::get<Shadow>(p[0].data).inset);
    EXPECT_EQ(std::get<Shadow>(p[0].data).shape, 2.0f);
    ASSERT_TRUE(std::holds_alternative<BackdropBlur>(p[1].data));
    EXPECT_EQ(std::get<BackdropBlur>(p[1].data).mask.axis, BlurMask::Axis::Vertical);
    EXPECT_FLOAT_EQ(std::get<BackdropBlur>(p[1].data).mask.full, 0.25f);
    // std::get throws if the third entry is not a Quad, so the order is still checked without a
    // separate ASSERT.
    const Quad& q = std::get<Quad>(p[2].data);
    EXPECT_EQ(q.fill.kind, Fill::Kind::Linear);
    EXPECT_EQ(q.fill.gradient.space, ColorSpace::Oklab);
    EXPECT_EQ(q.border_widths, Edges::all(2));
    EXPECT_EQ(q.radii, Corners::all(8));
    EXPECT_TRUE(std::get<Shadow>(p[3].data).inset);
}

TEST_F(PaintTest, OverflowHiddenClipsChildrenToTheRoundedPaddingBox) {
    const Scene& s = draw([] {
        return div().child(div()
                               .w(100)
                               .h(60)
                               .rounded(10)
                               .border(2, black())
                               .overflow_hidden()
                               .child(div().w(300).h(300).bg(rgb(0x123456)))
                               .child(div().w(10).h(10).ml(-400).bg(rgb(0x654321))));  // entirely outside
    });
    const auto quads = s.all<Quad>();
    ASSERT_EQ(quads.size(), 2u);  // the box and the big child; the far one is culled
    // Children paint after their parent's own quad, so the last primitive is the big child, not
    // the box.
    const Primitive& child = s.primitives().back();
    // The clip is the box inside its border: 100 x 60 with 2 px on each side gives origin (2, 2)
    // and size 96 x 56.
    EXPECT_EQ(child.mask.bounds, (Bounds{{2, 2}, {96, 56}}));
    // The inner corner radius is the outer one less the border: 10 - 2 = 8.
    EXPECT_EQ(child.mask.radii, Corners::all(8));
}

TEST_F(PaintTest, OpacityMakesOneGroupForTheSubtree) {
    const Scene& s = draw([] {
        return div().child(div().opacity(0.5f).child(div().w(10).h(10).bg(rgb(0x111111))).child(
            div().opacity(0.5f).child(div().w(10).h(10).bg(rgb(0x222222)))));
    });
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FLOAT_EQ(s.primitives()[0].opacity, 0.5f);
    // Nested opacities multiply: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(s.primitives()[1].opacity, 0.25f);
    EXPECT_EQ(s.groups().size(), 2u);
    // Group ids start at 1 while groups() is indexed from 0, hence the - 1. The inner group's
    // parent must be the group the first quad was painted in.
    EXPECT_EQ(s.groups()[s.primitives()[1].group - 1].parent, s.primitives()[0].group);
}

TEST_F(PaintTest, StyledRunsInheritTheFamilyAndWeightTheyLeaveUnset) {
    ASSERT_TRUE(ts->add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf").has_value());
    // Draws "iiii" plain or as two styled runs and returns the font id and size behind each glyph.
    auto fonts_of = [&](bool styled) {
        StyledRun red;
        // Run lengths must add up to the text: 2 + 2 covers "iiii". This run changes no font
        // attribute, while the next one sets the font style, so both kinds of run have to pick up
        // the div's family and weight.
        red.len = 2;
        red.style.color = rgb(0xaa0000);
        StyledRun upright;
        upright.len = 2;
        upright.style.style = FontStyle::Normal;
        const Scene& s = draw([&] {
            return div().font_family("DejaVu Sans Mono").font_weight(700).text_size(18).child(
                styled ? AnyElement(styled_text("iiii", {red, upright})) : AnyElement(text("iiii")));
        });
        std::vector<std::pair<std::uint64_t, float>> keys;
        // The keys are copied out because the second call to fonts_of() replaces the window that
        // owns these sprites.
        for (const MonochromeSprite* g : s.all<MonochromeSprite>()) keys.push_back({g->key.source, g->key.size});
        return keys;
    };
    const auto plain = fonts_of(false), styled = fonts_of(true);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(styled, plain);  // the same face (DejaVu Sans Mono Bold) at the same size
    // Equal lists alone would also pass if both drawings used the same wrong face, so this ties
    // them to the bold mono one.
    EXPECT_EQ(plain[0].first, ts->resolve_font(Font{"DejaVu Sans Mono", 700}));
}

TEST_F(PaintTest, AnotherScaleFactorRendersAgainAndRasterisesGlyphsForIt) {
    draw([] { return div().text_size(20).child(text("ab")); });
    // Reads the scene from window_ at each call, so the same lambda sees the glyphs of the latest
    // frame.
    auto sizes = [&] {
        std::vector<float> out;
        for (const MonochromeSprite* g : window_->scene().all<MonochromeSprite>()) out.push_back(g->key.size);
        return out;
    };
    EXPECT_EQ(sizes(), (std::vector<float>{20, 20}));
    // Taken before the scale changes, so that the later comparison shows the view itself rendered
    // again and was not just repainted.
    const std::uint64_t renders = window_->render_count(view_->id());
    EXPECT_FALSE(window_->needs_frame());
    window_->set_scale_factor(2);
    EXPECT_TRUE(window_->needs_frame());
    window_->draw();
    EXPECT_EQ(window_->scale_factor(), 2);
    // Glyph keys hold the size in device pixels, text size times scale: 20 * 2 = 40.
    EXPECT_EQ(sizes(), (std::vector<float>{40, 40}));
    EXPECT_GT(window_->render_count(view_->id()), renders);
    // Nothing changes for the same scale, nor for a nonsensical one.
    window_->set_scale_factor(2);
    window_->set_scale_factor(0);
    EXPECT_FALSE(window_->needs_frame());
    EXPECT_EQ(window_->scale_factor(), 2);
}

TEST_F(PaintTest, TextPaintsGlyphsDecorationsAndBackgroundsOnItsBaseline) {
    // A default Font matches the div below, which sets no family. It is used to look up the
    // metrics the expected positions come from.
    Font f;
    StyledRun plain, marked;
    // Six bytes cover "plain " with its space and the next run's four cover "mark", the whole
    // ten-byte string.
    plain.len = 6;
    plain.style.color = rgb(0x101010);
    marked.len = 4;
    marked.style.color = rgb(0xaa0000);
    marked.background = rgb(0xffff00);
    marked.style.underline = Decoration{2, rgb(0x0000aa), true};
    // With no colour of its own, the strikethrough takes the run's text colour.
    marked.style.strikethrough = Decoration{1, std::nullopt, false};
    const Scene& s = draw([&] {
        return div().p(10).text_size(20).line_height(px(30)).child(styled_text("plain mark", {plain, marked}));
    });
    const auto glyphs = s.all<MonochromeSprite>();
    ASSERT_EQ(glyphs.size(), 9u);  // one per character; the space has no ink
    const FontMetrics m = ts->metrics(ts->resolve_font(f), 20);
    // The text is centred in its 30 px line below 10 px of padding. For instance, ascent 19 and
    // descent 5 would leave 3 px above the text and put the baseline at 10 + 3 + 19 = 32.
    const float baseline = 10 + (30 - (m.ascent + m.descent)) / 2 + m.ascent;
    for (const MonochromeSprite* g : glyphs) {
        EXPECT_NEAR(g->origin.y, baseline, 1e-3f);
        EXPECT_EQ(g->key.kind, AtlasKey::Kind::Glyph);
        EXPECT_FLOAT_EQ(g->key.size, 20);
    }
    EXPECT_EQ(glyphs.front()->color, rgb(0x101010));
    EXPECT_EQ(glyphs.back()->color, rgb(0xaa0000));

    const auto lines = s.all<Underline>();
    // Underline and strikethrough are both Underline primitives, told apart here by order: the
    // underline comes first.
    ASSERT_EQ(lines.size(), 2u);
    const Underline& under = *lines[0];
    EXPECT_TRUE(under.wavy);
    EXPECT_EQ(under.color, rgb(0x0000aa));
    EXPECT_NEAR(under.bounds.top(), baseline + m.underline_position, 1e-3f);
    EXPECT_FLOAT_EQ(under.bounds.size.height, 2);
    EXPECT_EQ(lines[1]->color, rgb(0xaa0000));  // strikethrough in the text colour
    // y grows downwards, so a smaller top means the strikethrough lies above the baseline.
    EXPECT_LT(lines[1]->bounds.top(), baseline);
    // The marked word's background sits behind its glyphs, over its own extent only.
    const auto quads = s.all<Quad>();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0]->fill.color, rgb(0xffff00));
    EXPECT_NEAR(quads[0]->bounds.left(), under.bounds.left(), 1e-3f);
    EXPECT_NEAR(quads[0]->bounds.size.width, under.bounds.size.width, 1e-3f);
    // The background fills the full line height, not just the height of the glyphs.
    EXPECT_FLOAT_EQ(quads[0]->bounds.size.height, 30);
}

TEST_F(PaintTest, EllipsisTextIsCutToItsBox) {
    const Scene& s = draw([] {
        // min_w(0) allows the box to be narrower than its text and nowrap keeps the text on one
        // line, so cutting is the one way left to fit 80 px.
        return div().w(80).child(div().min_w(0).whitespace_nowrap().text_ellipsis().child("A long name that cannot fit"));
    });
    const auto glyphs = s.all<MonochromeSprite>();
    ASSERT_FALSE(glyphs.empty());
    for (const MonochromeSprite* g : glyphs) EXPECT_LT(g->origin.x, 80.0f);
    const FontId font = ts->resolve_font(Font{});
    // The mark is the single character U+2026, not three full stops, and it comes last when the
    // end is cut.
    EXPECT_EQ(glyphs.back()->key.glyph, ts->glyph_for_char(font, U'…'));
    // Cut at its start, the box shows "…" first and the text's last letter last.
    const Scene& t = draw([] {
        return div().w(80).child(div().min_w(0).whitespace_nowrap().text_ellipsis_start().child("src/deep/folder/name.cpp"));
    });
    // From here on, s and glyphs belong to a window that the second draw has replaced, so the
    // checks use t.
    const auto kept = t.all<MonochromeSprite>();
    ASSERT_FALSE(kept.empty());
    for (const MonochromeSprite* g : kept) EXPECT_LT(g->origin.x, 80.0f);
    EXPECT_EQ(kept.front()->key.glyph, ts->glyph_for_char(font, U'…'));
    EXPECT_EQ(kept.back()->key.glyph, ts->glyph_for_char(font, U'p'));
}

}  // namespace
}  // namespace ui
