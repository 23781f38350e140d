// The factory on the Game View: the recorded streams replayed with Factory on screen (motion on
// and off, and with its page hidden for a while), the paint pass's layout, bursts, shake and
// floor marks, and the game's cues.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <set>

#include "app/game_view/tests/support/replay.hpp"
#include "app/games/factory/arm.hpp"
#include "app/games/factory/caption.hpp"
#include "app/games/factory/factory.hpp"
#include "app/games/factory/floor.hpp"
#include "app/games/factory/parcel.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/theme.hpp"
#include "hive/trace.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace games {
namespace {

namespace fs = std::filesystem;
namespace wg = world::games;

// The dumps live in the source tree, so a rewritten one shows up as a change to a source file.
fs::path dump_dir() { return fs::path(NB_SOURCE_DIR) / "app" / "games" / "factory" / "tests" / "replay"; }

::testing::AssertionResult matches_dump(const std::string& name, const std::string& actual) {
    const fs::path file = dump_dir() / (name + ".dump");
    // With the variable set to exactly 1 the dump is written and accepted without a comparison.
    // Any other value, or none, compares.
    if (const char* u = std::getenv("NB_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        fs::create_directories(file.parent_path());
        nbtest::write_text(file, actual);
        return ::testing::AssertionSuccess();
    }
    // A missing dump fails instead of being created, so a new case has to be recorded on purpose.
    // The message carries the whole text that would have been written.
    if (!fs::exists(file)) return ::testing::AssertionFailure() << file << " is missing; NB_UPDATE_GOLDEN=1 writes it:\n" << actual;
    const std::string expected = nbtest::read_text(file);
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the replay differs from " << file << ":\n--- expected\n" << expected << "--- actual\n" << actual;
}

// The cast to a reference throws std::bad_cast when the slot holds another kind of game. The
// stages further down wrap a Factory instead of deriving from it, so tests that install one reach
// it through `inner`.
Factory& factory_of(game_view::Games& g) { return dynamic_cast<Factory&>(*g.factory); }

// The codes used throughout are 10 for a landing and 9 for a delivery, as the labels in
// FactoryReplay::run name them.
std::uint64_t count_cue(const std::vector<std::uint64_t>& cues, std::uint64_t code) {
    return static_cast<std::uint64_t>(std::ranges::count(cues, code));
}

// A window whose floor between the page's bars is w × h: the bars measured in a window that wide.
ui::Size floor_of(float w, float h) {
    // The extra 400 only gives the probe room for its bars. The bars can be read once the page has
    // been drawn, so a few frames are run first, at most four in case the page keeps asking for
    // more. If the two bars took 80 together, floor_of(255, 195) would return a window of 255 x
    // 275.
    game_view::testing::Replay probe("idle", {w, h + 400});
    for (int i = 0; i < 4 && probe.window().needs_frame(); ++i) {
        probe.app().foreground().run_until_idle();
        probe.window().draw();
    }
    return {w, h + *probe.view().top_inset() + *probe.view().bottom_inset()};
}

struct FactoryReplay {
    game_view::testing::Replay r;
    explicit FactoryReplay(const std::string& stream, bool reduced, ui::Size size = {900, 600}) : r(stream, size) {
        // The variable is set only for the length of this constructor, but the mode resolved from
        // it stays in force after that. Pinning it keeps the environment of whoever runs the tests
        // from deciding the theme.
        nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        shell::set_reduced_motion(r.app(), reduced);
        shell::set_current_game_mode(shell::GameMode::Factory);
        // The replay knows nothing of factories; this hook is where the factory's own state gets
        // into r.dump().
        r.game_dump = [](game_view::Games& g) { return factory_of(g).dump(); };
        // The page it slides in over, and back to, is a still one: only the factory moves and sounds.
        r.view().games()->borrow_mut()->westworld = std::make_unique<game_view::PlaceholderGame>();
        r.window().request_animation_frame();
    }
    // The game mode is set without an app, so it outlives this fixture. Without the reset the next
    // test in the process would start on the factory.
    ~FactoryReplay() { shell::set_current_game_mode(shell::GameMode::Westworld); }
    template <class F>
    auto with(F&& f) {
        // The games stay borrowed until f returns. Callers therefore copy out what they need and
        // run or draw frames outside the callback.
        auto games = r.view().games()->borrow_mut();
        return f(factory_of(*games), *games);
    }
    // The dump after each stretch of frames, with the game's own cues so far.
    std::string run(const std::vector<std::uint64_t>& stretches) {
        // Stretches are added to one another: {150, 300, 450, 700} dumps after 150, 450, 900 and
        // 1600 frames. The cues are never cleared, so the two counts in each heading are totals
        // since the start, not those of the stretch.
        std::string out;
        for (std::uint64_t n : stretches) {
            r.run(n);
            out += fmt::format("== frame {}: lands {} deliveries {}\n", r.frame(), count_cue(r.cues(), 10), count_cue(r.cues(), 9));
            out += r.dump();
        }
        return out;
    }
};

struct StreamCase {
    const char* stream;
    bool reduced;
    std::vector<std::uint64_t> stretches;
    bool ships;  // the belt runs long enough for parcels to reach its end
};

class FactoryReplays : public ::testing::TestWithParam<StreamCase> {};

// Compares the whole text with the stored dump, then checks a few facts that must hold whatever
// the dump says, so that a dump recorded from a broken run would still fail. The dump check is an
// EXPECT, so these facts are tested even when the text differs.
TEST_P(FactoryReplays, MatchTheirDumps) {
    const StreamCase& c = GetParam();
    FactoryReplay f(c.stream, c.reduced);
    const std::string dump = f.run(c.stretches);
    EXPECT_TRUE(matches_dump(fmt::format("{}{}", c.stream, c.reduced ? "-reduced" : ""), dump));
    const auto& cues = f.r.cues();
    // An idle stream may play no call at all, and then no landing can be asked for with motion on.
    const std::uint64_t calls = f.r.calls_played();
    if (c.ships) {
        EXPECT_GT(count_cue(cues, 9), 0u) << c.stream;
    }
    if (c.reduced) {
        // Straight onto the belt: no sparks, no arm. Only a parcel made before the first paint
        // read the flag waits for the arm, and falls when the next event comes.
        EXPECT_LE(count_cue(cues, 10), 1u) << c.stream;
        f.with([](Factory& g, game_view::Games&) {
            EXPECT_TRUE(g.state().sparks.empty());
            EXPECT_TRUE(g.state().reduced_motion);
            return 0;
        });
    } else if (calls > 0) {
        EXPECT_GT(count_cue(cues, 10), 0u) << c.stream;
    }
    // The belt stored is the one painted: 5 rows at 900 x 600.
    f.with([](Factory& g, game_view::Games&) {
        EXPECT_TRUE(g.state().belt);
        // The EXPECT above does not stop the test, so the guard keeps an empty belt from being
        // dereferenced.
        if (g.state().belt) {
            EXPECT_EQ(g.state().belt->rows, 5u);
        }
        return 0;
    });
}

// Both variants of a stream cover the same number of frames: 1600 for steady, 2400 for burst and
// 1000 for idle. The suffixes Reduced and Motion name the tests because GoogleTest allows no dash
// there; the dump files use "-reduced" instead.
INSTANTIATE_TEST_SUITE_P(Streams, FactoryReplays,
                         ::testing::Values(StreamCase{"steady", false, {150, 300, 450, 700}, false},
                                           StreamCase{"burst", false, {60, 240, 600, 1500}, false}, StreamCase{"idle", false, {300, 700}, false},
                                           StreamCase{"steady", true, {300, 700, 600}, false},
                                           StreamCase{"burst", true, {60, 240, 600, 1500}, false}, StreamCase{"idle", true, {1000}, false}),
                         [](const auto& info) { return std::string(info.param.stream) + (info.param.reduced ? "Reduced" : "Motion"); });

// Shows the factory for 300 frames, hides it for 500 and shows it for 700 more. The state has to
// stand still in between, and the dump taken after the return records what the factory made of the
// calls it missed.
TEST(FactoryGame, AHiddenPageTakesOnlyTheEventCurrentWhenShown) {
    FactoryReplay f("steady", false);
    std::string dump = f.run({300});
    shell::set_current_game_mode(shell::GameMode::Westworld);
    f.r.window().request_animation_frame();
    f.r.run(100);  // the page slides out
    // The next parcel id tells whether a call was taken in, the clock whether the rules were
    // stepped. The first reading comes after the slide, because the page is still partly on screen
    // until then.
    auto seen = [&] { return f.with([](Factory& g, game_view::Games&) { return std::pair{g.state().next_parcel_id, g.state().clock}; }); };
    const auto hidden = seen();
    const std::uint64_t calls = f.r.calls_played();
    f.r.run(400);
    // Hidden, it stood still although calls were played.
    EXPECT_GT(f.r.calls_played(), calls);
    EXPECT_EQ(seen(), hidden);
    const std::uint64_t before = hidden.first;
    shell::set_current_game_mode(shell::GameMode::Factory);
    f.r.window().request_animation_frame();
    dump += f.run({700});
    EXPECT_TRUE(matches_dump("steady-hidden", dump));
    EXPECT_GT(f.with([](Factory& g, game_view::Games&) { return g.state().next_parcel_id; }), before);
}

// The belt needs room to be drawn but not to run: the rules go on stepping and delivering while
// the paint pass leaves out the whole scene but the marks. The second half raises both sides by
// one pixel to find the other side of the limit.
TEST(FactoryGame, WithoutRoomOnlyTheFloorShowsButParcelsShip) {
    // 255 x 195 leaves 199 x 139 inside the margins.
    FactoryReplay f("burst", false, floor_of(255, 195));
    // Long enough for a parcel to travel the belt to its end and ship, even though nothing of it
    // is painted.
    f.r.run(2400);
    EXPECT_GT(count_cue(f.r.cues(), 9), 0u);
    f.with([](Factory& g, game_view::Games& games) {
        EXPECT_FALSE(g.state().belt->roomy);
        EXPECT_TRUE(g.floor_cache());
        // Every delivery still became an effect of the factory.
        EXPECT_TRUE(std::ranges::all_of(games.effects, [](const game_view::GameFx& fx) { return fx.mode == 1; }));
        return 0;
    });
    f.r.window().request_animation_frame();
    f.r.window().draw();
    const auto meshes = f.r.window().scene().all<ui::MeshPrimitive>();
    ASSERT_EQ(meshes.size(), 1u);  // the floor marks alone
    // One pixel more each way leaves 200 x 140 inside the margins, which is the first size here
    // that counts as roomy.
    FactoryReplay roomy("idle", false, floor_of(256, 196));
    roomy.r.run(2);
    roomy.with([](Factory& g, game_view::Games&) {
        EXPECT_TRUE(g.state().belt->roomy);
        return 0;
    });
}

// Follows one build counter through the cases that matter: repeated frames leave it alone, while a
// new theme and a new size each raise it by one.
TEST(FactoryGame, FloorMarksAreCachedByScaleRowsAndTheme) {
    FactoryReplay f("idle", false, {900, 600});
    f.r.run(5);
    auto builds = [&] { return f.with([](Factory& g, game_view::Games&) { return g.floor_builds(); }); };
    EXPECT_EQ(builds(), 1u);
    for (int i = 0; i < 3; ++i) {
        f.r.window().request_animation_frame();
        f.r.window().draw();
    }
    EXPECT_EQ(builds(), 1u);
    const wg::BeltLayout layout = f.with([](Factory& g, game_view::Games&) { return *g.state().belt; });
    const std::size_t columns = static_cast<std::size_t>(std::ceil(layout.row_length + 2.6f)) + 5;
    // For the 5 rows at this size: 4 * 1.75 + 1.8 = 8.8, rounded up to 9, plus 5 gives 14 rows of
    // marks. Each mark is two quads of six indices, hence the factor 2 * 6 below.
    const std::size_t rows = static_cast<std::size_t>(std::ceil(static_cast<float>(layout.rows - 1) * 1.75f + 1.8f)) + 5;
    // Kept past the rebuild, so that the light marks can be compared with the dark ones that
    // replace them in the cache.
    const auto light = f.with([](Factory& g, game_view::Games&) { return g.floor_cache()->mesh; });
    EXPECT_EQ(light->indices().size(), columns * rows * 2 * 6);
    {
        nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
        // The variable overrides the appearance passed in: the window says Light, yet the dark
        // theme is expected below.
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        f.r.window().request_animation_frame();
        f.r.window().draw();
        EXPECT_EQ(builds(), 2u);
        const auto cache = f.with([](Factory& g, game_view::Games&) { return *g.floor_cache(); });
        EXPECT_TRUE(cache.dark);
        // Ink at 0.07 in the dark theme, 0.08 in the light.
        EXPECT_NEAR(cache.mesh->colors().front()[3], 0.07f, 1e-4);
        EXPECT_NEAR(light->colors().front()[3], 0.08f, 1e-4);
        EXPECT_GT(cache.mesh->colors().front()[0], light->colors().front()[0]);
    }
    // The variable is gone, but the resolved mode stays dark until it is resolved again. No frame
    // is drawn between this and the resize, so the return to light and the new size share one
    // rebuild: the counter goes from 2 to 3, not to 4.
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    // Another size with the same belt keeps the cache only when the keys agree.
    // The page's bars keep their heights: the floor between them is 1000 high.
    const float bars = *f.r.view().top_inset() + *f.r.view().bottom_inset();
    f.r.window().resize({1600, 1000 + bars});
    f.r.window().request_animation_frame();
    f.r.window().draw();
    EXPECT_EQ(builds(), 3u);
    // The key joins the rows and the row length in one number: 7 rows count 7000, and the length
    // is added in tenths. A length of 12.3 would give 7123.
    EXPECT_EQ(f.with([](Factory& g, game_view::Games&) { return g.floor_cache()->row_key; }),
              wg::key_of(7000 + 10 * f.with([](Factory& g, game_view::Games&) { return g.state().belt->row_length; })));
}

// Checks the numbers of particles, their order and their ranges for the calm burst and for the
// full one. The random values are not fixed here, only the limits they must stay within.
TEST(FactoryPaint, BurstParticlesByMotion) {
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    const ui::Point at{300, 200}, floor{300, 230};
    {
        wg::GameRng rng;
        const auto ps = burst_particles(rng, {5, 0, 0, 0.5f, 0.9f, 0.8f, 0.6f, true}, at, floor, false);
        ASSERT_EQ(ps.size(), 12u);  // no dust
        // Both generators start in the same state. Twelve particles with three draws each make 36,
        // and equal states afterwards show that the burst took exactly that many. One draw more or
        // less would shift the random values of whatever uses the generator next.
        wg::GameRng check;
        for (int i = 0; i < 36; ++i) check.next();
        EXPECT_EQ(rng.state, check.state);
        const game_view::MeshColor amber = token_colour(35, 0.6f);
        for (const ui::Particle& p : ps) {
            EXPECT_LT(p.vy, 0);  // upwards
            // Within 0.6 radians of straight up: tan(0.6) is 0.684, so a particle rising at 100
            // may drift sideways by at most 68.4.
            EXPECT_LE(std::abs(p.vx), std::abs(p.vy) * std::tan(0.6f) + 1e-3f);
            EXPECT_EQ(p.x, at.x);
            EXPECT_FLOAT_EQ(p.alpha, 0.6f);
            EXPECT_FLOAT_EQ(p.red, amber[0]);
            EXPECT_FLOAT_EQ(p.width, 3.5f);
            EXPECT_FLOAT_EQ(p.reserved0, 0.35f);
            EXPECT_GE(p.life, 0.5f);
            EXPECT_LT(p.life, 0.8f);
        }
    }
    for (std::uint64_t tier : {0u, 5u}) {
        wg::GameRng rng;
        const auto ps = burst_particles(rng, {tier, 0, 0, 0.5f, 0.9f, 0.8f, 0.6f, false}, at, floor, true);
        // Tier 0 gives 18 sparks and tier 5 gives 48, each followed by 10 grains of dust, so 28
        // and 58 in all. The sparks come first in the list, which is how the loop below tells the
        // two kinds apart.
        ASSERT_EQ(ps.size(), 6 * tier + 18 + 10) << tier;
        const game_view::MeshColor dust = token_colour(86, 0.35f);
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const ui::Particle& p = ps[i];
            if (i < 6 * tier + 18) {
                EXPECT_EQ(p.x, at.x);
                EXPECT_FLOAT_EQ(p.reserved0, 0.9f);
                EXPECT_TRUE(p.halo == 0 || (p.halo >= 4 && p.halo < 7));
                // The slowest spark flies at 128 for tier 0 and at 208 for tier 5; the small slack
                // is for rounding.
                EXPECT_GE(std::hypot(p.vx, p.vy), 160 * (0.8f + 0.1f * static_cast<float>(tier)) - 1e-2f);
            } else {
                EXPECT_EQ(p.y, floor.y);
                EXPECT_FLOAT_EQ(p.alpha, 0.35f);
                EXPECT_FLOAT_EQ(p.red, dust[0]);
                EXPECT_FLOAT_EQ(p.width, 4);
                EXPECT_FLOAT_EQ(p.drag, 3);
                EXPECT_LE(std::abs(p.vy), 0.5f * 120 + 1e-3f);
            }
        }
    }
}

// The limit is (tier - 2) * 2 / 3 pixels: 0.67, 1.33 and 2 for tiers 3, 4 and 5. Sampling every
// millisecond comes close to the peak, and asking for more than half the limit rejects a shake
// that is far too weak or missing.
TEST(FactoryPaint, ShakeStaysWithinItsTier) {
    for (std::uint64_t tier : {3u, 4u, 5u}) {
        float most = 0;
        for (float t = 0; t < 0.3f; t += 0.001f) most = std::max(most, std::abs(shake_offset({t, tier})));
        EXPECT_LE(most, (static_cast<float>(tier) - 2) * 2 / 3 + 1e-4f) << tier;
        EXPECT_GT(most, 0.5f * (static_cast<float>(tier) - 2) * 2 / 3) << tier;
    }
    // The shake starts from rest, so the scene does not jump in the first frame.
    EXPECT_EQ(shake_offset({0, 5}), 0);
}

// A Game View fed call after call for a minute of fake time: each parcel is made, carried,
// dropped, lands with cue 10, rides to the end and ships with cue 9 and a burst effect.
struct LiveFactory {
    // The members are destroyed in reverse order, so the window goes before the view, the app and
    // the clock it depends on. The app is built from the clock, which therefore has to be declared
    // first.
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock};
    std::shared_ptr<std::vector<std::uint64_t>> cues = std::make_shared<std::vector<std::uint64_t>>();
    ui::Entity<feed::Feed> feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    ui::Entity<game_view::GameView> view;
    std::unique_ptr<ui::Window> window;
    // The stamps of the fed calls, counted apart from the fake clock. Each call takes the next
    // value, so stamps are distinct and rising even when two calls fall in the same frame.
    std::uint64_t at = 1'800'000'000'000;
    explicit LiveFactory(ui::Size size = {420, 320}) {
        nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        shell::set_reduced_motion(app, false);
        shell::set_current_game_mode(shell::GameMode::Factory);
        // The callback holds its own share of the list, so the cues can be recorded for as long as
        // the view keeps the port.
        game_view::SoundPort port{[c = cues](std::uint64_t cue) { c->push_back(cue); }, {}, {}, {}};
        view = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, port); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, view);
        window->draw();
    }
    ~LiveFactory() { shell::set_current_game_mode(shell::GameMode::Westworld); }
    // Every third call is an Edit, the others are Reads. `same` is the number of calls in a row
    // that share a path, not necessarily a tool: with 2, calls 4 and 5 are both Reads of /p/f2,
    // while 2 and 3 are a Read and an Edit of /p/f1.
    void call(int i, int same = 1) {
        feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            hive::Trace t;
            t.at = ++at;
            t.tool = i % 3 ? "Read" : "Edit";
            t.path = std::filesystem::path("/p/f" + std::to_string(i / same));
            world::ingest_activity(*f.log, t, f.project_root);
            // The log is changed behind the view's back, so the feed has to announce it.
            cx.notify();
        });
    }
    // One sixtieth of a second. The clock moves first, so that the tasks and the paint both see
    // the new time, and nothing is drawn unless the window has asked for a frame.
    void frame() {
        clock.advance_ns(16'666'667);
        app.foreground().run_until_idle();
        if (window->needs_frame()) window->draw();
    }
    template <class F>
    auto with(F&& f) {
        // Works only while the view holds its own Factory; once a test has put a stage in its
        // place, the cast in factory_of throws.
        auto games = view.read(app).games()->borrow_mut();
        return f(factory_of(*games), *games);
    }
};

