// Westworld in the real Game View on a fake clock: the replays of the recorded streams against
// their dumps, the particle budget over a burst, the detent cues, the caches and their keys, the
// layout and readout rules, and the needle after thousands of laps.
#include "app/games/westworld/westworld.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/game_view/game_view.hpp"
#include "app/game_view/tests/support/live_sound.hpp"
#include "app/game_view/tests/support/replay.hpp"
#include "app/game_view/tests/support/rest.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace games::westworld {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Westworld& westworld_of(game_view::Games& g) { return dynamic_cast<Westworld&>(*g.westworld); }

// The replay fixture runs with reduced motion; the wheel and its sprays want full motion.
void play_in_motion(game_view::testing::Replay& r) {
    shell::set_reduced_motion(r.app(), false);
    r.game_dump = [](game_view::Games& g) { return westworld_of(g).dump(); };
}

std::uint64_t detent_cues(const std::vector<std::uint64_t>& cues) { return static_cast<std::uint64_t>(std::ranges::count(cues, 2u)); }

TEST(WestworldReplay, StreamsMatchTheirDumps) {
    struct Case {
        const char* stream;
        std::uint64_t frames;
    };
    for (const Case& c : {Case{"steady", 900}, Case{"many-tools", 1200}}) {
        game_view::testing::Replay r(c.stream);
        play_in_motion(r);
        r.run(300);
        EXPECT_TRUE(r.matches(fmt::format("westworld-{}-300", c.stream))) << c.stream;
        r.run(c.frames - 300);
        EXPECT_TRUE(r.matches(fmt::format("westworld-{}-{}", c.stream, c.frames))) << c.stream;
        // Every click the game counted reached the sound port as cue 2.
        auto games = r.view().games()->borrow_mut();
        EXPECT_EQ(detent_cues(r.cues()), westworld_of(*games).cues()) << c.stream;
        EXPECT_GT(westworld_of(*games).cues(), 0u) << c.stream;
    }
}

TEST(WestworldReplay, BurstKeepsTheBudgetAndTheSprayCap) {
    game_view::testing::Replay r("burst");
    play_in_motion(r);
    std::uint64_t most = 0;
    bool sprayed = false;
    for (int i = 0; i < 900; ++i) {
        r.run(1);
        if (i == 120) EXPECT_TRUE(r.matches("westworld-burst-mid")) << "frame " << r.frame();
        auto games = r.view().games()->borrow_mut();
        const Westworld& w = westworld_of(*games);
        std::uint64_t live = 0;
        for (const auto& b : w.state().bursts) live += b.count;
        most = std::max(most, live);
        ASSERT_LE(live, world::games::kParticleBudget) << "frame " << r.frame();
        ASSERT_LE(w.last_frame().spray_heads.size(), world::games::kMaxSprays) << "frame " << r.frame();
        sprayed = sprayed || w.last_frame().spray_heads.size() >= 2;
        ASSERT_LE(games->effects.size(), game_view::kMaxEffects);
    }
    EXPECT_TRUE(sprayed);
    EXPECT_GT(most, 0u);
}

TEST(WestworldClock, AWallClockBeforeTheEpochKeepsTheMachineAwake) {
    // A call stamped in 2027; a clock read long after it lets the machine rest, one set before
    // 1970 reads as the epoch, which the game takes as a clock it cannot trust.
    world::Mind log;
    hive::Trace t;
    t.at = 1'800'000'000'000;
    t.tool = "Read";
    t.path = "/p/a.txt";
    ASSERT_TRUE(world::ingest_activity(log, t, "/p"));
    const base::SystemClock before([] { return std::chrono::system_clock::time_point{} - std::chrono::seconds(5); });
    base::FakeClock later{1'800'000'010'000};
    EXPECT_TRUE(Westworld(game_view::GameContext{&before, {}}).update(0, log, {}));
    EXPECT_FALSE(Westworld(game_view::GameContext{&later, {}}).update(0, log, {}));
}

