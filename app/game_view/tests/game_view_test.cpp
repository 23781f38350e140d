// The Game View's frame loop on a fake clock: events made current one a frame, the pulse, the
// hit cues, the frame handed to the games, the pages, the paint callback and its effects, and
// that a view with nothing moving asks for no frame but one at each change of what time alone
// changes on the page.
#include "app/game_view/game_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "base/clock.hpp"
#include "ui/scene/scene.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace game_view {
namespace {

// A game that notes what it is handed and paints the bursts a test gives it.
struct Recorder final : Minigame {
    std::vector<float> dts;
    std::vector<GameFrame> frames;
    int paints = 0;
    bool animate = false;
    std::vector<std::pair<std::uint8_t, std::shared_ptr<const ui::ParticleBatch>>> to_push;
    bool update(float dt, const world::Mind&, const GameFrame& f) override {
        dts.push_back(dt);
        frames.push_back(f);
        return animate;
    }
    void paint(ui::Bounds, const world::Mind&, const GameFrame&, EffectList& effects, ui::Window& w, ui::App& app) override {
        ++paints;
        for (auto& [mode, b] : to_push) push_fx(effects, mode, b, app.now());
        to_push.clear();
        (void)w;
    }
};

struct Sounds {
    std::vector<std::uint64_t> cues;
    std::vector<float> levels;
};

struct GameViewTest : ::testing::Test {
    nbtest::TempEnv env;
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock};
    std::shared_ptr<Sounds> sounds = std::make_shared<Sounds>();
    ui::Entity<feed::Feed> feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    ui::Entity<GameView> game;
    std::unique_ptr<ui::Window> window;
    Recorder* recorder = nullptr;
    std::uint64_t at = 1'800'000'000'000;

    void SetUp() override {
        shell::set_current_game_mode(shell::GameMode::Chips);
        shell::set_reduced_motion(app, true);
        SoundPort port{[s = sounds](std::uint64_t c) { s->cues.push_back(c); }, [s = sounds](float l) { s->levels.push_back(l); }, {}, {}};
        game = app.new_entity<GameView>([&](ui::Context<GameView>& cx) { return GameView(feed, cx, port); });
        auto r = std::make_unique<Recorder>();
        recorder = r.get();
        (*game.read(app).games()->borrow_mut()).chips = std::move(r);
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{480, 320}}, game);
        window->draw();
        // The first frame measures the page's bars, which draws once more.
        app.foreground().run_until_idle();
        if (window->needs_frame()) window->draw();
    }
    void TearDown() override { shell::set_current_game_mode(shell::GameMode::Westworld); }

    void add(const std::string& tool, const std::string& path, std::optional<std::string> agent = std::nullopt) {
        hive::Trace t;
        t.at = ++at;
        t.tool = tool;
        t.path = std::filesystem::path("/p/" + path);
        t.agent = std::move(agent);
        feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            world::ingest_activity(*f.log, t, f.project_root);
            cx.notify();
        });
    }
    // One frame of the host: the clock moves, and the window draws only when it wants a frame.
    bool frame(double seconds = 1.0 / 60) {
        clock.advance_ns(static_cast<std::uint64_t>(seconds * 1e9));
        app.foreground().run_until_idle();
        if (!window->needs_frame()) return false;
        window->draw();
        return true;
    }
    const GameView& view() { return game.read(app); }
    // Since the last call added, on the wall clock; 0 for one stamped ahead of it.
    std::uint64_t age_ms() const { return clock.now_ms() > at ? clock.now_ms() - at : 0; }
    // The glyphs of the last drawn frame, in paint order.
    std::vector<std::uint32_t> glyphs() const {
        std::vector<std::uint32_t> out;
        for (const auto* g : window->scene().all<ui::MonochromeSprite>())
            if (g->key.kind == ui::AtlasKey::Kind::Glyph) out.push_back(g->key.glyph);
        return out;
    }
    // Frames of `step` seconds for `seconds`; the age (ms after the last call) at each drawn one.
    std::vector<std::uint64_t> drawn_ages(double seconds, double step = 1.0 / 60) {
        std::vector<std::uint64_t> ages;
        for (double t = 0; t < seconds; t += step)
            if (frame(step)) ages.push_back(age_ms());
        return ages;
    }
    // The frames a page at rest asks for: after a frame drawn at `drawn_at`, one at the whole
    // second at or after the first change of what it shows (`changes`, wall times) since, so that
    // changes within one second share it. `check` holds each frame from `from` to `to` to it. The
    // timer is set from whole wall-clock milliseconds and lands a fraction of one late: a frame
    // that ends in that second's own millisecond may leave it to the next frame.
    struct RestRule {
        std::vector<std::uint64_t> changes;
        std::uint64_t drawn_at = 0;
        bool owed = false;
        std::optional<std::uint64_t> due() const {
            std::optional<std::uint64_t> first;
            for (std::uint64_t c : changes)
                if (c > drawn_at && (!first || c < *first)) first = c;
            if (first) first = (*first + 999) / 1000 * 1000;
            return first;
        }
        ::testing::AssertionResult check(std::uint64_t from, std::uint64_t to, bool drew) {
            const auto s = due();
            const bool wanted = owed || (s && *s > from && *s <= to);
            const bool late = !drew && wanted && !owed && *s == to;
            owed = late;
            if (drew) drawn_at = to;
            if (late || drew == wanted) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "the frame from " << from << " to " << to << (drew ? " drew" : " did not draw")
                                                 << ", last drawn at " << drawn_at;
        }
    };
    // The next call added half a second into a wall-clock second, so that a frame at a whole
    // second lands well before its age's next turn.
    void mid_second() { at = clock.now_ms() / 1000 * 1000 - 501; }
    // Frames until one draws nothing; when the last drawn one was.
    std::uint64_t settle() {
        std::uint64_t drawn_at = clock.now_ms();
        while (frame()) drawn_at = clock.now_ms();
        return drawn_at;
    }
    // Has the view render again, as a change of its state would.
    void poke() {
        game.update(app, [](GameView&, ui::Context<GameView>& cx) { cx.notify(); });
    }
};

