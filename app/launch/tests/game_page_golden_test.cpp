// The Game View page after 600 frames of the steady stream (light and dark, with and without the
// workspace's card over the right quarter), its detail panel in three languages, and each of the
// four expanded section bodies alone in a 900 × 600 box.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/game/detail.hpp"
#include "app/game/game_view.hpp"
#include "app/game/tests/support/replay.hpp"
#include "app/shell/launch.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace game {
namespace {

constexpr const char* kFolder = "app/game/tests/golden";

struct Look {
    explicit Look(const std::string& appearance, std::uint8_t language = 0) : env("BEES_APPEARANCE", appearance.c_str()) {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        shell::set_language(language);
    }
    ~Look() {
        shell::set_language(0);
        nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }
    nbtest::ScopedEnv env;
};

// The steady stream played into a page shown by the host's window, over empty games.
struct HostedReplay {
    ui::qt::ToolkitWindow* host = nullptr;
    std::unique_ptr<testing::Replay> replay;
    explicit HostedReplay(ui::Size size) {
        ui::qt::ensure_gui_app();
        replay = std::make_unique<testing::Replay>(
            "steady", size, shell::program_assets(), [this](ui::App& app, const ui::Entity<GameView>& game, ui::Size s) {
                ui::qt::WindowOptions o;
                o.title = "game";
                o.size = s;
                auto w = std::make_shared<ui::qt::ToolkitWindow>(app, game, o);
                host = w.get();
                w->window().resize(s);
                return testing::Replay::Host{w, &w->window()};
            });
        // The page alone: the games have goldens of their own.
        auto games = replay->view().games()->borrow_mut();
        for (auto* g : {&games->westworld, &games->factory, &games->chips, &games->rhythm, &games->loom})
            *g = std::make_unique<PlaceholderGame>();
    }
    ::testing::AssertionResult matches(const std::string& name, ui::Size size) {
        ui::Window& w = replay->window();
        for (int i = 0; i < 10 && w.needs_frame(); ++i) {
            replay->app().foreground().run_until_idle();
            w.draw();
        }
        w.draw();
        auto& offscreen = ui::test::offscreen();
        offscreen.renderer().set_sprite_source(&host->sprites());
        auto px = offscreen.render(w.scene(), size, 1, {0, 0, 0, 1});
        offscreen.renderer().set_sprite_source(nullptr);
        if (!px) return ::testing::AssertionFailure() << px.error().to_string();
        return ui::test::matches_golden(*px, name, 3, 120, kFolder);
    }
};

class GamePageGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(GamePageGolden, SteadyStreamAtFrame600) {
    const std::string appearance = GetParam();
    Look look(appearance);
    constexpr ui::Size kSize{1280, 720};
    for (float side : {0.0f, 0.25f}) {
        HostedReplay h(kSize);
        shell::set_current_game_mode(shell::GameMode::Chips);
        h.replay->run(600);
        h.replay->game().update(h.replay->app(), [&](GameView& g, ui::Context<GameView>& cx) { g.set_card_cover(side, cx); });
        EXPECT_TRUE(h.matches(fmt::format("game_page_{}{}", appearance, side > 0 ? "_side" : ""), kSize));
    }
}

TEST_P(GamePageGolden, SectionBodies) {
    const std::string appearance = GetParam();
    Look look(appearance);
    constexpr ui::Size kSize{900, 600};
    const char* names[] = {"stream", "rate", "files", "grid"};
    HostedReplay source(kSize);
    source.replay->run(600);
    const std::shared_ptr<const world::Mind> log = source.replay->feed().read(source.replay->app()).log;
    const std::uint64_t now = source.replay->clock().now_ms();
    for (std::uint8_t s = 0; s < 4; ++s) {
        ui::qt::ensure_gui_app();
        base::FakeClock clock(now);
        ui::App app(clock, 0, shell::program_assets());
        struct Box : ui::View<Box> {
            DetailSection section;
            std::shared_ptr<const world::Mind> log;
            std::uint64_t now;
            ui::AnyElement render(ui::Window& w, ui::Context<Box>&) {
                return ui::AnyElement(ui::div()
                                          .size_full()
                                          .flex()
                                          .flex_col()
                                          .p(20)
                                          .bg(shell::theme_color(2))
                                          .text_color(shell::theme_color(4))
                                          .font(shell::ui_font())
                                          .text_size(shell::current_appearance().ui_font.size * 0.75f)
                                          .child(detail_body(section, log, now, w)));
            }
        };
        auto box = app.insert_entity(Box{{}, static_cast<DetailSection>(s), log, now});
        ui::qt::WindowOptions o;
        o.title = "body";
        o.size = kSize;
        ui::qt::ToolkitWindow window(app, box, o);
        ui::Window& w = window.window();
        w.resize(kSize);
        w.draw();
        w.draw();
        auto& offscreen = ui::test::offscreen();
        offscreen.renderer().set_sprite_source(&window.sprites());
        auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
        offscreen.renderer().set_sprite_source(nullptr);
        ASSERT_TRUE(px) << px.error().to_string();
        EXPECT_TRUE(ui::test::matches_golden(*px, fmt::format("game_body_{}_{}", names[s], appearance), 3, 120, kFolder));
    }
}

TEST_P(GamePageGolden, DetailOverlayOpenAndHalfway) {
    const std::string appearance = GetParam();
    Look look(appearance);
    constexpr ui::Size kSize{1280, 720};
    for (bool half : {false, true}) {
        HostedReplay h(kSize);
        h.replay->run(600);
        ui::Window& w = h.replay->window();
        auto button = w.element_bounds("detail-stream");
        ASSERT_TRUE(button);
        if (half) shell::set_reduced_motion(h.replay->app(), false);
        w.click({button->origin.x + 7, button->origin.y + 7});
        h.replay->app().foreground().run_until_idle();
        w.draw();
        if (half) {
            // The progress at which the eased opening is halfway.
            float lo = 0, hi = 1;
            for (int i = 0; i < 40; ++i) (shell::ease((lo + hi) / 2) < 0.5f ? lo : hi) = (lo + hi) / 2;
            h.replay->clock().advance_ns(static_cast<std::uint64_t>(lo * detail_duration(0) * 1e9));
            w.draw();
            auto& offscreen = ui::test::offscreen();
            offscreen.renderer().set_sprite_source(&h.host->sprites());
            auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
            offscreen.renderer().set_sprite_source(nullptr);
            ASSERT_TRUE(px) << px.error().to_string();
            EXPECT_TRUE(ui::test::matches_golden(*px, "game_overlay_half_" + appearance, 3, 120, kFolder));
            shell::set_reduced_motion(h.replay->app(), true);
        } else {
            EXPECT_TRUE(h.matches("game_overlay_stream_" + appearance, kSize));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GamePageGolden, ::testing::Values("light", "dark"));

TEST(GamePanelGolden, ThreeLanguages) {
    constexpr ui::Size kSize{1280, 320};
    const char* names[] = {"en", "zh", "ja"};
    for (std::uint8_t lang = 0; lang < 3; ++lang) {
        Look look("light", lang);
        HostedReplay h(kSize);
        h.replay->run(600);
        EXPECT_TRUE(h.matches(fmt::format("game_panel_{}", names[lang]), kSize));
    }
}

}  // namespace
}  // namespace game