TEST(WestworldReplay, IdleComesToRest) {
    game_view::testing::Replay r("idle");
    play_in_motion(r);
    // The last early call is at frame 60; its spray fades within six seconds.
    r.run(500);
    {
        auto games = r.view().games()->borrow_mut();
        EXPECT_FALSE(westworld_of(*games).state().spraying);
    }
    // Up to the late call at frame 900: only the ages' frames.
    EXPECT_TRUE(game_view::testing::rests(r, 390));
    const std::uint64_t drawn = r.draws();
    r.run(200);
    EXPECT_GT(r.draws(), drawn + 20);  // the late call plays
    EXPECT_TRUE(r.matches("westworld-idle"));
}

// The Game View on a fake clock with a feed filled through the real ingest.
struct WestworldView : ::testing::Test {
    nbtest::TempEnv env;
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock};
    struct Sounds {
        std::vector<std::uint64_t> cues;
        std::vector<float> effect_levels;
    };
    std::shared_ptr<Sounds> sounds = std::make_shared<Sounds>();
    ui::Entity<feed::Feed> feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    ui::Entity<game_view::GameView> game;
    std::unique_ptr<ui::Window> window;

    void SetUp() override {
        shell::set_current_game_mode(shell::GameMode::Westworld);
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        game_view::SoundPort port{[s = sounds](std::uint64_t c) { s->cues.push_back(c); }, {}, {},
                             [s = sounds](float l) { s->effect_levels.push_back(l); }};
        game = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, port); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{640, 400}}, game);
        window->draw();
    }
    void TearDown() override {
        shell::set_reduced_motion(app, false);
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    void add(const std::string& tool, const std::string& path) {
        hive::Trace t;
        t.at = clock.now_ms();
        t.tool = tool;
        t.path = std::filesystem::path("/p/" + path);
        feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            world::ingest_activity(*f.log, t, f.project_root);
            cx.notify();
        });
    }
    bool frame(double seconds = 1.0 / 60) {
        clock.advance_ns(static_cast<std::uint64_t>(seconds * 1e9));
        app.foreground().run_until_idle();
        if (!window->needs_frame()) return false;
        window->draw();
        return true;
    }
    // Frames until nothing moves; how many drew.
    int settle(int limit = 60 * 60) {
        int n = 0;
        while (n < limit && frame()) ++n;
        return n;
    }
    Westworld& ww() { return westworld_of(*game.read(app).games()->borrow_mut()); }
    std::array<std::uint64_t, 6> builds() {
        const Caches& c = ww().caches();
        return {c.grid.builds, c.map.builds, c.ring.builds, c.playhead.builds, c.bezel.builds, c.peg.builds};
    }
};

TEST_F(WestworldView, ACallTurnsTheWheelSpraysAndComesToRest) {
    add("Read", "src/a.cpp");
    add("Grep", "src/b.cpp");
    add("Bash", "build");
    ASSERT_TRUE(frame());
    bool sprayed = false;
    float top_level = 0;
    for (int i = 0; i < 30; ++i) {
        frame();
        sprayed = sprayed || !ww().last_frame().spray_heads.empty();
    }
    for (float l : sounds->effect_levels) top_level = std::max(top_level, l);
    EXPECT_TRUE(sprayed);
    EXPECT_GT(top_level, 0.3f);
    ASSERT_GT(settle(), 0);
    // At rest: the last tool's slot at the play angle, the sprays out, effect level 0, no frame but
    // the ages'.
    const float step = world::games::slot_step(12);
    EXPECT_NEAR(ww().dial().shown, ww().dial().target, 1e-6f);
    EXPECT_NEAR(std::remainder(ww().last_frame().dial_angle + 0.2f + 2 * step, 2 * kPi), 0, 1e-4f);
    EXPECT_FALSE(ww().state().spraying);
    EXPECT_EQ(sounds->effect_levels.back(), 0.0f);
    EXPECT_EQ(ww().state().levels.size(), 12u);
    // Slots 0 → 1 → 2: the wheel passed two slots, with a click at each.
    EXPECT_EQ(detent_cues(sounds->cues), 2u);
    EXPECT_EQ(ww().cues(), 2u);
    EXPECT_TRUE(game_view::testing::rests(600, clock, *feed.read(app).log, [&] { return frame(); }));
}

