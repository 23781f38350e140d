// The loom on its own: the layout's geometry, the mesh of one pick, the warp and the cached cloth
// painted into a real headless window, and when the game still animates.
#include "app/games/loom/frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/game/tests/support/replay.hpp"
#include "app/games/loom/cloth.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace loom {
namespace {

namespace wg = world::games;
constexpr float kPi = std::numbers::pi_v<float>;
const std::filesystem::path kRoot = "/p/proj";

game::GameFrame plain_frame() {
    game::GameFrame f;
    f.since = 5;
    f.progress = 1;
    return f;
}

// A log of `n` tools, each called once on its own file.
world::Mind log_of(std::size_t n) {
    world::Mind m;
    for (std::size_t i = 0; i < n; ++i) {
        hive::Trace t;
        t.at = 1000 + i;
        t.tool = i == 0 ? "Read" : "Tool" + std::to_string(i);
        t.path = kRoot / "src" / ("f" + std::to_string(i) + ".cpp");
        world::ingest_activity(m, t, kRoot);
    }
    return m;
}

game::GameFrame call_frame(std::uint64_t seq, std::uint64_t slot, float since = 0.1f, float progress = 0.1f) {
    game::GameFrame f;
    feed::CallEntry e;
    e.tool = "Read";
    e.target = "src/f0.cpp";
    e.tool_index = slot;
    f.event = {seq, e};
    f.last_key = slot;
    f.since = since;
    f.progress = progress;
    return f;
}

game::GameFrame token_frame(std::uint64_t seq, std::uint64_t thinking, std::uint64_t output) {
    game::GameFrame f;
    feed::CallEntry e;
    e.tokens = true;
    e.thinking = thinking;
    e.output = output;
    f.event = {seq, e};
    f.since = 0.1f;
    f.progress = 0.1f;
    return f;
}

TEST(LoomLayout, GeometryOfThePlayArea) {
    {
        const LoomLayout l = loom_layout({{0, 0}, {1000, 600}}, plain_frame(), 42);
        EXPECT_FLOAT_EQ(l.wheel_radius, 630);
        EXPECT_LT(l.wheel_center.x, 0);
        EXPECT_LT(l.wheel_center.y, 0);
        // The circle runs through A (300, 0) and B (0, 330).
        EXPECT_NEAR(std::hypot(300 - l.wheel_center.x, 0 - l.wheel_center.y), 630, 0.05);
        EXPECT_NEAR(std::hypot(0 - l.wheel_center.x, 330 - l.wheel_center.y), 630, 0.05);
        EXPECT_FLOAT_EQ(l.wheel_inner_radius, 630 - 94.5f);
        EXPECT_FLOAT_EQ(l.beam_y, 60);
        EXPECT_FLOAT_EQ(l.cloth_top, 72);
        EXPECT_FLOAT_EQ(l.floor_y, 566);
        EXPECT_FLOAT_EQ(l.cloth_bottom, 546);
        EXPECT_NEAR(l.corner_distance, std::hypot(l.wheel_center.x, l.wheel_center.y), 1e-3);
    }
    EXPECT_FLOAT_EQ(loom_layout({{0, 0}, {400, 200}}, plain_frame(), 42).wheel_radius, 380);
    // One and two tools are laid out as six, and centred in the free width.
    const LoomLayout six = loom_layout({{0, 0}, {1000, 600}}, plain_frame(), 252);
    for (float width : {42.0f, 84.0f}) {
        const LoomLayout l = loom_layout({{0, 0}, {1000, 600}}, plain_frame(), width);
        EXPECT_FLOAT_EQ(l.scale, six.scale);
        EXPECT_NEAR(l.cloth_left + width * l.scale / 2, six.cloth_left + 252 * six.scale / 2, 1e-3);
    }
    // 200 tools: the smallest scale, starting at the left margin and running off to the right.
    const LoomLayout wide = loom_layout({{10, 0}, {1000, 600}}, plain_frame(), 8400);
    EXPECT_FLOAT_EQ(wide.scale, 0.6f);
    EXPECT_GT(wide.cloth_left + 8400 * 0.6f, wide.play_right);
    EXPECT_GE(wide.cloth_left, 10 + 170);
    // The panel and the bars take their share.
    game::GameFrame f = plain_frame();
    f.side_share = 0.25f;
    f.top_inset = 40;
    f.bottom_inset = 30;
    const LoomLayout inset = loom_layout({{0, 0}, {1000, 600}}, f, 42);
    EXPECT_FLOAT_EQ(inset.play_right, 750);
    EXPECT_FLOAT_EQ(inset.beam_y, 100);
    EXPECT_FLOAT_EQ(inset.floor_y, 40 + 530 - 34);
    // Nothing finite: everything counts as 0, and stays finite.
    const float nan = std::nanf("");
    f.side_share = nan;
    f.top_inset = INFINITY;
    const LoomLayout bad = loom_layout({{nan, nan}, {nan, INFINITY}}, f, nan);
    for (float v : {bad.wheel_center.x, bad.wheel_center.y, bad.wheel_radius, bad.wheel_mid_angle, bad.corner_distance, bad.scale,
                    bad.cloth_left, bad.cloth_origin_y, bad.floor_y})
        EXPECT_TRUE(std::isfinite(v));
}

TEST(LoomLayout, ScrollKeepsTheNewestPickAt72Percent) {
    const LoomLayout l = loom_layout({{0, 0}, {1000, 600}}, plain_frame(), 252);
    std::vector<wg::Pick> picks;
    EXPECT_EQ(scroll_target(l, picks), 0);
    wg::Pick p;
    p.thickness = 20;
    picks.push_back(p);
    EXPECT_EQ(scroll_target(l, picks), 0);
    p.start = 400;
    picks.push_back(p);
    const float target = scroll_target(l, picks);
    EXPECT_NEAR(l.cloth_top + 14 + (420 - target) * l.scale, l.cloth_top + 14 + 0.72f * (l.cloth_bottom - l.cloth_top - 14), 1e-2);
    EXPECT_FLOAT_EQ(shuttle_travel(0), 0);
    EXPECT_FLOAT_EQ(shuttle_travel(0.8f), 1);
    EXPECT_FLOAT_EQ(shuttle_travel(1), 1);
    EXPECT_FLOAT_EQ(shuttle_travel(std::nanf("")), 0);
}

std::size_t quads(const game::GameMesh& m) { return m.positions.size() / 4; }

TEST(LoomCloth, WeavePickQuadsAndColours) {
    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    struct Case {
        std::uint32_t units;
        std::uint64_t tools;
        bool knot;
    } cases[] = {{0, 3, true}, {1, 1, false}, {3, 2, true}, {6, 10, false}, {9, 4, true}};
    for (const Case& c : cases) {
        wg::Pick p;
        p.units = c.units;
        p.tool_count = c.tools;
        p.hash = 0x1234567;
        if (c.knot) p.knot = wg::Knot{0.5f, false};
        game::GameMesh m;
        weave_pick(m, p);
        const std::size_t rows = std::min<std::uint32_t>(c.units, 6);
        EXPECT_EQ(quads(m), rows * (1 + 12 * c.tools) + (c.knot ? 3 : 0)) << c.units << " " << c.tools;
        EXPECT_EQ(m.indices.size(), quads(m) * 6);
    }
    // The knot alone, at either edge; its cross in ink, or amber when flagged.
    for (float pos : {-1.0f, 1.0f}) {
        wg::Pick p;
        p.units = 0;
        p.tool_count = 2;
        p.start = 10;
        p.thickness = 4;
        p.knot = wg::Knot{pos, pos > 0};
        game::GameMesh m;
        weave_pick(m, p);
        ASSERT_EQ(quads(m), 3u);
        EXPECT_FLOAT_EQ(m.positions[0].x, pos < 0 ? 0 : 84);
        EXPECT_FLOAT_EQ(m.positions[0].y, 12 - 5.8f);
        EXPECT_EQ(m.colours[0], token_colour(1, 0.92f));
        EXPECT_EQ(m.colours[4], token_colour(pos > 0 ? 37 : 4, 0.82f));
    }
    // Premultiplied: the shadow band of a flagged pick in amber at 0.22.
    wg::Pick flagged;
    flagged.cls = wg::PickClass::Flagged;
    flagged.tool_slot = 3;
    flagged.tool_count = 4;
    flagged.units = 1;
    game::GameMesh fm;
    weave_pick(fm, flagged);
    const ui::Rgba amber = shell::theme_color(35).to_rgba();
    EXPECT_NEAR(fm.colours[0][0], amber.r * 0.22f, 1e-6);
    EXPECT_NEAR(fm.colours[0][3], 0.22f, 1e-6);
    // Its own six columns float four over one: of columns 18..23 at least four carry the weft.
    std::size_t weft = 0;
    for (std::size_t i = 4; i < fm.colours.size(); i += 8)
        if (fm.positions[i].x >= 18 * 7 && fm.positions[i].x < 24 * 7 && fm.colours[i] == token_colour(35, 0.475f)) ++weft;
    EXPECT_GE(weft, 4u);
    // The same pick twice, identical.
    game::GameMesh a, b;
    weave_pick(a, flagged);
    weave_pick(b, flagged);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.colours, b.colours);
}

