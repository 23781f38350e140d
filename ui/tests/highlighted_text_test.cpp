// Text with highlight runs over the inherited style, and inherited alignment of laid-out lines
// (painted and hit-tested alike).
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

TEST(HighlightedText, RunsOverTheInheritedStyle) {
    App app;
    TextLayout layout;
    HighlightStyle red;
    red.color = rgb(0xff0000);
    red.background = rgb(0x00ff00);
    Window w(app, WindowOptions{{300, 60}}, app.insert_entity(Scene{{}, [&](Window&) {
        Text t = highlighted_text("abcdef", {{1, 3, red}, {2, 99, {}}});
        layout = t.layout();
        return AnyElement(div().text_color(rgb(0x0000ff)).text_size(20).child(std::move(t)));
    }}));
    w.draw();
    ASSERT_FALSE(layout.empty());
    const ShapedLine& line = *layout.paragraphs()[0].line;
    std::vector<std::tuple<std::size_t, std::size_t, Hsla>> colours;
    for (const StyleSpan& s : line.colors) colours.push_back({s.start, s.end, s.color});
    // The overlapping second run starts where the first ends; bytes past the text are dropped.
    ASSERT_EQ(line.backgrounds.size(), 1u);
    EXPECT_EQ(line.backgrounds[0].start, 1u);
    EXPECT_EQ(line.backgrounds[0].end, 3u);
    bool red_seen = false, blue_seen = false;
    for (const auto& [a, b, c] : colours) {
        red_seen |= a == 1 && b == 3 && c == rgb(0xff0000);
        blue_seen |= c == rgb(0x0000ff);
    }
    EXPECT_TRUE(red_seen && blue_seen);
}

// A paragraph wrapped over many rows, in many coloured runs of two weights: every row paints its
// own glyphs once, each in its run's colour.
TEST(HighlightedText, WrappedRowsPaintEachGlyphOnceInItsColour) {
    App app;
    std::string words;
    std::vector<HighlightRun> runs;
    std::size_t red_ink = 0, blue_ink = 0;
    HighlightStyle red;
    red.color = rgb(0xff0000);
    red.weight = 700;
    for (int i = 0; i < 80; ++i) {
        const std::string word = "w" + std::to_string(i);
        if (i % 2) runs.push_back({words.size(), words.size() + word.size(), red});
        (i % 2 ? red_ink : blue_ink) += word.size();
        words += word + " ";
    }
    TextLayout layout;
    Window w(app, WindowOptions{{300, 600}}, app.insert_entity(Scene{{}, [&](Window&) {
        Text t = highlighted_text(words, runs);
        layout = t.layout();
        return AnyElement(div().w(120).text_color(rgb(0x0000ff)).text_size(16).child(std::move(t)));
    }}));
    w.draw();
    ASSERT_FALSE(layout.empty());
    ASSERT_GT(layout.paragraphs()[0].line_count(), 5u);
    std::size_t reds = 0, blues = 0;
    for (const MonochromeSprite* g : w.scene().all<MonochromeSprite>()) {
        reds += g->color == rgb(0xff0000);
        blues += g->color == rgb(0x0000ff);
    }
    EXPECT_EQ(reds, red_ink);
    EXPECT_EQ(blues, blue_ink);
}

// A family run over text in a proportional font: a monospaced run (code) keeps that flag, so a
// missing family still lands on a monospaced face.
TEST(HighlightedText, FamilyRunsCarryTheirMonospaceFlag) {
    TextStyle base;
    base.family = "Base";
    const std::vector<FontFamilyRun> families = {{1, 3, "Code", true}, {4, 5, "Other", false}};
    const auto runs = highlighted_text_runs("abcdef", base, {}, families);
    std::vector<std::tuple<std::size_t, std::string, bool>> got;
    for (const TextRun& r : runs) got.emplace_back(r.len, r.font.family, r.font.monospace);
    EXPECT_EQ(got, (std::vector<std::tuple<std::size_t, std::string, bool>>{
                       {1, "Base", false}, {2, "Code", true}, {1, "Base", false}, {1, "Other", false}, {1, "Base", false}}));
}

TEST(HighlightedText, AlignmentMovesLinesAndTheirHitTests) {
    App app;
    struct Seen {
        TextLayout layout;
        float glyph_x = 0;
    };
    for (TextAlign a : {TextAlign::Start, TextAlign::Center, TextAlign::End}) {
        SCOPED_TRACE(static_cast<int>(a));
        TextLayout layout;
        Window w(app, WindowOptions{{300, 60}}, app.insert_entity(Scene{{}, [&](Window&) {
            Text t = text("ab");
            layout = t.layout();
            return AnyElement(div().w(200).text_size(20).text_align(a).child(div().w_full().child(std::move(t))));
        }}));
        w.draw();
        ASSERT_FALSE(layout.empty());
        const float width = layout.paragraphs()[0].line->width;
        const float room = 200 - width;
        const float want = a == TextAlign::Start ? 0 : a == TextAlign::Center ? room / 2 : room;
        float first = 1e9f;
        for (const MonochromeSprite* g : w.scene().all<MonochromeSprite>()) first = std::min(first, g->origin.x);
        EXPECT_NEAR(layout.position_for_index(0).x, want, 0.5f);
        EXPECT_NEAR(first, want, 2.0f);  // the glyph's own side bearing
        // A press just right of the moved start lands on the first character's far side or before.
        EXPECT_EQ(layout.index_for_position({want + 1, 5}), 0u);
        EXPECT_EQ(layout.index_for_position({want + width - 1, 5}), 2u);
    }
}

}  // namespace
}  // namespace ui