TEST_F(WestworldView, CachesRebuildOnlyForTheirKeys) {
    add("Read", "src/a.cpp");
    frame();
    settle();
    const auto first = builds();
    for (std::size_t i = 0; i < 6; ++i) EXPECT_GE(first[i], 1u) << i;
    // Another call to another tool turns the wheel: only the map (new places) rebuilds.
    add("Edit", "src/b.cpp");
    frame();
    const auto after_add = builds();
    for (int i = 0; i < 20; ++i) frame();
    const auto turning = builds();
    EXPECT_EQ(turning, after_add);  // a turning dial builds no mesh
    settle();
    // The 13th tool: ring, playhead and pegs once more; the bezel and grid stay.
    const auto before = builds();
    for (int i = 0; i < 11; ++i) add(fmt::format("mcp__tool__{}", i), fmt::format("t/{}.txt", i));
    frame();
    settle();
    const auto thirteen = builds();
    EXPECT_EQ(ww().state().levels.size(), 13u);
    EXPECT_EQ(thirteen[0], before[0]);
    EXPECT_EQ(thirteen[2], before[2] + 1);
    EXPECT_EQ(thirteen[3], before[3] + 1);
    EXPECT_EQ(thirteen[4], before[4]);
    EXPECT_EQ(thirteen[5], before[5] + 1);
    // A theme switch rebuilds each cache once.
    ::setenv("BEES_APPEARANCE", "dark", 1);
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    game.update(app, [](game_view::GameView&, ui::Context<game_view::GameView>& cx) { cx.notify(); });
    frame();
    frame(0.1);
    game.update(app, [](game_view::GameView&, ui::Context<game_view::GameView>& cx) { cx.notify(); });
    frame();
    ::unsetenv("BEES_APPEARANCE");
    const auto dark = builds();
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(dark[i], thirteen[i] + 1) << i;
}

TEST_F(WestworldView, AnEmptyMapIsBuiltAgainEachPaint) {
    // A tool call without a path leaves the mind without places: the map stays the empty marker.
    hive::Trace t;
    t.at = clock.now_ms();
    t.tool = "WebSearch";
    feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
        world::ingest_activity(*f.log, t, f.project_root);
        cx.notify();
    });
    frame();
    const auto a = builds();
    frame();
    frame();
    const auto b = builds();
    if (ww().caches().map.mesh == nullptr) EXPECT_EQ(b[1], a[1] + 2);
    EXPECT_EQ(b[2], a[2]);
}

TEST_F(WestworldView, ReducedMotionBurstsOncePerHitAndStillClicks) {
    shell::set_reduced_motion(app, true);
    add("Read", "a.txt");
    add("Edit", "b.txt");
    std::set<std::uint64_t> bursts;
    for (int i = 0; i < 200; ++i) {
        frame();
        EXPECT_TRUE(ww().last_frame().spray_heads.empty());
        EXPECT_FALSE(ww().state().spraying);
        for (float c : ww().state().emit_carry) EXPECT_EQ(c, 0.0f);
        for (const auto& fx : game.read(app).games()->borrow_mut()->effects) {
            if (fx.mode != 0) continue;
            bursts.insert(fx.burst->id());
            EXPECT_EQ(fx.burst->particles().size(), 12u);
        }
    }
    EXPECT_EQ(bursts.size(), 2u);  // one per hit
    EXPECT_EQ(detent_cues(sounds->cues), 1u);  // the snapped wheel landed on the second slot
}

// The quads of the last frame that match `pred`.
template <class Pred>
std::size_t quads(const ui::Window& w, Pred&& pred) {
    std::size_t n = 0;
    for (const ui::Quad* q : w.scene().all<ui::Quad>()) n += pred(*q) ? 1 : 0;
    return n;
}

bool sized(const ui::Quad& q, float w, float h) { return std::abs(q.bounds.size.width - w) < 1e-3f && std::abs(q.bounds.size.height - h) < 1e-3f; }

