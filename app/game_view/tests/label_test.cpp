// The game painters' texts and icons, and the probe that measures the page's bars.
#include "app/game_kit/label.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/game_view/game_view.hpp"
#include "app/game_view/page.hpp"
#include "app/game_view/tests/support/glyphs.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "ui/window/window.hpp"

namespace game_view {
namespace {

// Each case is checked twice: for its exact bytes, and for a count of code points that sanitizing
// leaves unchanged. A length counted on the raw text therefore also holds for the text that is
// shown.
TEST(SanitizeLabel, ControlsBecomeSpacesAndBadBytesReadAsReplacement) {
    struct Case {
        // std::string rather than const char*, because one input holds a NUL in its middle and is
        // built with an explicit length of 4; a plain C string would end at that byte.
        std::string in, want;
    };
    const Case cases[] = {
        {"a\tb", "a b"},
        {"x\xC2\x85y", "x y"},                      // U+0085
        {"\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},   // U+00A0 and U+00A9 stay
        {std::string("n\0l\x7F", 4), "n l "},
        {"\xFF" "a", "\xEF\xBF\xBD" "a"},           // one replacement per bad byte
        {"\xE6\x97", "\xEF\xBF\xBD\xEF\xBF\xBD"},   // a character cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},   // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"日本", "日本"},
        {"", ""},
        // Bidi controls and separators: a name shown reversed could pass for another.
        {"a\u202Efdp.exe", "a fdp.exe"},
        {"\u202A\u202B\u202C\u202D", "    "},
        {"x\u2066\u2067\u2068\u2069y", "x    y"},
        {"l\u2028p\u2029", "l p "},
        {"\u200Ea\u200F\u061C", " a  "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitize_label(c.in), c.want);
        // The count holds for broken input too: the two bytes E6 97 count as two code points and
        // come out as two replacement characters, six bytes long.
        EXPECT_EQ(code_points(sanitize_label(c.in)), code_points(c.in));
    }
}

// The limit n includes the ellipsis itself. "docs/factory_map.md" has 19 code points, so a limit
// of 10 keeps "…" and the last 9. A text that fits is returned whole, an empty one stays empty,
// and a limit of 0 still gives "…", one more than was asked for.
TEST(EllipsizeStart, KeepsTheEndCountingCodePoints) {
    struct Case {
        std::string in;
        std::size_t n;
        std::string want;
    };
    const Case cases[] = {
        {"docs/factory_map.md", 10, "…ry_map.md"},
        {"0123456789", 10, "0123456789"},
        {"docs/factory_map.md", 1, "…"},
        {"docs/factory_map.md", 0, "…"},
        {"あいうえおかきくけ.txt", 6, "…け.txt"},
        {"ab\xFF", 2, "…\xEF\xBF\xBD"},
        {"", 3, ""},
        // Never inside a character: a mark stays with its letter, a flag and a ZWJ sequence whole.
        {"abcde\u0301f", 3, "…f"},
        {"abcde\u0301f", 4, "…e\u0301f"},
        {"ab\U0001F1EF\U0001F1F5", 2, "…"},
        {"ab\U0001F1EF\U0001F1F5", 3, "…\U0001F1EF\U0001F1F5"},
        {"xy\U0001F469\u200D\U0001F4BB", 3, "…"},
    };
    // Where the limit falls inside a character, the whole character is dropped and the result is
    // shorter than allowed. "abcde" with a mark on its e, then "f", at 3 has room for the mark and
    // "f"; the mark cannot stand without its e, so only "…f" remains.
    for (const Case& c : cases) EXPECT_EQ(ellipsize_start(c.in, c.n), c.want) << c.in << " at " << c.n;
    EXPECT_EQ(code_points(ellipsize_start("あいうえおかきくけ.txt", 6)), 6u);
}

// Kind 255 beside "Read" shows that a known name wins whatever the kind is. An MCP name is judged
// by its last part, and when that part is unknown the MCP icon 49 wins over the kind: "mcp__Other"
// with kind 2 gives 49, where "other" with kind 2 gives 23. Names are case sensitive, so "read" is
// an unknown one.
TEST(ToolIcon, ByNameThenMcpThenKind) {
    struct Case {
        const char* name;
        std::uint8_t kind, icon;
    };
    const Case cases[] = {
        {"Read", 255, 12},           {"NotebookRead", 0, 12}, {"Edit", 0, 43},       {"Write", 0, 43},     {"MultiEdit", 0, 43},
        {"NotebookEdit", 0, 43},     {"Bash", 0, 5},          {"BashOutput", 0, 5},  {"KillBash", 0, 5},   {"KillShell", 0, 5},
        {"Grep", 0, 19},             {"ToolSearch", 0, 19},   {"Glob", 0, 46},       {"LS", 0, 46},        {"LSP", 0, 47},
        {"Task", 0, 6},              {"Agent", 0, 6},         {"Delete", 0, 42},     {"WebFetch", 0, 44},  {"WebSearch", 0, 44},
        {"TodoWrite", 0, 45},        {"ExitPlanMode", 0, 45}, {"mcp__fs__Read", 4, 12}, {"mcp__fs__list", 4, 49},
        {"mcp__Read", 255, 12},      {"mcp__a__b__Edit", 0, 43}, {"mcp__Other", 2, 49},
        {"mcp__", 0, 49},            {"mcp__fs__", 0, 49},    {"other", 3, 19},      {"other", 255, 48},   {"read", 255, 48},
        {"other", 0, 5},             {"other", 1, 16},        {"other", 2, 23},      {"other", 4, 6},      {"other", 5, 44},
        {"other", 6, 5},             {"other", 7, 48},         {"other", 9, 16},
    };
    // The cast makes the kind print as a number; a std::uint8_t would be streamed as a character.
    for (const Case& c : cases) EXPECT_EQ(tool_icon(c.name, c.kind), c.icon) << c.name << " kind " << int(c.kind);
}

// A headless window on a fake clock whose one view paints what a test gives it.
struct Painter : ui::View<Painter> {
    // Empty until PaintTest::draw assigns it, and calling an empty std::function throws, so the
    // view must not be painted before that.
    std::function<void(ui::Bounds, ui::Window&, ui::PaintContext&)> paint;
    ui::AnyElement render(ui::Window&, ui::Context<Painter>&) {
        return ui::div().size_full().child(ui::canvas([this](ui::Bounds b, ui::Window& w, ui::PaintContext& p) { paint(b, w, p); }).size_full());
    }
};

// The order of the members matters: the app takes the clock, and the view and window take the app.
// They are destroyed in reverse, so the window goes before the app it was built on.
struct PaintTest : ::testing::Test {
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock, 0, shell::program_assets()};
    ui::Entity<Painter> view = app.insert_entity(Painter{});
    std::unique_ptr<ui::Window> window = std::make_unique<ui::Window>(app, ui::WindowOptions{{300, 200}}, view);
    // The closure stays in the view after this returns. The tests' closures capture locals by
    // reference, so a further window->draw() may run the last one again and needs those locals
    // still alive.
    void draw(std::function<void(ui::Bounds, ui::Window&, ui::PaintContext&)> fn) {
        view.update(app, [&](Painter& p, ui::Context<Painter>& cx) {
            p.paint = std::move(fn);
            cx.notify();
        });
        window->draw();
    }
};

// Painting, fitting and measuring must agree: the width that paint_label_in returns equals the one
// label_width_in gives for the same text and room, and fit_label ends in an ellipsis exactly when
// the text was cut.
TEST_F(PaintTest, ALabelInItsRoomEndsInAnEllipsisMeasuredInItsFont) {
    const ui::Font font = shell::ui_font();
    const ui::Hsla ink = ui::rgb(0x1a150f);
    struct Case {
        std::string text;
        float room;
        bool cut;
    };
    const Case cases[] = {
        {"Read", 200, false},
        {"mcp__github-enterprise-server__create_pull_request_review", 120, true},
        {std::string(10'000, 'L'), 150, true},
        {"あいうえおかきくけこさしすせそ", 60, true},
    };
    for (const Case& c : cases) {
        float width = 0;
        draw([&](ui::Bounds, ui::Window& w, ui::PaintContext&) { width = paint_label_in(w, app, c.text, 10, 40, 0, 14, font, ink, c.room); });
        EXPECT_LE(width, c.room) << c.room;
        EXPECT_GT(width, 0) << c.room;
        float right = 0;
        for (const auto& g : testing::glyph_boxes(*window)) right = std::max(right, g.right);
        // The label starts at x 10 with anchor 0, so its glyphs may reach 10 plus the room, with
        // half a pixel to spare for their boxes.
        EXPECT_LE(right, 10 + c.room + 0.5f) << c.room;
        const std::string text = fit_label(*window, c.text, 14, font, c.room);
        EXPECT_EQ(text.ends_with("…"), c.cut) << text;
        EXPECT_EQ(label_width_in(*window, c.text, 14, font, c.room), width);
        // The end of a path stays, held to the room by measure.
        const std::string tail = ellipsize_start_in(*window, c.text, 1000, 14, font, c.room);
        // The limit of 1000 code points is beyond every text here but the 10,000 letters, so for
        // the others the measured room alone decides the cut.
        EXPECT_LE(shape_label(*window, tail, 14, font, ink)->width, c.room + 1e-3f);
        EXPECT_EQ(tail.starts_with("…"), c.cut) << tail;
    }
    // No room, not even for "…": nothing.
    float width = 1;
    // The width starts at 1, so the 0 expected below has to come from the call.
    draw([&](ui::Bounds, ui::Window& w, ui::PaintContext&) { width = paint_label_in(w, app, "Read", 10, 40, 0, 14, font, ink, 2); });
    EXPECT_EQ(width, 0);
    EXPECT_TRUE(window->scene().all<ui::MonochromeSprite>().empty());
    EXPECT_EQ(ellipsize_start_in(*window, "docs/a.md", 10, 14, font, 2), "");
}

// The anchor is the share of the width that lies left of x. With x at 200 and a label 60 wide, the
// text starts at 200, 170 or 140 for anchors 0, 0.5 and 1.
TEST_F(PaintTest, LabelAnchorsAlongItsWidth) {
    for (float anchor : {0.0f, 0.5f, 1.0f}) {
        float width = 0;
        draw([&](ui::Bounds, ui::Window& w, ui::PaintContext&) {
            width = paint_label(w, app, "Read\tfile", 200, 40, anchor, 14, shell::ui_font(), ui::rgb(0x1a150f));
        });
        ASSERT_GT(width, 10);
        auto glyphs = window->scene().all<ui::MonochromeSprite>();
        ASSERT_FALSE(glyphs.empty());
        float left = 1e9f;
        for (const auto* g : glyphs) left = std::min(left, g->origin.x);
        EXPECT_NEAR(left, 200 - anchor * width, 1.5f) << anchor;
        for (const auto* g : glyphs) EXPECT_LE(g->origin.x, 200 - anchor * width + width);
    }
    // Nothing for an empty text or an invisible colour.
    ui::Hsla clear = ui::rgb(0x1a150f);
    clear.a = 0;
    float w1 = 1, w2 = 1;
    draw([&](ui::Bounds, ui::Window& w, ui::PaintContext&) {
        w1 = paint_label(w, app, "", 10, 10, 0, 14, shell::ui_font(), ui::rgb(0));
        w2 = paint_label(w, app, "x", 10, 10, 0, 14, shell::ui_font(), clear);
    });
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(w2, 0);
    EXPECT_EQ(window->scene().count<ui::MonochromeSprite>(), 0u);
}

TEST_F(PaintTest, IconBoxAndTransformAboutItsCentre) {
    draw([&](ui::Bounds, ui::Window& w, ui::PaintContext&) {
        paint_icon(w, app, 12, 100, 50, 20.4f, 9.6f, std::numbers::pi_v<float> / 2, 2, 1, 0, ui::rgb(0x3a75bf));
        paint_icon(w, app, 12, 10, 10, 0.4f, 0.4f, 0, 1, 1, 0, ui::rgb(0x3a75bf));
        paint_icon(w, app, 12, 10, 10, 16, 16, 0, 0, 1, 0, ui::rgb(0x3a75bf));   // sx 0: nothing
        paint_icon(w, app, 12, 10, 10, 16, 16, 0, 1, -1, 0, ui::rgb(0x3a75bf));  // sy below 0: nothing
    });
    auto sprites = window->scene().all<ui::MonochromeSprite>();
    ASSERT_EQ(sprites.size(), 2u);
    const ui::MonochromeSprite& s = *sprites[0];
    EXPECT_EQ(s.key.kind, ui::AtlasKey::Kind::Svg);
    EXPECT_FLOAT_EQ(s.bounds.size.width, 20);
    EXPECT_FLOAT_EQ(s.bounds.size.height, 10);
    EXPECT_FLOAT_EQ(s.bounds.origin.x, 90);
    EXPECT_FLOAT_EQ(s.bounds.origin.y, 45);
    // The centre stays put; x is scaled by 2 and then turned a quarter: (1, 0) goes to (0, 2).
    const ui::Point c = s.transform.apply({100, 50});
    EXPECT_NEAR(c.x, 100, 1e-4);
    EXPECT_NEAR(c.y, 50, 1e-4);
    const ui::Point e = s.transform.apply({101, 50});
    EXPECT_NEAR(e.x, 100, 1e-4);
    EXPECT_NEAR(e.y, 52, 1e-4);
    EXPECT_FLOAT_EQ(sprites[1]->bounds.size.width, 2);  // at least 2 px
}

TEST_F(PaintTest, InsetProbeRendersTheViewAgainOnlyWhenTheHeightChanges) {
    auto feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    auto game = app.new_entity<GameView>([&](ui::Context<GameView>& cx) { return GameView(feed, cx, SoundPort{}); });
    int notified = 0;
    auto watch = app.observe(game.id(), [&](ui::App&) { ++notified; });
    auto cell = std::make_shared<float>(0.0f);
    // The probe gets a weak handle, so it does not keep the view alive; that lets the end of the
    // test drop the view while the probe goes on being painted.
    auto probe = inset_probe(cell, game.downgrade());
    // The foreground queue runs between two draws because the probe defers its update of the view.
    // The second draw meets the same height again and must not cause another notification.
    auto run = [&](float h) {
        draw([&](ui::Bounds, ui::Window& w, ui::PaintContext& p) { probe(ui::Bounds{{0, 0}, {300, h}}, w, p); });
        app.foreground().run_until_idle();
        window->draw();
    };
    run(48);
    EXPECT_EQ(*cell, 48);
    EXPECT_EQ(notified, 1);
    run(48);
    EXPECT_EQ(notified, 1);
    // NaN differs from itself, so a plain comparison of floats would see a new height on every
    // frame and notify without end.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    run(nan);
    EXPECT_EQ(notified, 2);
    run(nan);  // the same bits: once only
    EXPECT_EQ(notified, 2);
    // Once the view is gone the deferred update does nothing.
    game = {};
    run(10);
    EXPECT_EQ(*cell, 10);
}

}  // namespace
}  // namespace game_view
