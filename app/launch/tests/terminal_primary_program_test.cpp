// The real nuvrin_bees with one project on a display of its own: a word double-clicked in its
// terminal becomes the display's primary selection, and a middle click pastes the primary
// selection into the shell, its own or another program's. xclip is that other program: it reads
// the selection as any X client does and takes it over. The shell runs under script(1), which logs
// every byte the terminal sent it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "base/json.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::wait_until;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using TerminalPrimaryProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(TerminalPrimaryProgram, ADoubleClickedWordIsThePrimarySelectionAndAMiddleClickPastesIt) {
    if (run("command -v xclip >/dev/null && echo yes") != "yes") GTEST_SKIP() << "needs xclip";
    // Bracketed paste on whatever the machine's inputrc says, so the paste's markers are known.
    const auto logged = launchtest::write_logged_shell_project(env, "PS1='$ '\nbind 'set enable-bracketed-paste on'\n");
    const fs::path &in_log = logged.in_log, &out_log = logged.out_log;
    // The program writes where its terminal lies, so the clicks land on the grid.
    const fs::path endpoints = env.root() / "endpoints.json", elements = env.root() / "elements.txt";
    nbtest::write_text(endpoints, "{\"element_file\": " + base::to_json(base::Json(elements.string())) +
                                      ", \"elements\": [\"terminal\"]}\n");

    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(
        program, env.root(), "DISPLAY=" + display->name() + " BEES_TEST_ENDPOINTS=" + shell_quote(endpoints.string()), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto key = [&](const std::string& k) { display->xdotool("key --window " + win + " " + k); };
    auto type = [&](const std::string& text) {
        run(display->on("timeout 20 xdotool type --window " + win + " --delay 10 " + shell_quote(text) + " 2>/dev/null"));
    };
    auto in = [&] { return fs::exists(in_log) ? nbtest::read_text(in_log) : std::string(); };
    auto out = [&] { return fs::exists(out_log) ? nbtest::read_text(out_log) : std::string(); };
    auto selection = [&](const std::string& which) {
        return run(display->on("timeout 10 xclip -o -selection " + which + " 2>/dev/null"));
    };
    int owner = 0;  // the xclip that holds the selection at the end
    auto quit = [&] {
        key("ctrl+shift+q");
        launchtest::end_program(pid);
        if (owner > 0) ::kill(owner, SIGTERM);
    };

    ASSERT_TRUE(wait_until([&] { return out().find("$ ") != std::string::npos; })) << nbtest::read_text(err);
    // The screen cleared, then a dozen rows of one word from the top, so a point a few cells in
    // and a few rows down lies on it whatever the font. The quotes keep the echoed command line
    // from holding the word.
    type("printf '\\033[H\\033[2J'; for i in $(seq 12); do echo sel''ected''word; done");
    key("Return");
    ASSERT_TRUE(wait_until([&] {
        const std::string o = out();
        return count(o, "selectedword\r\n") == 12 && o.ends_with("$ ");
    })) << out();
    int x = 0, y = 0;
    ASSERT_TRUE(wait_until([&] {
        std::istringstream line(fs::exists(elements) ? nbtest::read_text(elements) : std::string());
        std::string name;
        int left = 0, top = 0, width = 0, height = 0;
        if (!(line >> name >> left >> top >> width >> height) || name != "terminal" || width < 200 || height < 200)
            return false;
        x = left + 30, y = top + 50;
        return true;
    })) << (fs::exists(elements) ? nbtest::read_text(elements) : "no element file");
    auto point_at = [&] { display->xdotool("mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y)); };

    // Nothing is selected yet: the display has no primary selection.
    EXPECT_EQ(selection("primary"), "");
    // A double click selects the word: any other program now reads it as the primary selection.
    // Two clicks handled too far apart on a loaded machine are two single clicks: tried again.
    bool selected = false;
    for (int attempt = 0; attempt < 5 && !selected; ++attempt) {
        point_at();
        display->xdotool("click --repeat 2 --delay 80 1");
        selected = wait_until([&] { return selection("primary") == "selectedword"; }, 50);
    }
    ASSERT_TRUE(selected) << selection("primary");
    EXPECT_EQ(selection("clipboard"), "");  // copy-on-select is off: the clipboard keeps nothing

    // A middle click pastes the program's own primary selection, bracketed as bash asked.
    point_at();
    display->xdotool("click 2");
    EXPECT_TRUE(wait_until([&] { return in().find("\x1b[200~selectedword\x1b[201~") != std::string::npos; })) << in();
    key("ctrl+u");

    // Another program takes the selection; a middle click pastes its text, the ESC of a forged
    // end marker dropped so the text cannot end the paste early and run as typed keys.
    const fs::path text = env.root() / "primary.txt";
    nbtest::write_text(text, "from-xclip\x1b[201~words");
    owner = std::atoi(run(display->on("xclip -quiet -selection primary -i " + shell_quote(text.string()) +
                                      " >/dev/null 2>&1 & echo $!"))
                          .c_str());
    ASSERT_GT(owner, 0);
    ASSERT_TRUE(wait_until([&] { return selection("primary") == "from-xclip\x1b[201~words"; })) << selection("primary");
    point_at();
    display->xdotool("click 2");
    EXPECT_TRUE(wait_until([&] { return in().find("\x1b[200~from-xclip[201~words\x1b[201~") != std::string::npos; })) << in();
    key("ctrl+u");

    quit();
}

}  // namespace
