// The rhythm game in a headless Game View: bursts, trails and springs of the paint pass, the
// stage's cache rule, the note glyph and lane glow, the highway's static and moving meshes, and
// the recorded streams replayed with the game on screen.
#include "app/games/rhythm/paint.hpp"
#include "app/games/rhythm/stage.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/game_view/game_view.hpp"
#include "app/game_kit/label.hpp"
#include "app/game_view/tests/support/replay.hpp"
#include "app/game_view/tests/support/rest.hpp"
#include "app/games/common/fonts.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "sound/engine.hpp"
#include "ui/window/window.hpp"

namespace games::rhythm {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Integer division: 16,666,666 ns, so sixty frames fall just short of one second.
constexpr std::uint64_t kFrameNs = 1'000'000'000 / 60;
const std::filesystem::path kRoot = "/p/proj";

float dist(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Stands in for the Game View's rhythm page, handing the game a frame and a log of the test's.
struct Probe final : game_view::Minigame {
    explicit Probe(const game_view::GameContext& c) : game(c) {}
    Rhythm game;
    world::Mind mind;
    game_view::GameFrame frame;
    // Points at the list the view passes to paint, so a test can look at the effects after a draw.
    // It is null until the first paint, which rhythm_fx allows for.
    game_view::EffectList* effects = nullptr;
    bool update(float dt, const world::Mind&, const game_view::GameFrame&) override { return game.update(dt, mind, frame); }
    void paint(ui::Bounds b, const world::Mind&, const game_view::GameFrame&, game_view::EffectList& fx, ui::Window& w, ui::App& app) override {
        effects = &fx;
        game.paint(b, mind, frame, fx, w, app);
    }
};

// A whole headless app around one Probe. Tests edit probe->mind and probe->frame directly, then
// call frame() to let the view step and paint. The members initialise in declaration order, so
// clock must stay above app, which is built from it, and the window goes before the view and the
// app it was made from.
struct Rig {
    // With no port given, cues land in this rig's own vector through a lambda that captures this,
    // so a Rig has to stay where it was built. A game_clock replaces only the clock handed to the
    // game; the app and add_call keep using the fake one.
    explicit Rig(ui::Size size = {1000, 600}, bool reduced = true, std::optional<game_view::SoundPort> sound = std::nullopt,
                 const base::Clock* game_clock = nullptr) {
        // The mode is global state, set before the view exists; the destructor puts Westworld back
        // so that the next test does not inherit Rhythm.
        shell::set_current_game_mode(shell::GameMode::Rhythm);
        shell::set_reduced_motion(app, reduced);
        feed = app.insert_entity(feed::Feed(env.hive(), env.root()));
        game_view::SoundPort port = sound ? *sound : game_view::SoundPort{[this](std::uint64_t c) { cues.push_back(c); }, {}, {}, {}};
        view = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, port); });
        auto probe_box = std::make_unique<Probe>(game_view::GameContext{game_clock ? game_clock : &clock, port});
        // The raw pointer is taken before the unique_ptr is moved into the view's games, which own
        // the probe from then on.
        probe = probe_box.get();
        (*view.read(app).games()->borrow_mut()).rhythm = std::move(probe_box);
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, view);
    }
    ~Rig() { shell::set_current_game_mode(shell::GameMode::Westworld); }
    // Adds one call to the probe's own mind, aged by ms_ago against the fake clock. The ASSERT
    // leaves only this helper, not the calling test, though the failure is still recorded.
    void add_call(const std::string& tool, const std::string& file, std::int64_t ms_ago = 0) {
        hive::Trace t;
        t.at = clock.now_ms() - static_cast<std::uint64_t>(ms_ago);
        t.tool = tool;
        t.path = kRoot / file;
        ASSERT_TRUE(world::ingest_activity(probe->mind, t, kRoot));
    }
    // Each call names a new tool and a new file, so n calls on a fresh mind make n lanes, with
    // Tool1 in slot 1.
    void add_tools(int n) {
        for (int i = 0; i < n; ++i) add_call("Tool" + std::to_string(i), "f" + std::to_string(i));
    }
    // Makes a call the current event, as if it had started this instant. The tool has to be in the
    // mind already, since at() throws on an unknown name. A new seq marks a new event; painting
    // the same seq again makes no second burst.
    void call(std::uint64_t seq, const std::string& tool, const std::string& target, std::uint32_t count = 1, bool writes = false,
              std::uint8_t kind = 3) {
        feed::CallEntry e;
        e.tool = tool;
        e.target = target;
        e.tool_index = probe->mind.tool_index.at(tool);
        e.count = count;
        e.writes = writes;
        e.kind = kind;
        probe->frame.event = {seq, e};
        probe->frame.last_key = e.tool_index;
        probe->frame.since = 0;
        probe->frame.progress = 0;
    }
    // The token counterpart of call(). It leaves last_key alone, because output belongs to no lane
    // and must not change which tool counts as last played.
    void tokens(std::uint64_t seq, std::uint64_t think, std::uint64_t out) {
        feed::CallEntry e;
        e.tokens = true;
        e.thinking = think;
        e.output = out;
        probe->frame.event = {seq, e};
        probe->frame.since = 0;
        probe->frame.progress = 0;
    }
    // One 60 Hz step: time moves first, then queued foreground work runs, then the window is
    // refreshed and drawn. Without the refresh a draw could leave the games unstepped.
    void frame() {
        clock.advance_ns(kFrameNs);
        app.foreground().run_until_idle();
        window->refresh_all();  // the view steps its games only when it renders
        window->draw();
    }
    Rhythm& game() { return probe->game; }
    const RhythmView& v() { return probe->game.last_view(); }
    // Only effects tagged kRhythmFx are returned, as pointers into the view's live list. Fetch
    // them again after each frame rather than keeping them, since painting may change that list.
    std::vector<const game_view::GameFx*> rhythm_fx() {
        std::vector<const game_view::GameFx*> out;
        if (probe->effects)
            for (const auto& fx : *probe->effects)
                if (fx.mode == kRhythmFx) out.push_back(&fx);
        return out;
    }

    nbtest::TempEnv env;
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock};
    ui::Entity<feed::Feed> feed;
    ui::Entity<game_view::GameView> view;
    std::unique_ptr<ui::Window> window;
    // Not owned: the view's games hold the probe, so this is valid only while the view lives.
    Probe* probe = nullptr;
    std::vector<std::uint64_t> cues;
};

// A view laid out by hand: a circle of radius 1000 about (500, 1400), lanes over 0.4 rad.
RhythmView hand_view(float lanes, const game_view::GameFrame* frame) {
    RhythmView v;
    v.frame = frame;
    v.center = {500, 1400};
    v.radius = 1000;
    v.lane_radius = 1030;
    v.inner_radius = 920;
    v.band_y = 90;
    v.span = 460;
    v.lanes = lanes;
    v.sweep = 0.4f;
    return v;
}

// Screen y grows downwards, so straight up from the centre is -pi/2 and angles increase from the
// left lanes to the right ones.
float angle_of(const RhythmView& v, ui::Point p) { return std::atan2(p.y - v.center.y, p.x - v.center.x); }

