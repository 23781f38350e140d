/*
 * Gives workspace tests real folders, a probe shell and a headless window, and drives them by
 * hand. SetUp makes the folders and the shell setting; a test then saves a state if it needs one
 * and calls open(), which must come before frame(), click() or centre(), as these use the window.
 * Drawing and queued UI work advance only when a test asks.
 */
#include "app/workspace/tests/support/workspace_fixture.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "hive/paths.hpp"

namespace workspace::testing {

namespace fs = std::filesystem;

fs::path write_probe_shell(const fs::path& dir) {
    fs::path probe = dir / "probe";
    // The exec puts sleep in the shell's own process, so ending that pid leaves no child behind.
    nbtest::write_text(probe, "#!/bin/sh\nexec sleep 600\n");
    ::chmod(probe.c_str(), 0755);
    return probe;
}

void set_terminal_shell(ui::App& app, const std::optional<std::string>& program) {
    std::optional<std::string> error;
    std::string_view key[] = {"terminal", "shell", "program"};
    std::optional<base::Json> value;
    if (program) value = base::Json(*program);
    shell::write_setting(error, key, value, ui::Window::Appearance::Light, app);
    ASSERT_FALSE(error) << *error;
}

// The last-declared member, options_, takes the options by move only after work and app have read
// them.
WorkspaceFixture::WorkspaceFixture(FixtureOptions options)
    : work(options.temp_name),
      app(options.fake_clock ? static_cast<const base::Clock&>(clock) : base::system_clock(), 2,
          options.program_assets ? shell::program_assets() : ui::AssetSource{}),
      options_(std::move(options)) {}

void WorkspaceFixture::SetUp() {
    for (const std::string& name : options_.folders) {
        folders.push_back(work / name);
        fs::create_directories(folders.back());
    }
    set_shell(write_probe_shell(work.path()).string());
}

void WorkspaceFixture::TearDown() {
    window.reset();
    ws = {};
    set_shell(std::nullopt);
    // The language is set without the app, so it would otherwise carry over into the next test.
    shell::set_language(0);
}

shell::State WorkspaceFixture::folder_projects(std::size_t n) const {
    shell::State s;
    // Asking for 5 with three folders gives three projects.
    for (std::size_t i = 0; i < n && i < folders.size(); ++i) {
        shell::ProjectState p;
        p.root = folders[i].string();
        s.projects.push_back(std::move(p));
    }
    return s;
}

void WorkspaceFixture::open(ui::Size size) {
    ws = app.new_entity<Workspace>([](ui::Context<Workspace>& cx) { return Workspace(cx); });
    window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, ui::AnyView(ws));
    // The window needs the workspace as its view, so attaching has to be a separate, last step.
    ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { self.attach(*window, cx); });
}

std::optional<shell::State> WorkspaceFixture::saved() {
    if (!fs::exists(hive::state_path())) return std::nullopt;
    return shell::parse_state(nbtest::read_text(hive::state_path()));
}

void WorkspaceFixture::frame() {
    if (options_.fake_clock) clock.advance_ms(16);
    window->draw();
    app.foreground().run_ready();
}

// With the fake clock, a second click's press comes 32 ms after the first's.
void WorkspaceFixture::click(ui::Point at, ui::MouseButton button) {
    window->mouse_down(at, button);
    frame();
    window->mouse_up(at, button);
    frame();
}

ui::Point WorkspaceFixture::centre(const char* id) {
    const std::optional<ui::Bounds> b = window->element_bounds(id);
    // EXPECT does not leave the function, hence the check before the dereference.
    EXPECT_TRUE(b) << id;
    if (!b) return {};
    return {b->left() + b->size.width / 2, b->top() + b->size.height / 2};
}

// Sleeps in real time, since the shells waited for ignore the fake clock.
void WorkspaceFixture::pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace workspace::testing
