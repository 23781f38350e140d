// The real PortAudio on ALSA without sound hardware: a home folder whose .asoundrc makes ALSA's
// default device a file over the null device, which takes samples as fast as they come; and a home
// folder without one, where a machine without a sound card has no output device at all.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sound/audio.hpp"
#include "sound/engine.hpp"
#include "testing/temp_dir.hpp"

namespace sound {
namespace {

using namespace std::chrono_literals;

struct Rig {
    base::FakeClock clock{0};
    std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
    SoundEngine engine{clock, [this] { channel->send(); }};
};

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Without an .asoundrc, in a child so that ALSA reads its configuration afresh: one line on
// standard error when there is no device, and none of ALSA's or JACK's probe messages.
TEST(PortAudio, WithoutADeviceOneLineAndTheEngineStillTakesCues) {
    nbtest::TempDir home("nb-sound-home");
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::setenv("HOME", home.path().c_str(), 1);
        int status = 0;
        {
            Rig r;
            AudioLoop loop(portaudio_backend(), r.engine.control(), r.engine.ring());
            r.engine.apply_levels(Levels{});
            loop.pass(r.channel->try_take() == CommandChannel::Got::Message);
            const bool streaming = loop.streaming();
            loop.drop_stream();
            for (int i = 0; i < 600; ++i) r.engine.preview_tool_hits();  // the ring fills, then drops
            if (r.engine.ring()->write_count.load() - r.engine.ring()->read_count.load() > CueRing::kSize) status = 3;
            if (streaming) status |= 4;  // this machine has a sound card
        }
        std::fflush(stderr);
        ::_exit(status);
    }
    ::close(err[1]);
    const std::string text = read_all(err[0]);
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    RecordProperty("stderr", text);
    EXPECT_EQ(code & 3, 0);
    if (code & 4) {
        EXPECT_EQ(text, "") << "a device opened and nothing is said";
    } else {
        EXPECT_TRUE(text == "nuvrin-bees: sound: no audio output device; sound is off\n" ||
                    text.starts_with("nuvrin-bees: sound: cannot open the audio device: "))
            << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

TEST(PortAudio, TheFileDeviceReceivesTheRenderedStereoFloats) {
    nbtest::TempDir home("nb-sound-home");
    const auto raw = home / "out.raw";
    {
        std::ofstream rc(home / ".asoundrc");
        rc << "pcm.!default { type file; slave.pcm \"null\"; file \"" << raw.string() << "\"; format \"raw\" }\n";
    }
    ::setenv("HOME", home.path().c_str(), 1);

    Rig r;
    r.engine.control()->scene.store(2);
    std::vector<std::string> reports;
    AudioLoop loop(portaudio_backend(), r.engine.control(), r.engine.ring(),
                   [&](std::string_view line) { reports.emplace_back(line); });
    r.engine.apply_levels(Levels{.master = 1, .sfx = 1});
    r.engine.play_cue(kBeeTookOff);
    while (r.channel->try_take() == CommandChannel::Got::Message) loop.pass(true);
    if (!loop.streaming()) GTEST_SKIP() << "PortAudio found no ALSA default device: " << (reports.empty() ? "" : reports[0]);
    EXPECT_EQ(r.engine.control()->running.load(), 1);

    // The null device is not paced: wait for a size, not for time.
    constexpr std::uintmax_t kWant = 256 * 1024;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::error_code ec;
    while (std::filesystem::file_size(raw, ec) < kWant || ec) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no samples reached the file";
        std::this_thread::sleep_for(1ms);
    }
    loop.drop_stream();
    EXPECT_EQ(r.engine.ring()->reader_held.load(), false);

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size() % 8, 0u) << "whole stereo frames of floats";
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    float peak = 0;
    for (float s : samples) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_LE(std::abs(s), 1.0f);
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_GT(peak, 0.001f) << "the cue is in the file";
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace sound
