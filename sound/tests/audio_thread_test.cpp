// The audio thread itself on the in-memory device: it runs on its own, so the test waits only for
// states, pulling the device's buffers as a sound card would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sound/audio.hpp"
#include "sound/engine.hpp"
#include "sound/null_output.hpp"

namespace sound {
namespace {

using namespace std::chrono_literals;

// True once `done` holds; false after a minute (a hung thread, not a slow machine).
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(AudioThread, OpensOnACueClosesAfterSilenceAndEndsWhenStopped) {
    base::FakeClock clock{0};
    auto channel = std::make_shared<CommandChannel>();
    SoundEngine engine{clock, [channel] { channel->send(); }};
    NullOutput out;
    auto loop = std::make_shared<AudioLoop>(out.backend(), engine.control(), engine.ring());
    auto thread = AudioThread::start(channel, loop);
    ASSERT_TRUE(thread);

    // The music off: the bees page's deck would keep the stream open for minutes of audio.
    engine.apply_levels(Levels{.music_on = false});
    ASSERT_TRUE(eventually([&] { return out.open(); }));
    engine.set_sound_scene(2);
    engine.play_cue(kBeeTookOff);
    // The device pulls until the render reports silence; the thread then closes it at a timeout.
    ASSERT_TRUE(eventually([&] {
        out.pull(512);
        return !out.open();
    }));
    EXPECT_EQ(engine.control()->running.load(), 0);
    EXPECT_EQ(out.counts().pauses, 1);

    engine.preview_tool_hits();
    ASSERT_TRUE(eventually([&] { return out.open(); }));
    std::atomic<bool> pulling{true};
    std::thread device([&] {
        while (pulling) out.pull(256);
    });
    EXPECT_TRUE(thread->stop(5000ms)) << "the thread ended and was joined";
    EXPECT_FALSE(out.open()) << "the stream was dropped before the thread ended";
    pulling = false;
    device.join();
    engine.play_cue(kBeeReturned);  // the channel is closed: nothing to wake, nothing fails
    EXPECT_TRUE(thread->stop(0ms));
}

// The program's end while sound plays, in a child: the stream is closed and the thread joined
// before the libraries' state goes, so the child ends with status 0 and no sanitizer report.
// The settings page's question on the running thread: the answer comes back through the control
// block (no device, then one plugged in), and no stream is opened for it.
TEST(AudioThread, ALookAtTheDeviceIsAnsweredFromTheThread) {
    base::FakeClock clock{0};
    auto channel = std::make_shared<CommandChannel>();
    SoundEngine engine{clock, [channel] { channel->send(); }};
    NullOutput out;
    out.set({.present = false});
    auto loop = std::make_shared<AudioLoop>(out.backend(), engine.control(), engine.ring(), [](std::string_view) {});
    auto thread = AudioThread::start(channel, loop);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(engine.check_output());
    ASSERT_TRUE(eventually([&] { return engine.output_looks() >= 1; }));
    EXPECT_EQ(engine.output_state(), OutputState::None);
    out.set({});
    ASSERT_TRUE(engine.check_output());
    ASSERT_TRUE(eventually([&] { return engine.output_looks() >= 2; }));
    EXPECT_EQ(engine.output_state(), OutputState::Ready);
    EXPECT_FALSE(out.open());
    EXPECT_TRUE(thread->stop(5000ms));
}

TEST(AudioThread, TheProcessEndsCleanlyWhileSoundPlays) {
    ASSERT_EQ(current_engine(), nullptr) << "runs before the process-wide sound is started";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto* out = new NullOutput;  // the device outlives the program's end, like a sound card
        start_sound(Levels{}, out->backend());
        set_sound_scene(Scene::Bees);
        preview_sound(4);
        std::thread([out] {
            for (;;) out->pull(256);
        }).detach();
        while (!out->open() || current_engine()->ring()->read_count.load() == 0) std::this_thread::sleep_for(1ms);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AudioThread, TheProcessWideSoundStartsOnceAndStopsWhilePlaying) {
    NullOutput first, second;
    start_sound(Levels{.master = 0.5f}, first.backend());
    SoundEngine* engine = current_engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(eventually([&] { return first.open(); })) << "the audible levels woke the thread";

    start_sound(Levels{.master = 0.25f}, second.backend());
    EXPECT_EQ(current_engine(), engine);
    EXPECT_EQ(engine->levels().master, 0.25f);
    EXPECT_EQ(SoundControl::get(engine->control()->master), 0.25f);
    EXPECT_EQ(second.counts().lookups, 0) << "no second thread";

    set_sound_scene(Scene::Bees);
    preview_sound(4);
    std::atomic<bool> pulling{true};
    std::thread device([&] {
        while (pulling) first.pull(256);
    });
    ASSERT_TRUE(eventually([&] { return engine->ring()->read_count.load() == engine->ring()->write_count.load(); }));
    stop_sound();
    EXPECT_TRUE(eventually([&] { return !first.open(); }));
    pulling = false;
    device.join();
    // The engine outlives the thread: calls after the quit are taken and go nowhere.
    play_cue(kBeeTookOff);
    apply_levels(Levels{});
    stop_sound();
}

}  // namespace
}  // namespace sound
