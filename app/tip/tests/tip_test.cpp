// A tip in both themes, its size following the UI font size, shown by the toolkit's tooltip.
#include "app/tip/tip.hpp"

#include <gtest/gtest.h>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/tests/harness.hpp"

namespace tip {
namespace {

using widgets::testing::Harness;
using widgets::testing::near;
using widgets::testing::Theme;

// Tip::render reads the theme and the font size while it renders, so each theme gets its own
// harness and a fresh draw.
TEST(Tip, InverseColoursAndThreeQuartersOfTheUiFont) {
    for (bool dark : {false, true}) {
        Theme theme(dark);
        Harness h([](ui::Window&, ui::App& app) { return ui::AnyElement(ui::div().flex_row().items_start().child(ui::view(app.insert_entity(Tip(std::make_shared<std::string>("Settings")))))); });
        h.draw();
        auto quads = h.scene().all<ui::Quad>();
        // Only the tip's box paints a quad, so quads[0] is the box in every check below.
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_TRUE(near(quads[0]->fill.color, ui::rgb(dark ? 0xf8f5f1 : 0x1a150f))) << dark;
        // This is 8 / 1.13, the radius Tip::render passes.
        EXPECT_FLOAT_EQ(quads[0]->radii.top_left, 7.079646f);
        EXPECT_EQ(quads[0]->shape, 2.0f);
        auto glyphs = h.scene().all<ui::MonochromeSprite>();
        ASSERT_FALSE(glyphs.empty());
        for (const auto* g : glyphs) EXPECT_TRUE(near(g->color, ui::rgb(dark ? 0x0f0e0c : 0xfffdfb))) << dark;
        // Its size follows its text: padding 8 and 4 around one line.
        EXPECT_GT(quads[0]->bounds.size.width, 16);
        EXPECT_LT(quads[0]->bounds.size.width, 200);
        // Taking off the vertical padding, 4 above and 4 below, leaves the height of the one text
        // line.
        const float line = quads[0]->bounds.size.height - 8;
        // Tip::render sets the text size to 0.75 of the UI font size and gives no line height, so
        // the factor 1.3 is what the text gets by default.
        EXPECT_NEAR(line, shell::current_appearance().ui_font.size * 0.75f * 1.3f, 0.5f);
    }
}

TEST(Tip, FollowsTheUiFontSizeSetting) {
    Theme theme(false);
    Harness h([](ui::Window&, ui::App& app) { return ui::AnyElement(ui::div().flex_row().items_start().child(ui::view(app.insert_entity(Tip(std::make_shared<std::string>("Wide tip text")))))); });
    h.draw();
    const float before = h.scene().all<ui::Quad>()[0]->bounds.size.height;
    std::optional<std::string> error;
    const std::string_view key[] = {"ui_font_size"};
    shell::write_setting(error, key, base::Json(24), ui::Window::Appearance::Light, h.app);
    ASSERT_FALSE(error) << *error;
    // The tip picks up the font size during render, so the view has to render again before its box
    // can grow.
    h.window->refresh_all();
    h.draw();
    const float after = h.scene().all<ui::Quad>()[0]->bounds.size.height;
    EXPECT_NEAR(after - 8, 24 * 0.75f * 1.3f, 0.5f);
    EXPECT_GT(after, before);
    shell::write_setting(error, key, std::nullopt, ui::Window::Appearance::Light, h.app);
}

TEST(Tip, TheBuilderMakesAFreshTipForTheTooltip) {
    Theme theme(true);
    // Counts the calls made through the tooltip wrapper below. The two direct calls to builder
    // bypass it, so it stays 0 until the toolkit asks for a tooltip.
    int built = 0;
    auto builder = tip_builder("Open settings");
    Harness h([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().id("target").w(60).h(30).bg(ui::rgb(0x808080)).tooltip([&, builder](ui::Window& w, ui::App& app) {
            ++built;
            return builder(w, app);
        }));
    });
    h.draw();
    ui::AnyElement a = builder(*h.window, h.app), b = builder(*h.window, h.app);
    EXPECT_NE(a.get(), b.get());
    h.window->mouse_move({20, 15});
    h.draw();
    // The toolkit shows a tooltip after a delay of its own, so the clock moves in steps of 0.2 for
    // up to 20 rounds, stopping at the first build.
    for (int i = 0; i < 20 && built == 0; ++i) {
        h.advance(0.2);
        h.app.foreground().run_ready();
        h.draw();
    }
    EXPECT_GE(built, 1);
}

}  // namespace
}  // namespace tip