// Checks how many particles an event throws, then the colour of token bursts and the direction of
// call bursts. Each case uses a fresh Rig, so the single effect found can come only from that
// case's event.
TEST(RhythmPaint, BurstsByEventKind) {
    struct Case {
        const char* what;
        bool tokens;
        std::uint64_t think, out;
        std::uint32_t count;
        std::size_t particles;
    };
    // UINT64_MAX + 5 would wrap to 4 and look like a tiny event; the row expects the same 180
    // particles as 20000 tokens. The lowest token row, 300 in total, still gets 24.
    const Case cases[] = {
        {"tokens 1000 + 300", true, 1000, 300, 0, 26},
        {"tokens 100 + 200", true, 100, 200, 0, 24},
        {"tokens 20000 + 0", true, 20000, 0, 0, 180},
        {"tokens that would wrap", true, UINT64_MAX, 5, 0, 180},
        {"one call", false, 0, 0, 1, 32},
        {"twelve calls", false, 0, 0, 12, 74},
    };
    for (const Case& c : cases) {
        Rig r;
        r.add_tools(3);
        // One frame without an event comes first, so the burst below is painted on a stage that
        // already has its three lanes.
        r.frame();
        if (c.tokens) r.tokens(1, c.think, c.out);
        else r.call(1, "Tool1", "f1", c.count);
        r.frame();
        const auto fx = r.rhythm_fx();
        ASSERT_EQ(fx.size(), 1u) << c.what;
        const auto& ps = fx[0]->burst->particles();
        EXPECT_EQ(ps.size(), c.particles) << c.what;
        if (c.tokens) {
            // Output has to exceed thinking strictly to take token 13: 100 against 200 does, 1000
            // against 300 stays on 37. Particle colours are premultiplied, hence the division by
            // alpha.
            const ui::Rgba want = shell::theme_color(c.think < c.out ? 13 : 37).to_rgba();
            EXPECT_NEAR(ps[0].red / ps[0].alpha, want.r, 1e-4) << c.what;
            continue;
        }
        // Every fourth sprays along the arc, the rest outward.
        const RhythmView& v = r.v();
        // The outward direction at the middle of slot 1. With three lanes 1.5 / 3 is half the
        // sweep, so this comes to -pi/2, straight up.
        const float phi = -kPi / 2 - v.sweep / 2 + (1.5f / v.lanes) * v.sweep;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            float off = std::atan2(ps[i].vy, ps[i].vx) - phi;
            // Folds the difference into -pi to pi, so that an angle on the other side of atan2's
            // seam is not taken for a full turn of error.
            off = std::remainder(off, 2 * kPi);
            if (i % 4 == 0) EXPECT_NEAR(std::abs(off), kPi / 2, 0.21f) << c.what << " " << i;
            else EXPECT_LE(std::abs(off), 0.56f) << c.what << " " << i;
        }
        // The same event painted again makes no second burst.
        r.frame();
        EXPECT_EQ(r.rhythm_fx().size(), 1u) << c.what;
    }
}

// A call 100 ms old grades Perfect and one 2 s old grades Great; everything else is equal, so the
// sparkles and the cue can differ only through the grade.
TEST(RhythmPaint, SparklesOnlyAfterAPerfectJudgement) {
    for (const bool perfect : {true, false}) {
        Rig r;
        r.add_call("Read", "a.txt", perfect ? 100 : 2000);
        r.frame();
        r.call(1, "Read", "a.txt", 8);
        r.frame();
        ASSERT_EQ(r.game().rules().judgement, perfect ? world::games::Grade::Perfect : world::games::Grade::Great);
        // The low byte is 7 for both grades, and the byte above it is 0 for Perfect and 1 for
        // Great. Other tests mask with 0xff to pick out judgement cues whatever the grade.
        ASSERT_EQ(r.cues, std::vector<std::uint64_t>{perfect ? 7u : 0x107u});
        const auto fx = r.rhythm_fx();
        ASSERT_EQ(fx.size(), 1u);
        std::size_t sparkles = 0;
        // Only sparkles carry a halo, so adding up the comparison counts them.
        for (const auto& p : fx[0]->burst->particles()) sparkles += p.halo > 0;
        if (perfect) EXPECT_GT(sparkles, 5u);
        else EXPECT_EQ(sparkles, 0u);
    }
}

TEST(RhythmPaint, AWallClockBeforeTheEpochGradesPerfect) {
    // The call is 2 s old by the view's clock; the game's wall clock is set before 1970, which
    // grades as a clock that cannot tell.
    const base::SystemClock before([] { return std::chrono::system_clock::time_point{} - std::chrono::seconds(5); });
    // Only the game gets the odd clock; add_call still ages the trace by the rig's fake one. The
    // clock is declared above the rig and so outlives the game that was given its address.
    Rig r({1000, 600}, true, std::nullopt, &before);
    r.add_call("Read", "a.txt", 2000);
    r.frame();
    r.call(1, "Read", "a.txt");
    r.frame();
    EXPECT_EQ(r.game().rules().judgement, world::games::Grade::Perfect);
}

