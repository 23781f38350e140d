// Golden hashes of the music (64-bit FNV-1a of the float bytes) in sound/tests/golden/music.txt;
// NB_UPDATE_GOLDEN=1 rewrites the file. Each deck alone at full gain for steps 0 to 63 and the
// fill sections 7 and 15, at both rates; and the road from westworld to rhythm at step 37 through
// the render callback with tool hits on top, always written as a WAV in the build tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "sound/tests/support/rig.hpp"

namespace sound {
namespace {

namespace fs = std::filesystem;
using soundtest::Rig;

// Hashes the music in two ways and compares the results with one shared text file of names and
// hashes. render_deck() runs a DeckPlayer directly, without engine or callback, while the road
// test drives a whole Rig through a change of music mode. Both read the file into a map, let
// check() compare or replace entries in it, and write the map back when updating. As the whole
// file is rewritten each time, the map has to hold the other test's entries too.
const fs::path kGoldenFile = fs::path(NB_SOURCE_DIR) / "sound/tests/golden/music.txt";
const fs::path kOut = fs::path(NB_BIN_DIR).parent_path() / "sound_renders";

std::map<std::string, std::string> read_goldens() {
    std::map<std::string, std::string> g;
    std::ifstream f(kGoldenFile);
    std::string name, hash;
    while (f >> name >> hash) g[name] = hash;
    return g;
}

std::string hex(std::uint64_t h) {
    std::ostringstream s;
    s << std::hex << h;
    return s.str();
}

bool updating() {
    const char* u = std::getenv("NB_UPDATE_GOLDEN");
    return u && std::string(u) == "1";
}

// Compares (or records) one render; a render that differs is left as a stereo WAV.
void check(std::map<std::string, std::string>& goldens, const std::string& name, const std::vector<float>& hashed,
           const std::vector<float>& stereo, std::uint32_t rate) {
    for (float x : hashed) ASSERT_TRUE(std::isfinite(x)) << name;
    const std::string got = hex(soundtest::fnv1a(hashed));
    // Changes the map alone; the caller must pass it to write_goldens() afterwards or the new hash
    // is lost.
    if (updating()) {
        goldens[name] = got;
        return;
    }
    // operator[] adds an empty entry for an unknown name, so a render without a golden counts as
    // different and leaves its WAV.
    if (goldens[name] != got) {
        fs::create_directories(kOut);
        soundtest::write_wav(kOut / (name + ".wav"), stereo, 2, rate);
    }
    EXPECT_EQ(got, goldens[name]) << name << ": the render is in " << (kOut / (name + ".wav"));
}

void write_goldens(const std::map<std::string, std::string>& g) {
    std::ofstream f(kGoldenFile);
    // The map is sorted, so the lines come out in name order whatever order the renders ran in.
    for (const auto& [name, hash] : g) f << name << " " << hash << "\n";
}

// One player with every channel open, from `start` to `end` steps, in blocks of 32 frames.
void render_deck(unsigned id, float rate, std::uint64_t start, std::uint64_t end, std::vector<float>& buses,
                 std::vector<float>& stereo) {
    DeckPlayer p;
    init_deck_player(p, rate);
    const double step = step_length(rate);
    load_deck(p, id, start, 0, step);
    // Gain and target are both set, so each channel starts open and has no other level to head
    // for.
    std::fill(std::begin(p.gain), std::end(p.gain), 1.0f);
    std::fill(std::begin(p.target), std::end(p.target), 1.0f);
    const std::uint64_t from = step_time(0, step, 0.5f, start), to = step_time(0, step, 0.5f, end);
    for (std::uint64_t c = from; c < to;) {
        player_block(p, 32.0f / rate);
        // The second condition cuts the last block short when the end step does not fall on a
        // multiple of 32 frames.
        for (int f = 0; f < 32 && c < to; ++f, ++c) {
            MusicBuses b;
            player_frame(p, c, b);
            // The hash covers the delay and reverb sends as well, so a change there is caught
            // although the WAV holds just left and right.
            buses.insert(buses.end(), {b.left, b.right, b.delay, b.reverb});
            stereo.insert(stereo.end(), {b.left * 0.5f, b.right * 0.5f});
        }
    }
}

TEST(MusicGolden, EachDeckAndItsFills) {
    auto goldens = read_goldens();
    for (std::uint32_t rate : {44100u, 48000u}) {
        for (unsigned id = 0; id < kDecks; ++id) {
            struct Part {
                const char* name;
                std::uint64_t start, end;
            };
            // A section is 16 steps, so section 7 is steps 112 to 128 and section 15 is 240 to
            // 256, end excluded.
            for (const Part& part : {Part{"steps_0_63", 0, 64}, Part{"fill_7", 112, 128}, Part{"fill_15", 240, 256}}) {
                std::vector<float> buses, stereo;
                render_deck(id, static_cast<float>(rate), part.start, part.end, buses, stereo);
                check(goldens, "deck" + std::to_string(id) + "_" + part.name + "_" + std::to_string(rate), buses, stereo,
                      rate);
            }
        }
    }
    if (updating()) write_goldens(goldens);
}

TEST(MusicGolden, WestworldToRhythmAtStep37WithToolHits) {
    auto goldens = read_goldens();
    const float rate = 44100;
    Rig r(rate, 1, 0);
    r.engine.set_activity_level(1);
    const Music& m = r.state->music;
    auto at = [&](std::uint64_t i) { return step_time(0, m.step, 0.5f, i); };
    std::vector<float> out;
    // The weight checks sit inside a condition; without these flags the test would pass even if no
    // crossfade was ever seen.
    bool saw_before_mid = false, saw_after_mid = false;
    std::uint64_t hits = 0;
    while (r.state->clock < at(100)) {
        const std::uint64_t now = r.state->clock;
        // Asks once, at the first call starting at or after step 37, since the stored mode is no
        // longer 0 afterwards. The switch then waits for the next multiple of 16, step 48.
        if (now >= at(37) && r.engine.control()->music_mode.load() == 0) r.engine.set_music_mode(2);
        // A tool hit about every other step.
        if (now / 512 % 5 == 0) {
            ++hits;
            // hits starts at 1 and walks through the 17 tool voices, with repeats going 1, 2, 0.
            r.cue(tool_hit_cue(static_cast<std::uint8_t>(hits % 17), static_cast<std::uint32_t>(hits),
                               static_cast<std::uint32_t>(hits % 3)));
        }
        const std::vector<float> part = r.render(512);
        out.insert(out.end(), part.begin(), part.end());
        if (m.transition.kind == TransitionKind::Crossfade) {
            EXPECT_EQ(m.players[1].deck->id, 2);
            EXPECT_EQ(m.transition.start, at(48)) << "the switch lands on step 48";
            // One call renders 16 blocks of 32 frames, and the weights seen afterwards belong to
            // the last of them, so that block's start is compared, not the clock.
            const std::uint64_t last_block = r.state->clock - 32;
            const bool past_mid = last_block >= at(64);
            // The drums are not blended: they move from the old deck to the new one in a single
            // step at 64, 16 steps into the crossfade, so the weights are exactly 0 or 1.
            EXPECT_EQ(m.weight[0][kDrums], past_mid ? 0.0f : 1.0f) << last_block;
            EXPECT_EQ(m.weight[1][kDrums], past_mid ? 1.0f : 0.0f) << last_block;
            (past_mid ? saw_after_mid : saw_before_mid) = true;
        }
    }
    EXPECT_GT(r.engine.ring()->read_count.load(), 20u) << "the tool hits reached the render";
    EXPECT_TRUE(saw_before_mid);
    EXPECT_TRUE(saw_after_mid);
    EXPECT_EQ(m.active, 1u);
    EXPECT_EQ(m.players[1].deck->id, 2);
    for (float x : out) ASSERT_LE(std::fabs(x), 1.0f);
    fs::create_directories(kOut);
    soundtest::write_wav(kOut / "road_westworld_rhythm_44100.wav", out, 2, 44100);
    // The callback's output is already stereo, so the same samples are hashed and kept for
    // listening.
    check(goldens, "road_westworld_rhythm_44100", out, out, 44100);
    if (updating()) {
        // Reads the file afresh and replaces one entry, so the deck hashes in it at this moment
        // survive the rewrite.
        auto all = read_goldens();
        all["road_westworld_rhythm_44100"] = goldens["road_westworld_rhythm_44100"];
        write_goldens(all);
    }
}

}  // namespace
}  // namespace sound