TEST_F(WestworldView, LayersReadBackFromTheScene) {
    // Wide enough for the now-playing card to stand right of the slot cards, so the slot card of
    // the call is drawn too (a narrower page moves it below the now-playing card).
    window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1000, 400}}, game);
    window->draw();
    // No event yet: no now-playing card, but the machine is there.
    frame();
    window->draw();
    EXPECT_EQ(quads(*window, [](const ui::Quad& q) { return sized(q, 300, 104); }), 0u);
    EXPECT_NE(ww().caches().ring.mesh, nullptr);
    EXPECT_EQ(ww().caches().playhead.builds, 0u);  // no tool slot yet: no playhead
    // A call on a mapped path: the card, and the cursor's four ticks.
    add("Read", "src/a.cpp");
    ASSERT_TRUE(frame());
    EXPECT_EQ(quads(*window, [](const ui::Quad& q) { return sized(q, 300, 104); }), 1u);
    // Above the page's detail panel, whose empty rate bars are 6 × 1 too.
    const auto ticks = [&](const ui::Quad& q) {
        return (sized(q, 6, 1) || sized(q, 1, 6)) && q.bounds.bottom() <= 400 - *game.read(app).bottom_inset();
    };
    EXPECT_EQ(quads(*window, ticks), 4u);
    // The tool's first call 3999 ms ago: the new-tool glow; at 4000 ms none.
    const auto glows = [&] {
        std::size_t n = 0;
        for (const ui::Shadow* s : window->scene().all<ui::Shadow>()) n += s->blur == 28 && std::abs(s->bounds.size.width - 48) < 1e-3f;
        return n;
    };
    EXPECT_EQ(glows(), 1u);
    // A ping 2499 ms old: a ring of radius 11.9964.
    ASSERT_TRUE(frame(2.499 - 1.0 / 60));
    EXPECT_EQ(quads(*window, [](const ui::Quad& q) {
                  return !q.border_widths.is_zero() && std::abs(q.radii.top_left - 11.9964f) < 1e-3f;
              }),
              1u);
    ASSERT_TRUE(frame(1.5));
    EXPECT_EQ(glows(), 1u);
    ASSERT_TRUE(frame(0.001));
    EXPECT_EQ(glows(), 0u);
    // A search without a path: no cursor; thirty queued behind it: 24 dots and the rest in a number.
    add("WebSearch", "");
    game.update(app, [](game_view::GameView& g, ui::Context<game_view::GameView>& cx) {
        for (int i = 0; i < 30; ++i) {
            feed::CallEntry e;
            e.tool = fmt::format("T{}", i);
            e.target = fmt::format("query {}", i);
            e.tool_index = static_cast<std::size_t>(100 + i);  // distinct tools, so none fold
            g.enqueue_event(e, cx);
        }
    });
    ASSERT_TRUE(frame());
    ASSERT_EQ(ww().last_frame().queue_len, 30u);
    EXPECT_EQ(quads(*window, ticks), 0u);
    EXPECT_EQ(quads(*window, [](const ui::Quad& q) { return sized(q, 5, 5); }), 24u);
    // A scene 24 pixels wide has no crosses.
    window->resize({24, 400});
    frame();
    window->draw();
    EXPECT_EQ(ww().caches().grid.mesh, nullptr);
}

TEST(WestworldSound, ADetentLandsInTheEngineCueRing) {
    nbtest::TempEnv env;
    base::FakeClock clock{1'800'000'000'000};
    game_view::testing::LiveEngine engine(clock, 0);
    shell::set_current_game_mode(shell::GameMode::Westworld);
    game_view::testing::HeadlessGame g(clock, {640, 400});  // motion reduced: the wheel snaps, one paint, one click
    for (const char* tool : {"Read", "Edit"}) g.call(tool);
    for (int i = 0; i < 120 && g.game.read(g.app).current_seq() < 2; ++i) {
        clock.advance_ns(16'666'667);
        g.app.foreground().run_until_idle();
        g.window->draw();
    }
    ASSERT_EQ(g.game.read(g.app).current_seq(), 2u);
    const auto cues = engine.cues();
    ASSERT_TRUE(cues);
    std::size_t detents = 0, hits = 0;
    for (sound::Cue c : *cues) {
        detents += c == sound::plain_cue(2);
        hits += sound::cue_kind(c) == sound::kToolHit;
    }
    EXPECT_EQ(detents, 1u);
    EXPECT_EQ(hits, 2u);
}

