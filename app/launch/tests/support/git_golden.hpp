#pragma once
// For the golden pictures of the git page: its views over a test repository, on a fixed clock
// so the ages drawn stay put, and the first frames in which the views measure themselves.
#include <filesystem>

#include "app/files/file_tree.hpp"
#include "app/workspace/git_views.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/shell/desktop.hpp"
#include "base/clock.hpp"
#include "ui/window/window.hpp"

namespace launchtest {

struct GoldenGitViews {
    base::FakeClock clock{1'700'600'000'000};
    ui::App app{clock, 2, shell::program_assets()};
    ui::Entity<files::FileTree> tree;
    git_ui::GitViews views;

    explicit GoldenGitViews(const std::filesystem::path& dir)
        : tree(app.insert_entity(files::FileTree(dir.string()))), views(git_ui::build_git_views(dir, tree, app)) {}

    // Runs the UI thread's work until the repository's first load is in; false when it never came.
    bool load() {
        return git_ui::testing::pump(app, [&] { return views.state.read(app).loaded && !views.state.read(app).loading; });
    }
};

// Draws the first frame and runs the UI thread's work after it, then again while the window asks
// for frames, `frames` at the most.
inline void settle_frames(ui::Window& w, ui::App& app, int frames) {
    for (int i = 0; i < frames && (i == 0 || w.needs_frame()); ++i) {
        w.draw();
        app.foreground().run_until_idle();
    }
}

}  // namespace launchtest
