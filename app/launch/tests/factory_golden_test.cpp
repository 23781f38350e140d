// The factory on the Game View's floor, played from the recorded streams and shown in a real
// window: the steady belt early and late, the burst stream while its biggest parcel ships (scraps,
// ring, flash and shake), the floor waiting for its first parcel, the small three-row floor and
// the steady belt with motion reduced; then two sheets of the drawing parts: every parcel tier and
// shape with its stripes, tape, dots and counts, and the arm's rods, joints, arcs and boxes; light
// and dark.
#include <gtest/gtest.h>

#include <numbers>

#include "app/game_view/game_view.hpp"
#include "app/game_view/tests/support/replay.hpp"
#include "app/games/factory/factory.hpp"
#include "app/games/factory/parcel.hpp"
#include "app/games/factory/parts.hpp"
#include "app/launch/tests/support/game_golden.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"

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

Factory& factory_of(game_view::testing::Replay& r) {
    auto games = r.view().games()->borrow_mut();
    return dynamic_cast<Factory&>(*games->factory);
}

bool top_flash(game_view::testing::Replay& r) {
    const auto& f = factory_of(r).state();
    for (const auto& g : f.glows)
        if (g.tier >= 5 && !f.sparks.empty() && f.shake) return true;
    return false;
}

class FactoryGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(FactoryGolden, Scenes) {
    const std::string appearance = GetParam();
    const launchtest::GameLook look(appearance);
    const Shot shots[] = {
        {"steady_300", "steady", 300},
        {"steady_900", "steady", 900},
        {"shipping", "burst", 900, {900, 600}, false, true},
        {"waiting", "idle", 0},
        {"small", "steady", 600, {420, 320}},
        {"reduced", "steady", 600, {900, 600}, true},
    };
    for (const Shot& s : shots) {
        game_view::testing::Replay r(s.stream, s.size);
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
                r.view_entity().update(r.app(), [](game_view::GameView&, ui::Context<game_view::GameView>& cx) { cx.notify(); });
                r.run(1);
                ++n;
            }
            ASSERT_TRUE(top_flash(r)) << "nothing shipped in " << n << " frames\n" << factory_of(r).dump();
            // The scraps a few frames into their flight.
            for (int i = 0; i < 5; ++i) {
                r.view_entity().update(r.app(), [](game_view::GameView&, ui::Context<game_view::GameView>& cx) { cx.notify(); });
                r.run(1);
            }
        }
        const auto window = launchtest::game_window(r.app(), r.view_entity(), s.size, "factory", 120);
        EXPECT_TRUE(window.matches(std::string("factory_") + s.name + "_" + appearance)) << s.name;
        shell::set_reduced_motion(r.app(), false);
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }
}

INSTANTIATE_TEST_SUITE_P(Appearance, FactoryGolden, ::testing::Values("light", "dark"));

namespace wg = world::games;

