// A Game View bound to its slot's real terminal: it watches exactly its feed and its terminal,
// notes the coding CLI that runs there, and neither entity keeps the other alive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/game/game_view.hpp"
#include "app/shell/toasts.hpp"
#include "app/terminal/terminal.hpp"
#include "app/widgets/containers.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace game {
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
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app.foreground().run_ready();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    void notify_terminal() {
        term->update(app, [](terminal::Terminal&, ui::Context<terminal::Terminal>& cx) { cx.notify(); });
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
    fs::create_directories(env.bees_home() / "bin");
    // The process name stays the script's while it runs sleep as a child.
    nbtest::write_text(env.bees_home() / "bin" / "claude", "#!/bin/sh\nsleep 100\n");
    ::chmod((env.bees_home() / "bin" / "claude").c_str(), 0755);
    open("/bin/sh -i");
    ASSERT_FALSE(HasFatalFailure());
    term->update(app, [](terminal::Terminal& t, auto& cx) { t.write_to_pty("claude\r", cx); });
    ASSERT_TRUE(run_until([&] { return game.read(app).seen_cli() == "claude"; }));
    // Not hooked, and no bees in bin/ to name: the connect fails and leaves the settings alone.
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
    fs::create_directories(env.bees_home() / "bin");
    nbtest::write_text(env.bees_home() / "bin" / "claude", "#!/bin/sh\nsleep 100\n");
    ::chmod((env.bees_home() / "bin" / "claude").c_str(), 0755);
    nbtest::write_text(env.home() / ".claude" / "settings.json",
                       R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"bees hook --cli claude"}]}]}})");
    open("/bin/sh -i");
    ASSERT_FALSE(HasFatalFailure());
    term->update(app, [](terminal::Terminal& t, auto& cx) { t.write_to_pty("claude\r", cx); });
    ASSERT_TRUE(run_until([&] { return game.read(app).seen_cli() == "claude"; }));
    const auto& toasts = shell::toast_list(app).items;
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(*toasts[0].title, "Claude Code detected");
    EXPECT_EQ(*toasts[0].body, "Game View is tracking this terminal");
    EXPECT_EQ(*toasts[0].key, "cli-claude-" + std::to_string(term->id()));
    EXPECT_EQ(toasts[0].icon, std::optional<std::string>(std::string(widgets::icon_path(11))));
    notify_terminal();
    EXPECT_EQ(shell::toast_list(app).items.size(), 1u);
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
}  // namespace game
