// Every game with a long tool name: a 57-character MCP name and one of 10,000 characters are cut
// to the room their labels have, so no glyph leaves the scene, none lands under the terminal card,
// and the rest of the picture is laid out as with a short name.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/feed/feed.hpp"
#include "app/game_view/game_view.hpp"
#include "app/game_view/tests/support/glyphs.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"
#include "world/mind.hpp"

namespace game_view {
namespace {

constexpr ui::Size kSize{1000, 640};
constexpr float kCover = 0.25f;

// What a picture holds besides its text.
struct Shapes {
    std::size_t quads = 0, shadows = 0, meshes = 0, paths = 0, sprites = 0;
    friend bool operator==(const Shapes&, const Shapes&) = default;
};

struct Picture {
    std::vector<testing::GlyphBox> glyphs;
    std::size_t overlaps = 0;  // pairs of shown glyphs of two lines that lie on each other
    Shapes shapes;
};

// The game of `mode` after calls of Read, `name` and Edit, settled, in a window with the card
// over its right quarter.
Picture play(shell::GameMode mode, const std::string& name) {
    nbtest::TempEnv env;
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock};
    shell::set_current_game_mode(mode);
    shell::set_reduced_motion(app, true);
    auto feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    auto view = app.new_entity<GameView>([&](ui::Context<GameView>& cx) { return GameView(feed, cx, SoundPort{}); });
    ui::Window window(app, ui::WindowOptions{kSize}, view);
    view.update(app, [](GameView& g, ui::Context<GameView>& cx) { g.set_card_cover(kCover, cx); });
    window.draw();
    std::uint64_t n = 0;
    const auto call = [&](const std::string& tool, const std::string& path) {
        hive::Trace t;
        t.at = clock.now_ms();
        t.tool = tool;
        t.id = fmt::format("call-{}", ++n);
        t.path = std::filesystem::path("/p/" + path);
        feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            world::ingest_activity(*f.log, t, f.project_root);
            cx.notify();
        });
    };
    const auto settle = [&] {
        for (int i = 0; i < 60 * 30; ++i) {
            clock.advance_ms(16);
            app.foreground().run_until_idle();
            if (!window.needs_frame()) break;
            window.draw();
        }
    };
    for (const auto& [tool, path] : {std::pair<std::string, std::string>{"Read", "src/a.cpp"}, {name, "src/b.cpp"}, {"Edit", "src/c.cpp"},
                                     {name, "src/d.cpp"}}) {
        call(tool, path);
        settle();
    }
    window.draw();
    Picture p;
    p.glyphs = testing::glyph_boxes(window);
    p.overlaps = testing::overlapping_glyphs(window).size();
    p.shapes.quads = window.scene().all<ui::Quad>().size();
    p.shapes.shadows = window.scene().all<ui::Shadow>().size();
    p.shapes.meshes = window.scene().all<ui::MeshPrimitive>().size();
    p.shapes.paths = window.scene().all<ui::PathPrimitive>().size();
    p.shapes.sprites = window.scene().all<ui::PolychromeSprite>().size();
    shell::set_current_game_mode(shell::GameMode::Westworld);
    return p;
}

TEST(LongToolNames, EveryGameCutsThemToTheirRoom) {
    const std::string mcp = "mcp__github-enterprise-server__create_pull_request_review";
    ASSERT_EQ(mcp.size(), 57u);
    const std::string huge = std::string(10'000, 'L');
    const struct {
        const char* game;
        shell::GameMode mode;
    } games[] = {{"westworld", shell::GameMode::Westworld}, {"factory", shell::GameMode::Factory}, {"chips", shell::GameMode::Chips},
                 {"rhythm", shell::GameMode::Rhythm},       {"loom", shell::GameMode::Loom}};
    const float room = kSize.width * (1 - kCover);
    for (const auto& g : games) {
        const Picture short_name = play(g.mode, "Grep");
        for (const std::string* name : {&mcp, &huge}) {
            const std::string what = fmt::format("{} with a name of {} characters", g.game, name->size());
            const Picture long_name = play(g.mode, *name);
            for (const auto& box : long_name.glyphs) {
                EXPECT_GE(box.left, -0.5f) << what << " at " << box.left << ", " << box.top;
                EXPECT_LE(box.right, room + 0.5f) << what << " at " << box.left << ", " << box.top;
            }
            // A cut name adds at most a few lines of glyphs, never one per character.
            EXPECT_LT(long_name.glyphs.size(), short_name.glyphs.size() + 400) << what;
            EXPECT_EQ(long_name.shapes, short_name.shapes) << what;
            // A cut name keeps off the other labels: no line lies on another any more than with a short one.
            EXPECT_LE(long_name.overlaps, short_name.overlaps) << what;
        }
    }
}

}  // namespace
}  // namespace game_view
