// The real nuvrin_bees on its Game tab while a script in its terminal pipes Claude hook payloads
// into the real `bees hook --cli claude`, once with each of four games chosen. What the Game View
// holds is read from the game file the endpoints file asks for, what it shows from window grabs
// (kept in the build folder for looking at):
// - chips: every bank adds the hand's chips × MULT to the score, and the bank cue reaches the
//   sound port;
// - westworld: the wheel comes to rest on the last called tool's slot while its spray shows in
//   the spray colour beside the head, and then the window comes to rest;
// - loom: the cloth shows picks woven in the tools' colours;
// - factory: before any call the floor waits for its first parcel; each call makes a parcel the
//   arm carries to the belt, and the caption names the newest one.
// And the connect flow: a stand-in `claude` started in the terminal gets its hook installed into
// its settings with a toast, the hook line written there runs from the terminal into the CALLS
// counter, and a broken settings file leaves a prompt whose "Connect" installs once it is fixed.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "base/json.hpp"
#include "hive/cli/adapter.hpp"
#include "hive/paths.hpp"
#include "hive/trace.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::line_count;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::trimmed;
using launchtest::wait_until;
using namespace std::chrono_literals;

struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb rgb(const base::Json& a) { return {a.at(0).get<int>(), a.at(1).get<int>(), a.at(2).get<int>()}; }

// Pixels of `img` within `tol` of `c` in every channel inside the box [x0, x1) × [y0, y1).
int pixels_near(const QImage& img, Rgb c, int tol, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += std::abs(p.red() - c.r) <= tol && std::abs(p.green() - c.g) <= tol && std::abs(p.blue() - c.b) <= tol;
        }
    return n;
}

// `a` reduced into [-π, π).
double wrapped(double a) {
    const double turn = 2 * std::numbers::pi;
    return a - turn * std::floor((a + std::numbers::pi) / turn);
}

class GamesProgram : public launchtest::ProgramOnPrivateDisplay {
protected:
    // Starts the program on the Game tab with `mode` chosen and its terminal ready, the feed script
    // of `calls` payloads of `tools` written, one every `pause` seconds, and the game file asked for.
    // `more_endpoints`: further members of the endpoints file, each ending in a comma.
    void start(shell::GameMode mode, int calls, const std::vector<std::string>& tools, const std::string& more_endpoints = "",
               const std::string& pause = "0.15") {
        const fs::path hive_file = env.root() / "hive.txt";
        logged_ = launchtest::write_logged_shell_project(
            env, "PS1='$ '\nprintf '%s\\n' \"$BEES_HIVE\" > " + shell_quote(hive_file.string()) + "\n");
        // A CLI must be the terminal's own foreground process to be seen, not one inside script(1)'s pty.
        if (plain_shell_) launchtest::write_terminal_shell(env.bees_home(), "bash --noprofile --rcfile " + (env.root() / "rc.sh").string());
        nbtest::write_text(env.root() / "feed.sh",
                           launchtest::hook_feed_script(logged_.project, env.root() / "transcript.jsonl", done_, calls, tools, pause));
        shell::State s;
        s.projects = {launchtest::project(logged_.project, {"alpha-1-1"})};
        s.tab = tab_;
        s.game_mode = mode;
        launchtest::write_state(s);
        const fs::path endpoints = env.root() / "endpoints.json";
        nbtest::write_text(endpoints, "{" + more_endpoints + "\"game_file\": \"" + game_file_.string() + "\"}\n");

        const auto [pid, win] = launchtest::start_program(program, env.root(),
                                                          "DISPLAY=" + display->name() + " NB_FRAME_LOG=" + shell_quote(frames_.string()) +
                                                              " BEES_TEST_ENDPOINTS=" + shell_quote(endpoints.string()),
                                                          err_);
        pid_ = pid;
        win_ = win;
        ASSERT_GT(pid_, 0);
        ASSERT_FALSE(win_.empty()) << nbtest::read_text(err_) << display->log();
        wid_ = watch(win_);
        const auto out = [&] { return fs::exists(logged_.out_log) ? nbtest::read_text(logged_.out_log) : std::string(); };
        if (!plain_shell_) ASSERT_TRUE(wait_until([&] { return out().find("$ ") != std::string::npos; })) << nbtest::read_text(err_);
        ASSERT_TRUE(wait_until([&] { return !trimmed(fs::exists(hive_file) ? nbtest::read_text(hive_file) : "").empty(); }));
        trace_ = fs::path(trimmed(nbtest::read_text(hive_file))) / "trace.jsonl";
        ASSERT_TRUE(wait_until([&] { return game() && game()->value("mode", "") == shell::game_mode_name(mode); }))
            << (fs::exists(game_file_) ? nbtest::read_text(game_file_) : "no game file");
    }