TEST(LoomCloth, SeedStitchStrokesAndDots) {
    struct Case {
        std::uint64_t out, think, strokes, dots;
    } cases[] = {{0, 0, 2, 0}, {180, 79, 3, 0}, {2880, 1920, 48, 24}};
    for (const Case& c : cases) {
        wg::Pick p;
        p.kind = wg::PickKind::Output;
        p.out_tokens = c.out;
        p.think_tokens = c.think;
        p.tool_count = 3;
        p.unit_index = 7;
        p.start = 20;
        p.thickness = 3.4f;
        game::GameMesh m;
        weave_pick(m, p);
        ASSERT_EQ(quads(m), c.strokes + c.dots) << c.out;
        for (std::size_t q = 0; q < quads(m); ++q) {
            EXPECT_EQ(m.colours[4 * q], q < c.strokes ? token_colour(13, 0.65f) : token_colour(35, 0.7f));
            EXPECT_NEAR((m.positions[4 * q].y + m.positions[4 * q + 2].y) / 2, 21.7f, 1e-4);
        }
        game::GameMesh again;
        weave_pick(again, p);
        EXPECT_EQ(again.positions, m.positions);
    }
}

// A real headless window and app to paint the loom into, with its scene read back.
struct Scene {
    game::testing::Replay replay{"idle"};
    Loom loom;
    game::EffectList effects;
    world::Mind log = log_of(3);
    ui::Bounds bounds{{0, 0}, {1000, 600}};

