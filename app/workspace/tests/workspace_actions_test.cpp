// The workspace's renames, folder prompt, sound and Ranks hand-outs, the login modal on sign-in, and the
// question before closing running work: real state files, project folders and shells on real
// ptys in a headless window.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/paths.hpp"
#include "platform/system.hpp"
#include "sound/engine.hpp"
#include "ui/app/folder_prompt.hpp"

namespace workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Tab;

class WorkspaceActions : public testing::WorkspaceFixture {
protected:
    WorkspaceActions() : WorkspaceFixture({.temp_name = "nb-workspace-actions"}) {}
    void save_projects(std::size_t n, std::uint64_t active = 0) {
        shell::State s = folder_projects(n);
        s.active = active;
        shell::save_state(s);
    }
    const Project& project(std::size_t i) { return w().projects[i].read(app); }
    const terminal::Terminal& term(std::size_t p, std::size_t s) { return project(p).slots[s].terminal.read(app); }
    void type(std::size_t p, std::size_t s, std::string text) {
        project(p).slots[s].terminal.update(app, [&](terminal::Terminal& t, ui::Context<terminal::Terminal>& cx) {
            t.write_to_pty(std::move(text), cx);
        });
    }
    void finish(const ui::Entity<Field>& field, std::optional<std::string> text) {
        field.update(app, [&](Field& f, ui::Context<Field>& fcx) {
            if (text) f.text = *text;
            f.finish_field(text.has_value(), fcx);
        });
        app.foreground().run_ready();
    }
};

bool alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0 && fs::exists("/proc/" + std::to_string(pid)); }

// The shell's children, from /proc.
bool has_child_named(int pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    while (in >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string c;
        std::getline(comm, c);
        if (c == name) return true;
    }
    return false;
}

TEST_F(WorkspaceActions, ClosingRunningWorkAsksFirst) {
    set_shell("/bin/bash --norc --noprofile");
    save_projects(2);
    open();
    edit([&](Workspace& self, auto& cx) { add_terminal(self, *window, cx); });
    edit([&](Workspace& self, auto& cx) { add_terminal(self, *window, cx); });
    app.foreground().run_ready();
    ASSERT_EQ(project(0).slots.size(), 3u);

    // An idle shell closes at once.
    edit([&](Workspace& self, auto& cx) { close_slot_terminal(self, 0, 2, *window, cx); });
    EXPECT_FALSE(window->has_prompt());
    ASSERT_EQ(project(0).slots.size(), 2u);

    // A program in the foreground: Cancel keeps the terminal, Close ends it; both from the
    // keyboard (Enter on the default, Cancel; Shift+Tab to Close and Space).
    type(0, 1, "sleep 60\r");
    ASSERT_TRUE(wait_until([&] { return terminal::foreground_job_name(term(0, 1)) == "sleep"; }));
    const int shell_pid = term(0, 1).shell_pid();
    edit([&](Workspace& self, auto& cx) { close_slot_terminal(self, 0, 1, *window, cx); });
    ASSERT_TRUE(window->has_prompt());
    window->key_down(*ui::Keystroke::parse("enter"));
    app.foreground().run_ready();
    EXPECT_FALSE(window->has_prompt());
    EXPECT_EQ(project(0).slots.size(), 2u);
    edit([&](Workspace& self, auto& cx) { close_slot_terminal(self, 0, 1, *window, cx); });
    ASSERT_TRUE(window->has_prompt());
    window->key_down(*ui::Keystroke::parse("shift-tab"));
    window->key_down(*ui::Keystroke::parse("space"));
    app.foreground().run_ready();
    EXPECT_EQ(project(0).slots.size(), 1u);
    EXPECT_TRUE(wait_until([&] { return !alive(shell_pid); }));

    // A background job does not ask.
    type(0, 0, "sleep 60 &\r");
    const int pid0 = term(0, 0).shell_pid();
    ASSERT_TRUE(wait_until([&] { return has_child_named(pid0, "sleep"); }));
    ASSERT_TRUE(wait_until([&] { return !terminal::foreground_job_name(term(0, 0)); }));
    edit([&](Workspace& self, auto& cx) { close_slot_terminal(self, 0, 0, *window, cx); });
    EXPECT_FALSE(window->has_prompt());

    // A project with a program running in one of its terminals asks with its name.
    type(1, 0, "sleep 60\r");
    ASSERT_TRUE(wait_until([&] { return terminal::foreground_job_name(term(1, 0)).has_value(); }));
    const int pid1 = term(1, 0).shell_pid();
    edit([&](Workspace& self, auto& cx) { remove_project(self, 1, *window, cx); });
    ASSERT_TRUE(window->has_prompt());
    window->answer_prompt(1);
    EXPECT_EQ(w().projects.size(), 2u);
    edit([&](Workspace& self, auto& cx) { remove_project(self, 1, *window, cx); });
    window->answer_prompt(0);
    app.foreground().run_ready();
    EXPECT_EQ(w().projects.size(), 1u);
    EXPECT_EQ(saved()->projects.size(), 1u);
    // The removed project's shell is hung up.
    EXPECT_TRUE(wait_until([&] { return !alive(pid1); }));
}