// Watches each frame of a minute and collects which states each parcel was seen in and which
// parcels have left the list. The first parcel must pass through all five states and go.
TEST(FactoryGame, ParcelsAreCarriedLandedAndShipped) {
    LiveFactory live;
    std::set<std::pair<std::uint64_t, wg::ParcelState>> seen;
    std::set<std::uint64_t> made, gone;
    std::uint64_t factory_fx = 0;
    for (int f = 0; f < 60 * 60; ++f) {
        // A call every 40 frames for the first 50 seconds, 75 in all. The last ten seconds bring
        // none, so the factory can work off what it has.
        if (f % 40 == 0 && f < 60 * 50) live.call(f / 40);
        live.frame();
        live.with([&](Factory& g, game_view::Games& games) {
            std::set<std::uint64_t> now;
            for (const wg::Parcel& p : g.state().parcels) {
                seen.insert({p.id, p.state});
                made.insert(p.id);
                now.insert(p.id);
            }
            // A parcel that was seen earlier and is no longer listed has left for good; the set
            // takes each id once, however many frames it is missing.
            for (std::uint64_t id : made)
                if (!now.contains(id)) gone.insert(id);
            // Effects fade away again, so the peak is kept instead of the number in the last
            // frame.
            factory_fx = std::max<std::uint64_t>(
                factory_fx, static_cast<std::uint64_t>(std::ranges::count_if(games.effects, [](const game_view::GameFx& fx) { return fx.mode == 1; })));
            return 0;
        });
    }
    ASSERT_TRUE(made.contains(1));
    for (wg::ParcelState s : {wg::ParcelState::Waiting, wg::ParcelState::Carried, wg::ParcelState::Falling, wg::ParcelState::OnBelt,
                              wg::ParcelState::Arrived})
        EXPECT_TRUE(seen.contains({1, s})) << static_cast<int>(s);
    EXPECT_TRUE(gone.contains(1));
    EXPECT_GT(count_cue(*live.cues, 10), 10u);
    EXPECT_GT(count_cue(*live.cues, 9), 0u);
    // Ties the sound to the state: each parcel that disappeared gave one delivery cue, and no
    // parcel vanished in any other way.
    EXPECT_EQ(count_cue(*live.cues, 9), gone.size());
    EXPECT_GT(factory_fx, 0u);
    live.with([](Factory& g, game_view::Games&) {
        EXPECT_TRUE(g.state().burst_requests.empty());
        EXPECT_EQ(g.state().belt->rows, 3u);
        return 0;
    });
}