    // Types a command line into the terminal.
    void type_line(const std::string& line) {
        run(display->on("timeout 20 xdotool type --window " + win_ + " --delay 20 " + shell_quote(line) + " 2>/dev/null"));
        display->xdotool("key --window " + win_ + " Return");
    }
    // Types the feed script into the terminal.
    void feed() { type_line("sh " + (env.root() / "feed.sh").string()); }

    // What the game file says now, if it could be read.
    std::optional<base::Json> game() const {
        if (!fs::exists(game_file_)) return std::nullopt;
        auto j = base::parse_json(nbtest::read_text(game_file_), base::DuplicateKeys::Refuse);
        if (!j || !j->is_object()) return std::nullopt;
        return *j;
    }

    QImage grab(const std::string& name) const {
        const QImage img = QGuiApplication::primaryScreen()->grabWindow(wid_).toImage();
        img.save(QString::fromStdString((fs::path(NB_BIN_DIR).parent_path() / name).string()));
        return img;
    }

    void quit() {
        if (pid_ <= 0) return;
        display->xdotool("key --window " + win_ + " ctrl+shift+q");
        launchtest::end_program(pid_);
        pid_ = 0;
    }
    void TearDown() override { quit(); }

    const fs::path game_file_ = env.root() / "game.json", frames_ = env.root() / "frames.log", err_ = env.root() / "stderr.txt",
                   done_ = env.root() / "fed";
    launchtest::LoggedShellProject logged_;
    bool plain_shell_ = false;  // the terminal runs bash itself, its bytes unlogged
    shell::Tab tab_ = shell::Tab::Game;
    fs::path trace_;
    int pid_ = 0;
    std::string win_;
    WId wid_ = 0;
};