// Runs the same Perfect call through a real sound engine in music modes 2 and 0. The game grades
// alike in both, but the judgement cue reaches the ring only in mode 2.
TEST(RhythmPaint, TheEngineHearsAJudgementOnlyInTheRhythmMusicMode) {
    for (const std::uint8_t mode : {2, 0}) {
        base::FakeClock engine_clock(0);
        engine_clock.advance_ns(5'000'000'000);
        sound::SoundEngine engine(engine_clock, {});
        // The reader is taken before the rig exists, so no cue the game sends can come before it.
        sound::CueReader reader = *sound::CueReader::take(engine.ring());
        sound::install_engine(&engine);
        sound::set_sound_scene(sound::Scene::GameView);
        sound::set_music_mode(mode);
        {
            // The rig lives in an inner scope, so the view and its port are gone before the engine
            // is uninstalled.
            Rig r({1000, 600}, true, game_view::engine_sound_port());
            r.add_call("Read", "a.txt", 100);
            r.frame();
            r.call(1, "Read", "a.txt");
            r.frame();
            ASSERT_EQ(r.game().rules().judgement, world::games::Grade::Perfect);
        }
        // The engine is a local of this loop pass; the global pointer has to be cleared before it
        // is destroyed.
        sound::install_engine(nullptr);
        std::vector<sound::Cue> heard;
        for (sound::Cue c = 0; reader.pop(c);)
            if ((c & 0xff) == 7 || (c & 0xff) == 8) heard.push_back(c);  // not the view's activity pings
        EXPECT_EQ(heard, mode == 2 ? std::vector<sound::Cue>{7} : std::vector<sound::Cue>{}) << int(mode);
    }
}

// Motion is on here, so springs really run. The first paint must jump to the true values instead
// of counting up from zero; only a later change is animated.
TEST(RhythmPaint, FirstPaintShowsTheRealCountsAndANewLaneGrows) {
    Rig r({1000, 600}, false);
    r.add_tools(6);
    r.probe->frame.out_total = 12000;
    r.frame();
    EXPECT_EQ(r.v().lanes, 6.0f);
    EXPECT_EQ(r.v().tokens, 12000u);
    r.add_call("Tool6", "f6");
    r.frame();  // the spring takes its new target
    r.frame();
    const RhythmView& v = r.v();
    EXPECT_GT(v.lanes, 6.0f);
    EXPECT_LT(v.lanes, 7.0f);
    // The trail already aims at the seventh lane's final place on the arc.
    const auto fx = r.rhythm_fx();
    ASSERT_EQ(fx.size(), 1u);
    const auto& ps = fx[0]->burst->particles();
    ASSERT_EQ(ps.size(), 40u);
    // The full sweep for seven lanes, not the one on screen, where the lane count is still between
    // 6 and 7.
    const float sweep7 = lane_sweep(7, v.span, v.radius);
    const float a0 = -kPi / 2 - sweep7 / 2;
    for (const auto& p : ps) {
        // Particles fly in a straight line, so position plus velocity times life is where each one
        // ends. Those ends should lie on the new lane, not on the place it has while growing.
        const ui::Point end{p.x + p.vx * p.life, p.y + p.vy * p.life};
        EXPECT_NEAR(dist(end, v.center), v.lane_radius, 1.0f);  // on the lane's chord
        const float a = angle_of(v, end);
        // The seventh of seven lanes covers the last seventh of the sweep, from 6/7 to 1.
        EXPECT_GE(a, a0 + sweep7 * 6 / 7 - 1e-3f);
        EXPECT_LE(a, a0 + sweep7 + 1e-3f);
    }
    // 120 frames are about two seconds, enough for the spring to settle within 0.01 of seven.
    for (int i = 0; i < 120; ++i) r.frame();
    EXPECT_NEAR(r.v().lanes, 7.0f, 0.01f);
}

TEST(RhythmPaint, LanesFillTheArcThenNarrowAndTheDiscHasTenSlots) {
    struct Case {
        int tools;
        float arc;
        std::uint64_t ticks;
    };
    // Three tools take 276 px, 92 each. At ten the arc is already at its full 460, so more tools
    // only narrow the lanes: forty get 11.5 px each. The disc keeps ten slots until an eleventh
    // tool arrives.
    const Case cases[] = {{3, 276, 10}, {10, 460, 10}, {11, 460, 11}, {40, 460, 40}};
    for (const Case& c : cases) {
        Rig r;
        r.add_tools(c.tools);
        r.frame();
        // Sweep is an angle; the lanes' arc lies 30 px outside the radius, so this product is its
        // length in pixels.
        EXPECT_NEAR(r.v().sweep * (r.v().radius + 30), c.arc, 0.01f) << c.tools;
        EXPECT_EQ(r.v().ticks, c.ticks) << c.tools;
        EXPECT_FLOAT_EQ(r.v().dial_angle, -kPi / 2) << c.tools;  // no tool played yet
    }
}

// Twenty equal calls collapse into one run, so a backlog of 1 shows a single entry that still
// carries all 20 calls. With a backlog of 0 the same log yields no queue at all.
TEST(RhythmPaint, TheQueueIsTheLogsNewestRuns) {
    Rig r;
    for (int i = 0; i < 20; ++i) r.add_call("Grep", "same");
    r.frame();
    r.probe->frame.backlog = 1;
    r.frame();
    ASSERT_EQ(r.v().queue.size(), 1u);
    EXPECT_EQ(r.v().queue[0].calls, 20u);
    r.probe->frame.backlog = 0;
    r.frame();
    EXPECT_TRUE(r.v().queue.empty());
}

TEST(RhythmPaint, AStageUnderSixteenPixelsRunsItsStateAndPaintsPaper) {
    Rig r({400, 10});
    r.add_tools(2);
    r.frame();
    r.add_call("Tool2", "f2");
    r.call(1, "Tool2", "f2");
    r.frame();
    // The new tool's slot was consumed although nothing could be drawn. Were it kept, its trail
    // would fire late, once the stage grew.
    EXPECT_TRUE(r.game().rules().fresh_slots.empty());
    EXPECT_TRUE(r.rhythm_fx().empty());
    // The view's numbers are filled in even on a stage too low to draw: two or three tools still
    // give the disc's ten slots.
    EXPECT_EQ(r.game().last_view().ticks, 10u);
    EXPECT_EQ(r.game().stage_cache().highway_mesh.builds, 0u);
    EXPECT_EQ(r.window->scene().count<ui::MeshPrimitive>(), 0u);
    // Once it is tall enough the same event bursts no more.
    r.window->resize({400, 300});
    r.frame();
    EXPECT_TRUE(r.rhythm_fx().empty());
    EXPECT_EQ(r.game().stage_cache().highway_mesh.builds, 1u);
}

// Covers the pure helpers below the paint pass: which frames carry a stage event, how it fades,
// how layout values become integer keys, and when a cached mesh is built again.
TEST(RhythmStage, EventFadeAndCacheRule) {
    game_view::GameFrame f;
    EXPECT_FALSE(stage_event(f));
    EXPECT_EQ(stage_fade(f, stage_event(f)), 0.0f);
    feed::CallEntry out;
    out.tokens = true;
    f.event = {3, out};
    // A token entry is an event of the frame but not of the stage, since it has no lane to light.
    EXPECT_FALSE(stage_event(f));
    feed::CallEntry kill;
    kill.tool = "KillShell";
    kill.kind = 4;
    kill.count = 3;
    kill.retargets = 2;
    kill.tool_index = 5;
    f.event = {4, kill};
    f.since = 0;
    auto e = stage_event(f);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cls, 2);
    EXPECT_EQ(e->slot, 5u);
    EXPECT_EQ(e->retargets, 2u);
    EXPECT_EQ(stage_fade(f, e), 1.0f);
    // The fade runs from 1 at the start of the call to 0 at 0.45 s.
    f.since = 0.45f;
    EXPECT_EQ(stage_fade(f, e), 0.0f);

    RhythmView a = hand_view(3, &f), b = a;
    // Every shift stays under half a pixel and rounds back: 500.3 to 500, 999.6 to 1000 and 90.49
    // to 90. Jitter below a pixel therefore costs no rebuild.
    b.center.x += 0.3f;
    b.radius -= 0.4f;
    b.band_y += 0.49f;
    EXPECT_EQ(layout_key(a), layout_key(b));
    // Halves round away from zero on both sides. NaN becomes 0 and values too large are held at
    // INT32_MAX, because converting either straight to int would be undefined behaviour.
    EXPECT_EQ(round_key(2.5f), 3);
    EXPECT_EQ(round_key(-2.5f), -3);
    EXPECT_EQ(round_key(std::nanf("")), 0);
    EXPECT_EQ(round_key(1e20f), INT32_MAX);
    // The seven keys depend on different things: 0 and 1 follow ticks, 3 the event total, and 4 to
    // 6 the lane count. A change in one input should touch only its own meshes.
    const auto keys = extra_keys(a, 7);
    b = a;
    b.ticks = 11;
    auto changed = extra_keys(b, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(keys[i] != changed[i], i < 2) << i;
    changed = extra_keys(a, 8);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(keys[i] != changed[i], i == 3) << i;
    b = a;
    // Four thousandths of a lane is enough to change the key, so the lane meshes keep up with a
    // slowly settling spring.
    b.lanes = 3.004f;
    changed = extra_keys(b, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(keys[i] != changed[i], i >= 4) << i;

    // An empty build stays empty and is tried again next time.
    MeshCache c;
    const auto nothing = [](game_view::GameMesh&) {};
    EXPECT_FALSE(refresh_cache(c, layout_key(a), 1, false, nothing));
    // Theme stays at 2, equal to neither value of the dark flag, so an empty build does not pass
    // for a finished one and the next call with the same key builds again.
    EXPECT_EQ(c.theme, 2);
    EXPECT_FALSE(refresh_cache(c, layout_key(a), 1, false, nothing));
    EXPECT_EQ(c.builds, 2u);
    const auto one = [&](game_view::GameMesh& m) { fill_lane(a, m, 0, 1); };
    EXPECT_TRUE(refresh_cache(c, layout_key(a), 1, false, one));
    // The first of these two calls builds and the second finds the same key and theme, so the
    // count rises from 2 to 3 only. Flipping the dark flag below is enough for a fourth build.
    EXPECT_TRUE(refresh_cache(c, layout_key(a), 1, false, one));
    EXPECT_EQ(c.builds, 3u);
    EXPECT_TRUE(refresh_cache(c, layout_key(a), 1, true, one));
    EXPECT_EQ(c.builds, 4u);
}

// Steady frames reuse the highway mesh, a switch to dark builds it exactly once more, and only
// effects with the rhythm's own tag reach the scene.
TEST(RhythmStage, RebuildsOnlyForAChangeAndPaintsOnlyItsOwnEffects) {
    Rig r;
    r.add_tools(3);
    r.frame();
    r.frame();
    EXPECT_EQ(r.game().stage_cache().highway_mesh.builds, 1u);
    {
        // While the variable is set it overrides the Light passed to resolve_dark_mode, which
        // makes the theme dark without a real system setting.
        nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        r.frame();
        r.frame();
        EXPECT_EQ(r.game().stage_cache().highway_mesh.builds, 2u);
        EXPECT_EQ(r.game().stage_cache().highway_mesh.theme, 1);
    }
    // Removing the variable does not change the theme already resolved, so it is resolved again;
    // the theme is global and would otherwise leak into later tests.
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    // Another game's burst stays off the stage.
    std::vector<ui::Particle> ps(3);
    // Long-lived, opaque and on the stage, so the only reason for these particles to be absent
    // from the scene is their mode tag.
    for (auto& p : ps) p.life = 10, p.width = 2, p.alpha = 1, p.red = 1, p.x = 100, p.y = 100;
    game_view::push_fx(*r.probe->effects, 2, ui::ParticleBatch::create(ps), r.app.now());
    r.frame();
    EXPECT_EQ(r.window->scene().count<ui::ParticlesPrimitive>(), 0u);
    r.call(1, "Tool0", "f0");
    r.frame();
    EXPECT_EQ(r.window->scene().count<ui::ParticlesPrimitive>(), 1u);
}

// Measures the glyph from its vertices. In each quad the first two vertices are the near edge and
// the last two the far edge, so the midpoints of the two edges lie on the lane's centre line.
TEST(RhythmGlyph, SizeTailPointAndTinyLanes) {
    game_view::GameFrame f;
    const RhythmView v = hand_view(4, &f);
    struct Case {
        const char* what;
        std::uint32_t calls;
        float depth;
        float length;  // along the lane's centre line
        float tail;    // in note lengths
    };
    const Case cases[] = {
        {"on the arc", 1, 0, 12, 0}, {"on the horizon", 1, 1, 3.6f, 0}, {"three calls", 3, 0, 12, 4.2f}, {"twenty calls", 20, 0, 12, 11.2f},
    };
    for (const Case& c : cases) {
        game_view::GameMesh m;
        const ui::Point at = draw_queue_note(m, v, {1, c.calls, 1}, c.depth, 1, 1);
        // A run of several calls draws its tail first, so the body's four vertices begin at 4
        // instead of 0.
        const std::size_t body = c.tail > 0 ? 4 : 0;
        ASSERT_GE(m.positions.size(), body + 4) << c.what;
        const auto& p = m.positions;
        const ui::Point near = (p[body] + p[body + 1]) * 0.5f, far = (p[body + 2] + p[body + 3]) * 0.5f;
        EXPECT_NEAR(dist(near, far), c.length, 0.01f) << c.what;
        EXPECT_NEAR(dist(at, near), c.length / 2, 0.01f) << c.what;
        if (c.tail > 0) {
            const ui::Point t0 = (p[0] + p[1]) * 0.5f, t1 = (p[2] + p[3]) * 0.5f;
            EXPECT_NEAR(dist(t0, t1), c.tail * c.length, 0.02f) << c.what;
            // The tail's far edge is fully transparent, so it fades out towards the horizon.
            EXPECT_EQ(m.colours[2][3], 0.0f) << c.what;
        }
    }
    // The returned point of a note on the arc lies half a note inside its lane.
    game_view::GameMesh m;
    const ui::Point at = draw_queue_note(m, v, {0, 1, 0}, 0, 1, 1);
    // The midpoint of the chord between the lane's two corners, not a point on the circle. The
    // note's centre lies half of its 12 px inside that, hence the 6.
    const ui::Point mid_arc = (arc_point(v, 0) + arc_point(v, 0.25f)) * 0.5f;
    EXPECT_NEAR(dist(at, mid_arc), 6, 0.01f);
    // A lane shorter than a pixel still draws, with a one-pixel depth span.
    RhythmView flat = v;
    // This puts the horizon at the height of the arc's top, so the lane has no depth. The finite
    // check catches a division by that zero.
    flat.band_y = flat.center.y - flat.lane_radius;
    flat.sweep = 0.0001f;
    game_view::GameMesh tiny;
    draw_queue_note(tiny, flat, {0, 2, 2}, 0, 1, 1);
    EXPECT_GT(tiny.indices.size(), 0u);
    for (const auto& q : tiny.positions) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
}

TEST(RhythmGlyph, LaneGlowAndLabels) {
    game_view::GameFrame f;
    const RhythmView v = hand_view(3, &f);
    game_view::GameMesh m;
    // Lane 1 of three spans 1/3 to 2/3. Vertex 0 is its right corner on the arc, vertex 2 its left
    // corner on the horizon, and the glow fades from the given alpha to nothing between them.
    fill_lane(v, m, 1, 0.5f);
    ASSERT_EQ(m.positions.size(), 4u);
    EXPECT_NEAR(dist(m.positions[0], arc_point(v, 2.0f / 3)), 0, 1e-3f);
    EXPECT_NEAR(dist(m.positions[2], horizon_point(v, 1.0f / 3)), 0, 1e-3f);
    EXPECT_FLOAT_EQ(m.colours[0][3], 0.5f);
    EXPECT_EQ(m.colours[2][3], 0.0f);
    // Past the lane count: zero-wide at the right end.
    game_view::GameMesh past;
    fill_lane(v, past, 5, 1);
    EXPECT_NEAR(dist(past.positions[0], past.positions[1]), 0, 1e-4f);
    EXPECT_NEAR(dist(past.positions[0], arc_point(v, 1)), 0, 1e-3f);
    EXPECT_NEAR(dist(past.positions[2], past.positions[3]), 0, 1e-4f);

    Rig r;
    r.frame();
    const ui::Hsla ink = shell::theme_color(4);
    const auto tab = game_view::shape_label(*r.window, "Bash\tcmake\n", 14, games::label_font(false), ink);
    const auto blank = game_view::shape_label(*r.window, "Bash cmake ", 14, games::label_font(false), ink);
    // Control characters become spaces one for one before shaping, so the text stays on one line
    // and measures the same as with plain blanks.
    EXPECT_EQ(tab->text, "Bash cmake ");
    EXPECT_FLOAT_EQ(tab->width, blank->width);
}

TEST(RhythmHighway, StaticLanesBordersHorizonAndMark) {
    game_view::GameFrame f;
    const RhythmView v = hand_view(2.5f, &f);
    game_view::GameMesh m;
    build_highway(m, v);
    ASSERT_EQ(m.positions.size(), (3 + 4 + 2 + 1) * 4u);  // three lanes, four borders, two horizon halves, the mark
    const float a0 = -kPi / 2 - v.sweep / 2;
    const float ts[] = {0, 0.4f, 0.8f, 1};
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(angle_of(v, m.positions[4 * j]), a0 + v.sweep * ts[j], 1e-4f) << j;
        EXPECT_NEAR(angle_of(v, m.positions[4 * j + 1]), a0 + v.sweep * ts[j + 1], 1e-4f) << j;
        // The horizon end of a lane keeps 12 percent of the alpha it has on the arc, whichever of
        // the two alternating strengths the lane uses.
        EXPECT_NEAR(m.colours[4 * j + 2][3], m.colours[4 * j][3] * 0.12f, 1e-5f) << j;
    }
    EXPECT_FLOAT_EQ(m.colours[0][3], 0.8f);
    EXPECT_FLOAT_EQ(m.colours[4][3], 0.6f);
    game_view::GameMesh one;
    build_highway(one, hand_view(1, &f));
    EXPECT_EQ(one.positions.size(), (1 + 2 + 2 + 1) * 4u);
}

TEST(RhythmHighway, BeatBarsNotesChordsAndTheHitFlash) {
    game_view::GameFrame f;
    // Nothing is running and the last event is long past, so the first cases draw beat bars alone,
    // without notes in motion or a flash.
    f.progress = 1;
    f.since = 1;
    // Beat bars: six per lane, bar k on the arc when the beat is k / 6.
    for (const float beat : {0.0f, 0.5f}) {
        RhythmView v = hand_view(2, &f);
        v.beat = beat;
        game_view::GameMesh m;
        build_moving(m, v, std::nullopt, 0);
        ASSERT_EQ(m.positions.size(), 6 * 2 * 4u);
        // Bars move with the beat: at 0.5 it is bar 3 of 6 that crosses the arc. With two lanes
        // each bar takes eight vertices, hence the 8 * k.
        const int k = beat == 0 ? 0 : 3;
        const ui::Point mid = (m.positions[8 * k] + m.positions[8 * k + 3]) * 0.5f;
        EXPECT_NEAR(dist(mid, v.center), v.lane_radius, 0.01f) << beat;
    }
    // The threshold is strict: a pulse of exactly 0.45 keeps the plain colour and 0.46 switches to
    // the accent.
    for (const float pulse : {0.45f, 0.46f}) {
        f.pulse = pulse;
        game_view::GameMesh m;
        build_moving(m, hand_view(1, &f), std::nullopt, 0);
        const ui::Rgba want = shell::theme_color(pulse > 0.45f ? 35 : 21).to_rgba();
        EXPECT_NEAR(m.colours[0][0] / m.colours[0][3], want.r, 1e-3f) << pulse;
    }
    f.pulse = 0;
    // The first queued note sits on the arc with nothing running, at 0.16 as a call starts.
    for (const float progress : {1.0f, 0.0f}) {
        f.progress = progress;
        RhythmView v = hand_view(2, &f);
        v.queue = {{0, 1000, 1, 1}};
        game_view::GameMesh m;
        build_moving(m, v, std::nullopt, 0);
        // The bars are always emitted first, 48 vertices for two lanes, so the first note begins
        // right after them.
        const std::size_t bars = 6 * 2 * 4;
        const ui::Point near = (m.positions[bars] + m.positions[bars + 1]) * 0.5f;
        // depth_of turns a position along the queue into a depth. The queue stands 0.16 further
        // back as a call starts and reaches the arc when progress gets to 1.
        const float d = depth_of(progress == 1 ? 0 : 0.16f);
        EXPECT_NEAR(dist(near, (lane_point(v, 0, d) + lane_point(v, 0.5f, d)) * 0.5f), 0, 0.01f) << progress;
        EXPECT_NEAR(m.colours[bars][3], 0.9f, 1e-5f) << progress;  // class 1 at alpha 1
    }
    // Chords join notes of different lanes that started within 150 ms.
    struct Chord {
        const char* what;
        std::uint64_t slot_b, start_b;
        bool joined;
    };
    // The third row is close enough in time but shares a lane, so there is nothing to join; both
    // conditions have to hold.
    const Chord chords[] = {{"100 ms", 1, 1100, true}, {"200 ms", 1, 1200, false}, {"one lane", 0, 1100, false}};
    f.progress = 1;
    for (const Chord& c : chords) {
        RhythmView v = hand_view(2, &f);
        v.queue = {{0, 1000, 1, 1}, {c.slot_b, c.start_b, 1, 1}};
        game_view::GameMesh m;
        build_moving(m, v, std::nullopt, 0);
        // Each note its body and its outline's four mitred corners (eight vertices).
        EXPECT_EQ(m.positions.size(), (12 + 3 + 3 + (c.joined ? 1 : 0)) * 4u) << c.what;
    }
    // The hit flash: at 0.11 s 1.4 times the size at half alpha; none at 0.3 s.
    feed::CallEntry e;
    e.tool = "Read";
    e.kind = 3;
    e.tool_index = 1;
    f.event = {1, e};
    // The flash lasts 0.22 s, so 0.11 is exactly half way: alpha 0.5 and a length of 12 * 1.4 =
    // 16.8. At 0.3 it is over while the lane's own glow, which lasts 0.45 s, is still there.
    for (const float since : {0.11f, 0.3f}) {
        f.since = since;
        RhythmView v = hand_view(2, &f);
        const auto ev = stage_event(f);
        game_view::GameMesh m;
        build_moving(m, v, ev, 0);
        const std::size_t base = 4 + 12 * 4;  // the lane glow, the bars
        if (since > 0.22f) {
            EXPECT_EQ(m.positions.size(), base) << since;
            continue;
        }
        ASSERT_EQ(m.positions.size(), base + 3 * 4) << since;
        const auto& p = m.positions;
        EXPECT_NEAR(dist((p[base] + p[base + 1]) * 0.5f, (p[base + 2] + p[base + 3]) * 0.5f), 12 * 1.4f, 0.01f);
        EXPECT_NEAR(m.colours[base][3], 0.5f * 0.9f, 1e-5f);
    }
}

// Plays each recorded stream with the rhythm game shown and compares the game's state dump with
// the stored one of the same name. Any change to the rules or the layout values in the dump shows
// up here.
TEST(RhythmReplay, StreamsWithTheGameOnScreen) {
    struct Case {
        const char* stream;
        std::uint64_t frames;
    };
    const Case cases[] = {{"steady", 900}, {"burst", 400}, {"idle", 1100}, {"many-tools", 1500}};
    for (const Case& c : cases) {
        game_view::testing::Replay r(c.stream);
        shell::set_current_game_mode(shell::GameMode::Rhythm);
        // The dump adds the judgement cues, those with low byte 7 or 8, to the game's own state.
        // The lambda refers to r and is stored in r, so it cannot outlive it. The cast to a
        // reference throws if another game sits in that slot.
        r.game_dump = [&r](game_view::Games& g) {
            std::string out = dynamic_cast<Rhythm&>(*g.rhythm).dump() + "rhythm: cues";
            for (const std::uint64_t cue : r.cues())
                if ((cue & 0xff) == 7 || (cue & 0xff) == 8) out += fmt::format(" {:#x}", cue);
            return out + "\n";
        };
        r.run(c.frames);
        EXPECT_TRUE(r.matches(std::string("rhythm-") + c.stream)) << c.stream;
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }
}

TEST(RhythmReplay, AtRestAfterTheIdleStreamOnlyTheAgesDraw) {
    game_view::testing::Replay r("idle");
    shell::set_current_game_mode(shell::GameMode::Rhythm);
    r.run(300);
    EXPECT_TRUE(game_view::testing::rests(r, 590));
    shell::set_current_game_mode(shell::GameMode::Westworld);
}


// ---- The stage's other layers -------------------------------------------------------------------

world::Mind tools_named(std::initializer_list<const char*> names, std::uint32_t calls_of_first = 1) {
    world::Mind m;
    for (const char* n : names) {
        hive::Trace t;
        t.at = 1000;
        t.tool = n;
        t.path = kRoot / "f";
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return one.
        EXPECT_TRUE(world::ingest_activity(m, t, kRoot));
    }
    for (std::uint32_t i = 1; i < calls_of_first; ++i) {
        hive::Trace t;
        t.at = 1000;
        t.tool = *names.begin();
        t.path = kRoot / "f";
        world::ingest_activity(m, t, kRoot);
    }
    return m;
}

// Returns a pointer into the given pieces, or null. It dies with them, so a list built inside the
// call may be used only within that same expression.
const TextPiece* find_text(const TextPieces& pieces, std::string_view text) {
    for (const auto& p : pieces)
        if (p.text == text) return &p;
    return nullptr;
}

// Compares in RGBA with a small tolerance, because different HSL values can mean the same colour:
// a grey looks the same at any hue.
bool same_colour(ui::Hsla a, ui::Hsla b) {
    const ui::Rgba x = a.to_rgba(), y = b.to_rgba();
    return std::abs(x.r - y.r) < 1e-3f && std::abs(x.g - y.g) < 1e-3f && std::abs(x.b - y.b) < 1e-3f && std::abs(x.a - y.a) < 1e-3f;
}

TEST(RhythmLabels, LaneNamesByTheArcEachLaneHas) {
    game_view::GameFrame f;
    struct Case {
        const char* what;
        float sweep;  // per lane m = sweep × (1030 − 9) / n
        float lanes;
        std::optional<std::uint64_t> highlighted;
        std::vector<std::string> want;
    };
    const world::Mind m = tools_named({"Read", "Grep", "Edit", "Bash", "Glob", "Ls", "Überprüfen"});
    const float per = 1.0f / 1021;
    // The sweeps are chosen backwards from the pixels wanted per lane: 92 px in three lanes is 92
    // * 3 / 1021 rad. Where lanes are tight, long names are cut to four characters, and the played
    // lane's name pushes out its neighbours or all the others.
    const Case cases[] = {
        {"92 px each, Grep played", 92 * 3 * per, 3, 1, {"Read", "Grep", "Edit"}},
        {"11 px each: only the played one", 11.5f * 7 * per, 7, 1, {"Grep"}},
        {"40 px each: its neighbours go", 40 * 7 * per, 7, 2, {"Read", "Edit", "Glob", "Ls", "Über"}},
        {"no call yet: every lane", 30 * 7 * per, 7, std::nullopt, {"Read", "Grep", "Edit", "Bash", "Glob", "Ls", "Über"}},
    };
    for (const Case& c : cases) {
        f.last_key = c.highlighted;
        RhythmView v = hand_view(c.lanes, &f);
        v.sweep = c.sweep;
        const TextPieces got = lane_labels(v, m);
        std::vector<std::string> texts;
        for (const auto& p : got) texts.push_back(p.text);
        EXPECT_EQ(texts, c.want) << c.what;
        if (c.highlighted) {
            const TextPiece* h = find_text(got, m.tools[*c.highlighted].name);
            ASSERT_TRUE(h) << c.what;
            EXPECT_TRUE(h->bold) << c.what;
            EXPECT_TRUE(same_colour(h->colour, shell::theme_color(4))) << c.what;
        }
    }
    // The count goes by code points, not bytes: the first letter here takes two bytes, so a cut at
    // four bytes would lose a letter.
    EXPECT_EQ(first_code_points("Überprüfen", 4), "Über");
    EXPECT_EQ(first_code_points("Ls", 4), "Ls");
    EXPECT_EQ(first_code_points("a\x80\tbcd", 4), "a\xEF\xBF\xBD b");  // a broken byte is one character
}

TEST(RhythmLabels, QueueBadgesAndTheHiddenCount) {
    game_view::GameFrame f;
    struct Case {
        const char* what;
        float progress;
        std::size_t items;
        std::uint32_t calls;
        std::uint64_t backlog;
        std::size_t badges;
        const char* rest;
    };
    // The rest is the backlog less the notes shown: 12 - 6 = 6 at progress 0, and 12 - 7 = 5 at
    // 0.9, when the queue has moved up and let a seventh in. Single calls get no badge but still
    // count as shown.
    const Case cases[] = {
        {"progress 0: items 0 to 5 shown, the ones under 0.85 badged", 0, 7, 5, 12, 5, "+6"},
        {"progress 0.9: items 0 to 6", 0.9f, 7, 5, 12, 6, "+5"},
        {"single calls get none", 0, 7, 1, 7, 0, "+1"},
        {"four of four: no count", 0.9f, 4, 2, 4, 4, nullptr},
    };
    for (const Case& c : cases) {
        f.progress = c.progress;
        f.backlog = c.backlog;
        RhythmView v = hand_view(3, &f);
        for (std::size_t i = 0; i < c.items; ++i) v.queue.push_back({i % 3, 1000, c.calls, 1});
        const TextPieces got = queue_badges(v);
        std::size_t badges = 0;
        for (const auto& p : got) badges += p.text.starts_with("×");
        EXPECT_EQ(badges, c.badges) << c.what;
        // The hidden count, when there is one, comes after all badges, so looking at the last
        // piece is enough.
        const bool has_rest = !got.empty() && got.back().text.starts_with("+");
        EXPECT_EQ(has_rest, c.rest != nullptr) << c.what;
        if (c.rest && has_rest) EXPECT_EQ(got.back().text, c.rest) << c.what;
        for (const auto& p : got) EXPECT_FLOAT_EQ(p.colour.a, 1.0f) << c.what;  // full strength below 0.85
    }
}

TEST(RhythmLabels, DiscSlotsNamesNumbersAndTheVisibleBox) {
    game_view::GameFrame f;
    const world::Mind m = tools_named({"Grep", "Read", "Edit"}, 1);
    world::Mind read12 = m;
    read12.tools[1].calls = 12;
    RhythmView v = hand_view(3, &f);
    v.left = -1e6f, v.width = 2e6f, v.top = -1e6f, v.bottom = 1e6f;  // every slot in the box
    TextPieces got = disc_labels(v, m);
    std::size_t open = 0;
    for (const auto& p : got) open += p.text == "OPEN";
    // Ten slots less three tools leave seven open ones.
    EXPECT_EQ(open, 7u);
    EXPECT_TRUE(find_text(got, "S01"));
    EXPECT_TRUE(find_text(got, "S10"));
    for (const auto& p : got)
        if (p.text.starts_with("S")) EXPECT_TRUE(same_colour(p.colour, shell::theme_color(14))) << p.text;
    // At rest on Read: straight above the centre, whole and bold.
    f.last_key = 1;
    // Slot i sits at dial_angle plus i tenths of a turn. Turning back by one tenth therefore
    // brings slot 1, Read, to -pi/2, straight above the centre.
    v.dial_angle = -kPi / 2 - 2 * kPi * 1 / 10;
    got = disc_labels(v, read12);
    const TextPiece* read = find_text(got, "Read  ×12");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->bold);
    EXPECT_NEAR(read->x, v.center.x, 1e-2f);
    EXPECT_LT(read->y, v.center.y);
    EXPECT_TRUE(same_colour(find_text(got, "S02")->colour, shell::theme_color(37)));
    // Turned straight down with the bottom edge 4 px below its number: the name stays, the number goes.
    const float b = v.radius - 24 - v.inner_radius;
    RhythmView tight = v;
    tight.dial_angle = kPi / 2 - 2 * kPi * 1 / 10;
    tight.bottom = v.center.y + (v.inner_radius + 0.84f * b) + 4;
    got = disc_labels(tight, read12);
    EXPECT_TRUE(find_text(got, "Read  ×12"));
    EXPECT_FALSE(find_text(got, "S02"));
    tight.left = v.center.x - 20;  // within 30 px of the left edge: nothing
    EXPECT_FALSE(find_text(disc_labels(tight, read12), "Read  ×12"));
}