// The real factory, with every parcel painted by the parcel painter after the paint pass.
struct ParcelStage final : game_view::Minigame {
    Factory inner;
    std::uint32_t labels = 0;
    std::size_t floor_meshes = 0;  // what the paint pass itself painted
    explicit ParcelStage(const game_view::GameContext& context) : inner(context) {}
    bool update(float dt, const world::Mind& log, const game_view::GameFrame& frame) override { return inner.update(dt, log, frame); }
    void paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
               ui::App& app) override {
        inner.paint(bounds, log, frame, effects, window, app);
        // Counted between the two painters, so the test can subtract what was in the scene before
        // the extra parcels.
        floor_meshes = window.paint().scene().all<ui::MeshPrimitive>().size();
        // paint_parcel only ever raises this, so each frame has to start it from 0, or labels
        // would stop appearing once 16 had been painted in all.
        labels = 0;
        const IsoView view{inner.state().belt->origin_x, inner.state().belt->origin_y, inner.state().belt->scale};
        for (std::size_t i = 0; i < inner.state().parcels.size(); ++i) paint_parcel(inner, i, *inner.state().belt, view, labels, window, app);
    }
};

// Paints each parcel once more with the painter under test and compares the scene with the count
// taken just before. Once the looks are known, another frame must not build any.
TEST(FactoryGame, ParcelsPaintFromTheirCachedLooks) {
    LiveFactory live;
    ParcelStage* stage = nullptr;
    {
        // The braces end the borrow before the first frame. The raw pointer stays good afterwards
        // because the view's games own the stage.
        auto games = live.view.read(live.app).games()->borrow_mut();
        auto s = std::make_unique<ParcelStage>(game_view::GameContext{&live.clock, {}});
        stage = s.get();
        games->factory = std::move(s);
    }
    // Pairs of the same call fold into one parcel of two calls.
    for (int f = 0; f < 60 * 12; ++f) {
        if (f % 20 == 0) live.call(f / 20, 2);
        live.frame();
    }
    const auto& parcels = stage->inner.state().parcels;
    ASSERT_GT(parcels.size(), 16u);
    const std::size_t folded = static_cast<std::size_t>(std::ranges::count_if(parcels, [](const wg::Parcel& p) { return p.calls >= 2; }));
    ASSERT_GT(folded, 0u);
    live.window->request_animation_frame();
    live.window->draw();
    // One mesh per parcel after the floor; at most 16 count labels.
    EXPECT_EQ(live.window->scene().all<ui::MeshPrimitive>().size(), stage->floor_meshes + parcels.size());
    EXPECT_EQ(stage->labels, std::min<std::size_t>(folded, 16));
    // A warm frame builds nothing; the cache holds one mesh per look.
    const std::uint64_t builds = stage->inner.parcel_cache().builds;
    live.window->request_animation_frame();
    live.window->draw();
    EXPECT_EQ(stage->inner.parcel_cache().builds, builds);
    // The most looks there can be: 6 tiers, 3 shapes, 0 to 3 stripes, flag or not, and two themes,
    // 288 in all.
    EXPECT_LE(stage->inner.parcel_cache().meshes.size(), 6u * 3 * 4 * 2 * 2);
}

