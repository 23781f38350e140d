// Goldens of the settings modal on the Qt host: every page in light and dark, the General and
// Keyboard pages in Japanese, a text row in edit mode, the Sound page without an output device,
// the Game View page with a CLI whose settings file cannot be read,
// and the Bees page with a custom OpenAI Chat provider whose Delete is armed. Temporary data and
// Claude Code folders; reduced motion, so the modal stands at its last frame.
#include <gtest/gtest.h>

#include <optional>

#include "app/prefs/bees_page.hpp"
#include "app/prefs/sheet.hpp"
#include "app/prefs/tests/support/no_output_device.hpp"
#include "app/prefs/view.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/update/update.hpp"
#include "hive/keys.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/tests/support/spin.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace prefs {
namespace {

// The window and the offscreen render both take this size, so the scene laid out by the one fills
// the picture made by the other.
constexpr ui::Size kSize{1100, 760};

// The window's page under the modal.
struct Root : ui::View<Root> {
    // Empty until the test has drawn a first frame and resolved light or dark; until then render()
    // gives the bare background. The test then stores the modal here and calls notify() so that
    // the window draws it.
    std::optional<ui::Entity<Preferences>> prefs;
    ui::AnyElement render(ui::Window&, ui::Context<Root>&) {
        auto root = ui::div().id("root").size_full().bg(shell::theme_color(0));
        root.style().text = shell::ui_text_style();
        root.style().text.size = shell::current_appearance().ui_font.size * 0.875f;
        root.style().text.color = shell::theme_color(4);
        if (prefs) root.child(ui::view(*prefs));
        return root;
    }
};

// What a case prepares beyond page, look and language. Some values act at several points of
// ThePage: CustomArmed writes a provider and its key before the app exists, arms Delete on the
// built view, and scrolls down before the picture.
enum class Extra { None, Editing, CustomArmed, NoDevice, UnreadableCli };

// The name is both the golden's name and the test's name suffix, so it must be unique and hold
// nothing but letters, digits and underscores. The page number is assigned straight to
// Preferences::page, and language goes to set_language().
struct Case {
    const char* name;
    std::uint8_t page;
    const char* appearance;
    std::uint8_t language;
    Extra extra;
};

using ui::qt::spin_until;

class PrefsGolden : public ::testing::TestWithParam<Case> {};

// Settings, provider files and environment come first, then the app and its window, then the modal
// with its page state set directly instead of by clicks. The resulting scene is rendered a second
// time by the shared offscreen renderer, and that picture is compared with the golden.
TEST_P(PrefsGolden, ThePage) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    // These variables have to be in place before reload_settings() and before the app is built.
    // They are named locals, so they hold until the test ends; an unnamed temporary would be gone
    // at the end of its own statement.
    nbtest::ScopedEnv appearance("BEES_APPEARANCE", c.appearance);
    nbtest::ScopedEnv xdg("XDG_CONFIG_HOME", (env.root() / "xdg").string());
    nbtest::ScopedEnv claude("CLAUDE_CONFIG_DIR", (env.root() / "claude").string());
    // Nothing in this test creates this folder, so a PATH search finds no program that happens to
    // be installed on the machine.
    nbtest::ScopedEnv path("PATH", (env.root() / "nothing").string());
    shell::reload_settings();
    shell::set_language(c.language);
    // The provider's id is the link between three writes: the entry in the list, config.active and
    // the stored key all say "custom-1". Changing one means changing all of them.
    if (c.extra == Extra::CustomArmed) {
        hive::Config config = hive::load_config();
        hive::Provider p;
        p.id = "custom-1";
        p.name = "Custom 1";
        p.wire = hive::Wire::OpenaiChat;
        p.base_url = "https://gateway.example/v1";
        p.model = "model-one";
        config.providers.push_back(p);
        config.active = "custom-1";
        ASSERT_TRUE(hive::write_config(config));
        ASSERT_TRUE(hive::write_key("custom-1", "sk-golden-0123456789abcdefghij"));
    }