TEST_F(GameViewTest, TheFirstEventGetsSeqOneAPulseAndOneCue) {
    EXPECT_FALSE(frame());  // nothing yet: no frame
    add("Read", "a.txt");
    EXPECT_EQ(view().queued(), 1u);
    ASSERT_TRUE(frame());
    EXPECT_EQ(view().current_seq(), 1u);
    ASSERT_TRUE(view().current());
    EXPECT_EQ(view().current()->tool, "Read");
    EXPECT_NEAR(view().pulse(), 0.18f - 0.4f * 2 / 60, 1e-6);  // two frame times since the last render
    ASSERT_EQ(sounds->cues.size(), 1u);
    EXPECT_EQ(sounds->cues[0], std::uint64_t{0} << 16 | std::uint64_t{1} << 32);
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(sounds->cues.size(), 1u);
    // The activity level follows the pulse and the queue.
    ASSERT_FALSE(sounds->levels.empty());
    EXPECT_NEAR(sounds->levels.back(), view().pulse() * 1.2f, 1e-6);
}

TEST_F(GameViewTest, ThePulseFallsBackToZeroAndThenNoFrameIsAsked) {
    mid_second();
    add("Read", "a.txt");
    frame();
    int frames = 1;
    while (view().pulse() > 0) {
        ASSERT_TRUE(frame());
        ++frames;
    }
    // 0.18 at 0.4 a second: 0.45 s of frames, give or take the one that draws it.
    EXPECT_GE(frames, 27);
    EXPECT_LE(frames, 29);
    // The event itself stays current for 0.9 s; then nothing moves.
    std::uint64_t last = clock.now_ms();
    while (frame()) {
        ++frames;
        last = clock.now_ms();
    }
    EXPECT_GE(frames, 54);
    EXPECT_LE(frames, 56);
    // Ten seconds at rest: the call's age, which the tool stream shows, turns each second after
    // the call; each turn is drawn at the wall clock's whole second at or after it, and nothing
    // between.
    RestRule rule{{}, last};
    for (std::uint64_t k = 1; k <= 12; ++k) rule.changes.push_back(at + k * 1000);
    const auto drawn = window->frame_count();
    std::set<std::uint64_t> seconds;  // the whole second each drawn frame passed
    for (int i = 0; i < 600; ++i) {
        const std::uint64_t before = clock.now_ms();
        const bool drew = frame();
        EXPECT_TRUE(rule.check(before, clock.now_ms(), drew)) << age_ms() << " ms after the call";
        if (drew) seconds.insert(clock.now_ms() / 1000);
    }
    EXPECT_EQ(window->frame_count(), drawn + seconds.size());  // one a second
    EXPECT_GE(seconds.size(), 9u);
}