TEST(FactoryFloor, FadesBlursAndSlatPhases) {
    struct {
        // The fade falls evenly from 0.42 to 0.7, so 0.56 is its middle and gives one half.
        float age, fade;
    } scraps[] = {{0, 1}, {0.42f, 1}, {0.56f, 0.5f}, {0.7f, 0}, {0.9f, 0}};
    for (const auto& c : scraps) EXPECT_NEAR(scrap_fade(c.age), c.fade, 1e-5) << c.age;
    EXPECT_EQ(flash_blur(5), 90);
    EXPECT_EQ(flash_blur(0), 30);
    struct {
        float phase;
        bool reduced;
        std::uint32_t shown;
    } slats[] = {{0, false, 0}, {0.0425f, false, 1}, {0.17f, false, 4}, {0.339f, false, 7}, {0.2f, true, 0}, {NAN, false, 0}};
    for (const auto& c : slats) EXPECT_EQ(slat_phase(c.phase, c.reduced), c.shown) << c.phase << " " << c.reduced;
}

// Sets the parcels by hand in a jumbled order and checks on which side of the arm each is drawn.
// The expected lists hold indices into the parcels, not ids: ids 7, 3, 5, 4 and 9 sit at 0 to 4.
TEST(FactoryFloor, ParcelsBehindAndInFrontOfTheArm) {
    wg::Factory f;
    const wg::BeltLayout layout = wg::belt_layout({0, 0, 900, 600});
    // x + y + 0.3 = -0.55 + 0 + 0.3. The height of the head plays no part.
    f.arm_tip = {-0.55f, 0, 1.73f};  // split depth -0.25
    auto waiting = [&](std::uint64_t id, float x, float y) {
        wg::Parcel p;
        p.id = id, p.pos_x = x, p.pos_y = y;
        f.parcels.push_back(p);
    };
    waiting(7, 0.5f, -0.75f);   // exactly at the split depth
    waiting(3, 1, 1);           // in front
    waiting(5, -2, 0.2f);       // behind, same depth as the next
    waiting(4, -1.0f, -0.8f);   // behind
    waiting(9, NAN, 0);         // a broken position lands in one place every time
    // Ids 5 and 4 share the depth -1.8, so the lower id goes first although it was added later. Id
    // 7 lies exactly on the split and counts as behind. NaN sorts after every number, which puts
    // id 9 last in front.
    const ParcelOrder order = parcel_order(f, layout);
    EXPECT_EQ(order.before, (std::vector<std::size_t>{3, 2, 0}));
    EXPECT_EQ(order.after, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(parcel_order(f, layout).after, order.after);
    // The held parcel is the arm's: carried, or waiting once the grab is under way.
    f.arm_parcel = 3;
    f.parcels[1].state = wg::ParcelState::Carried;
    EXPECT_EQ(held_parcel(f), 1u);
    const ParcelOrder held = parcel_order(f, layout);
    EXPECT_EQ(held.after, (std::vector<std::size_t>{4}));
    f.parcels[1].state = wg::ParcelState::Waiting;
    // A waiting parcel becomes held somewhere between 0.2 and 0.22 of the arm's progress. On the
    // belt it is not held even though arm_parcel still names it.
    f.arm_progress = 0.2f;
    EXPECT_FALSE(held_parcel(f));
    f.arm_progress = 0.22f;
    EXPECT_EQ(held_parcel(f), 1u);
    f.parcels[1].state = wg::ParcelState::OnBelt;
    EXPECT_FALSE(held_parcel(f));
}

// The meshes of one frame as the floor painted them, after the floor marks.
std::vector<const ui::MeshPrimitive*> frame_meshes(FactoryReplay& f) {
    // Asking for a frame first makes the draw paint even when nothing has changed. The returned
    // pointers belong to the window's scene and are meant to be used before the next draw.
    f.r.window().request_animation_frame();
    f.r.window().draw();
    return f.r.window().scene().all<ui::MeshPrimitive>();
}

// Runs with and without motion and checks three things: how often each layout mesh was built, that
// the scene shows those very meshes in the expected order, and what makes them rebuild.
TEST(FactoryFloor, LayoutMeshesCachedAndPaintedInOrder) {
    const FloorPart parts[] = {FloorPart::Belt, FloorPart::Slats, FloorPart::Dock, FloorPart::Inbox, FloorPart::ArmBase};
    for (bool reduced : {false, true}) {
        FactoryReplay f("steady", reduced, {900, 600});
        f.r.run(300);
        auto builds = [&] {
            return f.with([&](Factory& g, game_view::Games&) {
                std::vector<std::uint64_t> out;
                for (FloorPart p : parts) out.push_back(g.layout_builds(p));
                return out;
            });
        };
        const auto warm = builds();
        const auto meshes = frame_meshes(f);
        // Only the inbox follows the queue; the rest were built once.
        EXPECT_EQ(warm[0], 1u);
        EXPECT_EQ(warm[1], 1u);
        EXPECT_EQ(warm[2], 1u);
        EXPECT_EQ(warm[4], 1u);
        f.with([&](Factory& g, game_view::Games&) {
            const wg::BeltLayout& layout = *g.state().belt;
            EXPECT_EQ(layout.rows, 5u);
            // An ASSERT returns void and cannot be used in a lambda that returns a value, so the
            // guard against indexing past the end is written out.
            if (meshes.size() < 6) {
                ADD_FAILURE() << meshes.size() << " meshes";
                return 0;
            }
            // Marks, belt, slats of this phase, dock, lamp, inbox, all but the lamp translated.
            EXPECT_EQ(meshes[1]->mesh, g.layout_cache(FloorPart::Belt)->meshes.front());
            const auto& slats = g.layout_cache(FloorPart::Slats)->meshes;
            EXPECT_EQ(slats.size(), 8u);
            const std::uint32_t phase = slat_phase(g.state().belt_phase, g.state().reduced_motion);
            if (reduced) {
                EXPECT_EQ(phase, 0u);
            }
            EXPECT_EQ(meshes[2]->mesh, slats[phase]);
            EXPECT_EQ(meshes[3]->mesh, g.layout_cache(FloorPart::Dock)->meshes.front());
            EXPECT_EQ(meshes[5]->mesh, g.layout_cache(FloorPart::Inbox)->meshes.front());
            EXPECT_EQ(meshes[1]->transform.tx, layout.origin_x);
            // The pallet and each sheet: three faces and nine edge lines.
            const LayoutCache& inbox = *g.layout_cache(FloorPart::Inbox);
            // Each box is 12 quads: three faces, two highlights, one faint edge and six silhouette
            // edges. An inbox with 3 sheets has 4 boxes and so 48 quads.
            EXPECT_EQ(inbox.meshes.front()->indices().size() / 6, 12 * (1 + inbox.count));
            // The lamp is bright only while a parcel waits on the dock.
            const bool docked = std::ranges::any_of(g.state().parcels, [](const wg::Parcel& p) { return p.state == wg::ParcelState::Arrived; });
            EXPECT_NEAR(meshes[4]->mesh->colors().front()[3], docked ? 1.0f : 0.25f, 1e-5);
            return 0;
        });
        // Warm frames build no layout mesh; the other theme rebuilds every one.
        frame_meshes(f);
        const auto still = builds();
        {
            nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
            shell::resolve_dark_mode(ui::Window::Appearance::Light);
            frame_meshes(f);
        }
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        const auto themed = builds();
        for (std::size_t i = 0; i < 5; ++i) {
            // The inbox is left out because the queue may change between the two frames and
            // rebuild it.
            if (i != 3) {
                EXPECT_EQ(still[i], warm[i]) << i;
            }
            // Here the inbox counts too: a new theme and a changed queue in the same frame still
            // cost one build.
            EXPECT_EQ(themed[i], still[i] + 1) << i;
        }
    }
}

TEST(FactoryFloor, RowsOfTheBeltBySize) {
    struct {
        ui::Size size;
        std::uint64_t rows;
    } cases[] = {{{420, 320}, 3}, {{900, 600}, 5}, {{1600, 1000}, 7}};
    // A new replay for each size, with the window enlarged by the page's bars so that the sizes in
    // the table are those of the floor itself.
    for (const auto& c : cases) {
        FactoryReplay f("burst", false, floor_of(c.size.width, c.size.height));
        f.r.run(600);
        const auto meshes = frame_meshes(f);
        f.with([&](Factory& g, game_view::Games&) {
            EXPECT_EQ(g.state().belt->rows, c.rows) << c.size.width;
            EXPECT_TRUE(g.layout_cache(FloorPart::Belt)) << c.size.width;
            // Every parcel's look, the shadows, the arm's two meshes and base were painted.
            EXPECT_GE(meshes.size(), 9 + g.state().parcels.size()) << c.size.width;
            return 0;
        });
    }
}

// Looks at every eleventh frame or so of a steady run instead of setting the state by hand, so the
// test also needs both a busy and an idle arm to have turned up; the two counts at the end make
// sure of that.
TEST(FactoryFloor, ArmLampGlowsOnlyWhileBusyAndShadowsStayFaint) {
    FactoryReplay f("steady", false, {900, 600});
    std::uint64_t busy_frames = 0, idle_frames = 0;
    for (int i = 0; i < 40; ++i) {
        f.r.run(10);
        const auto meshes = frame_meshes(f);
        const auto shadows = f.r.window().scene().all<ui::Shadow>();
        // The arm's lamp casts two glows, told from the other shadows of the scene by their blurs
        // of 16 and 6.
        const auto glows = std::ranges::count_if(shadows, [](const ui::Shadow* s) { return s->blur == 16 || s->blur == 6; });
        f.with([&](Factory& g, game_view::Games&) {
            const bool busy = g.state().arm_parcel.has_value();
            (busy ? busy_frames : idle_frames) += 1;
            EXPECT_EQ(glows, busy ? 2 : 0) << f.r.frame();
            // Without parcels there is no shadow mesh, and index 6 would be something else.
            if (g.state().parcels.empty() || meshes.size() < 7) return 0;
            // Shadows are one mesh after the inbox, never darker than a parcel on the floor casts.
            float darkest = 0;
            for (const auto& c : meshes[6]->mesh->colors()) darkest = std::max(darkest, c[3]);
            EXPECT_GT(darkest, 0.05f) << f.r.frame();
            EXPECT_LE(darkest, 0.22f + 1e-5f) << f.r.frame();
            return 0;
        });
    }
    EXPECT_GT(busy_frames, 0u);
    EXPECT_GT(idle_frames, 0u);
}

// The real factory painted from a state the test sets and with the backlog it gives; the rules
// are not stepped, so nothing moves between the setting and the paint.
struct StillStage final : game_view::Minigame {
    Factory inner;
    std::uint64_t backlog = 0;
    // Called after the paint pass, with the layout and view it painted.
    std::function<void(const wg::BeltLayout&, const IsoView&, const world::Mind&, const game_view::GameFrame&, game_view::EffectList&, ui::Window&,
                       ui::App&)>
        after;
    explicit StillStage(const game_view::GameContext& context) : inner(context) {}
    bool update(float, const world::Mind&, const game_view::GameFrame&) override { return false; }
    void paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
               ui::App& app) override {
        // The frame arrives const, so a copy carries the test's backlog in place of the real one.
        game_view::GameFrame f = frame;
        f.backlog = backlog;
        inner.paint(bounds, log, f, effects, window, app);
        // Runs inside the paint pass, while the scene is still open for painting. That lets a test
        // paint the floor a second time with values of its own.
        if (after) {
            const wg::BeltLayout layout = *inner.state().belt;
            after(layout, IsoView{layout.origin_x, layout.origin_y, layout.scale}, log, f, effects, window, app);
        }
    }
};

