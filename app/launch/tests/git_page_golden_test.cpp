// The git page of the test repository on the Qt host's offscreen renderer, in light and dark: the
// Changes tab with the modified C file's hunks shown, and the History tab with a commit in the
// middle of the history selected (springs at rest, ages against a fixed now), also at 640 px.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/git/branch_picker.hpp"
#include "app/workspace/git_views.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/git/tests/support/views_repo.hpp"
#include "app/launch/tests/support/git_golden.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"

namespace git_ui {
namespace {

constexpr ui::Size kSize{1100, 520};
// The page's width in a 640 px window with the card folded: less the rail and the floor's margin.
constexpr float kNarrow = 640 - 264 - 8;

using testing::pump;

struct Case {
    const char* name;
    const char* theme;
    GitTab tab;
    float width = kSize.width;
};

class GitPageGolden : public ::testing::TestWithParam<Case> {};

TEST_P(GitPageGolden, Draws) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    testing::ViewsRepo repo;
    nbtest::TempEnv env;
    launchtest::GoldenLook look(c.theme, 0);

    launchtest::GoldenGitViews git(repo.dir());
    ui::App& app = git.app;
    GitViews& views = git.views;
    shell::set_reduced_motion(app, true);
    auto changes = views.git_view.read(app).changes_view;
    ASSERT_TRUE(git.load());
    std::size_t index = 0;
    const auto& entries = views.state.read(app).status.entries;
    while (index < entries.size() && !(entries[index].path == "src/main.c" && !entries[index].staged)) ++index;
    ASSERT_LT(index, entries.size());
    changes.update(app, [&](ChangesView& v, ui::Context<ChangesView>& cx) { select_change(v, index, cx); });
    views.git_view.update(app, [&](GitView& v, ui::Context<GitView>& cx) { select_tab(v, c.tab, cx); });
    ASSERT_TRUE(pump(app, [&] {
        const auto& v = changes.read(app);
        return v.diff && !v.diff_task.valid() && v.diff_key->path == "src/main.c";
    }));
    auto history = views.git_view.read(app).history_view;
    ASSERT_GE(views.state.read(app).commits->size(), 5u);
    history.update(app, [](HistoryView& v, ui::Context<HistoryView>& cx) { select_commit(v, 3, cx); });
    ASSERT_TRUE(pump(app, [&] { return !history.read(app).detail_task.valid(); }));

    auto window = launchtest::golden_window(app, views.git_view, ui::Size{c.width, kSize.height}, "git page");
    ui::Window& w = window.window();
    // The header measures itself in the first frames and places the facepile from them.
    launchtest::settle_frames(w, app, 6);
    w.draw();
    EXPECT_TRUE(window.matches(c.name));
}

const Case kCases[] = {
    {"git_changes_light", "light", GitTab::Changes},
    {"git_changes_dark", "dark", GitTab::Changes},
    {"git_history_light", "light", GitTab::History},
    {"git_history_dark", "dark", GitTab::History},
    // A 640 px window: the ages keep their words whole, the rows their ends.
    {"git_history_narrow_light", "light", GitTab::History, kNarrow},
    {"git_history_narrow_dark", "dark", GitTab::History, kNarrow},
};
INSTANTIATE_TEST_SUITE_P(Views, GitPageGolden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// The branch picker's popover: the filter "ma" highlighting, the stashes pane, a "Switching…" row.
struct PickerCase {
    const char* name;
    const char* theme;
    std::uint8_t pane;
    const char* filter;
    const char* switching;
};

class BranchPickerGolden : public ::testing::TestWithParam<PickerCase> {};

TEST_P(BranchPickerGolden, Draws) {
    const PickerCase c = GetParam();
    ui::qt::ensure_gui_app();
    testing::ViewsRepo repo;
    repo.repo().git({"branch", "docs/übersicht"});
    nbtest::TempEnv env;
    launchtest::GoldenLook look(c.theme, 0);
    launchtest::GoldenGitViews git(repo.dir());
    ui::App& app = git.app;
    GitViews& views = git.views;
    ASSERT_TRUE(git.load());
    constexpr ui::Size size{420, 380};
    auto window = launchtest::golden_window(app, views.branch_picker, size, "branch picker");
    ui::Window& w = window.window();
    w.draw();
    views.branch_picker.update(app, [&](BranchPicker& p, ui::Context<BranchPicker>& cx) {
        toggle_popover(p, w, cx);
        p.pane = c.pane;
        p.filter = c.filter;
        if (c.switching) p.switching = std::make_shared<const std::string>(c.switching);
    });
    // Rows are measured in the first frames; the list takes its height from them.
    launchtest::settle_frames(w, app, 6);
    w.draw();
    EXPECT_TRUE(window.matches(c.name));
}

const PickerCase kPickerCases[] = {
    {"branch_picker_filter_light", "light", 0, "ma", nullptr},
    {"branch_picker_filter_dark", "dark", 0, "ma", nullptr},
    {"branch_picker_stashes_light", "light", 1, "", nullptr},
    {"branch_picker_stashes_dark", "dark", 1, "", nullptr},
    {"branch_picker_switching_light", "light", 0, "", "topic"},
    {"branch_picker_switching_dark", "dark", 0, "", "topic"},
};
INSTANTIATE_TEST_SUITE_P(Views, BranchPickerGolden, ::testing::ValuesIn(kPickerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace git_ui
