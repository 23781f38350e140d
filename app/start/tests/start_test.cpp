/*
 * Tests the launch from its separate decisions (language, window size, user name, environment) up
 * to whole runs of start_app. The whole runs use a FakeDesktop, whose callbacks stand in for the
 * real desktop and record what the program asks of it, with real ui::Window objects behind them.
 * Checks that depend on values computed once per process, or on stderr, run in a forked child.
 * Preferences reach start_app through the saved state, as they do in the program.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/start/start.hpp"
#include "app/shell/motion.hpp"
#include "app/workspace/workspace.hpp"
#include "app/shell/state.hpp"
#include "app/shell/toasts.hpp"
#include "app/shell/texts.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "platform/system.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/overlay/image.hpp"

namespace shell {
namespace {
namespace fs = std::filesystem;

TEST(Launch, SystemLanguagesTakeTheFirstNameThatMatches) {
    using List = std::vector<std::string>;
    // The index is 0 for English, 1 for Chinese and 2 for Japanese. In the second case "fr-FR"
    // matches nothing, so "ja-JP" gives 2; in the third "en-GB" matches first, so "zh-CN" is not
    // reached. Letter case and the separator do not matter, and a list without a match gives 0.
    const std::pair<List, std::uint8_t> cases[] = {
        {{}, 0},
        {{"fr-FR", "ja-JP"}, 2},
        {{"en-GB", "zh-CN"}, 0},
        {{"zh-TW"}, 1},
        {{"pt-BR"}, 0},
        {{"C"}, 0},
        {{"ZH_cn.UTF-8"}, 1},
        {{"de", "JA"}, 2},
    };
    for (const auto& [names, index] : cases) EXPECT_EQ(system_language(names), index) << (names.empty() ? "" : names[0]);
    const List japanese{"ja_JP.UTF-8"};
    // A stored name wins over the system only when it is exactly one of the three. "zh-CN" is a
    // good system name but not a stored one, so with an empty system list it ends at 0.
    EXPECT_EQ(choose_language(std::string("zh-Hans"), japanese), 1);
    EXPECT_EQ(choose_language(std::string("en"), japanese), 0);
    EXPECT_EQ(choose_language(std::string("ja"), {}), 2);
    EXPECT_EQ(choose_language(std::string("EN"), japanese), 2);  // other letter case: the system decides
    EXPECT_EQ(choose_language(std::string("zh-CN"), {}), 0);
    EXPECT_EQ(choose_language(std::nullopt, japanese), 2);
}

TEST(Launch, PreferredLanguagesComeFromTheLocaleVariables) {
    // LANGUAGE is split at colons and its empty middle entry dropped. The empty LC_MESSAGES counts
    // as unset, so LANG supplies the last name.
    nbtest::ScopedEnv language("LANGUAGE", "fr::ja_JP");
    nbtest::ScopedEnv all("LC_ALL", std::nullopt);
    nbtest::ScopedEnv messages("LC_MESSAGES", "");
    nbtest::ScopedEnv lang("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(platform::preferred_ui_languages(), (std::vector<std::string>{"fr", "ja_JP", "zh_CN.UTF-8"}));
    nbtest::ScopedEnv none("LANGUAGE", std::nullopt);
    // LC_ALL hides LANG, which still holds "zh_CN.UTF-8" here; otherwise the list would have a
    // second name and the language would be 1.
    nbtest::ScopedEnv c("LC_ALL", "C");
    EXPECT_EQ(platform::preferred_ui_languages(), (std::vector<std::string>{"C"}));
    EXPECT_EQ(system_language(platform::preferred_ui_languages()), 0);
}

TEST(Launch, TheWindowIsSixtyBySeventyTwoPercentWithinItsLimits) {
    const ui::Size full_hd = main_window_size(ui::Size{1920, 1080});
    // 1920 × 0.60 = 1152 and 1080 × 0.72 = 777.6, both under the limits. A 3840 × 2160 display
    // would give 2304 × 1555.2, which is cut to 2200 × 1300.
    EXPECT_FLOAT_EQ(full_hd.width, 1152);
    EXPECT_FLOAT_EQ(full_hd.height, 777.6f);
    EXPECT_EQ(main_window_size(ui::Size{3840, 2160}), (ui::Size{2200, 1300}));
    // An unknown display and one of size zero both get the upper limits, not an empty window.
    EXPECT_EQ(main_window_size(std::nullopt), (ui::Size{2200, 1300}));
    EXPECT_EQ(main_window_size(ui::Size{0, 0}), (ui::Size{2200, 1300}));
}

// Runs `fn` in a child with `env` set, and gives what it wrote.
template <class F>
std::string in_child(const std::vector<std::pair<const char*, const char*>>& env, F fn, bool capture_stderr = false) {
    // A fork gives each call its own copy of the process, so variables set and values cached in
    // the child leave the parent and the next case untouched. The child does inherit what the
    // parent has already cached, so `fn` should not have run in the parent before.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        for (const auto& [k, v] : env) {
            if (v) ::setenv(k, v, 1);
            else ::unsetenv(k);
        }
        // With stderr captured the pipe carries what `fn` prints there, and its return value is
        // not sent.
        if (capture_stderr) ::dup2(fds[1], 2);
        const std::string out = fn();
        // A failed write ends in status 2, which the parent's check turns into a test failure.
        // Leaving by _exit skips the exit handlers and stream buffers copied from the parent,
        // which would otherwise run twice.
        if (!capture_stderr && ::write(fds[1], out.data(), out.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    // Reading ends when no write end is left open, which is why the parent closed its own first.
    // It comes before waitpid because a child with more output than the pipe holds would block in
    // write while the parent waited for it.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

TEST(Launch, LocalUserNameReadsUserThenUsernameOnce) {
    auto name = [] {
        const auto& n = local_user_name();
        ::setenv("USER", "changed", 1);  // computed once: later changes are not seen
        // The brackets make kept spaces visible. A name read again after the setenv would show as
        // "[changed]" or get a trailing "!", and neither is expected below.
        return n ? "[" + *n + "]" + (local_user_name() == n ? "" : "!") : std::string("none");
    };
    struct Case {
        const char* user;
        const char* username;
        const char* expected;
    };
    // A USER of blanks gives "none" and does not fall back to USERNAME, while an unset one or one
    // that is not valid UTF-8 does. Spaces around a name are kept.
    const Case cases[] = {
        {"ada", "bob", "[ada]"},
        {nullptr, "bob", "[bob]"},
        {"   ", "bob", "none"},
        {" ada ", nullptr, "[ ada ]"},
        {"\xff\xfe", "bob", "[bob]"},
        {nullptr, nullptr, "none"},
        {"", nullptr, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(in_child({{"USER", c.user}, {"USERNAME", c.username}}, name), c.expected) << (c.user ? c.user : "-");
}

TEST(Launch, AMissingBeesIsReportedAndStartUpGoesOn) {
    nbtest::TempEnv env;
    // The empty string returned is not sent, as the captured stderr is the result. A zero exit
    // status, checked in in_child, shows that the missing program does not end the process.
    const std::string err = in_child({}, [] { refresh_bees_copy(); return std::string(); }, true);
    // With a real `bees` beside the test binary nothing is missing, so there is no message to
    // compare.
    if (fs::exists(platform::self_exe()->parent_path() / "bees")) GTEST_SKIP() << "a bees lies beside the tests";
    EXPECT_EQ(err, "nuvrin-bees: no `bees` next to " + platform::self_exe()->string() + "; build the whole workspace\n");
    EXPECT_FALSE(fs::exists(env.bees_home() / "bin" / "bees"));
}

TEST(Launch, TerminalEnvironmentIsSetForChildren) {
    nbtest::ScopedEnv term("TERM", "dumb");
    set_terminal_environment();
    EXPECT_STREQ(std::getenv("TERM"), "xterm-256color");
    EXPECT_STREQ(std::getenv("COLORTERM"), "truecolor");
}

// The callbacks hold `this`, so the object must stay in place while the app may call them. Declare
// it after its App: the window it owns is then destroyed while that App still exists.
struct FakeDesktop {
    std::vector<std::string> opened;
    std::optional<bool> animations = true;
    std::vector<std::string> languages{"en_US.UTF-8"};
    std::unique_ptr<ui::Window> window;
    MainWindowOptions options;
    int raised = 0;
    bool refuse = false;

    ShellHost host(ui::App& app) {
        ShellHost h;
        h.animations_enabled = [this] { return animations; };
        h.preferred_languages = [this] { return languages; };
        h.primary_display = [] { return std::optional<ui::Size>(ui::Size{1920, 1080}); };
        h.open_url = [this](const std::string& u) { opened.push_back(u); };
        h.open_window = [this, &app](ui::AnyView root, const MainWindowOptions& o) -> ui::Window* {
            // Refusing leaves `window` empty and gives start_app the null it reports as an error.
            if (refuse) return nullptr;
            options = o;
            window = std::make_unique<ui::Window>(app, ui::WindowOptions{o.size, 1, o.title}, std::move(root));
            return window.get();
        };
        h.bring_to_front = [this](ui::Window&) { ++raised; };
        return h;
    }
};

struct StartApp : ::testing::Test {
    nbtest::TempEnv env;
    // Both variables are removed so that the shell running the tests cannot change how windows are
    // raised or coloured.
    nbtest::ScopedEnv quiet{"BEES_QUIET_LAUNCH", std::nullopt};
    nbtest::ScopedEnv appearance{"BEES_APPEARANCE", std::nullopt};
    base::FakeClock clock;
    ui::App app{clock, 1};
    FakeDesktop desktop;
    // The language belongs to the process, not to the App, so it would carry over into the next
    // test.
    void TearDown() override { set_language(0); }
    void write_prefs(const Prefs& p) {
        // Starts from a default State, so anything saved besides the preferences is overwritten.
        State s;
        s.prefs = p;
        save_state(s);
    }
};

TEST_F(StartApp, OpensTheWindowWithKeysMenusAndTheWorkspace) {
    ASSERT_TRUE(start_app(app, desktop.host(app)));
    ASSERT_TRUE(desktop.window);
    EXPECT_EQ(desktop.options.title, "NuvrinCode");
    EXPECT_FLOAT_EQ(desktop.options.size.width, 1152);
    EXPECT_FLOAT_EQ(desktop.options.size.height, 777.6f);
    EXPECT_EQ(desktop.options.inactive_frame_interval, ui::Duration(33'333'000));
    EXPECT_EQ(desktop.raised, 1);
    EXPECT_EQ(ui::keymap(app).bindings().size(), 49u + 7u);  // the rows and the terminal's own Ctrl keys
    EXPECT_TRUE(ui::action_registry(app).contains("file_tree::Delete"));
    EXPECT_EQ(installed_menus(app).size(), 3u);
    EXPECT_FALSE(reduced_motion(app));

    ui::Window& w = *desktop.window;
    w.draw();
    auto root = w.root_view().entity().downcast<workspace::Workspace>();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->read(app).menu_bar.read(app).menus()[1].title, "File");

    // DevToasts has a handler; Ctrl+Q quits.
    EXPECT_TRUE(app.dispatch_action("bees::DevToasts"));
    EXPECT_FALSE(app.quitting());
    // Goes the whole way from key to effect: the keymap turns the stroke into the Quit action,
    // whose handler from start_app calls quit.
    w.key_down(*ui::Keystroke::parse("ctrl-q"));
    EXPECT_TRUE(app.quitting());
}

TEST_F(StartApp, InstallsThePictureFetcherOnAnAppWithTheProgramsAssets) {
    // The fixture's App is made without the program's assets, so this test needs its own. The
    // count below has to follow whenever an asset is added or removed.
    ui::App program(clock, 1, program_assets());
    FakeDesktop d;
    EXPECT_FALSE(ui::has_http_client(program));
    ASSERT_TRUE(start_app(program, d.host(program)));
    EXPECT_TRUE(ui::has_http_client(program));
    EXPECT_EQ(program.list_assets("").size(), 303u);
    EXPECT_TRUE(program.load_asset("icons/folder.svg"));
    EXPECT_FALSE(program.load_asset("/icons/folder.svg"));
}

TEST_F(StartApp, DevToastsDrawThreeCardsAtTheLowerRight) {
    ASSERT_TRUE(start_app(app, desktop.host(app)));
    ui::Window& w = *desktop.window;
    w.draw();
    ASSERT_TRUE(app.dispatch_action("bees::DevToasts"));
    // The second dispatch replaces the first round's toasts: three remain, not six.
    ASSERT_TRUE(app.dispatch_action("bees::DevToasts"));
    EXPECT_EQ(toast_list(app).items.size(), 3u);
    w.draw();
    std::vector<ui::Bounds> cards;
    for (const ui::Quad* q : w.scene().all<ui::Quad>())
        if (q->fill.kind == ui::Fill::Kind::Linear && q->border_widths.top == 2) cards.push_back(q->bounds);
    ASSERT_EQ(cards.size(), 3u);
    for (const auto& c : cards) EXPECT_GT(c.origin.x, w.viewport_size().width / 2);
}

TEST_F(StartApp, ClosingTheLastWindowQuits) {
    ASSERT_TRUE(start_app(app, desktop.host(app)));
    // The second window shows the same root view. Closing the first must not quit while this one
    // is open.
    auto second = std::make_unique<ui::Window>(app, ui::WindowOptions{{10, 10}}, desktop.window->root_view());
    desktop.window.reset();
    EXPECT_FALSE(app.quitting());
    second.reset();
    EXPECT_TRUE(app.quitting());
}

TEST_F(StartApp, ThePreferredLanguageWinsOverTheSystemsAndFixesTheMenus) {
    struct Case {
        std::optional<std::string> lang;
        std::vector<std::string> system;
        const char* file;
    };
    const Case cases[] = {
        {"zh-Hans", {"ja_JP.UTF-8"}, "文件"},
        {std::nullopt, {"ja_JP.UTF-8"}, "ファイル"},
        {"EN", {"ja_JP.UTF-8"}, "ファイル"},
        {"en", {"zh_CN.UTF-8"}, "File"},
    };
    // Each case gets its own App, since start_app runs once per App and reads the preferences only
    // then.
    for (const Case& c : cases) {
        ui::App fresh{clock, 1};
        FakeDesktop d;
        d.languages = c.system;
        Prefs p;
        p.lang = c.lang;
        write_prefs(p);
        ASSERT_TRUE(start_app(fresh, d.host(fresh)));
        EXPECT_EQ(installed_menus(fresh)[1].title, c.file);
        set_language(0);  // a later language change leaves the launch menus alone
        EXPECT_EQ(installed_menus(fresh)[1].title, c.file);
    }
}

TEST_F(StartApp, ReducedMotionFromThePreferenceOrTheDesktop) {
    struct Case {
        bool preference;
        std::optional<bool> animations;
        bool reduced;
    };
    // A desktop that cannot tell (nullopt) counts as animated, so motion stays. In the last case
    // the preference wins although the desktop animates.
    const Case cases[] = {{false, true, false}, {false, false, true}, {false, std::nullopt, false}, {true, true, true}};
    for (const Case& c : cases) {
        ui::App fresh{clock, 1};
        FakeDesktop d;
        d.animations = c.animations;
        Prefs p;
        p.reduce_motion = c.preference;
        write_prefs(p);
        ASSERT_TRUE(start_app(fresh, d.host(fresh)));
        EXPECT_EQ(reduced_motion(fresh), c.reduced);
    }
}

TEST_F(StartApp, QuietLaunchesStayBehindAndAWindowThatCannotOpenStopsStartUp) {
    {
        // The empty value still counts as set, so the window opens without being raised.
        nbtest::ScopedEnv q("BEES_QUIET_LAUNCH", "");
        ASSERT_TRUE(start_app(app, desktop.host(app)));
        EXPECT_EQ(desktop.raised, 0);
    }
    ui::App other{clock, 1};
    FakeDesktop refusing;
    refusing.refuse = true;
    auto r = start_app(other, refusing.host(other));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "cannot open the window");
}

TEST_F(StartApp, LinksOpenOnlyOverHttps) {
    ASSERT_TRUE(start_app(app, desktop.host(app)));
    const std::optional<std::string> urls[] = {"https://x.dev/a", "http://x.dev", "HTTPS://x.dev", "https:/", std::nullopt,
                                               "https://"};
    for (const auto& u : urls) open_https_link(u, app);
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://x.dev/a", "https://"}));
}

TEST_F(StartApp, TheReducedMotionSwitchStoresThePreferenceAndDecidesAgain) {
    ASSERT_TRUE(start_app(app, desktop.host(app)));
    desktop.animations = false;  // the desktop's animations are off
    // Switching the preference off hands the decision back to the desktop, whose animations are
    // off, so motion stays reduced while the stored preference is false.
    reduce_motion_switch(app, false);
    EXPECT_TRUE(reduced_motion(app));
    EXPECT_FALSE(load_state().prefs.reduce_motion);
    desktop.animations = true;
    reduce_motion_switch(app, true);
    EXPECT_TRUE(reduced_motion(app));
    EXPECT_TRUE(load_state().prefs.reduce_motion);
    reduce_motion_switch(app, false);
    EXPECT_FALSE(reduced_motion(app));
}

TEST_F(StartApp, TheRootFollowsTheWindowsAppearance) {
    ASSERT_TRUE(start_app(app, desktop.host(app)));
    ui::Window& w = *desktop.window;
    w.draw();
    auto floor_color = [&] {
        // Returns at the first quad, which is the one painted lowest, so it sees the window's
        // background; an empty scene gives a default colour.
        for (const ui::Quad* q : w.scene().all<ui::Quad>()) return q->fill.color;
        return ui::Hsla{};
    };
    const ui::Hsla light = floor_color();
    const auto renders = w.render_count(w.root_view().id());
    w.set_appearance(ui::Window::Appearance::Dark);
    w.draw();
    EXPECT_NE(floor_color(), light);
    // A higher count shows that the root was rendered again and did not reuse its last drawing
    // with old colours.
    EXPECT_GT(w.render_count(w.root_view().id()), renders);
    w.set_appearance(ui::Window::Appearance::Light);
    w.draw();
    EXPECT_EQ(floor_color(), light);
}

}  // namespace
}  // namespace shell