TEST_F(WorkspaceActions, TheQuestionsTexts) {
    set_shell("/bin/bash --norc --noprofile");
    save_projects(1);
    open();
    type(0, 0, "sleep 60\r");
    // Between the fork and the exec the job is still named bash.
    ASSERT_TRUE(wait_until([&] { return terminal::foreground_job_name(term(0, 0)) == "sleep"; }));
    shell::set_language(2);
    edit([&](Workspace& self, auto& cx) { close_active_terminal(self, *window, cx); });
    ASSERT_TRUE(window->has_prompt());
    // Escape picks the last button: Cancel.
    window->key_down(*ui::Keystroke::parse("escape"));
    app.foreground().run_ready();
    EXPECT_FALSE(window->has_prompt());
    EXPECT_EQ(project(0).slots.size(), 1u);
    edit([&](Workspace& self, auto& cx) { close_active_terminal(self, *window, cx); });
    const ui::Window::Prompt* q = window->open_prompt();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->title, "このターミナルを閉じますか？");
    EXPECT_EQ(q->detail, "sleep はまだ実行中です。");
    EXPECT_EQ(q->buttons, (std::vector<std::string>{"閉じる", "キャンセル"}));
    shell::set_language(0);
    window->answer_prompt(1);
    edit([&](Workspace& self, auto& cx) { remove_project(self, 0, *window, cx); });
    q = window->open_prompt();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->title, "Close project alpha?");
    EXPECT_EQ(q->detail, "A program is still running in one of its terminals.");
    EXPECT_EQ(q->buttons, (std::vector<std::string>{"Close", "Cancel"}));
    window->answer_prompt(1);
    // Two busy: the count is named.
    edit([&](Workspace& self, auto& cx) { add_terminal(self, *window, cx); });
    app.foreground().run_ready();
    ASSERT_EQ(project(0).slots.size(), 2u);
    type(0, 1, "sleep 60\r");
    ASSERT_TRUE(wait_until([&] { return terminal::foreground_job_name(term(0, 1)) == "sleep"; }));
    edit([&](Workspace& self, auto& cx) { remove_project(self, 0, *window, cx); });
    q = window->open_prompt();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->detail, "Programs are still running in 2 of its terminals.");
    window->answer_prompt(1);
    EXPECT_EQ(w().projects.size(), 1u);
}

TEST_F(WorkspaceActions, RenamingATerminal) {
    save_projects(2);
    open();
    auto start = [&](std::size_t p, std::size_t s) {
        edit([&](Workspace& self, auto& cx) { start_rename(self, p, s, false, *window, cx); });
        return w().rename ? w().rename->field : ui::Entity<Field>{};
    };
    auto name = [&]() { return project(0).slots[0].custom_name; };
    const std::string title = terminal::terminal_title(project(0).slots[0], 0, app);

    // The unchanged title (spaces around it too) of a nameless terminal stores nothing.
    auto f = start(0, 0);
    ASSERT_TRUE(w().rename);
    EXPECT_EQ(w().rename->label, title);
    EXPECT_EQ(f.read(app).text, title);
    EXPECT_TRUE(f.read(app).focus.is_focused(*window));
    fs::remove(hive::state_path());
    finish(f, "  " + title + " ");
    EXPECT_FALSE(w().rename);
    EXPECT_FALSE(name());
    EXPECT_FALSE(fs::exists(hive::state_path()));
    // The keyboard goes back to the active terminal.
    EXPECT_TRUE(term(0, 0).focus_handle().is_focused(*window));

    // A commit names it and is saved; a cancel changes nothing.
    finish(start(0, 0), "build");
    EXPECT_EQ(name(), "build");
    EXPECT_EQ(saved()->projects[0].names.at(project(0).slots[0].hive_name), "build");
    finish(start(0, 0), std::nullopt);
    EXPECT_EQ(name(), "build");
    // An empty text clears the name, even when it is the title the field showed.
    finish(start(0, 0), "");
    EXPECT_FALSE(name());

    // A second rename drops the first: its late commit changes nothing.
    auto first = start(0, 0);
    auto second = start(1, 0);
    ASSERT_TRUE(w().rename);
    EXPECT_EQ(w().rename->field.id(), second.id());
    finish(first, "late");
    EXPECT_FALSE(name());
    ASSERT_TRUE(w().rename);
    finish(second, "other");
    EXPECT_EQ(project(1).slots[0].custom_name, "other");
    // Out of range starts nothing.
    start(5, 0);
    start(0, 3);
    EXPECT_FALSE(w().rename);
    // Removing the project takes its rename along.
    start(1, 0);
    edit([&](Workspace& self, auto& cx) { remove_project(self, 1, *window, cx); });
    EXPECT_FALSE(w().rename);
}

