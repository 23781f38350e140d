// The git page of a repository of many people on the Qt host's offscreen renderer, in light and
// dark: the header with four faces, the overflow chip and the commit count, and the people
// popover open over the history (offline, so every face is a letter).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/workspace/git_views.hpp"
#include "app/git/people.hpp"
#include "app/git/tests/support/people_repo.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/launch/tests/support/git_golden.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"

namespace git_ui {
namespace {

constexpr ui::Size kSize{1100, 600};

using git_ui::testing::pump;

struct Case {
    const char* name;
    const char* theme;
    bool popover;
};

class PeopleGolden : public ::testing::TestWithParam<Case> {};

TEST_P(PeopleGolden, Draws) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    testing::PeopleRepo repo;
    nbtest::TempEnv env;
    launchtest::GoldenLook look(c.theme, 0);

    launchtest::GoldenGitViews git(repo.dir());
    ui::App& app = git.app;
    GitViews& views = git.views;
    shell::set_reduced_motion(app, true);
    auto facepile = views.git_view.read(app).facepile_view;
    // No GitHub CLI here, whatever the machine has installed.
    facepile.update(app, [](Facepile& f, ui::Context<Facepile>&) { f.sources.cli_paths.clear(); });
    ASSERT_TRUE(git.load());
    ASSERT_EQ(views.state.read(app).people->people.size(), 16u);
    auto history = views.git_view.read(app).history_view;
    ASSERT_TRUE(pump(app, [&] { return history.read(app).detail && !history.read(app).detail_task.valid(); }));

    auto window = launchtest::golden_window(app, views.git_view, kSize, "people");
    ui::Window& w = window.window();
    // The header measures itself in the first frames and places the facepile from them.
    const auto settle = [&] { launchtest::settle_frames(w, app, 8); };
    settle();
    if (c.popover) {
        facepile.update(app, [&](Facepile& f, ui::Context<Facepile>& cx) { toggle_people_popover(f, w, cx); });
        settle();
    }
    w.draw();
    EXPECT_TRUE(window.matches(c.name));
}

const Case kCases[] = {
    {"people_header_light", "light", false},
    {"people_header_dark", "dark", false},
    {"people_popover_light", "light", true},
    {"people_popover_dark", "dark", true},
};
INSTANTIATE_TEST_SUITE_P(Views, PeopleGolden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace git_ui