TEST_F(GameViewTest, AFeedNotificationThatQueuesNothingDrawsNothing) {
    add("Read", "a.txt");
    while (frame()) {
    }
    // Just past the age's next second, so the next is a second away.
    while (!frame()) {
    }
    const auto renders = window->render_count(game.id());
    for (int i = 0; i < 5; ++i) {
        feed.update(app, [](feed::Feed&, ui::Context<feed::Feed>& cx) { cx.notify(); });
        EXPECT_FALSE(frame());
    }
    EXPECT_EQ(window->render_count(game.id()), renders);
}

TEST_F(GameViewTest, AtRestTheAgeTextAdvancesWithTheClockAlone) {
    mid_second();
    add("Read", "a.txt");
    while (frame()) {
    }
    while (!frame()) {
    }
    const std::vector<std::uint32_t> shown = glyphs();
    ASSERT_FALSE(shown.empty());
    // The frame came at a whole second of the wall clock, not at the age's own turn half a
    // second before it: the text shows the age at the moment drawn, at most a second late.
    EXPECT_LT(clock.now_ms() % 1000, 17u);
    // Up to just before the next whole second: nothing is asked, nothing changes.
    while ((clock.now_ms() + 20) / 1000 == clock.now_ms() / 1000) ASSERT_FALSE(frame(0.01));
    EXPECT_EQ(glyphs(), shown);
    // Past it, with no new call: one frame, whose age reads a second more (the next frame, for
    // one that ends in the second's own millisecond, before the timer set from whole ones).
    if (!frame(0.02)) {
        ASSERT_EQ(clock.now_ms() % 1000, 0u);
        ASSERT_TRUE(frame(0.01));
    }
    EXPECT_NE(glyphs(), shown);
    EXPECT_EQ(glyphs().size(), shown.size());
    EXPECT_FALSE(frame());
}

// Every change that time alone makes to the panel over seven and a half minutes is drawn by the
// frame at the wall clock's whole second at or after it, changes within one second sharing it,
// and there is none between: the stream's age each second up to "-1m", then each minute; the
// agent leaving AGENTS a minute and a millisecond after the call; the call's bar moving to the
// next 15 s bin, and out of the chart after six minutes.
TEST_F(GameViewTest, AtRestOneFramePerChangeOfTheAgesAndTheBars) {
    mid_second();
    add("Read", "a.txt");
    RestRule rule{{at + 60'001}, settle()};
    const std::uint64_t settled = rule.drawn_at;
    for (std::uint64_t s = 1; s <= 450; ++s)
        if (s <= 60 || s % 60 == 0 || (s % 15 == 0 && s <= 360)) rule.changes.push_back(at + s * 1000);
    std::vector<std::uint64_t> drawn;
    while (age_ms() < 450'000) {
        const std::uint64_t before = clock.now_ms();
        const bool drew = frame();
        ASSERT_TRUE(rule.check(before, clock.now_ms(), drew)) << age_ms() << " ms after the call";
        if (drew) drawn.push_back(clock.now_ms());
    }
    // The seconds after the settling frames, the bins past the first minute, the minutes; AGENTS
    // shares "-1m"'s second.
    EXPECT_EQ(drawn.size(), 60u - (settled - at) / 1000 + 20 + 1);
    // Each change since shows by a second (and the frame's step) after it.
    for (std::uint64_t c : rule.changes)
        if (c > settled && c <= clock.now_ms() - 1'020) EXPECT_TRUE(std::ranges::any_of(drawn, [&](std::uint64_t d) { return d >= c && d < c + 1'017; })) << c - at;
}

TEST_F(GameViewTest, AnEmptyPageAsksForNoFrameAtRest) {
    const std::size_t stepped = recorder->frames.size();
    EXPECT_TRUE(drawn_ages(600, 0.25).empty());
    EXPECT_EQ(recorder->frames.size(), stepped);
}

