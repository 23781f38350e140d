/*
 * Checks the theme's colours, shadows and fonts as the rest of the app asks for them.
 * resolve_dark_mode works out one process-wide light or dark flag, and the colour, shadow, prompt
 * and menu functions read it, so a test sets the environment variable, resolves and then asks.
 * Fonts depend on the published settings record instead, which the tests set through
 * write_setting.
 */
#include <gtest/gtest.h>

#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace shell {
namespace {
using Appearance = ui::Window::Appearance;

// The expected hue, saturation and lightness are rounded to four decimals, hence the wider
// tolerance for them than for alpha.
void expect_near(ui::Hsla c, float h, float s, float l, float a) {
    EXPECT_NEAR(c.h, h, 1e-4);
    EXPECT_NEAR(c.s, s, 1e-4);
    EXPECT_NEAR(c.l, l, 1e-4);
    EXPECT_NEAR(c.a, a, 1e-6);
}

// Puts the flag back to light by way of the environment variable, since that outranks any setting
// a test has published. Tests declare it first, so it is destroyed last, after their own override
// of the variable is gone.
struct DarkGuard {
    ~DarkGuard() {
        nbtest::ScopedEnv none("BEES_APPEARANCE", "light");
        resolve_dark_mode(Appearance::Light);
    }
};

TEST(Theme, DarkModeFollowsTheEnvironmentThenTheSettingThenTheWindow) {
    DarkGuard guard;
    struct Case {
        const char* env;  // nullptr: unset
        const char* mode;  // theme.mode in settings.json, nullptr: none
        Appearance window;
        bool dark;
    };
    // The variable counts when it is exactly "dark" or "light"; otherwise the setting decides, and
    // the window does so when the setting is missing or "system". The first two rows have the
    // variable contradict the setting, to show which one wins.
    const Case cases[] = {
        {"dark", "light", Appearance::Light, true},
        {"light", "dark", Appearance::Dark, false},
        {"Dark", "light", Appearance::Dark, false},  // not exactly "dark": the setting decides
        {"", nullptr, Appearance::Dark, true},
        {nullptr, nullptr, Appearance::Dark, true},
        {nullptr, nullptr, Appearance::Light, false},
        {nullptr, "dark", Appearance::Light, true},
        {nullptr, "system", Appearance::Light, false},
    };
    for (const Case& c : cases) {
        nbtest::TempEnv env;
        nbtest::ScopedEnv forced("BEES_APPEARANCE", c.env ? std::optional<std::string>(c.env) : std::nullopt);
        std::optional<std::string> error;
        ui::App app;
        // The write below runs even for a row without a mode, where it removes the key. The
        // published record is process-wide and would otherwise still hold the mode of the row
        // before.
        const std::string_view path[] = {"theme", "mode"};
        // Publishes the settings record this case reads (and resolves once, with a light window).
        write_setting(error, path, c.mode ? std::optional<base::Json>(base::Json(c.mode)) : std::nullopt, Appearance::Light, app);
        ASSERT_FALSE(error);
        resolve_dark_mode(c.window);
        EXPECT_EQ(dark_mode(), c.dark) << (c.env ? c.env : "-") << " " << (c.mode ? c.mode : "-");
        // The return value tells whether the flag changed, so repeating the call gives false.
        EXPECT_FALSE(resolve_dark_mode(c.window));  // the same inputs change nothing
    }
}

TEST(Theme, TokensAndShadowsConvertAsTheThemeSays) {
    DarkGuard guard;
    {
        nbtest::ScopedEnv forced("BEES_APPEARANCE", "light");
        resolve_dark_mode(Appearance::Light);
        expect_near(theme_color(0), 0.0972f, 0.4f, 0.9412f, 1);
        EXPECT_NEAR(theme_color_into(57, 0.5f).a, 0.37f, 1e-6);
        // Level 8 has no shadow in the light theme but a single inset one in the dark theme, as
        // checked further down.
        EXPECT_TRUE(theme_shadows(8).empty());
        const auto level1 = theme_shadows(1);
        ASSERT_EQ(level1.size(), 3u);
        EXPECT_TRUE(level1[2].inset);
        EXPECT_EQ(level1[2].offset.y, -1);
        EXPECT_NEAR(level1[0].color.a, 0.08f, 1e-6);
        const auto level3 = theme_shadows(3);
        ASSERT_EQ(level3.size(), 5u);
        EXPECT_EQ(level3[4].spread, -8);
        EXPECT_EQ(level3[4].blur, 32);
    }
    nbtest::ScopedEnv forced("BEES_APPEARANCE", "dark");
    resolve_dark_mode(Appearance::Light);
    expect_near(theme_color(22), 0.0952f, 0.3333f, 0.9588f, 0.07f);
    expect_near(theme_color(35), hsla_of_rgb(0xf8ba3f, 1).h, hsla_of_rgb(0xf8ba3f, 1).s, hsla_of_rgb(0xf8ba3f, 1).l, 1);
    ASSERT_EQ(theme_shadows(8).size(), 1u);
    EXPECT_TRUE(theme_shadows(8)[0].inset);
    // Greys have no hue or saturation; pure colours land on their sixth of the turn.
    expect_near(hsla_of_rgb(0x808080, 1), 0, 0, 128.0f / 255, 1);
    // Hue is a fraction of a full turn: green at 120 of 360 degrees is 1/3, magenta at 300 degrees
    // is 5/6.
    expect_near(hsla_of_rgb(0x00ff00, 1), 1.0f / 3, 1, 0.5f, 1);
    expect_near(hsla_of_rgb(0xff00ff, 1), 5.0f / 6, 1, 0.5f, 1);
    expect_near(hsla_of_rgb(0xffffff, 1), 0, 0, 1, 1);
}

TEST(Theme, BlendsLayColoursOverTheirBase) {
    DarkGuard guard;
    nbtest::ScopedEnv forced("BEES_APPEARANCE", "light");
    resolve_dark_mode(Appearance::Light);
    const ui::Hsla base = hsla_of_rgb(0x3a81d7, 0.8f), top = hsla_of_rgb(0xdc2627, 1);
    // A fully transparent top layer has to leave the base as it was, including its alpha of 0.8.
    // The channels are compared with a tolerance because they go through a colour conversion.
    const ui::Hsla none = composite_over(base, top.with_alpha(0));
    EXPECT_NEAR(none.to_rgba().r, base.to_rgba().r, 1e-5);
    EXPECT_NEAR(none.a, 0.8f, 1e-6);
    EXPECT_EQ(composite_over(base, top).to_rgba().r, top.to_rgba().r);
    // With both layers transparent the combined alpha is 0, and the usual formula would divide by
    // it. The expected answer is the top colour unchanged.
    EXPECT_EQ(composite_over(base.with_alpha(0), top.with_alpha(0)), top.with_alpha(0));
    const ui::Hsla lane = blend_with_page(theme_color(48));
    // Blending with the page gives an opaque colour, whatever alpha the token has.
    EXPECT_EQ(lane.a, 1);
    // 40 % of the lane colour over the page with its panel tint: each channel between the two.
    const ui::Rgba l = lane.to_rgba(), c = theme_color(48).to_rgba();
    EXPECT_GT(l.r, c.r);
    EXPECT_LT(l.r, 1.0f);
}

TEST(Theme, FontsComeFromTheAppearanceWithTheirFallbacks) {
    nbtest::TempEnv env;
    std::optional<std::string> error;
    ui::App app;
    const std::string_view weight[] = {"terminal", "font_weight"};
    write_setting(error, weight, base::Json(300), Appearance::Light, app);
    const std::string_view features[] = {"ui_font_features"};
    // This second write goes to the same file and keeps the weight from the first, which the
    // buffer font check below relies on.
    write_setting(error, features, base::Json::object({{"ss1", 1}, {"liga", false}}), Appearance::Light, app);
    ASSERT_FALSE(error);
    const ui::Font ui = ui_font();
    EXPECT_EQ(ui.family, "Maple Mono CN");
    EXPECT_EQ(ui.weight, 600);
    ASSERT_EQ(ui.features.size(), 2u);
    EXPECT_EQ(ui.features[0].tag, (std::array<char, 4>{'s', 's', '1', ' '}));  // padded as OpenType tags are
    // The setting false arrives as the value 0, which switches the feature off.
    EXPECT_EQ(ui.features[1].value, 0u);
    EXPECT_EQ(ui.fallbacks, *font_fallbacks());
    // The weight from the settings holds for regular text; asking for bold gives 700 in its place.
    EXPECT_EQ(buffer_font().weight, 300);
    EXPECT_EQ(buffer_font(true).weight, 700);
    EXPECT_EQ(buffer_font(false, ui::FontStyle::Italic).style, ui::FontStyle::Italic);
}

TEST(Theme, PromptsFollowTheTheme) {
    DarkGuard guard;
    {
        nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
        resolve_dark_mode(Appearance::Light);
        // In the light theme the card has the same colour as the toolkit's own default prompt.
        EXPECT_EQ(prompt_look().card, ui::default_prompt_look().card);
    }
    nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
    resolve_dark_mode(Appearance::Dark);
    const ui::PromptLook look = prompt_look();
    EXPECT_EQ(look.card, theme_color(2));
    EXPECT_EQ(look.text, theme_color(4));
    // A dark card with light text.
    EXPECT_LT(look.card.l, 0.2f);
    EXPECT_GT(look.text.l, 0.9f);
    // Muted text must stay readable too: its lightness, on a scale from 0 to 1, lies at least 0.4
    // above the card's.
    EXPECT_GT(look.muted.l, look.card.l + 0.4f);
}

// The menu bar and its menus are drawn by us in these colours, asked at every render.
TEST(Theme, MenusFollowTheTheme) {
    DarkGuard guard;
    // Both modes run in one test, so colours remembered from the light round would fail in the
    // dark one.
    for (const bool dark : {false, true}) {
        nbtest::ScopedEnv env("BEES_APPEARANCE", dark ? "dark" : "light");
        resolve_dark_mode(dark ? Appearance::Dark : Appearance::Light);
        const ui::MenuBarColors c = menu_colors();
        // Adds the mode to a failure message, since both rounds share the same checks.
        SCOPED_TRACE(dark ? "dark" : "light");
        EXPECT_EQ(c.bar, theme_color(2));
        EXPECT_EQ(c.text, theme_color(4));
        if (dark) {
            EXPECT_LT(c.bar.l, 0.2f);
            EXPECT_GT(c.text.l, 0.8f);
        } else {
            EXPECT_GT(c.bar.l, 0.8f);
            EXPECT_LT(c.text.l, 0.2f);
        }
    }
}

}  // namespace
}  // namespace shell