TEST_F(WorkspaceActions, TheFolderPromptOpensTheFirstChoice) {
    save_projects(1);
    std::vector<ui::FolderPrompt> asked;
    std::function<void(ui::FolderAnswer)> pending;
    ui::set_folder_chooser(app, [&](ui::FolderPrompt p, std::function<void(ui::FolderAnswer)> done) {
        asked.push_back(std::move(p));
        pending = std::move(done);
    });
    open();
    auto ask = [&] {
        edit([&](Workspace& self, auto& cx) { prompt_open_project(self, *window, cx); });
        ASSERT_TRUE(pending);
    };
    shell::set_language(1);
    ask();
    EXPECT_EQ(asked.back().title, "打开项目");
    shell::set_language(0);
    // Several folders: the first opens, active; the file is written.
    pending(std::vector<std::string>{folders[1].string(), folders[2].string()});
    ASSERT_EQ(w().projects.size(), 2u);
    EXPECT_EQ(w().active, 1u);
    EXPECT_EQ(saved()->projects.size(), 2u);
    // It opens beside the last project opened.
    ask();
    EXPECT_EQ(asked.back().title, "Open Project");
    EXPECT_EQ(asked.back().start_dir, folders[1].parent_path().string());
    // Cancelled: nothing happens. Failed: nothing opens, and a toast says why.
    fs::remove(hive::state_path());
    pending(std::vector<std::string>{});
    EXPECT_TRUE(shell::toast_list(app).items.empty());
    ask();
    pending(std::unexpected(base::Error("kdialog failed (exit code: 2)")));
    EXPECT_EQ(w().projects.size(), 2u);
    EXPECT_FALSE(fs::exists(hive::state_path()));
    ASSERT_EQ(shell::toast_list(app).items.size(), 1u);
    EXPECT_EQ(*shell::toast_list(app).items[0].title, "Cannot open the folder chooser");
    EXPECT_EQ(*shell::toast_list(app).items[0].body, "kdialog failed (exit code: 2)");
    EXPECT_EQ(shell::toast_list(app).items[0].kind, shell::ToastKind::Error);
    // Already open (with a trailing "/"): only activated.
    ask();
    pending(std::vector<std::string>{folders[0].string() + "/"});
    EXPECT_EQ(w().projects.size(), 2u);
    EXPECT_EQ(w().active, 0u);
    // The window gone before the answer: the path is dropped.
    ask();
    window.reset();
    pending(std::vector<std::string>{folders[2].string()});
    EXPECT_EQ(w().projects.size(), 2u);
}

TEST_F(WorkspaceActions, WithoutAChooserNothingOpensAndAToastSaysSo) {
    open();
    edit([&](Workspace& self, auto& cx) { prompt_open_project(self, *window, cx); });
    app.foreground().run_until_idle();
    EXPECT_TRUE(w().projects.empty());
    ASSERT_EQ(shell::toast_list(app).items.size(), 1u);
    EXPECT_EQ(shell::toast_list(app).items[0].kind, shell::ToastKind::Error);
    EXPECT_FALSE(shell::toast_list(app).items[0].body->empty());
}

