#pragma once
// A Game View at rest draws only when time alone changes what its panel shows (an age of the tool
// stream, a call-rate bar, AGENTS), once each, and never between. These run frames at rest and
// hold each drawn frame against what the panel shows before and after it.
//
//     EXPECT_TRUE(game_view::testing::rests(600, clock, log, [&] { return frame(); }));
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "app/game_kit/frame.hpp"
#include "app/game_kit/panel.hpp"
#include "app/game_kit/stream.hpp"
#include "app/game_view/tests/support/replay.hpp"
#include "base/clock.hpp"
#include "world/mind.hpp"

namespace game_view::testing {

// The panel's figures that time alone changes, as text: the newest four calls' ages, the bins,
// AGENTS.
inline std::string clock_shown(const world::Mind& log, std::uint64_t now_ms) {
    std::string out;
    std::size_t row = 0;
    for (auto it = log.events.rbegin(); it != log.events.rend() && row < 4; ++it, ++row) out += format_age(it->at, now_ms) + " ";
    for (std::uint32_t b : rate_bins(log, now_ms)) out += fmt::format("{},", b);
    return out + fmt::format(" agents {}", active_agents(log, now_ms));
}

// Runs `frames` frames (`frame()` moves the clock and draws when a frame is wanted, saying
// whether it drew): each change of `clock_shown` must be drawn in its frame or, as a timer set
// from whole wall-clock milliseconds may land a fraction of one late, in the next; every drawn
// frame must draw such a change. `ticks` gets the frames that drew.
template <class Frame>
::testing::AssertionResult rests(int frames, const base::Clock& clock, const world::Mind& log, Frame frame, int* ticks = nullptr) {
    int drew = 0;
    bool owed = false;  // a change of the last frame not drawn yet
    for (int i = 0; i < frames; ++i) {
        const std::string before = clock_shown(log, clock.now_ms());
        const bool drawn = frame();
        const std::string after = clock_shown(log, clock.now_ms());
        const bool changed = before != after;
        if (drawn ? !(changed || owed) : owed) {
            std::string calls;
            for (const world::FeedEvent& e : log.events) calls += fmt::format(" {}", e.at);
            return ::testing::AssertionFailure() << "frame " << i << " at " << clock.now_ms() << (drawn ? " drew nothing new" : " did not draw")
                                                 << ": " << before << " → " << after << " (calls at" << calls << ")";
        }
        owed = !drawn && changed;
        drew += drawn ? 1 : 0;
    }
    if (ticks) *ticks = drew;
    return ::testing::AssertionSuccess();
}

// The same for a replay, frame by frame.
inline ::testing::AssertionResult rests(Replay& r, int frames, int* ticks = nullptr) {
    const world::Mind& log = *r.feed().read(r.app()).log;
    return rests(frames, r.clock(), log, [&] {
        const std::uint64_t drawn = r.draws();
        r.run(1);
        return r.draws() > drawn;
    }, ticks);
}

}  // namespace game_view::testing