TEST(RhythmLabels, UnlockBannersFadeInTheirLanes) {
    game_view::GameFrame f;
    const world::Mind m = tools_named({"Read", "Grep"});
    RhythmView v = hand_view(10, &f);
    // Each entry is a slot and how far its banner has run, from 0 to 1. Slots 0 and 1 give two
    // lines each and slot 9, without a tool, one.
    v.lane_notes = {{0, 0}, {1, 0.5f}, {9, 0.5f}};
    TextPieces got = unlock_banners(v, m);
    ASSERT_EQ(got.size(), 5u);  // slot 9 has no tool yet: one line
    EXPECT_EQ(got[0].text, "LANE 01 UNLOCKED");
    EXPECT_EQ(got[1].text, "Read");
    EXPECT_FLOAT_EQ(got[0].colour.a, 1.0f);
    EXPECT_NEAR(got[2].colour.a, 1 - shell::ease(0.5f), 1e-5f);
    EXPECT_EQ(got[4].text, "LANE 10 UNLOCKED");
    EXPECT_LT(got[0].x, got[2].x);  // each in its own lane
    shell::set_language(1);
    EXPECT_EQ(unlock_banners(v, m)[0].text, "音轨 01 已解锁");
    shell::set_language(2);
    EXPECT_EQ(unlock_banners(v, m)[0].text, "レーン01 解放");
    // The language is global, so it goes back to 0 for the tests that expect English texts.
    shell::set_language(0);
}