TEST_F(WorkspaceActions, WithoutProjectsTheChooserOpensInTheHomeFolder) {
    std::vector<ui::FolderPrompt> asked;
    ui::set_folder_chooser(app, [&](ui::FolderPrompt p, std::function<void(ui::FolderAnswer)>) { asked.push_back(std::move(p)); });
    open();
    edit([&](Workspace& self, auto& cx) { prompt_open_project(self, *window, cx); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(fs::path(asked[0].start_dir), platform::home_dir());
}

TEST_F(WorkspaceActions, AMentionWithTheCardFoldedNamesItsTerminal) {
    save_projects(1);
    open();
    auto mention = [&](std::string text) {
        project(0).reader.update(app, [&](reader::FileReader&, ui::Context<reader::FileReader>& rcx) {
            rcx.emit(reader::ReaderEvent{reader::ReaderEvent::Mention{std::move(text)}});
        });
        app.foreground().run_ready();
    };
    auto toasts = [&] {
        std::vector<std::string> out;
        for (const auto& t : shell::toast_list(app).items) out.push_back(*t.title);
        return out;
    };
    // With the card shown the text is in sight: no toast.
    mention("src/a.rs");
    EXPECT_TRUE(toasts().empty());
    edit([&](Workspace& self, auto& cx) { toggle_card(self, *window, cx); });
    ASSERT_FALSE(w().card_shown);
    // A refused text (a control character) types nothing and says nothing.
    mention("x\ry");
    EXPECT_TRUE(toasts().empty());
    mention("src/a.rs");
    const std::string title = terminal::terminal_title(project(0).slots[0], 0, app);
    EXPECT_EQ(toasts(), (std::vector<std::string>{"Typed into \"" + title + "\""}));
}

TEST_F(WorkspaceActions, SoundAndRanksFollowThePage) {
    struct Step {
        Tab tab;
        bool maximized;
        sound::Scene scene;
        bool ranks_live;
    };
    const Step steps[] = {
        {Tab::Files, false, sound::Scene::None, false},    {Tab::Game, false, sound::Scene::GameView, false},
        {Tab::Game, true, sound::Scene::None, false},      {Tab::Bees, false, sound::Scene::Bees, false},
        {Tab::Bees, true, sound::Scene::None, false},      {Tab::Git, false, sound::Scene::None, false},
        {Tab::Ranks, false, sound::Scene::None, true},
    };
    shell::State s;
    shell::ProjectState p;
    p.root = folders[0].string();
    s.projects.push_back(p);
    s.game_mode = shell::GameMode::Rhythm;
    s.prefs.sound.master = 0.3f;
    shell::save_state(s);
    open();
    sound::SoundEngine* engine = sound::current_engine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->control()->music_mode.load(), 2);
    EXPECT_FLOAT_EQ(engine->levels().master, 0.3f);
    auto scene = [&] { return static_cast<sound::Scene>(engine->control()->scene.load()); };
    std::uint64_t refreshes = w().ranks.read(app).times_shown;
    for (const Step& st : steps) {
        SCOPED_TRACE(static_cast<int>(st.tab) * 2 + st.maximized);
        edit([&](Workspace& self, auto& cx) {
            self.card_shown = true;
            self.card_maximized = st.maximized;
            set_tab(self, st.tab, nullptr, cx);
        });
        EXPECT_EQ(scene(), st.scene);
        EXPECT_EQ(w().ranks.read(app).shown, st.ranks_live);
    }
    EXPECT_EQ(w().ranks.read(app).times_shown, refreshes + 1);
    // The Ranks page, maximized card: not live; without a project nothing is live.
    edit([&](Workspace& self, auto& cx) { toggle_card_maximized(self, cx); });
    EXPECT_EQ(w().card_shown, false);  // hidden for the Ranks page, so nothing covers it
    edit([&](Workspace& self, auto& cx) { remove_project(self, 0, *window, cx); });
    EXPECT_FALSE(w().ranks.read(app).shown);
    EXPECT_EQ(scene(), sound::Scene::None);
    // Activation reaches the engine.
    window->set_active(false);
    EXPECT_FALSE(engine->focused());
    window->set_active(true);
    EXPECT_TRUE(engine->focused());
}

TEST_F(WorkspaceActions, SigningInClosesTheOpeningLoginModal) {
    save_projects(1);
    open();
    const auto& terminal = term(0, 0).focus_handle();
    edit([&](Workspace& self, auto& cx) {
        shell::open_tween(self.login_modal.tween, cx.app().foreground().now());
        self.login_modal.focus.focus(*window);
    });
    account::Profile profile;
    profile.name = "Ada";
    w().hub.update(app, [&](feed::Hub& h, ui::Context<feed::Hub>& hcx) {
        feed::set_hub_profile(h, feed::AccountState::signed_in(profile), hcx);
    });
    app.foreground().run_ready();
    EXPECT_FALSE(w().login_modal.tween.forward);
    EXPECT_TRUE(terminal.is_focused(*window));
    // Signing out later leaves a closed modal closed.
    w().hub.update(app, [&](feed::Hub& h, ui::Context<feed::Hub>& hcx) {
        feed::set_hub_profile(h, feed::AccountState::signed_out(), hcx);
    });
    EXPECT_FALSE(w().login_modal.tween.forward);
}

}  // namespace
}  // namespace workspace