// A live Game View whose factory is a still stage, after one call so the floor does not wait.
struct StillFactory {
    LiveFactory live{{900, 600}};
    StillStage* stage = nullptr;
    StillFactory() {
        // This call and frame go to the view's own factory, which is then replaced.
        live.call(0);
        live.frame();
        auto games = live.view.read(live.app).games()->borrow_mut();
        auto s = std::make_unique<StillStage>(game_view::GameContext{&live.clock, {}});
        stage = s.get();
        games->factory = std::move(s);
    }
    wg::Factory& state() { return stage->inner.state(); }
    const ui::Scene& draw() {
        live.window->request_animation_frame();
        live.window->draw();
        return live.window->scene();
    }
    // The layout and view of the last paint.
    wg::BeltLayout layout() { return *state().belt; }
    IsoView view() {
        const wg::BeltLayout l = layout();
        return {l.origin_x, l.origin_y, l.scale};
    }
};

// The light theme's amber at `alpha`, premultiplied, as the floor paints it.
game_view::MeshColor amber(float alpha) { return {248 / 255.0f * alpha, 186 / 255.0f * alpha, 63 / 255.0f * alpha, alpha}; }
// Colours pass through conversions on their way into a mesh, so they are compared with a small
// tolerance.
bool same_colour(const game_view::MeshColor& a, const game_view::MeshColor& b) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > 1e-4f) return false;
    return true;
}
// Leaves out the shake, so it matches the painted scene only while no shake is running.
ui::Point screen_of(const IsoView& v, float x, float y, float z) {
    const wg::IsoOffset o = wg::iso_offset(x, y, z, v.scale);
    return {v.origin_x + o.x, v.origin_y + o.y};
}
// The mean of the vertices of `mesh` (moved by its transform) whose colour is `colour`.
std::optional<ui::Point> centre_of(const ui::MeshPrimitive& m, const game_view::MeshColor& colour) {
    // Only the translation of the transform is applied, which suits meshes that are moved but not
    // squashed. Without a vertex of that colour there is no mean to take, and the result is empty.
    float x = 0, y = 0, n = 0;
    for (std::size_t i = 0; i < m.mesh->positions().size(); ++i) {
        if (!same_colour(m.mesh->colors()[i], colour)) continue;
        x += m.mesh->positions()[i].x + m.transform.tx, y += m.mesh->positions()[i].y + m.transform.ty, n += 1;
    }
    if (n == 0) return std::nullopt;
    return ui::Point{x / n, y / n};
}
std::uint64_t glyphs_within(const ui::Scene& scene, float x0, float y0, float x1, float y1) {
    std::uint64_t n = 0;
    // Tests where each glyph starts, borders included. Sprites that are not glyphs do not count as
    // text.
    for (const ui::MonochromeSprite* g : scene.all<ui::MonochromeSprite>())
        n += g->key.kind == ui::AtlasKey::Kind::Glyph && g->origin.x >= x0 && g->origin.x <= x1 && g->origin.y >= y0 && g->origin.y <= y1;
    return n;
}