    Scene() { shell::set_reduced_motion(replay.app(), true); }
    ui::Scene& paint(const game::GameFrame& f) {
        ui::Window& w = replay.window();
        w.paint().scene().clear();
        loom.paint(bounds, log, f, effects, w, replay.app());
        return w.paint().scene();
    }
    std::uint64_t weave(std::uint64_t n, std::uint64_t from = 1) {
        for (std::uint64_t i = 0; i < n; ++i) paint(call_frame(from + i, i % 3, 5, 1));
        return from + n;
    }
    const ui::Primitive& tip(const ui::Scene& s) {
        const auto& ps = s.primitives();
        for (auto it = ps.rbegin(); it != ps.rend(); ++it)
            if (auto* m = std::get_if<ui::MeshPrimitive>(&it->data); m && loom.tip_mesh.mesh && m->mesh == *loom.tip_mesh.mesh) return *it;
        ADD_FAILURE() << "no tip";
        return ps.front();
    }
};

TEST(LoomScene, WarpAndNewestPickRevealedBehindTheShuttle) {
    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Scene s;
    // One pick: no chunk; revealed from the left up to the shuttle.
    const ui::Scene& one = s.paint(call_frame(1, 0, 0.2f, 0.4f));
    EXPECT_TRUE(s.loom.chunk_meshes.empty());
    const LoomLayout& l = s.loom.layout;
    const float span = 3 * 42 * l.scale, t = shuttle_travel(0.4f);
    EXPECT_GT(t, 0.4f);
    EXPECT_LT(t, 1);
    const ui::Primitive& tip = s.tip(one);
    EXPECT_NEAR(tip.mask.bounds.origin.x, std::max(l.cloth_left - 6, 0.0f), 1e-3);
    EXPECT_NEAR(tip.mask.bounds.origin.x + tip.mask.bounds.size.width, l.cloth_left + span * t, 1e-3);
    // The warp: 18 threads of two quads, mapped from the beam to the floor.
    ASSERT_TRUE(s.loom.warp_mesh.mesh);
    EXPECT_EQ((*s.loom.warp_mesh.mesh)->positions().size(), 18u * 8);
    const auto meshes = one.all<ui::MeshPrimitive>();
    ASSERT_GE(meshes.size(), 2u);
    EXPECT_FLOAT_EQ(meshes[0]->transform.d, l.floor_y - l.beam_y);
    EXPECT_FLOAT_EQ(meshes[0]->transform.ty, l.beam_y);
    // The glow of a fresh call, in the tool's colour.
    const auto glows = one.all<ui::Shadow>();
    ASSERT_EQ(glows.size(), 1u);
    const float g = (1 - 0.2f / 1.6f) * 0.5f;
    EXPECT_EQ(glows[0]->color, shell::theme_color_into(48, 0.45f * g));
    // The second pick comes from the right; the first joins chunk 0.
    const ui::Scene& two = s.paint(call_frame(2, 1, 0.2f, 0.4f));
    ASSERT_EQ(s.loom.chunk_meshes.size(), 1u);
    EXPECT_EQ(s.loom.chunk_meshes[0].key, 1u);
    const ui::Primitive& tip2 = s.tip(two);
    EXPECT_NEAR(tip2.mask.bounds.origin.x, l.cloth_left + span - span * t, 1e-3);
    // Progress 1 reveals it all, back to the left edge.
    const ui::Scene& done = s.paint(call_frame(2, 1, 0.2f, 1));
    EXPECT_NEAR(s.tip(done).mask.bounds.origin.x, l.cloth_left, 1e-3);
    // A token pick glows in token 13.
    const ui::Scene& tok = s.paint(token_frame(3, 100, 100));
    ASSERT_EQ(tok.all<ui::Shadow>().size(), 1u);
    EXPECT_EQ(tok.all<ui::Shadow>()[0]->color, shell::theme_color_into(13, 0.45f * (1 - 0.1f / 1.6f) * 0.5f));
}

