#pragma once
// Golden pictures of the Game View and its games: the look a picture is drawn in, a Game View of
// its own on a fake clock for a game set into it by hand, and a real toolkit window whose scene
// is rendered offscreen with its sprites and held against the game goldens.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/feed/feed.hpp"
#include "app/game_view/game_view.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "base/clock.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace launchtest {

inline constexpr const char* kGameGoldens = "app/game_view/tests/golden";

// The appearance and language of one game picture, with `mode` chosen when given; light,
// English and westworld again when it ends, however the test ends.
class GameLook {
public:
    explicit GameLook(const std::string& appearance, std::uint8_t language = 0, std::optional<shell::GameMode> mode = std::nullopt)
        : look_(appearance, language) {
        if (mode) shell::set_current_game_mode(*mode);
    }
    ~GameLook() { shell::set_current_game_mode(shell::GameMode::Westworld); }
    GameLook(const GameLook&) = delete;
    GameLook& operator=(const GameLook&) = delete;

private:
    bool gui_ = (ui::qt::ensure_gui_app(), true);
    GoldenLook look_;
};

// A Game View over the feed of an empty temporary hive, on a fake clock, motion reduced or not.
struct LoneGameView {
    explicit LoneGameView(bool reduced_motion) {
        shell::set_reduced_motion(app, reduced_motion);
        feed = app.insert_entity(feed::Feed(env.hive(), env.root()));
        view = app.new_entity<game_view::GameView>(
            [&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
    }
    nbtest::TempEnv env;
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock, 0, shell::program_assets()};
    ui::Entity<feed::Feed> feed;
    ui::Entity<game_view::GameView> view;
};

// `root` in a toolkit window of `size` (never shown), drawn once. Its pictures are held against
// `folder` within three channel steps on all but `outliers` pixels: the games' antialiased meshes
// and text differ a little between runs.
inline ui::test::GoldenWindow game_window(ui::App& app, ui::AnyView root, ui::Size size, std::string title, std::size_t outliers,
                                          std::string folder = kGameGoldens) {
    ui::test::GoldenWindow window(app, std::move(root), size, std::move(title), {3, outliers, std::move(folder), {}});
    window.window().draw();
    return window;
}

// The last scene of `host`'s window, rendered as `game_window`'s pictures are and held against
// `folder` the same way, for a window some other part made (a replay's host).
inline ::testing::AssertionResult matches_game_golden(ui::qt::ToolkitWindow& host, ui::Size size, const std::string& name,
                                                      std::size_t outliers, const std::string& folder = kGameGoldens) {
    auto& offscreen = ui::test::offscreen();
    offscreen.renderer().set_sprite_source(&host.sprites());
    auto px = offscreen.render(host.window().scene(), size, 1, {0, 0, 0, 1});
    offscreen.renderer().set_sprite_source(nullptr);
    if (!px) return ::testing::AssertionFailure() << px.error().to_string();
    return ui::test::matches_golden(*px, name, 3, outliers, folder);
}

}  // namespace launchtest