TEST(RhythmTexts, JudgementScoresAndCounters) {
    game_view::GameFrame f;
    feed::CallEntry e;
    e.tool = "Read";
    e.kind = 3;
    e.tool_index = 1;
    f.event = {1, e};
    f.since = 0.6f;
    RhythmView v = hand_view(3, &f);
    v.judgement = world::games::Grade::Good;
    v.tokens = 123456;
    const float U = ui_size();
    TextPieces word = judgement_word(v, stage_event(f));
    ASSERT_EQ(word.size(), 1u);
    EXPECT_EQ(word[0].text, "GOOD");
    EXPECT_FLOAT_EQ(word[0].size, U);
    // The word holds until 0.45 s and then fades over 0.35 s, so at 0.6 s it has lost 0.15 / 0.35
    // of its strength.
    EXPECT_NEAR(word[0].colour.a, 1 - 0.15f / 0.35f, 1e-4f);
    const ui::Point c = polar(v.center, v.lane_radius + 40, -kPi / 2);  // the middle lane of three is straight up
    // The rise spans the word's whole 0.8 s, and 0.6 / 0.8 is the 0.75 eased here. The last term
    // shifts the text up by part of its own height.
    EXPECT_NEAR(word[0].y, c.y - 14 * shell::ease(0.75f) - 0.6f * U, 1e-3f);
    EXPECT_TRUE(word[0].title);
    // No word for output or nothing.
    game_view::GameFrame none;
    RhythmView quiet = hand_view(3, &none);
    quiet.judgement = world::games::Grade::Perfect;
    // A grade alone is not enough: without a stage event there is no lane to put the word over.
    EXPECT_TRUE(judgement_word(quiet, stage_event(none)).empty());

    struct Combo {
        std::uint32_t combo;
        int token;
    };
    // The combo number has three looks: token 14 at zero, 4 while it builds, and 37 from fifty on.
    for (const Combo& k : {Combo{0, 14}, Combo{49, 4}, Combo{50, 37}}) {
        v.combo = k.combo;
        const TextPieces got = score_texts(v, std::nullopt);
        const TextPiece* n = find_text(got, std::to_string(k.combo));
        ASSERT_TRUE(n) << k.combo;
        EXPECT_TRUE(same_colour(n->colour, shell::theme_color(k.token))) << k.combo;
        EXPECT_FLOAT_EQ(n->size, 1.6f * U) << k.combo;  // no pop without a call
    }
    f.backlog = 0;
    TextPieces got = score_texts(v, stage_event(f));
    EXPECT_TRUE(find_text(got, "SCORE"));
    EXPECT_TRUE(find_text(got, "MAX COMBO 0  ·  0 BPM"));
    // Relies on the order of the pieces: the queue's number is the last but one. An empty queue is
    // shown as a 0 in token 14, the same as a zero combo.
    const TextPiece& queue = got[got.size() - 2];
    EXPECT_EQ(queue.text, "0");
    EXPECT_TRUE(same_colour(queue.colour, shell::theme_color(14)));
    // A narrow stage keeps the combo 90 px from its left edge; far from the circle the root is of 0.
    RhythmView narrow = hand_view(3, &f);
    narrow.left = arc_point(narrow, 0).x - 100;
    // With so small a radius the height asked for lies outside the circle and the term under the
    // root is negative. It has to be held at 0 or y would be NaN.
    narrow.radius = 10;
    got = score_texts(narrow, std::nullopt);
    EXPECT_FLOAT_EQ(got[3].x, narrow.left + 90);
    EXPECT_EQ(got[3].anchor, 1.0f);
    EXPECT_TRUE(std::isfinite(got[3].y));
}

