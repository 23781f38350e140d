// The real nuvrin_bees on the Bees page of a project with a terminal: with an .asoundrc in its
// HOME that makes ALSA's default device a file over the null device, the meadow's music lands in
// that file, and the quit key ends the program while it plays, with status 0. Without the
// .asoundrc, on a machine without a sound card, it says once that sound is off and nothing of
// ALSA's or JACK's probing reaches standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/launch/tests/support/program_shell.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::shell_quote;
using launchtest::wait_until;

bool has_sound_card() {
    std::ifstream in("/proc/asound/cards");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !text.empty() && text.find("no soundcards") == std::string::npos;
}

std::uintmax_t size_of(const fs::path& f) {
    std::error_code ec;
    const auto n = fs::file_size(f, ec);
    return ec ? 0 : n;
}

// The first `limit` bytes of `f` as floats (the null device is not paced: the file can grow fast).
std::vector<float> samples_of(const fs::path& f, std::size_t limit) {
    std::ifstream in(f, std::ios::binary);
    std::vector<char> bytes(limit);
    in.read(bytes.data(), std::streamsize(limit));
    bytes.resize(std::size_t(in.gcount()) / 8 * 8);  // whole stereo frames
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

class SoundProgram : public launchtest::ProgramOnPrivateDisplay {
protected:
    // One project with a terminal, on the Bees page.
    void write_bees_project() {
        launchtest::write_logged_shell_project(env, "PS1='$ '\n");
        shell::State s;
        s.projects = {launchtest::project(env.root() / "alpha", {"alpha-1-1"})};
        s.tab = shell::Tab::Bees;
        launchtest::write_state(s);
        fs::create_directories(env.home());
    }
    std::pair<int, std::string> start() {
        return launchtest::start_program(program, env.root(), "DISPLAY=" + display->name(), err, status);
    }
    const fs::path err = env.root() / "stderr.txt", status = env.root() / "status.txt";
};

TEST_F(SoundProgram, TheMeadowsMusicReachesTheDeviceAndTheQuitKeyEndsItWhilePlaying) {
    write_bees_project();
    const fs::path raw = env.root() / "out.raw";
    nbtest::write_text(env.home() / ".asoundrc",
                       "pcm.!default { type file; slave.pcm \"null\"; file \"" + raw.string() + "\"; format \"raw\" }\n");
    const auto [pid, win] = start();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();

    // Music, not silence: wait for a size, then for a sample that is not zero.
    constexpr std::size_t kLook = 4 << 20;
    ASSERT_TRUE(wait_until([&] { return size_of(raw) >= 256 * 1024; }, 600)) << nbtest::read_text(err);
    std::vector<float> s;
    ASSERT_TRUE(wait_until(
        [&] {
            s = samples_of(raw, kLook);
            return std::any_of(s.begin(), s.end(), [](float x) { return std::abs(x) > 0.0001f; });
        },
        600))
        << "only silence in " << size_of(raw) << " bytes; " << nbtest::read_text(err);
    for (float x : s) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LE(std::abs(x), 1.0f);
    }
    // Still playing when the quit key comes.
    const std::uintmax_t playing = size_of(raw);
    ASSERT_TRUE(wait_until([&] { return size_of(raw) > playing; })) << nbtest::read_text(err);

    // Ctrl+Q would go to the shell in the focused terminal.
    display->xdotool("key --window " + win + " ctrl+shift+q");
    const auto code = launchtest::end_program_status(pid, status);
    ASSERT_TRUE(code.has_value()) << "still running after the quit key; " << nbtest::read_text(err);
    EXPECT_EQ(*code, 0) << nbtest::read_text(err);
    EXPECT_EQ(nbtest::read_text(err).find("nuvrin-bees: sound:"), std::string::npos) << nbtest::read_text(err);
}

TEST_F(SoundProgram, WithoutADeviceOneLineAndNoProbeNoise) {
    if (has_sound_card()) GTEST_SKIP() << "this machine has a sound card";
    write_bees_project();
    const auto [pid, win] = start();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    const std::string line = "nuvrin-bees: sound: no audio output device; sound is off";
    ASSERT_TRUE(wait_until([&] { return nbtest::read_text(err).find(line) != std::string::npos; }, 600)) << nbtest::read_text(err);

    display->xdotool("key --window " + win + " ctrl+shift+q");
    const auto code = launchtest::end_program_status(pid, status);
    ASSERT_TRUE(code.has_value()) << nbtest::read_text(err);
    EXPECT_EQ(*code, 0) << nbtest::read_text(err);

    std::istringstream lines(nbtest::read_text(err));
    int said = 0;
    for (std::string l; std::getline(lines, l);) {
        if (l == line) ++said;
        std::string lower = l;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_EQ(lower.find("alsa"), std::string::npos) << l;
        EXPECT_EQ(lower.find("jack"), std::string::npos) << l;
        EXPECT_EQ(lower.find("snd_"), std::string::npos) << l;
    }
    EXPECT_EQ(said, 1) << nbtest::read_text(err);
}

}  // namespace
