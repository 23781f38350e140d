// The recorded streams played through a real Feed into the Game View: a steady agent with
// subagents and token growth, a burst that folds, an idle gap in which only the ages draw, and every
// game coming to rest after a burst on a host that draws slowly.
#include "app/game_view/tests/support/replay.hpp"
#include "app/game_view/tests/support/rest.hpp"

#include <gtest/gtest.h>

#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"

namespace game_view {
namespace {

// These replays test the frame loop alone: the default game would add its own clicks and frames.
void loop_only(testing::Replay& r) { r.view().games()->borrow_mut()->westworld = std::make_unique<PlaceholderGame>(); }

TEST(Replay, SteadyEveryEventOnceWithItsCue) {
    testing::Replay r("steady");
    loop_only(r);
    std::uint64_t seq = 0;
    for (int i = 0; i < 26 * 60; ++i) {
        r.run(1);
        const std::uint64_t now = r.view().current_seq();
        ASSERT_LE(now, seq + 1) << "frame " << r.frame();
        seq = now;
        ASSERT_EQ(r.cues().size(), seq) << "frame " << r.frame();
    }
    EXPECT_EQ(r.view().queued(), 0u);
    EXPECT_GT(seq, 24u);  // the calls and the token reports
    EXPECT_EQ(r.calls_played(), 24u);
    EXPECT_TRUE(r.matches("steady"));
}

TEST(Replay, BurstFoldsAndPlaysAtTheShortDwell) {
    testing::Replay r("burst");
    loop_only(r);
    r.run(62);
    // Folding keeps the queue short: 300 calls, far fewer entries.
    EXPECT_LT(r.view().queued(), 40u);
    r.run(20 * 60);
    EXPECT_EQ(r.view().queued(), 0u);
    EXPECT_EQ(r.calls_played(), 300u);  // every call played, most folded into another
    EXPECT_EQ(r.cues().size(), r.view().current_seq());
    EXPECT_TRUE(r.matches("burst"));
}

TEST(Replay, IdleDrawsOnlyTheAgesOnceItSettles) {
    testing::Replay r("idle");
    loop_only(r);
    r.run(300);
    // Ten seconds at rest, up to the late call at frame 900: their three calls lie half a second
    // apart, so the shown ages turn twice a second, yet they share one frame at each whole second
    // of the wall clock, and there is none between.
    int ticks = 0;
    const std::uint64_t from = r.clock().now_ms();
    EXPECT_TRUE(testing::rests(r, 590, &ticks));
    EXPECT_EQ(static_cast<std::uint64_t>(ticks), r.clock().now_ms() / 1000 - from / 1000);
    const auto drawn = r.draws();
    r.run(200);
    EXPECT_GT(r.draws(), drawn + 20);  // the late call plays: far more than its seconds' ticks
    EXPECT_TRUE(r.matches("idle"));
}

TEST(Replay, ManyToolsGivesSixtyDistinctTools) {
    testing::Replay r("many-tools");
    r.run(40 * 60);
    EXPECT_EQ(r.view().queued(), 0u);
    EXPECT_EQ(r.calls_played(), 80u);
    EXPECT_EQ(r.view().feed().read(r.app()).log->tools.size(), 60u);
}

// Every game comes to rest a bounded game time after its queue empties when the host takes
// 400 ms a frame (all of it played, in steps of at most 50 ms): an animation that only ever nears
// its end would keep a slow host drawing. The longest tail is the factory's belt paying back the
// room it owes a burst's parcels, six units a second.
TEST(Replay, EveryGameSettlesOnSlowFrames) {
    const shell::GameMode modes[] = {shell::GameMode::Westworld, shell::GameMode::Factory, shell::GameMode::Rhythm,
                                     shell::GameMode::Chips, shell::GameMode::Loom};
    constexpr std::uint64_t kFrameMs = 400, kMostGameMs = 15'000;
    for (const shell::GameMode mode : modes) {
        SCOPED_TRACE(shell::game_mode_name(mode));
        testing::Replay r("burst");
        shell::set_current_game_mode(mode);
        shell::set_reduced_motion(r.app(), false);
        r.window().refresh();
        r.set_frame_time(kFrameMs * 1'000'000);
        // The whole burst in, then its queue emptied.
        r.run(62);
        while (r.frame() < 2000 && r.view().queued() > 0) r.run(1);
        ASSERT_EQ(r.view().queued(), 0u);
        std::uint64_t frames = 0;
        while (frames < 2000 && r.window().needs_frame()) {
            r.run(1);
            ++frames;
        }
        EXPECT_LE(frames * kFrameMs, kMostGameMs) << frames << " frames";
    }
    shell::set_current_game_mode(shell::GameMode::Westworld);
}

// A host that takes 500 ms a frame keeps real time: each frame plays the half second in steps of
// at most 50 ms, so every game's queue empties within a second of when it does on a host drawing
// 60 frames a second (when the last call is due), and the game then comes to rest within a second
// of game time of when it does there (some games move on for seconds after the last call).
TEST(Replay, EveryGameKeepsRealTimeOnSlowFrames) {
    const shell::GameMode modes[] = {shell::GameMode::Westworld, shell::GameMode::Factory, shell::GameMode::Rhythm,
                                     shell::GameMode::Chips, shell::GameMode::Loom};
    constexpr std::uint64_t kSecond = 1'000'000'000, kSlowFrame = kSecond / 2;
    // The clock time at which the stream is fed and its queue empty, then the frames drawn until
    // nothing moves.
    struct Played {
        std::uint64_t emptied_ns = 0, frames_after = 0;
    };
    const auto play = [](const std::string& stream, shell::GameMode mode, std::uint64_t frame_ns) {
        testing::Replay r(stream);
        shell::set_current_game_mode(mode);
        shell::set_reduced_motion(r.app(), false);
        r.window().refresh();
        r.set_frame_time(frame_ns);
        r.feed_at_stream_time();
        Played p;
        while (r.elapsed_ns() < 120 * kSecond && !(r.stream_fed() && r.view().queued() == 0)) r.run(1);
        p.emptied_ns = r.elapsed_ns();
        while (p.frames_after < 1000 && r.window().needs_frame()) {
            r.run(1);
            ++p.frames_after;
        }
        return p;
    };
    for (const std::string stream : {"steady", "many-tools"}) {
        for (const shell::GameMode mode : modes) {
            SCOPED_TRACE(stream + " " + std::string(shell::game_mode_name(mode)));
            const Played fast = play(stream, mode, kSecond / 60), slow = play(stream, mode, kSlowFrame);
            EXPECT_LE(slow.emptied_ns, fast.emptied_ns + kSecond) << "emptied " << slow.emptied_ns / 1e9 << " s against " << fast.emptied_ns / 1e9;
            EXPECT_LE(slow.frames_after * kSlowFrame, fast.frames_after * kSecond / 60 + kSecond)
                << slow.frames_after << " slow frames after the queue emptied, " << fast.frames_after << " fast ones";
        }
    }
    shell::set_current_game_mode(shell::GameMode::Westworld);
}

}  // namespace
}  // namespace game_view
