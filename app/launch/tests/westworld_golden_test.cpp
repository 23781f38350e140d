// Westworld on screen, light and dark: the recorded streams played through a real Feed into the
// Game View on a fake clock (the replay of app/game_view/tests/support), then the scene rendered
// offscreen: the steady agent at frames 300 and 900, the burst mid-spray, the sixty-tool stream
// in the three languages, and the steady agent under reduced motion.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "app/game_view/game_view.hpp"
#include "app/game_view/tests/support/replay.hpp"
#include "app/launch/tests/support/game_golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"

namespace game_view {
namespace {

constexpr ui::Size kSize{900, 520};

// The recorded stream played by the shared replay into a golden window.
class Screen {
public:
    Screen(const std::string& stream, bool reduced)
        : replay_(stream, kSize, shell::program_assets(), [this, reduced](ui::App& app, const ui::Entity<GameView>& game, ui::Size size) {
              // The replay starts under reduced motion; the scene's own choice comes before its first frame.
              shell::set_reduced_motion(app, reduced);
              auto w = std::make_shared<ui::test::GoldenWindow>(launchtest::game_window(app, game, size, "westworld", 400));
              window_ = w.get();
              return testing::Replay::Host{w, &w->window()};
          }) {}

    void run_to(std::uint64_t end) { replay_.run(end - replay_.frame()); }

    ::testing::AssertionResult matches(const std::string& name) {
        // The last frame drawn is what a person sees; draw the current one for the picture.
        window_->window().draw();
        return window_->matches(name);
    }

private:
    ui::test::GoldenWindow* window_ = nullptr;  // the replay's host, gone with it
    testing::Replay replay_;
};

class WestworldGolden : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { look_.emplace(GetParam(), 0, shell::GameMode::Westworld); }
    void TearDown() override { look_.reset(); }
    std::string name(const std::string& scene) const { return fmt::format("westworld_{}_{}", scene, GetParam()); }
    std::optional<launchtest::GameLook> look_;
};

TEST_P(WestworldGolden, SteadyAndReduced) {
    {
        Screen s("steady", false);
        s.run_to(300);
        EXPECT_TRUE(s.matches(name("steady_300")));
        s.run_to(900);
        EXPECT_TRUE(s.matches(name("steady_900")));
    }
    Screen r("steady", true);
    r.run_to(300);
    EXPECT_TRUE(r.matches(name("reduced")));
}

TEST_P(WestworldGolden, BurstMidSpray) {
    Screen s("burst", false);
    s.run_to(120);
    EXPECT_TRUE(s.matches(name("burst")));
}

TEST_P(WestworldGolden, ManyToolsInThreeLanguages) {
    for (const auto& [lang, tag] : {std::pair{0, "en"}, std::pair{1, "zh"}, std::pair{2, "ja"}}) {
        shell::set_language(static_cast<std::uint8_t>(lang));
        Screen s("many-tools", false);
        s.run_to(600);
        EXPECT_TRUE(s.matches(name(fmt::format("many_tools_{}", tag)))) << tag;
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, WestworldGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace game_view
