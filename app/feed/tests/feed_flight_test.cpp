// The feed of a hive that the real `bees fly` fills, with the fake `claude` of the flight tests
// first on PATH: the bee's launch, its cues while the feed is live, and its progress at landing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/feed/feed.hpp"
#include "hive/keys.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "sound/engine.hpp"

namespace feed {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A real engine on the bees scene, without an audio thread: the cues it accepts wait in its ring.
struct Recorder {
    // Members are built in this order: the engine keeps time by the clock, and the reader is taken
    // from the engine's ring.
    base::FakeClock clock;
    sound::SoundEngine engine{clock, {}};
    sound::CueReader reader = *sound::CueReader::take(engine.ring());
    std::vector<sound::Cue> cues;
    Recorder() {
        engine.apply_levels(sound::Levels{});
        engine.set_sound_scene(2);
    }
    // Everything accepted so far, the engine's own commands left out.
    const std::vector<sound::Cue>& heard() {
        // Popping empties the ring, so cues keeps the whole history: a second call returns the
        // earlier cues again, followed by the new ones.
        for (sound::Cue c = 0; reader.pop(c);)
            if (sound::cue_kind(c) < sound::kActivityPing) cues.push_back(c);
        return cues;
    }
};

TEST(FeedFlight, ARealFlightLaunchesCuesAndLands) {
    nbtest::TempEnv env;
    const fs::path root = env.root();
    fs::create_directories(root / "bin");
    fs::copy_file(NB_FAKE_CLAUDE, root / "bin" / "claude");
    fs::permissions(root / "bin" / "claude", fs::perms::owner_all);
    fs::create_directories(root / "claude" / "modes");
    nbtest::ScopedEnv fake("FAKE_CLAUDE_DIR", (root / "claude").c_str());
    // The fake's directory goes in front, so its claude is found before an installed one. The
    // fallback matters when PATH is unset, since a null pointer must not be added to a string.
    const std::string path = (root / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    nbtest::ScopedEnv on_path("PATH", path.c_str());
    nbtest::ScopedEnv nosys("GIT_CONFIG_NOSYSTEM", "1");
    // Names an author and committer through the environment, so the commit below needs no git
    // identity configured on the machine.
    nbtest::ScopedEnv an("GIT_AUTHOR_NAME", "Test Author");
    nbtest::ScopedEnv ae("GIT_AUTHOR_EMAIL", "author@example.com");
    nbtest::ScopedEnv cn("GIT_COMMITTER_NAME", "Test Author");
    nbtest::ScopedEnv ce("GIT_COMMITTER_EMAIL", "author@example.com");
    const fs::path repo = root / "repo";
    fs::create_directories(repo);
    nbtest::write_text(repo / "README.md", "hello\n");
    const std::string git = "cd '" + repo.string() + "' && git init -q -b main && git add README.md && git commit -q -m first";
    ASSERT_EQ(std::system(git.c_str()), 0);
    ASSERT_TRUE(hive::write_key("deepseek", "sk-test-key"));
    nbtest::write_text(root / "claude" / "modes" / "b1", "sleep=1");
    nbtest::write_text(root / "brief.md", "# Task\nDo it.\n");

    Recorder recorder;
    sound::install_engine(&recorder.engine);
    ui::App app{base::system_clock(), 0};
    auto f = create_feed(app, env.hive(), repo);
    // Live and subscribed before the flight starts, so the launch cannot slip by unobserved.
    f.update(app, [](Feed& feed, ui::Context<Feed>& cx) { set_live(feed, true, cx); });
    std::vector<std::string> launched;
    ui::Subscription sub = app.subscribe<BeeLaunched>(f.id(), [&](const BeeLaunched& e, ui::App&) { launched.push_back(e.name); });

    const std::string fly = "cd '" + repo.string() + "' && " + NB_BEES_PROGRAM + " fly b1 '" + (root / "brief.md").string() +
                            "' > '" + (root / "fly.log").string() + "' 2>&1";
    // std::system blocks until the flight ends, so it runs on its own thread while this one polls
    // the feed. The log is read only if the check fails.
    std::thread flight([&] { EXPECT_EQ(std::system(fly.c_str()), 0) << nbtest::read_text(root / "fly.log"); });
    auto refresh = [&] { f.update(app, [](Feed& feed, ui::Context<Feed>& cx) { refresh_feed(feed, true, cx); }); };
    // State of the first bee listed, or nullopt while the hive is empty; nullopt compares unequal
    // to Flying, so the loop below keeps waiting.
    auto state = [&]() -> std::optional<hive::BeeState> {
        for (const auto& b : f.read(app).hive.bees) return b.state;
        return std::nullopt;
    };
    // At most 600 sleeps of 10 ms, about 6 s plus the time the refreshes take.
    for (int i = 0; i < 600 && state() != hive::BeeState::Flying; ++i) {
        std::this_thread::sleep_for(10ms);
        refresh();
    }
    ASSERT_EQ(state(), hive::BeeState::Flying);
    // One launch event, however many refreshes have seen the bee.
    EXPECT_EQ(launched.size(), 1u);
    EXPECT_EQ(recorder.heard(), (std::vector<sound::Cue>{sound::kBeeTookOff}));
    // Joined before the last refresh, so that refresh reads what the finished command left behind.
    flight.join();
    refresh();
    EXPECT_EQ(state(), hive::BeeState::Returned) << nbtest::read_text(root / "fly.log");
    EXPECT_EQ(recorder.heard(), (std::vector<sound::Cue>{sound::kBeeTookOff, sound::kBeeReturned}));
    // Further refreshes let the bar settle, 200 at most; it must end at exactly 1.
    for (int i = 0; i < 200 && feed_busy(f.read(app)); ++i) refresh();
    ASSERT_EQ(f.read(app).progress.size(), 1u);
    EXPECT_EQ(f.read(app).progress.begin()->second, 1.0f);
    // The installed pointer refers to a local, so it is cleared before recorder is destroyed.
    sound::install_engine(nullptr);
}

}  // namespace
}  // namespace feed
