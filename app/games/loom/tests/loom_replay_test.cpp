// The recorded streams played through a real Feed into the Game View with the loom on screen: the
// picks, units, ids, energy, springs, needle and cues at fixed frames, compared with stored dumps.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/game_view/tests/support/live_sound.hpp"
#include "app/game_view/tests/support/replay.hpp"
#include "app/game_view/tests/support/rest.hpp"
#include "app/games/loom/frame.hpp"
#include "base/clock.hpp"

namespace loom {
namespace {

Loom& loom_of(game_view::Games& g) { return dynamic_cast<Loom&>(*g.loom); }

// A replay with the loom on screen whose dump holds the loom's state at each of `marks`.
struct LoomReplay {
    game_view::testing::Replay r;
    std::string marks;

    LoomReplay(const std::string& stream, ui::Size size = {640, 400}) : r(stream, size) {
        shell::set_current_game_mode(shell::GameMode::Loom);
        r.window().refresh();
        r.game_dump = [this](game_view::Games& g) { return marks + "final\n" + dump_loom(loom_of(g)) + effects_text(g) + cue_text(); };
    }
    ~LoomReplay() { shell::set_current_game_mode(shell::GameMode::Westworld); }
    std::string cue_text() const {
        std::string out = "cues";
        for (std::uint64_t c : r.cues())
            if (c == 9 || c == 10) out += fmt::format(" {}", c);
        return out + "\n";
    }
    void run_to(std::uint64_t frame) {
        r.run(frame - r.frame());
        auto games = r.view().games()->borrow_mut();
        marks += fmt::format("frame {}\n", frame) + dump_loom(loom_of(*games)) + effects_text(*games);
    }
    // The loom's bursts alive now, by their particle counts.
    static std::string effects_text(game_view::Games& g) {
        std::string out = "effects";
        for (const auto& fx : g.effects)
            if (fx.mode == kLoomEffects) out += fmt::format(" {}", fx.burst->particles().size());
        return out + "\n";
    }
    Loom& loom() {
        auto games = r.view().games()->borrow_mut();
        return loom_of(*games);
    }
};

TEST(LoomReplay, SteadyWeavesEveryCallOnceWithItsThrowCue) {
    LoomReplay lr("steady");
    lr.run_to(300);
    lr.run_to(900);
    lr.run_to(26 * 60);
    const Loom& loom = lr.loom();
    std::uint64_t tool_picks = 0, units = 0;
    for (const auto& p : loom.weave.picks) {
        if (p.kind == world::games::PickKind::Tool) ++tool_picks;
        units += p.kind == world::games::PickKind::Tool ? p.units : 1;
    }
    EXPECT_EQ(units, loom.weave.units_woven);
    EXPECT_GT(tool_picks, 10u);
    // Every call thrown while fresh sounds cue 9 through the view's port.
    EXPECT_EQ(std::ranges::count(lr.r.cues(), 9u), static_cast<std::ptrdiff_t>(tool_picks));
    EXPECT_TRUE(lr.r.matches("loom_steady"));
}

TEST(LoomReplay, BurstScrollsTheCloth) {
    LoomReplay lr("burst");
    lr.run_to(120);
    lr.run_to(20 * 60);
    EXPECT_GT(lr.loom().scroll_spring.position, 0);
    EXPECT_TRUE(lr.r.matches("loom_burst"));
}

TEST(LoomReplay, ManyToolsWidensTheWarp) {
    LoomReplay lr("many-tools");
    lr.run_to(600);
    lr.run_to(40 * 60);
    EXPECT_EQ(lr.loom().weave.seen_tools, 60u);
    EXPECT_FLOAT_EQ(lr.loom().layout.scale, 0.6f);
    std::size_t held = 0;
    for (const auto& c : lr.loom().chunk_meshes) held += c.mesh.has_value();
    EXPECT_LE(held, 3u);
    EXPECT_TRUE(lr.r.matches("loom_many_tools"));
}

TEST(LoomReplay, IdleComesToRest) {
    LoomReplay lr("idle");
    lr.run_to(300);
    // Ten seconds at rest before the late call: only the ages' frames.
    EXPECT_TRUE(game_view::testing::rests(lr.r, 590));
    const auto drawn = lr.r.draws();
    lr.run_to(1100);
    EXPECT_GT(lr.r.draws(), drawn + 20);  // the late call plays
    EXPECT_TRUE(lr.r.matches("loom_idle"));
}

// The real sound engine without an output stream, its Game View scene live in music mode 3: the
// throw of the first pick lands in the cue ring.
TEST(LoomSound, TheThrowCueReachesTheEngine) {
    base::FakeClock clock{1'800'000'000'000};
    game_view::testing::LiveEngine engine(clock, 3);
    shell::set_current_game_mode(shell::GameMode::Loom);
    {
        game_view::testing::HeadlessGame g(clock, {640, 400});
        g.call("Read");
        g.frame();
        ASSERT_EQ(g.game.read(g.app).current_seq(), 1u);
        const auto cues = engine.cues();
        ASSERT_TRUE(cues);
        EXPECT_EQ(std::ranges::count(*cues, sound::Cue{9}), 1) << cues->size();
        auto games = g.game.read(g.app).games()->borrow_mut();
        EXPECT_EQ(dynamic_cast<Loom&>(*games->loom).weave.picks.size(), 1u);
    }
    shell::set_current_game_mode(shell::GameMode::Westworld);
}

}  // namespace
}  // namespace loom
