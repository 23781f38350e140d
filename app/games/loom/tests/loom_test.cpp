// The loom on its own: the layout's geometry, the mesh of one pick, the warp and the cached cloth
// painted into a real headless window, and when the game still animates.
#include "app/games/loom/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "app/game_view/tests/support/replay.hpp"
#include "app/games/loom/burst.hpp"
#include "app/games/loom/cloth.hpp"
#include "app/games/loom/wheel.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace loom {
namespace {

namespace wg = world::games;
constexpr float kPi = std::numbers::pi_v<float>;
const std::filesystem::path kRoot = "/p/proj";

game_view::GameFrame plain_frame() {
    game_view::GameFrame f;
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

game_view::GameFrame call_frame(std::uint64_t seq, std::uint64_t slot, float since = 0.1f, float progress = 0.1f) {
    game_view::GameFrame f;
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

game_view::GameFrame token_frame(std::uint64_t seq, std::uint64_t thinking, std::uint64_t output) {
    game_view::GameFrame f;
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
    game_view::GameFrame f = plain_frame();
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

std::size_t quads(const game_view::GameMesh& m) { return m.positions.size() / 4; }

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
        game_view::GameMesh m;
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
        game_view::GameMesh m;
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
    game_view::GameMesh fm;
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
    game_view::GameMesh a, b;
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
        game_view::GameMesh m;
        weave_pick(m, p);
        ASSERT_EQ(quads(m), c.strokes + c.dots) << c.out;
        for (std::size_t q = 0; q < quads(m); ++q) {
            EXPECT_EQ(m.colours[4 * q], q < c.strokes ? token_colour(13, 0.65f) : token_colour(35, 0.7f));
            EXPECT_NEAR((m.positions[4 * q].y + m.positions[4 * q + 2].y) / 2, 21.7f, 1e-4);
        }
        game_view::GameMesh again;
        weave_pick(again, p);
        EXPECT_EQ(again.positions, m.positions);
    }
}

// A real headless window and app to paint the loom into, with its scene read back.
struct Scene {
    game_view::testing::Replay replay{"idle"};
    Loom loom;
    game_view::EffectList effects;
    world::Mind log = log_of(3);
    ui::Bounds bounds{{0, 0}, {1000, 600}};

    Scene() { shell::set_reduced_motion(replay.app(), true); }
    ui::Scene& paint(const game_view::GameFrame& f) {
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
    const ui::MeshPrimitive* warp = nullptr;
    for (const auto* m : one.all<ui::MeshPrimitive>())
        if (m->mesh == *s.loom.warp_mesh.mesh) warp = m;
    ASSERT_TRUE(warp);
    EXPECT_FLOAT_EQ(warp->transform.d, l.floor_y - l.beam_y);
    EXPECT_FLOAT_EQ(warp->transform.ty, l.beam_y);
    // The glow of a fresh call, in the tool's colour, over the revealed part.
    const auto glow_of = [&](const ui::Scene& sc) -> const ui::Shadow* {
        for (const auto* sh : sc.all<ui::Shadow>())
            if (sh->radii.top_left == 2 && sh->bounds.size.height > 0 && sh->bounds.origin.y >= l.cloth_top) return sh;
        return nullptr;
    };
    const ui::Shadow* glow = glow_of(one);
    ASSERT_TRUE(glow);
    const float g = (1 - 0.2f / 1.6f) * 0.5f;
    EXPECT_EQ(glow->color, shell::theme_color_into(48, 0.45f * g));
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
    ASSERT_TRUE(glow_of(tok));
    EXPECT_EQ(glow_of(tok)->color, shell::theme_color_into(13, 0.45f * (1 - 0.1f / 1.6f) * 0.5f));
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
        game_view::GameFrame f = c.event ? call_frame(1, 0, c.since, 0.5f) : plain_frame();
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

TEST(LoomScene, ABacklogOfTenMinutesLeavesTheWheelAtMostATurnBehind) {
    // Calls every 0.182 s cycling tools a third of the wheel apart ask about 11.5 rad/s of a
    // wheel that turns at most 7.5: unreined it would end 1,772 rad behind and spin for minutes.
    // Ten minutes of frames at 60 Hz on the fake clock (about a second of running time).
    Scene s;
    shell::set_reduced_motion(s.replay.app(), false);
    constexpr std::uint64_t kFrameNs = 1'000'000'000 / 60, kEventNs = 182'000'000, kEvents = 600'000'000'000 / kEventNs;
    const std::uint64_t slots[] = {0, 4, 8};
    const float slot = 2 * kPi / 12;
    std::uint64_t now_ns = 0, seq = 0;
    float most_behind = 0;
    game_view::GameFrame f = plain_frame();
    for (; seq < kEvents; now_ns += kFrameNs) {
        while (seq < kEvents && seq * kEventNs <= now_ns) {
            ++seq;
            f = call_frame(seq, slots[seq % 3], 0, 0);
        }
        f.since = static_cast<float>(now_ns - (seq - 1) * kEventNs) / 1e9f;
        f.progress = std::min(f.since / 0.182f, 1.0f);
        s.replay.clock().advance_ns(kFrameNs);
        s.paint(f);
        most_behind = std::max(most_behind, std::abs(s.loom.wheel.target - s.loom.wheel.shown));
        ASSERT_TRUE(std::isfinite(s.loom.wheel_shown));
    }
    EXPECT_LE(most_behind, 3 * kPi);  // a turn, and the half turn a new target may add
    // Then the frames go on until the loom asks for none.
    const std::uint64_t last_event_ns = (kEvents - 1) * kEventNs;
    for (; now_ns - last_event_ns < 60'000'000'000; now_ns += kFrameNs) {
        f.since = static_cast<float>(now_ns - last_event_ns) / 1e9f;
        f.progress = 1;
        s.replay.clock().advance_ns(kFrameNs);
        s.paint(f);
        if (!s.loom.update(1.0f / 60, s.log, f)) break;
    }
    EXPECT_LT(now_ns - last_event_ns, 10'000'000'000u);
    // At rest on the last call's slot.
    const float last_slot = s.loom.layout.wheel_mid_angle - static_cast<float>(slots[kEvents % 3]) * slot;
    EXPECT_NEAR(std::remainder(s.loom.wheel_shown - last_slot, 2 * kPi), 0, 1e-3);
}

// Adds tools to the scene's log up to `n`.
void grow_log(world::Mind& m, std::size_t n) {
    for (std::size_t i = m.tools.size(); i < n; ++i) {
        hive::Trace t;
        t.at = 5000 + i;
        t.tool = "Tool" + std::to_string(i);
        world::ingest_activity(m, t, kRoot);
    }
}

TEST(LoomBursts, ArrivalOnlyOnceStartedAndOnePerPaint) {
    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Scene s;
    s.log = log_of(9);
    s.paint(plain_frame());
    EXPECT_TRUE(s.effects.empty());
    EXPECT_EQ(s.loom.weave.seen_tools, 9u);
    grow_log(s.log, 10);
    s.paint(plain_frame());
    ASSERT_EQ(s.effects.size(), 1u);
    EXPECT_EQ(s.effects[0].mode, 4);
    const auto& ps = s.effects[0].burst->particles();
    ASSERT_EQ(ps.size(), 54u);
    const game_view::MeshColor thread = token_colour(49, 0.8f);
    EXPECT_FLOAT_EQ(ps[48].red, thread[0]);
    EXPECT_FLOAT_EQ(ps[48].alpha, thread[3]);
    EXPECT_FLOAT_EQ(ps[48].y, s.loom.layout.beam_y);
    EXPECT_FLOAT_EQ(ps[48].x, s.loom.layout.cloth_left + (54 * 7 + 3.5f) * s.loom.layout.scale);
    EXPECT_FLOAT_EQ(ps[53].delay, 0.25f);
    // Two tools between two paints: one burst, coloured for the newest.
    grow_log(s.log, 12);
    s.paint(plain_frame());
    ASSERT_EQ(s.effects.size(), 2u);
    EXPECT_FLOAT_EQ(s.effects[1].burst->particles()[50].red, token_colour(51, 0.8f)[0]);
    // A fresh log resets the loom: its first paint throws none.
    s.log = log_of(3);
    s.log.events_total = 0;
    s.paint(plain_frame());
    EXPECT_EQ(s.effects.size(), 2u);
    // The first rim spark of a fresh loom, drawn by hand from the fixed seed.
    {
        world::games::GameRng rng;
        float f[10];
        for (int i = 0; i < 9; ++i) f[i] = rng.unit();
        f[9] = f[4] > 0.7f ? rng.unit() : 0;
        world::games::GameRng fresh;
        const LoomLayout& l = s.loom.layout;
        const ui::Particle p = arrival_burst(fresh, l, 10, false)[0];
        const float a = l.wheel_mid_angle + (f[0] - 0.5f) * 80 / l.wheel_radius, r = l.wheel_radius + 6 + 10 * f[1];
        EXPECT_FLOAT_EQ(p.x, l.wheel_center.x + r * std::cos(a));
        EXPECT_FLOAT_EQ(p.y, l.wheel_center.y + r * std::sin(a));
        EXPECT_FLOAT_EQ(p.delay, 0.12f * f[5]);
        EXPECT_FLOAT_EQ(p.life, 0.6f + 0.7f * f[6]);
        EXPECT_FLOAT_EQ(p.width, 0.8f + 0.6f * f[7]);
        EXPECT_FLOAT_EQ(p.halo, f[4] > 0.7f ? 4 + 3 * f[9] : 0);
        EXPECT_FLOAT_EQ(p.reserved0, 0.35f);
        EXPECT_FLOAT_EQ(p.alpha, token_colour(49, 0.6f + 0.4f * f[8])[3]);
    }
    // The same seed for every new loom: the first burst draws the same numbers.
    world::games::GameRng a, b;
    const auto x = arrival_burst(a, s.loom.layout, 4, false), y = arrival_burst(b, s.loom.layout, 4, false);
    EXPECT_EQ(x[0].x, y[0].x);
    EXPECT_EQ(x[0].halo, y[0].halo);
}

TEST(LoomBursts, ShuttlePassOncePerCall) {
    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Scene s;
    s.paint(plain_frame());
    // Below 4 % nothing yet; then one burst.
    s.paint(call_frame(1, 0, 0.01f, 0.02f));
    EXPECT_TRUE(s.effects.empty());
    s.paint(call_frame(1, 0, 0.05f, 0.1f));
    ASSERT_EQ(s.effects.size(), 1u);
    EXPECT_EQ(s.effects[0].burst->particles().size(), 20u);
    s.paint(call_frame(1, 0, 0.1f, 0.2f));
    EXPECT_EQ(s.effects.size(), 1u);
    // A late switch at progress 1 still throws it, every delay about 0.
    s.paint(call_frame(2, 1, 3, 1));
    ASSERT_EQ(s.effects.size(), 2u);
    for (const auto& p : s.effects[1].burst->particles()) EXPECT_LE(p.delay, 0.01f);
    // An output event throws none but is judged.
    s.paint(token_frame(3, 10, 10));
    EXPECT_EQ(s.effects.size(), 2u);
    EXPECT_EQ(s.loom.weave.burst_event_id, 3u);
    // A flagged Bash folded from four calls: 38 sparks in amber.
    game_view::GameFrame f = call_frame(4, 2, 0.2f, 0.3f);
    f.event.entry->tool = "Bash";
    f.event.entry->writes = true;
    f.event.entry->count = 4;
    s.paint(f);
    ASSERT_EQ(s.effects.size(), 3u);
    const auto& ps = s.effects[2].burst->particles();
    ASSERT_EQ(ps.size(), 38u);
    const game_view::MeshColor amber = token_colour(35, 1);
    for (const auto& p : ps) EXPECT_NEAR(p.red / p.alpha, amber[0] / amber[3], 1e-4);
    // Odd and even pick counts mirror the pass.
    world::games::Pick pick;
    pick.tool_count = 3;
    pick.units = 1;
    world::games::GameRng r1, r2;
    const auto odd = shuttle_burst(r1, s.loom.layout, pick, 1, 0.2f, 0.3f, true), even = shuttle_burst(r2, s.loom.layout, pick, 2, 0.2f, 0.3f, true);
    const float left = s.loom.layout.cloth_left, right = left + 126 * s.loom.layout.scale;
    for (std::size_t i = 0; i < odd.size(); ++i) {
        EXPECT_NEAR(odd[i].x - left, right - even[i].x, 1e-3);
        EXPECT_FLOAT_EQ(odd[i].vx, -even[i].vx);
        EXPECT_LT(odd[i].vx, 0);
    }
}

TEST(LoomMarks, BeamLabelsAndShuttle) {
    EXPECT_EQ(label_chars(0.6f, 17 * 0.75f * 0.85f), 2u);
    EXPECT_EQ(label_chars(1, 17 * 0.75f * 0.85f), 5u);
    EXPECT_EQ(label_chars(std::nanf(""), 10), 0u);
    EXPECT_FLOAT_EQ(shuttle_opacity(0.925f), 0.5f);
    EXPECT_FLOAT_EQ(shuttle_opacity(0.5f), 1);
    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Scene s;
    // No call yet: every bar at 0.7, none glowing.
    const ui::Scene& idle = s.paint(plain_frame());
    std::size_t bars = 0;
    for (const auto* q : idle.all<ui::Quad>())
        if (q->bounds.size.height == 2 && q->fill.color == shell::theme_color_into(48, 0.7f)) ++bars;
    EXPECT_EQ(bars, 1u);
    EXPECT_TRUE(idle.all<ui::Shadow>().empty());
    // A running call shows the shuttle; a token pick hides it.
    const std::uint64_t before = s.loom.mesh_builds;
    const auto shuttles = [&](const ui::Scene& sc) {
        std::vector<const ui::MeshPrimitive*> out;
        for (const auto* m : sc.all<ui::MeshPrimitive>())
            if (s.loom.shuttle_mesh.mesh && m->mesh == *s.loom.shuttle_mesh.mesh) out.push_back(m);
        return out;
    };
    EXPECT_EQ(shuttles(s.paint(call_frame(1, 0, 0.1f, 0.3f))).size(), 1u);
    for (int i = 0; i < 20; ++i) s.paint(call_frame(1, 0, 0.1f, 0.3f + 0.01f * i));
    EXPECT_EQ(s.loom.mesh_builds, before + 2);  // the tip and the shuttle, once
    EXPECT_TRUE(shuttles(s.paint(call_frame(1, 0, 1, 1))).empty());
    EXPECT_TRUE(shuttles(s.paint(token_frame(2, 10, 10))).empty());
    // The current tool's bar glows.
    EXPECT_EQ(s.paint(call_frame(3, 1, 5, 1)).all<ui::Shadow>().size(), 1u);
}

TEST(LoomMarks, RulersCardAndQueue) {
    shell::set_language(0);
    LoomLayout l = loom_layout({{0, 0}, {1000, 6000}}, plain_frame(), 252);
    std::vector<world::games::Pick> picks;
    for (int i = 0; i < 130; ++i) {
        world::games::Pick p;
        p.start = 4.2f * static_cast<float>(i);
        p.thickness = 3.4f;
        picks.push_back(p);
    }
    const auto marks = ruler_marks(l, picks);
    ASSERT_EQ(marks.size(), 6u);
    const std::size_t at[] = {0, 25, 50, 75, 100, 125};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(marks[i].pick, at[i]);
        EXPECT_EQ(marks[i].big, at[i] % 100 == 0);
        EXPECT_EQ(marks[i].numbered, marks[i].big && marks[i].y > l.cloth_top + 6);
    }
    EXPECT_TRUE(marks[4].numbered);
    l.cloth_origin_y = l.cloth_top - 4;  // pick 0 right under the top: its tick, no number
    EXPECT_FALSE(ruler_marks(l, picks)[0].numbered);
    EXPECT_EQ(fmt::format("{:04}", 12300), "12300");

    struct Suffix {
        std::uint32_t calls, retargets;
        const char* text;
    } suffixes[] = {{4, 2, "×4  +2 params"}, {1, 0, ""}, {1, 1, "  +1 param"}, {2, 0, "×2"}};
    for (const Suffix& c : suffixes) EXPECT_EQ(card_suffix(c.calls, c.retargets), c.text);
    feed::CallEntry tokens;
    tokens.tokens = true;
    tokens.thinking = 120;
    tokens.output = 45;
    world::games::Pick seed;
    seed.kind = world::games::PickKind::Output;
    seed.unit_index = 5;
    const CardText card = card_text(tokens, seed);
    EXPECT_EQ(card.title, "TOKENS");
    EXPECT_EQ(card.detail, "+120 think · +45 out");
    EXPECT_EQ(card.pick_line, "PICK 00005 · SEED STITCH");
    EXPECT_EQ(card.suffix, "");
    feed::CallEntry call;
    call.tool = "Read";
    call.target = "src/a.cpp";
    call.count = 4;
    call.retargets = 2;
    world::games::Pick tool;
    tool.hash = 3;
    tool.unit_index = 12300;
    const CardText c2 = card_text(call, tool);
    EXPECT_EQ(c2.title, "Read");
    EXPECT_EQ(c2.detail, "src/a.cpp");
    EXPECT_EQ(c2.pick_line, "PICK 12300 · TWILL 2/2");
    shell::set_language(2);
    EXPECT_EQ(card_text(tokens, seed).pick_line, "ピック00005 ・ シードステッチ");
    shell::set_language(0);

    struct Queue {
        std::uint64_t q;
        const char* text;
        bool bold;
        int token;
    } queues[] = {{0, "QUEUE   0", false, 14}, {5, "QUEUE   5", true, 37}, {1234, "QUEUE 1234", true, 37}};
    for (const Queue& c : queues) {
        const QueueLabel ql = queue_label(c.q);
        EXPECT_EQ(ql.text, c.text);
        EXPECT_EQ(ql.bold, c.bold);
        EXPECT_EQ(ql.token, c.token);
    }
    EXPECT_EQ(spool_slots(200), 14u);
    EXPECT_EQ(spool_slots(1000), 28u);
    EXPECT_EQ(spool_slots(std::nanf("")), 0u);
}

TEST(LoomMarks, SpoolsAndTheWaitingTextNeverWithTheCard) {
    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Scene s;
    // 200 px of floor: one tool, and a scale that gives bw + 32 = 200.
    s.log = log_of(1);
    game_view::GameFrame f = plain_frame();
    f.backlog = 20;
    const ui::Scene& sc = s.paint(f);
    const float bw = s.loom.layout.warp_width * s.loom.layout.scale;
    const std::uint64_t most = spool_slots(bw + 32);
    std::size_t spools = 0;
    for (const auto* q : sc.all<ui::Quad>())
        if (q->radii.top_left == 2 && q->bounds.origin.y < s.loom.layout.floor_y + 1) ++spools;
    EXPECT_EQ(spools, std::min<std::uint64_t>(most, 20));
    std::vector<const ui::Quad*> bodies;
    for (const auto* q : sc.all<ui::Quad>())
        if (q->radii.top_left == 2) bodies.push_back(q);
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies[0]->fill.color, shell::theme_color_into(35, 1));
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]->fill.color, shell::theme_color_into(13, 0.85f - 0.5f / static_cast<float>(most)));
}

// From the smallest stage up and at any turn, the wheel's labels show whole inside the play area,
// none under the top inset, off each other and off the card; a stage too short for the card leaves it out.
TEST(LoomWheel, LabelsStayInsideThePlayAreaAtEverySize) {
    Scene s;
    const world::Mind m = log_of(8);
    game_view::GameFrame f = call_frame(1, 0);
    f.top_inset = 50;
    f.bottom_inset = 30;
    wg::Pick newest;
    newest.start = 40;
    newest.thickness = 3.4f;
    const float sizes[][2] = {{164, 37},  {120, 20},  {250, 60},  {300, 140}, {346, 255},  {400, 120},  {640, 140},
                              {508, 330}, {1000, 90}, {200, 400}, {700, 400}, {880, 460}, {1280, 640}, {2400, 1300}};
    for (const auto& [w, h] : sizes) {
        const LoomLayout l = loom_layout({{10, 0}, {w, h + 80}}, f, 8 * wg::kToolUnits);
        EXPECT_FLOAT_EQ(l.play_top, 50) << w << " x " << h;
        EXPECT_FLOAT_EQ(l.play_bottom, 50 + h) << w << " x " << h;
        // The card's four lines, from the title's top to the pick line's foot, when they show.
        const float u = shell::current_appearance().ui_font.size;
        const std::optional<ui::Bounds> card = card_box(l, newest, u);
        EXPECT_EQ(card.has_value(), h >= 140) << w << " x " << h;
        if (card) {
            EXPECT_TRUE(card->top() >= l.play_top && card->bottom() <= l.play_bottom) << w << " x " << h;
        }
        const float slot = 2 * kPi / 12;
        for (int quarter = 0; quarter < 4; ++quarter) {
            const std::string what = fmt::format("{} x {}, turned {}/4 slot", w, h, quarter);
            const auto labels = wheel_labels(l, 12, l.wheel_mid_angle - slot * static_cast<float>(quarter) / 4, 0, m, s.replay.window(), card);
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const ui::Bounds& b = labels[i].box;
                if (card) {
                    EXPECT_TRUE(b.intersect(*card).is_empty()) << what << ": " << labels[i].label.number << " on the card";
                }
                EXPECT_TRUE(b.left() >= l.play_left && b.right() <= l.play_right && b.top() >= l.play_top && b.bottom() <= l.play_bottom)
                    << what << ": " << labels[i].label.number;
                for (std::size_t j = i + 1; j < labels.size(); ++j)
                    EXPECT_TRUE(b.intersect(labels[j].box).is_empty()) << what << ": " << labels[i].label.number << " on " << labels[j].label.number;
            }
        }
    }
    // The default stage shows the latest tool's slot, whole, at the needle.
    const LoomLayout big = loom_layout({{0, 0}, {880, 714}}, f, 8 * wg::kToolUnits);
    const auto labels = wheel_labels(big, 12, big.wheel_mid_angle, 0, m, s.replay.window());
    EXPECT_TRUE(std::ranges::any_of(labels, [](const WheelLabel& w) { return w.label.bold; }));
}