// The stack shows at most 8 sheets and the rest as a number: a backlog of 11 gives "+3", two
// glyphs, and 20 gives "+12", three. At exactly 8 nothing is left over and there is no label.
TEST(FactoryFloor, InboxSheetsAndTheirOverflowCount) {
    struct {
        std::uint64_t backlog, sheets, glyphs;  // the "+n" label's glyphs
    } cases[] = {{0, 0, 0}, {8, 8, 0}, {11, 8, 2}, {20, 8, 3}};
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    StillFactory f;
    for (const auto& c : cases) {
        f.stage->backlog = c.backlog;
        const ui::Scene& scene = f.draw();
        const LayoutCache& inbox = *f.stage->inner.layout_cache(FloorPart::Inbox);
        EXPECT_EQ(inbox.count, c.sheets) << c.backlog;
        // The pallet, then each sheet: three faces and nine edge lines.
        EXPECT_EQ(inbox.meshes.front()->indices().size() / 6, 12 * (1 + c.sheets)) << c.backlog;
        // The count is right-aligned on its point beside the pallet.
        const IsoView v = f.view();
        const float lx = v.origin_x - 2.35f * 0.70710677f * v.scale, ly = v.origin_y - 1.0228055f * v.scale;
        const float fs = 0.75f * shell::current_appearance().ui_font.size;
        // The text ends at lx, so the search reaches four font sizes to the left and only a pixel
        // to the right.
        EXPECT_EQ(glyphs_within(scene, lx - 4 * fs, ly - fs, lx + 1, ly + 2 * fs), c.glyphs) << c.backlog;
    }
}

// The keys round the scale to hundredths and the row length to tenths, so that tiny changes of
// size do not rebuild the meshes. The cases move both by a little less than half a step, which
// must keep the caches, and by a little more than a whole one, which must not.
TEST(FactoryFloor, LayoutKeysKeepTheCachesAndTheThemeRebuildsThem) {
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    StillFactory f;
    f.stage->backlog = 3;
    f.draw();
    const FloorPart parts[] = {FloorPart::Belt, FloorPart::Slats, FloorPart::Dock, FloorPart::Inbox, FloorPart::ArmBase};
    auto builds = [&] {
        std::vector<std::uint64_t> out;
        for (FloorPart p : parts) out.push_back(f.stage->inner.layout_builds(p));
        out.push_back(f.stage->inner.floor_builds());
        return out;
    };
    ASSERT_EQ(builds(), (std::vector<std::uint64_t>{1, 1, 1, 1, 1, 1}));
    // The floor painted once more, after the paint pass, with a scale and row length moved by
    // the given amounts from their rounded values.
    struct {
        float scale, length;
        bool rebuilt;
    } cases[] = {{0.004f, 0.04f, false}, {-0.004f, -0.04f, false}, {0.004f, 0, false}, {0.011f, 0, true}, {0, 0.11f, true}};
    for (const auto& c : cases) {
        std::vector<std::uint64_t> before, after;
        f.stage->after = [&](const wg::BeltLayout& layout, const IsoView& view, const world::Mind& log, const game_view::GameFrame& frame,
                             game_view::EffectList& effects, ui::Window& window, ui::App& app) {
            wg::BeltLayout moved = layout;
            // The offset starts from the middle of a rounding step. Added to the raw scale, 0.004
            // could already cross into the next step and the case would depend on the window's
            // size.
            moved.scale = std::round(100 * layout.scale) / 100 + c.scale;
            moved.row_length = std::round(10 * layout.row_length) / 10 + c.length;
            // Read after the regular paint of this frame, so the difference is due to the second
            // paint alone.
            before = builds();
            paint_factory_floor(f.stage->inner, moved, {view.origin_x, view.origin_y, moved.scale}, log, frame, effects, window, app);
            after = builds();
        };
        f.draw();
        ASSERT_EQ(after.size(), before.size());
        // Stops before the sixth entry, the floor marks, which are not compared here.
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(after[i], before[i] + (c.rebuilt ? 1 : 0)) << c.scale << " " << c.length << " " << i;
    }
    // The callback refers to variables of the loop, so it must be gone before the next draw. That
    // draw brings the caches back from the last moved layout to the real one, and only after it is
    // the count a warm one.
    f.stage->after = nullptr;
    f.draw();
    const auto warm = builds();
    f.draw();
    EXPECT_EQ(builds(), warm);
    {
        nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        f.draw();
    }
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    const auto themed = builds();
    for (std::size_t i = 0; i < themed.size(); ++i) EXPECT_EQ(themed[i], warm[i] + 1) << i;
}