// Every part of a stage in one list, named.
std::vector<std::pair<std::string, ui::Bounds>> named_parts(const RhythmParts& p) {
    std::vector<std::pair<std::string, ui::Bounds>> out;
    const std::pair<const char*, const std::optional<ui::Bounds>*> one[] = {
        {"score", &p.score}, {"score label", &p.score_label}, {"best", &p.best},       {"combo", &p.combo},
        {"queue", &p.queue}, {"word", &p.word},               {"caption", &p.caption}, {"played lane", &p.played},
    };
    for (const auto& [name, b] : one)
        if (*b) out.emplace_back(name, **b);
    for (std::size_t i = 0; i < p.lanes.size(); ++i) out.emplace_back(fmt::format("lane {}", i), p.lanes[i]);
    for (std::size_t i = 0; i < p.disc.size(); ++i) out.emplace_back(fmt::format("disc {}", i), p.disc[i]);
    return out;
}

// From the smallest stage up, the stage's texts stay inside it, off each other and the word off the
// rim; what a small stage leaves out goes in the order of least worth.
TEST(RhythmTexts, PartsStayApartAtEverySize) {
    // The rig is needed only for its window, which measures text; the stage itself is laid out by
    // hand below.
    Rig r;
    r.frame();
    const world::Mind m = tools_named({"Read", "Grep", "Edit", "Glob", "Build", "Write", "Task", "mcp__files__read"}, 3);
    game_view::GameFrame f;
    // The two insets add up to 80, which is why the bounds are made c.h + 80 tall: the stage that
    // remains has the height in the table.
    f.top_inset = 50;
    f.bottom_inset = 30;
    feed::CallEntry e;
    e.tool = "Read";
    e.target = "src/view.cpp";
    e.kind = 3;
    e.count = 3;
    f.event = {1, e};
    f.last_key = 0;
    // Early enough that the word and the caption are still at work, so they compete for room with
    // everything else.
    f.since = 0.1f;
    f.backlog = 0;
    struct Case {
        float w, h;
        bool score, caption, combo, queue, word;
    };
    const Case cases[] = {
        {164, 37, true, false, false, false, false},  // the smallest window beside the card
        {120, 20, false, false, false, false, false},  {250, 60, true, true, false, false, false},
        {300, 140, true, true, true, true, false},     {346, 255, true, true, true, true, true},  // the 982 px window beside the card
        {400, 120, true, true, false, true, false},    {640, 140, true, true, true, true, false},
        {508, 330, true, true, true, true, true},      // the default window beside the card
        {1000, 90, true, true, true, true, false},     {200, 400, true, true, true, true, true},
        {700, 400, true, true, true, true, true},      {880, 460, true, true, true, true, true},
        {1280, 640, true, true, true, true, true},     {2400, 1300, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        const std::string what = fmt::format("{} x {}", c.w, c.h);
        // The bounds start at x = 10, not 0, so a layout that forgets its left offset fails the
        // containment check.
        const ui::Bounds bounds{{10, 0}, {c.w, c.h + 80}};
        const StageCircle circle = stage_circle(bounds, f);
        ASSERT_TRUE(circle.drawable) << what;
        RhythmView v = stage_view(bounds, circle, 8);
        v.frame = &f;
        v.judgement = world::games::Grade::Perfect;
        v.combo = v.max_combo = 9;
        v.bpm = 83;
        v.tokens = 270;
        v.dial_angle = -kPi / 2;
        const StageTexts t = stage_texts(v, m, stage_event(f), *r.window);
        const RhythmParts& p = t.parts;
        EXPECT_EQ(p.score.has_value(), c.score) << what;
        EXPECT_EQ(p.caption.has_value(), c.caption) << what;
        EXPECT_EQ(p.combo.has_value(), c.combo) << what;
        EXPECT_EQ(p.word.has_value(), c.word) << what;
        EXPECT_EQ(p.queue.has_value(), c.queue) << what;
        EXPECT_EQ(t.caption.has_value(), p.caption.has_value()) << what;
        EXPECT_EQ(t.word.size(), p.word ? 1u : 0u) << what;
        const auto all = named_parts(p);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const ui::Bounds& b = all[i].second;
            // Each part has to lie inside the stage, and below it each pair is intersected once.
            // Touching edges count as apart, since their intersection is empty.
            EXPECT_TRUE(b.left() >= v.left && b.right() <= v.left + v.width && b.top() >= v.top && b.bottom() <= v.bottom)
                << what << ": " << all[i].first << " leaves the stage";
            for (std::size_t j = i + 1; j < all.size(); ++j)
                EXPECT_TRUE(b.intersect(all[j].second).is_empty()) << what << ": " << all[i].first << " on " << all[j].first;
        }
        if (p.word) {
            // The word is held against the rim's highest point over its own width, not just under
            // its middle, because the rim is curved.
            EXPECT_LE(p.word->bottom(), rim_top(v, p.word->left(), p.word->right())) << what;
        }
    }
}