TEST_F(WestworldView, TrailLinksAndTheSpark) {
    // Eight files in turn: seven moves of attention.
    for (int i = 0; i < 8; ++i) add("Read", fmt::format("src/f{}.cpp", i));
    const auto& log = *feed.read(app).log;
    ASSERT_EQ(log.moves.size(), 7u);
    const auto sparks = [&] {
        std::size_t n = 0;
        for (const ui::Shadow* s : window->scene().all<ui::Shadow>()) n += s->blur == 10 && std::abs(s->bounds.size.width - 6) < 1e-3f;
        return n;
    };
    ASSERT_TRUE(frame());
    EXPECT_EQ(sparks(), 1u);
    const auto& mesh = ww().caches().map.mesh;
    ASSERT_NE(mesh, nullptr);
    const auto same = [](const game_view::MeshColor& a, const game_view::MeshColor& b) {
        for (int k = 0; k < 4; ++k)
            if (std::abs(a[k] - b[k]) > 1e-6f) return false;
        return true;
    };
    const auto count = [&](const game_view::MeshColor& c) { return std::ranges::count_if(mesh->colors(), [&](const auto& v) { return same(v, c); }); };
    // The newest six in amber, the oldest grey at alpha 0.08; four corners each.
    EXPECT_EQ(count(token_mesh(35, 0.9f)), 24);
    EXPECT_EQ(count(token_mesh(13, 0.08f)), 4);
    // The spark travels for 0.6 s: none from then on.
    ASSERT_TRUE(frame(0.55));
    EXPECT_EQ(sparks(), 1u);
    ASSERT_TRUE(frame(0.05));
    EXPECT_EQ(sparks(), 0u);
}

TEST(WestworldLayout, AMovedSceneKeepsItsMeshes) {
    // A page sliding by a fraction of a pixel or by many: the same keys, so no mesh is built again.
    const ui::Bounds at{{264.0f, 83.0f}, {880.0f, 700.0f}};
    const MachineLayout l = machine_layout(at, 0.3f, 40, 20);
    for (const ui::Point by : {ui::Point{2.0f / 23, 0}, ui::Point{-3.0f, 0}, ui::Point{21.7f, 5.25f}}) {
        const MachineLayout moved = machine_layout(ui::Bounds{{at.origin.x + by.x, at.origin.y + by.y}, at.size}, 0.3f, 40, 20);
        EXPECT_EQ(layout_key(moved), layout_key(l)) << by.x << "," << by.y;
    }
    // Another size is another shape.
    EXPECT_NE(layout_key(machine_layout(ui::Bounds{at.origin, {at.size.width, 500.0f}}, 0.3f, 40, 20)), layout_key(l));
    // The map built round the centre is the map in scene coordinates, moved there.
    world::Mind log;
    hive::Trace t;
    t.at = 1000;
    t.tool = "Read";
    for (const char* path : {"/p/src/a.cpp", "/p/src/b.cpp", "/p/docs/c.md"}) {
        t.path = path;
        ASSERT_TRUE(world::ingest_activity(log, t, "/p"));
    }
    game_view::GameMesh scene, round_centre;
    build_map(scene, l, log);
    build_map(round_centre, centred(l), log);
    ASSERT_EQ(round_centre.positions.size(), scene.positions.size());
    ASSERT_FALSE(scene.positions.empty());
    for (std::size_t i = 0; i < scene.positions.size(); ++i) {
        EXPECT_NEAR(round_centre.positions[i].x + l.centre_x, scene.positions[i].x, 1e-3f) << i;
        EXPECT_NEAR(round_centre.positions[i].y + l.centre_y, scene.positions[i].y, 1e-3f) << i;
    }
}

