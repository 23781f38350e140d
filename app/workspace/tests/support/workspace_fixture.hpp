#pragma once
// A workspace in a headless window over a temporary data directory: real project folders, a
// probe shell on real ptys that only sleeps, `state.json` written and read as the program does.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/state.hpp"
#include "app/workspace/workspace.hpp"
#include "base/clock.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/app/app.hpp"
#include "ui/input/input.hpp"
#include "ui/window/window.hpp"

namespace workspace::testing {

// A shell for the terminals that starts at once and only sleeps, written into `dir`.
std::filesystem::path write_probe_shell(const std::filesystem::path& dir);
// The terminal shell setting; nullopt removes it.
void set_terminal_shell(ui::App& app, const std::optional<std::string>& program);

struct FixtureOptions {
    // The temporary folder's name, for telling leftovers apart.
    const char* temp_name = "nb-workspace";
    // One project folder each, made under the temporary folder.
    std::vector<std::string> folders = {"alpha", "beta", "gamma"};
    // Frames driven by a fake clock (starting at a fixed wall time) instead of the system's.
    bool fake_clock = false;
    // The program's icons and logos, so that their colours can be inspected in the scene.
    bool program_assets = false;
};

class WorkspaceFixture : public ::testing::Test {
protected:
    explicit WorkspaceFixture(FixtureOptions options = {});

    // Makes the folders and sets the probe as the terminal shell.
    void SetUp() override;
    // Closes the window and puts the shell setting and the language back.
    void TearDown() override;

    void set_shell(const std::optional<std::string>& program) { set_terminal_shell(app, program); }
    // A state with one project per folder (the first `n` of them), nothing else set.
    shell::State folder_projects(std::size_t n) const;
    shell::State folder_projects() const { return folder_projects(folders.size()); }
    // The workspace, read from what is saved, attached to a new window.
    void open(ui::Size size = {1000, 800});
    const Workspace& w() { return ws.read(app); }
    template <class F>
    void edit(F fn) {
        ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { fn(self, cx); });
    }
    // What `state.json` holds now; nullopt when there is none or it does not parse.
    std::optional<shell::State> saved();
    // One frame: the fake clock on by 16 ms (when there is one), a draw, the UI thread's work.
    void frame();
    // A click with a frame between press and release, as the host draws one; two in a row make
    // a double click.
    void click(ui::Point at, ui::MouseButton button = ui::MouseButton::Left);
    // The centre of the element drawn with `id` (a failure, and the origin, when there is none).
    ui::Point centre(const char* id);
    // Polls until `ok` holds, running the UI thread's work between tries (about ten seconds).
    template <class F>
    bool wait_until(F ok) {
        for (int i = 0; i < 1000; ++i) {
            app.foreground().run_ready();
            if (ok()) return true;
            pause();
        }
        return false;
    }

    nbtest::TempEnv env;
    nbtest::TempDir work;
    base::FakeClock clock{1'800'000'000'000};
    ui::App app;
    std::unique_ptr<ui::Window> window;
    ui::Entity<Workspace> ws;
    std::vector<std::filesystem::path> folders;

private:
    static void pause();
    FixtureOptions options_;
};

}  // namespace workspace::testing
