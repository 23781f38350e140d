// After its state is built the render path allocates nothing: this program counts every operator
// new while a tour, a burst of 100 cues and every voice render.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "sound/tests/support/rig.hpp"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_news{0};
}  // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace sound {
namespace {

using soundtest::kMs;
using soundtest::Rig;

TEST(SoundAlloc, RenderingAllocatesNothing) {
    Rig r(48000, 1, 1);
    r.engine.preview_tool_hits();
    for (int i = 0; i < 100; ++i) r.cue(i % 2 ? plain_cue(static_cast<std::uint8_t>(3 + i % 4)) : tool_hit_cue(static_cast<std::uint8_t>(i % 17), i, i), 61 * kMs);
    std::vector<float> buf(512 * 6);
    g_counting = true;
    { std::vector<int> probe(3); }  // the count is live
    EXPECT_EQ(g_news.exchange(0), 1u);
    for (int call = 0; call < 48000 * 19 / 512; ++call) {
        render_audio(*r.state, buf.data(), buf.size(), 6);
        // Every voice, one at a time, through the engine's real ring.
        if (call % 40 == 0 && call / 40 < 17) r.engine.play_cue(tool_hit_cue(static_cast<std::uint8_t>(call / 40), 0, 0));
        r.clock.advance_ns(70 * kMs);
    }
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u);
    EXPECT_EQ(r.engine.ring()->read_count.load(), r.engine.ring()->write_count.load());
}

TEST(SoundAlloc, ACrossfadeWithEveryLayerOnAllocatesNothing) {
    Rig r(48000, 1, 0);
    r.engine.set_activity_level(1);
    std::vector<float> buf(512 * 2);
    for (int call = 0; call < 48000 * 2 / 512; ++call) render_audio(*r.state, buf.data(), buf.size(), 2);
    g_counting = true;
    r.engine.set_music_mode(2);  // the rhythm deck's sixteenth arpeggio and its fills
    for (int call = 0; call < 48000 * 8 / 512; ++call) {
        render_audio(*r.state, buf.data(), buf.size(), 2);
        if (call % 10 == 0) r.engine.play_cue(tool_hit_cue(static_cast<std::uint8_t>(call % 17), 0, 5));
        r.clock.advance_ns(70 * kMs);
    }
    g_counting = false;
    EXPECT_EQ(g_news.load(), 0u);
    const Music& m = r.state->music;
    EXPECT_EQ(m.players[m.active].deck->id, 2);
    EXPECT_EQ(m.layer[kLead2], 1.0f);
}

}  // namespace
}  // namespace sound
