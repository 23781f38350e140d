// The branch picker on the test repository: the entries of both panes with filters, opening and
// closing on a fake clock, the popover's keys, and real switches through the backend.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/files/file_tree.hpp"
#include "app/git/branch_picker.hpp"
#include "app/workspace/git_views.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/git/tests/support/views_repo.hpp"
#include "app/shell/toasts.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace git_ui {
namespace {

using testing::ViewsRepo;

using testing::pump;

std::string listing(const std::vector<BranchEntry>& entries) {
    std::string s;
    for (const auto& e : entries) {
        if (!s.empty()) s += ' ';
        s += e.header ? "[" + std::string(e.label) + "]" : *e.name + (e.is_current ? "*" : "");
    }
    return s;
}

struct Picker : ::testing::Test {
    std::unique_ptr<ViewsRepo> repo;
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    base::FakeClock clock{1'700'600'000'000};
    std::unique_ptr<ui::App> app;
    ui::Entity<files::FileTree> tree;
    GitViews views;
    std::unique_ptr<ui::Window> window;

    void open_repo(bool working_tree) {
        repo = std::make_unique<ViewsRepo>(working_tree);
        repo->repo().git({"branch", "docs/übersicht"});
        app = std::make_unique<ui::App>(clock, 2);
        tree = app->insert_entity(files::FileTree(repo->dir().string()));
        views = build_git_views(repo->dir(), tree, *app);
        ASSERT_TRUE(pump(*app, [&] { return state().loaded && !state().loading; }));
        window = std::make_unique<ui::Window>(*app, ui::WindowOptions{{900, 700}}, views.branch_picker);
        window->draw();
    }
    const GitState& state() { return views.state.read(*app); }
    const BranchPicker& p() { return views.branch_picker.read(*app); }
    template <class F>
    void with(F f) {
        views.branch_picker.update(*app, [&](BranchPicker& bp, ui::Context<BranchPicker>& cx) { f(bp, cx); });
    }
    std::vector<BranchEntry> entries(std::string filter, std::uint8_t pane = 0) {
        with([&](BranchPicker& bp, auto&) {
            bp.filter = std::move(filter);
            bp.pane = pane;
        });
        return branch_entries(p(), state(), 1'700'600'000);
    }
    void key(const char* k) {
        ui::Keystroke stroke = *ui::Keystroke::parse(k);
        if (stroke.key.size() == 1) stroke.key_char = stroke.key;  // typed text
        with([&](BranchPicker& bp, auto& cx) { popover_key_down(bp, ui::KeyDownEvent{stroke}, *window, cx); });
    }
    // The fake clock holds the watcher's wait: reload as an activation does.
    void reload() { refresh_on_activate(*app, views.state); }
    void toggle() {
        with([&](BranchPicker& bp, auto& cx) { toggle_popover(bp, *window, cx); });
    }
};

TEST_F(Picker, EntriesOfBothPanes) {
    open_repo(true);
    EXPECT_EQ(listing(entries("")),
              "[Local Branches] docs/übersicht local-only main* topic [Remote Branches] origin/main origin/feature/x");
    // Only remote names match: only their header.
    EXPECT_EQ(listing(entries("feature")), "[Remote Branches] origin/feature/x");
    // A weak local match still comes before a strong remote one.
    const auto mains = entries("mai");
    ASSERT_GE(mains.size(), 4u);
    EXPECT_EQ(listing(mains).substr(0, 21), "[Local Branches] main");
    EXPECT_EQ(listing(entries("zzz")), "");
    // Highlights cover whole UTF-8 sequences, one range per matched character.
    const auto umlaut = entries("über");
    ASSERT_EQ(umlaut.size(), 2u);
    EXPECT_EQ(umlaut[1].highlights, (std::vector<std::pair<std::size_t, std::size_t>>{{5, 7}, {7, 8}, {8, 9}, {9, 10}}));
    // Subtitles: author, age and subject.
    EXPECT_EQ(*umlaut[1].subtitle, "Ada Fixture • 6 days ago • Merge branch 'topic'");
    // Stashes: found by the selector, not the message; the two-part subtitle.
    EXPECT_EQ(listing(entries("stash@", 1)), "[Stashes] stash@{0}");
    EXPECT_EQ(listing(entries("progress", 1)), "");
    EXPECT_EQ(*entries("", 1)[1].subtitle, "6 days ago • On main: work in progress");
}

TEST_F(Picker, OpeningAndClosingOnTheClock) {
    open_repo(false);
    toggle();
    EXPECT_TRUE(p().open);
    EXPECT_TRUE(p().focus_handle.is_focused(*window));
    with([](BranchPicker& bp, auto& cx) {
        bp.pane = 1;
        bp.filter = "x";
        bp.selected = 1;
        dismiss_popover(bp, cx);  // a press outside
    });
    EXPECT_FALSE(p().open);
    toggle();  // the click that ends on the button right after
    EXPECT_FALSE(p().open);
    clock.advance_ms(200);
    toggle();
    EXPECT_FALSE(p().open);
    clock.advance_ms(100);
    toggle();
    EXPECT_TRUE(p().open);
    EXPECT_EQ(p().filter, "");
    EXPECT_EQ(p().selected, 0u);
    EXPECT_EQ(p().pane, 1);  // the last pane
    key("escape");
    EXPECT_FALSE(p().open);
    clock.advance_ms(300);
    // A close that lies in the future ignores the click.
    with([&](BranchPicker& bp, auto&) { bp.closed_at = app->now() + std::chrono::seconds(5); });
    toggle();
    EXPECT_FALSE(p().open);
}

TEST_F(Picker, KeysWrapAndAreConsumedOnAnEmptyList) {
    open_repo(false);
    toggle();
    const std::size_t n = selectable_positions(branch_entries(p(), state(), 0)).size();
    ASSERT_GE(n, 3u);
    key("up");
    EXPECT_EQ(p().selected, n - 1);
    key("down");
    EXPECT_EQ(p().selected, 0u);
    key("down");
    EXPECT_EQ(p().selected, 1u);
    key("t");
    EXPECT_EQ(p().filter, "t");
    EXPECT_EQ(p().selected, 0u);
    for (const char* k : {"z", "z", "z"}) key(k);
    key("down");
    EXPECT_EQ(p().selected, 0u);
    key("backspace");
    EXPECT_EQ(p().filter, "tzz");
    // Enter on the current branch runs nothing.
    with([](BranchPicker& bp, auto&) { bp.filter = "main"; });
    repo->clear_runs();
    key("enter");
    EXPECT_FALSE(p().switching);
    EXPECT_EQ(repo->runs_of("switch"), 0u);
}

TEST_F(Picker, SwitchesThroughTheBackend) {
    open_repo(false);
    toggle();
    auto choose = [&](const std::string& name) {
        const auto list = branch_entries(p(), state(), 0);
        for (const auto& e : list)
            if (!e.header && *e.name == name) with([&](BranchPicker& bp, auto& cx) { start_switch(bp, e.is_current, e.is_remote, e.name, cx); });
    };
    // A remote branch without a local twin: a tracking branch is made.
    choose("origin/feature/x");
    EXPECT_TRUE(p().switching);
    choose("topic");  // a second switch while one runs starts nothing
    ASSERT_TRUE(pump(*app, [&] { return !p().switching; }));
    EXPECT_FALSE(p().open);  // a success closes the popover
    EXPECT_EQ(repo->repo().git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature/x\n");
    EXPECT_EQ(repo->repo().git({"rev-parse", "--abbrev-ref", "feature/x@{upstream}"}), "origin/feature/x\n");
    reload();
    ASSERT_TRUE(pump(*app, [&] { return branch_label(state()) == "feature/x"; }));
    // A local change in the way: git refuses, and its message reaches the toast.
    repo->repo().git({"branch", "other", "origin/main"});
    repo->repo().write("a.txt", "mine\n");
    reload();
    ASSERT_TRUE(pump(*app, [&] {
        for (const auto& b : *state().branches)
            if (b.name == "other") return true;
        return false;
    }));
    toggle();
    clock.advance_ms(300);
    if (!p().open) toggle();
    ASSERT_TRUE(p().open);
    for (int i = 0; i < 2; ++i) {
        choose("other");
        ASSERT_TRUE(pump(*app, [&] { return !p().switching; }));
    }
    EXPECT_TRUE(p().open);
    const auto direct = repo->repo().try_git({"switch", "--", "other"});
    ASSERT_FALSE(direct.status.success());
    std::size_t toasts = 0;
    for (const auto& t : shell::toast_list(*app).items) {
        if (!t.key || *t.key != "branch-switch") continue;
        ++toasts;
        EXPECT_EQ(*t.title, "Could not switch to other");
        std::string want = direct.err.substr(direct.err.find("error: ") + 7);
        while (!want.empty() && (want.back() == '\n' || want.back() == ' ')) want.pop_back();
        EXPECT_EQ(*t.body, want);
    }
    EXPECT_EQ(toasts, 1u);  // two failures leave one toast
}

TEST(SwitchErrorDetail, AfterTheFirstError) {
    base::Error e("error: Your local changes would be overwritten\n\tAborting\n");
    e.with_context("git switch -- other");
    EXPECT_EQ(switch_error_detail(e), "Your local changes would be overwritten\n\tAborting");
    base::Error fatal("fatal: invalid reference: nope");
    fatal.with_context("git switch -- nope");
    EXPECT_EQ(switch_error_detail(fatal), "git switch -- nope: fatal: invalid reference: nope");
}

}  // namespace
}  // namespace git_ui