TEST_F(GamesProgram, ChipsBanksChipsTimesMultAndSendsTheBankCue) {
    // Ten calls: a full hand of eight is banked at the eighth, the last two idle.
    constexpr int kCalls = 10;
    ASSERT_NO_FATAL_FAILURE(start(shell::GameMode::Chips, kCalls, {"Read", "Edit", "Grep"}));
    feed();
    // Every distinct state of the hand, as often as it can be read.
    std::vector<base::Json> seen;
    const bool banked_twice = wait_until(
        [&] {
            const auto g = game();
            if (g && g->contains("chips") && (seen.empty() || seen.back() != (*g)["chips"])) seen.push_back((*g)["chips"]);
            return !seen.empty() && seen.back()["hands"].get<int>() >= 2 && seen.back()["hand_calls"].get<int>() == 0;
        },
        1200);
    ASSERT_TRUE(banked_twice) << (seen.empty() ? "no chips state" : seen.back().dump()) << "\n" << nbtest::read_text(err_);
    ASSERT_TRUE(wait_until([&] { return fs::exists(done_); }));
    EXPECT_EQ(line_count(trace_), std::size_t(kCalls));

    // Every banked hand holds its chips × MULT, and the score moves by exactly what was banked.
    // A slow frame can bank twice (the eighth call's full hand, then the idle hand) before the
    // game file is read again: the score then moved by the last bank and at least one more.
    int last_step = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const base::Json& after = seen[i];
        if (after["hands"].get<int>() > 0) {
            const std::int64_t chips = after["banked_chips"].get<std::int64_t>(), mult = after["banked_mult"].get<std::int64_t>();
            EXPECT_GT(chips, 0) << after.dump();
            EXPECT_GE(mult, 1) << after.dump();
            EXPECT_EQ(after["banked"].get<std::int64_t>(), chips * mult) << after.dump();
        }
        if (i == 0) continue;
        const base::Json& before = seen[i - 1];
        const int hands = after["hands"].get<int>() - before["hands"].get<int>();
        ASSERT_GE(hands, 0) << before.dump() << " then " << after.dump();
        const std::int64_t moved = after["score"].get<std::int64_t>() - before["score"].get<std::int64_t>();
        if (hands == 0)
            EXPECT_EQ(moved, 0) << "the score moved without a bank: " << before.dump() << " then " << after.dump();
        else if (hands == 1)
            EXPECT_EQ(moved, after["banked"].get<std::int64_t>()) << before.dump() << " then " << after.dump();
        else
            EXPECT_GE(moved, after["banked"].get<std::int64_t>() + hands - 1) << before.dump() << " then " << after.dump();
        if (hands > 0) last_step = hands;
    }
    // The last bank is the idle one: the hand it banked stood still for a while before it.
    if (last_step == 1) {
        const base::Json& idle = seen[seen.size() - 2];
        EXPECT_EQ(idle["chips"], seen.back()["banked_chips"]) << idle.dump() << " then " << seen.back().dump();
        EXPECT_EQ(idle["mult"], seen.back()["banked_mult"]) << idle.dump() << " then " << seen.back().dump();
    }
    EXPECT_GT(seen.back()["score"].get<std::int64_t>(), 0);

    // The bank cue went out through the sound port, twice.
    const auto g = game();
    ASSERT_TRUE(g);
    const auto& cues = (*g)["cues"];
    EXPECT_GE(std::count(cues.begin(), cues.end(), base::Json(6)), 2) << cues.dump();
    grab("games_program_chips.png");
}

TEST_F(GamesProgram, WestworldTurnsToTheCalledSlotSpraysAndThenDrawsOnlyTheAges) {
    // Read, Edit, Grep in turn: Grep, slot 2, is called last.
    constexpr int kCalls = 9;
    ASSERT_NO_FATAL_FAILURE(start(shell::GameMode::Westworld, kCalls, {"Read", "Edit", "Grep"}));
    feed();
    ASSERT_TRUE(wait_until([&] { return fs::exists(done_); }, 1200)) << nbtest::read_text(err_);
    ASSERT_TRUE(wait_until([&] { return line_count(trace_) >= std::size_t(kCalls); }));

    // Grep's spray while slot 2 plays: the spray colour beside a head in a grab. Then the wheel at
    // rest on slot 2.
    std::string why = "slot 2 never sprayed";
    bool sprayed = false, at_rest = false;
    const bool shown = wait_until(
        [&] {
            const auto g = game();
            if (!g || !g->contains("westworld")) return false;
            const base::Json& w = (*g)["westworld"];
            if (w["slot"].get<int>() != 2) return false;
            const double dial = w["dial"].get<double>(), target = w["target"].get<double>(), step = w["step"].get<double>();
            EXPECT_NEAR(wrapped(target - (-0.2 - step * 2)), 0.0, 1e-3) << w.dump();
            if (!sprayed && !w["sprays"].empty()) {
                const QImage img = grab("games_program_westworld.png");
                const Rgb spray = rgb(w["spray_rgb"]);
                int near = 0;
                for (const auto& head : w["sprays"]) {
                    const int x = int(head.at(0).get<double>()), y = int(head.at(1).get<double>());
                    near += pixels_near(img, spray, 40, x - 80, y - 80, x + 80, y + 80);
                }
                sprayed = near > 20;
                if (!sprayed) why = "no spray colour " + w["spray_rgb"].dump() + " beside the heads " + w["sprays"].dump();
            }
            at_rest = (*g)["queued"].get<int>() == 0 && std::abs(dial - target) < 0.01;
            if (sprayed && !at_rest) why = "the wheel not at rest on slot 2: " + w.dump();
            return sprayed && at_rest;
        },
        600);
    EXPECT_TRUE(shown) << why << "\nsaved as games_program_westworld.png in the build folder";

    // Then the window comes to rest: no frames but one for each turn of the panel's ages. On an
    // idle machine that is 10 s after the last call; on a loaded one with software GL every frame
    // takes a few hundred ms and the needle, which steps at most a tenth of a second a frame,
    // settles later.
    std::size_t frames = 0;
    const bool quiet = launchtest::frames_come_to_rest(frames_, frames, trace_);
    EXPECT_TRUE(quiet) << "still drawing a minute after the last call; the game: " << nbtest::read_text(game_file_)
                       << "\nthe frame log:\n" << nbtest::read_text(frames_);
    EXPECT_GT(frames, 0u);
}

