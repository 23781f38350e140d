// The cue ring between two real threads, and its one holder per end.
#include <gtest/gtest.h>

#include <thread>

#include "sound/shared.hpp"

namespace sound {
namespace {

TEST(CueRing, AMillionEntriesArriveInOrderAcrossThreads) {
    auto ring = std::make_shared<CueRing>();
    constexpr std::uint64_t kCount = 1'000'000;
    std::uint64_t refused = 0;
    std::thread writer([&] {
        CueWriter w = *CueWriter::take(ring);
        for (std::uint64_t i = 0; i < kCount;) {
            // Refused only while all 512 slots are taken.
            if (w.push(i * 0x9E3779B97F4A7C15ull)) {
                ++i;
            } else {
                EXPECT_GE(ring->write_count.load() - ring->read_count.load(), CueRing::kSize);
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
    r.reset();
    EXPECT_FALSE(CueReader::take(ring));
    moved.reset();
    EXPECT_TRUE(CueReader::take(ring));
    w.reset();
    EXPECT_TRUE(CueWriter::take(ring));
}

}  // namespace
}  // namespace sound