// In place of the game: one sheet of parts on the theme's background, nothing animated.
struct PartsSheet final : game_view::Minigame {
    Factory inner;
    bool parcels;
    wg::BeltLayout belt = wg::belt_layout({0, 0, 900, 600});
    PartsSheet(const game_view::GameContext& context, bool parcels) : inner(context), parcels(parcels) {}
    bool update(float, const world::Mind&, const game_view::GameFrame&) override { return false; }
    void paint(ui::Bounds bounds, const world::Mind&, const game_view::GameFrame&, game_view::EffectList&, ui::Window& window, ui::App& app) override {
        window.paint().quad(bounds, ui::Fill(shell::theme_color(1)));
        if (parcels)
            paint_parcels(bounds, window, app);
        else
            paint_arm_parts(bounds, window);
    }
    // Tiers across, shapes down; stripes 0 to 3, the flag tape every other pair, the dots of
    // sub-agents 1 to 4 and the main agent, and the counts of folded repeats.
    void paint_parcels(ui::Bounds bounds, ui::Window& window, ui::App& app) {
        const char* tools[] = {"Read", "Edit", "Bash", "Grep", "Write"};
        auto& f = inner.state();
        f.clock = 10;
        f.parcels.clear();
        for (std::uint64_t i = 0; i < 18; ++i) {
            wg::Parcel p;
            p.id = i + 1;
            p.tier = i / 3;
            p.shape = i % 3;
            p.calls = static_cast<std::uint32_t>(1 + i % 4 + (i == 17 ? 8 : 0));
            p.flag = static_cast<std::uint8_t>((i / 2) % 2);
            p.agent_slot = i % 5;
            p.tool = tools[i % 5];
            p.state = wg::ParcelState::OnBelt;
            p.belt_pos = 0;
            p.grown_from = wg::size_factor(p.tier);
            f.parcels.push_back(p);
        }
        // Above the panels at the foot of the page.
        const float scale = 56;
        const float cw = bounds.size.width / 6, ch = 125;
        std::uint32_t labels = 0;
        for (std::size_t i = 0; i < f.parcels.size(); ++i) {
            const wg::Vec3 at = wg::parcel_position(f.parcels[i], belt);
            const wg::IsoOffset o = wg::iso_offset(at.x, at.y, at.z, scale);
            const float x = bounds.origin.x + cw * (static_cast<float>(f.parcels[i].tier) + 0.5f);
            const float y = bounds.origin.y + 70 + ch * (static_cast<float>(f.parcels[i].shape) + 0.7f);
            paint_parcel(inner, i, belt, IsoView{x - o.x, y - o.y, scale}, labels, window, app);
        }
    }
    // Rods at eight angles, joints of four sizes, whole and half arcs, and boxes at four yaws.
    void paint_arm_parts(ui::Bounds bounds, ui::Window& window) {
        constexpr float pi = std::numbers::pi_v<float>;
        game_view::GameMesh m;
        const float angles[] = {0, pi / 6, pi / 3, pi / 2, 3 * pi / 4, pi, 5 * pi / 4, 5 * pi / 3};
        for (int i = 0; i < 8; ++i) {
            const float cx = 60 + 110 * static_cast<float>(i), cy = 100;
            arm_rod(m, cx - 40 * std::cos(angles[i]), cy - 40 * std::sin(angles[i]), cx + 40 * std::cos(angles[i]), cy + 40 * std::sin(angles[i]),
                    12);
        }
        const float radii[] = {0, 6, 12, 22};
        for (int i = 0; i < 4; ++i) joint_disc(m, 60 + 110 * static_cast<float>(i), 220, radii[i]);
        const game_view::MeshColor arc = palette(kMidMetal);
        stroke_ellipse(m, 500, 220, 40, 40, 0, 2 * pi, 6, arc);
        stroke_ellipse(m, 610, 220, 40, 40, pi, 2 * pi, 6, palette(kDarkMetal));
        stroke_ellipse(m, 760, 220, 70, 30, 0, 2 * pi, 4, palette(kLightMetal));
        const float yaws[] = {0, 0.3f, pi / 2, pi};
        for (int i = 0; i < 4; ++i)
            iso_box(m, IsoView{100 + 180 * static_cast<float>(i), 370, 40}, {0, 0, 0}, {1.6f, 1.0f, 1.2f}, yaws[i]);
        const float s = 40;
        box_edges(m, 1.2f, 1.2f, 1.0f, [&](float x, float y, float z) {
            const wg::IsoOffset o = wg::iso_offset(x, y, z, s);
            return ui::Point{820 + o.x, 370 + o.y};
        });
        if (auto mesh = game_view::finish_mesh(std::move(m)))
            window.paint().mesh(*mesh, ui::Transform2D::translation(bounds.origin.x, bounds.origin.y));
    }
};

class FactoryPartsGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(FactoryPartsGolden, Sheets) {
    const std::string appearance = GetParam();
    const launchtest::GameLook look(appearance);
    const ui::Size size{900, 640};
    for (const bool parcels : {true, false}) {
        game_view::testing::Replay r("idle", size);
        shell::set_current_game_mode(shell::GameMode::Factory);
        {
            auto games = r.view().games()->borrow_mut();
            games->factory = std::make_unique<PartsSheet>(game_view::GameContext{}, parcels);
        }
        r.window().refresh();
        r.run(1);
        const auto window = launchtest::game_window(r.app(), r.view_entity(), size, "factory", 120);
        const std::string name = std::string("factory_") + (parcels ? "parcels" : "arm_parts") + "_" + appearance;
        EXPECT_TRUE(window.matches(name)) << name;
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }
}

INSTANTIATE_TEST_SUITE_P(Appearance, FactoryPartsGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace games