TEST(WestworldLayout, FormulasAndEdges) {
    // Free height 0: still a layout, with the radius at least max(0.62 W', 240).
    const MachineLayout flat = machine_layout(ui::Bounds{{10, 20}, {300, 100}}, 0, 60, 40);
    EXPECT_EQ(flat.bottom, flat.top);
    EXPECT_FLOAT_EQ(flat.outer_radius, 240);
    EXPECT_FLOAT_EQ(flat.inner_radius, 60);
    EXPECT_FLOAT_EQ(flat.map_radius, 34);
    const MachineLayout l = machine_layout(ui::Bounds{{0, 0}, {1000, 600}}, 0.2f, 40, 20);
    // The rim at the play angle sits at (0.62 W', middle of the free height).
    EXPECT_NEAR(l.centre_x + l.outer_radius * std::cos(-0.2f), 0.62f * 800, 1e-2f);
    EXPECT_NEAR(l.centre_y + l.outer_radius * std::sin(-0.2f), 40 + 270, 1e-2f);
    EXPECT_FLOAT_EQ(l.outer_radius, 1.3f * 540);
    EXPECT_EQ(round_i32(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(round_i32(1e20f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(round_i32(-2.5f), -3);
    // Degree labels: j = −1 at −0.3 reads 355; none for an angle that is no number.
    MachineLayout wide = l;
    wide.top = wide.centre_y - 1e6f;  // above the circle: the asin clamps to −90°
    wide.bottom = wide.centre_y + 1e6f;
    const auto labels = degree_labels(wide, -0.3f);
    EXPECT_EQ(visible_angles(wide).first, -kPi / 2);
    const auto it = std::ranges::find_if(labels, [](const auto& p) { return p.first == "355"; });
    ASSERT_NE(it, labels.end());
    EXPECT_NEAR(it->second, -0.3873f, 1e-4f);
    EXPECT_TRUE(degree_labels(wide, std::numeric_limits<float>::quiet_NaN()).empty());
    EXPECT_TRUE(degree_labels(wide, std::numeric_limits<float>::infinity()).empty());
    for (const auto& [text, a] : labels) {
        EXPECT_GE(a, -kPi / 2);
        EXPECT_LE(a, kPi / 2);
        EXPECT_EQ(text.size(), 3u);
    }
    // A degenerate segment keeps a direction and stays finite.
    game_view::GameMesh m;
    mesh_segment(m, {5, 5}, {5, 5}, 2, {1, 1, 1, 1});
    ASSERT_EQ(m.positions.size(), 4u);
    for (const auto& p : m.positions) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// From the smallest stage up, the now-playing card and the degree numbers stay inside the stage
// and off each other, and slot texts start inside it; a short card sheds rows from the bottom and
// a stage too narrow or too short for its state row leaves it out.
TEST(WestworldLayout, PartsStayApartAtEverySize) {
    struct Case {
        float w, h;
        int rows;
    };
    const Case cases[] = {
        {164, 37, 0},  // the smallest window beside the terminal card
        {120, 20, 0},   {250, 60, 1},   {300, 90, 2},
        {346, 236, 4},  // the 982 px window beside the card
        {400, 110, 3},
        {508, 262, 4},  // the default window beside the card
        {640, 140, 4},  {1000, 40, 0},  {200, 400, 0},  {210, 400, 4},
        {880, 460, 4},  {1280, 640, 4}, {2400, 1300, 4},
    };
    constexpr float kUi = 17;
    for (const Case& c : cases) {
        const MachineLayout l = machine_layout(ui::Bounds{{10, 0}, {c.w, c.h + 80}}, 0, 50, 30);
        for (const float angle : {-0.2f, -0.2f - 2 * kPi / 12, 1.0f, -2.5f}) {
            const std::string what = fmt::format("{} x {} at {}", c.w, c.h, angle);
            const MachineParts p = machine_parts(l, true, angle, kUi);
            EXPECT_EQ(p.card_rows, c.rows) << what;
            EXPECT_EQ(p.card.has_value(), c.rows > 0) << what;
            std::vector<std::pair<std::string, ui::Bounds>> boxes;
            if (p.card) boxes.emplace_back("card", *p.card);
            for (const DegreeLabel& d : p.degrees) boxes.emplace_back(d.text, d.box);
            for (const auto& [name, b] : boxes) {
                EXPECT_GE(b.left(), l.left) << what << " " << name;
                EXPECT_GE(b.top(), l.top) << what << " " << name;
                EXPECT_LE(b.right(), l.clear_right) << what << " " << name;
                EXPECT_LE(b.bottom(), l.bottom) << what << " " << name;
            }
            for (std::size_t i = 0; i < boxes.size(); ++i)
                for (std::size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_TRUE(boxes[i].second.intersect(boxes[j].second).is_empty()) << what << ": " << boxes[i].first << " on " << boxes[j].first;
            // Without an event there is no card, and the numbers it covered come back.
            const MachineParts idle = machine_parts(l, false, angle, kUi);
            EXPECT_FALSE(idle.card) << what;
            EXPECT_GE(idle.degrees.size(), p.degrees.size()) << what;
        }
        for (float y = l.top; y <= l.bottom; y += 4) EXPECT_GE(slot_column(l, y), l.left + 8) << c.w << " x " << c.h << " at y " << y;
    }
    // A stage of full size keeps the card whole at its full width.
    const MachineParts big = machine_parts(machine_layout(ui::Bounds{{0, 0}, {1200, 700}}, 0.3f, 40, 20), true, -0.2f, kUi);
    ASSERT_TRUE(big.card);
    EXPECT_FLOAT_EQ(big.card->size.width, 300);
    EXPECT_FLOAT_EQ(big.card->size.height, 104);
    EXPECT_FALSE(big.degrees.empty());
}

TEST(WestworldTexts, ReadoutsInTheThreeLanguages) {
    struct Case {
        std::uint8_t lang;
        const char *open, *running, *line;
    };
    const Case cases[] = {
        {0, "S{}  OPEN SLOT", "▶ PLAYING", "+3 think · +4 out"},
        {1, "S{}  空位", "▶ 播放中", "+3 思考 · +4 输出"},
        {2, "S{}  空き", "▶ 再生中", "思考+3 ・ 出力+4"},
        {7, "S{}  OPEN SLOT", "▶ PLAYING", "+3 think · +4 out"},
    };
    for (const Case& c : cases) {
        const ReadoutTexts t = readout_texts(c.lang);
        EXPECT_EQ(t.open_slot, c.open);
        EXPECT_EQ(t.running, c.running);
        EXPECT_EQ(t.output_line(3, 4), c.line);
    }
    shell::set_language(0);
    EXPECT_EQ(call_suffix(1, 0), "");
    EXPECT_EQ(call_suffix(3, 0), "×3");
    EXPECT_EQ(call_suffix(3, 2), "×3  " + shell::params_text(2));
    EXPECT_EQ(call_suffix(1, 2), "  " + shell::params_text(2));
}

TEST(WestworldNeedle, ThousandsOfLapsThenRest) {
    // Three tools spread round twelve slots, used in turn: a lap every three calls.
    constexpr std::size_t kSlots = 12;
    const float step = world::games::slot_step(kSlots);
    const std::size_t order[] = {0, 4, 8};
    game_view::AngleSpring spring;
    world::games::WestworldState state;
    ui::Instant now{1'000'000'000};
    std::uint64_t cues = 0, changes = 0;
    std::optional<std::int64_t> shown_slot;
    for (int lap = 0; lap < 5000; ++lap) {
        for (const std::size_t slot : order) {
            const float target = -0.2f - step * static_cast<float>(slot);
            // Each call gets a few frames: the wheel rarely rests between them.
            for (int f = 0; f < 4; ++f) {
                bool wants = false;
                now += ui::Duration(16'666'667);
                rein_needle(spring);
                const float a = game_view::follow_angle_at(spring, target, step, now, false, wants);
                ASSERT_TRUE(std::isfinite(a));
                ASSERT_LE(std::abs(a), 8 * kPi);
                ASSERT_LE(std::abs(spring.target - spring.shown), 3 * kPi);
                const std::int64_t d = world::games::detent_of(a, step);
                const std::int64_t wrapped = ((d % 12) + 12) % 12;
                if (shown_slot && *shown_slot != wrapped) ++changes;
                shown_slot = wrapped;
                if (world::games::detent_click(state, d, kSlots)) ++cues;
            }
        }
    }
    EXPECT_EQ(cues, changes);
    EXPECT_GT(cues, 5000u);
    // Then the wheel rests on the last slot and asks for no more frames.
    bool wants = true;
    int frames = 0;
    for (; frames < 2000 && wants; ++frames) {
        now += ui::Duration(16'666'667);
        rein_needle(spring);
        game_view::follow_angle_at(spring, -0.2f - step * 8, step, now, false, wants);
    }
    EXPECT_FALSE(wants);
    EXPECT_LT(frames, 600);
    EXPECT_NEAR(std::remainder(spring.shown + 0.2f + step * 8, 2 * kPi), 0, 1e-4f);
}

}  // namespace
}  // namespace games::westworld