TEST_F(GameViewTest, BesideACardThatLeavesTitlesAloneOnlyAgentsChanges) {
    game.update(app, [](GameView& g, ui::Context<GameView>& cx) { g.set_card_cover(0.5f, cx); });
    add("Read", "a.txt");
    while (frame()) {
    }
    // No ages and no bars show: the one change is the agent leaving AGENTS a minute and a
    // millisecond after the call, drawn by the first frame at or after the next whole second.
    const std::uint64_t due = (at + 60'001 + 999) / 1000 * 1000;
    const std::vector<std::uint64_t> ages = drawn_ages(600, 0.25);
    ASSERT_EQ(ages.size(), 1u);
    EXPECT_GE(at + ages[0], due);
    EXPECT_LT(at + ages[0], due + 250);
}

// Rows whose ages turn at four phases of the second (and a call's bin with them) still draw at
// most once a wall-clock second: each second that holds a turn gets one frame at its end.
TEST_F(GameViewTest, RowsOfDifferentPhasesShareOneFrameASecond) {
    const std::uint64_t first = clock.now_ms() - 5'000 + 137;
    for (std::uint64_t i = 0; i < 4; ++i) {
        at = first + i * 250 - 1;
        add("Read", "f" + std::to_string(i));
    }
    RestRule rule{{}, settle()};
    for (std::uint64_t i = 0; i < 4; ++i)
        for (std::uint64_t k = 1; k <= 80; ++k) rule.changes.push_back(first + i * 250 + k * 1000);
    const std::uint64_t from = clock.now_ms();
    std::vector<std::uint64_t> drawn;  // the whole second each frame passed
    while (clock.now_ms() < from + 20'000) {
        const std::uint64_t before = clock.now_ms();
        const bool drew = frame();
        ASSERT_TRUE(rule.check(before, clock.now_ms(), drew)) << clock.now_ms() - first << " ms after the first call";
        if (drew) drawn.push_back(clock.now_ms() / 1000 * 1000);
    }
    // One frame each second: four turns a second, yet twenty frames in twenty seconds.
    ASSERT_GE(drawn.size(), 19u);
    EXPECT_LE(drawn.size(), 20u);
    for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_EQ(drawn[i] - drawn[i - 1], 1000u);
}

TEST_F(GameViewTest, ThePulseStopsAtOne) {
    // Frames of 50 ms, and a new call each: the pulse gains faster than it decays.
    float top = 0;
    for (int i = 0; i < 60; ++i) {
        add(i % 2 ? "Read" : "Grep", "f" + std::to_string(i));
        frame(0.05);
        top = std::max(top, view().pulse());
    }
    EXPECT_FLOAT_EQ(top, 1.0f - 0.4f * 0.05f);
    EXPECT_EQ(sounds->cues.size(), view().current_seq());
}

TEST_F(GameViewTest, OneEventAFrameWithTheDwellOfItsQueue) {
    add("Read", "a");
    add("Read", "a");  // the same call again: folded into the first
    add("Read", "b");
    add("Edit", "c");
    ASSERT_EQ(view().queued(), 3u);
    frame();
    EXPECT_EQ(view().queued(), 2u);
    EXPECT_EQ(view().current()->count, 2u);
    // "Read" was not the last tool before (the first sync saw none): a new tool with 2 waiting.
    EXPECT_NEAR(view().current_dwell(), 0.9 / 1.44, 1e-9);
    frame();
    EXPECT_EQ(view().queued(), 2u);  // still within its dwell
    frame(0.7);
    EXPECT_EQ(view().current()->target, "b");
    EXPECT_NEAR(view().current_dwell(), std::max(0.55 / 1.22, 0.14), 1e-9);  // a repeat of the last tool
    EXPECT_EQ(view().last_key(), view().current()->tool_index);
}

TEST_F(GameViewTest, TheFrameHandedToTheGames) {
    frame(5.0);
    poke();
    frame();
    ASSERT_FALSE(recorder->frames.empty());
    {
        const GameFrame& f = recorder->frames.back();
        EXPECT_FALSE(f.event.entry);
        EXPECT_FALSE(f.agent);
        EXPECT_EQ(f.since, 1.0f);
        EXPECT_EQ(f.progress, 1.0f);
        EXPECT_EQ(f.backlog, 0u);
    }
    add("Read", "a.txt", "agent-7");
    poke();
    frame(5.0);  // a long gap: the games see at most 0.05 s
    EXPECT_EQ(recorder->dts.back(), 0.05f);
    {
        const GameFrame& f = recorder->frames.back();
        ASSERT_TRUE(f.event.entry);
        EXPECT_EQ(f.event.seq, 1u);
        ASSERT_TRUE(f.agent);
        EXPECT_EQ(f.agent->first, "agent-7");
        EXPECT_EQ(f.last_key, f.event.entry->tool_index);
        EXPECT_EQ(f.since, 0.0f);
        EXPECT_EQ(f.progress, 0.0f);
        EXPECT_EQ(f.agents, 1u);  // the sub-agent, seen just now
    }
    // A token report current: no agent, the last tool's key kept.
    const auto key = recorder->frames.back().last_key;
    feed::CallEntry out;
    out.tokens = true;
    out.output = 12;
    game.update(app, [&](GameView& g, ui::Context<GameView>& cx) { g.enqueue_event(out, cx); });
    frame(1.0);
    const GameFrame& f = recorder->frames.back();
    ASSERT_TRUE(f.event.entry);
    EXPECT_TRUE(f.event.entry->tokens);
    EXPECT_EQ(f.event.seq, 2u);
    EXPECT_FALSE(f.agent);
    EXPECT_EQ(f.last_key, key);
    EXPECT_EQ(sounds->cues.back(), kTokensCue);
}

TEST_F(GameViewTest, AModeSwitchShowsTwoPagesAndKeepsAnimatingUntilTheOldOneLeaves) {
    shell::set_reduced_motion(app, false);
    shell::set_current_game_mode(shell::GameMode::Factory);
    const std::size_t before = recorder->frames.size();
    poke();
    ASSERT_TRUE(frame());
    EXPECT_EQ(recorder->frames.size(), before + 1);  // the chips page, leaving, was stepped
    int frames = 1;
    while (frame()) ++frames;
    EXPECT_GT(frames, 3);
    const std::size_t stepped = recorder->frames.size();
    EXPECT_FALSE(frame());
    EXPECT_EQ(recorder->frames.size(), stepped);  // once gone it is no longer stepped
}

TEST_F(GameViewTest, EffectsExpireOnlyWithoutTheRepaintFlag) {
    auto burst = [](float life) {
        ui::Particle p;
        p.life = life;
        p.alpha = 1;
        p.width = 1;
        return ui::ParticleBatch::create({p});
    };
    recorder->to_push = {{2, burst(0.1f)}, {2, burst(1.0f)}, {1, burst(0.5f)}};
    poke();
    ASSERT_TRUE(frame());
    auto effects = [&] {
        auto g = view().games()->borrow_mut();
        std::vector<float> lives;
        for (const GameFx& fx : g->effects) lives.push_back(fx.burst->lifetime());
        return lives;
    };
    EXPECT_EQ(effects(), (std::vector<float>{0.1f, 1.0f, 0.5f}));
    // While something animates (a game that says so) nothing expires.
    recorder->animate = true;
    poke();
    frame(0.3);
    EXPECT_EQ(effects().size(), 3u);
    EXPECT_TRUE(window->needs_frame());
    recorder->animate = false;
    frame(0.01);
    EXPECT_EQ(effects(), (std::vector<float>{1.0f, 0.5f}));
    EXPECT_TRUE(window->needs_frame());  // asked while effects remain
    frame(0.3);
    EXPECT_EQ(effects(), (std::vector<float>{1.0f}));
    while (frame(0.1)) {
    }
    EXPECT_TRUE(effects().empty());
    EXPECT_FALSE(frame());
}

TEST_F(GameViewTest, OffScreenTheQueueFillsAndIsPlayedFromTheOldestOnReturn) {
    for (int i = 0; i < 5; ++i) add("Read", "f" + std::to_string(i));
    // Not drawn: nothing taken, no cue.
    clock.advance_ns(2'000'000'000);
    EXPECT_EQ(view().queued(), 5u);
    EXPECT_TRUE(sounds->cues.empty());
    frame();
    EXPECT_EQ(view().current()->target, "f0");
    EXPECT_EQ(view().queued(), 4u);
}

}  // namespace
}  // namespace game_view
