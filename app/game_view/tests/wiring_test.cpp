// A Game View bound to its slot's real terminal: it watches exactly its feed and its terminal,
// notes the coding CLI that runs there, and neither entity keeps the other alive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/game_view/game_view.hpp"
#include "app/shell/hook_trust.hpp"
#include "app/shell/toasts.hpp"
#include "app/terminal/terminal.hpp"
#include "app/widgets/containers.hpp"
#include "base/json.hpp"
#include "hive/bees_copy.hpp"
#include "hive/cli/adapter.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/tests/support/run_until.hpp"

namespace game_view {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Wiring : ::testing::Test {
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-game-wiring"};
    ui::App app{base::system_clock(), 1};
    ui::Entity<feed::Feed> feed = app.insert_entity(feed::Feed(work / "hive", work.path()));
    std::optional<ui::Entity<terminal::Terminal>> term;
    ui::Entity<GameView> game;
    int renders = 0;
    ui::Subscription watch;

    void open(const std::string& shell) {
        auto t = terminal::open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = shell});
        ASSERT_TRUE(t) << t.error().to_string() << " in " << work.path() << " exists " << fs::exists(work.path());
        term = std::move(*t);
        game = app.new_entity<GameView>([&](ui::Context<GameView>& cx) { return GameView(feed, cx, SoundPort{}); });
        watch = app.observe(game.id(), [this](ui::App&) { ++renders; });
        game.update(app, [&](GameView& g, ui::Context<GameView>& cx) { g.track_terminal(*term, cx); });
    }
    template <class P>
    bool run_until(P pred, std::chrono::seconds limit = 30s) {
        return uitest::run_until(app, pred, limit);
    }
    void notify_terminal() {
        term->update(app, [](terminal::Terminal&, ui::Context<terminal::Terminal>& cx) { cx.notify(); });
    }
    void type(std::string text) {
        term->update(app, [&](terminal::Terminal& t, auto& cx) { t.write_to_pty(text, cx); });
    }
    // A stand-in for a coding CLI in bin/, first on the terminal's PATH: it only has to be seen
    // running, and end on ^C. The terminal looks for its program when output comes, so the stand-in
    // writes a line once it runs, as a real CLI draws its screen; its process name stays the
    // script's while it runs sleep as a child. A ^C that lands between two sleeps waits for the
    // next one to end, so they are short.
    void fake_cli(const std::string& name) {
        fs::create_directories(env.bees_home() / "bin");
        nbtest::write_text(env.bees_home() / "bin" / name,
                           "#!/bin/sh\ntrap 'exit 130' INT\necho " + name + " is up\nwhile :; do sleep 1; done\n");
        ::chmod((env.bees_home() / "bin" / name).c_str(), 0755);
    }
};

TEST_F(Wiring, TwoSubscriptionsFeedFirstAndNoRedraw) {
    open("/bin/sh -c 'exec sleep 60'");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(game.read(app).tracked_terminal(), term->id());
    EXPECT_EQ(game.read(app).subscription_count(), 2u);
    EXPECT_EQ(renders, 0);
    // The feed's observer still syncs: a new call is queued.
    hive::Trace t;
    t.at = 5;
    t.tool = "Read";
    t.path = work / "a.txt";
    feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
        world::ingest_activity(*f.log, t, f.project_root);
        cx.notify();
    });
    EXPECT_EQ(game.read(app).queued(), 1u);
    // A terminal notification with no CLI running changes nothing and draws nothing.
    const int before = renders;
    notify_terminal();
    EXPECT_EQ(renders, before);
    EXPECT_FALSE(game.read(app).seen_cli());
}

TEST_F(Wiring, TheCliRunningInTheTerminalIsNoted) {
    fake_cli("claude");
    open("/bin/sh -i");
    ASSERT_FALSE(HasFatalFailure());
    term->update(app, [](terminal::Terminal& t, auto& cx) { t.write_to_pty("claude\r", cx); });
    ASSERT_TRUE(run_until([&] { return game.read(app).seen_cli() == "claude"; }));
    // Not hooked, and no bees in bin/ to name: the connect fails and leaves the settings alone.
    ASSERT_TRUE(run_until([&] { return game.read(app).connecting() == 0; }));
    ASSERT_EQ(shell::toast_list(app).items.size(), 1u);
    EXPECT_EQ(shell::toast_list(app).items[0].kind, shell::ToastKind::Error);
    EXPECT_FALSE(fs::exists(env.home() / ".claude" / "settings.json"));
    ASSERT_EQ(game.read(app).connections().size(), 1u);
    EXPECT_TRUE(game.read(app).connections()[0].error);
    EXPECT_EQ(game.read(app).prompted_connection(), &game.read(app).connections()[0]);  // the page's prompt
    const int seen = renders;
    notify_terminal();  // the same CLI again: nothing happens
    EXPECT_EQ(renders, seen);
    term->update(app, [](terminal::Terminal& t, auto& cx) { t.write_to_pty("\x03", cx); });
    ASSERT_TRUE(run_until([&] { return !game.read(app).seen_cli(); }));
    EXPECT_GT(renders, seen);
    EXPECT_FALSE(game.read(app).prompted_connection());  // no CLI in the terminal, no prompt
}

