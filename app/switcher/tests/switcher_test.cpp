// The terminal switcher and the root's keys in a headless window over a real workspace: real
// `state.json`, project folders and probe shells on real ptys; key presses, modifier releases,
// clicks and activation changes as the host reports them; the fade on the fake clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/shell/keys.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/switcher/root.hpp"
#include "app/switcher/switcher.hpp"
#include "app/terminal/terminal.hpp"
#include "app/workspace/workspace.hpp"
#include "base/clock.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace switcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using workspace::Workspace;

class SwitcherTest : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-switcher"};
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock, 2};
    std::unique_ptr<ui::Window> window;
    ui::Entity<Workspace> ws;
    std::vector<fs::path> folders;
    fs::path keys_file;

    void SetUp() override {
        ui::keymap(app).add(shell::default_keymap());
        for (const char* name : {"alpha", "beta"}) {
            folders.push_back(work / name);
            fs::create_directories(folders.back());
        }
        // A shell that keeps every byte it is sent, the way the terminal encoded the keys.
        keys_file = work / "keys";
        const fs::path probe = work / "probe";
        nbtest::write_text(probe, "#!/bin/sh\nstty raw -echo\nexec dd bs=1 status=none of=" + keys_file.string() + "\n");
        ::chmod(probe.c_str(), 0755);
        set_shell(probe.string());
    }
    void TearDown() override {
        window.reset();
        ws = {};
        shell::set_language(0);
        shell::set_reduced_motion(app, false);
    }
    void set_shell(const std::string& program) {
        std::optional<std::string> error;
        std::string_view key[] = {"terminal", "shell", "program"};
        shell::write_setting(error, key, base::Json(program), ui::Window::Appearance::Light, app);
        ASSERT_FALSE(error) << *error;
    }
    // One project per count, with that many terminals; `active` and its slot `slot` active.
    void open(std::vector<std::size_t> panes, std::size_t active = 0, std::size_t slot = 0) {
        shell::State s;
        for (std::size_t i = 0; i < panes.size(); ++i) {
            shell::ProjectState p;
            p.root = folders[i].string();
            for (std::size_t k = 0; k < panes[i]; ++k) p.panes.push_back("pane-" + std::to_string(i) + "-" + std::to_string(k));
            s.projects.push_back(std::move(p));
        }
        s.active = active;
        shell::save_state(s);
        ws = app.new_entity<Workspace>([](ui::Context<Workspace>& cx) { return Workspace(cx); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1200, 800}}, ui::AnyView(ws));
        ws.update(app, [&](Workspace& w, ui::Context<Workspace>& cx) { w.attach(*window, cx); });
        if (slot > 0) edit([&](Workspace& self, auto& cx) { workspace::select_terminal(self, active, slot, *window, cx); });
        frame();
        frame();
    }
    const Workspace& w() { return ws.read(app); }
    const SwitcherState& st() { return w().switcher_state; }
    const workspace::Project& project(std::size_t i) { return w().projects[i].read(app); }
    template <class F>
    void edit(F fn) {
        ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { fn(self, cx); });
    }
    void frame(int ms = 16) {
        clock.advance_ms(ms);
        window->draw();
        app.foreground().run_ready();
    }
    void press(const char* k) {
        window->key_down(*ui::Keystroke::parse(k));
        frame(0);
    }
    void hold(ui::Modifiers m) {
        window->modifiers_changed(m);
        frame(0);
    }
    // Project and slot of the active terminal.
    std::pair<std::size_t, std::size_t> active() { return {w().active, project(w().active).active_slot}; }
    bool in_switcher_context() {
        const auto c = window->context_stack();
        return std::ranges::find(c, "Switcher") != c.end();
    }
    template <class F>
    bool wait_until(F ok) {
        for (int i = 0; i < 1000; ++i) {
            app.foreground().run_ready();
            if (ok()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string keys_sent() { return fs::exists(keys_file) ? nbtest::read_text(keys_file) : std::string(); }
    // Every shell of the first project past its `stty` (which, while it runs, makes the terminal
    // busy and its close a question) and reading keys.
    bool shells_idle() {
        return wait_until([&] {
            for (const auto& slot : project(0).slots) {
                const int pid = slot.terminal.read(app).shell_pid();
                if (pid <= 0) return false;
                const auto comm = fs::path("/proc") / std::to_string(pid) / "comm";
                if (!fs::exists(comm) || nbtest::read_text(comm) != "dd\n") return false;
                if (terminal::foreground_job_name(slot.terminal.read(app))) return false;
            }
            return true;
        });
    }
};

using Place = std::pair<std::size_t, std::size_t>;
Place at(std::size_t project, std::size_t slot) { return {project, slot}; }

ui::Modifiers mods(bool alt, bool ctrl, bool shift = false) {
    ui::Modifiers m;
    m.alt = alt;
    m.control = ctrl;
    m.shift = shift;
    return m;
}

// The same steps opened with Alt+Tab and with the Linux Ctrl+Tab: each commits on the release of
// the modifier that opened it, and its hint names it.
struct Opener {
    const char* prefix;
    bool alt;
    const char* name;
};
class SwitcherSteps : public SwitcherTest, public ::testing::WithParamInterface<Opener> {
protected:
    std::string key(const char* rest) { return std::string(GetParam().prefix) + rest; }
    void step(const char* rest) { press(key(rest).c_str()); }
    ui::Modifiers held(bool shift = false) { return mods(GetParam().alt, !GetParam().alt, shift); }
};

TEST_P(SwitcherSteps, ThreeTerminalsWithTheSecondActive) {
    open({3}, 0, 1);
    ASSERT_EQ(active(), at(0, 1));
    EXPECT_FALSE(in_switcher_context());
    step("-tab");
    EXPECT_EQ(st().highlight, 2u);
    EXPECT_TRUE(in_switcher_context());
    EXPECT_NE(switcher_hint(st().held).find(std::string("release ") + GetParam().name + " to switch"), std::string::npos);
    step("-tab");
    EXPECT_EQ(st().highlight, 0u);
    step("-shift-tab");
    EXPECT_EQ(st().highlight, 2u);
    // Shift comes up first: still open, nothing chosen.
    hold(held());
    EXPECT_TRUE(switcher_open(st()));
    EXPECT_EQ(active(), at(0, 1));
    frame(200);  // fully shown
    hold({});
    EXPECT_EQ(active(), at(0, 2));
    EXPECT_FALSE(switcher_open(st()));
    EXPECT_FALSE(in_switcher_context());
    // A step during the closing fade reopens it from where the fade got to, counted from the
    // terminal just chosen.
    frame(35);
    const float now = switcher_progress(st(), app.now());
    EXPECT_GT(now, 0.f);
    step("-tab");
    EXPECT_EQ(st().highlight, 0u);
    EXPECT_TRUE(st().opening);
    EXPECT_FLOAT_EQ(st().base_progress, now);
    // Escape while open closes it and chooses nothing; while closing it is no longer bound.
    press(GetParam().alt ? "alt-escape" : "ctrl-escape");
    EXPECT_FALSE(switcher_open(st()));
    EXPECT_TRUE(st().highlight);
    hold({});
    EXPECT_EQ(active(), at(0, 2));
    EXPECT_EQ(ui::keymap(app).match(*ui::Keystroke::parse("escape"), window->context_stack()), nullptr);
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(st().highlight);
}

TEST_P(SwitcherSteps, OneTerminalAndNoProject) {
    open({});
    step("-tab");
    EXPECT_FALSE(st().highlight);
    EXPECT_FALSE(window->needs_frame());
    window.reset();
    ws = {};
    open({1});
    step("-tab");
    EXPECT_EQ(st().highlight, 0u);  // (0 + 1) mod 1
    hold({});
    EXPECT_EQ(active(), at(0, 0));
}

TEST_P(SwitcherSteps, AClickWithTheModifierHeldPicksAndTheReleaseChangesNothing) {
    open({3, 1}, 1, 0);
    step("-tab");
    EXPECT_EQ(st().highlight, 0u);  // after the last terminal comes the first
    frame();
    const auto row = window->element_bounds(ui::ElementId("switch", 2));
    ASSERT_TRUE(row);
    window->click(row->center(), ui::MouseButton::Left, held());
    frame(0);
    EXPECT_EQ(active(), at(0, 2));
    EXPECT_FALSE(switcher_open(st()));
    hold({});
    EXPECT_EQ(active(), at(0, 2));
}

TEST_P(SwitcherSteps, DeactivationAndClosedProjectsLeaveNothingDangling) {
    open({3, 1}, 0, 0);
    step("-shift-tab");
    EXPECT_EQ(st().highlight, 3u);  // back from the first: the last
    window->set_active(false);
    frame(0);
    EXPECT_FALSE(switcher_open(st()));
    hold({});
    EXPECT_EQ(active(), at(0, 0));
    window->set_active(true);
    // The highlighted terminal's project goes while it is shown: the position names none.
    step("-shift-tab");
    ASSERT_EQ(st().highlight, 3u);
    edit([&](Workspace& self, auto& cx) { workspace::remove_project(self, 1, *window, cx); });
    frame();
    ASSERT_EQ(w().projects.size(), 1u);
    EXPECT_FALSE(window->element_bounds(ui::ElementId("switch", 3)));
    hold({});
    EXPECT_EQ(active(), at(0, 0));
}

TEST_P(SwitcherSteps, AnEscapeBeforeTheSwitcherIsDrawnStillCancels) {
    open({3}, 0, 0);
    window->key_down(*ui::Keystroke::parse(key("-tab")));
    window->key_down(*ui::Keystroke::parse(key("-escape")));  // no frame in between
    EXPECT_FALSE(switcher_open(st()));
    hold({});
    EXPECT_EQ(active(), at(0, 0));
    EXPECT_EQ(keys_sent(), "");  // the terminal got neither
}

INSTANTIATE_TEST_SUITE_P(Openers, SwitcherSteps,
                         ::testing::Values(Opener{"alt", true, "Alt"}, Opener{"ctrl", false, "Ctrl"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwitcherTest, AStepWithoutAModifierSelectsAtOnce) {
    open({3}, 0, 0);
    window->dispatch_action(shell::actions::workspace::NextTerminal{});
    frame(0);
    EXPECT_EQ(active(), at(0, 1));
    EXPECT_FALSE(st().highlight);
    EXPECT_FALSE(in_switcher_context());
}

TEST_F(SwitcherTest, TheFadeRunsOnTheClockAndReducedMotionSkipsIt) {
    open({2});
    press("alt-tab");
    frame(70);
    EXPECT_NEAR(switcher_progress(st(), app.now()), 0.5f, 0.01f);
    EXPECT_TRUE(window->needs_frame());
    frame(100);
    frame();
    EXPECT_FALSE(window->needs_frame());  // fully shown: no more frames
    hold({});
    EXPECT_FLOAT_EQ(st().base_progress, 1.f);
    EXPECT_TRUE(window->needs_frame());
    for (int i = 0; i < 12; ++i) frame();
    EXPECT_FALSE(st().highlight);

    shell::set_reduced_motion(app, true);
    press("alt-tab");
    frame(0);
    EXPECT_FALSE(window->needs_frame());
    EXPECT_TRUE(window->element_bounds(ui::ElementId("switch", 0)));
    press("escape");
    EXPECT_FALSE(st().highlight);  // gone at the first render after closing began
}

TEST_F(SwitcherTest, TheHintFollowsTheLanguageAndTheOpeningModifier) {
    EXPECT_EQ(switcher_hint(HeldModifier::Alt), "Alt+Tab next · Alt+Shift+Tab back · release Alt to switch · Esc cancel");
    EXPECT_EQ(switcher_hint(HeldModifier::Ctrl), "Ctrl+Tab next · Ctrl+Shift+Tab back · release Ctrl to switch · Esc cancel");
    shell::set_language(2);
    EXPECT_TRUE(switcher_hint(HeldModifier::Alt).starts_with(shell::keystroke_label("alt-tab") + "で次へ"));
    EXPECT_EQ(switcher_hint(HeldModifier::Ctrl), "Ctrl+Tabで次へ · Ctrl+Shift+Tabで前へ · Ctrlを離して切り替え · Escでキャンセル");
    shell::set_language(1);
    EXPECT_EQ(switcher_hint(HeldModifier::Alt), "Alt+Tab 下一个 · Alt+Shift+Tab 上一个 · 松开 Alt 切换 · Esc 取消");
}

TEST_F(SwitcherTest, TheBodyLeavesEightPixelsFreeAtTheRightAndBottom) {
    open({1});
    for (int i = 0; i < 3; ++i) frame();
    // The card stands 12 px inside the floor, and the floor 8 px inside the window.
    const auto card = window->element_bounds(ui::ElementId("terminal-card"));
    ASSERT_TRUE(card);
    EXPECT_FLOAT_EQ(card->right(), 1200 - 8 - 12);
    EXPECT_FLOAT_EQ(card->bottom(), 800 - 8 - 12);
}

TEST_F(SwitcherTest, NoProjectLeavesTheWorkspaceKeysWithNothingToDo) {
    open({});
    for (const char* k : {"ctrl-t", "ctrl-w", "ctrl-f", "alt-tab", "ctrl-tab"}) press(k);
    EXPECT_TRUE(w().projects.empty());
    EXPECT_FALSE(st().highlight);
    EXPECT_FALSE(window->has_prompt());
}

TEST_F(SwitcherTest, OpeningTheLoginModalTwiceOnlyMovesTheFocusBack) {
    open({1});
    window->dispatch_action(shell::actions::workspace::OpenLogin{});
    const ui::Instant started = w().login_modal.tween.start;
    frame(50);
    window->blur();
    window->dispatch_action(shell::actions::workspace::OpenLogin{});
    EXPECT_EQ(w().login_modal.tween.start, started);
    EXPECT_TRUE(w().login_modal.focus.is_focused(*window));
}

// Inside a terminal the shell keeps Ctrl+W, T and P; the workspace takes Ctrl+Shift there.
TEST_F(SwitcherTest, TheShellInATerminalKeepsItsCtrlKeys) {
    open({2});
    ASSERT_TRUE(wait_until([&] { return fs::exists(keys_file); }));
    const auto& term = project(0).slots[0].terminal;
    ASSERT_TRUE(term.read(app).focus_handle().is_focused(*window));
    for (const char* k : {"ctrl-w", "ctrl-t", "ctrl-p"}) press(k);
    EXPECT_TRUE(wait_until([&] { return keys_sent() == "\x17\x14\x10"; })) << keys_sent().size();
    EXPECT_EQ(project(0).slots.size(), 2u);
    EXPECT_TRUE(term.read(app).focus_handle().is_focused(*window));
    press("ctrl-shift-t");
    EXPECT_EQ(project(0).slots.size(), 3u);
    frame();
    ASSERT_TRUE(shells_idle());
    press("ctrl-shift-w");  // the new one, idle: closed at once
    EXPECT_EQ(project(0).slots.size(), 2u);
    // The menu's Close Terminal with the terminal focused, and Ctrl+W with nothing focused.
    frame();
    window->dispatch_action(shell::actions::workspace::CloseTerminal{});
    EXPECT_EQ(project(0).slots.size(), 1u);
    frame();
    window->blur();
    press("ctrl-t");
    EXPECT_EQ(project(0).slots.size(), 2u);
    ASSERT_TRUE(shells_idle());
    window->blur();
    press("ctrl-w");
    EXPECT_EQ(project(0).slots.size(), 1u);
}

class QuitTest : public SwitcherTest {
protected:
    bool quit = false;
    ui::Subscription on_quit;
    void start() {
        set_shell("/bin/bash --norc --noprofile");
        open({2});
        on_quit = app.on_quit([this](ui::App&) { quit = true; });
    }
    void run_sleep(std::size_t slot = 1) {
        project(0).slots[slot].terminal.update(app, [](terminal::Terminal& t, ui::Context<terminal::Terminal>& cx) {
            t.write_to_pty("sleep 60\n", cx);
        });
        ASSERT_TRUE(wait_until([&] { return terminal::foreground_job_name(project(0).slots[slot].terminal.read(app)).has_value(); }));
    }
};

TEST_F(QuitTest, QuitAsksWhileAProgramRunsAndCancelKeepsEverything) {
    start();
    run_sleep();
    press("ctrl-shift-q");  // in the focused terminal
    ASSERT_TRUE(window->has_prompt());
    EXPECT_EQ(window->open_prompt()->title, "Quit NuvrinCode?");
    EXPECT_EQ(window->open_prompt()->detail, "The program running in a terminal will be stopped.");
    EXPECT_EQ(window->open_prompt()->buttons, (std::vector<std::string>{"Quit", "Cancel"}));
    press("left");  // to Quit, and Escape still cancels
    press("escape");
    EXPECT_FALSE(window->has_prompt());
    EXPECT_FALSE(quit);
    EXPECT_EQ(project(0).slots.size(), 2u);
    // The window manager's close button: the same question, naming how many are busy, and the
    // window stays meanwhile.
    run_sleep(0);
    EXPECT_FALSE(window->request_close());
    ASSERT_TRUE(window->has_prompt());
    EXPECT_EQ(window->open_prompt()->detail, "Programs running in 2 terminals will be stopped.");
    press("tab");  // from Cancel to Quit
    EXPECT_TRUE(window->has_prompt());
    press("enter");
    EXPECT_TRUE(quit);
}

TEST_F(QuitTest, IdleShellsQuitAtOnce) {
    start();
    EXPECT_TRUE(window->request_close());
    EXPECT_FALSE(window->has_prompt());
    window->blur();
    press("ctrl-q");
    EXPECT_TRUE(quit);
    EXPECT_FALSE(window->has_prompt());
}

TEST_F(QuitTest, CtrlShiftWInATerminalClosesThroughTheQuestion) {
    start();
    run_sleep();
    edit([&](Workspace& self, auto& cx) { workspace::select_terminal(self, 0, 1, *window, cx); });
    frame();
    frame();
    press("ctrl-w");  // the shell's
    EXPECT_FALSE(window->has_prompt());
    press("ctrl-shift-w");
    ASSERT_TRUE(window->has_prompt());
    window->answer_prompt(0);
    frame();
    EXPECT_EQ(project(0).slots.size(), 1u);
}

}  // namespace
}  // namespace switcher
