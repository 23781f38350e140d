// The engine's gates and setters on a fake clock, read back through its real ring and control block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "sound/engine.hpp"
#include "sound/null_output.hpp"

namespace sound {
namespace {

// Drives a SoundEngine through its public calls on a clock that moves when a test advances it,
// then checks which cues reached the ring, what the control block holds and how often the wake
// callback ran. Most tests build a Bench, make their calls and drain the ring with taken(), so
// pings left by the setup must be drained before the calls under test. The gate tests cover scene,
// mode, levels, voice intervals and budget, and the setter tests cover clamping and pings. The
// rest cover a throwing wake callback, the process-wide engine and the bit layout of a cue.
constexpr std::uint64_t kMs = 1'000'000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The member order matters: members are built in declaration order, the engine takes the clock and
// a callback that counts into wakes, and the reader is taken from the engine's ring. Moving engine
// above clock or reader above engine would use a member before it exists.
struct Bench {
    base::FakeClock clock{0};
    int wakes = 0;
    SoundEngine engine{clock, [this] { ++wakes; }};
    CueReader reader = *CueReader::take(engine.ring());

    // Pops until the ring is empty, so a second call returns just what was queued since the first.
    // Tests also call it for this side effect, to throw away setup pings.
    std::vector<Cue> taken() {
        std::vector<Cue> out;
        for (Cue c = 0; reader.pop(c);) out.push_back(c);
        return out;
    }
    std::uint64_t queued() const { return engine.ring()->write_count.load() - engine.ring()->read_count.load(); }
};

// Fields not named here keep their defaults, and the tests rely on these leaving effects on and
// mute off: the plain tool hit row is accepted with exactly these levels.
Levels full() { return Levels{.master = 1, .music = 1, .sfx = 1}; }

TEST(SoundGates, LevelsFocusSceneAndModeDecideEachCue) {
    struct Row {
        const char* name;
        Levels levels;
        bool focused;
        std::uint8_t scene, mode;
        Cue cue;
        bool accepted;
        int voice;  // the voice whose clock it sets
    };
    Levels muted = full(), sfx_off = full(), sfx_zero = full(), master_zero = full(), nan_master = full();
    muted.mute = true;
    sfx_off.sfx_on = false;
    sfx_zero.sfx = 0;
    master_zero.master = 0;
    nan_master.master = kNaN;
    Levels bg_mute = full(), bg_duck = full(), bg_play = full();
    bg_mute.background = Background::Mute;
    bg_duck.background = Background::Duck;
    bg_play.background = Background::Play;
    std::vector<Row> rows = {
        {"tool hit", full(), true, 1, 0, tool_hit_cue(3, 0, 0), true, 3},
        {"muted", muted, true, 1, 0, tool_hit_cue(3, 0, 0), false, 3},
        {"effects off", sfx_off, true, 1, 0, tool_hit_cue(3, 0, 0), false, 3},
        {"effects at 0", sfx_zero, true, 1, 0, tool_hit_cue(3, 0, 0), false, 3},
        {"master at 0", master_zero, true, 1, 0, tool_hit_cue(3, 0, 0), false, 3},
        {"master NaN", nan_master, true, 1, 0, tool_hit_cue(3, 0, 0), false, 3},
        {"behind, muted in background", bg_mute, false, 1, 0, tool_hit_cue(3, 0, 0), false, 3},
        {"behind, ducked", bg_duck, false, 1, 0, tool_hit_cue(3, 0, 0), true, 3},
        {"behind, playing", bg_play, false, 1, 0, tool_hit_cue(3, 0, 0), true, 3},
        {"in front, muted in background", bg_mute, true, 1, 0, tool_hit_cue(3, 0, 0), true, 3},
        {"no scene", full(), true, 0, 0, tool_hit_cue(3, 0, 0), false, 3},
        {"bees scene, tool hit", full(), true, 2, 0, tool_hit_cue(3, 0, 0), false, 3},
        {"past the last tool voice", full(), true, 1, 0, tool_hit_cue(17, 0, 0), false, 17},
        {"a command offered as a cue", full(), true, 1, 0, plain_cue(14), false, 0},
        {"GOOD", full(), true, 1, 2, plain_cue(7, 2), true, 25},
        {"a judgement past GOOD", full(), true, 1, 2, plain_cue(7, 9), true, 25},
        {"mode 7 reads as 2", full(), true, 1, 7, plain_cue(8), true, 26},
    };
    // Indexed by cue kind: in scene 1 with mode 2, kinds 0, 1, 7 and 8 pass.
    const bool in_mode2[14] = {true, true, false, false, false, false, false, true, true, false, false, false, false, false};
    const bool in_bees[14] = {false, false, false, false, false, false, false, false, false, false, false, true, true, true};
    // The clock each kind sets, indexed by kind. Kind 0 takes its voice from the cue itself, here
    // 5. Kind 7 with sub 0 uses 23, while the rows above expect 25 for subs 2 and 9.
    const std::uint8_t voices[14] = {5, 17, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29, 30, 31};
    for (std::uint8_t k = 0; k < 14; ++k) {
        const Cue c = k == 0 ? tool_hit_cue(5, 0, 0) : plain_cue(k);
        rows.push_back({"scene 1, mode 2", full(), true, 1, 2, c, in_mode2[k], voices[k]});
        rows.push_back({"scene 2", full(), true, 2, 0, c, in_bees[k], voices[k]});
        // Picks a mode in which the kind is accepted in scene 1: kind 2 gets mode 0, kinds 0, 1
        // and 3 to 6 get mode 1, 7 and 8 get mode 2, and 9 and 10 get mode 3. Kinds 11 to 13 also
        // get mode 3 but belong to scene 2, hence the k <= 10.
        const std::uint8_t mode = k == 2 ? 0 : k <= 6 ? 1 : k <= 8 ? 2 : 3;
        rows.push_back({"scene 1, the kind's mode", full(), true, 1, mode, c, k <= 10, voices[k]});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.name << " kind " << int(cue_kind(r.cue)));
        // A fresh engine for each row, so that no voice clock or spent budget from an earlier row
        // can decide this one.
        Bench b;
        // Moves off zero, so the voice time expected below is a distinct 5 s stamp.
        b.clock.advance_ns(5'000 * kMs);
        b.engine.apply_levels(r.levels);
        b.engine.set_window_focus(r.focused);
        b.engine.set_sound_scene(r.scene);
        b.engine.set_music_mode(r.mode);
        // Entering a scene queues a ping, which would otherwise show up next to the cue under
        // test.
        b.taken();
        b.engine.play_cue(r.cue);
        const std::vector<Cue> got = b.taken();
        EXPECT_EQ(got, r.accepted ? std::vector<Cue>{r.cue} : std::vector<Cue>{});
        // Kinds 0 and 1 cost one unit of the budget of 5 and the others are free, so an accepted
        // tool hit leaves 4 and an accepted kind 7 leaves 5.
        const float cost = cue_kind(r.cue) <= 1 ? 1.0f : 0.0f;
        EXPECT_EQ(b.engine.budget(), r.accepted ? 5.0f - cost : 5.0f);
        if (r.voice < 32) {
            // A refused cue must leave its voice without a time; otherwise it would hold back the
            // next, legitimate cue of that voice.
            EXPECT_EQ(b.engine.voice_time(static_cast<std::uint8_t>(r.voice)),
                      r.accepted ? std::optional<std::uint64_t>(5'000 * kMs) : std::nullopt);
        }
    }
}

TEST(SoundGates, IntervalsAndTheSharedBudget) {
    Bench b;
    b.engine.apply_levels(full());
    b.engine.set_sound_scene(1);
    b.taken();  // the scene's ping
    // The same voice 0.05 s apart: the second is dropped; 0.06 s apart both pass.
    b.engine.play_cue(tool_hit_cue(0, 0, 0));
    b.clock.advance_ns(50 * kMs);
    b.engine.play_cue(tool_hit_cue(0, 0, 0));
    EXPECT_EQ(b.taken().size(), 1u);
    // The 60 ms count from the accepted cue at 0, not from the one dropped at 50 ms, so this also
    // shows that a dropped cue does not restart the interval.
    b.clock.advance_ns(10 * kMs);  // 0.06 s after the first
    b.engine.play_cue(tool_hit_cue(0, 0, 0));
    EXPECT_EQ(b.taken().size(), 1u);

    // Seven voices at once on a full budget: five pass; 1/8 s later one more.
    Bench c;
    c.engine.apply_levels(full());
    c.engine.set_sound_scene(1);
    c.taken();
    for (std::uint8_t v = 0; v < 7; ++v) c.engine.play_cue(tool_hit_cue(v, 0, 0));
    EXPECT_EQ(c.taken().size(), 5u);
    // The sixth cue failed on the budget and left its voice clock unset, so voice 5 may sound as
    // soon as there is budget again.
    EXPECT_FALSE(c.engine.voice_time(5));
    // The budget refills by 8 a second, so 125 ms brings back exactly one unit: voice 5 spends it
    // and voice 6 finds nothing.
    c.clock.advance_ns(125 * kMs);
    c.engine.play_cue(tool_hit_cue(5, 0, 0));
    c.engine.play_cue(tool_hit_cue(6, 0, 0));
    EXPECT_EQ(c.taken(), std::vector<Cue>{tool_hit_cue(5, 0, 0)});

    // Sprays 1/30 s apart both pass and cost nothing; the output hit waits half a second.
    Bench s;
    s.engine.apply_levels(full());
    s.engine.set_sound_scene(1);
    s.taken();
    s.engine.play_cue(plain_cue(2));
    // Integer division gives 33333333 ns, just under a thirtieth of a second, and the second spray
    // must still pass at that distance.
    s.clock.advance_ns(1'000'000'000 / 30);
    s.engine.play_cue(plain_cue(2));
    s.clock.advance_ns(1);
    s.engine.play_cue(plain_cue(1));
    // Probes both sides of the half second: the hit at 499 ms is dropped, and the one at 500 ms
    // passes.
    s.clock.advance_ns(499 * kMs);
    s.engine.play_cue(plain_cue(1));
    s.clock.advance_ns(1 * kMs);
    s.engine.play_cue(plain_cue(1));
    EXPECT_EQ(s.taken(), (std::vector<Cue>{2, 2, 1, 1}));
    EXPECT_EQ(s.engine.budget(), 4.0f);  // refilled to its cap of 5 between the output hits

    // GOOD is timed apart from PERFECT.
    Bench r;
    r.engine.apply_levels(full());
    r.engine.set_sound_scene(1);
    r.engine.set_music_mode(2);
    r.taken();
    r.engine.play_cue(plain_cue(7, 0));
    r.engine.play_cue(plain_cue(7, 2));
    // Repeats sub 0 with the clock unmoved, so it is dropped, while sub 2 in between passed
    // because it has another voice.
    r.engine.play_cue(plain_cue(7, 0));
    EXPECT_EQ(r.taken(), (std::vector<Cue>{plain_cue(7, 0), plain_cue(7, 2)}));
}

TEST(SoundGates, AFullRingDropsCuesThatStillCharge) {
    base::FakeClock clock;
    int wakes = 0;
    SoundEngine engine(clock, [&] { ++wakes; });
    engine.apply_levels(full());
    engine.set_sound_scene(1);  // its ping takes the first slot
    // Forgets the wakes of the setup, so the count below belongs to the sprays alone.
    wakes = 0;
    for (int i = 0; i < 512; ++i) {
        engine.play_cue(plain_cue(2));
        clock.advance_ns(1'000'000'000 / 30);
    }
    // The ring holds 512 entries and nothing reads it here: the ping and 511 sprays fill it, and
    // the 512th spray finds no room.
    EXPECT_EQ(engine.ring()->write_count.load(), 512u);
    EXPECT_EQ(wakes, 511);  // a dropped cue wakes nobody
    // The clock was advanced once more after the last spray, so stepping back one interval gives
    // the moment of that dropped spray: it set its voice time although it was never queued.
    EXPECT_EQ(engine.voice_time(18), clock.steady_ns() - 1'000'000'000 / 30);
    engine.play_cue(tool_hit_cue(4, 0, 0));
    EXPECT_EQ(engine.budget(), 4.0f);
    EXPECT_TRUE(engine.voice_time(4));
    engine.preview_tool_hits();  // commands are dropped as quietly
    EXPECT_EQ(engine.ring()->write_count.load(), 512u);
}

TEST(SoundGates, CommandsPassEveryGate) {
    Bench b;
    Levels l = full();
    l.mute = true;
    l.sfx_on = false;
    l.master = 0;
    b.engine.apply_levels(l);
    b.engine.set_window_focus(false);
    b.engine.preview_sound(3);
    b.engine.preview_tool_hits();
    b.engine.set_sound_scene(2);
    // A preview packs its number above the kind, so sound 3 becomes 3 * 256 + 15 = 783. The ping
    // of the scene change comes last, in call order.
    EXPECT_EQ(b.taken(), (std::vector<Cue>{3 * 256 + 15, 16, 14}));
    EXPECT_EQ(b.engine.budget(), 5.0f);
}

TEST(SoundSetters, ActivityPingsAtMostTwiceASecond) {
    Bench b;
    const SoundControl& c = *b.engine.control();
    struct Step {
        float level;
        std::uint64_t after_ms;
        float stored;
        bool pings;
    };
    // after_ms passes before the call. Pings need a stored level of at least 0.3 and 500 ms since
    // the last ping, so they fall at 0, 500 and 1200 ms. The NaN step comes 700 ms after a ping
    // and still stays quiet, because its level is stored as 0.
    const Step steps[] = {
        {0.29f, 0, 0.29f, false}, {0.3f, 0, 0.3f, true},  {0.3f, 499, 0.3f, false}, {2.0f, 1, 1.0f, true},
        {2.0f, 100, 1.0f, false}, {-1.0f, 0, 0.0f, false}, {kNaN, 600, 0.0f, false}, {kInf, 0, 0.0f, false},
        {-kInf, 0, 0.0f, false},  {0.5f, 0, 0.5f, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.level);
        b.clock.advance_ns(s.after_ms * kMs);
        b.engine.set_activity_level(s.level);
        EXPECT_EQ(SoundControl::get(c.activity), s.stored);
        EXPECT_EQ(b.taken(), s.pings ? std::vector<Cue>{14} : std::vector<Cue>{});
    }
}

TEST(SoundSetters, MusicModeAndScene) {
    Bench b;
    const SoundControl& c = *b.engine.control();
    b.engine.set_music_mode(2);
    EXPECT_EQ(c.music_mode.load(), 2);
    EXPECT_TRUE(b.taken().empty());  // scene 0: no ping
    b.engine.set_sound_scene(0);
    EXPECT_TRUE(b.taken().empty());
    b.engine.set_sound_scene(1);
    // Setting the same scene again queues nothing; one ping is expected for the two calls.
    b.engine.set_sound_scene(1);
    EXPECT_EQ(b.taken(), std::vector<Cue>{14});
    // Mode 4 is out of range and reads as 2, which is already set, so neither this call nor the
    // next is a change and no ping follows.
    b.engine.set_music_mode(4);
    EXPECT_EQ(c.music_mode.load(), 2);
    b.engine.set_music_mode(2);
    EXPECT_TRUE(b.taken().empty());
    b.engine.set_music_mode(3);
    EXPECT_EQ(b.taken(), std::vector<Cue>{14});
    b.engine.set_sound_scene(2);
    EXPECT_EQ(b.taken(), std::vector<Cue>{14});
    b.engine.set_music_mode(1);
    EXPECT_EQ(c.music_mode.load(), 1);
    EXPECT_TRUE(b.taken().empty());  // scene 2: no ping
    b.engine.set_sound_scene(0);
    EXPECT_TRUE(b.taken().empty());
}

TEST(SoundSetters, LevelRecompute) {
    Bench b;
    const SoundControl& c = *b.engine.control();
    Levels l;
    l.master = 1.7f;
    l.music = 0.9f;
    l.music_on = false;
    l.sfx = -3;
    b.wakes = 0;
    b.engine.apply_levels(l);
    // levels() returns what was passed in, 1.7 included, while the control block gets the value
    // clamped to 0 to 1.
    EXPECT_EQ(b.engine.levels().master, 1.7f);
    EXPECT_EQ(SoundControl::get(c.master), 1.0f);
    EXPECT_EQ(SoundControl::get(c.music), 0.0f);
    EXPECT_EQ(SoundControl::get(c.sfx), 0.0f);
    EXPECT_EQ(c.muted.load(), 0);
    EXPECT_EQ(SoundControl::get(c.background_factor), 1.0f);
    EXPECT_EQ(b.wakes, 1);
    // Behind another window: the background mode's factor, back to 1 with the focus.
    b.engine.set_window_focus(false);
    EXPECT_EQ(SoundControl::get(c.background_factor), 0.25f);
    b.engine.set_window_focus(false);
    l.background = Background::Mute;
    l.music_on = true;
    l.music = kNaN;
    l.sfx = kInf;
    // Applied while the window is still behind, so the new background mode must take effect at
    // once and not wait for the next focus change.
    b.engine.apply_levels(l);
    EXPECT_EQ(SoundControl::get(c.background_factor), 0.0f);
    EXPECT_EQ(SoundControl::get(c.music), 0.0f);  // not finite: silent, never NaN
    EXPECT_EQ(SoundControl::get(c.sfx), 0.0f);
    b.engine.set_window_focus(true);
    EXPECT_EQ(SoundControl::get(c.background_factor), 1.0f);
    l.mute = true;
    b.wakes = 0;
    b.engine.apply_levels(l);
    EXPECT_EQ(c.muted.load(), 1);
    EXPECT_EQ(b.wakes, 0);  // nothing to hear, nothing to wake for
    // A running stream is not woken.
    l.mute = false;
    // Marks the stream as running by hand; after that neither new levels nor a queued command
    // calls the wake callback.
    b.engine.control()->running.store(1);
    b.engine.apply_levels(l);
    b.engine.preview_tool_hits();
    EXPECT_EQ(b.wakes, 0);
}

TEST(SoundSetters, EffectLevel) {
    Bench b;
    const SoundControl& c = *b.engine.control();
    const float levels[] = {0.5f, 2.0f, -1.0f, kInf, kNaN};
    const float stored[] = {0.5f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        b.engine.set_effect_level(levels[i]);
        EXPECT_EQ(SoundControl::get(c.effect_level), stored[i]) << i;
        // The counter rises with each call, even when the stored value repeats, as with the three
        // zeros here, so a repeated level can still be told from no call at all.
        EXPECT_EQ(c.effect_counter.load(), std::uint32_t(i + 1));
    }
    EXPECT_TRUE(b.taken().empty());
    EXPECT_EQ(b.wakes, 0);
}

TEST(SoundEngine, AThrowUnderTheLockBreaksTheEngine) {
    base::FakeClock clock;
    SoundEngine engine(clock, [] { throw std::runtime_error("no thread"); });
    // The exception does not leave the call: the engine catches it and marks itself broken. The
    // cue was already in the ring, which is why write_count stays at 1 while the later setters
    // change nothing.
    engine.preview_tool_hits();  // written, then the wake throws
    EXPECT_TRUE(engine.broken());
    engine.set_sound_scene(2);
    engine.apply_levels(full());
    EXPECT_EQ(engine.control()->scene.load(), 0);
    EXPECT_EQ(engine.ring()->write_count.load(), 1u);
}

TEST(SoundEngine, FreeFunctionsReachTheProcessWideEngine) {
    install_engine(nullptr);
    // Before there is an engine nothing happens and nothing fails.
    play_cue(tool_hit_cue(0, 0, 0));
    set_music_mode(2);
    set_sound_scene(Scene::GameView);
    set_window_focus(false);
    set_activity_level(1);
    set_effect_level(1);
    preview_sound(1);
    preview_tool_hits();
    apply_levels(full());
    EXPECT_EQ(current_engine(), nullptr);

    Bench b;
    install_engine(&b.engine);
    start_sound(full());  // an engine exists: only the levels
    EXPECT_EQ(current_engine(), &b.engine);
    set_sound_scene(Scene::GameView);
    set_music_mode(3);
    set_window_focus(false);
    play_cue(tool_hit_cue(2, 1, 0));
    set_activity_level(0.7f);
    set_effect_level(0.25f);
    preview_sound(4);
    preview_tool_hits();
    Levels quiet = full();
    quiet.master = 0.25f;
    apply_levels(quiet);
    // In call order: the scene ping, the mode ping, the tool hit, the activity ping and the two
    // previews. Focus, effect level and levels queue nothing. The activity ping passes at the same
    // instant as the other two, so its half-second limit does not count them.
    EXPECT_EQ(b.taken(), (std::vector<Cue>{14, 14, tool_hit_cue(2, 1, 0), 14, 4 * 256 + 15, 16}));
    EXPECT_EQ(b.engine.levels().master, 0.25f);
    EXPECT_FALSE(b.engine.focused());
    EXPECT_EQ(b.engine.control()->music_mode.load(), 3);
    // Needed before the next start_sound, which would otherwise find this engine and just set its
    // levels instead of creating one.
    install_engine(nullptr);

    start_sound(quiet, NullOutput().backend());  // no sound card in tests
    ASSERT_NE(current_engine(), nullptr);
    EXPECT_EQ(current_engine()->levels().master, 0.25f);
    set_music_mode(1);
    EXPECT_EQ(current_engine()->control()->music_mode.load(), 1);
    install_engine(nullptr);
}

TEST(SoundCue, ToolVoicesAndTheCueLayout) {
    struct Row {
        const char* tool;
        std::uint8_t kind, voice;
    };
    // Several tools share a voice, such as Edit, MultiEdit and NotebookEdit on 1. Names are case
    // sensitive: "Read" gives 0, but "read" falls through to 16, the voice of unknown tools.
    const Row rows[] = {
        {"Read", 255, 0},      {"Edit", 0, 1},       {"MultiEdit", 0, 1}, {"NotebookEdit", 0, 1}, {"Write", 0, 2},
        {"Bash", 6, 3},        {"Grep", 3, 4},       {"Glob", 3, 5},      {"LS", 3, 5},           {"Task", 4, 6},
        {"Agent", 4, 6},       {"WebFetch", 5, 7},   {"WebSearch", 5, 8}, {"TodoWrite", 255, 9},  {"Build", 0, 10},
        {"Test", 1, 11},       {"Git", 2, 12},       {"Find", 3, 13},     {"Spawn", 4, 6},        {"Curl", 5, 7},
        {"Run", 6, 14},        {"mcp__x__y", 2, 15}, {"read", 255, 16},   {"Other", 9, 16},
    };
    for (const Row& r : rows) EXPECT_EQ(tool_voice(r.tool, r.kind), r.voice) << r.tool;
    const Cue c = tool_hit_cue(9, 300, 0xDEADBEEF);
    // From the low end: kind 0, sub 300 capped at 255 (FF), voice 9 from bit 16, and the repeats
    // in the upper 32 bits.
    EXPECT_EQ(c, 0xDEADBEEF'0009'FF00ull);
    EXPECT_EQ(cue_kind(c), 0);
    EXPECT_EQ(cue_sub(c), 255);
    EXPECT_EQ(cue_voice(c), 9);
    EXPECT_EQ(cue_repeats(c), 0xDEADBEEFu);
    EXPECT_EQ(plain_cue(7, 2), 0x207u);
    EXPECT_EQ(kBeeTookOff, 11u);
}

}  // namespace
}  // namespace sound