TEST_F(Wiring, AHookedCliIsAnnouncedOncePerTerminal) {
    fake_cli("claude");
    nbtest::write_text(env.home() / ".claude" / "settings.json",
                       R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"bees hook --cli claude"}]}]}})");
    open("/bin/sh -i");
    ASSERT_FALSE(HasFatalFailure());
    term->update(app, [](terminal::Terminal& t, auto& cx) { t.write_to_pty("claude\r", cx); });
    ASSERT_TRUE(run_until([&] { return game.read(app).seen_cli() == "claude"; }));
    ASSERT_TRUE(run_until([&] { return game.read(app).connecting() == 0; }));
    const auto& toasts = shell::toast_list(app).items;
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(*toasts[0].title, "Claude Code detected");
    EXPECT_EQ(*toasts[0].body, "Game View is tracking this terminal");
    EXPECT_EQ(*toasts[0].key, "cli-claude-" + std::to_string(term->id()));
    EXPECT_EQ(toasts[0].icon, std::optional<std::string>(std::string(widgets::icon_path(11))));
    notify_terminal();
    EXPECT_EQ(shell::toast_list(app).items.size(), 1u);
}

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The whole road: the CLI starts in the terminal, the hook is installed naming the real bees,
// and the command line written into the CLI's settings, run as the CLI runs it (from inside the
// terminal, a PreToolUse payload on its standard input), lands one trace in the terminal's hive.
TEST_F(Wiring, AStartedCliGetsAHookThatFeedsTheTerminalsHive) {
    const fs::path claude_dir = env.root() / "claude-config", codex_dir = env.root() / "codex-home";
    nbtest::ScopedEnv claude_var("CLAUDE_CONFIG_DIR", claude_dir.string()), codex_var("CODEX_HOME", codex_dir.string());
    const std::string before = "{\n  \"theme\": \"dark\"\n}\n";
    nbtest::write_text(claude_dir / "settings.json", before);
    ASSERT_TRUE(hive::refresh_copy(NB_BEES_PROGRAM, hive::bin_dir() / "bees"));
    fake_cli("claude");
    fake_cli("codex");
    open("/bin/sh -i");
    ASSERT_FALSE(HasFatalFailure());
    type("claude\r");
    ASSERT_TRUE(run_until([&] { return game.read(app).seen_cli() == "claude"; }));
    ASSERT_TRUE(run_until([&] { return game.read(app).connecting() == 0; }));
    const auto& toasts = shell::toast_list(app).items;
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, shell::ToastKind::Success);
    EXPECT_EQ(*toasts[0].title, "Claude Code connected");
    ASSERT_EQ(game.read(app).connections().size(), 1u);
    EXPECT_FALSE(game.read(app).connections()[0].error);
    EXPECT_FALSE(game.read(app).prompted_connection());
    EXPECT_EQ(nbtest::read_text(claude_dir / "settings.json.bees-backup"), before);
    // The user's own setting stays beside the hook.
    auto doc = base::parse_json(nbtest::read_text(claude_dir / "settings.json"));
    ASSERT_TRUE(doc) << doc.error().to_string();
    EXPECT_EQ((*doc)["theme"], "dark");
    const auto& entries = (*doc)["hooks"]["PreToolUse"];
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0]["hooks"].size(), 1u);
    const std::string command = entries[0]["hooks"][0]["command"].get<std::string>();
    EXPECT_EQ(command, hive::hook_command(hive::bin_dir() / "bees", "claude"));
    type("\x03");
    ASSERT_TRUE(run_until([&] { return !game.read(app).seen_cli(); }));

    nbtest::write_text(work / "hook-command", command);
    nbtest::write_text(work / "payload.json",
                       R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/w","hook_event_name":"PreToolUse",)"
                       R"("tool_name":"Bash","tool_input":{"command":"ls -la"},"tool_use_id":"toolu_9"})");
    type("/bin/sh -c \"$(cat " + quote(work / "hook-command") + ")\" < " + quote(work / "payload.json") + "; echo ran > " +
         quote(work / "ran") + "\r");
    ASSERT_TRUE(run_until([&] { return fs::exists(work / "ran"); }));
    const std::string traces = nbtest::read_text(work / "hive" / "trace.jsonl");
    EXPECT_EQ(std::count(traces.begin(), traces.end(), '\n'), 1) << traces;
    EXPECT_NE(traces.find("toolu_9"), std::string::npos) << traces;
    EXPECT_FALSE(fs::exists(env.hive() / "trace.jsonl"));  // not the hive of the test's own environment

    // Codex CLI: connected too, and told that its hook still has to be trusted once.
    type("codex\r");
    ASSERT_TRUE(run_until([&] { return game.read(app).seen_cli() == "codex"; }));
    ASSERT_TRUE(run_until([&] { return game.read(app).connecting() == 0; }));
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[1].kind, shell::ToastKind::Success);
    EXPECT_EQ(*toasts[1].title, "Codex CLI connected");
    EXPECT_EQ(*toasts[1].body, "Run /hooks in Codex once to trust NuvrinCode");
    EXPECT_EQ(*toasts[1].key, "cli-codex-" + std::to_string(term->id()));
    ASSERT_EQ(game.read(app).connections().size(), 2u);
    EXPECT_TRUE(game.read(app).connections()[1].needs_trust);
    EXPECT_NE(nbtest::read_text(codex_dir / "hooks.json").find(hive::hook_command(hive::bin_dir() / "bees", "codex")),
              std::string::npos);
    EXPECT_EQ(game.read(app).prompted_connection(), &game.read(app).connections()[1]);  // until the feed follows it
    type("\x03");
    ASSERT_TRUE(run_until([&] { return !game.read(app).seen_cli(); }));
}