    // Claude Code installed, its settings file no JSON: the row says why it cannot be read, the
    // path from "~" (the home folder is the temporary one).
    std::optional<nbtest::ScopedEnv> claude_home;
    // The JSON stops after the colon, so parsing fails although the file exists and opens. The
    // override sits in an optional declared outside this block, because it must outlive the block
    // and last through the drawing. Being declared after the first CLAUDE_CONFIG_DIR override, it
    // is also undone before it.
    if (c.extra == Extra::UnreadableCli) {
        claude_home.emplace("CLAUDE_CONFIG_DIR", (env.home() / ".claude").string());
        nbtest::write_text(env.home() / ".claude" / "settings.json", "{ \"model\": ");
    }
    // Declared ahead of the app, so it is in force while the app and the modal are built and is
    // destroyed after them.
    std::optional<testing::NoOutputDevice> no_device;
    if (c.extra == Extra::NoDevice) no_device.emplace();
    ui::App app(base::system_clock(), 0, shell::program_assets());
    shell::set_reduced_motion(app, true);
    auto root = app.insert_entity(Root{});
    ui::qt::WindowOptions o;
    o.title = "settings";
    o.size = kSize;
    auto tw = std::make_unique<ui::qt::ToolkitWindow>(app, root, o);
    tw->show();
    // The wait turns the event loop until the window has drawn once; the steps below work on a
    // window that is already live.
    ASSERT_TRUE(spin_until([&] { return tw->host().frames_drawn() > 0; }));
    ui::Window& w = tw->window();
    // This comes before the modal is created, so that the modal is built and drawn with the case's
    // colours rather than with those left by an earlier test.
    shell::resolve_dark_mode(w.appearance());
    auto view = app.new_entity<Preferences>([&](ui::Context<Preferences>&) { return new_preferences(0.36f, app); });
    root.update(app, [&](Root& r, ui::Context<Root>& cx) {
        r.prefs = view;
        cx.notify();
    });
    // The page is chosen after the CLI results are taken in, and notify() comes last so that one
    // redraw covers all the changes.
    view.update(app, [&](Preferences& v, ui::Context<Preferences>& cx) {
        take_clis(v, probe_clis());  // what the pool would bring, before the picture is taken
        v.page = c.page;
        if (c.extra == Extra::CustomArmed) v.delete_armed = true;
        if (c.extra == Extra::Editing)
            workspace::start_field_edit(v, workspace::PrefField::of(workspace::PrefFieldKind::UiFont), "Maple Mono CN", false, w, cx);
        cx.notify();
    });
    // Lays out the chosen page, so the wheel event below meets the modal and not the bare root of
    // the first frame.
    w.draw();
    // The armed Delete and the gateway note are at the page's end, and so are the Listen chips
    // drawn off.
    if (c.extra == Extra::CustomArmed || c.extra == Extra::NoDevice) {
        // The wheel turns over a point inside the 1100 by 760 window. 3000 px is almost four
        // window heights, so the distance need not be adjusted when the page grows a little.
        w.scroll_wheel({600, 400}, ui::ScrollDelta::pixels({0, -3000}));
        w.draw();
    }
    // With this size the point is {2, 758}, the bottom left corner.
    w.mouse_move({2, kSize.height - 2});  // nothing hovered
    w.draw();
    w.draw();
    auto& offscreen = ui::test::offscreen();
    // The renderer is shared between tests, while the sprites belong to this test's window. The
    // source is therefore lent for one render and set back to null before the ASSERT below, which
    // would leave the function at once on a failed render.
    offscreen.renderer().set_sprite_source(&tw->sprites());
    auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(ui::test::matches_golden(*px, c.name, 3, 60, "app/launch/tests/golden"));
    // Language and dark mode are set without an app, so they outlast this one; both are put back
    // for the tests that run later in the same process. The variable is switched to light first,
    // so the case's own value, perhaps dark, is no longer set when the mode is resolved.
    shell::set_language(0);
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

// A new row needs a golden of the same name. For example, prefs_general_ja_dark opens General with
// BEES_APPEARANCE=dark and language 2, and is compared with the golden prefs_general_ja_dark.
const Case kCases[] = {
    {"prefs_general_light", General, "light", 0, Extra::None},
    {"prefs_general_dark", General, "dark", 0, Extra::None},
    {"prefs_general_ja_light", General, "light", 2, Extra::None},
    {"prefs_general_ja_dark", General, "dark", 2, Extra::None},
    {"prefs_appearance_light", Appearance, "light", 0, Extra::None},
    {"prefs_appearance_dark", Appearance, "dark", 0, Extra::None},
    {"prefs_appearance_editing_light", Appearance, "light", 0, Extra::Editing},
    {"prefs_terminal_light", Terminal, "light", 0, Extra::None},
    {"prefs_terminal_dark", Terminal, "dark", 0, Extra::None},
    {"prefs_game_light", GameView, "light", 0, Extra::None},
    {"prefs_game_dark", GameView, "dark", 0, Extra::None},
    {"prefs_game_unreadable_light", GameView, "light", 0, Extra::UnreadableCli},
    {"prefs_game_unreadable_dark", GameView, "dark", 0, Extra::UnreadableCli},
    {"prefs_sound_light", Sound, "light", 0, Extra::None},
    {"prefs_sound_dark", Sound, "dark", 0, Extra::None},
    {"prefs_sound_no_device_light", Sound, "light", 0, Extra::NoDevice},
    {"prefs_sound_no_device_dark", Sound, "dark", 0, Extra::NoDevice},
    {"prefs_bees_light", Bees, "light", 0, Extra::None},
    {"prefs_bees_dark", Bees, "dark", 0, Extra::None},
    {"prefs_bees_custom_light", Bees, "light", 0, Extra::CustomArmed},
    {"prefs_bees_custom_dark", Bees, "dark", 0, Extra::CustomArmed},
    {"prefs_account_light", Account, "light", 0, Extra::None},
    {"prefs_account_dark", Account, "dark", 0, Extra::None},
    {"prefs_keyboard_light", Keyboard, "light", 0, Extra::None},
    {"prefs_keyboard_dark", Keyboard, "dark", 0, Extra::None},
    {"prefs_keyboard_ja_light", Keyboard, "light", 2, Extra::None},
    {"prefs_about_light", About, "light", 0, Extra::None},
    {"prefs_about_dark", About, "dark", 0, Extra::None},
};
// Names the tests after their case, such as Pages/PrefsGolden.ThePage/prefs_about_dark, so one
// page can be picked with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Pages, PrefsGolden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// Gives the free function settings_rows_sheet() a view type, which the window needs for its root.
struct RowsSheet : ui::View<RowsSheet> {
    ui::AnyElement render(ui::Window& w, ui::Context<RowsSheet>& cx) { return settings_rows_sheet(w, cx); }
};

class RowsGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(RowsGolden, TheSettingsRowsSheet) {
    const std::string theme = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv appearance("BEES_APPEARANCE", theme);
    nbtest::ScopedEnv xdg("XDG_CONFIG_HOME", (env.root() / "xdg").string());
    shell::reload_settings();
    ui::App app(base::system_clock(), 0, shell::program_assets());
    shell::set_reduced_motion(app, true);
    ui::qt::WindowOptions o;
    o.title = "rows";
    o.size = kRowsSheetSize;
    auto tw = std::make_unique<ui::qt::ToolkitWindow>(app, app.insert_entity(RowsSheet{}), o);
    tw->show();
    ASSERT_TRUE(spin_until([&] { return tw->host().frames_drawn() > 0; }));
    ui::Window& w = tw->window();
    shell::resolve_dark_mode(w.appearance());
    // The first frame was drawn before the mode was resolved, so the whole window is marked for
    // redrawing; otherwise parts could keep the earlier colours.
    w.refresh_all();
    w.draw();
    auto& offscreen = ui::test::offscreen();
    offscreen.renderer().set_sprite_source(&tw->sprites());
    auto px = offscreen.render(w.scene(), kRowsSheetSize, 1, {0, 0, 0, 1});
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    // The theme is held as a std::string so that this joins text: "dark" gives prefs_rows_dark.
    EXPECT_TRUE(ui::test::matches_golden(*px, "prefs_rows_" + theme, 3, 60, "app/launch/tests/golden"));
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}
// Without a name function these tests are numbered: /0 is light and /1 is dark.
INSTANTIATE_TEST_SUITE_P(Themes, RowsGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace prefs
