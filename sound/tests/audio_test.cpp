// The audio thread's passes on the in-memory device, stepped one wait at a time: a queued
// message is taken as the wait's outcome, else the wait timed out. The engine, ring and render
// are the real ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/audio.hpp"
#include "sound/engine.hpp"
#include "sound/null_output.hpp"

namespace sound {
namespace {

// Drives the real loop, engine and render on a single thread, so that a test decides when time
// passes and when audio is pulled. An engine call puts a cue in the ring and, when the loop must
// wake, sends a message on the channel. A step takes at most one message and hands the loop that
// outcome, and a pull on the in-memory device then runs the render, which empties the ring. The
// tests compare the device's counters, the control block and the reported lines after these moves.
struct Rig {
    // Declaration order matters: the engine keeps the clock and sends on the channel, and the loop
    // is built from the device and the engine. Destruction runs backwards, so the loop goes before
    // what it uses.
    base::FakeClock clock{0};
    std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
    // The callback holds this object's address, so a Rig must stay where it was built.
    SoundEngine engine{clock, [this] { channel->send(); }};
    NullOutput out;
    std::vector<std::string> reports;
    AudioLoop loop{out.backend(), engine.control(), engine.ring(),
                   [this](std::string_view line) { reports.emplace_back(line); }};

    explicit Rig(NullSettings settings = {}) {
        out.set(settings);
        // A plain store into the control block sends no message, so a test starts with nothing
        // sent.
        engine.control()->scene.store(2);  // the bees page: the bee cues pass
        // The default levels as a recompute leaves them, without its wake; the music off, since
        // the bees page's deck would keep the stream open and these passes are about the cues.
        SoundControl& c = *engine.control();
        SoundControl::set(c.master, 0.6f);
        SoundControl::set(c.music, 0.0f);
        SoundControl::set(c.sfx, 0.8f);
    }
    // One pass of the loop; true when it took a message.
    bool step() {
        // Does not block. An outcome other than a message counts as a timeout.
        const bool woken = channel->try_take() == CommandChannel::Got::Message;
        // Time moves on a timeout alone, so a run of queued messages is handled at one clock
        // value.
        if (!woken) clock.advance_ms(250);
        loop.pass(woken);
        return woken;
    }
    // Moves the clock after the cue, so that two cues in a row lie 600 ms apart.
    void cue(Cue c = kBeeTookOff) {
        engine.play_cue(c);
        clock.advance_ms(600);
    }
    // Both counters only grow, and the unsigned difference is the number of entries not yet read.
    std::uint64_t queued() const { return engine.ring()->write_count.load() - engine.ring()->read_count.load(); }
    bool running() const { return engine.control()->running.load() != 0; }
    // Renders until the render reports silence; false when it never did within a minute of audio.
    bool play_out() {
        // 6000 pulls of 512 frames are 3,072,000 frames, 64 seconds at 48 kHz. A failed pull ends
        // the wait at once with false.
        for (int i = 0; i < 6000; ++i) {
            if (!out.pull(512)) return false;
            if (engine.control()->idle_silent.load()) return true;
        }
        return false;
    }
};

// Follows one stream from closed to open and back, then opens a second one. Opening needs a
// message, while closing needs both a silent render and a pass that timed out.
TEST(AudioLoop, FirstAudibleCueOpensTheStreamAndSilenceClosesItAtTheNextTimeout) {
    Rig r;
    r.step();
    EXPECT_FALSE(r.loop.streaming()) << "nothing woke it";
    // Zero lookups shows that a timeout does not even search for a device while the loop is
    // closed.
    EXPECT_EQ(r.out.counts().lookups, 0);

    r.cue();
    EXPECT_EQ(r.channel->sent(), 1u);
    EXPECT_TRUE(r.step());
    ASSERT_TRUE(r.loop.streaming());
    EXPECT_TRUE(r.running());

    std::vector<float> samples;
    ASSERT_TRUE(r.out.pull(4096, &samples));
    EXPECT_EQ(r.queued(), 0u);
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.0001f) << "the cue was heard";

    ASSERT_TRUE(r.play_out());
    // A pass that takes a message never closes the stream.
    r.loop.pass(true);
    EXPECT_TRUE(r.loop.streaming());
    // The channel is empty, so this pass is a timeout, and the silence reported during the pull
    // loop now closes the stream.
    r.step();
    EXPECT_FALSE(r.loop.streaming());
    EXPECT_FALSE(r.running());
    EXPECT_EQ(r.out.counts().pauses, 1);
    EXPECT_EQ(r.out.counts().drops, 1);
    EXPECT_FALSE(r.out.open());

