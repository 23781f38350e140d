// The Game View's floor with a game that paints through every shared helper: a cached band and
// quads from the game mesh, an outline, labels at their three anchors (one ellipsized from the
// start, one with a tab), the tool icons turned and squeezed, the brand mark of a card back and a
// particle burst halfway through its life; light and dark.
#include <gtest/gtest.h>

#include <numbers>

#include "app/game_view/game_view.hpp"
#include "app/game_kit/label.hpp"
#include "app/game_kit/mesh.hpp"
#include "app/launch/tests/support/game_golden.hpp"
#include "app/shell/theme.hpp"

namespace game_view {
namespace {

// Tall enough that the page's bottom panel lies below what the game paints.
constexpr ui::Size kSize{640, 600};
constexpr float kPi = std::numbers::pi_v<float>;

// Scales the colour's own alpha by `alpha`, then multiplies red, green and blue by the result, so
// callers get premultiplied components. An opaque colour with red 0.8 and `alpha` 0.25 becomes red
// 0.2, alpha 0.25.
MeshColor premul(ui::Hsla c, float alpha = 1) {
    const ui::Rgba r = c.to_rgba();
    const float a = r.a * alpha;
    return {r.r * a, r.g * a, r.b * a, a};
}

// Everything is placed at fixed offsets from the bounds' origin, and `update` ignores its input,
// so the mind and the frame data have no influence on the picture.
struct Showcase final : Minigame {
    bool update(float, const world::Mind&, const GameFrame&) override { return false; }
    void paint(ui::Bounds b, const world::Mind&, const GameFrame&, EffectList& effects, ui::Window& w, ui::App& app) override {
        ui::PaintContext& p = w.paint();
        const float x0 = b.origin.x, y0 = b.origin.y;
        GameMesh m;
        mesh_arc(m, x0 + 110, y0 + 120, 40, 80, -kPi, 0, premul(shell::theme_color(63), 0.25f), premul(shell::theme_color(63)));
        // Corners run clockwise from the top left and the colours follow the same order: the top
        // pair shares one colour and the bottom pair another, which makes a vertical gradient.
        mesh_quad(m, {ui::Point{x0 + 220, y0 + 60}, {x0 + 320, y0 + 60}, {x0 + 320, y0 + 120}, {x0 + 220, y0 + 120}},
                  {premul(shell::theme_color(64)), premul(shell::theme_color(64)), premul(shell::theme_color(66)), premul(shell::theme_color(66))});
        mesh_quad_outline(m, {ui::Point{x0 + 340, y0 + 60}, {x0 + 440, y0 + 70}, {x0 + 430, y0 + 130}, {x0 + 350, y0 + 120}}, 3,
                          premul(shell::theme_color(68)));
        if (auto mesh = finish_mesh(std::move(m))) p.mesh(*mesh);
        GameMesh band;
        // Built around its own origin and moved into place by the transform at draw time, unlike
        // the shapes above, whose vertices already hold window positions.
        mesh_arc_band(band, 34, 0, 1.5f * kPi, 6, premul(shell::theme_color(37)));
        if (auto mesh = finish_mesh(std::move(band))) p.mesh(*mesh, ui::Transform2D::translation(x0 + 530, y0 + 95));

        const ui::Hsla ink = shell::theme_color(4), muted = shell::theme_color(13);
        // This one-pixel rule spans 319.5 to 320.5, centred on the x that all three labels below
        // are given, so a wrong anchor shows as text shifted against it.
        p.quad(ui::Bounds{{x0 + 319.5f, y0 + 150}, {1, 70}}, muted);
        paint_label(w, app, "Read", x0 + 320, y0 + 150, 0, 14, shell::ui_font(), ink);
        paint_label(w, app, "Bash\tcmake", x0 + 320, y0 + 172, 0.5f, 14, shell::ui_font(), ink);
        // The path has 32 characters against a limit of 16, so the shortening really happens.
        paint_label(w, app, ellipsize_start("src/app/game_view/frame_step.cpp", 16), x0 + 320, y0 + 194, 1, 14, shell::ui_font(), muted);

        const char* tools[] = {"Read", "Edit", "Bash", "Grep", "Glob", "Task", "WebFetch", "TodoWrite", "mcp__fs__list", "Other"};
        for (int i = 0; i < 10; ++i) {
            const float turn = i == 2 ? kPi / 6 : 0;
            const float sx = i == 5 ? 0.5f : 1;
            // Ten icons share eight theme colours: `i % 8` wraps, so the last two repeat the first
            // two.
            paint_icon(w, app, tool_icon(tools[i], 255), x0 + 40 + 56 * i, y0 + 262, 22, 22, turn, sx, 1, 0, shell::theme_color(63 + i % 8));
        }
        paint_brand_mark({112, 156}, {x0 + 580, y0 + 300}, 0.2f, 0.8f, 0.6f, w, app);

        // The list outlives a single paint. Filling it only when empty keeps the burst's start
        // time across redraws; pushing on each paint would add a new burst every time.
        if (effects.empty()) {
            std::vector<ui::Particle> ps;
            const MeshColor c = premul(shell::theme_color(35));
            for (int i = 0; i < 24; ++i) {
                // 24 equal steps of 15 degrees at one speed form an even ring; `i` = 6 gives 90
                // degrees, straight down.
                const float a = 2 * kPi * static_cast<float>(i) / 24;
                ui::Particle q;
                q.x = x0 + 160;
                q.y = y0 + 320;
                q.vx = 140 * std::cos(a);
                q.vy = 140 * std::sin(a);
                q.life = 1;
                q.trail = 0.12f;
                q.width = 3;
                q.drag = 2;
                q.red = c[0], q.green = c[1], q.blue = c[2], q.alpha = c[3];
                ps.push_back(q);
            }
            push_fx(effects, 2, ui::ParticleBatch::create(std::move(ps)), app.now());
        }
        paint_effects(effects, 2, p, app.now(), !shell::dark_mode());
    }
};

class GameCoreGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(GameCoreGolden, SharedHelpers) {
    const std::string appearance = GetParam();
    const launchtest::GameLook look(appearance, 0, shell::GameMode::Chips);
    launchtest::LoneGameView g(true);
    (*g.view.read(g.app).games()->borrow_mut()).chips = std::make_unique<Showcase>();
    auto window = launchtest::game_window(g.app, g.view, kSize, "game", 60);  // the burst starts
    ui::Window& w = window.window();
    // The first draw stamped the burst's start, so moving the clock by hand ages it by a fixed
    // amount, however long the test takes to run.
    g.clock.advance_ms(400);
    g.app.foreground().run_until_idle();
    ASSERT_TRUE(w.needs_frame());  // the burst lives on
    w.draw();
    EXPECT_TRUE(window.matches("game_core_" + appearance));
}

INSTANTIATE_TEST_SUITE_P(Themes, GameCoreGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace game_view