TEST(RhythmTexts, CaptionSuffixBudgetTypingAndNarrowStages) {
    EXPECT_EQ(caption_suffix(1, 0), "");
    EXPECT_EQ(caption_suffix(3, 2), "  ×3  +2 params");
    const std::string path = "src/very/long/path/to/some/deeply/nested/folder/with/the/file_name.cpp";
    // wmax 300 at size 12: (300 − 32) / 7.44 = 36 characters, less the name, suffix and two.
    const std::string full = caption_target("Read", path, "", 300, 12, 1e9f);
    // Paths are cut at the front, so the file name survives. The name takes four characters and
    // the reserve two, leaving 30, the ellipsis included.
    EXPECT_EQ(game_view::code_points(full), 36u - 6u);
    EXPECT_TRUE(full.starts_with("…"));
    EXPECT_TRUE(full.ends_with("file_name.cpp"));
    // The caption types itself out: one character at once and 91 after a second. The 2000 px width
    // leaves room for all 200, so there only time sets the length.
    EXPECT_EQ(game_view::code_points(caption_target("Read", path, "", 300, 12, 0)), 1u);
    EXPECT_EQ(game_view::code_points(caption_target("Read", std::string(200, 'a'), "", 2000, 12, 1)), 91u);
    // A name that uses up the budget leaves no target at all rather than a negative length. A NaN
    // width ends the same way.
    EXPECT_EQ(caption_target(std::string(60, 'N'), path, "", 300, 12, 1e9f), "");
    EXPECT_EQ(caption_target("Read", path, "", std::nanf(""), 12, 1), "");

    Rig r;
    r.frame();
    game_view::GameFrame f;
    feed::CallEntry out;
    out.tokens = true;
    out.thinking = 1200;
    out.output = 350;
    f.event = {1, out};
    RhythmView v = hand_view(3, &f);
    v.bottom = 1500;
    v.width = 1000;
    auto c = caption(v, stage_event(f), *r.window);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->texts.size(), 1u);
    EXPECT_EQ(c->texts[0].text, "THINK +1200  ·  OUT +350");
    // A 150 px stage: the width limit's bounds cross and the upper one wins.
    v.width = 150;
    EXPECT_FLOAT_EQ(caption_width_limit(v, 0, 20), 105.0f);
    feed::CallEntry call;
    call.tool = "Read";
    call.target = path;
    f.event = {2, call};
    f.since = 0.5f;
    c = caption(v, stage_event(f), *r.window);
    ASSERT_TRUE(c);
    // The caption has to obey the limit even where the long path alone would be far wider than the
    // stage.
    EXPECT_LE(c->width, 105.0f);
}

