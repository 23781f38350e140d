// The factory on the Game View's floor, played from the recorded streams and shown in a real
// window: the steady belt early and late, the burst stream while its biggest parcel ships (scraps,
// ring, flash and shake), the floor waiting for its first parcel, the small three-row floor and
// the steady belt with motion reduced; light and dark.
#include <gtest/gtest.h>

#include "app/game/game_view.hpp"
#include "app/game/tests/support/replay.hpp"
#include "app/games/factory/factory.hpp"
#include "app/shell/launch.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace games {
namespace {

struct Shot {
    const char* name;
    const char* stream;
    std::uint64_t frame;
    ui::Size size{900, 600};
    bool reduced = false;
    bool shipping = false;  // the parcel nearest the dock grown to the top tier and about to ship
};

Factory& factory_of(game::testing::Replay& r) {
    auto games = r.view().games()->borrow_mut();
    return dynamic_cast<Factory&>(*games->factory);
}

bool top_flash(game::testing::Replay& r) {
    const auto& f = factory_of(r).state();
    for (const auto& g : f.glows)
        if (g.tier >= 5 && !f.sparks.empty() && f.shake) return true;
    return false;
}

class FactoryGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(FactoryGolden, Scenes) {
    const std::string appearance = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::ScopedEnv theme("BEES_APPEARANCE", appearance.c_str());
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    const Shot shots[] = {
        {"steady_300", "steady", 300},
        {"steady_900", "steady", 900},
        {"shipping", "burst", 900, {900, 600}, false, true},
        {"waiting", "idle", 0},
        {"small", "steady", 600, {420, 320}},
        {"reduced", "steady", 600, {900, 600}, true},
    };
    for (const Shot& s : shots) {
        game::testing::Replay r(s.stream, s.size);
        shell::set_current_game_mode(shell::GameMode::Factory);
        shell::set_reduced_motion(r.app(), s.reduced);
        r.window().refresh();
        r.run(s.frame);
        if (s.shipping) {
            // The streams never fill the belt; the parcel furthest along is moved to its end.
            auto& f = factory_of(r).state();
            world::games::Parcel* front = nullptr;
            for (auto& p : f.parcels)
                if (p.state == world::games::ParcelState::OnBelt && (!front || p.belt_pos > front->belt_pos)) front = &p;
            ASSERT_TRUE(front);
            front->tokens = 6000;
            front->tier = world::games::size_tier(front->tokens);
            front->belt_pos = f.belt->total_length;
            std::uint64_t n = 0;
            while (n < 120 && !top_flash(r)) {
                r.view_entity().update(r.app(), [](game::GameView&, ui::Context<game::GameView>& cx) { cx.notify(); });
                r.run(1);
                ++n;
            }
            ASSERT_TRUE(top_flash(r)) << "nothing shipped in " << n << " frames\n" << factory_of(r).dump();
            // The scraps a few frames into their flight.
            for (int i = 0; i < 5; ++i) {
                r.view_entity().update(r.app(), [](game::GameView&, ui::Context<game::GameView>& cx) { cx.notify(); });
                r.run(1);
            }
        }
        ui::qt::WindowOptions o;
        o.title = "factory";
        o.size = s.size;
        ui::qt::ToolkitWindow window(r.app(), r.view_entity(), o);
        ui::Window& w = window.window();
        w.resize(s.size);
        w.draw();
        auto& offscreen = ui::test::offscreen();
        offscreen.renderer().set_sprite_source(&window.sprites());
        auto px = offscreen.render(w.scene(), s.size, 1, {0, 0, 0, 1});
        offscreen.renderer().set_sprite_source(nullptr);
        ASSERT_TRUE(px) << px.error().to_string();
        EXPECT_TRUE(ui::test::matches_golden(*px, std::string("factory_") + s.name + "_" + appearance, 3, 120, "app/game/tests/golden"))
            << s.name;
        shell::set_reduced_motion(r.app(), false);
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

INSTANTIATE_TEST_SUITE_P(Appearance, FactoryGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace games