    // Eight timeouts, two seconds on the fake clock. A loop that retried by itself would raise the
    // build count here.
    for (int i = 0; i < 8; ++i) r.step();
    EXPECT_EQ(r.out.counts().builds, 1) << "closed until the next wake";
    r.cue(kBeeReturned);
    EXPECT_TRUE(r.step());
    EXPECT_TRUE(r.loop.streaming());
    EXPECT_EQ(r.out.counts().builds, 2);
    EXPECT_TRUE(r.reports.empty());
}

TEST(AudioLoop, NothingIsSentWhileTheStreamRuns) {
    Rig r;
    r.cue();
    r.step();
    ASSERT_TRUE(r.loop.streaming());
    // Taken after the opening message, so the later comparison covers just the calls made while
    // the stream runs.
    const std::uint64_t sent = r.channel->sent();
    r.cue(kBeeReturned);
    r.engine.apply_levels(Levels{.master = 1});
    r.engine.preview_sound(2);
    r.engine.preview_tool_hits();
    r.engine.set_activity_level(1.0f);
    EXPECT_EQ(r.channel->sent(), sent);
    // The first cue was never pulled and still counts. With the second cue, the sound preview, the
    // tool-hit preview and the activity ping that makes five; the levels go to the control block
    // and not into the ring.
    EXPECT_EQ(r.queued(), 5u) << "the ring still takes them";
}

TEST(AudioLoop, ACueAcceptedWithoutADevicePlaysWhenALaterWakeFindsOne) {
    Rig r(NullSettings{.present = false});
    r.cue();
    r.step();
    EXPECT_FALSE(r.loop.streaming());
    // The failed build must leave the ring untouched, or the cue would be lost before a device
    // appears.
    EXPECT_EQ(r.queued(), 1u);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0], "no audio output device; sound is off");

    r.out.set(NullSettings{});
    // Serves as the later wake. Its own entry joins the waiting cue, and the single pull below has
    // to take both.
    r.engine.preview_tool_hits();
    r.step();
    ASSERT_TRUE(r.loop.streaming());
    EXPECT_EQ(r.out.counts().rescans, 1) << "a build after a missing device lists the devices again";
    ASSERT_TRUE(r.out.pull(512));
    EXPECT_EQ(r.queued(), 0u);
    EXPECT_EQ(r.reports.size(), 1u);
}

