// The real nuvrin_bees with one remembered project on a display of its own, started on the Bees
// page: a worker bee's folder that appears in the terminal's hive while it runs brings its tag and
// its opening card, and a click on the tag through the real pointer closes the card. The program
// writes where the tag and the card's close button lie (the button is drawn while the card is),
// so the test waits on what the window drew.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "base/json.hpp"
#include "hive/bee_writer.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::shell_quote;
using launchtest::wait_until;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Where the last frame drew `name`, from the element file; nothing while it is not drawn.
std::optional<Rect> element(const fs::path& elements, const std::string& name) {
    std::ifstream in(elements);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string n;
        Rect r;
        if (words >> n >> r.x >> r.y >> r.w >> r.h && n == name && r.w > 0 && r.h > 0) return r;
    }
    return std::nullopt;
}

using MeadowProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(MeadowProgram, ABeeFolderThatAppearsShowsItsTagAndCardAndTheTagClosesTheCard) {
    const fs::path alpha = env.root() / "alpha";
    fs::create_directories(alpha);
    launchtest::write_terminal_shell(env.bees_home(), "/bin/sh");
    shell::State s;
    s.projects = {launchtest::project(alpha, {"alpha-1-1"})};
    s.tab = shell::Tab::Bees;
    launchtest::write_state(s);
    const fs::path hive_dir = hive::hives_dir() / "alpha-1-1";

    const fs::path endpoints = env.root() / "endpoints.json", elements = env.root() / "elements.txt";
    nbtest::write_text(endpoints, "{\"element_file\": " + base::to_json(base::Json(elements.string())) +
                                      ", \"elements\": [\"tag-scout\", \"close-bee-card\"]}\n");
    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(
        program, env.root(), "DISPLAY=" + display->name() + " BEES_TEST_ENDPOINTS=" + shell_quote(endpoints.string()), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto quit = [&] {
        display->xdotool("key --window " + win + " ctrl+shift+q");
        launchtest::end_program(pid);
    };
    auto drawn = [&] { return fs::exists(elements) ? nbtest::read_text(elements) : std::string("no element file"); };

    // The first frame is drawn (the file is written then, empty while none of the names shows)
    // and the terminal's hive is there: its feed has read it once.
    ASSERT_TRUE(wait_until([&] { return fs::exists(elements) && fs::is_directory(hive_dir); })) << nbtest::read_text(err);
    EXPECT_FALSE(element(elements, "tag-scout"));
    EXPECT_FALSE(element(elements, "close-bee-card"));

    // A worker bee takes off: its folder, written beside the hive as `bees fly` writes one, moves
    // in whole.
    const fs::path made = env.root() / "scout";
    fs::create_directories(made);
    hive::Meta m;
    m.name = "scout";
    m.repo = alpha;
    m.branch = "bee/scout";
    m.started_at = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    ASSERT_TRUE(hive::write_meta(made, m));
    nbtest::write_text(made / "brief.md", "# Count the meadow\n\nEvery flower once.\n");
    nbtest::write_text(made / "log.jsonl", "");
    fs::rename(made, hive_dir / "scout");

    // Its tag shows over the meadow and its card opens at once.
    ASSERT_TRUE(wait_until([&] { return element(elements, "tag-scout") && element(elements, "close-bee-card"); })) << drawn();

    // A click on the tag, once the card has come to rest and the tag stands still, closes it.
    std::optional<Rect> tag, card;
    ASSERT_TRUE(wait_until([&] {
        const std::optional<Rect> t = element(elements, "tag-scout"), c = element(elements, "close-bee-card");
        const bool still = t && c && t == tag && c == card;
        tag = t, card = c;
        return still;
    })) << drawn();
    const int x = tag->x + tag->w / 2, y = tag->y + tag->h / 2;
    display->xdotool("mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y));
    display->xdotool("click 1");
    EXPECT_TRUE(wait_until([&] { return !element(elements, "close-bee-card"); })) << drawn();
    // The bee still flies: its tag stays.
    EXPECT_TRUE(element(elements, "tag-scout")) << drawn();

    quit();
}

}  // namespace