TEST(LoomScene, ChunksBuiltOnceAndOnlyWhileVisible) {
    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Scene s;
    std::uint64_t seq = s.weave(32);
    EXPECT_EQ(s.loom.chunk_meshes.size(), 1u);
    EXPECT_EQ(s.loom.chunk_meshes[0].key, 31u);
    const std::uint64_t before = s.loom.mesh_builds;
    seq = s.weave(1, seq);  // pick 33 opens chunk 1
    ASSERT_EQ(s.loom.chunk_meshes.size(), 1u + 0);  // the newest is not in a chunk: 32 picks in chunk 0
    EXPECT_EQ(s.loom.chunk_meshes[0].key, 32u);
    EXPECT_EQ(s.loom.mesh_builds, before + 2);  // chunk 0 and the tip
    seq = s.weave(1, seq);
    ASSERT_EQ(s.loom.chunk_meshes.size(), 2u);
    EXPECT_EQ(s.loom.chunk_meshes[1].key, 1u);
    const std::uint64_t settled = s.loom.mesh_builds;
    for (int i = 0; i < 5; ++i) s.paint(plain_frame());
    EXPECT_EQ(s.loom.mesh_builds, settled);
    // A theme switch rebuilds the warp, the visible chunks and the tip.
    {
        nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        s.paint(plain_frame());
        EXPECT_EQ(s.loom.mesh_builds, settled + 4);
        EXPECT_EQ(s.loom.warp_mesh.theme, 1);
    }
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    // 2,000 picks later only the chunks in the cloth window hold meshes.
    seq = s.weave(2000, seq);
    std::size_t held = 0;
    for (const MeshCache& c : s.loom.chunk_meshes) held += c.mesh.has_value();
    EXPECT_GE(s.loom.chunk_meshes.size(), 60u);
    EXPECT_LE(held, 3u);
    EXPECT_GE(held, 1u);
    EXPECT_FALSE(s.loom.chunk_meshes[0].mesh);
    // A taller window brings older chunks back, rebuilt.
    const std::uint64_t mark = s.loom.mesh_builds;
    s.bounds.size.height = 4000;
    s.paint(plain_frame());
    std::size_t now_held = 0;
    for (const MeshCache& c : s.loom.chunk_meshes) now_held += c.mesh.has_value();
    EXPECT_GT(now_held, held);
    EXPECT_EQ(s.loom.mesh_builds, mark + (now_held - held) + 0);
}