TEST(RhythmTurntable, TickCountsAndTheirCaps) {
    // A small disc has a floor of 180 ticks and a huge one is held at kMaxTicks, which bounds the
    // mesh whatever the window's size. NaN falls to the floor. The rail behaves alike with a floor
    // of 30.
    EXPECT_EQ(disc_tick_count(300), 480u);
    EXPECT_EQ(disc_tick_count(100), 180u);
    EXPECT_EQ(disc_tick_count(1e9f), kMaxTicks);
    EXPECT_EQ(rail_tick_count(300), 157u);
    EXPECT_EQ(rail_tick_count(40), 30u);
    EXPECT_EQ(rail_tick_count(1e9f), kMaxTicks);
    EXPECT_EQ(disc_tick_count(std::nanf("")), 180u);
    // A 3840 × 20 stage builds its disc and scale under the caps.
    game_view::GameFrame f;
    // A very wide, very low stage needs an enormous circle to reach across it, so this is where
    // the tick counts would run away without their caps.
    const StageCircle sc = stage_circle(ui::Bounds{{0, 0}, {3840, 20}}, f);
    ASSERT_TRUE(sc.drawable);
    RhythmView v = hand_view(3, &f);
    v.radius = sc.D;
    v.inner_radius = sc.D - 56;
    v.center = sc.center;
    v.bottom = 20;
    game_view::GameMesh disc, rail;
    build_disc(disc, v);
    build_rail(rail, v);
    EXPECT_LT(disc.positions.size() / 4, 3 * kMaxTicks);
    EXPECT_LT(rail.positions.size() / 4, 2 * kMaxTicks);
}

TEST(RhythmTurntable, RimCircleAboveAndBelowTheBottom) {
    game_view::GameFrame f;
    RhythmView v = hand_view(2, &f);
    game_view::GameMesh below, above;
    v.bottom = v.center.y - v.lane_radius - 1;  // the whole circle under the bottom edge
    build_rim(below, v);
    v.bottom = v.center.y + v.lane_radius + 1;  // the whole circle above it
    build_rim(above, v);
    // With the circle fully above the bottom edge far more of the rim is built than with all of it
    // below, so parts out of sight are left out of the mesh.
    EXPECT_GT(above.positions.size(), below.positions.size() + 100);
}

TEST(RhythmMap, EqualiserByTheMeters) {
    game_view::GameFrame f;
    RhythmView v = hand_view(3, &f);
    v.top = 0;
    v.band_y = 90;
    v.width = 1000;
    EXPECT_TRUE(equaliser_bars(v).empty());  // at rest
    // 0.2 * 0.05 = 0.01 is just the smallest level that still draws, and both meters are zero, so
    // odd and even bars share it.
    f.pulse = 0.05f;
    auto bars = equaliser_bars(v);
    ASSERT_FALSE(bars.empty());
    for (const auto& b : bars) EXPECT_NEAR(b.level, 0.01f, 1e-6f);
    // A bar is 2 px narrower than its step, so adding 2 gives the step back, and 48 steps make the
    // whole row.
    const float p = bars[0].bounds.size.width + 2;
    EXPECT_NEAR(p * 48, 620, 1e-2f);  // min(1000 − 380, 1.4 × 460)
    v.width = 500;  // 500 − 380 is under 0.6 × span
    EXPECT_NEAR((equaliser_bars(v)[0].bounds.size.width + 2) * 48, 0.6f * v.span, 1e-2f);
    // The bars need 14 px of clearance: 14 - 0 - 14 leaves no height, and each bar under half a
    // pixel is dropped.
    v.band_y = 14;  // no room above the horizon
    EXPECT_TRUE(equaliser_bars(v).empty());
}

TEST(RhythmMap, MarkersByWritesAndThePingsTarget) {
    world::Mind m;
    const auto add = [&](const char* tool, const char* path) {
        hive::Trace t;
        t.at = 1000;
        t.tool = tool;
        t.path = kRoot / path;
        world::ingest_activity(m, t, kRoot);
    };
    add("Read", "src/a.cpp");
    game_view::GameFrame f;
    RhythmView v = hand_view(2, &f);
    v.width = 1000;
    v.top = 0;
    v.apex_y = 400;
    game_view::GameMesh grey;
    build_map(grey, v, m);
    ASSERT_EQ(grey.positions.size(), 4u);  // the folder has no marker
    EXPECT_NEAR(grey.colours[0][3], 0.35f, 1e-5f);
    const auto before = extra_keys(v, m.events_total);
    add("Edit", "src/a.cpp");
    // The edit adds no new place, only a write to a known file. The event total in key 3 still
    // changes, and that is what gets the map rebuilt and the marker recoloured.
    EXPECT_NE(extra_keys(v, m.events_total)[3], before[3]);
    game_view::GameMesh amber;
    build_map(amber, v, m);
    EXPECT_NEAR(amber.colours[0][3], 0.55f, 1e-5f);
    // Vertices 0 and 2 are the diamond's top and bottom, so their distance is twice the written
    // radius of 2.2.
    EXPECT_NEAR(dist(amber.positions[0], amber.positions[2]), 4.4f, 1e-4f);
    // The ping finds a folder too, and nothing for a target the mind has no place for.
    StageEvent e;
    e.target = "src";
    const auto folder = ping_point(v, m, e);
    ASSERT_TRUE(folder);
    EXPECT_NEAR(dist(*folder, node_point(v, m.places[m.place_index.at("src")])), 0, 1e-4f);
    e.target = "nowhere.txt";
    EXPECT_FALSE(ping_point(v, m, e));
}

// Counts the builds of all seven cached meshes. One frame without a call and one with it make a
// single build each, so a call does not rebuild the layers that were already there.
TEST(RhythmStage, AFirstPaintBuildsAllSevenAndASecondNone) {
    Rig r;
    r.add_tools(3);
    r.add_call("Read", "a.txt");  // a place for the map
    r.frame();
    r.call(1, "Tool1", "f1");
    r.frame();
    const auto builds = [&] {
        const StageCache& c = r.game().stage_cache();
        return std::array<std::uint64_t, 7>{c.disc_mesh.builds, c.slot_mesh.builds, c.rail_mesh.builds, c.map_mesh.builds,
                                            c.highway_mesh.builds, c.rim_mesh.builds, c.flash_mesh.builds};
    };
    const auto first = builds();
    for (const auto b : first) EXPECT_EQ(b, 1u);
    // The flash is fading at 0.1 s, yet its mesh is not built again: the fade is applied without a
    // new mesh.
    r.probe->frame.since = 0.1f;
    r.frame();
    EXPECT_EQ(builds(), first);
    {
        nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        r.frame();
        r.frame();
        for (const auto b : builds()) EXPECT_EQ(b, 2u);
    }
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    // Past 0.45 s the flash is neither painted nor rebuilt.
    r.probe->frame.since = 0.5f;
    r.frame();
    // The theme is light again by now, which would call for a third build, so a count still at 2
    // shows that the flash layer was skipped altogether.
    EXPECT_EQ(builds()[6], 2u);
}

}  // namespace
}  // namespace games::rhythm
