#pragma once
// A Game View at rest draws only when time alone changes what its panel shows (an age of the tool
// stream, a call-rate bar, AGENTS), on the whole seconds of the wall clock: each change by the
// first frame at or after the next whole second, and never between. These run frames at rest and
// hold each drawn frame against what the panel shows at the whole seconds it passes.
//
//     EXPECT_TRUE(game_view::testing::rests(600, clock, log, [&] { return frame(); }));
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
// whether it drew). A frame that passes a whole second at which `clock_shown` differs from what
// the last drawn frame showed must draw, or, as a timer set from whole wall-clock milliseconds
// may land a fraction of one late, the next frame must; every other frame draws nothing. What
// was drawn before the first frame is not known, so the frame passing the first whole second
// may draw or not, and none before it does. `ticks` gets the frames that drew.
template <class Frame>
::testing::AssertionResult rests(int frames, const base::Clock& clock, const world::Mind& log, Frame frame, int* ticks = nullptr) {
    int drew = 0;
    bool owed = false;  // a whole second passed late in the last frame, with a change not drawn yet
    std::optional<std::string> shown;  // what the last drawn frame showed, once known
    for (int i = 0; i < frames; ++i) {
        const std::uint64_t from = clock.now_ms();
        const bool drawn = frame();
        const std::uint64_t to = clock.now_ms();
        bool due = owed, late = false, passed = false;
        for (std::uint64_t s = from / 1000 * 1000 + 1000; s <= to; s += 1000) {
            passed = true;
            if (shown && clock_shown(log, s) != *shown) {
                late = !due && to - s < 1;
                due = true;
            }
        }
        const bool first = !shown && passed;
        if (!first && drawn != due && !(late && !drawn)) {
            std::string calls;
            for (const world::FeedEvent& e : log.events) calls += fmt::format(" {}", e.at);
            return ::testing::AssertionFailure() << "frame " << i << " from " << from << " to " << to << (drawn ? " drew nothing new" : " did not draw")
                                                 << " (shown " << (shown ? *shown : "?") << " → " << clock_shown(log, to) << "; calls at" << calls << ")";
        }
        owed = due && !drawn && !owed;
        if (drawn) shown = clock_shown(log, to);
        else if (first) shown = clock_shown(log, to / 1000 * 1000);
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