TEST_F(GamesProgram, LoomWeavesClothInTheToolsColours) {
    constexpr int kCalls = 8;
    ASSERT_NO_FATAL_FAILURE(start(shell::GameMode::Loom, kCalls, {"Read", "Edit"}));
    feed();
    ASSERT_TRUE(wait_until([&] { return fs::exists(done_); }, 1200)) << nbtest::read_text(err_);
    // Once the queue has played out the cloth holds the picks; the grab shows them in the colours
    // of slots 0 and 1.
    std::string why = "no picks";
    const bool woven = wait_until(
        [&] {
            const auto g = game();
            if (!g || !g->contains("loom") || (*g)["queued"].get<int>() != 0) return false;
            const base::Json& l = (*g)["loom"];
            if (l["picks"].get<int>() < 2) return false;
            const QImage img = grab("games_program_loom.png");
            const base::Json& c = l["cloth"];
            const int x0 = int(c.at(0).get<double>()), y0 = int(c.at(1).get<double>()), x1 = int(c.at(2).get<double>()),
                      y1 = int(c.at(3).get<double>());
            const int read = pixels_near(img, rgb(l["accent_rgb"].at(0)), 30, x0, y0, x1, y1);
            const int edit = pixels_near(img, rgb(l["accent_rgb"].at(1)), 30, x0, y0, x1, y1);
            why = "in the cloth " + c.dump() + ": " + std::to_string(read) + " pixels of " + l["accent_rgb"].at(0).dump() + ", " +
                  std::to_string(edit) + " of " + l["accent_rgb"].at(1).dump() + " (" + l.dump() + ")";
            return read > 25 && edit > 25;
        },
        300);
    EXPECT_TRUE(woven) << why << "\nsaved as games_program_loom.png in the build folder";
}

// What the element file says of `name`: its centre, while the last frame drew it.
std::optional<std::pair<int, int>> centre_of(const fs::path& elements, const std::string& name) {
    if (!fs::exists(elements)) return std::nullopt;
    std::istringstream in(nbtest::read_text(elements));
    for (std::string l; std::getline(in, l);) {
        std::istringstream words(l);
        std::string n;
        int x = 0, y = 0, w = 0, h = 0;
        if (words >> n >> x >> y >> w >> h && n == name) return std::pair{x + w / 2, y + h / 2};
    }
    return std::nullopt;
}