TEST(LoomWheel, SlotsLabelsAndCaches) {
    const world::Mind three = log_of(3);
    for (std::uint64_t i = 3; i < 12; ++i) EXPECT_EQ(slot_label(i, 12, three, std::nullopt).name, "OPEN");
    EXPECT_EQ(slot_label(3, 12, three, std::nullopt).number, "S04/12");
    EXPECT_EQ(slot_label(11, 12, three, std::nullopt).number, "S12/12");
    EXPECT_EQ(slot_label(6, 120, three, std::nullopt).number, "S07/120");
    EXPECT_EQ(spoke_count(120), 720u);
    EXPECT_EQ(spoke_count(12), 72u);
    EXPECT_EQ(rim_ticks(380), 600u);
    EXPECT_EQ(bezel_ticks(380), 137u);
    EXPECT_EQ(rim_ticks(std::nanf("")), 180u);
    // The latest tool with twelve calls, then another.
    world::Mind m = log_of(2);
    for (int i = 0; i < 11; ++i) {
        hive::Trace t;
        t.tool = "Read";
        world::ingest_activity(m, t, kRoot);
    }
    const SlotLabel latest = slot_label(0, 12, m, 0);
    EXPECT_EQ(latest.name, "Read  ×12");
    EXPECT_TRUE(latest.bold);
    EXPECT_EQ(latest.name_token, 4);
    EXPECT_EQ(latest.number_token, 37);
    const SlotLabel other = slot_label(0, 12, m, 1);
    EXPECT_EQ(other.name, "Read");
    EXPECT_FALSE(other.bold);
    EXPECT_EQ(other.number_token, 14);

    nbtest::ScopedEnv theme("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    Scene s;
    const ui::Scene& first = s.paint(plain_frame());
    EXPECT_EQ(s.loom.wheel_meshes.builds, 3u);  // the playhead too, though none is painted
    std::size_t painted = 0;
    for (const auto* mp : first.all<ui::MeshPrimitive>())
        if (s.loom.wheel_meshes.playhead.mesh && mp->mesh == *s.loom.wheel_meshes.playhead.mesh) ++painted;
    EXPECT_EQ(painted, 0u);
    // Turning builds nothing; nor does a resize that keeps the rounded keys.
    shell::set_reduced_motion(s.replay.app(), false);
    for (int i = 0; i < 10; ++i) {
        s.replay.clock().advance_ms(16);
        s.paint(call_frame(1, 2));
    }
    EXPECT_EQ(s.loom.wheel_meshes.builds, 3u);
    s.bounds.size.height += 0.001f;
    s.paint(call_frame(1, 2));
    EXPECT_EQ(s.loom.wheel_meshes.builds, 3u);
    {
        nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        s.paint(call_frame(1, 2));
        EXPECT_EQ(s.loom.wheel_meshes.builds, 6u);
    }
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    EXPECT_EQ(loom_label(s.replay.window(), s.replay.app(), "", 0, 0, 0, 12, ui::Font{}, shell::theme_color(4)), 0);
    // A hub whose corner lies within 6 px of the centre: rings and spokes run to the centre.
    const auto innermost = [&](float d) {
        WheelCaches caches;
        LoomLayout l;
        l.wheel_radius = 400;
        l.wheel_inner_radius = 330;
        l.corner_distance = d;
        l.play_right = 1000;
        paint_wheel(caches, l, 12, 0, std::nullopt, three, s.replay.window(), s.replay.app());
        float least = 1e9f;
        for (const ui::Point& p : (*caches.ring.mesh)->positions()) least = std::min(least, std::hypot(p.x, p.y));
        return least;
    };
    EXPECT_LT(innermost(4), 1);
    EXPECT_GT(innermost(200), 190);
}

}  // namespace
}  // namespace loom