TEST(LoomScene, SwayWithEnergyAndNoneWithout) {
    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Scene s;
    std::uint64_t seq = s.weave(40);
    const auto chunk_transforms = [&](const ui::Scene& sc) {
        std::vector<ui::Transform2D> out;
        for (const auto* m : sc.all<ui::MeshPrimitive>())
            for (const auto& c : s.loom.chunk_meshes)
                if (c.mesh && m->mesh == *c.mesh) out.push_back(m->transform);
        return out;
    };
    const auto calm = chunk_transforms(s.paint(plain_frame()));
    ASSERT_FALSE(calm.empty());
    for (const auto& t : calm) {
        EXPECT_FLOAT_EQ(t.a, s.loom.layout.scale);
        EXPECT_FLOAT_EQ(t.tx, s.loom.layout.cloth_left);
    }
    s.loom.weave.energy = 1;
    for (float phase : {0.0f, 1.0f, 2.5f, 4.0f}) {
        s.loom.weave.shuttle_phase = phase;
        for (const auto& t : chunk_transforms(s.paint(plain_frame()))) {
            EXPECT_LE(std::abs(t.a / s.loom.layout.scale - 1), 0.012f + 1e-5f);
            // About the warp's centre.
            const float centre = s.loom.layout.cloth_left + 0.5f * s.loom.layout.warp_width * s.loom.layout.scale;
            EXPECT_NEAR(t.tx + t.a * 0.5f * s.loom.layout.warp_width, centre, 1e-2);
        }
    }
    (void)seq;
}

TEST(LoomScene, UpdateAnimatesOnlyWhileSomethingMoves) {
    Scene s;
    struct Case {
        float energy;
        bool event;
        float since;
        float velocity;
        bool expect;
    } cases[] = {
        {0.005f, false, 0, 0, false}, {0, true, 1.6f, 0, false},          {0, true, 1.59f, 0, true},
        {0, true, std::nanf(""), 0, false}, {0, false, 0, 1e-9f, true},  {0.5f, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        Loom loom;
        loom.weave.energy = c.energy;
        loom.wheel.velocity = c.velocity;
        game::GameFrame f = c.event ? call_frame(1, 0, c.since, 0.5f) : plain_frame();
        EXPECT_EQ(loom.update(0, s.log, f), c.expect) << c.energy << " " << c.since << " " << c.velocity;
    }
    // NaN bounds never reach the needle: the game comes to rest.
    s.bounds = {{std::nanf(""), std::nanf("")}, {std::nanf(""), INFINITY}};
    s.paint(call_frame(1, 2, 5, 1));
    s.paint(plain_frame());
    EXPECT_TRUE(std::isfinite(s.loom.wheel.shown));
    EXPECT_FALSE(s.loom.update(0, s.log, plain_frame()));
}

TEST(LoomScene, FreshLogDropsTheClothKeepingEnergyAndNeedle) {
    Scene s;
    s.weave(5);
    s.loom.weave.energy = 0.6f;
    const float needle = s.loom.wheel.shown;
    ASSERT_EQ(s.loom.weave.picks.size(), 5u);
    s.log = world::Mind{};  // a fresh log: its tools and totals start over
    s.paint(plain_frame());
    EXPECT_TRUE(s.loom.weave.picks.empty());
    EXPECT_TRUE(s.loom.chunk_meshes.empty());
    EXPECT_FALSE(s.loom.tip_mesh.mesh);
    EXPECT_FLOAT_EQ(s.loom.weave.energy, 0.6f);
    EXPECT_NE(s.loom.wheel.shown, 0);  // the needle stays where it was until it moves
    (void)needle;
    EXPECT_EQ(Loom{}.weave.rng.state, 0x9e3779b9u);
}

TEST(LoomScene, WheelTurnsToTheLatestToolsSlot) {
    Scene s;
    s.paint(plain_frame());
    EXPECT_NEAR(s.loom.wheel_shown, s.loom.layout.wheel_mid_angle, 1e-4);  // no tool yet: slot 0 at the middle
    s.paint(call_frame(1, 2));
    const float slot = 2 * kPi / 12;
    EXPECT_NEAR(std::remainder(s.loom.wheel_shown - (s.loom.layout.wheel_mid_angle - 2 * slot), 2 * kPi), 0, 1e-4);
    // Reduced motion off: the springs move smoothly toward a new scroll.
    shell::set_reduced_motion(s.replay.app(), false);
    s.weave(60, 2);
    const float before = s.loom.scroll_spring.position;
    s.replay.clock().advance_ms(16);
    s.paint(call_frame(200, 1, 0.1f, 0.1f));
    EXPECT_GT(s.loom.scroll_spring.target, before);
    EXPECT_LT(s.loom.scroll_spring.position, s.loom.scroll_spring.target);
    EXPECT_GT(s.loom.scroll_spring.position, before);
}

}  // namespace
}  // namespace loom
