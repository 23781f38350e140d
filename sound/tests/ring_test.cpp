// The cue ring between two real threads, and its one holder per end.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "sound/engine.hpp"
#include "sound/render.hpp"
#include "sound/shared.hpp"

namespace sound {
namespace {

// Each entry is its index times an odd constant. Multiplying by an odd number modulo 2^64 maps
// different indexes to different values, so a lost, repeated or swapped entry fails the comparison
// with the product the reader works out itself.
TEST(CueRing, AMillionEntriesArriveInOrderAcrossThreads) {
    auto ring = std::make_shared<CueRing>();
    constexpr std::uint64_t kCount = 1'000'000;
    std::uint64_t refused = 0;
    std::thread writer([&] {
        CueWriter w = *CueWriter::take(ring);
        for (std::uint64_t i = 0; i < kCount;) {
            // Refused only while all 512 slots are taken: the read count only grows, so one read
            // before the push can only be smaller than the one the push saw.
            const std::uint64_t read_before = ring->read_count.load();
            if (w.push(i * 0x9E3779B97F4A7C15ull)) {
                ++i;
            } else {
                // `i` equals the number of accepted pushes. If a push is refused at i = 700, the
                // reader had taken 188; a count read earlier is at most 188, so the difference is
                // at least 512.
                EXPECT_GE(i - read_before, CueRing::kSize);
                ++refused;
                std::this_thread::yield();
            }
        }
    });
    std::uint64_t next = 0, bad = 0;
    {
        CueReader r = *CueReader::take(ring);
        while (next < kCount) {
            Cue c = 0;
            if (!r.pop(c)) {
                std::this_thread::yield();
                continue;
            }
            if (c != next * 0x9E3779B97F4A7C15ull) ++bad;
            ++next;
        }
        Cue c = 0;
        // Joined before the last pop: with the writer finished, an empty ring is final and not
        // just a pause between two pushes.
        writer.join();
        EXPECT_FALSE(r.pop(c));
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(ring->read_count.load(), kCount);
    EXPECT_EQ(ring->write_count.load(), kCount);
}

TEST(CueRing, EachEndHasOneHolder) {
    auto ring = std::make_shared<CueRing>();
    std::optional<CueWriter> w = CueWriter::take(ring);
    std::optional<CueReader> r = CueReader::take(ring);
    ASSERT_TRUE(w && r);
    EXPECT_FALSE(CueWriter::take(ring));
    EXPECT_FALSE(CueReader::take(ring));
    EXPECT_FALSE(CueReader::take(nullptr));
    // Full at 512, empty when the counts meet.
    for (Cue i = 0; i < 512; ++i) EXPECT_TRUE(w->push(i));
    EXPECT_FALSE(w->push(512));
    Cue c = 0;
    for (Cue i = 0; i < 512; ++i) {
        ASSERT_TRUE(r->pop(c));
        EXPECT_EQ(c, i);
    }
    EXPECT_FALSE(r->pop(c));
    // A dropped holder frees its end, also when moved from.
    std::optional<CueReader> moved(std::move(*r));
    // `r` still holds a moved-from reader here. Destroying it must not free the end that `moved`
    // now owns, which the next take checks.
    r.reset();
    EXPECT_FALSE(CueReader::take(ring));
    moved.reset();
    EXPECT_TRUE(CueReader::take(ring));
    w.reset();
    EXPECT_TRUE(CueWriter::take(ring));
}

TEST(CueRing, TheEngineAndTheRenderShareOnlyTheRingAndTheControlBlock) {
    base::FakeClock clock;
    SoundEngine engine(clock, {});
    engine.apply_levels(Levels{.master = 1, .music = 1, .sfx = 1});
    engine.set_sound_scene(1);
    auto state = make_render_state(48000, engine.control(), engine.ring());
    ASSERT_TRUE(state);
    std::atomic<bool> done{false};
    std::thread render([&] {
        std::vector<float> buf(1024);
        while (!done.load()) {
            render_audio(*state, buf.data(), buf.size(), 2);
            // A failed assertion returns from this lambda alone, so the main thread still reaches
            // its join.
            for (float f : buf) ASSERT_LE(std::fabs(f), 1.0f);
        }
        // `done` is set after the last cue was offered, so this extra call takes what the loop's
        // last one may have missed. Without it the two counts compared at the end could differ.
        render_audio(*state, buf.data(), buf.size(), 2);
    });
    for (int i = 0; i < 20'000; ++i) {
        engine.play_cue(i % 3 ? plain_cue(2) : tool_hit_cue(static_cast<std::uint8_t>(i % 17), i, i % 5));
        engine.set_activity_level(static_cast<float>(i % 10) / 10);
        engine.set_effect_level(static_cast<float>(i % 7) / 7);
        engine.set_window_focus(i % 50 != 0);
        engine.set_music_mode(static_cast<std::uint8_t>(i % 4));
        clock.advance_ns(40'000'000);
    }
    done = true;
    render.join();
    EXPECT_EQ(engine.ring()->read_count.load(), engine.ring()->write_count.load());
}

}  // namespace
}  // namespace sound
