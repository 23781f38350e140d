// The settings modal on the real workspace in a headless window: real settings.json, state.json
// and config.json in a temporary data directory, a fake clock for the transition.
#include <limits>

#include "app/workspace/preferences.hpp"
#include "app/prefs/controls.hpp"
#include "app/prefs/fields.hpp"
#include "app/prefs/page_parts.hpp"
#include "app/prefs/tests/support/prefs_fixture.hpp"

namespace prefs {
namespace {

namespace fs = std::filesystem;
using workspace::PrefField;
using workspace::PrefFieldKind;

TEST_F(PrefsTest, OpensOnGeneralFocusedAndClosesOnceAfterTheTransition) {
    open();
    ASSERT_TRUE(shown());
    EXPECT_EQ(view().page, General);
    EXPECT_TRUE(has("preferences"));
    EXPECT_TRUE(window->focused() == view().focus.id());
    // 70 ms is half of the 0.14 s transition, so the close below starts from progress 0.5 and runs
    // back from there.
    later(70);
    click("pref-close");
    EXPECT_NEAR(view().transition.progress, 0.5f, 1e-3);
    later(69);  // closing from 0.5 takes 0.07 s, not 0.14 s
    ASSERT_TRUE(shown());
    // 69 + 2 = 71 ms is just past the 70 ms the close needs. The 16 ms step after it gives the
    // workspace a further frame in which to drop the modal.
    later(2);
    later(16);
    EXPECT_FALSE(shown());
    EXPECT_EQ(recorder.read(app).closed, 1);
    // One more frame after the modal is gone must not report the close a second time.
    later(16);
    EXPECT_EQ(recorder.read(app).closed, 1);
}

TEST_F(PrefsTest, ReducedMotionShowsAtOnceAndGoesAtTheFirstFrameAfterAClose) {
    shell::set_reduced_motion(app, true);
    open();
    // This strong handle keeps the view alive after the workspace has let go of it, so that it can
    // be rendered again below.
    auto kept = handle();
    EXPECT_TRUE(has("pref-close"));
    key("escape");
    EXPECT_FALSE(has("pref-close"));
    draw();
    EXPECT_FALSE(shown());
    EXPECT_EQ(recorder.read(app).closed, 1);
    // Rendering the closed view again queues nothing more.
    kept.update(app, [](Preferences&, ui::Context<Preferences>& cx) { cx.notify(); });
    // A second window hosts the closed view and draws it twice. The close count must stay at 1, so
    // reporting the close has to be tied to the change of state and not to a render.
    ui::Window other{app, ui::WindowOptions{{200, 200}}, ui::AnyView(kept)};
    other.draw();
    other.draw();
    app.foreground().run_until_idle();
    EXPECT_EQ(recorder.read(app).closed, 1);
    shell::set_reduced_motion(app, false);
}

TEST_F(PrefsTest, EveryPageScrollsBelowTheCloseButton) {
    // Without motion the modal stands at its final place at once, so the bounds measured below are
    // not those of a frame in mid-transition.
    shell::set_reduced_motion(app, true);
    open();
    for (std::uint8_t page = 0; page < kPageCount; ++page) {
        go(page);
        auto body = window->element_bounds(ui::ElementId("pref-body", page));
        ASSERT_TRUE(body) << int(page);
        // The wheel event goes to the middle of the body, with a distance large enough to reach
        // the end of a long page. The bounds are measured again after the draw, since the old ones
        // predate the scroll.
        window->scroll_wheel({body->origin.x + body->size.width / 2, body->origin.y + body->size.height / 2},
                             ui::ScrollDelta::pixels({0, -3000}));
        draw();
        body = window->element_bounds(ui::ElementId("pref-body", page));
        auto close = window->element_bounds("pref-close");
        ASSERT_TRUE(body && close) << int(page);
        EXPECT_GE(body->origin.y, close->origin.y + close->size.height) << int(page);
    }
    shell::set_reduced_motion(app, false);
}

TEST_F(PrefsTest, KeysWalkThePagesRoundAndStopWhileEditingOrClosing) {
    open();
    later(200);
    key("down");
    key("down");
    EXPECT_EQ(view().page, Terminal);
    // About is the last page and General the first, so one step down from here wraps round, and
    // one step up wraps back.
    go(About);
    key("down");
    EXPECT_EQ(view().page, General);
    key("up");
    EXPECT_EQ(view().page, About);
    key("tab");
    EXPECT_EQ(view().page, General);
    key("shift-tab");
    EXPECT_EQ(view().page, About);
    // While a field is edited the keys belong to it.
    go(Appearance);
    click(ui::ElementId("pref-edit-UiFont", 0));
    ASSERT_TRUE(view().editing);
    window->key_down(*ui::Keystroke::parse("down"));
    window->key_down(*ui::Keystroke::parse("tab"));
    EXPECT_EQ(view().page, Appearance);
    // A navigation click drops the edit and the red line.
    edit([](Preferences& v, ui::Context<Preferences>&) { v.settings_error = "Could not save settings.json: x"; });
    ASSERT_TRUE(view().editing);
    click(ui::ElementId("pref-nav", 4));
    EXPECT_EQ(view().page, Sound);
    EXPECT_FALSE(view().editing);
    EXPECT_FALSE(view().settings_error);
    // Closing: keys do nothing, a second OpenSettings only focuses.
    key("escape");
    key("down");
    EXPECT_EQ(view().page, Sound);
    // The action arrives while the modal is closing. It must not turn the transition round, so the
    // modal is still gone 200 ms later.
    window->dispatch_action(shell::actions::workspace::OpenSettings{});
    draw();
    later(200);
    EXPECT_FALSE(shown());
}

TEST_F(PrefsTest, CtrlCommaOpensTheSettingsWithNothingFocused) {
    // With no focused element the key press has no focus path to follow, and the binding must
    // still reach the workspace.
    window->blur();
    draw();
    ASSERT_FALSE(window->focused().has_value());
    key("ctrl-,");
    EXPECT_TRUE(shown());
}

TEST_F(PrefsTest, OpenSettingsWhileOpenKeepsThePage) {
    open();
    later(200);
    go(Keyboard);
    const auto before = handle();
    ws.update(app, [&](workspace::Workspace& w, ui::Context<workspace::Workspace>& cx) { open_preferences(w, *window, cx); });
    draw();
    // The same handle means the open view was kept. A new view would start on General and lose the
    // page.
    EXPECT_EQ(handle(), before);
    EXPECT_EQ(view().page, Keyboard);
}

TEST_F(PrefsTest, APressOnTheCardStaysAndOneOnTheScrimCloses) {
    open();
    later(200);
    auto card = window->element_bounds("preferences");
    ASSERT_TRUE(card);
    // Three pixels in from the bottom left corner there is no control, only the card itself. The
    // press must stop there and not fall through to the scrim behind it.
    window->click({card->origin.x + 3, card->origin.y + card->size.height - 3});  // the card's padding
    later(200);
    ASSERT_TRUE(shown());
    // A modal that is on its way out could still be shown, so the direction is checked as well.
    EXPECT_TRUE(view().transition.forward);
    window->click({5, 500});
    later(200);
    EXPECT_FALSE(shown());
}

TEST_F(PrefsTest, SizeSteppersWriteFloatsWithinTenToThirtyTwo) {
    struct Case {
        double size;
        bool down, up;
        std::optional<double> down_to, up_to;
    };
    // An empty target means the chip is disabled. Sizes outside the range can only move back
    // towards it: 9 steps up to 10 and 33 steps down to 32. Halves survive a step, so 17.5 becomes
    // 16.5 or 18.5.
    const Case cases[] = {{9, false, true, {}, 10},  {10, false, true, {}, 11},     {17, true, true, 16, 18},
                          {17.5, true, true, 16.5, 18.5}, {32, true, false, 31, {}}, {33, true, false, 32, {}}};
    open();
    later(200);
    go(Appearance);
    for (const Case& c : cases) {
        // Side 0 is the smaller chip and side 1 the larger one. The size is written again for each
        // side, because the first click may have changed it.
        for (int side = 0; side < 2; ++side) {
            std::optional<std::string> error;
            const std::string_view path[] = {"ui_font_size"};
            // Writing through the shell goes round the steppers' limits, which is how 9 and 33 get
            // into the file.
            shell::write_setting(error, path, base::Json(c.size), ui::Window::Appearance::Light, app);
            ASSERT_FALSE(error);
            draw();
            click(ui::ElementId("pref-ui-size", side));
            const double now = settings()->at("ui_font_size").get<double>();
            const std::optional<double>& want = side == 0 ? c.down_to : c.up_to;
            if (want) EXPECT_EQ(now, *want) << c.size << " side " << side;
            else EXPECT_EQ(now, c.size) << c.size << " side " << side << " is disabled";
        }
    }
    std::optional<std::string> error;
    const std::string_view path[] = {"ui_font_size"};
    shell::write_setting(error, path, base::Json(17.0), ui::Window::Appearance::Light, app);
    draw();
    click(ui::ElementId("pref-ui-size", 1));
    // The raw text is searched because a parsed 18 and 18.0 compare equal as doubles. Only the
    // text shows that the number is still written as a float.
    EXPECT_NE(nbtest::read_text(shell::settings_path()).find("\"ui_font_size\": 18.0"), std::string::npos);
    EXPECT_EQ(shell::current_appearance().ui_font.size, 18);
}

TEST(PrefControls, LevelsShowPercentsAndStepOnTenths) {
    struct Case {
        float level;
        std::int32_t percent;
        float down, up;
    };
    // A step goes to the neighbouring tenth instead of adding 0.1: 0.95 goes down to 0.9, not
    // 0.85, and up to 1.0, not 1.05. The up step stops at 1.0, while the down step has no floor of
    // its own and gives -0.1 from zero.
    const Case cases[] = {{0.0f, 0, -0.1f, 0.1f}, {0.1f, 10, 0.0f, 0.2f},  {0.6f, 60, 0.5f, 0.7f},
                          {0.9f, 90, 0.8f, 1.0f}, {0.95f, 95, 0.9f, 1.0f}, {0.994f, 99, 0.9f, 1.0f},
                          {1.0f, 100, 0.9f, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(level_percent(c.level), c.percent) << c.level;
        EXPECT_FLOAT_EQ(level_step_down(c.level), c.down) << c.level;
        EXPECT_FLOAT_EQ(level_step_up(c.level), c.up) << c.level;
    }
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so these cases
    // need defined answers: zero for NaN and the largest int32 for a huge level.
    EXPECT_EQ(level_percent(std::nanf("")), 0);
    EXPECT_EQ(level_percent(1e30f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(size_text(17.0f), "17");
    EXPECT_EQ(size_text(17.5f), "17.5");
}

TEST_F(PrefsTest, AClickAfterTheModalClosedDoesNothing) {
    open();
    later(200);
    go(Appearance);
    // A weak handle does not keep the view alive, so a failed upgrade later proves that nothing
    // else holds it either.
    const auto weak = handle().downgrade();
    Action up = [&] {
        Action a;
        // The writer is built while the view is alive and holds it weakly, like a click handler
        // that outlives its modal.
        edit([&](Preferences&, ui::Context<Preferences>& cx) { a = setting_writer(cx.weak_entity(), {"ui_font_size"}, base::Json(20.0)); });
        return a;
    }();
    key("escape");
    later(200);
    draw();  // the workspace's next frame lets go of the view
    ASSERT_FALSE(shown());
    ASSERT_FALSE(weak.upgrade());
    up(*window, app);
    // No settings file exists, so the late call neither crashed nor saved the size behind the
    // closed modal.
    EXPECT_FALSE(settings());
}

TEST_F(PrefsTest, GeneralPageStoresLanguageStartupAndTab) {
    open();
    later(200);
    // No stored language means the System choice, which is chip 0. The chips after it are
    // therefore one ahead of the language index: chip 3 selects language 2.
    EXPECT_EQ(shell::current_prefs(app).lang, std::nullopt);
    // The row's hint says, in each language, that the menus keep the launch's language.
    EXPECT_NE(language_hint_text().find("menus change at the next launch"), std::string_view::npos);
    click(ui::ElementId("pref-language", 3));  // 日本語
    EXPECT_EQ(shell::language(), 2);
    EXPECT_EQ(state().prefs.lang, "ja");
    EXPECT_EQ(std::string(pref_pages()[0].label()), "一般");
    EXPECT_NE(language_hint_text().find("メニューは次回の起動から"), std::string_view::npos);
    click(ui::ElementId("pref-language", 2));  // 简体中文
    EXPECT_NE(language_hint_text().find("菜单在下次启动时切换"), std::string_view::npos);
    click(ui::ElementId("pref-language", 1));
    EXPECT_EQ(shell::language(), 0);
    click(ui::ElementId("pref-language", 0));  // System: no host, so English
    // Going back to System removes the stored choice instead of saving the language it resolved
    // to.
    EXPECT_EQ(state().prefs.lang, std::nullopt);
    click(ui::ElementId("pref-restore", 0));
    EXPECT_FALSE(state().prefs.restore_project);
    click(ui::ElementId("pref-start-tab", 4));  // Git
    EXPECT_EQ(state().prefs.start_tab, shell::Tab::Git);
    // Chip 0 likewise stores no tab at all, not the first tab.
    click(ui::ElementId("pref-start-tab", 0));
    EXPECT_EQ(state().prefs.start_tab, std::nullopt);
}

TEST_F(PrefsTest, AppearanceWritesThemeAndLineHeightAndReportsABrokenFile) {
    open();
    later(200);
    go(Appearance);
    click(ui::ElementId("pref-theme", 2));
    EXPECT_EQ(settings()->at("theme").dump(), R"({"mode":"dark"})");
    EXPECT_TRUE(shell::dark_mode());
    // A custom line height is replaced by a chip's word.
    std::optional<std::string> error;
    const std::string_view path[] = {"terminal", "line_height"};
    // The custom form is an object where the chips write a plain word, so the click has to replace
    // the whole value and not merge into it.
    shell::write_setting(error, path, base::Json{{"custom", 1.5}}, ui::Window::Appearance::Light, app);
    draw();
    click(ui::ElementId("pref-line-height", 1));
    EXPECT_EQ(settings()->at("terminal").at("line_height"), "standard");
    EXPECT_FLOAT_EQ(shell::current_appearance().line_height, 1.3f);
    // A broken settings.json is refused and left as it is; the red line says so.
    nbtest::write_text(shell::settings_path(), "{\"theme\": ");
    click(ui::ElementId("pref-theme", 1));
    ASSERT_TRUE(view().settings_error);
    EXPECT_TRUE(view().settings_error->starts_with("Could not save settings.json: ")) << *view().settings_error;
    EXPECT_EQ(nbtest::read_text(shell::settings_path()), "{\"theme\": ");
    // Light was asked for, but the save failed, so the running theme stays dark and agrees with
    // what was last stored.
    EXPECT_TRUE(shell::dark_mode());
    go(Terminal);
    EXPECT_FALSE(view().settings_error);
    // The dark mode state is read and set without an app, so it outlives this test and is put back
    // to light for the next one.
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

TEST_F(PrefsTest, AFolderWhereSettingsGoShowsTheRedLineAndKeepsTheTheme) {
    // A directory at the file's path makes the save fail in the file system, unlike the broken
    // JSON of the test above, which fails in parsing.
    fs::create_directories(shell::settings_path());
    open();
    later(200);
    go(Appearance);
    click(ui::ElementId("pref-theme", 2));
    ASSERT_TRUE(view().settings_error);
    // The mode in memory is still System, so a failed save must not leave the chosen theme
    // applied.
    EXPECT_EQ(shell::current_appearance().theme_mode, shell::ThemeMode::System);
}

TEST_F(PrefsTest, TerminalPageSetsCardWidthAndCardStart) {
    // The width is set on the workspace before the modal opens, to show that the page starts from
    // the live card and not from a default.
    ws.update(app, [](workspace::Workspace& w, ui::Context<workspace::Workspace>&) { w.card.w = 0.4f; });
    open();
    later(200);
    go(Terminal);
    EXPECT_EQ(view().card_width, 0.4f);
    click(ui::ElementId("pref-card-width", 2));
    // One click has to reach four places: the view, the workspace's card, state.json and the event
    // its listeners get. The recorder must hold exactly one width, so the change is announced
    // once.
    EXPECT_EQ(view().card_width, 0.5f);
    EXPECT_EQ(ws.read(app).card.w, 0.5f);
    EXPECT_EQ(state().card.w, 0.5f);
    EXPECT_EQ(recorder.read(app).widths, std::vector<float>{0.5f});
    click(ui::ElementId("pref-card-start", 2));
    EXPECT_EQ(state().prefs.card_start, shell::CardStart::Folded);
}

TEST_F(PrefsTest, TextFieldsPrefillCommitOnEnterAndFocusLossAndCancelOnEscape) {
    open();
    later(200);
    go(Appearance);
    const std::string font_row = text_row_id(PrefField::of(PrefFieldKind::UiFont));
    EXPECT_EQ(font_row, "pref-edit-UiFont");
    EXPECT_TRUE(has(ui::ElementId(font_row, 0)));
    click(ui::ElementId("pref-edit-UiFont", 0));
    ASSERT_TRUE(view().editing);
    // Nothing is saved yet, so the field is prefilled with the family in effect, the default.
    EXPECT_EQ(view().editing->field.read(app).text, "Maple Mono CN");
    type("Iosevka");
    key("escape");
    EXPECT_FALSE(view().editing);
    // Escape must not even create the file: no settings exist at this point.
    EXPECT_FALSE(settings());
    // Focus returns to the modal itself, so the page keys and Escape work again after an edit.
    EXPECT_EQ(window->focused(), view().focus.id());
    click(ui::ElementId("pref-edit-UiFont", 0));
    type("  Iosevka  ");
    key("enter");
    // Neither the prefilled name nor the surrounding blanks may end up in the stored value.
    EXPECT_EQ(settings()->at("ui_font_family"), "Iosevka");
    // Blank removes the key, so the fallback applies again.
    click(ui::ElementId("pref-edit-UiFont", 0));
    type("   ");
    key("enter");
    EXPECT_FALSE(settings()->contains("ui_font_family"));
    // The shell, trimmed, as {"program": …}; focus loss commits too.
    go(Terminal);
    click(ui::ElementId("pref-edit-Shell", 0));
    type(" /bin/zsh ");
    // Focus is taken away without Enter, and the draw that follows lets the view notice it and
    // commit.
    window->blur();
    draw();
    EXPECT_EQ(settings()->at("terminal").at("shell").dump(), R"({"program":"/bin/zsh"})");
    EXPECT_EQ(shell::current_appearance().shell, "/bin/zsh");
}

TEST_F(PrefsTest, ProviderFieldsFollowTheirBlankRules) {
    open();
    later(200);
    go(Bees);
    // Starts the edit directly with an empty field, so a blank commit tests the field's own rule
    // and not leftover text.
    auto commit = [&](PrefField address, std::string_view text) {
        edit([&](Preferences& v, ui::Context<Preferences>& cx) { workspace::start_field_edit(v, address, "", false, *window, cx); });
        type(text);
        key("enter");
    };
    // Loads the configuration from disk on each call, so the checks see what was saved and not
    // what the view holds. The provider is returned by value, because the loaded configuration is
    // gone when the lambda returns. The provider has to exist even before any config.json does.
    auto deepseek = [&] { return *hive::load_config().find("deepseek"); };
    const hive::Provider before = deepseek();
    commit(PrefField::provider(PrefFieldKind::Name, "deepseek"), "   ");
    commit(PrefField::provider(PrefFieldKind::Model, "deepseek"), "  ");
    // A blank name or model is ignored completely: not even an unchanged configuration is written.
    EXPECT_FALSE(fs::exists(hive::join(hive::bees_home(), "config.json")));
    // Blank means something else here: the small model is optional, so it is cleared, and the base
    // URL below is stored as an empty string.
    commit(PrefField::provider(PrefFieldKind::SmallModel, "deepseek"), "  ");
    EXPECT_FALSE(deepseek().small_model);
    commit(PrefField::provider(PrefFieldKind::BaseUrl, "deepseek"), " ");
    EXPECT_EQ(deepseek().base_url, "");
    commit(PrefField::provider(PrefFieldKind::Model, "deepseek"), " deepseek-x ");
    EXPECT_EQ(deepseek().model, "deepseek-x");
    EXPECT_EQ(deepseek().name, before.name);
    // Keys: seven characters are refused, eight are stored and the integration installed.
    commit(PrefField::provider(PrefFieldKind::Key, "deepseek"), "abcdefg");
    EXPECT_EQ(view().error_line, "That does not look like an API key.");
    // A refused key leaves no file behind, so a later flight cannot pick up half of one.
    EXPECT_FALSE(fs::exists(hive::key_path("deepseek")));
    commit(PrefField::provider(PrefFieldKind::Key, "deepseek"), "abcdefgh");
    // The successful save also takes away the error line left by the refused key.
    EXPECT_FALSE(view().error_line);
    EXPECT_EQ(view().status_line, "Key saved. The bees skill and the Claude Code hook are in place.");
    EXPECT_EQ(nbtest::read_text(hive::key_path("deepseek")), "abcdefgh\n");
    // Saving the key installs the skill and the hook as well, so both files are checked instead of
    // trusting the status line.
    EXPECT_TRUE(fs::exists(env.root() / "claude" / "skills" / "bees" / "SKILL.md"));
    EXPECT_NE(nbtest::read_text(env.root() / "claude" / "settings.json").find("bees hook"), std::string::npos);
    // Switching to another edit drops the first unsaved.
    edit([&](Preferences& v, ui::Context<Preferences>& cx) {
        workspace::start_field_edit(v, PrefField::provider(PrefFieldKind::Model, "deepseek"), "m", false, *window, cx);
    });
    edit([&](Preferences& v, ui::Context<Preferences>& cx) {
        workspace::start_field_edit(v, PrefField::provider(PrefFieldKind::Model, "qwen"), "q", false, *window, cx);
    });
    EXPECT_EQ(view().editing->address, PrefField::provider(PrefFieldKind::Model, "qwen"));
    // The abandoned "m" was never written: starting another edit is a cancel, unlike losing focus,
    // which commits.
    EXPECT_EQ(deepseek().model, "deepseek-x");
}

}  // namespace
}  // namespace prefs