TEST_F(GamesProgram, AStartedClaudeIsConnectedAndABrokenSettingsFileIsPromptedFor) {
    const fs::path claude_dir = env.root() / "claude-config", settings = claude_dir / "settings.json",
                   elements = env.root() / "elements.txt", cli = env.root() / "cli";
    nbtest::ScopedEnv claude_var("CLAUDE_CONFIG_DIR", claude_dir.string());
    const std::string before = "{\"theme\": \"dark\"}\n";
    nbtest::write_text(settings, before);
    // The stand-in runs in the terminal until told to stop; meanwhile it runs the hook line it is
    // handed with a PreToolUse payload on its standard input, as the CLI runs its hooks.
    fs::create_directories(cli);
    nbtest::write_text(cli / "payload.json", R"({"session_id":"s1","transcript_path":")" + (env.root() / "t.jsonl").string() +
                                                 R"(","cwd":"/w","hook_event_name":"PreToolUse","tool_name":"Read",)"
                                                 R"("tool_input":{"file_path":"/w/a.cpp"},"tool_use_id":"toolu_1"})");
    const std::string d = shell_quote(cli.string());
    nbtest::write_text(env.bees_home() / "bin" / "claude",
                       "#!/bin/sh\nd=" + d + "\n"
                       "while [ ! -e \"$d/stop\" ]; do\n"
                       "  if [ -e \"$d/hook\" ]; then /bin/sh -c \"$(cat \"$d/hook\")\" < \"$d/payload.json\" > /dev/null; "
                       "mv \"$d/hook\" \"$d/hook-ran\"; fi\n"
                       "  sleep 0.1\n"
                       "done\n"
                       "rm -f \"$d/stop\"\n");
    ::chmod((env.bees_home() / "bin" / "claude").c_str(), 0755);
    plain_shell_ = true;
    ASSERT_NO_FATAL_FAILURE(start(shell::GameMode::Chips, 0, {"Read"},
                                  "\"element_file\": \"" + elements.string() + "\", \"elements\": [\"game-connect-retry\"], "));
    const auto stop_claude = [&] {
        nbtest::write_text(cli / "stop", "");
        ASSERT_TRUE(wait_until([&] { return !fs::exists(cli / "stop"); }));
        ASSERT_TRUE(wait_until([&] { return game() && (*game())["cli"].is_null(); })) << nbtest::read_text(game_file_);
    };
    const auto toast = [&](const std::string& title) -> std::optional<base::Json> {
        if (auto g = game())
            for (const auto& t : (*g)["toasts"])
                if (t["title"] == title) return t;
        return std::nullopt;
    };

    // Started: the hook goes in beside the user's own setting, the file kept as it was.
    type_line("claude");
    // Toasts leave on their own after a few seconds: each is looked for while it can still show.
    std::optional<base::Json> shown;
    ASSERT_TRUE(wait_until([&] { return (shown = toast("Claude Code connected")).has_value(); }))
        << (fs::exists(game_file_) ? nbtest::read_text(game_file_) : "no game file") << "\n" << nbtest::read_text(err_);
    EXPECT_EQ((*shown)["body"], "Game View is now tracking this terminal");
    EXPECT_EQ((*shown)["kind"], 0);  // success
    const std::string key = (*shown)["key"].get<std::string>();
    EXPECT_TRUE(key.starts_with("cli-claude-")) << key;
    EXPECT_TRUE((*game())["prompt"].is_null());
    EXPECT_EQ(nbtest::read_text(settings.string() + ".bees-backup"), before);
    auto doc = base::parse_json(nbtest::read_text(settings));
    ASSERT_TRUE(doc && doc->is_object()) << nbtest::read_text(settings);
    EXPECT_EQ((*doc)["theme"], "dark");
    const std::string command = (*doc)["hooks"]["PreToolUse"].at(0)["hooks"].at(0)["command"].get<std::string>();
    EXPECT_EQ(command, hive::hook_command(hive::bin_dir() / "bees", "claude"));
    // The line written there, run from the terminal, is the Game View's first call.
    EXPECT_EQ((*game())["calls"], 0);
    nbtest::write_text(cli / "hook", command);
    ASSERT_TRUE(wait_until([&] { return fs::exists(cli / "hook-ran"); }));
    EXPECT_TRUE(wait_until([&] { return game() && (*game())["calls"] == 1; })) << nbtest::read_text(game_file_);
    EXPECT_EQ(line_count(trace_), 1u);
    ASSERT_NO_FATAL_FAILURE(stop_claude());

    // A settings file that is no JSON: nothing written, the prompt and its button show.
    nbtest::write_text(settings, "{ not json");
    type_line("claude");
    const std::string failed = "Claude Code isn't connected: ";
    ASSERT_TRUE(wait_until([&] {
        auto g = game();
        return g && (*g)["prompt"].is_string() && (*g)["prompt"].get<std::string>().starts_with(failed) &&
               centre_of(elements, "game-connect-retry") && (shown = toast("Couldn't connect Claude Code"));
    })) << nbtest::read_text(game_file_);
    EXPECT_EQ((*shown)["key"], key);
    EXPECT_EQ((*shown)["kind"], 2);  // error
    EXPECT_EQ(failed + (*shown)["body"].get<std::string>(), (*game())["prompt"]);  // the message, on one line
    EXPECT_EQ(nbtest::read_text(settings), "{ not json");
    // Fixed, then "Connect": installed, the success toast in the error toast's place, the prompt gone.
    nbtest::write_text(settings, before);
    std::optional<std::pair<int, int>> at, last;
    ASSERT_TRUE(wait_until([&] {
        last = at;
        at = centre_of(elements, "game-connect-retry");
        return at && at == last;  // at rest
    }));
    display->xdotool("mousemove --window " + win_ + " " + std::to_string(at->first) + " " + std::to_string(at->second));
    display->xdotool("click --window " + win_ + " 1");
    EXPECT_TRUE(wait_until([&] {
        auto g = game();
        return g && (*g)["prompt"].is_null() && !centre_of(elements, "game-connect-retry") && (shown = toast("Claude Code connected")) &&
               !toast("Couldn't connect Claude Code");
    })) << nbtest::read_text(game_file_);
    EXPECT_EQ(shown ? (*shown)["key"] : base::Json(), key);
    EXPECT_NE(nbtest::read_text(settings).find(command), std::string::npos) << nbtest::read_text(settings);
    ASSERT_NO_FATAL_FAILURE(stop_claude());
}