// Codex CLI connected from Settings, its hook not yet trusted: the terminal's Game View asks for
// the trust as Settings shows it, and stops asking once the hook is trusted anywhere.
TEST_F(Wiring, AHookAwaitingTrustIsPromptedWhereverItWasInstalled) {
    const fs::path codex_dir = env.root() / "codex-home";
    nbtest::ScopedEnv codex_var("CODEX_HOME", codex_dir.string());
    fs::create_directories(codex_dir);
    const hive::CliAdapter* codex = nullptr;
    for (const hive::CliAdapter* a : hive::adapters())
        if (a->id() == "codex") codex = a;
    ASSERT_TRUE(codex);
    ASSERT_TRUE(codex->install_hook(hive::bin_dir() / "bees"));
    ASSERT_TRUE(codex->hook_installed());
    shell::set_hook_awaits_trust(app, "codex", true);
    fake_cli("codex");
    open("/bin/sh -i");
    ASSERT_FALSE(HasFatalFailure());
    type("codex\r");
    // The hook is looked at on the pool; the UI thread takes the answer in.
    ASSERT_TRUE(run_until([&] { return game.read(app).seen_cli() == "codex" && game.read(app).connecting() == 0; }));
    ASSERT_EQ(game.read(app).connections().size(), 1u);
    EXPECT_TRUE(game.read(app).connections()[0].needs_trust);
    EXPECT_EQ(game.read(app).prompted_connection(), &game.read(app).connections()[0]);
    shell::set_hook_awaits_trust(app, "codex", false);
    EXPECT_FALSE(game.read(app).prompted_connection());
    type("\x03");
    ASSERT_TRUE(run_until([&] { return !game.read(app).seen_cli(); }));
}

TEST_F(Wiring, EitherEntityGoneEndsTheObservation) {
    open("/bin/sh -c 'exec sleep 60'");
    ASSERT_FALSE(HasFatalFailure());
    auto weak_term = term->downgrade();
    // The Game View holds no handle that keeps the terminal alive.
    term.reset();
    app.foreground().run_until_idle();
    EXPECT_TRUE(weak_term.expired());
    EXPECT_EQ(game.read(app).subscription_count(), 2u);

    open("/bin/sh -c 'exec sleep 60'");
    ASSERT_FALSE(HasFatalFailure());
    auto weak_game = game.downgrade();
    game = {};
    EXPECT_TRUE(weak_game.expired());
    notify_terminal();  // reaches no one
    app.foreground().run_until_idle();
}

}  // namespace
}  // namespace game_view
