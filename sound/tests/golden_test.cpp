// Scripted renders hashed (64-bit FNV-1a of the float bytes) against sound/tests/golden/; with
// NB_UPDATE_GOLDEN=1 the hashes are rewritten. A scenario that differs leaves a WAV of its render
// in the build tree to listen to; the tool-hit tour always does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "sound/tests/support/rig.hpp"

namespace sound {
namespace {

namespace fs = std::filesystem;
using soundtest::kMs;
using soundtest::Rig;

// Renders short scripts of cues through a Rig and compares a hash of the samples with a stored
// text file, so an audible or inaudible change in the effects shows as a failed test. Each script
// offers its cues and returns the samples, mostly by way of timeline(), and check() tests, hashes
// and compares or records them. Scripts run twice on fresh rigs to tell a render that is not
// repeatable from one that has changed. The tool-hit tour also checks that each of its sounds can
// be heard.
const fs::path kGolden = fs::path(NB_SOURCE_DIR) / "sound/tests/golden";
const fs::path kOut = fs::path(NB_BIN_DIR).parent_path() / "sound_renders";

// channels must match the count the script renders with: the script passes its own number, and
// this one just sets the layout of the WAV.
struct Scenario {
    std::string name;
    std::uint8_t mode;
    std::size_t channels;
    std::function<std::vector<float>(Rig&)> script;
};

// Renders `seconds` while the script offers cues at the given times (one 512-frame call apart).
std::vector<float> timeline(Rig& r, double seconds, std::size_t channels,
                            const std::function<void(Rig&, std::size_t call)>& at_call) {
    std::vector<float> out;
    // Rounds down to whole calls: 1.5 s at 44100 Hz is 129 calls of 512 frames, so the render ends
    // slightly short of the time asked for.
    const auto calls = static_cast<std::size_t>(seconds * r.state->rate / 512);
    for (std::size_t c = 0; c < calls; ++c) {
        // Runs before the render, so a cue offered at call c is already waiting when that call's
        // frames are made.
        at_call(r, c);
        const std::vector<float> part = r.render(512, channels);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::vector<Scenario> scenarios() {
    return {
        {"burst_100", 1, 2,
         [](Rig& r) {
             // 100 cues of the chips family and tool hits, all waiting for one block.
             for (int i = 0; i < 100; ++i) {
                 const std::uint8_t kind = static_cast<std::uint8_t>(3 + i % 4);
                 // Every twentieth cue is a tool hit: i = 0, 20, 40, 60 and 80 give voices 0, 3,
                 // 6, 9 and 12.
                 r.cue(i % 20 == 0 ? tool_hit_cue(static_cast<std::uint8_t>(i % 17), i, 2) : plain_cue(kind), 61 * kMs);
             }
             return timeline(r, 2.0, 2, [](Rig&, std::size_t) {});
         }},
        {"boom_restarted", 3, 2,
         [](Rig& r) {
             return timeline(r, 1.5, 2, [](Rig& rig, std::size_t c) {
                 if (c == 0 || c == 5 || c == 9) rig.cue(plain_cue(10));
                 if (c == 20) rig.cue(plain_cue(9));
             });
         }},
        {"spray", 0, 2,
         [](Rig& r) {
             return timeline(r, 1.5, 2, [](Rig& rig, std::size_t c) {
                 // The level swings between 0 and 1 for 90 calls, then stays put while the rest of
                 // the render holds the tail without new sprays.
                 if (c < 90) rig.engine.set_effect_level(std::fabs(std::sin(static_cast<float>(c) * 0.1f)));
                 if (c % 4 == 0 && c < 90) rig.cue(plain_cue(2));
             });
         }},
        {"mono", 2, 1,
         [](Rig& r) {
             return timeline(r, 2.0, 1, [](Rig& rig, std::size_t c) {
                 // Cycles through subs 0, 1 and 2 at calls 0, 8 and 16, then starts again at 24.
                 if (c % 8 == 0) rig.cue(plain_cue(7, static_cast<std::uint8_t>(c / 8 % 3)));
                 if (c % 12 == 3) rig.cue(tool_hit_cue(static_cast<std::uint8_t>(c % 17), static_cast<std::uint32_t>(c), 5));
                 if (c == 40) rig.cue(plain_cue(8));
             });
         }},
    };
}

std::string hex(std::uint64_t h) {
    std::ostringstream s;
    s << std::hex << h;
    return s.str();
}

void check(const std::string& name, const std::vector<float>& samples, std::uint32_t channels, std::uint32_t rate) {
    // Comes before the update branch, since a failed ASSERT returns from check(): a render with
    // NaN or a sample beyond 1 can never be recorded as golden.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(std::isfinite(samples[i])) << name << " at " << i;
        ASSERT_LE(std::fabs(samples[i]), 1.0f) << name << " at " << i;
    }
    const std::string got = hex(soundtest::fnv1a(samples));
    const fs::path file = kGolden / (name + ".txt");
    const char* update = std::getenv("NB_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(file) << got << "\n";
        return;
    }
    // Without a golden file this stays empty and matches no hash, so a new scenario fails until
    // its hash is recorded.
    std::string want;
    std::ifstream(file) >> want;
    if (got != want) {
        fs::create_directories(kOut);
        soundtest::write_wav(kOut / (name + ".wav"), samples, channels, rate);
    }
    EXPECT_EQ(got, want) << name << ": the render is in " << (kOut / (name + ".wav"));
}

TEST(SoundGolden, ScriptedRendersAtBothRates) {
    for (std::uint32_t rate : {44100u, 48000u}) {
        for (const Scenario& s : scenarios()) {
            std::string first;
            for (int run = 0; run < 2; ++run) {
                Rig r(static_cast<float>(rate), 1, s.mode);
                // The effects alone: the music has goldens of its own.
                r.engine.apply_levels(Levels{.master = 1.0f, .music = 0.0f, .sfx = 1.0f});
                const std::vector<float> samples = s.script(r);
                const std::string h = hex(soundtest::fnv1a(samples));
                // The first run is held against the golden file, the second against the first, so
                // a failure tells changed sound from an unstable render.
                if (run == 0) {
                    first = h;
                    check(s.name + "_" + std::to_string(rate), samples, static_cast<std::uint32_t>(s.channels), rate);
                } else {
                    EXPECT_EQ(h, first) << s.name << " differs between two runs";
                }
            }
        }
    }
}

TEST(SoundGolden, TheToolHitTourIntoSixChannels) {
    Rig r(48000, 0, 0);
    r.engine.preview_tool_hits();
    // The 32 sounds take 17.6 s, which leaves 0.9 s for the last one to ring out.
    const std::vector<float> samples = r.render(static_cast<std::size_t>(18.5 * 48000), 6);
    // 32 sounds 0.55 s apart: each window of 0.55 s after the tour's start is heard.
    const auto gap = static_cast<std::size_t>(0.55 * 48000);
    for (std::size_t i = 0; i < 32; ++i) {
        float peak = 0;
        // Looks at the first half of each gap and at channel 0 of the six, so a sound must start
        // promptly to count.
        for (std::size_t f = i * gap; f < i * gap + gap / 2; ++f) peak = std::max(peak, std::fabs(samples[f * 6]));
        EXPECT_GT(peak, 0.005f) << "entry " << i;
    }
    fs::create_directories(kOut);
    soundtest::write_wav(kOut / "tool_hit_tour_48000.wav", samples, 6, 48000);
    EXPECT_TRUE(fs::file_size(kOut / "tool_hit_tour_48000.wav") > samples.size() * 4);
    // Comes last, so the WAV above is written even when the hash differs.
    check("tour_48000_6ch", samples, 6, 48000);
}

}  // namespace
}  // namespace sound
