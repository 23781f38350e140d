#pragma once
// Golden pictures of the whole workspace: the workspace over the saved state in a golden window.
#include <cstddef>
#include <string>
#include <utility>

#include "app/launch/tests/support/golden.hpp"
#include "app/shell/theme.hpp"
#include "app/workspace/workspace.hpp"

namespace launchtest {

struct WorkspaceGolden {
    ui::Entity<workspace::Workspace> ws;
    ui::test::GoldenWindow window;
};

// A workspace over the saved state, attached to a golden window of `size` in the look the window
// resolves (see golden_window for `outliers`).
inline WorkspaceGolden workspace_golden(ui::App& app, ui::Size size, std::string title, std::size_t outliers = 60) {
    using workspace::Workspace;
    auto ws = app.new_entity<Workspace>([](ui::Context<Workspace>& cx) { return Workspace(cx); });
    auto window = golden_window(app, ui::AnyView(ws), size, std::move(title), outliers);
    ui::Window& w = window.window();
    shell::resolve_dark_mode(w.appearance());
    ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { self.attach(w, cx); });
    return {ws, std::move(window)};
}

// Three turns of the UI thread's ready work, each followed by a frame.
inline void turn(ui::App& app, ui::Window& w) {
    for (int i = 0; i < 3; ++i) {
        app.foreground().run_ready();
        w.draw();
    }
}

}  // namespace launchtest