TEST_F(GamesProgram, FactoryCarriesEachCallsParcelToTheBeltAndNamesTheNewest) {
    // Read, Edit, Grep a second apart, so each call plays alone for its whole 0.9 s and the arm
    // carries its parcel for the last 0.52 s of it. The newest parcel is Grep's. Shipping takes
    // half a minute at the belt's base speed, longer than this test may run, so it follows each
    // parcel onto the belt.
    constexpr int kCalls = 3;
    ASSERT_NO_FATAL_FAILURE(start(shell::GameMode::Factory, kCalls, {"Read", "Edit", "Grep"}, "", "1"));
    std::string why = "no factory state";
    ASSERT_TRUE(wait_until([&] {
        const auto g = game();
        if (!g || !g->contains("factory")) return false;
        why = (*g)["factory"].dump();
        return (*g)["factory"]["waiting"].get<bool>() && (*g)["factory"]["parcels"].empty();
    })) << "the floor never waited for its first parcel: " << why;
    grab("games_program_factory_waiting.png");
    const std::size_t frames_before = line_count(frames_);
    feed();
    // Every state each parcel was seen in, as often as the file can be read; the game counts the
    // parcels its arm lifted, which a look now and then could miss.
    constexpr int kOnBelt = 3;
    std::vector<std::vector<int>> states(kCalls + 1);
    bool waited_after = false;
    const bool on_belt = wait_until(
        [&] {
            const auto g = game();
            if (!g || !g->contains("factory")) return false;
            const base::Json& f = (*g)["factory"];
            why = f.dump();
            waited_after = waited_after || (!f["parcels"].empty() && f["waiting"].get<bool>());
            for (const auto& p : f["parcels"]) {
                const auto id = p.at(0).get<std::int64_t>();
                const int state = p.at(1).get<int>();
                if (id < 1 || id > kCalls) continue;
                auto& seen = states[static_cast<std::size_t>(id)];
                if (seen.empty() || seen.back() != state) seen.push_back(state);
            }
            return std::ranges::all_of(states.begin() + 1, states.end(), [](const auto& s) { return !s.empty() && s.back() >= kOnBelt; }) &&
                   f["newest"].get<std::int64_t>() == kCalls;
        },
        1200);
    ASSERT_TRUE(on_belt) << "not every parcel reached the belt: " << why << "\n" << nbtest::read_text(err_);
    EXPECT_FALSE(waited_after);
    // From the inbox through the arm onto the belt, never back.
    for (int id = 1; id <= kCalls; ++id) EXPECT_TRUE(std::ranges::is_sorted(states[static_cast<std::size_t>(id)])) << "parcel " << id;
    const auto g = game();
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)["factory"]["caption_tool"].get<std::string>(), "Grep") << (*g)["factory"].dump();
    // Every parcel was in the arm in some frame, unless frames came too slowly to show it: the
    // carry lasts 0.43 s or more of a call, and with software GL on a loaded machine a frame can
    // take half a second and step over it.
    double slowest = 0;
    {
        std::istringstream in(nbtest::read_text(frames_));
        std::size_t n = 0;
        for (std::string l; std::getline(in, l);)
            if (const auto at = l.find(" total="); ++n > frames_before && at != std::string::npos)
                slowest = std::max(slowest, std::stod(l.substr(at + 7)));
    }
    const auto lifted = (*g)["factory"]["lifted"].get<std::int64_t>();
    if (slowest < 250) {
        EXPECT_EQ(lifted, kCalls) << (*g)["factory"].dump() << "; the slowest frame took " << slowest << " ms";
    } else {
        std::printf("the arm was seen lifting %lld of %d parcels; the slowest frame took %.0f ms\n", static_cast<long long>(lifted), kCalls,
                    slowest);
    }
    EXPECT_EQ(line_count(trace_), std::size_t(kCalls));
    grab("games_program_factory.png");
}