// With no stream running, each preview sends its own message and the messages are not merged.
// Three passes therefore make three attempts, and the fourth finds the channel empty and makes
// none.
TEST(AudioLoop, EachQueuedMessageGivesOneAttemptAndOnlyTheFirstFailureIsReported) {
    Rig r(NullSettings{.present = false});
    r.engine.preview_sound(0);
    r.engine.preview_sound(1);
    r.engine.preview_sound(2);
    EXPECT_EQ(r.channel->sent(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.step());
    EXPECT_FALSE(r.step());
    EXPECT_EQ(r.loop.attempts(), 3u);
    EXPECT_EQ(r.reports.size(), 1u);
}

TEST(AudioLoop, EveryFailedStepLeavesNoStreamAndTheNextWakeTriesAgain) {
    struct Row {
        const char* name;
        NullSettings settings;
        const char* report;
    };
    // A configuration is the channel count followed by the rate, so {2, 10.0f} is two channels at
    // 10 Hz. The expected reports are prefixes, which leaves room for further detail after them.
    const Row rows[] = {
        {"no device", {.present = false}, "no audio output device; sound is off"},
        {"no host", {.fail_lookup = true}, "cannot open the audio device: no audio host"},
        {"no configuration", {.fail_config = true}, "cannot open the audio device: no configuration"},
        {"build", {.fail_build = true}, "cannot open the audio device: build failed"},
        {"play", {.fail_play = true}, "cannot open the audio device: play failed"},
        {"rate refused", {.config = {2, 10.0f}}, "cannot open the audio device: unsupported sample rate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh Rig for every row, since the loop reports just its first failure and a shared
        // one would stay quiet after the first row.
        Rig r(row.settings);
        r.cue();
        r.step();
        EXPECT_FALSE(r.loop.streaming());
        EXPECT_FALSE(r.out.open());
        EXPECT_FALSE(r.running());
        ASSERT_EQ(r.reports.size(), 1u);
        EXPECT_TRUE(r.reports[0].starts_with(row.report)) << r.reports[0];
        // A missing device is told apart from one that is there but cannot be opened.
        EXPECT_EQ(r.engine.output_state(), row.settings.present ? OutputState::Failed : OutputState::None);
        // A reading end still held would keep the next build from getting the ring.
        EXPECT_EQ(r.engine.ring()->reader_held.load(), false) << "the failed build gave the reading end back";
        // A timeout after a failure does not retry, so the count stays at one until a message
        // comes.
        r.step();
        EXPECT_EQ(r.loop.attempts(), 1u);
        r.out.set(NullSettings{});
        r.engine.preview_tool_hits();
        r.step();
        EXPECT_TRUE(r.loop.streaming());
        EXPECT_EQ(r.engine.output_state(), OutputState::Ready);
        EXPECT_EQ(r.reports.size(), 1u);
    }
}

// The settings page asks what the device is before anything plays: the audio thread looks (listing
// the devices again) and opens nothing; with a stream running there is nothing to ask. A cue that
// waits beside the question still opens the stream.
TEST(AudioLoop, ALookAtTheDeviceOpensNoStream) {
    Rig r(NullSettings{.present = false});
    EXPECT_EQ(r.engine.output_state(), OutputState::Unknown);
    EXPECT_TRUE(r.engine.check_output());
    // Asking only sends the message; the counter moves when a pass has answered.
    EXPECT_EQ(r.engine.output_looks(), 0u);
    EXPECT_TRUE(r.step());
    EXPECT_EQ(r.engine.output_looks(), 1u);
    EXPECT_EQ(r.engine.output_state(), OutputState::None);
    EXPECT_EQ(r.loop.attempts(), 0u);
    EXPECT_TRUE(r.reports.empty());  // the page says it; the log line is for a failed build
    r.out.set(NullSettings{});
    r.engine.check_output();
    EXPECT_TRUE(r.step());
    EXPECT_EQ(r.engine.output_state(), OutputState::Ready);
    EXPECT_FALSE(r.out.open());
    // One listing for each of the two looks so far, so a device plugged in between them is found.
    EXPECT_EQ(r.out.counts().rescans, 2);
    r.out.set(NullSettings{.fail_lookup = true});
    r.engine.check_output();
    EXPECT_TRUE(r.step());
    // The same question with a failing host gives Failed, where the absent device gave None.
    EXPECT_EQ(r.engine.output_state(), OutputState::Failed);

    r.out.set(NullSettings{});
    r.engine.check_output();
    r.engine.preview_tool_hits();
    // Two messages wait, the question and the preview. The loop ends on the first timeout, so the
    // stream must also survive that pass.
    while (r.step()) {
    }
    EXPECT_TRUE(r.loop.streaming());
    EXPECT_EQ(r.engine.output_state(), OutputState::Ready);
    const std::uint64_t sent = r.channel->sent();
    EXPECT_FALSE(r.engine.check_output());  // the stream runs: no message
    EXPECT_EQ(r.channel->sent(), sent);
}

TEST(AudioLoop, AnErrorRebuildsWithinOnePassOrLeavesNoStreamUntilTheNextWake) {
    Rig r;
    r.cue();
    r.step();
    ASSERT_TRUE(r.loop.streaming());
    r.out.raise_error();
    // No message was sent: a timeout pass is enough to notice the error, drop the old stream and
    // build the next.
    r.step();
    EXPECT_TRUE(r.loop.streaming());
    EXPECT_EQ(r.out.counts().builds, 2);
    EXPECT_EQ(r.out.counts().drops, 1);
    EXPECT_EQ(r.out.counts().rescans, 1) << "a new default device is looked for";

    // A stream that stops without raising an error must be replaced just the same.
    r.out.stop_by_itself();
    r.step();
    EXPECT_TRUE(r.loop.streaming());
    EXPECT_EQ(r.out.counts().builds, 3);

    r.out.set(NullSettings{.fail_build = true});
    r.out.raise_error();
    r.step();
    EXPECT_FALSE(r.loop.streaming());
    EXPECT_FALSE(r.running());
    for (int i = 0; i < 4; ++i) r.step();
    // The failed build is counted as the fourth. The four timeouts after it add none.
    EXPECT_EQ(r.out.counts().builds, 4);
    r.out.set(NullSettings{});
    r.cue(kBeeReturned);
    r.step();
    EXPECT_TRUE(r.loop.streaming());
}

TEST(AudioLoop, AFailedPauseIsIgnored) {
    Rig r(NullSettings{.fail_pause = true});
    r.cue();
    r.step();
    ASSERT_TRUE(r.play_out());
    r.step();
    // The pause was tried and failed. The drop and the clearing of `running` must follow all the
    // same, or later cues would send no wake.
    EXPECT_EQ(r.out.counts().pauses, 1);
    EXPECT_FALSE(r.loop.streaming());
    EXPECT_FALSE(r.out.open());
    EXPECT_FALSE(r.running());
}

TEST(AudioLoop, ACueAcceptedWhileTheStreamClosesOpensItAgainAtOnce) {
    Rig r;
    r.cue();
    r.step();
    ASSERT_TRUE(r.play_out());
    const std::uint64_t sent = r.channel->sent();
    r.cue(kBeeReturned);  // `running` is still set: no wake
    EXPECT_EQ(r.channel->sent(), sent);
    // This timeout closes the silent stream and then has to look at the ring again. The cue sent
    // no message, so without that second look it would wait there until some later wake.
    r.step();
    EXPECT_EQ(r.out.counts().drops, 1);
    ASSERT_TRUE(r.loop.streaming());
    EXPECT_EQ(r.out.counts().builds, 2);
    ASSERT_TRUE(r.out.pull(512));
    EXPECT_EQ(r.queued(), 0u);
}

TEST(AudioLoop, InaudibleLevelsWakeNothingAndAudibleOnesDo) {
    Rig r;
    r.engine.apply_levels(Levels{.mute = true});
    r.engine.apply_levels(Levels{.master = 0});
    // The master level is still 0 here, so losing the focus changes nothing audible.
    r.engine.set_window_focus(false);
    r.engine.apply_levels(Levels{.background = Background::Mute});
    EXPECT_EQ(r.channel->sent(), 0u);
    // The levels in force are the last ones applied, muted only in the background, so the focus
    // alone makes them audible.
    r.engine.set_window_focus(true);
    EXPECT_EQ(r.channel->sent(), 1u);
}

TEST(AudioLoop, TheActivityPingWakesOnlyWhileSomethingCanBeHeard) {
    Rig r;
    r.engine.apply_levels(Levels{.mute = true});
    r.engine.set_activity_level(1.0f);
    EXPECT_EQ(r.channel->sent(), 0u);
    EXPECT_EQ(r.queued(), 1u) << "the ping still goes into the ring";

    r.engine.set_window_focus(false);
    r.engine.apply_levels(Levels{.background = Background::Mute});
    r.clock.advance_ms(600);
    r.engine.set_activity_level(1.0f);
    EXPECT_EQ(r.channel->sent(), 0u);
    EXPECT_EQ(r.queued(), 2u);

    r.engine.apply_levels(Levels{.background = Background::Duck});
    // Read after the levels were applied, because that call may send a wake of its own. No pass
    // has run, so no stream is open and the ping must send one more.
    const std::uint64_t sent = r.channel->sent();
    r.clock.advance_ms(600);
    r.engine.set_activity_level(1.0f);
    EXPECT_EQ(r.channel->sent(), sent + 1);
}

TEST(AudioLoop, SixChannelsAt48kHzGetASixChannelStreamWithTheRestZero) {
    Rig r(NullSettings{.config = {6, 48000.0f}});
    r.cue();
    r.step();
    ASSERT_TRUE(r.loop.streaming());
    std::vector<float> samples;
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(r.out.pull(512, &samples));
    // Pulls append to the vector: 16 pulls of 512 frames with six samples each give 49,152.
    ASSERT_EQ(samples.size(), 16u * 512 * 6);
    float front = 0;
    bool rest_zero = true;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Samples are interleaved by frame, so i % 6 is the channel: 0 and 1 carry the sound, 2 to
        // 5 must be exactly zero.
        if (i % 6 < 2) front = std::max(front, std::abs(samples[i]));
        else rest_zero = rest_zero && samples[i] == 0.0f;
    }
    EXPECT_GT(front, 0.0001f);
    EXPECT_TRUE(rest_zero);
}

}  // namespace
}  // namespace sound