// The glow's strength climbs evenly to 0.5 in 0.14 s and stays there: a quarter of that time,
// 0.035 s, gives 0.125. The state is not stepped, so the age of the arrival is exactly the one in
// the table.
TEST(FactoryFloor, ReadyGlowRisesOverItsFirstMoments) {
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    StillFactory f;
    f.draw();
    const float total = f.layout().total_length;
    struct {
        float age, alpha;
    } cases[] = {{0.035f, 0.125f}, {0.07f, 0.25f}, {0.14f, 0.5f}, {2, 0.5f}};
    for (const auto& c : cases) {
        wg::Parcel p;
        p.id = 1;
        p.state = wg::ParcelState::Arrived;
        // At the very end of the belt, where an arrived parcel stands.
        p.belt_pos = total;
        f.state().clock = 10;
        p.fall_height = 10 - c.age;  // the arrival
        f.state().parcels = {p};
        const ui::Scene& scene = f.draw();
        // The glow is the top face alone: four vertices of amber.
        std::vector<const ui::MeshPrimitive*> glows;
        // Both conditions are needed: many meshes use amber, but one with just four vertices is a
        // single quad.
        for (const ui::MeshPrimitive* m : scene.all<ui::MeshPrimitive>())
            if (m->mesh->positions().size() == 4 && same_colour(m->mesh->colors().front(), amber(c.alpha))) glows.push_back(m);
        ASSERT_EQ(glows.size(), 1u) << c.age;
        for (const auto& colour : glows.front()->mesh->colors()) EXPECT_TRUE(same_colour(colour, amber(c.alpha))) << c.age;
    }
}

// Paints a ripple of age 0, before it has started to widen or fade. A circle on the floor looks
// twice as wide as high on screen, so at a scale of 40 the line's middle lies 12 across and 6
// down.
TEST(FactoryFloor, ARingStartsAtAThirdOfAUnitAndHalfStrength) {
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    StillFactory f;
    f.draw();
    f.state().ripples = {wg::Ripple{0.5f, 0, 0.18f, 0}};
    const ui::Scene& scene = f.draw();
    const IsoView v = f.view();
    const ui::Point c = screen_of(v, 0.5f, 0, 0.18f);
    // Ring ink of the light theme at alpha 0.5.
    const game_view::MeshColor ink{26 / 255.0f * 0.5f, 21 / 255.0f * 0.5f, 15 / 255.0f * 0.5f, 0.5f};
    const ui::MeshPrimitive* ring = nullptr;
    for (const ui::MeshPrimitive* m : scene.all<ui::MeshPrimitive>())
        if (same_colour(m->mesh->colors().front(), ink)) ring = m;
    ASSERT_TRUE(ring);
    float rx = 0, ry = 0;
    // The largest distance from the centre is the outer side of the stroke, half its 1.5 px beyond
    // the middle; that is the 0.75 added below.
    for (const ui::Point& p : ring->mesh->positions()) rx = std::max(rx, std::abs(p.x - c.x)), ry = std::max(ry, std::abs(p.y - c.y));
    // The outline's middle at 0.3 units across and half that down; the stroke is 1.5 px wide.
    EXPECT_NEAR(rx, 0.3f * v.scale + 0.75f, 0.8f);
    EXPECT_NEAR(ry, 0.15f * v.scale + 0.75f, 0.8f);
    EXPECT_GT(rx, 0.3f * v.scale - 0.75f);
}

// The arm's meshes in a frame: the base, the first moving mesh and whatever follows it.
struct ArmMeshes {
    std::size_t base = 0;
    std::vector<const ui::MeshPrimitive*> all;
};
// Finds the base by the identity of its cached mesh, so the test does not depend on how many
// meshes come before it. What the arm paints next follows directly behind.
ArmMeshes arm_meshes(StillFactory& f, const ui::Scene& scene) {
    ArmMeshes out;
    out.all = scene.all<ui::MeshPrimitive>();
    const auto& base = f.stage->inner.layout_cache(FloorPart::ArmBase)->meshes.front();
    for (std::size_t i = 0; i < out.all.size(); ++i)
        if (out.all[i]->mesh == base) out.base = i;
    return out;
}

// Reads the arm's direction from the picture, by the place of the amber lamp, instead of from the
// solver. With the head above the drop point the yaw is a quarter turn; straight above the pivot
// no direction exists and 0 is expected.
TEST(FactoryArm, LampAndYawAsPaintedAtRestAboveTheBaseAndBusy) {
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    StillFactory f;
    f.draw();
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
    struct {
        wg::Vec3 head;
        bool busy;
        float yaw, lamp_alpha;
        std::size_t glows;
    } cases[] = {{{wg::kDropX, wg::kDropY, wg::kTravelZ}, false, kHalfPi, 0.2f, 0},
                 {{wg::kPivotX, wg::kPivotY, 1}, false, 0, 0.2f, 0},
                 {{wg::kDropX, wg::kDropY, wg::kTravelZ}, true, kHalfPi, 1, 2}};
    for (const auto& c : cases) {
        f.state().arm_tip = c.head;
        // Busy with a parcel that is no longer listed: nothing held, the lamp lit.
        f.state().arm_parcel = c.busy ? std::optional<std::uint64_t>(99) : std::nullopt;
        const ui::Scene& scene = f.draw();
        const ArmMeshes arm = arm_meshes(f, scene);
        ASSERT_LT(arm.base + 2, arm.all.size());
        const IsoView v = f.view();
        // The lamp stands behind the turret, against the yaw; where it shows tells the yaw.
        const auto lamp = centre_of(*arm.all[arm.base + 1], amber(c.lamp_alpha));
        ASSERT_TRUE(lamp) << c.head.x << " " << c.busy;
        // The lamp sits 0.14 behind the pivot: at yaw 0 that is toward -x, at a quarter turn
        // toward -y.
        const ui::Point want = screen_of(v, wg::kPivotX - 0.14f * std::cos(c.yaw), wg::kPivotY - 0.14f * std::sin(c.yaw), 0.5f);
        EXPECT_NEAR(lamp->x, want.x, 0.1f) << c.head.x;
        EXPECT_NEAR(lamp->y, want.y, 0.1f) << c.head.x;
        const auto glows = std::ranges::count_if(scene.all<ui::Shadow>(), [](const ui::Shadow* s) { return s->blur == 16 || s->blur == 6; });
        EXPECT_EQ(static_cast<std::size_t>(glows), c.glows) << c.busy;
    }
    // At rest the whole arm reaches out along +y: the elbow and the head lie straight down-right
    // of the pivot on screen, where +y goes.
    const ArmFrame rest = solve_arm({wg::kDropX, wg::kDropY, wg::kTravelZ}, 0.5f);
    EXPECT_NEAR(rest.elbow.x, wg::kPivotX, 1e-5);
    EXPECT_NEAR(rest.wrist.x, wg::kPivotX, 1e-5);
}