TEST_F(GamesProgram, ToolCallsDrawNoFrameOnTheFilesPage) {
    // The Files page shows no tool call: twenty of them taken in by the terminal's feed (the game
    // counts them) leave the window as it was. About 7 s: the program's start and two 2 s rests.
    tab_ = shell::Tab::Files;
    ASSERT_NO_FATAL_FAILURE(start(shell::GameMode::Chips, 0, {"Read"}));
    std::size_t frames = 0;
    ASSERT_TRUE(launchtest::frames_come_to_rest(frames_, frames));
    constexpr int kCalls = 20;
    for (int i = 0; i < kCalls; ++i) {
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
        hive::Trace t;
        t.at = static_cast<std::uint64_t>(at.count());
        t.cli = "claude";
        t.tool = i % 2 ? "Edit" : "Read";
        t.path = logged_.project / ("src/f" + std::to_string(i) + ".cpp");
        t.id = "toolu_" + std::to_string(i);
        std::ofstream(trace_, std::ios::app) << hive::trace_to_line(t) << '\n';
    }
    ASSERT_TRUE(wait_until([&] {
        const auto g = game();
        return g && g->value("calls", std::int64_t{0}) >= kCalls;
    })) << (fs::exists(game_file_) ? nbtest::read_text(game_file_) : "no game file");
    std::size_t after = 0;
    ASSERT_TRUE(launchtest::frames_come_to_rest(frames_, after));
    EXPECT_EQ(after, frames) << nbtest::read_text(frames_);
}

}  // namespace
