// vttest in a real pty, answered by the core, walked by a key script; each screen named in the
// script is compared with a golden taken from tmux running the same script (NB_UPDATE_GOLDEN=1
// retakes them) and reviewed against vttest's own description of the screen.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/screen.hpp"
#include "term/event_loop.hpp"

namespace term {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Step {
    const char* keys;  // sent as typed; "\r" is Return
    const char* dump;  // the golden's name, or nullptr
    int reverse = -1;  // the screen's reverse video (DECSCNM) it is drawn with: 1 set, 0 reset
};

// Menus 1 and 2 at 80 columns (their 132-column passes need DECCOLM, which neither we nor tmux
// do), menu 6's status and attribute reports (the goldens hold our answers: CPR in origin mode,
// DA as a VT220 with colour), menu 11's alternate screens (1049 and 1047), and menu 8's
// insert/delete screens.
const Step kScript[] = {
    {"1\r", "cursor-border"},
    {"\r", nullptr},  // 132 columns
    {"\r", nullptr},
    {"\r", nullptr},  // autowrap: drawn after the 132-column passes left their text behind
    {"\r", "cursor-controls-in-sequences"},
    {"\r", "cursor-leading-zeros"},
    {"\r", nullptr},
    {"2\r", "screen-wrap-around"},
    {"\r", "screen-tabs"},
    {"\r", nullptr},  // 132 columns
    {"\r", "screen-80-columns-light", 1},
    {"\r", nullptr},  // 132 columns
    {"\r", "screen-80-columns-dark", 0},
    {"\r", "screen-soft-scroll-region"},
    {"\r", "screen-soft-scroll-full"},
    {"\r", "screen-jump-scroll-region"},
    {"\r", "screen-jump-scroll-full"},
    {"\r", "screen-origin-bottom"},
    {"\r", "screen-origin-top"},
    {"\r", "screen-rendition-dark", 0},
    {"\r", "screen-rendition-light", 1},
    {"\r", "screen-save-restore"},
    {"\r", nullptr},
    {"6\r", nullptr},
    {"3\r", "reports-dsr"},
    {"\r", nullptr},
    {"4\r", "reports-da"},
    {"\r", nullptr},
    {"0\r", nullptr},
    {"11\r", nullptr},
    {"8\r", nullptr},
    {"7\r", nullptr},
    {"5\r", nullptr},
    {"\r", "alt-1049-filled"},
    {"\r", "alt-1049-restored"},
    {"\r", nullptr},
    {"4\r", nullptr},
    {"\r", "alt-1047-filled"},
    {"\r", "alt-1047-restored"},
    {"\r", nullptr},
    {"0\r", nullptr},
    {"0\r", nullptr},
    {"0\r", nullptr},
    {"8\r", "vt102-accordion"},
    {"\r", "vt102-accordion-done"},
    {"\r", "vt102-insert-mode"},
    {"\r", "vt102-delete-char"},
    {"\r", "vt102-delete-char-2"},
    {"\r", nullptr},
};

const fs::path kGoldens = fs::path(NB_SOURCE_DIR) / "term/tests/vttest";

struct Sink : Listener {
    void send(Event e) override {
        // The core's own replies go back to vttest, as the view does.
        std::lock_guard g(m);
        if (auto* w = std::get_if<PtyWrite>(&e); w && input) input->reply(w->bytes);
    }
    // Set once the loop runs: its parser may be sending already.
    void attach(PtyInput in) {
        std::lock_guard g(m);
        input = std::make_shared<PtyInput>(std::move(in));
    }

private:
    std::mutex m;
    std::shared_ptr<PtyInput> input;
};

std::string dump(const Emulator& e) {
    std::string out;
    for (auto& l : testing::screen_text(e)) out += l + "\n";
    return out;
}

std::string tmux(const std::string& args) {
    std::string cmd = "tmux -L nb-vttest " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

void retake_goldens() {
    tmux("kill-server");
    tmux("new-session -d -x 80 -y 24 -s vt vttest");
    std::this_thread::sleep_for(1s);
    for (const Step& s : kScript) {
        for (const char* k = s.keys; *k; ++k) {
            if (*k == '\r') {
                tmux("send-keys -t vt Enter");
            } else {
                tmux(fmt::format("send-keys -t vt -l {}", *k));
            }
        }
        std::string prev, now;
        do {
            prev = now;
            std::this_thread::sleep_for(400ms);
            now = tmux("capture-pane -p -t vt");
        } while (now != prev);
        if (!s.dump) continue;
        std::string text;
        for (std::size_t pos = 0; pos < now.size();) {
            auto e = now.find('\n', pos);
            std::string line = now.substr(pos, e - pos);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line + "\n";
            pos = e == std::string::npos ? now.size() : e + 1;
        }
        std::ofstream(kGoldens / (std::string(s.dump) + ".txt")) << text;
    }
    tmux("kill-server");
}

TEST(Vttest, ScreensMatchTheirGoldens) {
    if (std::system("command -v vttest >/dev/null 2>&1") != 0) GTEST_SKIP() << "vttest is not installed";
    if (std::getenv("NB_UPDATE_GOLDEN")) retake_goldens();
    auto sink = std::make_shared<Sink>();
    auto emu = std::make_shared<FairLock<Emulator>>(Config{80, 24, 1000}, sink.get());
    auto stats = std::make_shared<EventLoopStats>();
    auto pty = open_pty({.command = {.program = "vttest", .cwd = "/",
                                     .env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C"}},
                         .size = {24, 80, 10, 20}});
    ASSERT_TRUE(pty) << pty.error().to_string();
    auto input = EventLoop::start(std::move(*pty), emu, sink, {}, stats);
    ASSERT_TRUE(input);
    sink->attach(*input);
    // The output is done when nothing has come for a while.
    auto settle = [&] {
        std::uint64_t last = ~0ull;
        while (stats->bytes_read.load() != last) {
            last = stats->bytes_read.load();
            std::this_thread::sleep_for(400ms);
        }
    };
    settle();
    for (const Step& s : kScript) {
        input->write(s.keys);
        settle();
        if (!s.dump) continue;
        // NB_VTTEST_OURS=<folder> writes our screens there, for the review of a golden.
        if (const char* ours = std::getenv("NB_VTTEST_OURS"))
            std::ofstream(fs::path(ours) / (std::string(s.dump) + ".txt")) << dump(*emu->lock());
        std::ifstream in(kGoldens / (std::string(s.dump) + ".txt"));
        std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(golden.empty()) << s.dump << ": no golden (NB_UPDATE_GOLDEN=1 takes it)";
        EXPECT_EQ(dump(*emu->lock()), golden) << s.dump;
        // Its colours: menu 2's light screens are drawn in reverse video, the dark ones not.
        if (s.reverse >= 0) EXPECT_EQ(emu->lock()->modes().reverse_video, s.reverse == 1) << s.dump;
    }
    input->write("0\r");
    input->shutdown();
}

}  // namespace
}  // namespace term