// A held parcel must be covered by the near finger and cover the far one, so the arm is painted in
// two meshes with the parcel between them. The last two cases stand just on either side of the
// moment the grab takes hold.
TEST(FactoryArm, AHeldParcelLiesBetweenTheFarFingerAndTheNearOne) {
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    StillFactory f;
    f.draw();
    const wg::Vec3 head{-1.2f, -0.4f, 1.2f};
    struct {
        wg::ParcelState state;
        float progress;
        bool held;
    } cases[] = {{wg::ParcelState::Carried, 1, true}, {wg::ParcelState::Waiting, 0.22f, true}, {wg::ParcelState::Waiting, 0.2f, false}};
    for (const auto& c : cases) {
        wg::Parcel p;
        p.id = 4;
        p.state = c.state;
        // Hung 0.6 below the head, where the fingers reach.
        p.pos_x = head.x, p.pos_y = head.y, p.z = head.z - 0.6f;
        f.state().parcels = {p};
        f.state().arm_parcel = 4;
        f.state().arm_tip = head;
        f.state().arm_progress = c.progress;
        const ui::Scene& scene = f.draw();
        const ArmMeshes arm = arm_meshes(f, scene);
        const auto& looks = f.stage->inner.parcel_cache().meshes;
        // A parcel's mesh is known by its identity in the parcel cache; the arm's own meshes are
        // not in it.
        auto is_parcel = [&](const ui::MeshPrimitive* m) {
            return std::ranges::any_of(looks, [&](const auto& kv) { return kv.second == m->mesh; });
        };
        ASSERT_LT(arm.base + 2, arm.all.size());
        if (!c.held) {
            // Not held yet: drawn among the other parcels, not inside the arm.
            EXPECT_FALSE(is_parcel(arm.all[arm.base + 1])) << c.progress;
            EXPECT_FALSE(is_parcel(arm.all[arm.base + 2])) << c.progress;
            // Still painted exactly once, just not by the arm.
            EXPECT_EQ(std::ranges::count_if(arm.all, is_parcel), 1) << c.progress;
            continue;
        }
        ASSERT_LT(arm.base + 3, arm.all.size());
        // Base, turret to far finger, the parcel, then the plate, cable, wrist and near finger.
        const ui::MeshPrimitive& first = *arm.all[arm.base + 1];
        EXPECT_FALSE(is_parcel(&first));
        EXPECT_TRUE(is_parcel(arm.all[arm.base + 2])) << static_cast<int>(c.state);
        const ui::MeshPrimitive& near = *arm.all[arm.base + 3];
        EXPECT_FALSE(is_parcel(&near));
        const IsoView v = f.view();
        // Solved again from the same head and grip as the paint used, to learn where each finger
        // should show.
        const ArmFrame pose = solve_arm(head, f.state().arm_grip);
        // Tests the box around all the vertices, so a hit means that the mesh reaches that far,
        // not that it covers the point.
        auto spans = [](const ui::MeshPrimitive& m, ui::Point q) {
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (const ui::Point& p : m.mesh->positions()) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            return q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1;
        };
        const wg::Vec3 nf = pose.near_finger, ff = pose.far_finger;
        EXPECT_TRUE(spans(near, screen_of(v, nf.x, nf.y, nf.z + 0.1f)));
        EXPECT_TRUE(spans(near, screen_of(v, head.x, head.y, head.z + 0.03f)));  // the plate
        EXPECT_TRUE(spans(first, screen_of(v, ff.x, ff.y, ff.z + 0.1f)));
        // If the mast were in the second mesh, it would be painted over the held parcel.
        EXPECT_FALSE(spans(near, screen_of(v, wg::kPivotX, wg::kPivotY, 0.65f)));  // the mast is in the first
    }
}

// Of the six pips, tier + 1 are filled: one for tier 0, all for tier 5. They turn amber after a
// growth that raised the tier, told by the larger kick of 0.08, and keep the ink colour after the
// smaller one.
TEST(FactoryCaption, LinesAndPipsAsPainted) {
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    StillFactory f;
    f.draw();
    const ui::Hsla ink = ui::Hsla::from_rgba({26 / 255.0f, 21 / 255.0f, 15 / 255.0f, 1});
    const ui::Hsla amber_ink = ui::Hsla::from_rgba({248 / 255.0f, 186 / 255.0f, 63 / 255.0f, 1});
    const ui::Hsla faint = ui::Hsla::from_rgba({142 / 255.0f, 134 / 255.0f, 123 / 255.0f, 1});
    struct {
        std::uint64_t tier;
        std::uint32_t calls, retargets;
        float grow_kick;  // 0.08 after a growth that raised the tier, 0.032 after one that did not
        std::uint64_t filled, amber;
        bool extra;  // line 1 has more than the tool's name
    } cases[] = {{0, 1, 0, 0, 1, 0, false},       {5, 1, 0, 0, 6, 0, false},    {2, 1, 0, 0.032f, 3, 0, false},
                 {5, 1, 0, 0.032f, 6, 0, false}, {3, 1, 0, 0.08f, 4, 4, false}, {1, 3, 2, 0, 2, 0, true}};
    const float fs = 0.75f * shell::current_appearance().ui_font.size;
    std::uint64_t bare = 0;
    for (const auto& c : cases) {
        wg::Parcel p;
        p.id = 12;
        p.tool = "Read";
        p.target = "/a.cpp";
        p.tier = c.tier;
        p.calls = c.calls;
        p.retargets = c.retargets;
        p.state = wg::ParcelState::OnBelt;
        p.belt_pos = 2;
        f.state().clock = 5;
        // A tenth of a second before the clock, so the growth is still fresh in the cases that
        // have a kick.
        p.grown_at = 4.9f;
        p.grow_kick = c.grow_kick;
        f.state().parcels = {p};
        f.state().newest_parcel = 12;
        const ui::Scene& scene = f.draw();
        std::uint64_t filled = 0, amber = 0, empty = 0;
        for (const ui::Quad* q : scene.all<ui::Quad>()) {
            // The pips are recognised by their size alone, squares of 0.6 font sizes.
            if (std::abs(q->bounds.size.width - 0.6f * fs) > 1e-3f || std::abs(q->bounds.size.height - 0.6f * fs) > 1e-3f) continue;
            filled += q->fill.color == ink || q->fill.color == amber_ink;
            amber += q->fill.color == amber_ink;
            empty += q->fill.color == faint;
        }
        EXPECT_EQ(filled, c.filled) << c.tier;
        EXPECT_EQ(amber, c.amber) << c.tier;
        EXPECT_EQ(filled + empty, 6u) << c.tier;
        // Line 1: the tool's name, and " ×n" or " +n" only when they add something.
        const wg::BeltLayout l = f.layout();
        const float line = 1.5f * fs, y1 = l.area_y + l.area_h - 3 * line;
        const std::uint64_t first = glyphs_within(scene, l.area_x - 1, y1, l.area_x + 40 * fs, y1 + line);
        // The first case has no addition, so its number of glyphs is the measure for all the
        // others; the table has to keep such a case in front.
        if (bare == 0) bare = first;
        EXPECT_EQ(first > bare, c.extra) << c.calls << " " << c.retargets;
    }
    EXPECT_GE(bare, 4u);
    // Shipped: the newest parcel gone, another one left, and no caption at all.
    wg::Parcel other;
    other.id = 11;
    other.state = wg::ParcelState::OnBelt;
    // newest_parcel still names 12, which is no longer in the list; the caption must not fall back
    // to the parcel that is left.
    f.state().parcels = {other};
    const ui::Scene& scene = f.draw();
    const auto pips = std::ranges::count_if(scene.all<ui::Quad>(), [&](const ui::Quad* q) {
        return std::abs(q->bounds.size.width - 0.6f * fs) < 1e-3f && std::abs(q->bounds.size.height - 0.6f * fs) < 1e-3f;
    });
    EXPECT_EQ(pips, 0);
}

}  // namespace
}  // namespace games
